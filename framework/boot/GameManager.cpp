#include "framework/boot/GameManager.h"

#include "engine/core/Log.h"
#include "engine/runtime/Time.h"
#include "engine/scene/SceneObject.h"
#include "framework/boot/AppConst.h"
#include "framework/boot/GameEvent.h"
#include "framework/boot/Main.h"
#include "framework/boot/RuntimeEnv.h"
#include "framework/bundles/AssetBundleManager.h"
#include "framework/lua/LuaBehaviour.h"
#include "framework/lua/LuaManager.h"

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
    if (auto* bundles = Main::assetBundleMgr.Get()) {
        if (auto op = bundles->Initialize(MANIFEST_BUNDLE))
            co_await op->WaitDone();
    }
    OnInitialize();
}

void GameManager::OnInitialize()
{
    LuaBehaviour::initialize = true;
    if (auto* lua = Main::luaMgr.Get())
        lua->InitStart();
    if (Main::OnGameLoaded)
        Main::OnGameLoaded();
}

void GameManager::OnReboot(const EventData&)
{
    Engine::Log::Info("------> OnReboot <------");
    if (auto* bundles = Main::assetBundleMgr.Get())
        bundles->Unload(MANIFEST_BUNDLE);
    CheckPatchFile();
    StartRoutine(OnResourceReload());
    Engine::Log::Info("------> OnReboot <------");
}

Engine::Routine GameManager::OnResourceReload()
{
    if (auto* bundles = Main::assetBundleMgr.Get()) {
        if (auto op = bundles->Initialize(MANIFEST_BUNDLE))
            co_await op->WaitDone();
    }
    LuaBehaviour::initialize = true;
    if (auto* lua = Main::luaMgr.Get())
        lua->Restart();
}

void GameManager::OnDestroy() { Engine::Log::Info("~GameManager was destroyed"); }

} // namespace KWFramework
