/*
 * Decides whether a file of the build folder may be used, by verifying its bytes against a
 * signature file with the key the app carries. Trusted asks Refusal, which goes through Check, and
 * on a refusal falls back to the entry of that name in the app's packed data file. The key is
 * shared state behind a mutex, read at first need and again by each LoadKey. An app that has no
 * key file gets its files accepted unchecked, while one whose key cannot be parsed has them
 * refused.
 */
#include "framework/boot/SignedFiles.h"

#include "engine/core/Log.h"
#include "engine/io/ContentStream.h"
#include "engine/io/WebRequest.h"
#include "framework/boot/AppConst.h"
#include "framework/boot/PackedResources.h"
#include "framework/boot/RuntimeEnv.h"
#include "framework/lua/ByteBuffer.h"
#include "util/Signing.h"
#include "util/Tools.h"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace KWFramework {

namespace {

// The mutex guards the other fields. Once loaded, there are three cases: no key file (present is
// false), a working key, or a null key with the reason in problem.
struct KeyState {
    std::mutex mutex;
    bool loaded = false;
    bool present = false;
    std::shared_ptr<const VerifyKey> key; // null while present: unusable
    std::string problem;
};

KeyState& State()
{
    static KeyState state;
    return state;
}

// The caller holds the mutex. The loaded flag is set even when the key turns out absent or
// unusable, so later checks neither read the file nor log the error again; the old key is dropped
// first so that it cannot outlive a failed reload.
void LoadLocked(KeyState& state)
{
    state.loaded = true;
    state.key.reset();
    state.problem.clear();
    const std::string pem = Tools::ReadContentFileText(AppConst::SigningKeyFile);
    state.present = !pem.empty();
    if (!state.present)
        return;
    try {
        state.key = std::make_shared<const VerifyKey>(VerifyKey::FromPem(pem));
    } catch (const SigningError& e) {
        state.problem = fmt::format("the app's {} is unusable ({})", AppConst::SigningKeyFile, e.what());
        Engine::Log::Error(state.problem + "; every signed file of the build folder is refused");
    }
}

// The key while the app has one, or why it has none that works.
std::pair<bool, std::shared_ptr<const VerifyKey>> Key(std::string& problem)
{
    KeyState& state = State();
    std::lock_guard lock(state.mutex);
    if (!state.loaded)
        LoadLocked(state);
    problem = state.problem;
    // The shared pointer is copied under the lock, so the caller can verify without holding it
    // while a reload swaps the key.
    return {state.present, state.key};
}

// A signature file is 64 bytes: a longer one is read no further than one
// byte past that, to tell.
std::optional<std::vector<std::uint8_t>> ReadSignature(const std::filesystem::path& path)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(SIGNATURE_SIZE + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    // Keeps what was really read: a file of 64 bytes leaves 64, a longer one 65, and one that
    // cannot be opened 0, so the last two fail the size test in Check.
    bytes.resize(std::size_t(in.gcount()));
    return bytes;
}

// Returns nothing when the file is acceptable, otherwise the reason as text for the message.
std::optional<std::string> Check(const std::filesystem::path& file, std::span<const std::uint8_t> bytes)
{
    std::string problem;
    auto [present, key] = Key(problem);
    if (!present)
        return std::nullopt;
    // Differs from the case above on purpose: a key that is there but broken must refuse files,
    // not switch the check off.
    if (!key)
        return problem;
    const auto sigPath = SignaturePath(file);
    const auto signature = ReadSignature(sigPath);
    if (!signature)
        return fmt::format("it has no signature ({} is missing)", sigPath.filename().string());
    if (signature->size() != SIGNATURE_SIZE)
        return fmt::format("{} is not a signature of {} bytes", sigPath.filename().string(), SIGNATURE_SIZE);
    if (!key->Verify(bytes, *signature))
        return "its signature does not verify (the file was changed, or signed with another key)";
    return std::nullopt;
}

} // namespace

void SignedFiles::LoadKey()
{
    KeyState& state = State();
    std::lock_guard lock(state.mutex);
    LoadLocked(state);
}

// True for an unusable key as well, since only the presence of the key file counts.
bool SignedFiles::HasKey()
{
    std::string problem;
    return Key(problem).first;
}

// The bytes are the ones the caller already holds, so what is verified is what will be used; only
// the signature is read from disk.
std::optional<std::string> SignedFiles::Refusal(const std::string& name, std::span<const std::uint8_t> bytes)
{
    return Check(std::filesystem::path(RuntimeEnv::PatchDataPath()) / name, bytes);
}

namespace {

void Report(std::vector<std::string>* errors, std::string message)
{
    if (errors)
        errors->push_back(std::move(message));
    else
        Engine::Log::Error(message);
}

} // namespace

// Gives the bytes back untouched when they are accepted. A refusal is reported even if the app's
// copy replaces them, and without such a copy the same message is also thrown.
std::vector<std::uint8_t> SignedFiles::Trusted(const std::string& name, std::vector<std::uint8_t> bytes,
                                               std::vector<std::string>* errors)
{
    const auto refusal = Refusal(name, bytes);
    if (!refusal)
        return bytes;
    const std::string file = RuntimeEnv::PatchDataPath() + name;
    auto own = AppCopy(name, errors);
    if (!own) {
        const std::string message =
            fmt::format("Signature check failed: {} is refused: {}; the app has no copy of its own", file, *refusal);
        Report(errors, message);
        throw std::runtime_error(message);
    }
    Report(errors,
           fmt::format("Signature check failed: {} is refused: {}; the app's own copy is used instead", file, *refusal));
    return std::move(*own);
}

std::optional<std::vector<std::uint8_t>> SignedFiles::AppCopy(const std::string& name, std::vector<std::string>* errors)
{
    const std::string url = RuntimeEnv::AppContentPath(true) + AppConst::FinalSingleFile;
    // Read where it is asked (a bundle load asks on the file worker), as a
    // stream: the data file is checked whole, then only the entry is read.
    try {
        // Opened only to tell a missing data file, which is passed over silently, from a faulty
        // one, which is reported below.
        Engine::ContentStream there(url);
    } catch (const std::exception&) {
        return std::nullopt; // no data file: no copy
    }
    try {
        PackedFileUnpacker packed(url, RuntimeEnv::PatchDataPath());
        // ReadEntry is valid only after Scan returned true. Each step has a budget of 16 chunks of
        // 1 MiB, and the loop runs them all within this call; nothing is written to the build
        // folder, as WriteNext is not called.
        while (!packed.Scan(PackedFileUnpacker::CHUNK_BYTES * 16)) {
        }
        return packed.ReadEntry(name);
    } catch (const std::exception& e) {
        Report(errors, e.what());
    }
    return std::nullopt;
}

std::optional<std::string> SignedFiles::CheckFile(const std::string& path)
{
    // Check would accept the file when there is no key, which would look like a passed
    // verification here.
    if (!HasKey())
        return std::string("the app carries no signing key");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return "no such file";
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail())
        return "cannot be read";
    return Check(path, bytes);
}

void SignedFiles::ResetForTests()
{
    KeyState& state = State();
    std::lock_guard lock(state.mutex);
    // With loaded cleared, the next Key call reads the key file again.
    state.loaded = state.present = false;
    state.key.reset();
    state.problem.clear();
}

} // namespace KWFramework
