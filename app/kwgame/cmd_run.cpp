// kwgame run [APP]: boots an app headless (a folder or a zip package made by
// "kwpack app"), by default as the Android player. The main scene gets a
// canvas and a scene object carrying the root component; frames run until a
// script asks to quit or the budget (frames, game seconds) is spent. The
// engine log goes to standard error, with a progress bar (a terminal) or
// progress lines while resources unpack. The exit code is 1 when the boot
// stops on an error before Lua started.
#include "tools/CommandTable.h"

#include "app/kwgame/FrameTraceFile.h"
#include "app/kwgame/HostBridge.h"
#include "app/kwgame/ScriptWatch.h"
#include "app/kwgame/run_input.h"

#include "engine/assets/BuiltinResources.h"
#include "engine/core/Log.h"
#include "engine/io/Application.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/runtime/Time.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "framework/boot/AppConst.h"
#include "framework/boot/EventDispatcher.h"
#include "framework/boot/GameEvent.h"
#include "framework/boot/Main.h"
#include "framework/boot/RuntimeEnv.h"
#include "util/SafeFile.h"
#include "util/Zip.h"

#include <fmt/format.h>
#include <zip.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct RunSettings {
    std::string app;
    std::uint64_t frames = 0;
    double seconds = 120.0;
    bool realTime = false;
    std::string platform = "android";
    std::string persistent;
    std::string resources;
    bool tree = false;
    std::string watch;
    std::string input;
    std::string hostBridge;
    std::string trace;
};

fs::path CacheFolder()
{
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache)
        return fs::path(cache) / "kwgame";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".cache" / "kwgame";
    return fs::temp_directory_path() / "kwgame";
}

bool IsZip(const fs::path& app) { return fs::is_regular_file(app); }

// The built-in resources of a zip package are unpacked once into the cache,
// since resources load from folders. The package is outside input: an entry
// name that is absolute ("resources//etc/x"), has a ".." step or passes
// through a link inside the folder fails the run, and the whole stays within
// the extraction size limit.
fs::path UnpackResources(const fs::path& package, const fs::path& into)
{
    int code = 0;
    zip_t* archive = zip_open(package.c_str(), ZIP_RDONLY, &code);
    if (!archive)
        throw std::runtime_error("cannot open the package '" + package.string() + "'");
    std::unique_ptr<zip_t, decltype(&zip_discard)> owner(archive, zip_discard);
    fs::remove_all(into);
    fs::create_directories(into);
    std::uint64_t total = 0;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(archive, zip_uint64_t(i), 0);
        const std::string name = raw ? raw : "";
        if (!name.starts_with("resources/") || name.ends_with("/"))
            continue;
        const std::string relative = name.substr(std::strlen("resources/"));
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen_index(archive, zip_uint64_t(i), 0),
                                                                zip_fclose);
        if (!file)
            throw std::runtime_error(fmt::format("package entry '{}' cannot be read: {}", name,
                                                 zip_strerror(archive)));
        try {
            KWFramework::SafeFile::WriteBelow(into, relative, [&](const auto& write) {
                char piece[16 * 1024];
                zip_int64_t n;
                while ((n = zip_fread(file.get(), piece, sizeof piece)) > 0) {
                    total += std::uint64_t(n);
                    if (total > KWFramework::ZipLimits::maxExtractedBytes)
                        throw std::runtime_error(fmt::format("the resources expand beyond the {}-byte limit",
                                                             KWFramework::ZipLimits::maxExtractedBytes));
                    write(piece, std::size_t(n));
                }
                if (n < 0)
                    throw std::runtime_error(zip_file_strerror(file.get()));
            });
        } catch (const std::exception& e) {
            throw std::runtime_error(fmt::format("package entry '{}' refused: {}", name, e.what()));
        }
    }
    return into;
}

// The app's own cache folder: named after the app's real folder or file
// name, so that a path like "game/.." or "/" cannot name the cache's parent
// (which the run empties and writes into).
fs::path AppCacheFolder(const fs::path& app)
{
    std::string name = app.empty() ? std::string() : app.filename().string();
    if (name.empty() || name == "." || name == "..")
        name = "default";
    return CacheFolder() / name;
}

