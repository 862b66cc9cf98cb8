#include "engine/io/Application.h"

#include "engine/core/Log.h"
#include "engine/scene/Component.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <mutex>
#include <vector>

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

// Focus lives on the main thread only: no lock.
struct FocusState {
    bool focused = true;
    std::vector<bool> pending; // reported changes not yet delivered
    std::vector<FocusListener*> listeners; // in the order made; null: gone during a delivery
    int delivering = 0;
};

FocusState& Focus()
{
    static FocusState* state = new FocusState;
    return *state;
}

void Deliver(bool hasFocus)
{
    auto& f = Focus();
    f.focused = hasFocus;
    ++f.delivering;
    // Listeners made by a listener wait for the next change.
    const std::size_t count = f.listeners.size();
    for (std::size_t i = 0; i < count; ++i) {
        FocusListener* listener = f.listeners[i];
        if (!listener)
            continue;
        if (auto* component = dynamic_cast<Component*>(listener); component && !component->IsActiveAndEnabled())
            continue;
        try {
            listener->OnApplicationFocus(hasFocus);
        } catch (const std::exception& e) {
            Log::Errorf("OnApplicationFocus: {}", e.what());
        } catch (...) {
            Log::Error("OnApplicationFocus: unknown exception");
        }
    }
    if (--f.delivering == 0)
        std::erase(f.listeners, nullptr);
}

} // namespace

FocusListener::FocusListener() { Focus().listeners.push_back(this); }

FocusListener::~FocusListener()
{
    auto& f = Focus();
    auto it = std::find(f.listeners.begin(), f.listeners.end(), this);
    if (it == f.listeners.end())
        return;
    if (f.delivering > 0)
        *it = nullptr;
    else
        f.listeners.erase(it);
}

bool Application::IsFocused() { return Focus().focused; }

void Application::ReportFocus(bool hasFocus)
{
    auto& f = Focus();
    const bool last = f.pending.empty() ? f.focused : f.pending.back();
    if (hasFocus != last)
        f.pending.push_back(hasFocus);
}

void Application::DeliverFocusChanges()
{
    auto& f = Focus();
    if (f.pending.empty() || f.delivering > 0)
        return;
    // A listener may report again; those reports wait for the next frame.
    std::vector<bool> changes;
    changes.swap(f.pending);
    for (bool hasFocus : changes)
        Deliver(hasFocus);
}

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
    Focus().focused = true;
    Focus().pending.clear();
}

} // namespace Engine
