// kwgame run: boots the client headless. The main scene gets a canvas and a
// scene object carrying the root component, then frames run until the budget
// is spent or something asks to quit.
#include "app/kwgame/Command.h"

#include "engine/assets/BuiltinResources.h"
#include "engine/core/Log.h"
#include "engine/io/Application.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/runtime/Time.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "framework/boot/Main.h"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

namespace fs = std::filesystem;

namespace {

struct RunSettings {
    std::uint64_t frames = 90;
    bool realTime = false;
    std::string platform = "android";
    std::string persistent;
    std::string data;
    std::string resources;
    bool tree = false;
};

fs::path ExecutableFolder()
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : exe.parent_path();
}

std::string DefaultPersistentFolder()
{
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache)
        return (fs::path(cache) / "kwgame").string();
    if (const char* home = std::getenv("HOME"); home && *home)
        return (fs::path(home) / ".cache" / "kwgame").string();
    return (fs::temp_directory_path() / "kwgame").string();
}

void PrintTree(const Engine::Transform& t, int depth)
{
    const auto& object = t.GetSceneObject();
    std::string components;
    for (std::size_t i = 0; i < object.ComponentCount(); ++i)
        components += (components.empty() ? "" : ", ") + object.GetComponentAt(i)->Type().Name();
    std::cout << fmt::format("{:{}}{}{} [{}]\n", "", depth * 2, object.Name(), object.ActiveSelf() ? "" : " (inactive)",
                             components);
    for (std::size_t i = 0; i < t.ChildCount(); ++i)
        PrintTree(*t.GetChild(i), depth + 1);
}

void PrintScenes()
{
    auto print = [](const Engine::Scene& scene) {
        std::cout << fmt::format("scene {}\n", scene.Name());
        for (auto* root : scene.Roots())
            PrintTree(root->GetTransform(), 1);
    };
    for (std::size_t i = 0; i < Engine::SceneManager::SceneCount(); ++i)
        print(*Engine::SceneManager::GetSceneAt(i));
    print(Engine::SceneManager::SurvivorScene());
}

int Run(const RunSettings& settings)
{
    auto platform = Engine::ParsePlatform(settings.platform);
    if (!platform)
        throw CLI::ValidationError("--platform", "unknown platform: " + settings.platform);
    Engine::Application::SetPlatform(*platform);
    const std::string persistent = settings.persistent.empty() ? DefaultPersistentFolder() : settings.persistent;
    fs::create_directories(persistent);
    Engine::Application::SetPersistentDataPath(fs::absolute(persistent).string());
    if (!settings.data.empty())
        Engine::Application::SetDataPath(fs::absolute(settings.data).string());

    const fs::path resources = settings.resources.empty() ? ExecutableFolder() / "resources" : fs::path(settings.resources);
    if (!fs::is_directory(resources))
        Engine::Log::Warning(fmt::format("kwgame: no built-in resources at {}", resources.string()));
    Engine::BuiltinResources::AddFolder(resources);

    Engine::Log::Info(fmt::format("kwgame: platform {}, persistent folder {}", Engine::PlatformName(*platform),
                                  Engine::Application::PersistentDataPath()));

    Engine::SceneManager::CreateScene("main");
    Engine::SceneObject::Create("Canvas")->AddComponent<Engine::Canvas>();
    Engine::SceneObject::Create("Main")->AddComponent<KWFramework::Main>();

    Engine::RunOptions options;
    options.frames = settings.frames;
    options.realTime = settings.realTime;
    const auto ran = Engine::FrameLoop::Run(options);
    Engine::Log::Info(fmt::format("kwgame: {} frames, {:.2f} s of game time", ran, Engine::Time::TimeSinceStart()));
    if (settings.tree)
        PrintScenes();
    return 0;
}

const KWGame::CommandRegistration REGISTRATION([](CLI::App& app) {
    auto settings = std::make_shared<RunSettings>();
    auto* run = app.add_subcommand("run", "boot the client headless");
    run->add_option("--frames", settings->frames, "frames to run (0: until a script asks to quit)")
        ->capture_default_str();
    run->add_flag("--realtime", settings->realTime, "pace frames at the target frame rate");
    run->add_option("--platform", settings->platform, "android, ios, windows-editor, mac-editor or other")
        ->capture_default_str();
    run->add_option("--persistent", settings->persistent, "the writable folder (default: under the user's cache folder)");
    run->add_option("--data", settings->data, "the application data folder");
    run->add_option("--resources", settings->resources, "the built-in resources folder (default: next to kwgame)");
    run->add_flag("--tree", settings->tree, "print the open scenes' object trees at the end");
    run->callback([settings] {
        if (int code = Run(*settings))
            throw CLI::RuntimeError(code);
    });
});

} // namespace