// The number of files packed into the app, read off the data file's first
// four bytes; 0 when it cannot be read (the boot reports that itself).
int PackedFileCount(const fs::path& app)
{
    unsigned char head[4] = {};
    if (IsZip(app)) {
        int code = 0;
        zip_t* archive = zip_open(app.c_str(), ZIP_RDONLY, &code);
        if (!archive)
            return 0;
        zip_file_t* file = zip_fopen(archive, "assets/data.kestrowin", 0);
        const bool ok = file && zip_fread(file, head, 4) == 4;
        if (file)
            zip_fclose(file);
        zip_discard(archive);
        if (!ok)
            return 0;
    } else {
        std::ifstream in(app / "assets" / "data.kestrowin", std::ios::binary);
        if (!in.read(reinterpret_cast<char*>(head), 4))
            return 0;
    }
    return int(head[0] | head[1] << 8 | head[2] << 16 | unsigned(head[3]) << 24);
}

// Progress while resources unpack: the extraction announces every twelfth
// file written.
class UnpackProgress : public KWFramework::IEventListener {
public:
    explicit UnpackProgress(int total) : m_Total(total), m_Terminal(::isatty(STDERR_FILENO))
    {
        KWFramework::EventDispatcher::RegisterEvent(KWFramework::GameEvent::LOADING_PROGRESS, this,
                                                    [this](const KWFramework::EventData&) { Step(); });
    }
    ~UnpackProgress() { KWFramework::EventDispatcher::RemoveEvent(this); }

    // The extraction only announces every twelfth file, so a small package
    // says nothing on its way: the final count comes from whether it ran.
    void Finish(bool extracted)
    {
        if (!extracted && m_Written == 0)
            return;
        m_Written = m_Total;
        Show();
        if (m_Terminal)
            std::cerr << "\n";
    }

private:
    void Step()
    {
        m_Written = std::min(m_Written + 12, m_Total);
        Show();
    }
    void Show() const
    {
        if (m_Total <= 0)
            return;
        if (!m_Terminal) {
            std::cerr << fmt::format("kwgame: unpacked {}/{} files\n", m_Written, m_Total);
            return;
        }
        constexpr int WIDTH = 40;
        const int filled = int(double(m_Written) / m_Total * WIDTH);
        std::cerr << fmt::format("\r\033[K[{:#<{}}{:.<{}}] {}/{} files", "", filled, "", WIDTH - filled, m_Written,
                                 m_Total)
                  << std::flush;
    }

    int m_Total;
    int m_Written = 0;
    bool m_Terminal;
};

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

// Where the platform expects the packed content, for a folder app.
void PlaceContent(Engine::Platform platform, const fs::path& app, const fs::path& cache)
{
    using Engine::Application;
    switch (platform) {
    case Engine::Platform::AndroidPlayer:
        // jar:file://APP!/assets/: the package itself, zipped or unpacked.
        Application::SetDataPath(app.string());
        break;
    case Engine::Platform::IOSPlayer: {
        // file://DATA/Raw/: a data folder whose Raw is the app's assets.
        if (IsZip(app))
            throw std::runtime_error("the iOS player needs an app folder, not a zip package");
        const fs::path data = cache / "ios-data";
        fs::remove_all(data);
        fs::create_directories(data);
        fs::create_directory_symlink(fs::absolute(app / "assets"), data / "Raw");
        Application::SetDataPath(data.string());
        break;
    }
    default:
        // file://STREAMING/: the streaming-assets location is the assets folder.
        if (IsZip(app))
            throw std::runtime_error("editor platforms need an app folder, not a zip package");
        Application::SetDataPath((app / "Assets").string());
        KWFramework::RuntimeEnv::SetStreamingAssetsPath((app / "assets").string() + "/");
        break;
    }
}

