// The change detection of kwgame run --watch on real files in a folder of the
// test's own.
#include "app/kwgame/ScriptScan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using KWGame::ScriptScan;

// Gives each test its own folder, named after the process id and the test, so parallel runs do not
// see each other's files. Write changes the folder, a scan looks at it, and Names turns the result
// into one comparable string.
class ScriptScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_Dir = fs::temp_directory_path() / ("kwscan-" + std::to_string(::getpid()) + "-" + info->name());
        // A folder left by an interrupted run with the same id would add files to the scan's
        // starting state.
        fs::remove_all(m_Dir);
        fs::create_directories(m_Dir);
    }
    void TearDown() override
    {
        std::error_code ec;
        // The error code overload does not throw when removal fails, so cleanup cannot fail a
        // finished test.
        fs::remove_all(m_Dir, ec);
    }
    fs::path Write(const std::string& name, const std::string& text)
    {
        const fs::path file = m_Dir / name;
        fs::create_directories(file.parent_path());
        // The temporary stream closes at the end of this statement, so the full text is on disk
        // before the caller scans.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        return file;
    }
    // "name:size" of each change, space-separated; empty for none.
    static std::string Names(const std::vector<ScriptScan::Change>& changes)
    {
        std::string names;
        for (const auto& change : changes)
            names += (names.empty() ? "" : " ") + change.file.filename().string() + ":" + std::to_string(change.size);
        return names;
    }

    fs::path m_Dir;
};

TEST_F(ScriptScanTest, AnInPlaceSaveIsTakenOnceWholeNotHalfWritten)
{
    const fs::path file = Write("ticker.lua", "return 1");
    Write("notes.txt", "not a script");
    ScriptScan scan(m_Dir);
    EXPECT_EQ(Names(scan.Scan()), "");

    // The editor has truncated the file and not yet written it.
    Write("ticker.lua", "");
    EXPECT_EQ(Names(scan.Scan()), "");
    Write("ticker.lua", "return 22");
    EXPECT_EQ(Names(scan.Scan()), "");
    // The first scan that sees the new text holds it back. The second finds it unchanged and
    // reports its 9 bytes.
    EXPECT_EQ(Names(scan.Scan()), "ticker.lua:9");
    EXPECT_EQ(Names(scan.Scan()), "");

    // An edit of the same size is told apart by its time.
    Write("ticker.lua", "return 33");
    // Both texts are 9 bytes long, and two quick writes may get the same timestamp, so the time is
    // moved on explicitly.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(2));
    EXPECT_EQ(Names(scan.Scan()), "");
    EXPECT_EQ(Names(scan.Scan()), "ticker.lua:9");
    EXPECT_EQ(Names(scan.Scan()), "");
}

TEST_F(ScriptScanTest, ANewScriptBelowTheFolderIsTakenOnceItSettles)
{
    ScriptScan scan(m_Dir);
    Write("ui/panel.lua", "return {}");
    EXPECT_EQ(Names(scan.Scan()), "");
    EXPECT_EQ(Names(scan.Scan()), "panel.lua:9");
    EXPECT_EQ(Names(scan.Scan()), "");
}

TEST_F(ScriptScanTest, AnEditUndoneBeforeItSettlesIsNoChange)
{
    const fs::path file = Write("ticker.lua", "return 1");
    const auto time = fs::last_write_time(file);
    ScriptScan scan(m_Dir);
    Write("ticker.lua", "");
    EXPECT_EQ(Names(scan.Scan()), "");
    Write("ticker.lua", "return 1");
    // With the 8 bytes and the old time both restored, the file matches what the scan started
    // from.
    fs::last_write_time(file, time);
    EXPECT_EQ(Names(scan.Scan()), "");
    EXPECT_EQ(Names(scan.Scan()), "");
}

} // namespace
