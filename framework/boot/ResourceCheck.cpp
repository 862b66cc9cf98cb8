// The game manager's patch check and first-run extraction of the packed
// resources.
#include "engine/core/Json.h"
#include "engine/core/Log.h"
#include "engine/io/WebRequest.h"
#include "framework/boot/AppConst.h"
#include "framework/boot/GameEvent.h"
#include "framework/boot/GameManager.h"
#include "framework/boot/PackedResources.h"
#include "framework/boot/RuntimeEnv.h"
#include "framework/boot/SignedFiles.h"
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

} // namespace

void GameManager::CheckPatchFile()
{
    const std::string packageText = Tools::ReadContentFileText(AppConst::PatchFileName);
    const std::string recordText = Tools::ReadAllText(AppConst::PatchRecordFile());
    SignedFiles::LoadKey();
    if (!packageText.empty()) {
        const auto [B, P] = ReadBuildNumbers(packageText, "patch_info.json", "B_ID", "P_ID");
        RuntimeEnv::patchRoot = std::to_string(B) + "/";

        int b = B, p = P;
        if (!recordText.empty()) {
            // The record lives in the persistent folder: a damaged one would
            // stop every later start, so it is reported and read as absent.
            try {
                const auto record = ReadBuildNumbers(recordText, "patch_info.r", "bid", "pid");
                b = record.first;
                p = record.second;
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
