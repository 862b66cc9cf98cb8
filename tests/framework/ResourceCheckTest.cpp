/*
 * Runs the start-up resource check against real files: the patch numbers choose the build folder,
 * the package digest decides whether to unpack, and the data file is checked whole before its
 * entries are written. Boot tests write a package into the content folder, run a GameManager for
 * some frames, then read the build folder and the log. The last two tests drive PackedFileUnpacker
 * directly, calling Scan until it returns true and WriteNext after that. The frame loop, the log
 * and RuntimeEnv::patchRoot are shared state, so a test that boots again resets the frame loop
 * first.
 */
#include "BootFixture.h"

#include "engine/scene/SceneObject.h"
#include "framework/boot/GameEvent.h"
#include "framework/boot/GameManager.h"
#include "framework/boot/PackedResources.h"
#include "framework/lua/ByteBuffer.h"
#include "util/Tools.h"

#include <gmock/gmock.h>
#include <zip.h>

#include <filesystem>
#include <map>
#include <optional>
#include <vector>

using namespace KWFramework;
using Engine::LogLevel;
namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string name;
    std::string data;
};

class ResourceCheckTest : public BootTest {
protected:
    void SetUp() override
    {
        BootTest::SetUp();
        EventDispatcher::RegisterEvent(GameEvent::LOADING_PROGRESS, &listener,
                                       [this](const EventData&) { ++progressEvents; });
    }
    void TearDown() override
    {
        // Withdrawn and unlinked at once: the handler points at this fixture,
        // and a later fixture's listener may get the same address.
        EventDispatcher::RemoveEvent(&listener);
        EventDispatcher::DispatchEvent(GameEvent::LOADING_PROGRESS);
        BootTest::TearDown();
    }

    void PatchInfo(const std::string& json) { WriteFile(Content() / "patch_info.json", json); }
    void Record(const std::string& json) { WriteFile(fs::path(DataPath()) / "patch_info.r", json); }

    // Builds the data file's layout: a four-byte entry count, then for each entry its name and its
    // bytes, each behind a length. The lengths take 6 bytes per entry, so a.txt holding "one"
    // gives 4 + 6 + 5 + 3 = 18 bytes. Names are not checked here, which lets a test pack paths
    // that the unpacker must refuse.
    static std::string Pack(const std::vector<Entry>& entries, std::optional<std::size_t> cut = std::nullopt)
    {
        ByteBuffer buffer;
        buffer.WriteInt(int(entries.size()));
        for (auto& e : entries) {
            buffer.WriteString(e.name);
            buffer.WriteBytes(reinterpret_cast<const uint8_t*>(e.data.data()), e.data.size());
        }
        auto bytes = buffer.ToBytes();
        if (cut)
            bytes.resize(*cut);
        return std::string(bytes.begin(), bytes.end());
    }
    static std::vector<Entry> Numbered(int n)
    {
        std::vector<Entry> entries;
        for (int i = 0; i < n; ++i)
            entries.push_back({"res/f" + std::to_string(i) + ".bin", "data" + std::to_string(i)});
        return entries;
    }
    // The digest is free text, not computed from the data. Packages with the same digest count as
    // the same one whatever they hold, so a second unpacking needs another digest or an emptied
    // build folder.
    void Package(const std::string& data, const std::string& digest = "digest-1")
    {
        WriteFile(Content() / "data.kestrowin", data);
        WriteFile(Content() / "fileInfoMD5.kestrowininfo", digest);
    }

    // The whole boot of a game manager, run until it has nothing left to do.
    GameManager* Boot(int frames = 12)
    {
        auto* manager = Engine::SceneObject::Create("Main")->AddComponent<GameManager>();
        Frames(frames);
        return manager;
    }
    // Follows patchRoot at the time of the call. Without a patch_info.json patchRoot is empty and
    // this is DataPath itself, before a boot as well as after it.
    std::string Build() const { return DataPath() + RuntimeEnv::patchRoot; }

    struct : IEventListener {
    } listener;
    int progressEvents = 0;
};

} // namespace

