// kwgame run [APP]: boots an app headless (a folder or a zip package made by
// "kwpack app"), by default as the Android player. The main scene gets a
// canvas and a scene object carrying the root component; frames run until a
// script asks to quit or the budget (frames, game seconds) is spent. The
// engine log goes to standard error, with a progress bar (a terminal) or
// progress lines while resources unpack. The exit code tells how the run
// ended (RunOutcome below; the table is in the README).
#include "tools/CommandTable.h"
#include "run_display.h"

#include "app/kwgame/FrameTraceFile.h"
#include "app/kwgame/HostBridge.h"
#include "app/kwgame/ScriptTools.h"
#include "app/kwgame/ScriptWatch.h"
#include "app/kwgame/run_input.h"
#include "app/liveview/LiveView.h"

#include "engine/audio/Audio.h"
#include "engine/assets/BuiltinResources.h"
#include "engine/render/Font.h"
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
#include "framework/lua/LuaManager.h"
#include "util/SafeFile.h"
#include "util/Zip.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <zip.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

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
    std::string profile;
    KWGame::DebugSettings debug;
    std::string inspect;
    std::string audioOut;
    KWGame::DisplaySettings display;
    bool untilQuit = false;
};

// The mix goes to a file when asked; to the speaker in a run paced in real
// time when there is a device; otherwise nowhere (a run faster than real
// time could not be heard anyway). Without a device audio runs silent and
// the game runs the same.
bool StartAudio(const RunSettings& settings)
{
    std::string error;
    if (!settings.audioOut.empty()) {
        if (Engine::Audio::OpenFileOutput(settings.audioOut, &error))
            return true;
        Engine::Log::Error(fmt::format("kwgame: --audio-out: {}", error));
        return false;
    }
    if (settings.realTime && !Engine::Audio::OpenDevice(&error))
        Engine::Log::Info(fmt::format("kwgame: {}: audio runs silent", error));
    return true;
}

void FinishAudio(const RunSettings& settings)
{
    const std::int64_t frames = Engine::Audio::MixedFrames();
    Engine::Audio::CloseOutput();
    if (!settings.audioOut.empty())
        Engine::Log::Info(fmt::format("kwgame: {:.2f} s of audio written to {}", double(frames) / Engine::Audio::SAMPLE_RATE,
                                      settings.audioOut));
}

fs::path CacheFolder()
{
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache)
        return fs::path(cache) / "kwgame";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".cache" / "kwgame";
    return fs::temp_directory_path() / "kwgame";
}

bool IsZip(const fs::path& app) { return fs::is_regular_file(app); }

// Extracts the package's entries below prefix (a folder name and "/") into
// the folder, which is made anew. The package is outside input: an entry name
// that is absolute ("resources//etc/x"), has a ".." step or passes through a
// link inside the folder fails the run, and what is extracted stays within
// the extraction size limit (total counts across calls).
void Extract(zip_t* archive, const std::string& prefix, const std::string& skip, const fs::path& into,
             std::uint64_t& total)
{
    fs::remove_all(into);
    fs::create_directories(into);
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(archive, zip_uint64_t(i), 0);
        const std::string name = raw ? raw : "";
        if (!name.starts_with(prefix) || name.ends_with("/") || (!skip.empty() && name.starts_with(skip)))
            continue;
        const std::string relative = name.substr(prefix.size());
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
}

// FNV-1a: the same digest for the same text in every build.
std::uint64_t Fnv1a(std::string_view text)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text)
        hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

struct UnpackedResources {
    fs::path resources;
    fs::path fonts;
};

