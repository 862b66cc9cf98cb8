/*
 * Tests for the two archive classes ZIP and ZIP2, which are run side by side because they differ
 * in entry names, folder entries and how they report failures. Archives made by the classes are
 * read back through libzip or the unzip program, and archives to be extracted also come from
 * libzip or the zip program, so an error shared by writer and reader cannot hide. Both archives
 * and folders are reduced to the same map of name to content, which lets one comparison check
 * names, contents and the absence of extras. Each fixture test gets its own small source tree, and
 * failure tests also check the captured log and what is left on disk.
 */
#include "util/Zip.h"

#include "TestFiles.h"
#include "engine/core/Log.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

using namespace KWFramework;
using namespace KwTest;
using Engine::LogCapture;
using Engine::LogLevel;

namespace {

using Entries = std::map<std::string, std::string>; // name -> content ("" for folders)

// Reads an archive with libzip directly, independent of the code under test.
Entries ReadArchive(const std::string& path)
{
    Entries entries;
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive) {
        ADD_FAILURE() << "cannot open " << path;
        return entries;
    }
    // Folder entries go through the same loop and end up with empty content. Two entries of the
    // same name would collapse into one, since the map is keyed by name.
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        std::string name = zip_get_name(archive, zip_uint64_t(i), 0);
        std::string content;
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        char piece[4096];
        zip_int64_t n;
        // The loop stops at 0 for the end of the entry and also at a negative result for a read
        // error, so damaged data shows up as content that is too short.
        while ((n = zip_fread(file, piece, sizeof piece)) > 0)
            content.append(piece, std::size_t(n));
        zip_fclose(file);
        entries[name] = content;
    }
    // Discarding closes the archive without writing anything back, which suits a read-only check.
    zip_discard(archive);
    return entries;
}

// An archive with exactly these names, as a hostile or foreign tool may write.
void WriteArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    // ZIP_TRUNCATE drops what an earlier call wrote to this path, so a loop can reuse one archive
    // name. The ASSERT macros leave only this helper, not the test that called it.
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, content] : entries) {
        // libzip reads the source when the archive is closed, not when the entry is added, so the
        // content needs a heap copy that outlives the loop step. The last argument 1 below hands
        // that copy to libzip, which releases it with free, hence malloc and not new. The extra
        // byte keeps the request above zero for empty content.
        char* copy = static_cast<char*>(malloc(content.size() + 1));
        std::memcpy(copy, content.data(), content.size());
        zip_source_t* source = zip_source_buffer(archive, copy, content.size(), 1);
        ASSERT_GE(zip_file_add(archive, name.c_str(), source, 0), 0) << name;
    }
    ASSERT_EQ(zip_close(archive), 0);
}

std::vector<uint8_t> FileBytes(const fs::path& path)
{
    std::string s = ReadFile(path);
    return {s.begin(), s.end()};
}

// Every file below `root`, relative name -> content.
Entries Tree(const fs::path& root)
{
    // Folders get a trailing slash and empty content, the form that folder entries have in an
    // archive, so the result can be compared directly with ReadArchive. The iterator throws if
    // root does not exist.
    Entries files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        files[fs::relative(e.path(), root).generic_string() + (e.is_directory() ? "/" : "")] =
            e.is_directory() ? "" : ReadFile(e.path());
    return files;
}

class ZipTest : public ::testing::Test {
protected:
    // Runs before each fixture test, so all of them start from a/x.txt and a/sub/y.txt. The 5000
    // bytes of y.txt exceed the 4096-byte buffer in ReadArchive and take more than one read.
    void SetUp() override
    {
        WriteFile(m_Dir.Path() / "a/x.txt", "x content");
        WriteFile(m_Dir.Path() / "a/sub/y.txt", std::string(5000, 'y'));
    }
    TempDir m_Dir;
};

} // namespace

