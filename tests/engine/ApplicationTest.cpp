/*
 * Checks how process-wide application settings turn a platform and the host's paths into flags and
 * file locations. The first test runs a table of platforms over one data path, and the second lets
 * explicit paths override the derived ones. The settings are static and outlive a test, so the
 * fixture resets them after each one.
 */
#include "engine/io/Application.h"

#include <gtest/gtest.h>

using namespace Engine;

namespace {

class ApplicationTest : public ::testing::Test {
protected:
    void TearDown() override { Application::Reset(); }
};

TEST_F(ApplicationTest, PlatformDecidesFlagsAndTheContentLocation)
{
    struct Case {
        Platform platform;
        const char* name;
        bool editor;
        bool mobile;
        const char* streaming;
    };
    const Case cases[] = {
        {Platform::AndroidPlayer, "android", false, true, "jar:file:///data/app/game.apk!/assets"},
        {Platform::IOSPlayer, "ios", false, true, "/data/app/game.apk/Raw"},
        {Platform::WindowsEditor, "windows-editor", true, false, "/data/app/game.apk/StreamingAssets"},
        {Platform::MacEditor, "mac-editor", true, false, "/data/app/game.apk/StreamingAssets"},
        {Platform::Other, "other", false, false, "/data/app/game.apk/StreamingAssets"},
    };
    // Set once before the loop: changing the platform keeps the data path, and each expected
    // location is derived from it.
    Application::SetDataPath("/data/app/game.apk/"); // the trailing separator is dropped
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ParsePlatform(c.name), c.platform);
        EXPECT_STREQ(PlatformName(c.platform), c.name);
        Application::SetPlatform(c.platform);
        EXPECT_EQ(Application::IsEditor(), c.editor);
        EXPECT_EQ(Application::IsMobile(), c.mobile);
        EXPECT_EQ(Application::StreamingAssetsPath(), c.streaming);
    }
    // An unknown name gives no value, which keeps it distinct from the valid name "other".
    EXPECT_EQ(ParsePlatform("playstation"), std::nullopt);
}

TEST_F(ApplicationTest, HostSetPathsWinOverDefaults)
{
    EXPECT_FALSE(Application::DataPath().empty());
    EXPECT_EQ(Application::PersistentDataPath(), Application::DataPath() + "/persistent");
    Application::SetPersistentDataPath("/sdcard/game/");
    Application::SetStreamingAssetsPath("/opt/content");
    // Android would otherwise derive a jar location, so this shows that the explicit path wins
    // even when the platform is set after it.
    Application::SetPlatform(Platform::AndroidPlayer);
    EXPECT_EQ(Application::PersistentDataPath(), "/sdcard/game");
    EXPECT_EQ(Application::StreamingAssetsPath(), "/opt/content");
    Application::Reset();
    EXPECT_EQ(Application::GetPlatform(), Platform::Other);
    EXPECT_NE(Application::PersistentDataPath(), "/sdcard/game");
}

} // namespace
