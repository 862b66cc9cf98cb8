#include "util/L.h"
#include "util/Tools.h"

#include "TestFiles.h"
#include "engine/core/Log.h"
#include "engine/core/Settings.h"
#include "engine/io/Application.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

using namespace KWFramework;
using namespace KwTest;
using Engine::LogCapture;
using Engine::LogLevel;

namespace {

class ToolsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        Tools::SetContentUrlProvider(nullptr);
        Engine::Application::Reset();
    }
    TempDir m_Dir;
};

} // namespace

TEST_F(ToolsTest, FindAllFileListsSubfoldersFirst)
{
    std::string a = m_Dir / "a";
    WriteFile(a + "/f1.lua", "1");
    WriteFile(a + "/b/f2.txt", "2");
    WriteFile(a + "/b/c/f3.lua", "3");
    WriteFile(a + "/e.lua", "4");

    EXPECT_EQ(Tools::FindAllFile(a),
              (std::vector<std::string>{a + "/b/c/f3.lua", a + "/b/f2.txt", a + "/e.lua", a + "/f1.lua"}));
    EXPECT_EQ(Tools::FindAllFile(a, nullptr, false), (std::vector<std::string>{a + "/e.lua", a + "/f1.lua"}));

    std::vector<std::string> seen;
    auto lua = [&](const std::string& p) {
        seen.push_back(p);
        return p.ends_with(".lua");
    };
    std::vector<std::string> list = {"kept"};
    Tools::FindAllFile(list, a + "/", lua, true);
    EXPECT_EQ(list, (std::vector<std::string>{"kept", a + "/b/c/f3.lua", a + "/e.lua", a + "/f1.lua"}));
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_TRUE(Tools::FindAllFile(m_Dir / "missing").empty());
}

TEST_F(ToolsTest, CopyDirectory)
{
    std::string src = m_Dir / "src";
    WriteFile(src + "/one.txt", "one");
    WriteFile(src + "/sub/two.txt", "two");
    fs::create_directories(src + "/empty");
    WriteFile(m_Dir / "dest/one.txt", "stale");

    Tools::CopyDirectory(src, m_Dir / "dest", false);
    EXPECT_EQ(ReadFile(m_Dir / "dest/one.txt"), "one");
    EXPECT_EQ(ReadFile(m_Dir / "dest/sub/two.txt"), "two");
    EXPECT_TRUE(fs::exists(src + "/one.txt"));

    // clearOld moves every file and leaves the source folders behind, empty.
    Tools::CopyDirectory(src, m_Dir / "moved/", true);
    EXPECT_EQ(ReadFile(m_Dir / "moved/one.txt"), "one");
    EXPECT_EQ(ReadFile(m_Dir / "moved/sub/two.txt"), "two");
    EXPECT_TRUE(Tools::FindAllFile(src).empty());
    EXPECT_TRUE(fs::is_directory(src + "/sub"));
    EXPECT_TRUE(fs::is_directory(src + "/empty"));

    LogCapture log;
    Tools::CopyDirectory(m_Dir / "missing", m_Dir / "x", false);
    EXPECT_EQ(log.Count(LogLevel::Error), 1);
    // Into itself would recurse without end: refused, nothing written.
    WriteFile(src + "/three.txt", "3");
    Tools::CopyDirectory(src, src + "/sub/copy", false);
    EXPECT_EQ(log.Count(LogLevel::Error), 2);
    EXPECT_FALSE(fs::exists(src + "/sub/copy"));
}