TEST_F(ZipTest, Zip2FolderEntriesAndAppending)
{
    std::string archive = m_Dir / "out.zip";
    // The names in the archive are relative to the folder given, so "a" itself does not appear in
    // them, and ZIP2 writes an entry for the subfolder.
    ZIP2::compress(m_Dir / "a", archive, 6);
    EXPECT_EQ(ReadArchive(archive),
              (Entries{{"x.txt", "x content"}, {"sub/", ""}, {"sub/y.txt", std::string(5000, 'y')}}));

    // A second tree joins the first; an entry of the same name is replaced.
    WriteFile(m_Dir.Path() / "b/z.txt", "z");
    WriteFile(m_Dir.Path() / "b/x.txt", "newer x");
    // The target already exists here. x.txt is in both trees and takes the newer content, z.txt is
    // added, and the entries under sub/ must survive although folder b lacks them.
    ZIP2::compress(m_Dir / "b", archive, 9);
    EXPECT_EQ(ReadArchive(archive), (Entries{{"x.txt", "newer x"},
                                             {"sub/", ""},
                                             {"sub/y.txt", std::string(5000, 'y')},
                                             {"z.txt", "z"}}));
}

TEST_F(ZipTest, SingleFileEntryNames)
{
    std::string zip2 = m_Dir / "zip2.zip";
    ZIP2::compress(m_Dir / "a/x.txt", zip2, 6);
    EXPECT_EQ(ReadArchive(zip2), (Entries{{"x.txt", "x content"}}));

    std::string zip = m_Dir / "zip.zip";
    // For a single file ZIP puts a separator before the name, where ZIP2 stores the bare name. The
    // extraction that follows shows that "/x.txt" still lands inside the target folder as x.txt.
    ZIP::compress(m_Dir / "a/x.txt", zip, 6);
    EXPECT_EQ(ReadArchive(zip), (Entries{{"/x.txt", "x content"}}));
    ASSERT_TRUE(ZIP::decompress(zip, m_Dir / "out"));
    EXPECT_EQ(Tree(m_Dir.Path() / "out"), (Entries{{"x.txt", "x content"}}));
}

TEST_F(ZipTest, ZipFolderHasNoFolderEntries)
{
    // With ZIP an empty folder leaves no trace in the archive, and sub exists only as part of the
    // name sub/y.txt.
    fs::create_directories(m_Dir.Path() / "a/empty");
    std::string zip = m_Dir / "zip.zip";
    ZIP::compress(m_Dir / "a", zip, 0);
    EXPECT_EQ(ReadArchive(zip), (Entries{{"x.txt", "x content"}, {"sub/y.txt", std::string(5000, 'y')}}));
}

TEST_F(ZipTest, MissingSources)
{
    LogCapture log;
    EXPECT_FALSE(ZIP2::decompress(m_Dir / "missing.zip", m_Dir / "out"));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "decompress error:"));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "missing.zip"));

    // The classes differ on a missing source: ZIP logs an error and still writes a valid archive
    // without entries, while ZIP2 throws and leaves no file behind.
    std::string missing = m_Dir / "nothing-here";
    std::string zip = m_Dir / "empty.zip";
    ZIP::compress(missing, zip, 6);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "Can't file srcPath " + missing));
    EXPECT_TRUE(ReadArchive(zip).empty());
    // A zip archive without entries or comment consists of the end of central directory record
    // alone, which is 22 bytes long.
    EXPECT_EQ(fs::file_size(zip), 22u);

    EXPECT_THROW(ZIP2::compress(missing, m_Dir / "never.zip", 6), std::runtime_error);
    EXPECT_FALSE(fs::exists(m_Dir / "never.zip"));
    EXPECT_FALSE(ZIP::decompress(m_Dir / "missing.zip", m_Dir / "out"));
    // The cast picks the overload that takes bytes; a bare nullptr would not say which pointer
    // type is meant.
    EXPECT_FALSE(ZIP::decompress(static_cast<const std::vector<uint8_t>*>(nullptr), m_Dir / "out"));
}

