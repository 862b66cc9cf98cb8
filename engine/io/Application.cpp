#include "engine/io/Application.h"

#include <filesystem>
#include <mutex>

namespace Engine {

namespace {

struct AppState {
    std::mutex mutex;
    Platform platform = Platform::Other;
    std::optional<std::string> dataPath;
    std::optional<std::string> persistentPath;
    std::optional<std::string> streamingPath;
};

// Web requests read paths from their worker threads, hence the lock.
AppState& State()
{
    static AppState* state = new AppState;
    return *state;
}

std::string Trimmed(std::string path)
{
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path;
}

std::string WorkingFolder()
{
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    return ec ? std::string(".") : Trimmed(cwd.generic_string());
}

struct PlatformNameEntry {
    Platform platform;
    const char* name;
};

constexpr PlatformNameEntry PLATFORM_NAMES[] = {
    {Platform::AndroidPlayer, "android"},
    {Platform::IOSPlayer, "ios"},
    {Platform::WindowsEditor, "windows-editor"},
    {Platform::MacEditor, "mac-editor"},
    {Platform::Other, "other"},
};

} // namespace

const char* PlatformName(Platform platform)
{
    for (auto& e : PLATFORM_NAMES)
        if (e.platform == platform)
            return e.name;
    return "other";
}

std::optional<Platform> ParsePlatform(std::string_view name)
{
    for (auto& e : PLATFORM_NAMES)
        if (name == e.name)
            return e.platform;
    return std::nullopt;
}

Platform Application::GetPlatform()
{
    auto& s = State();
    std::lock_guard lock(s.mutex);
    return s.platform;
}

void Application::SetPlatform(Platform platform)
{
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.platform = platform;
}

bool Application::IsEditor()
{
    const Platform p = GetPlatform();
    return p == Platform::WindowsEditor || p == Platform::MacEditor;
}

bool Application::IsMobile()
{
    const Platform p = GetPlatform();
    return p == Platform::AndroidPlayer || p == Platform::IOSPlayer;
}

std::string Application::DataPath()
{
    auto& s = State();
    std::lock_guard lock(s.mutex);
    return s.dataPath ? *s.dataPath : WorkingFolder();
}

void Application::SetDataPath(std::string path)
{
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.dataPath = Trimmed(std::move(path));
}

std::string Application::PersistentDataPath()
{
    auto& s = State();
    std::lock_guard lock(s.mutex);
    return s.persistentPath ? *s.persistentPath : WorkingFolder() + "/persistent";
}

void Application::SetPersistentDataPath(std::string path)
{
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.persistentPath = Trimmed(std::move(path));
}

std::string Application::StreamingAssetsPath()
{
    {
        auto& s = State();
        std::lock_guard lock(s.mutex);
        if (s.streamingPath)
            return *s.streamingPath;
    }
    const std::string data = DataPath();
    switch (GetPlatform()) {
    case Platform::AndroidPlayer: return "jar:file://" + data + "!/assets";
    case Platform::IOSPlayer: return data + "/Raw";
    default: return data + "/StreamingAssets";
    }
}

void Application::SetStreamingAssetsPath(std::string path)
{
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.streamingPath = Trimmed(std::move(path));
}

void Application::Reset()
{
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.platform = Platform::Other;
    s.dataPath.reset();
    s.persistentPath.reset();
    s.streamingPath.reset();
}

} // namespace Engine
