/*
 * Keeps the platform and the data paths behind one lock, and the focus state with its listeners in
 * a separate registry. A path getter returns the stored value or works out a default at the time
 * of the call. Focus takes two steps: ReportFocus only queues a change, and DeliverFocusChanges
 * later takes the queue and has the registry call the listeners. Listeners enter the registry in
 * their constructor and leave it in their destructor, even in the middle of a delivery.
 */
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
    // Allocated once and never deleted, so a thread still reading paths while statics are
    // destroyed at exit finds it alive.
    static AppState* state = new AppState;
    return *state;
}

std::string Trimmed(std::string path)
{
    // The size test keeps a lone root: "/data//" becomes "/data", but "/" stays "/" instead of
    // turning empty.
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

// PlatformName and ParsePlatform both search this table, so a new Platform value needs a row here:
// without one it prints as "other" and its name does not parse.
constexpr PlatformNameEntry PLATFORM_NAMES[] = {
    {Platform::AndroidPlayer, "android"},
    {Platform::IOSPlayer, "ios"},
    {Platform::WindowsEditor, "windows-editor"},
    {Platform::MacEditor, "mac-editor"},
    {Platform::Other, "other"},
};

} // namespace

// Focus lives on the main thread only: no lock.
struct FocusRegistry {
    bool focused = true;
    std::vector<bool> pending; // reported changes not yet delivered
    // In the order made; null where a listener has gone, squeezed out once
    // holes make up half the list and no delivery is walking it.
    std::vector<FocusListener*> listeners;
    std::size_t holes = 0;
    int delivering = 0;

    static FocusRegistry& Get()
    {
        static FocusRegistry* registry = new FocusRegistry;
        return *registry;
    }

    void Add(FocusListener* listener)
    {
        listener->m_FocusSlot = listeners.size();
        listeners.push_back(listener);
    }

    void Remove(FocusListener* listener)
    {
        const std::size_t slot = listener->m_FocusSlot;
        if (slot >= listeners.size() || listeners[slot] != listener)
            return;
        // Blanked, not erased: erasing would shift the later listeners away from their m_FocusSlot
        // and from the index a running Deliver has reached.
        listeners[slot] = nullptr;
        ++holes;
        Squeeze();
    }

    void Squeeze()
    {
        // With 10 slots, 4 holes wait (8 < 10) and the fifth starts the pass, so its cost is
        // spread over many removals.
        if (delivering > 0 || holes * 2 < listeners.size())
            return;
        std::size_t kept = 0;
        for (FocusListener* listener : listeners)
            if (listener) {
                // kept never runs ahead of the slot being read, so moving in place overwrites only
                // slots already read, and the order stays.
                listener->m_FocusSlot = kept;
                listeners[kept++] = listener;
            }
        listeners.resize(kept);
        holes = 0;
    }

    void Deliver(bool hasFocus)
    {
        // Set before the calls, so a listener that asks IsFocused gets the value it is being told.
        focused = hasFocus;
        ++delivering;
        // Listeners made by a listener wait for the next change.
        const std::size_t count = listeners.size();
        for (std::size_t i = 0; i < count; ++i) {
            FocusListener* listener = listeners[i];
            if (!listener)
                continue;
            // The cast goes sideways, from the listener to the whole object behind it. Null means
            // it is not a component, and such a listener is called without the enabled test.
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
        --delivering;
        Squeeze();
    }
};

namespace {

FocusRegistry& Focus() { return FocusRegistry::Get(); }

} // namespace

FocusListener::FocusListener() { Focus().Add(this); }

FocusListener::~FocusListener() { Focus().Remove(this); }

bool Application::IsFocused() { return Focus().focused; }

void Application::ReportFocus(bool hasFocus)
{
    auto& f = Focus();
    // Compared with the newest queued change, if there is one: starting focused, false then true
    // queues both, while false twice queues one.
    const bool last = f.pending.empty() ? f.focused : f.pending.back();
    if (hasFocus != last)
        f.pending.push_back(hasFocus);
}

void Application::DeliverFocusChanges()
{
    auto& f = Focus();
    // The delivering test turns away a call made from inside a listener, so deliveries never nest;
    // reports queued meanwhile wait for a later call.
    if (f.pending.empty() || f.delivering > 0)
        return;
    // A listener may report again; those reports wait for the next frame.
    std::vector<bool> changes;
    changes.swap(f.pending);
    for (bool hasFocus : changes)
        f.Deliver(hasFocus);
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
        // The lock is held only for this look. DataPath and GetPlatform below take the same mutex,
        // which is not recursive, so calling them with it held would deadlock.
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