TEST_F(ZipTest, StreamExtractionClearRoot)
{
    std::string zip = m_Dir / "zip.zip";
    ZIP::compress(m_Dir / "a", zip, 6);
    // Both passes extract the same archive over a folder that holds one unrelated file and one
    // file of an entry's name. x.txt is replaced either way; clearRoot decides only whether
    // old.txt remains.
    for (bool clearRoot : {false, true}) {
        SCOPED_TRACE(clearRoot);
        fs::path out = m_Dir.Path() / "out";
        fs::remove_all(out);
        WriteFile(out / "old.txt", "old");
        WriteFile(out / "x.txt", "to be replaced");
        std::ifstream in(zip, std::ios::binary);
        ASSERT_TRUE(ZIP::decompress(&in, out.string(), clearRoot));
        // ZIP wrote no entry for sub/, but Tree lists the folder because extracting sub/y.txt has
        // to create it.
        Entries expected = {{"x.txt", "x content"}, {"sub/", ""}, {"sub/y.txt", std::string(5000, 'y')}};
        if (!clearRoot)
            expected["old.txt"] = "old";
        EXPECT_EQ(Tree(out), expected);
    }
}

TEST_F(ZipTest, FirstEntryOfArchiveInMemory)
{
    WriteArchive(m_Dir / "five.zip", {{"first.bin", "12345"}, {"second.bin", "ignored"}});
    auto five = FileBytes(m_Dir.Path() / "five.zip");
    // Without a target folder the call returns the content of the first entry only, so second.bin
    // must not show up in the result.
    auto first = ZIP::decompress(&five);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(std::string(first->begin(), first->end()), "12345");

    ZIP::compress(m_Dir / "nothing-here", m_Dir / "empty.zip", 6);
    auto empty = FileBytes(m_Dir.Path() / "empty.zip");
    // An archive without entries and a null pointer both give an empty optional, which callers can
    // tell apart from a first entry of zero length.
    EXPECT_FALSE(ZIP::decompress(&empty).has_value());
    EXPECT_FALSE(ZIP::decompress(static_cast<const std::vector<uint8_t>*>(nullptr)).has_value());

    // The capture starts after the empty and null cases, so the message checked below can come
    // only from the junk bytes.
    LogCapture log;
    std::vector<uint8_t> junk = {'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p'};
    EXPECT_FALSE(ZIP::decompress(&junk).has_value());
    EXPECT_TRUE(log.Contains(LogLevel::Error, "StackTrace: "));

    // The same bytes also extract as a whole.
    ASSERT_TRUE(ZIP::decompress(&five, m_Dir / "out"));
    EXPECT_EQ(Tree(m_Dir.Path() / "out"), (Entries{{"first.bin", "12345"}, {"second.bin", "ignored"}}));
}

TEST(ZipPathTest, SeparatorsAreNormalised)
{
    // For each input, file is the text after the file variant and dir the text after the directory
    // variant. The latter adds a closing slash only when there is none: "a/b\c/" keeps its single
    // slash, while an empty text becomes "/".
    struct Case {
        std::string in, file, dir;
    } cases[] = {
        {"a\\b\\c", "a/b/c", "a/b/c/"},
        {"a/b\\c/", "a/b/c/", "a/b/c/"},
        {"", "", "/"},
    };
    for (const auto& c : cases) {
        for (auto* file : {&ZIP2::checkFileSeparatorChar, &ZIP::checkFileSeparatorChar}) {
            // The functions change their argument in place, so each one gets a fresh copy of the
            // input.
            std::string s = c.in;
            file(s);
            EXPECT_EQ(s, c.file);
        }
        for (auto* dir : {&ZIP2::checkDirectorSeparatorChar, &ZIP::checkDirectorSeparatorChar}) {
            std::string s = c.in;
            dir(s);
            EXPECT_EQ(s, c.dir);
        }
    }
}

