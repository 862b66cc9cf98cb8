// SceneManager: scenes by name, loaded on a later frame, beside the open
// scenes (additive) or replacing them.
//   local op = SceneManager.LoadSceneAsync("Battle")         -- replacing
//   local ui = SceneManager.LoadSceneAsync("Hud", true)      -- additive
//   StartCoroutine(function() Yield(op) print(op.error == "" and "loaded" or op.error) end)
#include "luart/Binder.h"
#include "luart/bind/Bindings.h"

#include "engine/scene/Scene.h"

#include <optional>
#include <string>

namespace LuaRT::bind {

// Lets scripts load, close and query scenes by name. Loading is asynchronous: LoadSceneAsync
// returns an operation at once, and the script yields on it and then reads its error. Closing
// takes effect through a direct call that answers with a boolean. The operation class names
// AsyncOperation as its base, which must be registered first.
void BindSceneManager(State& state)
{
    using Engine::SceneLoadOperation;
    using Engine::SceneManager;
    // error is an empty text on success, not nil, and Lua counts an empty string as true. Test it
    // with op.error == "" and not with a bare if op.error.
    Class<SceneLoadOperation>(state, "SceneLoadOperation", "A scene being loaded.")
        .Base<Engine::AsyncOperation>()
        .Property("sceneName", "The scene's name.", &SceneLoadOperation::SceneName)
        .Property("error", "Why the load failed (an unknown name), or an empty text.", &SceneLoadOperation::Error);
    // A name can be loadable without being open: HasScene answers the first question, IsSceneOpen
    // the second.
    Library(state, "SceneManager", "The open scenes, and loading scenes by name.")
        .Function("LoadSceneAsync",
                  "Loads the scene on the next frame, replacing the open scenes, or beside them when additive is "
                  "true; returns the operation.",
                  [](const std::string& name, std::optional<bool> additive) {
                      // Leaving out additive counts as false, so LoadSceneAsync("Battle") replaces
                      // the open scenes and only an explicit true keeps them.
                      return SceneManager::LoadSceneAsync(name, additive.value_or(false)
                                                                    ? Engine::LoadSceneMode::Additive
                                                                    : Engine::LoadSceneMode::Replace);
                  })
        .Function("HasScene", "A scene of that name can be loaded.", &SceneManager::HasScene)
        .Function("UnloadScene", "Closes the open scene of that name, destroying its objects; false when none is open.",
                  [](const std::string& name) {
                      // The lookup covers open scenes and yields null when none has the name.
                      Engine::Scene* scene = SceneManager::GetSceneByName(name);
                      // UnloadScene takes a reference, so the null test has to come first; the &&
                      // then skips the call and the script gets false.
                      return scene && SceneManager::UnloadScene(*scene);
                  })
        .Function("IsSceneOpen", "A scene of that name is open.",
                  [](const std::string& name) { return SceneManager::GetSceneByName(name) != nullptr; })
        .Property("activeSceneName", "The active scene's name.", [] { return SceneManager::ActiveScene().Name(); })
        .Property("sceneCount", "Open scenes.", [] { return double(SceneManager::SceneCount()); });
}

} // namespace LuaRT::bind
