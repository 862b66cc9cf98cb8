/*
 * Builds up the game's root object and gives a host its static entry points. Start attaches the
 * components, and the boot sequence runs from the game manager's creation. LoadGame, StartGame and
 * SendToGame share the m_Loaded flag, so LoadGame has to come first.
 */
#include "framework/boot/Main.h"

#include "engine/core/Log.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"
#include "framework/boot/AppView.h"
#include "framework/boot/GameManager.h"
#include "framework/bridge/KWNativeBridge.h"
#include "framework/bundles/AssetBundleManager.h"
#include "framework/lua/LuaManager.h"

namespace KWFramework {

void Main::Start()
{
    // Order matters: the loading view must listen before the game manager's
    // creation dispatches the first loading event, and the Lua state must
    // exist before the boot sequence can start it.
    auto& self = GetSceneObject();
    self.AddComponent<AppView>();
    luaMgr = self.AddComponent<LuaManager>();
    assetBundleMgr = self.AddComponent<AssetBundleManager>();
    gameMgr = self.AddComponent<GameManager>();
}

void Main::LoadGame(std::function<void()> onLoaded)
{
    if (m_Loaded) {
        Engine::Log::Warning("Game Has Loaded.");
        return;
    }
    // Set when loading is requested, not when it finishes, so a second call during the load is
    // refused and its callback dropped.
    m_Loaded = true;
    OnGameLoaded = std::move(onLoaded);
    Engine::SceneManager::LoadSceneAsync(GAME_SCENE, Engine::LoadSceneMode::Additive);
}

void Main::StartGame()
{
    if (!m_Loaded) {
        Engine::Log::Warning("Please Load Game.");
        return;
    }
    // The handle is empty until Start has run, and the call is then skipped.
    if (auto* lua = luaMgr.Get())
        lua->CallFunction("GameMain.StartGame");
}

void Main::SetGameCallback(std::function<void(const std::string&)> callback)
{
    KWNativeBridge::SetGameCallback(std::move(callback));
}

void Main::SendToGame(const std::string& jsonStr)
{
    if (!m_Loaded) {
        Engine::Log::Warning("Please Load Game.");
        return;
    }
    KWNativeBridge::SendToGame(jsonStr);
}

void Main::ResetStatics()
{
    // Only the references are dropped here; the components themselves are not destroyed.
    luaMgr = {};
    assetBundleMgr = {};
    gameMgr = {};
    OnGameLoaded = nullptr;
    OnBootFailed = nullptr;
    m_Loaded = false;
}

} // namespace KWFramework
