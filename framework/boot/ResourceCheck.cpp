// The game manager's patch check and first-run extraction of the packed
// resources.
#include "engine/core/Json.h"
#include "engine/core/Log.h"
#include "engine/io/WebRequest.h"
#include "framework/boot/AppConst.h"
#include "framework/boot/GameEvent.h"
#include "framework/boot/GameManager.h"
#include "framework/boot/RuntimeEnv.h"
#include "framework/lua/ByteBuffer.h"
#include "util/SafeFile.h"
#include "util/Tools.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <span>
#include <unordered_set>
#include <vector>
#include <stdexcept>

namespace KWFramework {

namespace {

constexpr int FILES_PER_FRAME = 12;

// A member's value as the 32-bit integer its text form spells: 12 and "12"
// are both 12; 12.5, "x" or a missing member are errors.
int ReadNumber(const nlohmann::json& object, const char* member, const char* file)
{
    auto it = object.find(member);
    if (it == object.end())
        throw std::runtime_error(fmt::format("{}: missing \"{}\"", file, member));
    const std::string text = it->is_string() ? it->get<std::string>() : it->dump();
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        throw std::runtime_error(fmt::format("{}: \"{}\" is not a 32-bit integer: {}", file, member, text));
    return value;
}

nlohmann::json ParseObject(const std::string& text, const char* file)
{
    nlohmann::json json;
    try {
        json = Engine::ParseJson(text, Engine::SMALL_JSON);
    } catch (const Engine::JsonError& e) {
        throw std::runtime_error(fmt::format("{}: not a JSON object: {}", file, e.what()));
    }
    if (!json.is_object())
        throw std::runtime_error(fmt::format("{}: not a JSON object", file));
    return json;
}

// An entry name may only name a file below the build folder: no absolute
// names, no drive letters, no ".." steps. The packed file comes from the app
// package, but a damaged or tampered one must not write elsewhere.
bool IsSafeEntryName(const std::string& name)
{
    if (name.empty() || name.front() == '/' || name.front() == '\\')
        return false;
    if (name.size() >= 2 && name[1] == ':')
        return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        const std::string_view part(name.data() + start, end - start);
        if (part == ".." || (part.empty() && end == name.size()))
            return false;
        start = end + 1;
    }
    return true;
}

struct PackedEntry {
    std::string name;
    std::span<const std::uint8_t> data;
};

// The whole data file checked before anything is written: a count that is
// negative or differs from the entries there, an entry cut short, a name
// outside the build folder or given twice is an error naming the file, and
// nothing of it is unpacked (so nothing half-unpacked passes for complete).
std::vector<PackedEntry> ReadPackedEntries(ByteBuffer& reader)
{
    const char* file = AppConst::FinalSingleFile;
    const int count = reader.ReadInt();
    if (count < 0)
        throw std::runtime_error(fmt::format("{}: negative entry count {}", file, count));
    std::vector<PackedEntry> entries;
    // Each entry takes at least 6 bytes, which bounds what a forged count
    // can make us reserve.
    entries.reserve(std::min<std::size_t>(std::size_t(count), reader.Remaining() / 6));
    std::unordered_set<std::string> names;
    for (int i = 0; i < count; ++i) {
        std::string name = reader.ReadStringExact();
        std::string normal = name;
        std::replace(normal.begin(), normal.end(), '\\', '/');
        if (!IsSafeEntryName(name))
            throw std::runtime_error(fmt::format("{}: entry {} has a name outside the build folder: \"{}\"", file, i, name));
        if (!names.insert(normal).second)
            throw std::runtime_error(fmt::format("{}: entry {} repeats the name \"{}\"", file, i, name));
        entries.push_back({std::move(name), reader.ReadBytesExactView()});
    }
    if (reader.Remaining() != 0)
        throw std::runtime_error(fmt::format("{}: {} bytes after the last of its {} entries (the count is wrong)", file,
                                             reader.Remaining(), count));
    return entries;
}

} // namespace

