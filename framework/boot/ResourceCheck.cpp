// The game manager's patch check and first-run extraction of the packed
// resources.
#include "engine/core/Json.h"
#include "engine/core/Log.h"
#include "engine/io/FileJob.h"
#include "engine/io/WebRequest.h"
#include "framework/boot/AppConst.h"
#include "framework/boot/GameEvent.h"
#include "framework/boot/GameManager.h"
#include "framework/boot/PackedResources.h"
#include "framework/boot/RuntimeEnv.h"
#include "framework/boot/SignedFiles.h"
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
// What one step of the check of the data file reads at most: a frame's share
// of the file worker.
constexpr std::uint64_t SCAN_BYTES = Engine::FileJob::FRAME_BYTES;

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
        // Streamed on the file worker: the file is checked whole before the
        // first entry is written, then written a batch of 12 entries at a
        // time, each batch handed back in a later frame.
        auto unpack = std::make_shared<PackedFileUnpacker>(contentUrl + AppConst::FinalSingleFile, buildFolder);
        const auto batchCost = [unpack](std::size_t first, std::size_t files) {
            return unpack->BatchBytes(first, files) + files * Engine::FileJob::JOB_BYTES;
        };
        // The digest copy is written last, so an extraction that stopped
        // part-way runs again in full; without a package digest there is
        // nothing to compare next time. The job that writes the last entries
        // writes it, replacing it whole like them but not waiting for the
        // disk: a flush there waits for much of what was just unpacked (and
        // on a busy disk for far more), and a copy lost to a crash right after
        // only means unpacking once more.
        const auto finish = [=] {
            if (packageHasDigest)
                SafeFile::WriteBelow(buildFolder, AppConst::FinalSingleFileInfoMD5,
                                     std::span(reinterpret_cast<const std::uint8_t*>(packageDigest.data()),
                                               packageDigest.size()));
            else if (hasLocal)
                Tools::DeleteFile(digestFile);
        };
        // The step that finishes the check also writes the first batch when
        // that fits in what is left of its share, as a small data file is
        // read and written in one frame.
        auto firstBatch = std::make_shared<std::size_t>(0);
        for (bool checked = false; !checked;) {
            auto step = std::make_shared<bool>(false);
            auto job = Engine::FileJob::Run(SCAN_BYTES, [unpack, step, firstBatch, batchCost, finish] {
                *step = unpack->Scan(SCAN_BYTES);
                const std::size_t files = *step ? std::min<std::size_t>(FILES_PER_FRAME, unpack->Count()) : 0;
                if (files > 0 && batchCost(0, files) <= SCAN_BYTES - std::min(SCAN_BYTES, unpack->LastScanBytes())) {
                    unpack->WriteNext(files);
                    *firstBatch = files;
                }
                if (*step && *firstBatch == unpack->Count())
                    finish();
            });
            co_await job;
            job->Rethrow();
            checked = *step;
        }
        const std::size_t count = unpack->Count();
        const auto writeBatch = [&](std::size_t first) {
            const std::size_t files = std::min<std::size_t>(FILES_PER_FRAME, count - first);
            const bool last = first + files == count;
            return Engine::FileJob::Run(batchCost(first, files), [unpack, files, last, finish] {
                unpack->WriteNext(files);
                if (last)
                    finish();
            });
        };
        std::size_t written = *firstBatch;
        // Each batch is handed back in a later frame; the next one is written
        // while the loading view redraws.
        auto next = written < count ? writeBatch(written) : nullptr;
        if (written > 0 && written % FILES_PER_FRAME == 0) {
            EventDispatcher::DispatchEvent(GameEvent::LOADING_PROGRESS, "");
            co_await Engine::NextFrame{};
        }
        while (next) {
            auto batch = std::move(next);
            co_await batch;
            batch->Rethrow();
            written = std::min<std::size_t>(written + FILES_PER_FRAME, count);
            next = written < count ? writeBatch(written) : nullptr;
            if (written % FILES_PER_FRAME == 0) {
                EventDispatcher::DispatchEvent(GameEvent::LOADING_PROGRESS, "");
                co_await Engine::NextFrame{};
            }
        }
    }
    StartRoutine(OnUpdateResource());
}

} // namespace KWFramework