TEST_F(ToolsTest, FileOperations)
{
    std::string deep = m_Dir / "new/folders/data.bin";
    std::vector<uint8_t> bytes = {0, 1, 2, 255};
    Tools::WriteAllBytes(deep, bytes);
    EXPECT_EQ(ReadFile(deep), std::string("\0\1\2\xFF", 4));
    EXPECT_TRUE(Tools::ExistsFile(deep));
    EXPECT_FALSE(Tools::ExistsFile(m_Dir / "new"));
    EXPECT_TRUE(Tools::ExistsDirectory(m_Dir / "new"));

    EXPECT_THROW(Tools::WriteAllText(m_Dir / "absent/t.txt", "x"), std::runtime_error);
    Tools::WriteAllText(m_Dir / "t.txt", "h\xC3\xA9llo");
    EXPECT_EQ(Tools::ReadAllText(m_Dir / "t.txt"), "h\xC3\xA9llo");
    WriteFile(m_Dir.Path() / "bom.txt", "\xEF\xBB\xBFtext");
    EXPECT_EQ(Tools::ReadAllText(m_Dir / "bom.txt"), "text");
    EXPECT_EQ(Tools::ReadAllText(m_Dir / "missing.txt"), "");

    EXPECT_THROW(Tools::CopyFile(m_Dir / "t.txt", deep, false), std::filesystem::filesystem_error);
    Tools::CopyFile(m_Dir / "t.txt", deep, true);
    EXPECT_EQ(ReadFile(deep), "h\xC3\xA9llo");

    Tools::DeleteFile(deep);
    EXPECT_FALSE(Tools::ExistsFile(deep));
    EXPECT_NO_THROW(Tools::DeleteFile(deep));
    EXPECT_THROW(Tools::DeleteFile(m_Dir / "new"), std::filesystem::filesystem_error);

    Tools::CreateDirectory(m_Dir / "c/d/e");
    EXPECT_TRUE(Tools::ExistsDirectory(m_Dir / "c/d/e"));
    Tools::DeleteDirectory(m_Dir / "c");
    EXPECT_FALSE(Tools::ExistsDirectory(m_Dir / "c"));
    EXPECT_THROW(Tools::DeleteDirectory(m_Dir / "c"), std::filesystem::filesystem_error);
}

TEST(ToolsPathTest, FileAndDirectoryNames)
{
    struct Case {
        std::string path, file, dir;
    } cases[] = {
        {"a/b/c.txt", "c.txt", "a/b"}, {"c.txt", "c.txt", ""},  {"/c.txt", "c.txt", "/"},
        {"a/b/", "", "a/b"},           {"a//b", "b", "a"},      {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Tools::GetFileName(c.path), c.file);
        EXPECT_EQ(Tools::GetDirectoryName(c.path), c.dir);
    }
}

TEST_F(ToolsTest, ReadContentFileText)
{
    WriteFile(m_Dir.Path() / "content/patch_info.json", "{\"B_ID\":7}");
    std::string folderUrl = "file://" + (m_Dir / "content") + "/";
    Tools::SetContentUrlProvider([&] { return folderUrl; });
    EXPECT_EQ(Tools::ContentUrl(), folderUrl);
    EXPECT_EQ(Tools::ReadContentFileText("patch_info.json"), "{\"B_ID\":7}");

    // Packed in an app package, as on Android.
    ASSERT_EQ(RunShell(m_Dir.Path() / "content", "mkdir -p assets && cp patch_info.json assets/ && zip -r ../app.apk assets"), 0);
    std::string packageUrl = "jar:file://" + (m_Dir / "app.apk") + "!/assets/";
    Tools::SetContentUrlProvider([&] { return packageUrl; });
    EXPECT_EQ(Tools::ReadContentFileText("patch_info.json"), "{\"B_ID\":7}");

    LogCapture log;
    EXPECT_EQ(Tools::ReadContentFileText("fileInfoMD5.kestrowininfo"), "");
    EXPECT_TRUE(log.Contains(LogLevel::Info, "fileInfoMD5.kestrowininfo"));

    // Without a provider: the engine's streaming-assets location as a URL.
    Tools::SetContentUrlProvider(nullptr);
    Engine::Application::SetDataPath(m_Dir / "content");
    fs::create_directories(m_Dir.Path() / "content/StreamingAssets");
    WriteFile(m_Dir.Path() / "content/StreamingAssets/patch_info.json", "{\"B_ID\":8}");
    EXPECT_EQ(Tools::ContentUrl(), "file://" + (m_Dir / "content") + "/StreamingAssets/");
    EXPECT_EQ(Tools::ReadContentFileText("patch_info.json"), "{\"B_ID\":8}");
    Engine::Application::SetPlatform(Engine::Platform::AndroidPlayer);
    Engine::Application::SetDataPath(m_Dir / "app.apk");
    EXPECT_EQ(Tools::ContentUrl(), packageUrl);
    EXPECT_EQ(Tools::ReadContentFileText("patch_info.json"), "{\"B_ID\":7}");
    Engine::Application::Reset();
}

