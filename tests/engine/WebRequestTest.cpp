/*
 * Exercises WebRequest on real files and zip archives in a temporary folder, with frames stepped
 * by hand through AsyncOperation::PollAll. Wait makes the bytes of a request available, while its
 * done flag turns on in a poll, and several tests check that the two stay apart. The pending
 * operations are counted across the whole process, so the fixture drains them before it builds its
 * files.
 */
#include "engine/io/FileJob.h"
#include "engine/io/WebRequest.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using Engine::AsyncOperation;
using Engine::WebRequest;

namespace {

namespace fs = std::filesystem;

class WebRequestTest : public ::testing::Test {
protected:
    // A failed ASSERT here leaves SetUp at once, and gtest then skips the test body, so no test
    // runs on a half-built package.
    void SetUp() override
    {
        // Operations other suites left pending must not count here.
        while (AsyncOperation::PendingCount() > 0)
            AsyncOperation::PollAll();
        // The process id and the test name keep test programs that run side by side out of each
        // other's folders.
        m_Dir = fs::temp_directory_path() /
                ("kwweb-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_Dir);
        fs::create_directories(m_Dir);
        // The unnamed stream closes at the end of the statement, so the file is complete before a
        // request reads it.
        std::ofstream(m_Dir / "hello.txt", std::ios::binary) << "hello, file";

        // A package: an archive whose assets/ folder holds the content.
        m_Package = (m_Dir / "app.apk").string();
        int error = 0;
        zip_t* archive = zip_open(m_Package.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(archive, nullptr);
        static const char ENTRY[] = "{\"B_ID\":3,\"P_ID\":1}";
        // The size less 1 leaves out the closing zero of the string. The last argument, 0, tells
        // libzip not to free the buffer, which must stay alive until zip_close reads it.
        zip_source_t* source = zip_source_buffer(archive, ENTRY, sizeof ENTRY - 1, 0);
        ASSERT_GE(zip_file_add(archive, "assets/patch_info.json", source, 0), 0);
        // libzip writes the archive only here; until then the package does not exist on disk.
        ASSERT_EQ(zip_close(archive), 0);

        // The same package unpacked into a folder.
        fs::create_directories(m_Dir / "app" / "assets");
        std::ofstream(m_Dir / "app" / "assets" / "patch_info.json", std::ios::binary) << ENTRY;
    }
    void TearDown() override { fs::remove_all(m_Dir); }

    // An absolute path brings its own leading slash, so the URL has three after "file:".
    std::string FileUrl(const std::string& name) const { return "file://" + (m_Dir / name).string(); }
    // The "!/" parts the archive's path from the entry's name inside it.
    std::string JarUrl(const std::string& entry) const { return "jar:file://" + m_Package + "!/" + entry; }

    fs::path m_Dir;
    std::string m_Package;
};

// A derived kind that rejects what it receives.
class RejectingRequest : public WebRequest {
public:
    using WebRequest::WebRequest;

protected:
    // Called once the bytes are there; the text of the exception becomes the request's error.
    void OnReceived() override { throw std::runtime_error("not a bundle"); }
};

} // namespace

TEST_F(WebRequestTest, CompletesOnTheNextFrame)
{
    // The same content is expected from the archive and from the folder, so a jar URL has to work
    // for both.
    struct Case {
        std::string url, bytes;
    } cases[] = {
        {FileUrl("hello.txt"), "hello, file"},
        {JarUrl("assets/patch_info.json"), "{\"B_ID\":3,\"P_ID\":1}"},
        {"jar:file://" + (m_Dir / "app").string() + "!/assets/patch_info.json", "{\"B_ID\":3,\"P_ID\":1}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto request = WebRequest::Get(c.url);
        // No poll has run since Get, so the request must still be unfinished and empty.
        EXPECT_FALSE(request->IsDone());
        EXPECT_TRUE(request->Bytes().empty());
        AsyncOperation::PollAll();
        ASSERT_TRUE(request->IsDone());
        EXPECT_EQ(request->Error(), "");
        EXPECT_FALSE(request->HasError());
        EXPECT_EQ(request->Text(), c.bytes);
        EXPECT_EQ(std::string(request->Bytes().begin(), request->Bytes().end()), c.bytes);
        EXPECT_EQ(request->Progress(), 1.0f);
    }
}

TEST_F(WebRequestTest, FailuresEndWithAnErrorText)
{
    std::ofstream(m_Dir / "not-a-zip.apk") << "plain text";
    // The empty name gives the path of the folder itself. The "../hello.txt" case names a file
    // that does exist beside the unpacked package, so its error shows that an entry may not climb
    // out of the package.
    struct Case {
        std::string url, errorPart;
    } cases[] = {
        {FileUrl("missing.txt"), "missing.txt"},
        {FileUrl(""), "folder"},
        {JarUrl("assets/missing.json"), "no entry 'assets/missing.json'"},
        {"jar:file://" + (m_Dir / "missing.apk").string() + "!/assets/x", "cannot open archive"},
        {"jar:file://" + (m_Dir / "not-a-zip.apk").string() + "!/assets/x", "cannot open archive"},
        {"jar:file://" + (m_Dir / "app").string() + "!/assets/missing.json", "no entry 'assets/missing.json'"},
        {"jar:file://" + (m_Dir / "app").string() + "!/../hello.txt", "no entry '../hello.txt'"},
        {"jar:file://" + m_Package, "malformed URL"},
        {"file://", "malformed URL"},
        {"ftp://example.invalid/x", "unsupported URL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto request = WebRequest::Get(c.url);
        AsyncOperation::PollAll();
        ASSERT_TRUE(request->IsDone());
        EXPECT_TRUE(request->HasError());
        // Only a part is compared, as the full text may hold paths that differ from run to run; it
        // is printed when the part is not found.
        EXPECT_NE(request->Error().find(c.errorPart), std::string::npos) << request->Error();
        EXPECT_TRUE(request->Bytes().empty());
        EXPECT_EQ(request->Text(), "");
    }
}

TEST_F(WebRequestTest, WaitFetchesOnTheCallingThread)
{
    auto request = WebRequest::Get(JarUrl("assets/patch_info.json"));
    request->Wait();
    EXPECT_TRUE(request->IsFetched());
    EXPECT_EQ(request->Text(), "{\"B_ID\":3,\"P_ID\":1}");
    // The done flag keeps the frame order: it turns on at the next poll, and
    // that poll does not fetch a second time.
    EXPECT_FALSE(request->IsDone());
    // With the package gone a second fetch would fail, so the unchanged text below proves that the
    // first result was kept.
    fs::remove(m_Package);
    AsyncOperation::PollAll();
    EXPECT_TRUE(request->IsDone());
    EXPECT_EQ(request->Text(), "{\"B_ID\":3,\"P_ID\":1}");

    // A request never started is fetched by Wait alone.
    WebRequest unstarted(FileUrl("hello.txt"));
    // Start was not called, so this request is not among the pending ones, and the count below is
    // 0 once the first request has finished.
    unstarted.Wait();
    EXPECT_EQ(unstarted.Text(), "hello, file");
    EXPECT_EQ(AsyncOperation::PendingCount(), 0u);
}

TEST_F(WebRequestTest, WaitFromAnotherThreadWhileFramesPoll)
{
    auto request = WebRequest::Get(FileUrl("hello.txt"));
    // The thread uses the local request by reference, so it must be joined before the test
    // returns.
    std::thread waiter([&] { request->Wait(); });
    // Polls without a pause, so that the frame side and Wait can meet in either order.
    while (!request->IsDone())
        AsyncOperation::PollAll();
    waiter.join();
    EXPECT_EQ(request->Text(), "hello, file");
}

TEST_F(WebRequestTest, DerivedKindTurnsItsFailureIntoTheErrorText)
{
    // Get would make a plain WebRequest, so the derived kind is built directly and has to be
    // started by hand.
    auto request = std::make_shared<RejectingRequest>(FileUrl("hello.txt"));
    request->Start();
    AsyncOperation::PollAll();
    ASSERT_TRUE(request->IsDone());
    EXPECT_EQ(request->Error(), "not a bundle");
}

TEST_F(WebRequestTest, AKeptPackageIsOpenedAfreshOnceItChangesOnDisk)
{
    // Waits, then polls once so that the request also finishes. A failure comes back as text with
    // a prefix, so one string comparison covers both outcomes.
    auto read = [&](const std::string& entry) {
        auto request = WebRequest::Get(JarUrl(entry));
        request->Wait();
        AsyncOperation::PollAll();
        return request->HasError() ? "error: " + request->Error() : request->Text();
    };
    EXPECT_EQ(read("assets/patch_info.json"), "{\"B_ID\":3,\"P_ID\":1}");

    // A patched package under the same name: other content, another entry.
    int error = 0;
    // ZIP_TRUNCATE drops the old entries, so nothing of the first package is carried over.
    zip_t* archive = zip_open(m_Package.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    // 25 bytes instead of 19, and with the extra entry the archive changes in size too, even if
    // both versions are written within one tick of the file clock.
    static const char NEWER[] = "{\"B_ID\":4,\"P_ID\":2,\"N\":1}";
    static const char EXTRA[] = "extra";
    ASSERT_GE(zip_file_add(archive, "assets/patch_info.json", zip_source_buffer(archive, NEWER, sizeof NEWER - 1, 0), 0), 0);
    ASSERT_GE(zip_file_add(archive, "assets/extra.txt", zip_source_buffer(archive, EXTRA, sizeof EXTRA - 1, 0), 0), 0);
    ASSERT_EQ(zip_close(archive), 0);
    EXPECT_EQ(read("assets/patch_info.json"), NEWER);
    EXPECT_EQ(read("assets/extra.txt"), "extra");

    fs::remove(m_Package);
    // Content kept from the last read must not answer for a package that has been deleted.
    EXPECT_NE(read("assets/extra.txt").find("cannot open archive"), std::string::npos);
}

TEST_F(WebRequestTest, ReadsAreHandedOverInTheFramesTheirSizesSetNotWhenTheWorkerFinished)
{
    // Each file takes three quarters of the file worker's share of a frame:
    // the first is handed over in the next frame, the second when the second
    // frame's share is used up, the third in the third frame, however early
    // the worker had them ready (Wait makes sure it had). A small read asked
    // for with them comes after them.
    const std::size_t size = std::size_t(Engine::FileJob::FRAME_BYTES * 3 / 4);
    std::vector<std::shared_ptr<WebRequest>> requests;
    for (int i = 0; i < 3; ++i) {
        const std::string name = "big" + std::to_string(i);
        // Each file is filled with its own letter, so the 'c' checked at the end tells the third
        // file from the others.
        std::ofstream(m_Dir / name, std::ios::binary) << std::string(size, char('a' + i));
        requests.push_back(WebRequest::Get(FileUrl(name)));
    }
    requests.push_back(WebRequest::Get(FileUrl("hello.txt")));
    for (auto& r : requests)
        r->Wait();
    // One row for each frame, one column for each request in the order asked for.
    const bool expected[][4] = {{true, false, false, false}, {true, true, false, false}, {true, true, true, true}};
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        AsyncOperation::PollAll();
        for (std::size_t i = 0; i < requests.size(); ++i)
            EXPECT_EQ(requests[i]->IsDone(), expected[frame][i]) << i;
    }
    EXPECT_EQ(requests[2]->Bytes().size(), size);
    EXPECT_EQ(requests[2]->Bytes()[0], 'c');
    EXPECT_EQ(requests[3]->Text(), "hello, file");
}