// The built-in resources of a zip package are unpacked into the cache, since
// resources load from folders (and fonts are mapped from their files), and
// again only when the package's list of them (names, sizes and CRC-32s, read
// off its directory) differs from the one kept beside them. The fonts (15 MB
// in every app) go into a folder of the runner's cache named by their digest,
// which every app with the same fonts shares, so they are on the disk once
// however many apps ran.
UnpackedResources UnpackResources(const fs::path& package, const fs::path& into, const fs::path& fontCache)
{
    int code = 0;
    zip_t* archive = zip_open(package.c_str(), ZIP_RDONLY, &code);
    if (!archive)
        throw std::runtime_error("cannot open the package '" + package.string() + "'");
    std::unique_ptr<zip_t, decltype(&zip_discard)> owner(archive, zip_discard);
    const std::string fontPrefix = std::string("resources/") + Engine::Font::BUILTIN_FOLDER + "/";
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    std::string listing;
    // The shared font folder is named by a SHA-256 of the fonts' names and
    // bytes, not of what the package's directory claims: another app cannot
    // have its own files taken for these.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!digest || !EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr))
        throw std::runtime_error("no SHA-256 for the package's fonts");
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0 || !stat.name)
            continue;
        const std::string_view name(stat.name);
        if (name.starts_with(fontPrefix) && !name.ends_with("/")) {
            EVP_DigestUpdate(digest.get(), name.data(), name.size() + 1);
            std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen_index(archive, zip_uint64_t(i), 0),
                                                                    zip_fclose);
            if (!file)
                throw std::runtime_error(fmt::format("package entry '{}' cannot be read: {}", name,
                                                     zip_strerror(archive)));
            char piece[64 * 1024];
            zip_int64_t n;
            std::uint64_t read = 0;
            while ((n = zip_fread(file.get(), piece, sizeof piece)) > 0) {
                read += std::uint64_t(n);
                if (read > KWFramework::ZipLimits::maxExtractedBytes)
                    throw std::runtime_error(fmt::format("package entry '{}' expands beyond the {}-byte limit", name,
                                                         KWFramework::ZipLimits::maxExtractedBytes));
                EVP_DigestUpdate(digest.get(), piece, std::size_t(n));
            }
            if (n < 0)
                throw std::runtime_error(fmt::format("package entry '{}' cannot be read: {}", name,
                                                     zip_file_strerror(file.get())));
            EVP_DigestUpdate(digest.get(), &read, sizeof read);
        } else if (name.starts_with("resources/")) {
            listing += fmt::format("{} {} {:08x}\n", name, stat.size, stat.crc);
        }
    }
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int sumBytes = 0;
    EVP_DigestFinal_ex(digest.get(), sum, &sumBytes);
    std::string hex;
    for (unsigned int i = 0; i < 16 && i < sumBytes; ++i)
        hex += fmt::format("{:02x}", sum[i]);
    UnpackedResources out{into, fontCache / hex};
    const fs::path listFile = into.string() + ".list";
    std::ifstream kept(listFile, std::ios::binary);
    const std::string before{std::istreambuf_iterator<char>(kept), {}};
    if (!kept || before != listing || !fs::is_directory(into)) {
        fs::remove(listFile);
        Extract(archive, "resources/", fontPrefix, into, total);
        KWFramework::SafeFile::WriteBelow(listFile.parent_path(), listFile.filename().string(),
                                          [&](const auto& write) { write(listing.data(), listing.size()); });
    }
    // Made under a name of this run's own and renamed once whole, so a run
    // beside it never maps a font half written.
    if (!fs::is_directory(out.fonts)) {
        const fs::path staging = out.fonts.string() + fmt::format(".part-{}", ::getpid());
        Extract(archive, fontPrefix, "", staging, total);
        std::error_code ec;
        fs::rename(staging, out.fonts, ec);
        if (ec)
            fs::remove_all(staging); // another run put the same fonts there first
    }
    return out;
}