TEST_F(ZipTest, EscapingEntriesAreRefusedBeforeAnythingIsWritten)
{
    // The flags hold the expected outcome for each class, since the two disagree about a name with
    // a leading slash.
    struct Case {
        std::string name;
        bool zip2Refuses, zipRefuses;
    } cases[] = {
        {"../evil.txt", true, true},
        {"sub/../../evil.txt", true, true},
        {"..\\evil.txt", true, true},
        {"/abs.txt", true, false}, // ZIP joins texts: its own leading separator stays inside
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string archive = m_Dir / "bad.zip";
        // The harmless entry comes first. An extraction that checked names one by one while
        // writing would already have created good.txt before reaching the bad name.
        WriteArchive(archive, {{"good.txt", "fine"}, {c.name, "escaped"}});
        // The target lies one level deeper than usual, so that "../evil.txt" and
        // "sub/../../evil.txt" would both land in box/evil.txt, inside the temporary folder, where
        // the checks below can look for them.
        fs::path out = m_Dir.Path() / "box/out";
        fs::remove_all(m_Dir.Path() / "box");

        LogCapture log;
        // ZIP2 has to run first: the check that good.txt is absent relies on nothing having been
        // extracted into the fresh folder yet.
        EXPECT_EQ(ZIP2::decompress(archive, out.string()), !c.zip2Refuses);
        if (c.zip2Refuses) {
            EXPECT_TRUE(log.Contains(LogLevel::Error, "decompress error:"));
            EXPECT_FALSE(fs::exists(out / "good.txt"));
        }
        EXPECT_EQ(ZIP::decompress(archive, out.string()), !c.zipRefuses);
        if (c.zipRefuses) {
            EXPECT_TRUE(log.Contains(LogLevel::Error, "unZipFile: "));
            EXPECT_TRUE(log.Contains(LogLevel::Error, "StackTrace: "));
        } else {
            EXPECT_EQ(ReadFile(out / "abs.txt"), "escaped");
        }
        EXPECT_FALSE(fs::exists(m_Dir.Path() / "box/evil.txt"));
        EXPECT_FALSE(fs::exists(m_Dir.Path() / "evil.txt"));
        EXPECT_FALSE(fs::exists("/abs.txt"));
    }
}

// Archives written by Info-ZIP's zip: folder entries, deflated and stored
// entries, read by both extractions.
TEST_F(ZipTest, ReadsArchivesWrittenByInfoZip)
{
    // The length is given because the text contains zero bytes; without it the string would end at
    // the first of them.
    WriteFile(m_Dir.Path() / "a/image.bin", std::string("\x89PNG\r\n\x1a\n\0\0binary", 16));
    fs::create_directories(m_Dir.Path() / "a/empty");
    // The -n option stores files ending in .bin without compression, while the 5000 equal bytes of
    // y.txt deflate well. Running inside a keeps the folder name out of the entries.
    ASSERT_EQ(RunShell(m_Dir.Path() / "a", "zip -r -n .bin ../infozip.zip ."), 0);
    // Both kinds of entry are really there.
    ASSERT_EQ(RunShell(m_Dir.Path(), "unzip -v infozip.zip | grep -q Stored"), 0);
    ASSERT_EQ(RunShell(m_Dir.Path(), "unzip -v infozip.zip | grep -q Defl"), 0);

    // The expected tree includes empty/, so both extractions must also restore a folder that no
    // file entry implies.
    Entries expected = Tree(m_Dir.Path() / "a");
    ASSERT_TRUE(ZIP2::decompress(m_Dir / "infozip.zip", m_Dir / "zip2"));
    EXPECT_EQ(Tree(m_Dir.Path() / "zip2"), expected);
    ASSERT_TRUE(ZIP::decompress(m_Dir / "infozip.zip", m_Dir / "zip"));
    EXPECT_EQ(Tree(m_Dir.Path() / "zip"), expected);
}

