/*
 * Pins the strings that the path and naming functions give: MD5 digests, bundle names in both
 * modes, the data and content folders of each platform, and the folders derived from them. The
 * results rest on static state (the mode flag, settings, application paths, the platform,
 * patchRoot), which the tests set before they ask. The RuntimeEnv paths follow such changes from
 * call to call, while the derived AppConst folders keep their value from the first use.
 */
#include "BootFixture.h"

#include "engine/core/Settings.h"

#include <cstring>

using namespace KWFramework;
using Engine::Application;
using Engine::Platform;

namespace {
// For results whose exact value is not spelled out: right length, lower-case hex digits only, and
// so never an empty string.
bool IsDigest(const std::string& s)
{
    return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}
} // namespace

using RuntimeEnvTest = BootTest;

TEST_F(RuntimeEnvTest, Md5IsRfc1321InLowerCaseHex)
{
    EXPECT_EQ(RuntimeEnv::GetMD5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(RuntimeEnv::GetMD5("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
    const std::uint8_t bytes[] = {0xff, 0x00, 0x10};
    EXPECT_TRUE(IsDigest(RuntimeEnv::md5Byte(bytes)));
}

TEST_F(RuntimeEnvTest, GetABNameInBothModes)
{
    AppConst::MD5_MODE = false;
    EXPECT_EQ(AppConst::GetABName("UI/Login_Main"), "ui/login_main");

    AppConst::MD5_MODE = true;
    const std::string name = AppConst::GetABName("UI/Login_Main");
    EXPECT_EQ(name, RuntimeEnv::GetMD5("dune48_15ui/login_main"));
    EXPECT_EQ(AppConst::GetABName("ui/LOGIN_main"), name) << "letter case never matters";
    // The empty name is no special case: the key is hashed in front of it, so it too gives 32
    // digits.
    for (const char* n : {"a", "", "a/very/long/bundle/name/that/goes/on/and/on.kbundle"})
        EXPECT_TRUE(IsDigest(AppConst::GetABName(n))) << n;

    // The key is a setting: another key gives other names.
    Engine::Settings::Set(AppConst::MD5_KEY_SETTING, "other");
    EXPECT_EQ(AppConst::GetABName("UI/Login_Main"), RuntimeEnv::GetMD5("otherui/login_main"));
    // Dropped again so that the key set here does not reach names asked for later.
    Engine::Settings::Clear(AppConst::MD5_KEY_SETTING);
}

TEST_F(RuntimeEnvTest, PathsOnEachPlatform)
{
    struct Case {
        Platform platform;
        std::string dataPath;
        std::string contentSync;
        std::string contentAsync;
    };
    Application::SetDataPath("/app/base.apk");
    Application::SetPersistentDataPath("/sdcard/files");
    RuntimeEnv::SetStreamingAssetsPath("");
    const Case cases[] = {
        {Platform::AndroidPlayer, "/sdcard/files/Game/", "jar:file:///app/base.apk!/assets/",
         "jar:file:///app/base.apk!/assets/"},
        {Platform::IOSPlayer, "/sdcard/files/Game/", "file:///app/base.apk/Raw/", "file:///app/base.apk/Raw/"},
        {Platform::WindowsEditor, "c:/Game/", "/app/base.apk/StreamingAssets/", "file:///app/base.apk/StreamingAssets/"},
        {Platform::MacEditor, "/app/Game/", "/app/base.apk/StreamingAssets/", "file:///app/base.apk/StreamingAssets/"},
        {Platform::Other, "c:/Game/", "/app/base.apk/StreamingAssets/", "file:///app/base.apk/StreamingAssets/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Engine::PlatformName(c.platform));
        Application::SetPlatform(c.platform);
        EXPECT_EQ(RuntimeEnv::DataPath(), c.dataPath);
        EXPECT_EQ(RuntimeEnv::PatchDataPath(), c.dataPath) << "before the patch check";
        EXPECT_EQ(RuntimeEnv::AppContentPath(false), c.contentSync);
        EXPECT_EQ(RuntimeEnv::AppContentPath(true), c.contentAsync);
    }
    // The loop ends on Platform::Other, hence c:/Game/ in front of the patch root.
    RuntimeEnv::patchRoot = "7/";
    EXPECT_EQ(RuntimeEnv::PatchDataPath(), "c:/Game/7/");
}

TEST_F(RuntimeEnvTest, DerivedFoldersAreBuiltOnceFromThePathsOfTheFirstUse)
{
    Application::SetDataPath("/proj/Assets");
    Application::SetStreamingAssetsPath("/proj/Assets/StreamingAssets");
    EXPECT_EQ(AppConst::GameRoot(), "/proj/Assets/Game/");
    EXPECT_EQ(AppConst::GameLuaRoot(), "/proj/Assets/Game/Lua/");
    EXPECT_EQ(AppConst::PublishPathRoot(), "/proj/Assets/PublishAssets/");
    EXPECT_EQ(AppConst::PatchRecordFile(), "/proj/Game/patch_info.r");
    EXPECT_EQ(AppConst::ReleasePathRoot(), "/proj/Game/");
    EXPECT_EQ(AppConst::PatchTempPath(), "/proj/Game/_patchs/");
    EXPECT_EQ(AppConst::PublishResourcePath(), "/proj/Assets/StreamingAssetsBuilds/");

    Application::SetDataPath("/elsewhere/Assets");
    RuntimeEnv::patchRoot = "3/";
    EXPECT_EQ(AppConst::GameRoot(), "/proj/Assets/Game/") << "not recomputed";
    EXPECT_EQ(AppConst::PatchTempPath(), "/proj/Game/_patchs/");
}