int Run(const RunSettings& settings)
{
    auto platform = Engine::ParsePlatform(settings.platform);
    if (!platform)
        throw CLI::ValidationError("--platform", "unknown platform: " + settings.platform);
    Engine::Application::SetPlatform(*platform);
    const auto replay = KWGame::LoadInput(settings.input);

    // Resolved, so "game/.." is the folder it names, not a name of its own.
    const fs::path app = settings.app.empty() ? fs::path() : fs::weakly_canonical(fs::absolute(settings.app));
    if (!app.empty() && !fs::exists(app))
        throw std::runtime_error("no app at '" + settings.app + "'");
    const fs::path cache = AppCacheFolder(app);
    const fs::path persistent = settings.persistent.empty() ? cache / "persistent" : fs::absolute(settings.persistent);
    fs::create_directories(persistent);
    Engine::Application::SetPersistentDataPath(persistent.string());

    fs::path resources = settings.resources;
    if (!app.empty()) {
        PlaceContent(*platform, app, cache);
        if (resources.empty())
            resources = IsZip(app) ? UnpackResources(app, cache / "resources") : app / "resources";
    }
    if (resources.empty())
        resources = KWTools::ExecutableFolder() / "resources";
    if (!fs::is_directory(resources))
        Engine::Log::Warning(fmt::format("kwgame: no built-in resources at {}", resources.string()));
    Engine::BuiltinResources::AddFolder(resources);

    Engine::Log::Info(fmt::format("kwgame: {} as {}, persistent folder {}", app.empty() ? "no app" : app.string(),
                                  Engine::PlatformName(*platform), persistent.string()));

    UnpackProgress progress(app.empty() ? 0 : PackedFileCount(app));
    // The boot calls this once it has started Lua: from then on the game runs.
    Engine::LogCapture bootLog;
    bool booted = false;
    int bootErrors = 0;
    KWFramework::Main::OnGameLoaded = [&] {
        booted = true;
        bootErrors = bootLog.Count(Engine::LogLevel::Error);
        progress.Finish(bootLog.Contains(Engine::LogLevel::Info, "md5不相同"));
    };

    std::unique_ptr<KWGame::FrameTraceFile> trace;
    if (!settings.trace.empty())
        trace = std::make_unique<KWGame::FrameTraceFile>(settings.trace);
    Engine::SceneManager::CreateScene("main");
    Engine::SceneObject::Create("Canvas")->AddComponent<Engine::Canvas>();
    KWGame::StartInput(replay.get());
    KWGame::StartHostBridge(settings.hostBridge);
    Engine::SceneObject::Create("Main")->AddComponent<KWFramework::Main>();

    // Frames run one at a time so the runner can say when the loading panel
    // comes and goes, and stop on the game-time budget.
    Engine::RunOptions options;
    options.frames = 1;
    options.realTime = settings.realTime;
    std::uint64_t ran = 0;
    bool panelShown = false;
    std::unique_ptr<KWGame::ScriptWatch> watch;
    if (!settings.watch.empty())
        watch = std::make_unique<KWGame::ScriptWatch>(settings.watch);
    while (!Engine::FrameLoop::QuitRequested() && (settings.frames == 0 || ran < settings.frames) &&
           (settings.seconds <= 0 || Engine::Time::TimeSinceStart() < settings.seconds)) {
        ran += Engine::FrameLoop::Run(options);
        const bool shown = Engine::SceneObject::Find("Canvas/PanelLoading") != nullptr;
        if (shown != panelShown)
            Engine::Log::Info(shown ? "kwgame: the loading panel is shown" : "kwgame: the loading panel is closed");
        panelShown = shown;
        if (watch)
            watch->Poll();
    }
    Engine::Log::Info(fmt::format("kwgame: {} frames, {:.2f} s of game time{}", ran, Engine::Time::TimeSinceStart(),
                                  Engine::FrameLoop::QuitRequested() ? ", quit requested" : ""));
    if (settings.tree)
        PrintScenes();
    // An orderly end: components see their destruction and the Lua state
    // closes, as when a player build shuts down.
    if (trace)
        trace->Finish();
    Engine::FrameLoop::Reset();
    KWFramework::Main::ResetStatics();
    KWGame::StopHostBridge();
    if (!booted) {
        Engine::Log::Error("kwgame: the boot stopped before Lua started");
        return 1;
    }
    return bootErrors > 0 ? 1 : 0;
}

const KWTools::CommandRegistration REGISTRATION([](CLI::App& app) {
    auto settings = std::make_shared<RunSettings>();
    auto* run = app.add_subcommand("run", "boot an app headless");
    run->add_option("APP", settings->app, "the app folder or zip package (kwpack app)");
    run->add_option("--frames", settings->frames, "at most this many frames (0: no frame limit)")
        ->capture_default_str();
    run->add_option("--seconds", settings->seconds, "at most this many seconds of game time (0: no time limit)")
        ->capture_default_str();
    run->add_flag("--realtime", settings->realTime, "pace frames at the target frame rate");
    run->add_option("--platform", settings->platform, "android, ios, windows-editor, mac-editor or other")
        ->capture_default_str();
    run->add_option("--persistent", settings->persistent, "the writable folder (default: under the user's cache folder)");
    run->add_option("--resources", settings->resources, "the built-in resources folder (default: the app's own)");
    run->add_flag("--tree", settings->tree, "print the open scenes' object trees at the end");
    run->add_option("--watch", settings->watch, "reload the scripts of this game project folder when they change");
    KWGame::AddInputOption(*run, settings->input);
    KWGame::AddHostBridgeOption(*run, settings->hostBridge);
    run->add_option("--trace", settings->trace, "write a frame trace of the run to this file (trace event JSON)");
    run->callback([settings] {
        if (int code = Run(*settings))
            throw CLI::RuntimeError(code);
    });
});

} // namespace
