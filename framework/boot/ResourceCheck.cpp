// The game manager's patch check and first-run extraction of the packed
// resources.
#include "engine/core/Log.h"
#include "engine/io/WebRequest.h"
#include "framework/boot/AppConst.h"
#include "framework/boot/GameEvent.h"
#include "framework/boot/GameManager.h"
#include "framework/boot/RuntimeEnv.h"
#include "framework/lua/ByteBuffer.h"
#include "util/Tools.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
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
    nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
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
            const auto record = ParseObject(recordText, "patch_info.r");
            b = ReadNumber(record, "bid", "patch_info.r");
            p = ReadNumber(record, "pid", "patch_info.r");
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
    {
        auto request = Engine::WebRequest::Get(contentUrl + AppConst::FinalSingleFileInfoMD5);
        co_await request;
        packageDigest = request->Text();
    }

    if (hasLocal && localDigest == packageDigest) {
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
        const int count = reader.ReadInt();
        for (int i = 0; i < count; ++i) {
            const std::string name = reader.ReadStringExact();
            if (!IsSafeEntryName(name))
                throw std::runtime_error(
                    fmt::format("{}: entry {} has a name outside the build folder: \"{}\"", AppConst::FinalSingleFile, i, name));
            const auto data = reader.ReadBytesExactView();
            Tools::WriteAllBytes(buildFolder + name, data);
            if ((i + 1) % FILES_PER_FRAME == 0) {
                EventDispatcher::DispatchEvent(GameEvent::LOADING_PROGRESS, "");
                co_await Engine::NextFrame{};
            }
        }
        reader.Close();
    }

    // Written last, so an extraction that stopped part-way runs again in full.
    Tools::WriteAllText(digestFile, packageDigest);
    StartRoutine(OnUpdateResource());
}

} // namespace KWFramework
