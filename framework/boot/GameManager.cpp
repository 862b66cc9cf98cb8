#include "framework/boot/GameManager.h"

#include "engine/core/Log.h"
#include "engine/io/FileJob.h"
#include "engine/runtime/Time.h"
#include "engine/scene/SceneObject.h"
#include "framework/boot/AppConst.h"
#include "framework/boot/GameEvent.h"
#include "framework/boot/Main.h"
#include "framework/boot/RuntimeEnv.h"
#include "framework/bundles/AssetBundleManager.h"
#include "framework/lua/LuaBehaviour.h"
#include "framework/lua/LuaManager.h"
#include "util/Tools.h"

#include <filesystem>

namespace KWFramework {

void GameManager::Init()
{
    if (m_Inited)
        return;
    m_Inited = true;

    CheckPatchFile();
    Engine::SceneObject::SurviveSceneChanges(GetSceneObject());
    // Never withdrawn: the manager lives as long as the game does. The handler
    // holds a handle so a manager destroyed anyway (a host tearing the scene
    // down) is skipped rather than called through a dangling pointer.
    EventDispatcher::RegisterEvent(GameEvent::REBOOT_GAME, this,
                                   [self = Engine::Handle<GameManager>(this)](const EventData& msg) {
                                       if (auto* manager = self.Get())
                                           manager->OnReboot(msg);
                                   });
    CheckExtractResource();
    Engine::Screen::SetNeverSleep(true);
    Engine::Time::SetTargetFrameRate(AppConst::GameFrameRate);
}

Engine::Routine GameManager::OnUpdateResource()
{
    StartRoutine(OnResourceInited());
    co_return;
}

Engine::Routine GameManager::OnResourceInited()
{
    // The script bundle is read (and its signature checked) on the file
    // worker while the manifest loads, so the frame that starts the scripts
    // finds it in memory.
    std::shared_ptr<Engine::FileJob> scripts;
    auto prepared = std::make_shared<LuaLoader::PreparedBundle>();
    if (Main::luaMgr && AppConst::LuaBundleMode) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(RuntimeEnv::PatchDataPath() + AppConst::LuaBundleName, ec);
        scripts = Engine::FileJob::Run(ec ? 0 : size,
                                       [prepared] { *prepared = LuaLoader::PrepareBundle(AppConst::LuaBundleName); });
    }
    if (auto* bundles = Main::assetBundleMgr.Get()) {
        if (auto op = bundles->Initialize(MANIFEST_BUNDLE))
            co_await op->WaitDone();
    }
    if (scripts) {
        co_await scripts;
        scripts->Rethrow();
        if (auto* lua = Main::luaMgr.Get())
            lua->UsePreparedScriptBundle(std::move(*prepared));
    }
    OnInitialize();
}

namespace {

void ReportBootFailure(Main::BootStage stage, const std::exception& e)
{
    Engine::Log::Error(std::string(stage == Main::BootStage::LuaStart ? "GameManager: the scripts failed to start: "
                                                                      : "GameManager: the reboot could not restart "
                                                                        "the scripts: ") +
                       e.what());
    if (Main::OnBootFailed)
        Main::OnBootFailed(stage, e.what());
}

} // namespace

void GameManager::OnInitialize()
{
    LuaBehaviour::initialize = true;
    if (m_Rebooting) {
        m_Rebooting = false;
        RestartLua();
        return;
    }
    if (auto* lua = Main::luaMgr.Get()) {
        try {
            lua->InitStart();
        } catch (const std::exception& e) {
            ReportBootFailure(Main::BootStage::LuaStart, e);
            return;
        }
    }
    if (Main::OnGameLoaded)
        Main::OnGameLoaded();
}

void GameManager::RestartLua()
{
    if (auto* lua = Main::luaMgr.Get()) {
        try {
            lua->Restart();
        } catch (const std::exception& e) {
            ReportBootFailure(Main::BootStage::Reboot, e);
        }
    }
}

void GameManager::OnReboot(const EventData&)
{
    Engine::Log::Info("------> OnReboot <------");
    if (auto* bundles = Main::assetBundleMgr.Get())
        bundles->Unload(MANIFEST_BUNDLE);
    CheckPatchFile();
    // The patch check deletes a build folder older than the package's patch
    // (or the package moved to a new base build): the manifest and the
    // scripts went with it, so the packed resources are unpacked again
    // before anything loads, as on a first start.
    if (!(RuntimeEnv::IsEditorMode() && RuntimeEnv::IsSimulateAsset()) &&
        !Tools::ExistsFile(RuntimeEnv::PatchDataPath() + AppConst::FinalSingleFileInfoMD5)) {
        Engine::Log::Info("the build folder is gone; the packed resources are unpacked again");
        m_Rebooting = true;
        CheckExtractResource();
    } else {
        StartRoutine(OnResourceReload());
    }
    Engine::Log::Info("------> OnReboot <------");
}

Engine::Routine GameManager::OnResourceReload()
{
    if (auto* bundles = Main::assetBundleMgr.Get()) {
        if (auto op = bundles->Initialize(MANIFEST_BUNDLE))
            co_await op->WaitDone();
    }
    LuaBehaviour::initialize = true;
    RestartLua();
}

void GameManager::OnDestroy() { Engine::Log::Info("~GameManager was destroyed"); }

} // namespace KWFramework