void GameManager::CheckPatchFile()
{
    const std::string packageText = Tools::ReadContentFileText(AppConst::PatchFileName);
    const std::string recordText = Tools::ReadAllText(AppConst::PatchRecordFile());
    if (!packageText.empty()) {
        const auto package = ParseObject(packageText, "patch_info.json");
        const int B = ReadNumber(package, "B_ID", "patch_info.json");
        const int P = ReadNumber(package, "P_ID", "patch_info.json");
        RuntimeEnv::patchRoot = std::to_string(B) + "/";

        int b = B, p = P;
        if (!recordText.empty()) {
            // The record lives in the persistent folder: a damaged one would
            // stop every later start, so it is reported and read as absent.
            try {
                const auto record = ParseObject(recordText, "patch_info.r");
                const int recordB = ReadNumber(record, "bid", "patch_info.r");
                const int recordP = ReadNumber(record, "pid", "patch_info.r");
                b = recordB;
                p = recordP;
            } catch (const std::exception& e) {
                Engine::Log::Error(std::string(e.what()) + "; the patch record is ignored");
            }
        }
        if (b < B) {
            const std::string old = RuntimeEnv::DataPath() + std::to_string(b) + "/";
            if (Tools::ExistsDirectory(old))
                Tools::DeleteDirectory(old);
        } else if (p < P && Tools::ExistsDirectory(RuntimeEnv::PatchDataPath())) {
            Tools::DeleteDirectory(RuntimeEnv::PatchDataPath());
        }
    }
    AppConst::SetReleasePathRoot(RuntimeEnv::PatchDataPath());
    Engine::Log::Info("patchRoot:" + RuntimeEnv::PatchDataPath());
}

void GameManager::CheckExtractResource()
{
    EventDispatcher::DispatchEvent(GameEvent::LOADING_START, PREPARING_TEXT);
    if (RuntimeEnv::IsEditorMode() && RuntimeEnv::IsSimulateAsset()) {
        StartRoutine(OnUpdateResource());
        return;
    }
    StartRoutine(OnExtractResource());
}

Engine::Routine GameManager::OnExtractResource()
{
    Engine::Log::Info("------> extract start <------");
    const std::string buildFolder = RuntimeEnv::PatchDataPath();
    const std::string contentUrl = RuntimeEnv::AppContentPath(true);
    const std::string digestFile = buildFolder + AppConst::FinalSingleFileInfoMD5;

    const bool hasLocal = Tools::ExistsFile(digestFile);
    const std::string localDigest = hasLocal ? Tools::ReadAllText(digestFile) : std::string();

    std::string packageDigest;
    bool packageHasDigest = true;
    {
        auto request = Engine::WebRequest::Get(contentUrl + AppConst::FinalSingleFileInfoMD5);
        co_await request;
        if (request->HasError()) {
            // Not an empty digest: two packages without one would compare
            // equal and the second would never be unpacked.
            packageHasDigest = false;
            Engine::Log::Error(fmt::format("{}: cannot be read ({}); the packed resources are unpacked on every start",
                                           AppConst::FinalSingleFileInfoMD5, request->Error()));
        } else {
            packageDigest = request->Text();
        }
    }

    if (packageHasDigest && hasLocal && localDigest == packageDigest) {
        Engine::Log::Info("md5相同");
        StartRoutine(OnUpdateResource());
        co_return;
    }
    Engine::Log::Info("md5不相同");
    if (!Tools::ExistsDirectory(buildFolder))
        Tools::CreateDirectory(buildFolder);
    co_await Engine::NextFrame{};

    {
        auto request = Engine::WebRequest::Get(contentUrl + AppConst::FinalSingleFile);
        co_await request;
        if (request->HasError())
            throw std::runtime_error(fmt::format("{}: {}", AppConst::FinalSingleFile, request->Error()));
        ByteBuffer reader(request->TakeBytes());
        const std::vector<PackedEntry> entries = ReadPackedEntries(reader);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // Written below the build folder without following a link planted
            // inside it, each file whole or not at all.
            SafeFile::WriteBelow(buildFolder, entries[i].name, entries[i].data);
            if ((i + 1) % FILES_PER_FRAME == 0) {
                EventDispatcher::DispatchEvent(GameEvent::LOADING_PROGRESS, "");
                co_await Engine::NextFrame{};
            }
        }
        reader.Close();
    }

    // Written last, so an extraction that stopped part-way runs again in full;
    // without a package digest there is nothing to compare next time.
    if (packageHasDigest)
        Tools::WriteAllText(digestFile, packageDigest);
    else if (hasLocal)
        Tools::DeleteFile(digestFile);
    StartRoutine(OnUpdateResource());
}

} // namespace KWFramework
