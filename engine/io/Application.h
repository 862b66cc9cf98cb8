#pragma once
// Where the application's files are and which platform it runs as. The host
// (the runner, or a test) sets these before boot, so that a headless run can
// behave as a phone player or as an editor. Paths are kept without a
// trailing separator, as platforms report them.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Engine {

enum class Platform {
    AndroidPlayer,
    IOSPlayer,
    WindowsEditor,
    MacEditor,
    Other,
};

// "android", "ios", "windows-editor", "mac-editor", "other": the names the
// runner's options use.
const char* PlatformName(Platform platform);
std::optional<Platform> ParsePlatform(std::string_view name);

// Implemented by components that want to hear when the application gains
// or loses focus (a script behaviour). Only those enabled on an active
// object hear it; code that is not a component always does.
class FocusListener {
public:
    FocusListener();
    virtual ~FocusListener();
    FocusListener(const FocusListener&) = delete;
    FocusListener& operator=(const FocusListener&) = delete;
    virtual void OnApplicationFocus(bool hasFocus) = 0;

private:
    friend struct FocusRegistry;
    // Its place in the registry, so that leaving it costs the same however
    // many listeners there are (a scene of thousands of behaviours goes at once).
    std::size_t m_FocusSlot = 0;
};

class Application {
public:
    static Platform GetPlatform();
    static void SetPlatform(Platform platform);
    static bool IsEditor();
    static bool IsMobile();

    // The application's own data: inside the installed package on a phone,
    // the project's asset folder in an editor. Defaults to the working
    // folder.
    static std::string DataPath();
    static void SetDataPath(std::string path);
    // The per-application writable folder. Defaults to "persistent" in the
    // working folder.
    static std::string PersistentDataPath();
    static void SetPersistentDataPath(std::string path);
    // The raw content packed into the application. Unless set, it follows
    // the platform: "jar:file://" + DataPath + "!/assets" on Android,
    // DataPath + "/Raw" on iOS, DataPath + "/StreamingAssets" elsewhere.
    static std::string StreamingAssetsPath();
    static void SetStreamingAssetsPath(std::string path);

    // Whether the application has focus, as its focus listeners last heard.
    // A run starts focused.
    static bool IsFocused();
    // The platform says the application gained or lost focus (a window's
    // focus callback, an input file's focus event). Main thread only. The
    // change reaches the focus listeners at the start of the next frame,
    // right after the frame-start hooks, so a report made by one of those
    // hooks (the input replay) is heard in that same frame. A report that
    // changes nothing is dropped; a loss and a regain within one frame are
    // both heard, in order.
    static void ReportFocus(bool hasFocus);
    // Called by the frame loop: delivers the reported changes, each to the
    // listeners present when its delivery began, in the order they were
    // made. A listener's exception is logged and the others still hear it.
    static void DeliverFocusChanges();

    // Back to the defaults (platform Other, paths from the working folder,
    // focused, no change waiting).
    static void Reset();
};

} // namespace Engine
