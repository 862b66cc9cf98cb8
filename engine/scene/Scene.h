#pragma once
// Scenes: sets of root scene objects that are loaded and unloaded together.
// The runner creates the main scene; further scenes come from sources
// registered by name (a builder function, or a template file whose objects
// make up the scene) and load asynchronously, added to the open scenes or
// replacing them. Objects marked to survive scene changes live in a scene of
// their own that is never unloaded and is not among the open scenes.
#include "engine/runtime/AsyncOperation.h"
#include "engine/scene/Object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

class SceneObject;

class Scene : public Object {
public:
    const std::string& Name() const { return m_Name; }
    bool IsLoaded() const { return m_Loaded; }
    std::size_t RootCount() const { return RootList().size(); }
    const std::vector<SceneObject*>& Roots() const { return RootList(); }

private:
    friend class SceneManager;
    friend class SceneObject;
    friend class Transform;
    friend struct detail::Lifecycle;

    explicit Scene(std::string name) : m_Name(std::move(name)) {}

    // As with a transform's children: a root destroyed only counts as gone
    // and the list is squeezed on its next read or at the end of the frame.
    // An entry is current while its object's scene is this one.
    std::vector<SceneObject*>& RootList() const
    {
        if (m_Unlinked)
            Squeeze();
        return m_Roots;
    }
    void Squeeze() const;
    void RootUnlinked();

    std::string m_Name;
    bool m_Loaded = true;
    mutable std::vector<SceneObject*> m_Roots;
    mutable std::uint32_t m_Unlinked = 0;
};

enum class LoadSceneMode {
    Additive, // added to the open scenes; the active scene stays
    Replace,  // the open scenes are unloaded first; the new one becomes active
};

class SceneLoadOperation : public AsyncOperation {
public:
    SceneLoadOperation(std::string name, LoadSceneMode mode);

    const std::string& SceneName() const { return m_Name; }
    // Empty when the load succeeded.
    const std::string& Error() const { return m_Error; }
    // The loaded scene once done, or null after an error.
    Scene* LoadedScene() const { return m_Scene.Get(); }

protected:
    bool Update() override;

private:
    std::string m_Name;
    LoadSceneMode m_Mode;
    std::uint64_t m_Generation;
    std::string m_Error;
    Handle<Scene> m_Scene;
};

class SceneManager {
public:
    using SceneBuilder = std::function<void(Scene& scene)>;

    // An empty loaded scene, added to the open scenes. The first scene
    // created becomes the active one.
    static Scene& CreateScene(std::string name);
    // The scene new objects go to. If no scene was ever created an empty one
    // named "Main" is made, so objects always have a home.
    static Scene& ActiveScene();
    static bool SetActiveScene(Scene& scene);

    static std::size_t SceneCount();
    static Scene* GetSceneAt(std::size_t index);
    static Scene* GetSceneByName(std::string_view name);
    // The scene holding the objects that survive scene changes.
    static Scene& SurvivorScene();

    // Scene sources, by the name LoadSceneAsync is given. A builder creates
    // the scene's objects with SceneObject::Create (they land in the new
    // scene); a template file's objects are instantiated as the scene's roots.
    static void RegisterScene(std::string name, SceneBuilder builder);
    static void RegisterSceneFile(std::string name, std::string path);
    static bool HasScene(std::string_view name);

    // The load happens on the first frame after this call. An unknown name
    // logs an error and the operation ends done, with Error() set.
    static std::shared_ptr<SceneLoadOperation> LoadSceneAsync(std::string name,
                                                              LoadSceneMode mode = LoadSceneMode::Replace);
    // Destroys the scene's objects at once and closes it. The surviving scene
    // cannot be unloaded.
    static bool UnloadScene(Scene& scene);

    // The scene the next SceneObject::Create goes to.
    static Scene& CreationScene();

private:
    friend class SceneLoadOperation;
    static Scene* LoadNow(const std::string& name, LoadSceneMode mode, std::string& error);
};

} // namespace Engine