// The two numbers are judged apart. A recorded build below the package's removes the recorded
// build's folder; a recorded patch below the package's removes the current folder, even if the
// recorded build is newer. With the package at 5 and 3, a record of 4 and 9 drops 4/ but keeps 5/,
// as 9 is not below 3, while 6 and 2 drops 5/.
TEST_F(ResourceCheckTest, PatchRulesDecideWhichFolderGoes)
{
    struct Case {
        const char* what;
        int b, p; // recorded (b < 0: no record)
        bool oldGone, currentGone;
    };
    // The package is build 5, patch 3; folders "4/" (old) and "5/" (current) exist.
    const Case cases[] = {
        {"older build recorded", 4, 9, true, false},
        {"older patch recorded", 5, 2, false, true},
        {"equal numbers", 5, 3, false, false},
        {"newer build, older patch", 6, 2, false, true},
        {"newer build, newer patch", 6, 4, false, false},
        {"no record", -1, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes away the folders and the record of the previous case; the "no record" case depends
        // on that.
        fs::remove_all(DataPath());
        WriteFile(fs::path(DataPath()) / "4" / "old.bin", "x");
        WriteFile(fs::path(DataPath()) / "5" / "cur.bin", "x");
        PatchInfo(R"({"B_ID": 5, "P_ID": "3"})");
        if (c.b >= 0)
            Record(fmt::format(R"({{"bid": {}, "pid": {}}})", c.b, c.p));
        // patchRoot is static and outlives the manager, so a value from the previous case would
        // hide a call that sets nothing.
        RuntimeEnv::patchRoot.clear();
        GameManager manager;
        manager.CheckPatchFile();
        EXPECT_EQ(RuntimeEnv::patchRoot, "5/");
        EXPECT_EQ(AppConst::ReleasePathRoot(), DataPath() + "5/");
        EXPECT_EQ(fs::exists(fs::path(DataPath()) / "4"), !c.oldGone);
        EXPECT_EQ(fs::exists(fs::path(DataPath()) / "5"), !c.currentGone);
        EXPECT_TRUE(log->Contains(LogLevel::Info, "patchRoot:" + DataPath() + "5/"));
    }
}

TEST_F(ResourceCheckTest, MissingOrInvalidPatchInfo)
{
    GameManager manager;
    manager.CheckPatchFile();
    EXPECT_EQ(RuntimeEnv::patchRoot, "") << "no package numbers: the build folder is DataPath";
    EXPECT_EQ(AppConst::ReleasePathRoot(), DataPath());

    const std::pair<const char*, const char*> bad[] = {
        {"[1, 2]", "not a JSON object"},
        {"{\"B_ID\": 1", "not a JSON object"},
        {"{\"P_ID\": 1}", "missing \"B_ID\""},
        {"{\"B_ID\": 1.5, \"P_ID\": 1}", "not a 32-bit integer"},
    };
    for (auto [json, message] : bad) {
        SCOPED_TRACE(json);
        PatchInfo(json);
        try {
            manager.CheckPatchFile();
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
    // The package's own numbers nested 200,000 deep: refused by the nesting
    // limit with an error, not a stack overflow.
    PatchInfo(std::string(200000, '[') + std::string(200000, ']'));
    try {
        manager.CheckPatchFile();
        ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("patch_info.json: not a JSON object: nested deeper than"), std::string::npos)
            << e.what();
    }
}

TEST_F(ResourceCheckTest, ADamagedPatchRecordIsReportedAndIgnoredSoTheBootGoesOn)
{
    // Cut short by an interrupted write, not JSON at all, nested 200,000 deep:
    // the record lives in the persistent folder, so stopping here would stop
    // every later start too.
    const std::string cases[] = {
        R"({"bid": 3, "pi)",
        "not json",
        "{\"bid\": " + std::string(200000, '[') + std::string(200000, ']') + "}",
    };
    for (const auto& record : cases) {
        SCOPED_TRACE(record.substr(0, 20));
        log->Clear();
        PatchInfo(R"({"B_ID": 2, "P_ID": 5})");
        Record(record);
        // The folder has to exist beforehand, or the check below that it stays would have nothing
        // to show.
        fs::create_directories(DataPath() + "2/");
        GameManager manager;
        EXPECT_NO_THROW(manager.CheckPatchFile());
        EXPECT_EQ(RuntimeEnv::patchRoot, "2/");
        EXPECT_TRUE(log->Contains(LogLevel::Error, "patch_info.r: not a JSON object"));
        EXPECT_TRUE(log->Contains(LogLevel::Error, "the patch record is ignored"));
        EXPECT_TRUE(fs::exists(DataPath() + "2/")) << "read as no record: the build folder stays";
    }
}

TEST_F(ResourceCheckTest, ThePatchRecordWrittenByTheScriptsReplacesTheOldOneWhole)
{
    Record(R"({"bid": 1, "pid": 1})");
    const std::string record = DataPath() + "patch_info.r";
    Tools::WriteAllText(record, R"({"bid": 2, "pid": 7})");
    EXPECT_EQ(ReadFile(record), R"({"bid": 2, "pid": 7})");
    for (const auto& entry : fs::directory_iterator(DataPath()))
        EXPECT_EQ(entry.path().filename().string().find("kwpart"), std::string::npos)
            << "no temporary file left: " << entry.path();
}

TEST_F(ResourceCheckTest, ExtractionWritesEntriesPausingEveryTwelve)
{
    // The counts sit around the batch size of 12: 0 and 11 never fill a batch and give no event,
    // 12 gives one although no entry follows it, 24 gives two.
    for (int n : {0, 11, 12, 24}) {
        SCOPED_TRACE(n);
        Engine::FrameLoop::Reset();
        // The digest is the same on each pass, so a copy left by the previous pass would make the
        // boot skip the unpacking.
        fs::remove_all(DataPath());
        progressEvents = 0;
        Package(Pack(Numbered(n)));
        Boot();
        EXPECT_EQ(progressEvents, n / 12);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(ReadFile(Build() + "res/f" + std::to_string(i) + ".bin"), "data" + std::to_string(i));
        EXPECT_EQ(ReadFile(Build() + "fileInfoMD5.kestrowininfo"), "digest-1") << "written even for no entries";
        EXPECT_TRUE(LuaBehaviour::initialize) << "the boot went on";
    }
}

TEST_F(ResourceCheckTest, AnEqualDigestUnpacksNothingAndADifferentOneEverything)
{
    Package(Pack({{"a.txt", "one"}}));
    Boot();
    ASSERT_EQ(ReadFile(Build() + "a.txt"), "one");
    WriteFile(Build() + "a.txt", "patched by the scripts");

    Engine::FrameLoop::Reset();
    log->Clear();
    Boot();
    EXPECT_TRUE(log->Contains(LogLevel::Info, "md5相同"));
    EXPECT_EQ(ReadFile(Build() + "a.txt"), "patched by the scripts");

    Engine::FrameLoop::Reset();
    Package(Pack({{"a.txt", "two"}}), "digest-1 "); // trailing space: different
    Boot();
    EXPECT_TRUE(log->Contains(LogLevel::Info, "md5不相同"));
    EXPECT_EQ(ReadFile(Build() + "a.txt"), "two") << "an existing file is replaced";
}

TEST_F(ResourceCheckTest, ATruncatedPackageStopsTheBootWithoutTheDigestCopy)
{
    const auto entries = Numbered(3);
    const std::string whole = Pack(entries);
    // Two bytes short leaves "dat" of the last entry's "data2", while res/f0.bin and res/f1.bin
    // are complete in the file. Unpacking entry by entry without a check of the whole would write
    // those two before the cut is found.
    Package(whole.substr(0, whole.size() - 2));
    Boot();
    EXPECT_TRUE(log->Contains(LogLevel::Error, "ReadBytes"));
    EXPECT_FALSE(fs::exists(Build() + "res/f0.bin")) << "the whole file is checked before anything is written";
    EXPECT_FALSE(fs::exists(Build() + "res/f2.bin")) << "a short last entry is not written in part";
    // The digest copy marks a finished unpacking. Were it written here, the next start would find
    // equal digests and skip a package that was never unpacked.
    EXPECT_FALSE(fs::exists(Build() + "fileInfoMD5.kestrowininfo"));
    EXPECT_FALSE(LuaBehaviour::initialize) << "the boot does not go on";

    // The next start unpacks again, in full.
    Engine::FrameLoop::Reset();
    Package(whole);
    Boot();
    EXPECT_EQ(ReadFile(Build() + "res/f2.bin"), "data2");
    EXPECT_TRUE(fs::exists(Build() + "fileInfoMD5.kestrowininfo"));
}

TEST_F(ResourceCheckTest, BadPackagesAreRefusedWithoutWritingOutsideTheBuildFolder)
{
    // The count is the first four bytes, so substr(4) keeps the entries and a new count goes in
    // front. The count of 1 needs an explicit length because it holds zero bytes, at which a plain
    // literal ends; the two-byte literal does end there and leaves one byte, still too few for a
    // count. The path sub/../../up.txt climbs one level above the build folder, and the good
    // ok.txt before it must not be written either.
    const std::pair<std::string, const char*> cases[] = {
        {"", "data.kestrowin"},           // missing
        {"\x02\x00", "ReadInt"},         // shorter than its count
        {Pack({{"../escape.txt", "x"}}), "outside the build folder"},
        {Pack({{"/abs.txt", "x"}}), "outside the build folder"},
        {Pack({{"ok.txt", "x"}, {"sub/../../up.txt", "x"}}), "outside the build folder"},
        // A count that is negative or smaller than the entries there, and a
        // name given twice: nothing of it is unpacked, no digest recorded.
        {std::string("\xFF\xFF\xFF\xFF") + Pack({{"ok.txt", "x"}}).substr(4), "negative entry count -1"},
        {std::string("\x01\x00\x00\x00", 4) + Pack({{"ok.txt", "x"}, {"more.txt", "y"}}).substr(4),
         "bytes after the last of its 1 entries"},
        {Pack({{"ok.txt", "x"}, {"ok.txt", "y"}}), "repeats the name \"ok.txt\""},
    };
    for (auto& [data, message] : cases) {
        SCOPED_TRACE(message);
        Engine::FrameLoop::Reset();
        log->Clear();
        fs::remove(Content() / "data.kestrowin");
        if (!data.empty())
            Package(data);
        else
            WriteFile(Content() / "fileInfoMD5.kestrowininfo", "digest-1");
        Boot();
        EXPECT_TRUE(log->Contains(LogLevel::Error, message));
        EXPECT_FALSE(fs::exists(root / "project" / "escape.txt"));
        EXPECT_FALSE(fs::exists("/abs.txt"));
        EXPECT_FALSE(fs::exists(root / "project" / "up.txt"));
        EXPECT_FALSE(fs::exists(Build() + "ok.txt")) << "nothing of a bad file is unpacked";
        EXPECT_FALSE(fs::exists(Build() + "fileInfoMD5.kestrowininfo"));
    }
}

TEST_F(ResourceCheckTest, ExtractionDoesNotFollowALinkInsideTheBuildFolder)
{
    // A link planted in the build folder (by an earlier package or anything
    // else writing there) pointing outside it.
    const fs::path outside = root / "outside";
    fs::create_directories(outside);
    // No patch_info.json is written, so Build() names the same folder now as during the boot, and
    // the link stands where the package wants its folder res.
    fs::create_directories(Build());
    fs::create_directory_symlink(outside, Build() + "res");
    Package(Pack({{"res/planted.txt", "x"}}));
    Boot();
    EXPECT_FALSE(fs::exists(outside / "planted.txt"));
    EXPECT_TRUE(log->Contains(LogLevel::Error, "is a symbolic link"));
    EXPECT_FALSE(fs::exists(Build() + "fileInfoMD5.kestrowininfo"));
}

TEST_F(ResourceCheckTest, APackageWithoutADigestIsUnpackedOnEveryStart)
{
    // Two packages without the digest file must not pass for the same one.
    WriteFile(Content() / "data.kestrowin", Pack({{"a.txt", "one"}}));
    Boot();
    EXPECT_EQ(ReadFile(Build() + "a.txt"), "one");
    EXPECT_TRUE(log->Contains(LogLevel::Error, "fileInfoMD5.kestrowininfo: cannot be read"));
    EXPECT_FALSE(fs::exists(Build() + "fileInfoMD5.kestrowininfo"));

    Engine::FrameLoop::Reset();
    WriteFile(Content() / "data.kestrowin", Pack({{"a.txt", "two"}}));
    Boot();
    EXPECT_EQ(ReadFile(Build() + "a.txt"), "two") << "the second package is unpacked too";
}

TEST_F(ResourceCheckTest, TheDataFileStreamsFromAnArchiveInStepsAndPieces)
{
    // The data file deflated inside a package, with an entry larger than the
    // unpacker's buffer: checked in several small steps, written in batches,
    // the large entry a piece at a time, all as a whole read would give.
    std::vector<Entry> entries = Numbered(14);
    // Two and a half buffers long, with one different byte 7 past the end of the first buffer: a
    // piece lost, repeated or written out of order would move or drop the M.
    entries.insert(entries.begin(), {"big/large.bin", std::string(PackedFileUnpacker::CHUNK_BYTES * 5 / 2, 'L')});
    entries.front().data[PackedFileUnpacker::CHUNK_BYTES + 7] = 'M';
    const std::string whole = Pack(entries);
    const std::string package = (root / "app.apk").string();
    // Rebuilds the archive at the same path, so one url serves both the whole and the cut data.
    // libzip takes no copy of the buffer and reads it in zip_close, so data must live until then.
    // An ASSERT that fails in here ends the lambda, not the test.
    const auto zipWith = [&](const std::string& data) {
        int error = 0;
        zip_t* archive = zip_open(package.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(archive, nullptr);
        zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
        ASSERT_GE(zip_file_add(archive, "assets/data.kestrowin", source, 0), 0);
        ASSERT_EQ(zip_close(archive), 0);
    };
    zipWith(whole);
    const std::string url = "jar:file://" + package + "!/assets/data.kestrowin";

    const fs::path out = root / "unpacked";
    PackedFileUnpacker unpack(url, out);
    // Starts at 1 because the call that returns true is not counted inside the loop.
    int steps = 1;
    while (!unpack.Scan(64 * 1024))
        ++steps;
    EXPECT_GE(steps, 2) << "the large entry's bytes are read through in more than one step";
    ASSERT_EQ(unpack.Count(), 15u);
    // 6 bytes of lengths, 13 for the name big/large.bin, then the contents.
    EXPECT_EQ(unpack.BatchBytes(0, 1), 6 + 13 + entries.front().data.size());
    EXPECT_FALSE(fs::exists(out)) << "nothing written while the file is checked";
    // The large entry comes first, so twelve entries are that one and res/f0.bin to res/f10.bin.
    // The second call asks for twelve again and finds the remaining three.
    unpack.WriteNext(12);
    EXPECT_TRUE(fs::exists(out / "res/f10.bin"));
    EXPECT_FALSE(fs::exists(out / "res/f11.bin"));
    unpack.WriteNext(12);
    for (const auto& e : entries)
        EXPECT_EQ(ReadFile(out / e.name), e.data) << e.name;

    // Cut inside the large entry: found by the check, nothing written.
    zipWith(whole.substr(0, 4 + 6 + 13 + PackedFileUnpacker::CHUNK_BYTES));
    fs::remove_all(out);
    PackedFileUnpacker cut(url, out);
    try {
        while (!cut.Scan(64 * 1024)) {
        }
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("data.kestrowin: ByteBuffer.ReadBytes: end of data"));
    }
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(ResourceCheckTest, ADataFileOfManySmallEntriesIsCheckedOverSeveralSteps)
{
    // Every entry header is a read of its own, however small: a step of the
    // check takes as many as its budget pays for, so many entries do not make
    // one long step. Entries of sizes around the stream's read window, and
    // one far larger, come out as they went in.
    std::vector<Entry> entries = Numbered(40);
    const std::size_t window = Engine::ContentStream::WINDOW_BYTES;
    // Every fourth entry is about one window long: over those entries i % 7 takes each value from
    // 0 to 6, giving window - 3 to window + 3 bytes. The others hold 0 to 4 bytes, so entry 5 is
    // empty. Entry 17 is replaced below by one longer than a buffer and a window together.
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i].data = std::string(i % 4 == 0 ? window - 3 + i % 7 : i % 5, char('a' + i % 26));
    entries[17].data = std::string(PackedFileUnpacker::CHUNK_BYTES + window + 5, 'Z');
    entries[17].data[window - 1] = 'y';
    entries[17].data[PackedFileUnpacker::CHUNK_BYTES] = 'x';
    const fs::path file = root / "many.kestrowin";
    WriteFile(file, Pack(entries));

    const fs::path out = root / "unpacked";
    PackedFileUnpacker unpack("file://" + file.string(), out);
    const std::uint64_t budget = 10 * PackedFileUnpacker::ENTRY_SCAN_BYTES;
    int steps = 1;
    // 40 entries at ten a step make three calls that return false and a fourth that returns true.
    while (!unpack.Scan(budget)) {
        // A step may pass its budget by the cost of one entry and 64 bytes more, but no further.
        // The last step is not measured, as it leaves the loop.
        EXPECT_LE(unpack.LastScanBytes(), budget + PackedFileUnpacker::ENTRY_SCAN_BYTES + 64);
        ++steps;
    }
    EXPECT_EQ(steps, 4) << "ten entries a step";
    ASSERT_EQ(unpack.Count(), entries.size());
    unpack.WriteNext(entries.size());
    for (const auto& e : entries)
        EXPECT_EQ(ReadFile(out / e.name), e.data) << e.name;
}
