/*
 * Opens, finds, loads and closes scenes, whose shared state sits in the single world object: the
 * open list, the active scene, the scene being built and the sources by name. A load request
 * becomes an operation whose update looks up the source, closes the open scenes in replace mode,
 * creates an empty scene and runs the builder on it. Closing destroys the roots first, then
 * retires the scene and hands it to the graveyard, so its memory lasts until the end of the frame.
 */
#include "engine/scene/Scene.h"

#include "engine/core/Log.h"
#include "engine/scene/detail/Squeeze.h"
#include "engine/scene/detail/World.h"

#include <algorithm>
#include <exception>

namespace Engine {

using detail::Lifecycle;
using detail::TheWorld;

void Scene::Squeeze() const
{
    detail::SqueezeGone(m_Roots, m_Unlinked, &SceneObject::m_Scene, this);
}

void Scene::RootUnlinked()
{
    // Only the step from 0 to 1 queues the scene, so many roots lost in a row add one entry. The
    // caller clears the root's m_Scene first, since that is how a stale entry is told from a
    // current one.
    if (m_Unlinked++ == 0)
        TheWorld().unlinkedScenes.emplace_back(this);
}

Scene& SceneManager::CreateScene(std::string name)
{
    auto& world = TheWorld();
    world.scenes.push_back(std::unique_ptr<Scene>(new Scene(std::move(name))));
    Scene& scene = *world.scenes.back();
    if (!world.activeScene)
        world.activeScene = &scene;
    return scene;
}

Scene& SceneManager::ActiveScene()
{
    auto& world = TheWorld();
    if (!world.activeScene) {
        if (world.scenes.empty())
            return CreateScene("Main");
        world.activeScene = world.scenes.front().get();
    }
    return *world.activeScene;
}

bool SceneManager::SetActiveScene(Scene& scene)
{
    auto& world = TheWorld();
    // Matched by address among the open scenes, which also turns down the survivor scene, as it is
    // kept outside that list.
    for (auto& s : world.scenes)
        if (s.get() == &scene) {
            world.activeScene = &scene;
            return true;
        }
    Log::Errorf("Scene '{}' cannot become the active scene: it is not open", scene.Name());
    return false;
}

std::size_t SceneManager::SceneCount() { return TheWorld().scenes.size(); }

Scene* SceneManager::GetSceneAt(std::size_t index)
{
    auto& scenes = TheWorld().scenes;
    return index < scenes.size() ? scenes[index].get() : nullptr;
}

Scene* SceneManager::GetSceneByName(std::string_view name)
{
    // Names need not be unique; of several equal ones the scene opened first wins.
    for (auto& s : TheWorld().scenes)
        if (s->Name() == name)
            return s.get();
    return nullptr;
}

Scene& SceneManager::SurvivorScene()
{
    auto& world = TheWorld();
    if (!world.survivors)
        world.survivors.reset(new Scene("SurviveSceneChanges"));
    return *world.survivors;
}

Scene& SceneManager::CreationScene()
{
    auto& world = TheWorld();
    // A scene under construction takes precedence, so an additive load fills its own scene while
    // another stays active.
    return world.buildingScene ? *world.buildingScene : ActiveScene();
}

void SceneManager::RegisterScene(std::string name, SceneBuilder builder)
{
    TheWorld().sources[std::move(name)] = detail::SceneSource{std::move(builder), {}};
}

bool SceneManager::HasScene(std::string_view name)
{
    auto& sources = TheWorld().sources;
    return sources.find(name) != sources.end();
}

std::shared_ptr<SceneLoadOperation> SceneManager::LoadSceneAsync(std::string name, LoadSceneMode mode)
{
    auto op = std::make_shared<SceneLoadOperation>(std::move(name), mode);
    op->Start();
    return op;
}

bool SceneManager::UnloadScene(Scene& scene)
{
    auto& world = TheWorld();
    if (&scene == world.survivors.get()) {
        Log::Error("The scene of objects that survive scene changes cannot be unloaded");
        return false;
    }
    auto it = std::find_if(world.scenes.begin(), world.scenes.end(), [&](auto& s) { return s.get() == &scene; });
    if (it == world.scenes.end()) {
        Log::Errorf("Scene '{}' cannot be unloaded: it is not open", scene.Name());
        return false;
    }
    // OnDestroy may create objects, and they may land in this very scene;
    // they go too, within reason.
    for (int round = 0; round < 16 && !scene.RootList().empty(); ++round) {
        // A copy, because destroying a root changes the scene's list and OnDestroy may add to it.
        auto roots = scene.RootList();
        for (SceneObject* root : roots)
            Lifecycle::DestroyObjectNow(*root);
    }
    // If each destroyed root creates one more here, the sixteenth round still leaves one, which
    // moves below.
    if (!scene.RootList().empty()) {
        Log::Errorf("Scene '{}' kept gaining objects while it was unloaded; {} of them move to the surviving scene",
                    scene.Name(), scene.RootCount());
        Scene& survivors = SurvivorScene();
        auto& survivorRoots = survivors.RootList();
        for (SceneObject* root : scene.RootList()) {
            root->m_Scene = &survivors;
            survivorRoots.push_back(root);
        }
        scene.m_Roots.clear();
    }
    // Callbacks may have opened or closed scenes meanwhile; look again.
    it = std::find_if(world.scenes.begin(), world.scenes.end(), [&](auto& s) { return s.get() == &scene; });
    // A callback already closed this very scene, so the work is done.
    if (it == world.scenes.end())
        return true;
    std::unique_ptr<Scene> closed = std::move(*it);
    world.scenes.erase(it);
    closed->m_Loaded = false;
    Lifecycle::Retire(*closed);
    if (world.activeScene == closed.get())
        world.activeScene = world.scenes.empty() ? nullptr : world.scenes.front().get();
    // A builder may close the scene it is filling; later objects then go to the active scene.
    if (world.buildingScene == closed.get())
        world.buildingScene = nullptr;
    world.graveyard.push_back(std::move(closed));
    return true;
}

Scene* SceneManager::LoadNow(const std::string& name, LoadSceneMode mode, std::string& error)
{
    auto& world = TheWorld();
    auto source = world.sources.find(name);
    if (source == world.sources.end()) {
        error = fmt::format("Scene '{}' cannot be loaded: no scene source is registered under that name", name);
        Log::Error(error);
        return nullptr;
    }
    // Copied: the builder may register or replace sources while it runs.
    SceneBuilder builder = source->second.builder;

    if (mode == LoadSceneMode::Replace) {
        std::vector<Scene*> open;
        for (auto& s : world.scenes)
            open.push_back(s.get());
        // Walks a copied list because UnloadScene erases from world.scenes. Scenes opened by
        // callbacks meanwhile are not in it and stay open.
        for (Scene* s : open)
            UnloadScene(*s);
    }
    Scene& scene = CreateScene(name);
    if (mode == LoadSceneMode::Replace)
        world.activeScene = &scene;
    // The builder may unload its own scene; the handle then gives null instead of a retired scene.
    Handle<Scene> handle(&scene);

    Scene* previous = world.buildingScene;
    world.buildingScene = &scene;
    try {
        builder(scene);
    } catch (const std::exception& e) {
        error = fmt::format("Scene '{}' failed to load: {}", name, e.what());
        Log::Error(error);
    }
    world.buildingScene = previous == &scene ? nullptr : previous;
    return handle.Get();
}

SceneLoadOperation::SceneLoadOperation(std::string name, LoadSceneMode mode)
    : m_Name(std::move(name)), m_Mode(mode), m_Generation(TheWorld().generation)
{
}

bool SceneLoadOperation::Update()
{
    // Reset raises the generation: an operation made at 3 that first runs at 4 ends with an error
    // and never reaches the builder.
    if (m_Generation != TheWorld().generation) {
        m_Error = fmt::format("Scene '{}' was not loaded: the world was reset before the load began", m_Name);
        Log::Warning(m_Error);
        return true;
    }
    m_Scene = Handle<Scene>(SceneManager::LoadNow(m_Name, m_Mode, m_Error));
    return true;
}

} // namespace Engine
