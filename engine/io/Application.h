#pragma once
// Where the application's files are and which platform it runs as. The host
// (the runner, or a test) sets these before boot, so that a headless run can
// behave as a phone player or as an editor. Paths are kept without a
// trailing separator, as platforms report them.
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

    // Back to the defaults (platform Other, paths from the working folder).
    static void Reset();
};

} // namespace Engine