// The app's own cache folder (its persistent folder, unpacked resources):
// the app's real folder or file name, so that a path like "game/.." or "/"
// cannot name the cache's parent (which the run empties and writes into),
// and a digest of its absolute path, so that two apps of the same name in
// different places ("a/game.zip", "b/game.zip") keep apart.
fs::path AppCacheFolder(const fs::path& app)
{
    std::string name = app.empty() ? std::string() : app.filename().string();
    if (name.empty() || name == "." || name == "..")
        name = "default";
    if (!app.empty())
        name += fmt::format("-{:016x}", Fnv1a(app.string()));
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

// How a run ended, as its exit code. A game's own Application.Quit(code)
// with a code other than 0 is that code.
enum ExitCode {
    EXIT_OK = 0,            // quit by itself, or the budget ran out, with no script error
    EXIT_CANNOT_RUN = 1,    // kwgame could not run the app (thrown before the boot)
    EXIT_BOOT_FAILED = 2,   // the boot stopped, or logged errors, before the scripts started
    EXIT_SCRIPTS_FAILED = 3, // GameMain could not load, or GameMain.main raised
    EXIT_SCRIPT_ERROR = 4,  // a script error (an error logged) after the boot
    EXIT_REBOOT_FAILED = 5, // a reboot could not restart the scripts
    EXIT_NOT_QUIT = 10,     // --until-quit: the budget ran out before the game quit
};

// What the run learns while the frames go, read at the end.
class RunOutcome {
public:
    RunOutcome()
    {
        KWFramework::Main::OnBootFailed = [this](KWFramework::Main::BootStage stage, const std::string&) {
            (stage == KWFramework::Main::BootStage::LuaStart ? m_ScriptsFailed : m_RebootFailed) = true;
        };
    }
    const Engine::LogCapture& Log() const { return m_Log; }
    // The boot started the scripts: errors logged from here on are the game's.
    void Booted()
    {
        m_Booted = true;
        const auto entries = m_Log.Entries();
        m_BootEntries = entries.size();
        for (const auto& e : entries)
            m_BootErrors += e.level == Engine::LogLevel::Error;
    }

    int Code() const
    {
        const int quit = Engine::FrameLoop::QuitRequested() ? Engine::FrameLoop::QuitCode() : 0;
        if (quit != 0) {
            Engine::Log::Info(fmt::format("kwgame: the game quit with code {}", quit));
            return quit;
        }
        if (m_ScriptsFailed)
            return Fail(EXIT_SCRIPTS_FAILED, "the scripts failed to start (GameMain or GameMain.main raised)");
        if (!m_Booted)
            return Fail(EXIT_BOOT_FAILED, "the boot stopped before the scripts started");
        if (m_BootErrors > 0)
            return Fail(EXIT_BOOT_FAILED, fmt::format("the boot logged {} error(s) before the scripts started",
                                                      m_BootErrors));
        if (m_RebootFailed)
            return Fail(EXIT_REBOOT_FAILED, "a reboot could not restart the scripts");
        if (int errors = ErrorsAfterBoot())
            return Fail(EXIT_SCRIPT_ERROR, fmt::format("{} script error(s) while the game ran", errors));
        return EXIT_OK;
    }

private:
    static int Fail(int code, const std::string& why)
    {
        Engine::Log::Error(fmt::format("kwgame: {}; exit code {}", why, code));
        return code;
    }
    // kwgame's own reports (a refused --watch reload, whose old code keeps
    // running) are not the game's errors.
    int ErrorsAfterBoot() const
    {
        const auto entries = m_Log.Entries();
        int errors = 0;
        for (std::size_t i = m_BootEntries; i < entries.size(); ++i)
            errors += entries[i].level == Engine::LogLevel::Error && !entries[i].text.starts_with("kwgame: ");
        return errors;
    }

    Engine::LogCapture m_Log;
    bool m_Booted = false;
    bool m_ScriptsFailed = false;
    bool m_RebootFailed = false;
    std::size_t m_BootEntries = 0;
    int m_BootErrors = 0;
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
    // Paths the run is asked to write or watch are checked before it starts:
    // a bad one is a usage error.
    std::unique_ptr<KWGame::FrameTraceFile> trace;
    std::unique_ptr<KWGame::ScriptWatch> watch;
    std::unique_ptr<KWLiveView::LiveView> liveView;
    try {
        if (!settings.trace.empty())
            trace = std::make_unique<KWGame::FrameTraceFile>(settings.trace);
        if (!settings.watch.empty())
            watch = std::make_unique<KWGame::ScriptWatch>(settings.watch);
        if (!settings.inspect.empty())
            liveView = std::make_unique<KWLiveView::LiveView>(settings.inspect);
    } catch (const std::invalid_argument& e) {
        throw CLI::ValidationError("--inspect", e.what());
    } catch (const std::runtime_error& e) {
        throw CLI::ValidationError(e.what());
    }
    if (liveView) {
        // The one place the token is shown: the user needs the address to
        // open the page. It goes to the terminal only, not to the log's
        // other readers (a debugger's client, the page itself).
        std::cerr << fmt::format("kwgame: the inspector is at {} (open it in a browser)\n", liveView->Url())
                  << std::flush;
    }

    // Resolved, so "game/.." is the folder it names, not a name of its own.
    const fs::path app = settings.app.empty() ? fs::path() : fs::weakly_canonical(fs::absolute(settings.app));
    if (!app.empty() && !fs::exists(app))
        throw std::runtime_error("no app at '" + settings.app + "'");
    const fs::path cache = AppCacheFolder(app);
    const fs::path persistent = settings.persistent.empty() ? cache / "persistent" : fs::absolute(settings.persistent);
    fs::create_directories(persistent);
    Engine::Application::SetPersistentDataPath(persistent.string());

    fs::path resources = settings.resources;
    fs::path fonts;
    if (!app.empty()) {
        PlaceContent(*platform, app, cache);
        if (resources.empty()) {
            if (IsZip(app)) {
                const UnpackedResources unpacked = UnpackResources(app, cache / "resources", CacheFolder() / "fonts");
                resources = unpacked.resources;
                fonts = unpacked.fonts;
            } else {
                resources = app / "resources";
            }
        }
    }
    if (resources.empty())
        resources = KWTools::ExecutableFolder() / "resources";
    if (!fs::is_directory(resources))
        Engine::Log::Warning(fmt::format("kwgame: no built-in resources at {}", resources.string()));
    Engine::BuiltinResources::AddFolder(resources);
    // The app's own fonts, as the phone's client has nothing else.
    Engine::Font::SetBuiltinFolder((fonts.empty() ? resources / Engine::Font::BUILTIN_FOLDER : fonts).string());

    Engine::Log::Info(fmt::format("kwgame: {} as {}, persistent folder {}", app.empty() ? "no app" : app.string(),
                                  Engine::PlatformName(*platform), persistent.string()));

    KWGame::Display display;
    if (!display.Start(settings.display))
        return 6;

    UnpackProgress progress(app.empty() ? 0 : PackedFileCount(app));
    // The boot calls this once it has started Lua: from then on the game runs.
    RunOutcome outcome;
    // The frame in which GameMain.main ran: input files and game: screenshots
    // count from it.
    std::optional<std::uint64_t> gameOrigin;
    const auto gameFrame = [&]() -> std::uint64_t {
        return gameOrigin ? Engine::Time::FrameCount() - *gameOrigin : 0;
    };
    KWFramework::Main::OnGameLoaded = [&] {
        gameOrigin = Engine::Time::FrameCount();
        outcome.Booted();
        KWGame::ReplayFromHere(replay.get());
        progress.Finish(outcome.Log().Contains(Engine::LogLevel::Info, "md5不相同"));
    };

    KWGame::DebugSettings debug = settings.debug;
    if (debug.sourceRoot.empty() && !settings.watch.empty())
        debug.sourceRoot = (fs::absolute(settings.watch) / "scripts").string();
    KWGame::ScriptTools tools(settings.profile, debug);
    tools.SetLiveView(liveView.get());
    const KWGame::ScriptToolsHooks hooks(tools);
    if (!StartAudio(settings))
        return 6;
    Engine::SceneManager::CreateScene("main");
    Engine::SceneObject::Create("Canvas")->AddComponent<Engine::Canvas>();
    KWGame::StartInput();
    KWGame::StartHostBridge(settings.hostBridge);
    Engine::SceneObject::Create("Main")->AddComponent<KWFramework::Main>();

    // Frames run one at a time so the runner can say when the loading panel
    // comes and goes, and stop on the game-time budget.
    Engine::RunOptions options;
    options.frames = 1;
    // The page watches the game as it plays: frames keep their pace.
    options.realTime = settings.realTime || liveView;
    std::uint64_t ran = 0;
    bool panelShown = false;
    while (!Engine::FrameLoop::QuitRequested() && (settings.frames == 0 || ran < settings.frames) &&
           (settings.seconds <= 0 || Engine::Time::TimeSinceStart() < settings.seconds)) {
        ran += Engine::FrameLoop::Run(options);
        display.AfterFrame(ran, gameFrame());
        const bool shown = Engine::SceneObject::Find("Canvas/PanelLoading") != nullptr;
        if (shown != panelShown)
            Engine::Log::Info(shown ? "kwgame: the loading panel is shown" : "kwgame: the loading panel is closed");
        panelShown = shown;
        if (watch)
            watch->Poll();
        tools.Poll();
        if (liveView)
            liveView->Poll();
    }
    Engine::Log::Info(fmt::format("kwgame: {} frames, {:.2f} s of game time{}", ran, Engine::Time::TimeSinceStart(),
                                  Engine::FrameLoop::QuitRequested() ? ", quit requested" : ""));
    if (settings.tree)
        PrintScenes();
    if (replay && replay->Fed() < replay->Events().size()) {
        // A file written for a longer run: say what it never reached.
        const auto& events = replay->Events();
        Engine::Log::Warning(fmt::format(
            "kwgame: {} input event(s) of frames {} to {} were not replayed: the run ended after game frame {}",
            events.size() - replay->Fed(), events[replay->Fed()].frame, events.back().frame, gameFrame()));
    }
    int code = outcome.Code();
    if (code == EXIT_OK && settings.untilQuit && !Engine::FrameLoop::QuitRequested()) {
        Engine::Log::Error(fmt::format("kwgame: the run used its budget ({} frames, {:.2f} s) and the game did not "
                                       "quit; exit code {}",
                                       ran, Engine::Time::TimeSinceStart(), int(EXIT_NOT_QUIT)));
        code = EXIT_NOT_QUIT;
    }
    const bool pictures = display.Finish(ran, gameFrame());
    display.Stop();
    // An orderly end: components see their destruction and the Lua state
    // closes, as when a player build shuts down.
    const bool traced = !trace || trace->Finish();
    FinishAudio(settings);
    Engine::FrameLoop::Reset();
    KWFramework::Main::ResetStatics();
    KWGame::StopHostBridge();
    const int result = code == 0 && (!pictures || !traced) ? 6 : code;
    const bool profiled = tools.Finish(result);
    // A run that played but could not take its pictures, write its trace or
    // its profile still failed.
    return result == 0 && !profiled ? 6 : result;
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
    run->add_flag("--until-quit", settings->untilQuit,
                  "a run that spends its frame or time budget without the game quitting fails (exit code 10)");
    run->add_option("--platform", settings->platform, "android, ios, windows-editor, mac-editor or other")
        ->capture_default_str();
    run->add_option("--persistent", settings->persistent, "the writable folder (default: under the user's cache folder)");
    run->add_option("--resources", settings->resources, "the built-in resources folder (default: the app's own)");
    run->add_flag("--tree", settings->tree, "print the open scenes' object trees at the end");
    run->add_option("--watch", settings->watch, "reload the scripts of this game project folder when they change");
    KWGame::AddInputOption(*run, settings->input);
    KWGame::AddDisplayOptions(*run, settings->display);
    KWGame::AddHostBridgeOption(*run, settings->hostBridge);
    run->add_option("--trace", settings->trace, "write a frame trace of the run to this file (trace event JSON)");
    KWGame::AddDebugOptions(*run, settings->debug);
    run->add_option("--profile", settings->profile,
                    "sample the Lua stacks and write them to this file: folded stacks, or speedscope JSON for a "
                    "name ending in .json");
    run->add_option("--inspect", settings->inspect,
                    "serve the inspector, a page for a browser, at [HOST:]PORT (loopback unless a host is given; "
                    "port 0: any free port); its address, with the token every request needs, is printed; frames "
                    "run in real time");
    run->add_option("--audio-out", settings->audioOut,
                    "write the mix to this WAV file, frame by frame as game time runs (the loopback device)");
    run->callback([settings] {
        // Exit codes are a byte: Quit(-1) is 255, and a code that is a
        // multiple of 256 still fails rather than reading as success.
        const int code = Run(*settings);
        const int byte = ((code % 256) + 256) % 256;
        if (code != 0)
            throw CLI::RuntimeError(byte != 0 ? byte : 1);
    });
});

} // namespace
