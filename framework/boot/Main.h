#pragma once
// The root component. It sits on a scene object of the game's main scene;
// when it starts it adds the loading view and the three managers to its own
// object and keeps the managers where every other part finds them. It also
// offers the static entry API a host application embedding the game calls.
#include "engine/scene/Component.h"

#include <functional>
#include <string>

namespace KWFramework {

class LuaManager;
class AssetBundleManager;
class GameManager;

class Main : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "Main";
    // The scene a host loads to start the game.
    static constexpr const char* GAME_SCENE = "Game/Scenes/main";

    // Handles, not pointers: a manager destroyed with its object resolves to
    // null instead of dangling.
    static inline Engine::Handle<LuaManager> luaMgr;
    static inline Engine::Handle<AssetBundleManager> assetBundleMgr;
    static inline Engine::Handle<GameManager> gameMgr;
    static inline std::function<void()> OnGameLoaded;
    // Told when the scripts cannot run: their start (GameMain or its main
    // raised) or a reboot's restart of them failed. The error is logged too;
    // this is for a host (the runner) that must tell failure from success.
    enum class BootStage { LuaStart, Reboot };
    static inline std::function<void(BootStage stage, const std::string& error)> OnBootFailed;

    // Host entry API.
    static void LoadGame(std::function<void()> onLoaded);
    static void StartGame();
    static void SetGameCallback(std::function<void(const std::string&)> callback);
    static void SendToGame(const std::string& jsonStr);

    static bool IsLoaded() { return m_Loaded; }
    // Back to the state of a fresh process (tests).
    static void ResetStatics();

protected:
    void Start() override;

private:
    static inline bool m_Loaded = false;
};

} // namespace KWFramework