// Archives both classes write open in Info-ZIP's unzip.
TEST_F(ZipTest, ArchivesOpenInInfoZipUnzip)
{
    WriteFile(m_Dir.Path() / "a/deep/er/z.dat", std::string(100000, 'z'));
    Entries expected = Tree(m_Dir.Path() / "a");
    for (int level : {0, 6, 9}) {
        SCOPED_TRACE(level);
        // Each level needs its own archive name, because ZIP2 adds to an archive that already
        // exists and the levels would mix.
        std::string zip2 = m_Dir / ("zip2-" + std::to_string(level) + ".zip");
        ZIP2::compress(m_Dir / "a", zip2, level);
        // The -t option makes unzip check every entry against its CRC without extracting; only
        // then is the extracted tree compared.
        ASSERT_EQ(RunShell(m_Dir.Path(), "unzip -tq " + zip2), 0);
        fs::path out = m_Dir.Path() / ("unzip2-" + std::to_string(level));
        ASSERT_EQ(RunShell(m_Dir.Path(), "unzip -q " + zip2 + " -d " + out.string()), 0);
        EXPECT_EQ(Tree(out), expected);
    }
    std::string zip = m_Dir / "zip.zip";
    ZIP::compress(m_Dir / "a", zip, 6);
    ASSERT_EQ(RunShell(m_Dir.Path(), "unzip -tq " + zip), 0);
    fs::path out = m_Dir.Path() / "unzip";
    ASSERT_EQ(RunShell(m_Dir.Path(), "unzip -q " + zip + " -d " + out.string()), 0);
    // ZIP stores no folder entries, so folders are removed from both sides and only files are
    // compared. Tree gives no empty names, which makes back() valid here.
    Entries files = expected;
    std::erase_if(files, [](const auto& e) { return e.first.back() == '/'; });
    Entries got = Tree(out);
    std::erase_if(got, [](const auto& e) { return e.first.back() == '/'; });
    EXPECT_EQ(got, files);
}

TEST_F(ZipTest, BadArchivesFailAndKeepWhatIsOnDisk)
{
    std::string good = m_Dir / "good.zip";
    ZIP2::compress(m_Dir / "a", good, 6);
    std::string bytes = ReadFile(good);
    // The central directory of a zip file stands at its end, so the first half alone has lost the
    // index of the entries.
    WriteFile(m_Dir.Path() / "truncated.zip", bytes.substr(0, bytes.size() / 2));
    WriteFile(m_Dir.Path() / "text.zip", "this is not an archive");

    fs::path out = m_Dir.Path() / "out";
    for (const char* name : {"truncated.zip", "text.zip"}) {
        SCOPED_TRACE(name);
        fs::remove_all(out);
        // The folder is rebuilt with one known file for each bad archive; all three failing
        // extractions must leave exactly that file.
        WriteFile(out / "keep.txt", "keep me");
        std::string archive = m_Dir / name;
        LogCapture log;
        EXPECT_FALSE(ZIP2::decompress(archive, out.string()));
        EXPECT_TRUE(log.Contains(LogLevel::Error, "decompress error:"));
        EXPECT_FALSE(ZIP::decompress(archive, out.string()));
        EXPECT_TRUE(log.Contains(LogLevel::Error, "unZipFile: "));
        // clearRoot empties the folder only once the archive has been read.
        std::ifstream in(archive, std::ios::binary);
        EXPECT_FALSE(ZIP::decompress(&in, out.string(), true));
        EXPECT_EQ(Tree(out), (Entries{{"keep.txt", "keep me"}}));
    }

    // A target folder that cannot be made: a file stands in its place.
    WriteFile(m_Dir.Path() / "blocked", "a file, not a folder");
    LogCapture log;
    // ZIP2 is asked for a folder below the plain file and ZIP for a folder in its very place. Both
    // must fail, and the file must keep its content.
    EXPECT_FALSE(ZIP2::decompress(good, m_Dir / "blocked/out"));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "decompress error:"));
    EXPECT_FALSE(ZIP::decompress(good, m_Dir / "blocked"));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "unZipFile: "));
    EXPECT_EQ(ReadFile(m_Dir.Path() / "blocked"), "a file, not a folder");
}