TEST_F(ToolsTest, CompressAndDecompress)
{
    WriteFile(m_Dir.Path() / "res/lua/main.lua", "print(1)");
    Tools::Compress(m_Dir / "res", m_Dir / "res.zip");
    EXPECT_TRUE(Tools::Decompress(m_Dir / "res.zip", m_Dir / "out"));
    EXPECT_EQ(ReadFile(m_Dir / "out/lua/main.lua"), "print(1)");
    LogCapture log;
    EXPECT_FALSE(Tools::Decompress(m_Dir / "nope.zip", m_Dir / "out"));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "decompress error:"));
}

TEST(ToolsTimeTest, DataStringAndTicks)
{
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 9;
    t.tm_min = 7;
    EXPECT_EQ(Tools::GetDataString(t), "240305_0907");
    t.tm_year = 2031 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 31;
    t.tm_hour = 23;
    t.tm_min = 59;
    EXPECT_EQ(Tools::GetDataString(t), "311231_2359");
    EXPECT_EQ(Tools::GetDataString().size(), 11u);

    // Ticks count local time from 0001-01-01: compare with the local clock.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    int64_t expectedSeconds = 62135596800LL + int64_t(now) + local.tm_gmtoff;
    int64_t ticks = Tools::getNowTicks();
    EXPECT_NEAR(double(ticks / 10'000'000), double(expectedSeconds), 5.0);
}

TEST(ToolsBase64Test, EncodeAndDecode)
{
    struct Case {
        std::string text, base64;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foobar", "Zm9vYmFy"},
        {"\xE4\xBD\xA0\xE5\xA5\xBD, caf\xC3\xA9", "5L2g5aW9LCBjYWbDqQ=="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base64);
        EXPECT_EQ(Tools::Encode(c.text), c.base64);
        EXPECT_EQ(Tools::Decode(c.base64), c.text);
    }
    EXPECT_EQ(Tools::Decode("Zm9v\nYmFy\r\n"), "foobar");
    for (const char* bad : {"Zm9", "Zm9v-A==", "Z===", "Zg==Zg==", "Zm9v!"})
        EXPECT_THROW(Tools::Decode(bad), std::invalid_argument) << bad;
}

TEST(LogTest, LevelsAndPrefix)
{
    LogCapture log;
    L::Info("Socket Shutdown!");
    L::Debug("debug line");
    L::Warn("warn line");
    L::Error("error line");
    auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].level, LogLevel::Info);
    EXPECT_EQ(entries[0].text, "[info]Socket Shutdown!");
    EXPECT_EQ(entries[1].level, LogLevel::Info);
    EXPECT_EQ(entries[1].text, "debug line");
    EXPECT_EQ(entries[2].level, LogLevel::Warning);
    EXPECT_EQ(entries[2].text, "warn line");
    EXPECT_EQ(entries[3].level, LogLevel::Error);
    EXPECT_EQ(entries[3].text, "error line");
}

TEST(ToolsPlatformTest, PlatformFlagsFollowTheEngine)
{
    struct Case {
        Engine::Platform platform;
        bool apple, android, editor;
    } cases[] = {
        {Engine::Platform::IOSPlayer, true, false, false},
        {Engine::Platform::AndroidPlayer, false, true, false},
        {Engine::Platform::WindowsEditor, false, false, true},
        {Engine::Platform::MacEditor, false, false, true},
        {Engine::Platform::Other, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Engine::PlatformName(c.platform));
        Engine::Application::SetPlatform(c.platform);
        EXPECT_EQ(Tools::isApplePlatform(), c.apple);
        EXPECT_EQ(Tools::isAndroidPlatform(), c.android);
        EXPECT_EQ(Tools::isEditorPlatform(), c.editor);
    }
    Engine::Application::Reset();
}

TEST(ToolsPlatformTest, DeviceIdentifier)
{
    std::string uid = Tools::getUID();
    EXPECT_EQ(Tools::getUID(), uid);
    if (!uid.empty()) {
        EXPECT_EQ(uid.size(), 32u);
        EXPECT_EQ(uid.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
    Engine::Settings::Set("device.uid", "host-given-id");
    EXPECT_EQ(Tools::getUID(), "host-given-id");
    Engine::Settings::Clear("device.uid");
}
