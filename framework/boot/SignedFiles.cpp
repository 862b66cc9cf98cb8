/*
 * Decides whether bytes from the build folder are what the app's signing key vouches for, and
 * falls back to the app's packed copy when they are not. One mutex-guarded state holds the key and
 * the verified build list; both are read at first use, and LoadKey reads the key again and drops
 * the list so that the next check reads it anew. Refusal looks a file up in that list by size and
 * SHA-256, and Trusted adds the fallback. CheckFile and CheckListedFile work on paths the caller
 * names and leave the cached list alone. In the checks an empty optional means accepted and a text
 * is the reason for refusing.
 */
#include "framework/boot/SignedFiles.h"

#include "engine/core/Log.h"
#include "engine/io/ContentStream.h"
#include "engine/io/WebRequest.h"
#include "framework/boot/AppConst.h"
#include "framework/boot/PackedResources.h"
#include "framework/boot/RuntimeEnv.h"
#include "framework/lua/ByteBuffer.h"
#include "engine/core/Json.h"
#include "util/SafeFile.h"
#include "util/Signing.h"
#include "util/Tools.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace KWFramework {

namespace {

// The mutex guards all the other fields, and the functions ending in Locked expect the caller to
// hold it. Three key states count: not present (Check and CheckListed refuse nothing), present
// with a key (files are verified), present with a null key (files are refused with the text in
// problem).
struct KeyState {
    std::mutex mutex;
    bool loaded = false;
    bool present = false;
    std::shared_ptr<const VerifyKey> key; // null while present: unusable
    std::string problem;
    // The build folder's list, read at its first use after LoadKey.
    bool listRead = false;
    std::shared_ptr<const SignedFiles::BuildList> list; // null: refused
    std::string listProblem;
};

// A function-local static is built on the first call, once even when threads race for it, so it
// does not depend on the order in which other files' statics are set up.
KeyState& State()
{
    static KeyState state;
    return state;
}

// Reads the key afresh and forgets everything derived from the old one. The list has to go too: it
// was verified with the previous key and may belong to a build folder that has since been
// replaced.
void LoadLocked(KeyState& state)
{
    // Set before the reading, so a missing or unusable key is not tried again at each check; a new
    // attempt takes LoadKey or ResetForTests.
    state.loaded = true;
    state.listRead = false;
    state.list.reset();
    state.listProblem.clear();
    state.key.reset();
    state.problem.clear();
    const std::string pem = Tools::ReadContentFileText(AppConst::SigningKeyFile);
    // Empty text counts as an app without a key, which is different from a key that does not
    // parse: that one stays present and leads to refusals.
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
    // The lock covers the lookup alone. The caller gets its own shared_ptr, so it can verify after
    // the lock is released while LoadKey replaces the key in the state.
    std::lock_guard lock(state.mutex);
    if (!state.loaded)
        LoadLocked(state);
    problem = state.problem;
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
    // A short read sets the stream's fail bit, but gcount still tells what arrived: a 64-byte file
    // gives 64 bytes, a 100-byte one gives 65 and so fails the callers' size test. A file that
    // exists but cannot be opened gives none, and is reported as a wrong size rather than as
    // missing.
    bytes.resize(std::size_t(in.gcount()));
    return bytes;
}

// Verifies bytes against the signature file that belongs to this one file, without the build list.
// The bytes come from the caller, so what is verified is what the caller goes on to use. An absent
// key also yields nothing, so callers that need a key must test for it first.
std::optional<std::string> Check(const std::filesystem::path& file, std::span<const std::uint8_t> bytes)
{
    std::string problem;
    auto [present, key] = Key(problem);
    if (!present)
        return std::nullopt;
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

// Reads at most one byte more than the limit and leaves it to the caller to notice. With a limit
// of 10, a 4-byte file comes back as 4 bytes and a 25-byte file as 11. Nothing is returned when
// the path is not a regular file or its size cannot be told.
std::optional<std::vector<std::uint8_t>> ReadSmallFile(const std::filesystem::path& path, std::size_t most)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    // Room for what the file holds, up to one byte past the limit (which
    // shows a file over it), not for the limit itself: lists are small and
    // their limits are not.
    std::vector<std::uint8_t> bytes(std::size_t(std::min<std::uintmax_t>(size, most)) + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    bytes.resize(std::size_t(in.gcount()));
    return bytes;
}

// The build and patch the build folder holds: the app's build, and the patch
// record's patch when the record is of that build and not older than the
// app (the patch check deletes a folder it finds older), else the app's.
std::optional<std::pair<int, int>> HeldNumbers()
{
    // Read quietly: the check runs where a load fetches its bytes, which
    // logs nothing of its own (an app without the file binds no numbers).
    std::string package;
    try {
        auto request = std::make_shared<Engine::WebRequest>(Tools::ContentUrl() + AppConst::PatchFileName);
        request->Wait();
        // Without the package's numbers there is nothing to compare, and ReadListLocked then skips
        // its build and patch comparison.
        if (request->HasError())
            return std::nullopt;
        package = request->Text();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    try {
        const auto app = ReadBuildNumbers(package, "patch_info.json", "B_ID", "P_ID");
        int patch = app.second;
        const std::string record = Tools::ReadAllText(AppConst::PatchRecordFile());
        if (!record.empty()) {
            try {
                const auto held = ReadBuildNumbers(record, "patch_info.r", "bid", "pid");
                // With the app at build 3 patch 5, a record of 3/7 gives patch 7, a record of 3/4
                // leaves patch 5, and a record of 2/9 leaves 5 as well, because patch numbers are
                // compared within one build only.
                if (held.first == app.first && held.second >= app.second)
                    patch = held.second;
            } catch (const std::exception&) {
                // A damaged record is read as absent, as the patch check does.
            }
        }
        return std::pair{app.first, patch};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Needs the mutex held and a non-null key, which CheckListed establishes first. It ends with
// either state.list set or the reason in listProblem. The tests run in a fixed order: signature,
// then contents, then build and patch, then the lowest patch still accepted.
void ReadListLocked(KeyState& state)
{
    // Marked as read before any test, so a refused list keeps its first reason and is not read
    // again until the key is loaded anew.
    state.listRead = true;
    state.list.reset();
    const std::string name = AppConst::BuildListFile;
    const std::filesystem::path path = std::filesystem::path(RuntimeEnv::PatchDataPath()) / name;
    const auto text = ReadSmallFile(path, SignedFiles::MAX_BUILD_LIST_BYTES);
    if (!text) {
        state.listProblem = fmt::format("the build folder has no signed list ({} is missing)", name);
        return;
    }
    const auto signature = ReadSignature(SignaturePath(path));
    if (!signature) {
        state.listProblem = fmt::format("{} has no signature ({}.sig is missing)", name, name);
        return;
    }
    if (signature->size() != SIGNATURE_SIZE) {
        state.listProblem = fmt::format("{}.sig is not a signature of {} bytes", name, SIGNATURE_SIZE);
        return;
    }
    // The signature is checked on the raw bytes before they are parsed, so the parser below sees
    // nothing that the key did not sign.
    if (!state.key->Verify(*text, *signature)) {
        state.listProblem =
            fmt::format("the signature of {} does not verify (the list was changed, or signed with another key)", name);
        return;
    }
    SignedFiles::BuildList list;
    try {
        list = SignedFiles::ReadBuildList(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    } catch (const std::exception& e) {
        state.listProblem = fmt::format("{} is unreadable: {}", name, e.what());
        return;
    }
    if (const auto held = HeldNumbers()) {
        if (list.build != held->first || list.patch != held->second) {
            state.listProblem = fmt::format("{} is the list of build {} patch {}, but the build folder holds build {} "
                                            "patch {} (the patch record)",
                                            name, list.build, list.patch, held->first, held->second);
            return;
        }
    }
    // The installed patch never goes down: a folder of an older patch than
    // one accepted before (put back whole, with a record to match) is
    // refused, and the newest accepted is remembered.
    const std::string floorFile = AppConst::PatchFloorFile();
    const std::string floorText = Tools::ReadAllText(floorFile);
    // Patch numbers in a list start at 0, so -1 lets any patch pass and makes the write below
    // happen. It stays -1 when the file is empty, damaged, or about another build.
    int floor = -1;
    if (!floorText.empty()) {
        try {
            const auto f = ReadBuildNumbers(floorText, "patch_floor.r", "bid", "pid");
            if (f.first == list.build)
                floor = f.second;
        } catch (const std::exception& e) {
            Engine::Log::Error(std::string(e.what()) + "; it is written anew");
        }
    }
    // With patch 5 remembered for this build, a list of patch 4 is refused, patch 5 passes without
    // a write, and patch 6 passes and is remembered. The file holds one build at a time: the first
    // list accepted for another build replaces it.
    if (list.patch < floor) {
        state.listProblem = fmt::format("the build folder holds patch {}, older than patch {} installed before",
                                        list.patch, floor);
        return;
    }
    if (list.patch > floor) {
        // The doubled braces are fmt's escapes for single ones. Build 3 patch 6 gives
        // {"bid":3,"pid":6}, the member names that are read back above.
        const std::string record = fmt::format("{{\"bid\":{},\"pid\":{}}}", list.build, list.patch);
        // A failed write is logged and the list is still accepted; the remembered patch then stays
        // at its earlier value.
        try {
            SafeFile::WriteAtomically(floorFile, std::span(reinterpret_cast<const std::uint8_t*>(record.data()),
                                                           record.size()));
        } catch (const std::exception& e) {
            Engine::Log::Error(fmt::format("cannot write {}: {}", floorFile, e.what()));
        }
    }
    // Published last, after all the tests, and const: CheckListed can go on reading its copy of
    // the pointer without the lock, even if LoadKey drops the list meanwhile.
    state.list = std::make_shared<const SignedFiles::BuildList>(std::move(list));
}

// The first call after LoadKey reads and verifies the list while holding the mutex, so checks on
// other threads wait for it. Later calls hold it just long enough to copy the pointer, and the
// hashing runs outside it.
std::optional<std::string> CheckListed(const std::string& name, std::span<const std::uint8_t> bytes)
{
    std::shared_ptr<const SignedFiles::BuildList> list;
    {
        KeyState& state = State();
        std::lock_guard lock(state.mutex);
        if (!state.loaded)
            LoadLocked(state);
        if (!state.present)
            return std::nullopt;
        if (!state.key)
            return state.problem;
        if (!state.listRead)
            ReadListLocked(state);
        if (!state.list)
            return state.listProblem;
        list = state.list;
    }
    // Brings the name to the form the list's names have, without touching the disk: "a/./b",
    // "a//b" and "a/x/../b" all look up "a/b".
    const auto it = list->files.find(std::filesystem::path(name).lexically_normal().generic_string());
    if (it == list->files.end())
        return fmt::format("it is not in the signed list of build {} patch {}", list->build, list->patch);
    // The size is compared first, so a file of the wrong length is refused without being hashed.
    if (it->second.size != bytes.size() || it->second.sha256 != Sha256Hex(bytes))
        return fmt::format("it differs from its entry in the signed list of build {} patch {} (the file was changed, "
                           "or is another file under its name)",
                           list->build, list->patch);
    return std::nullopt;
}

// Accepts relative names with '/' between their parts. "a/b" passes; "/a", "a//b", "a/" and "../a"
// do not.
bool SafeListedName(const std::string& name)
{
    // A backslash separates folders on Windows, and a NUL would end the name early in calls that
    // take C strings, so neither may appear.
    if (name.empty() || name.size() > SignedFiles::MAX_NAME_BYTES || name.front() == '/' ||
        name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
        return false;
    std::size_t start = 0;
    // The comparison includes the end of the name so that a trailing slash shows. For "a/" the
    // second round starts at 2, equal to the size, and finds an empty part; for "a/b" the start
    // moves from 2 to 4 and the loop ends.
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part(name.data() + start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

// Loads even when a key is already held. The patch check calls it at the start and on a reboot,
// which also makes the next check read the list of the folder then in place.
void SignedFiles::LoadKey()
{
    KeyState& state = State();
    std::lock_guard lock(state.mutex);
    LoadLocked(state);
}

// True for a key file that is there but unusable as well; such a key shows up as a refusal in the
// checks.
bool SignedFiles::HasKey()
{
    std::string problem;
    return Key(problem).first;
}

std::optional<std::string> SignedFiles::Refusal(const std::string& name, std::span<const std::uint8_t> bytes)
{
    return CheckListed(name, bytes);
}

namespace {

int ListNumber(const nlohmann::json& json, const char* key)
{
    // The library stores signed and unsigned integers apart, and the range is tested in the stored
    // kind before anything is converted. 3000000000 is unsigned and above 2147483647, -1 is signed
    // and below 0, and 12.0 is no integer: all three raise.
    if (!json.contains(key) || !json[key].is_number_integer() ||
        (json[key].is_number_unsigned() ? json[key].get<std::uint64_t>() > std::uint64_t(INT32_MAX)
                                        : (json[key].get<std::int64_t>() < 0 || json[key].get<std::int64_t>() > INT32_MAX)))
        throw std::runtime_error(fmt::format("\"{}\" is not a number from 0 to {}", key, INT32_MAX));
    return int(json[key].get<std::int64_t>());
}

// Upper-case digits are refused because digests are compared as text, where "AB" and "ab" differ.
bool IsHex(const std::string& text, std::size_t digits)
{
    return text.size() == digits && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

} // namespace

// Raises on the first fault instead of returning part of a list. ReadListLocked and
// CheckListedFile catch this and turn it into a reason for refusing.
SignedFiles::BuildList SignedFiles::ReadBuildList(std::string_view text)
{
    const auto json = Engine::ParseJson(text, {MAX_BUILD_LIST_BYTES, 4});
    if (!json.is_object() || !json.contains("format") || json["format"] != 1)
        throw std::runtime_error("not a build list of format 1");
    BuildList list;
    list.build = ListNumber(json, "build");
    list.patch = ListNumber(json, "patch");
    if (!json.contains("files") || !json["files"].is_array())
        throw std::runtime_error("\"files\" is not a list");
    const auto& files = json["files"];
    if (files.size() > MAX_BUILD_LIST_FILES)
        throw std::runtime_error(fmt::format("it lists more than {} files", MAX_BUILD_LIST_FILES));
    for (const auto& f : files) {
        // The order of the tests matters: on a const JSON object, operator[] requires the member
        // to exist, so contains comes first. A negative or fractional size is not stored as
        // unsigned and fails here.
        if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("size") ||
            !f["size"].is_number_unsigned() || !f.contains("sha256") || !f["sha256"].is_string())
            throw std::runtime_error("a file entry lacks its name, size or sha256");
        const std::string name = f["name"].get<std::string>();
        const std::string digest = f["sha256"].get<std::string>();
        if (!SafeListedName(name))
            throw std::runtime_error(fmt::format("the name {} does not stay inside the build folder", f["name"].dump()));
        if (!IsHex(digest, 64))
            throw std::runtime_error(fmt::format("the sha256 of {} is not 64 lower-case hexadecimal digits", name));
        // emplace does not replace an existing entry and says so in second. A repeated name is an
        // error, since it could give one file two different digests.
        if (!list.files.emplace(name, BuildList::Entry{f["size"].get<std::uint64_t>(), digest}).second)
            throw std::runtime_error(fmt::format("{} is listed twice", name));
    }
    return list;
}


// Follows the rules of ReadBuildList for numbers and names, but entries carry an MD5 of 32 digits,
// and basePatch and removed may be left out. The entries keep the order of the text.
SignedFiles::PatchList SignedFiles::ReadPatchList(std::string_view text)
{
    const auto json = Engine::ParseJson(text, {MAX_PATCH_LIST_BYTES, 4});
    if (!json.is_object() || !json.contains("format") || json["format"] != 1)
        throw std::runtime_error("not a patch list of format 1");
    PatchList list;
    list.build = ListNumber(json, "build");
    list.patch = ListNumber(json, "patch");
    list.basePatch = json.contains("basePatch") ? ListNumber(json, "basePatch") : 0;
    if (!json.contains("files") || !json["files"].is_array() ||
        (json.contains("removed") && !json["removed"].is_array()))
        throw std::runtime_error("no file list");
    const auto& files = json["files"];
    // An absent member counts as 0, which also keeps the loop below from looking up a "removed"
    // that is not there.
    const std::size_t removed = json.contains("removed") ? json["removed"].size() : 0;
    if (files.size() > MAX_BUILD_LIST_FILES || removed > MAX_BUILD_LIST_FILES)
        throw std::runtime_error(fmt::format("it lists more than {} files", MAX_BUILD_LIST_FILES));
    for (const auto& f : files) {
        // Each type test stands before the get that relies on it, and || stops at the first
        // failure. A size of exactly 2^53 still passes. The message quotes at most 200 bytes of
        // the entry, so a huge one does not flood the log.
        if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !SafeListedName(f["name"].get<std::string>()) ||
            !f.contains("size") || !f["size"].is_number_unsigned() || f["size"].get<std::uint64_t>() > (1ull << 53) ||
            !f.contains("md5") || !f["md5"].is_string() || !IsHex(f["md5"].get<std::string>(), 32))
            throw std::runtime_error("a file entry is malformed: " + f.dump().substr(0, 200));
        list.files.push_back({f["name"].get<std::string>(), f["size"].get<std::uint64_t>(), f["md5"].get<std::string>()});
    }
    if (removed > 0) {
        for (const auto& name : json["removed"]) {
            if (!name.is_string() || !SafeListedName(name.get<std::string>()))
                throw std::runtime_error("a removed name is malformed: " + name.dump().substr(0, 200));
            list.removed.push_back(name.get<std::string>());
        }
    }
    return list;
}

// The counterpart of ReadBuildList. It does not check names or digests itself, so a bad one
// surfaces when the list is read. A signature covers exact bytes, so the indentation and the final
// newline are part of what gets signed.
std::string SignedFiles::WriteBuildList(const BuildList& list)
{
    // Created as an array so that a list without files is written as [], which the reader accepts;
    // a default JSON value would be written as null and refused.
    nlohmann::json files = nlohmann::json::array();
    for (const auto& [name, entry] : list.files)
        files.push_back({{"name", name}, {"size", entry.size}, {"sha256", entry.sha256}});
    nlohmann::json json = {{"format", 1}, {"build", list.build}, {"patch", list.patch}, {"files", files}};
    return json.dump(1) + "\n";
}

namespace {

// With a list given, messages are collected there and nothing is logged, which leaves it to the
// caller when and where they appear.
void Report(std::vector<std::string>* errors, std::string message)
{
    if (errors)
        errors->push_back(std::move(message));
    else
        Engine::Log::Error(message);
}

} // namespace

// Returns the given bytes when they are not refused, else the app's packed entry of the same name.
// When there is none it raises, and the same message is reported as well, so a caller that passes
// errors finds it in both places.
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
    // Moved explicitly, because returning the content of an optional would otherwise copy the
    // whole buffer.
    return std::move(*own);
}

// Gives nothing in three cases: the app has no data file, the file is faulty, or it has no such
// entry; of these, only the faulty file is reported. Nothing is written to the build folder, as
// WriteNext is never called. Each call checks the whole data file again, so its cost grows with
// that file and not with the entry.
std::optional<std::vector<std::uint8_t>> SignedFiles::AppCopy(const std::string& name, std::vector<std::string>* errors)
{
    const std::string url = RuntimeEnv::AppContentPath(true) + AppConst::FinalSingleFile;
    // Read where it is asked (a bundle load asks on the file worker), as a
    // stream: the data file is checked whole, then only the entry is read.
    try {
        // Opened just to tell an absent data file, which is no error here, from a faulty one,
        // which the block below reports.
        Engine::ContentStream there(url);
    } catch (const std::exception&) {
        return std::nullopt; // no data file: no copy
    }
    try {
        PackedFileUnpacker packed(url, RuntimeEnv::PatchDataPath());
        // Steps of 16 MiB, run back to back until the whole file is checked; ReadEntry may be
        // called only after that.
        while (!packed.Scan(PackedFileUnpacker::CHUNK_BYTES * 16)) {
        }
        return packed.ReadEntry(name);
    } catch (const std::exception& e) {
        Report(errors, e.what());
    }
    return std::nullopt;
}

// Checks a file against its own signature file, not the build list. Unlike Refusal, it treats an
// app without a key as a failure: Check alone would accept the file in that case. An unusable key
// passes HasKey and comes back from Check as its problem text.
std::optional<std::string> SignedFiles::CheckFile(const std::string& path)
{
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

// Checks one file against a list the caller points to, with the build and patch the caller
// expects. The cached list, the patch record and the remembered patch play no part. The name is
// looked up exactly as given, without the normalising that CheckListed does.
std::optional<std::string> SignedFiles::CheckListedFile(const std::string& listPath, int build, int patch,
                                                         const std::string& name, const std::string& path)
{
    std::string problem;
    // Tested before the list is read, because Check accepts everything when there is no key.
    auto [present, key] = Key(problem);
    if (!present)
        return std::string("the app carries no signing key");
    if (!key)
        return problem;
    const auto text = ReadSmallFile(listPath, MAX_BUILD_LIST_BYTES);
    if (!text)
        return fmt::format("there is no signed list ({} is missing)", listPath);
    if (const auto refused = Check(listPath, *text))
        return fmt::format("the signed list is refused: {}", *refused);
    BuildList list;
    try {
        list = ReadBuildList(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    } catch (const std::exception& e) {
        return fmt::format("the signed list is unreadable: {}", e.what());
    }
    if (list.build != build || list.patch != patch)
        return fmt::format("the signed list is of build {} patch {}, not build {} patch {}", list.build, list.patch,
                           build, patch);
    const auto it = list.files.find(name);
    if (it == list.files.end())
        return fmt::format("it is not in the signed list of build {} patch {}", build, patch);
    // The listed size is the read limit. With 100 bytes listed, a file of 5000 is read as 101
    // bytes and fails the size comparison without being read whole or hashed.
    const auto bytes = ReadSmallFile(path, it->second.size);
    if (!bytes || bytes->size() != it->second.size || Sha256Hex(*bytes) != it->second.sha256)
        return fmt::format("it differs from its entry in the signed list of build {} patch {}", build, patch);
    return std::nullopt;
}

void SignedFiles::ResetForTests()
{
    KeyState& state = State();
    std::lock_guard lock(state.mutex);
    // Clearing loaded is enough for the list too: the next check goes through LoadLocked, which
    // drops the list and its problem text.
    state.loaded = state.present = false;
    state.key.reset();
    state.problem.clear();
}

} // namespace KWFramework