TEST_F(ZipTest, CorruptEntryLeavesTheEarlierFileIntact)
{
    // A stored entry whose data no longer matches its CRC.
    WriteFile(m_Dir.Path() / "src/data.txt", "original payload");
    std::string archive = m_Dir / "crc.zip";
    // Level 0 stores the data uncompressed, so the payload can be found as plain text in the
    // archive. Changing one letter keeps all sizes valid and leaves the CRC as the only mismatch.
    ZIP2::compress(m_Dir / "src", archive, 0);
    std::string bytes = ReadFile(archive);
    std::size_t at = bytes.find("original payload");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'O';
    WriteFile(archive, bytes);

    fs::path out = m_Dir.Path() / "out";
    WriteFile(out / "data.txt", "already here");
    LogCapture log;
    EXPECT_FALSE(ZIP2::decompress(archive, out.string()));
    EXPECT_FALSE(ZIP::decompress(archive, out.string()));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "unZipFile: " + out.string() + "/data.txt msg:"));
    // Comparing the whole tree also shows that no partly written or temporary file stays beside
    // the old one.
    EXPECT_EQ(Tree(out), (Entries{{"data.txt", "already here"}}));
}

TEST_F(ZipTest, ExtractionDoesNotFollowALinkAlreadyInsideTheTarget)
{
    // A link planted in the target folder pointing outside it: an entry below
    // it would land outside, so the extraction fails and nothing gets there.
    const fs::path outside = m_Dir.Path() / "outside";
    const fs::path target = m_Dir.Path() / "target";
    fs::create_directories(outside);
    fs::create_directories(target);
    // The first argument is where the link points and the second is the link itself. The entry
    // name res/planted.txt contains no ".." and looks harmless as text, so only a look at the disk
    // can reveal where it leads.
    fs::create_directory_symlink(outside, target / "res");
    WriteArchive(m_Dir / "linked.zip", {{"res/planted.txt", "x"}});
    LogCapture log;
    EXPECT_FALSE(ZIP2::decompress(m_Dir / "linked.zip", target.string()));
    EXPECT_FALSE(ZIP::decompress(m_Dir / "linked.zip", target.string()));
    EXPECT_FALSE(fs::exists(outside / "planted.txt"));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "is a symbolic link"));
}

TEST_F(ZipTest, AnArchiveExpandingBeyondTheLimitsFails)
{
    // 4 MiB of zeros deflate to a few kilobytes; the limits stand in for the
    // real ones so the test stays small.
    WriteArchive(m_Dir / "bomb.zip", {{"zeros.bin", std::string(4 << 20, '\0')}});
    // The archive itself must be far below the limit, so that the failure can only come from the
    // expanded size.
    ASSERT_LT(fs::file_size(m_Dir.Path() / "bomb.zip"), 64u * 1024);
    // The limits are shared by the whole process. The results are kept in locals and the old
    // values put back before any check, so later tests run with the usual limits.
    const auto savedDisk = ZipLimits::maxExtractedBytes, savedMemory = ZipLimits::maxInMemoryBytes;
    // 1 << 20 is 1048576, the number expected in the message below; the entry of 4 << 20 bytes is
    // four times as large.
    ZipLimits::maxExtractedBytes = ZipLimits::maxInMemoryBytes = 1 << 20;
    LogCapture log;
    const bool toDisk = ZIP2::decompress(m_Dir / "bomb.zip", (m_Dir.Path() / "out").string());
    auto bytes = FileBytes(m_Dir.Path() / "bomb.zip");
    const auto inMemory = ZIP::decompress(&bytes);
    ZipLimits::maxExtractedBytes = savedDisk;
    ZipLimits::maxInMemoryBytes = savedMemory;
    EXPECT_FALSE(toDisk);
    EXPECT_FALSE(inMemory.has_value());
    EXPECT_TRUE(log.Contains(LogLevel::Error, "expands beyond the 1048576-byte limit"));
    EXPECT_FALSE(fs::exists(m_Dir.Path() / "out" / "zeros.bin")) << "no part of the entry is left";
}
