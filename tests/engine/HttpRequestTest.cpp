// HTTP(S) web requests against a real server on 127.0.0.1 (the test web
// server of tests/support, started per suite and stopped with it).
#include "engine/core/Settings.h"
#include "engine/io/WebRequest.h"
#include "engine/runtime/AsyncOperation.h"
#include "engine/runtime/FrameLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using Engine::AsyncOperation;
using Engine::WebRequest;
using Engine::WebRequestOptions;

namespace {

namespace fs = std::filesystem;

// One server process: started with the given flags, its port read from the
// file it writes, ended by its id.
class TestServer {
public:
    // Blocks until the server has written its port file, for about 30 s at most (600 waits of 50
    // ms). A failed start does not throw: the port stays 0, and the tests check for that before
    // they use it.
    TestServer(const fs::path& dir, const std::string& name, std::vector<std::string> flags)
    {
        // Named after the server, so several servers can share one directory without reading each
        // other's port.
        const fs::path portFile = dir / (name + ".port");
        std::vector<std::string> args = {"python3", KW_SOURCE_DIR "/tests/support/webserver.py", "--root",
                                         (dir / "www").string(), "--port-file", portFile.string(), "--lifetime", "300"};
        args.insert(args.end(), flags.begin(), flags.end());
        // argv points into the strings of args, so args must not change from here until the spawn
        // call has returned.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        // The argument list has no length of its own; the null pointer marks its end.
        argv.push_back(nullptr);
        // posix_spawnp returns an error number on failure and may leave the id unspecified, so -1
        // is set by hand. The wait below and the destructor both test for it.
        if (posix_spawnp(&m_Pid, "python3", nullptr, nullptr, argv.data(), environ) != 0)
            m_Pid = -1;
        for (int i = 0; i < 600 && m_Pid > 0 && !fs::exists(portFile); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // If the file is missing or holds no number, the extraction fails at once and m_Port keeps
        // its 0.
        std::ifstream(portFile) >> m_Port;
    }
    ~TestServer()
    {
        // The guard matters: kill with -1 would signal every process this user may signal. waitpid
        // then reaps the child, so it has really ended before the suite removes the directory it
        // serves.
        if (m_Pid > 0) {
            ::kill(m_Pid, SIGTERM);
            ::waitpid(m_Pid, nullptr, 0);
        }
    }
    int Port() const { return m_Port; }

private:
    pid_t m_Pid = -1;
    int m_Port = 0;
};

// Reads in binary, so the bytes compare exactly. A file that cannot be opened gives an empty
// string, which fails a comparison with any expected content.
std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// An IPv4 address of this machine that is not a loopback one, or nothing.
std::string OutsideAddress()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    std::string found;
    // Ends at the first match. Loopback addresses are passed over by their 127. prefix; if nothing
    // else turns up the result is empty and the caller skips its test.
    for (ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
        // getifaddrs may list an interface with a null address, so that is checked before the
        // family is read.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
        if (!std::string_view(text).starts_with("127."))
            found = text;
    }
    ::freeifaddrs(list);
    return found;
}

// True only when the shell reports exit status 0. The redirection is appended to the text, so in a
// chain joined by && it applies to the last command alone.
bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

class HttpRequestTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id keeps test runs going on at the same time apart; the removal below clears
        // what an earlier process with the same id may have left.
        s_Dir = fs::temp_directory_path() / ("kwhttp-" + std::to_string(::getpid()));
        fs::remove_all(s_Dir);
        fs::create_directories(s_Dir / "www" / "sub");
        std::ofstream(s_Dir / "www" / "hello.txt", std::ios::binary) << "hello, web";
        std::string big;
        // 204800 letters whose pattern shifts by one every 1000 bytes: index 1000 gives 7001 % 26
        // = 7, 'h', where the plain repeat would give 'g'. Pieces joined at a wrong offset
        // therefore tend to show up in the comparison.
        for (int i = 0; i < 200 * 1024; ++i)
            big.push_back(char('a' + (i * 7 + i / 1000) % 26));
        std::ofstream(s_Dir / "www" / "sub" / "big.bin", std::ios::binary) << big;
        s_Big = big;

        // A certificate authority of the test's own, and the server's
        // certificate for 127.0.0.1 signed by it.
        const std::string d = s_Dir.string();
        // The steps are chained, so the first failure, such as a missing openssl, leaves this
        // false. Then no HTTPS server is started and only the TLS test is skipped.
        s_HaveTls =
            Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=kw-test-ca -keyout " + d + "/ca.key -out " +
                d + "/ca.pem") &&
            Shell("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + d + "/server.key -out " + d +
                "/server.csr") &&
            Shell("printf 'subjectAltName=IP:127.0.0.1\\n' > " + d + "/san.ext && openssl x509 -req -in " + d +
                "/server.csr -CA " + d + "/ca.pem -CAkey " + d + "/ca.key -CAcreateserial -days 2 -extfile " + d +
                "/san.ext -out " + d + "/server.pem");

        // Tests rely on these values: 50000 is the size expected of the kept .part file, and the
        // time-out test must give up well within the 10 seconds of --slow. Change them together.
        s_Http = new TestServer(s_Dir, "http",
                                {"--slow", "10", "--drop-after", "50000", "--trickle", "0.002", "--drip", "0.4"});
        if (s_HaveTls)
            s_Https = new TestServer(s_Dir, "https",
                                     {"--cert", d + "/server.pem", "--key", d + "/server.key"});
    }
    static void TearDownTestSuite()
    {
        // Servers go before the directory they serve. Those never started are null, which delete
        // accepts.
        delete s_Http;
        delete s_Https;
        delete s_Outside;
        // If the suite is repeated in one process, the redirect test starts its server only when
        // s_Outside is null, so a stale pointer here would be used after its deletion.
        s_Http = s_Https = s_Outside = nullptr;
        fs::remove_all(s_Dir);
    }
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test builds a URL with
        // port 0.
        ASSERT_GT(s_Http->Port(), 0) << "the test web server did not start";
        // Finishes operations an earlier test left pending, so they cannot complete in the middle
        // of this one.
        while (AsyncOperation::PendingCount() > 0)
            AsyncOperation::PollAll();
        Engine::Settings::Clear("web.ca_file");
    }
    void TearDown() override { Engine::Settings::Clear("web.ca_file"); }

    static std::string Url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(s_Http->Port()) + path; }

    // Polls as frames do until the request is done; returns the polls taken.
    // Bounded by wall-clock time, not by a count that a loaded machine could
    // run through too fast.
    static int Complete(const std::shared_ptr<WebRequest>& request, double seconds = 60)
    {
        // Running out of time is not reported here: the loop just ends, so callers check IsDone or
        // the outcome themselves. The 2 ms sleep gives the network worker time between polls.
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        int polls = 0;
        while (!request->IsDone() && std::chrono::steady_clock::now() < end) {
            AsyncOperation::PollAll();
            ++polls;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return polls;
    }

    static inline fs::path s_Dir;
    static inline std::string s_Big;
    static inline bool s_HaveTls = false;
    static inline TestServer* s_Http = nullptr;
    // Started by the redirect test when it first needs it, then kept until the suite ends.
    static inline TestServer* s_Outside = nullptr;
    static inline TestServer* s_Https = nullptr;
};

} // namespace

TEST_F(HttpRequestTest, TextCodesAndHeadersArriveOnALaterPoll)
{
    auto request = WebRequest::Get(Url("/hello.txt"));
    // The transfer runs on the network worker: the frame that started it
    // never sees it done.
    EXPECT_FALSE(request->IsDone());
    AsyncOperation::PollAll();
    Complete(request);
    ASSERT_TRUE(request->IsDone());
    EXPECT_EQ(request->Error(), "");
    EXPECT_EQ(request->Text(), "hello, web");
    EXPECT_EQ(request->ResponseCode(), 200);
    EXPECT_EQ(request->GetResponseHeader("X-Test"), "kw");
    // The body "hello, web" is 10 bytes long.
    EXPECT_EQ(request->GetResponseHeader("content-length"), "10");
    EXPECT_EQ(request->Progress(), 1.0f);
}

TEST_F(HttpRequestTest, FailuresEndWithTheirReason)
{
    // The error is a part of the message to look for, not all of it. Code 0 stands for a request
    // that never got an HTTP answer, as with the refused connection of the last case.
    struct Case {
        std::string url;
        long code;
        std::string error;
    } cases[] = {
        {Url("/missing.txt"), 404, "HTTP 404"},
        {Url("/../../etc/passwd"), 404, "HTTP 404"},
        {"http://127.0.0.1:1/nothing", 0, "127.0.0.1:1/nothing:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto request = WebRequest::Get(c.url);
        Complete(request);
        ASSERT_TRUE(request->IsDone());
        EXPECT_EQ(request->ResponseCode(), c.code);
        EXPECT_NE(request->Error().find(c.error), std::string::npos) << request->Error();
    }
    // The 404 keeps the server's page for whoever wants to show it.
    auto missing = WebRequest::Get(Url("/missing.txt"));
    Complete(missing);
    EXPECT_EQ(missing->Text(), "not found\n");
}

TEST_F(HttpRequestTest, RedirectsAreFollowedWithinTheirLimit)
{
    auto followed = WebRequest::Get(Url("/redirect/hello.txt"));
    Complete(followed);
    EXPECT_EQ(followed->Error(), "");
    EXPECT_EQ(followed->ResponseCode(), 200);
    EXPECT_EQ(followed->Text(), "hello, web");

    // With no redirects allowed, the 302 itself is the result and its headers stay readable.
    WebRequestOptions none;
    none.maxRedirects = 0;
    auto stopped = WebRequest::Get(Url("/redirect/hello.txt"), none);
    Complete(stopped);
    EXPECT_EQ(stopped->ResponseCode(), 302);
    EXPECT_EQ(stopped->GetResponseHeader("location"), "/hello.txt");
}

TEST_F(HttpRequestTest, DownloadReportsProgressOverSeveralFrames)
{
    WebRequestOptions options;
    // Nothing here creates the "out" directory; the request has to make it.
    options.downloadPath = (s_Dir / "out" / "big.bin").string();
    auto request = WebRequest::Get(Url("/trickle/sub/big.bin"), options);
    std::vector<std::pair<std::uint64_t, std::int64_t>> reports;
    int completions = 0;
    // The callbacks capture by reference. A copy of the shared pointer stored inside the request's
    // own callback would keep the request alive for good.
    request->SetOnProgress([&](std::uint64_t got, std::int64_t total) { reports.emplace_back(got, total); });
    request->SetOnComplete([&] {
        ++completions;
        EXPECT_TRUE(request->IsDone());
    });
    Complete(request);
    ASSERT_TRUE(request->IsDone());
    EXPECT_EQ(request->Error(), "");
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(request->Bytes().empty());
    EXPECT_EQ(Slurp(options.downloadPath), s_Big);
    // 200 pieces a few milliseconds apart cannot all land in one frame.
    ASSERT_GE(reports.size(), 2u);
    // Strictly rising counts mean that no report repeats the one before it.
    for (std::size_t i = 1; i < reports.size(); ++i)
        EXPECT_GT(reports[i].first, reports[i - 1].first);
    EXPECT_EQ(reports.back().first, s_Big.size());
    EXPECT_EQ(reports.back().second, std::int64_t(s_Big.size()));
}

TEST_F(HttpRequestTest, ADroppedDownloadResumesWithARangeRequest)
{
    WebRequestOptions options;
    options.downloadPath = (s_Dir / "resume" / "big.bin").string();
    options.resume = true;
    // Starts without a .part file, so the first request cannot itself become a resume.
    fs::remove_all(s_Dir / "resume");

    auto dropped = WebRequest::Get(Url("/drop/sub/big.bin"), options);
    Complete(dropped);
    EXPECT_TRUE(dropped->HasError());
    // The part is kept for the resume; the file itself is not there yet.
    EXPECT_FALSE(fs::exists(options.downloadPath));
    EXPECT_EQ(fs::file_size(options.downloadPath + ".part"), 50000u);

    auto resumed = WebRequest::Get(Url("/sub/big.bin"), options);
    Complete(resumed);
    EXPECT_EQ(resumed->Error(), "");
    EXPECT_TRUE(resumed->Resumed());
    EXPECT_EQ(resumed->ResponseCode(), 206);
    // Counts the whole file of 204800 bytes, including the 50000 kept from the first try, not just
    // the 154800 fetched now.
    EXPECT_EQ(resumed->ReceivedBytes(), s_Big.size());
    EXPECT_EQ(Slurp(options.downloadPath), s_Big);

    // Without resume the same file is fetched whole again.
    options.resume = false;
    auto whole = WebRequest::Get(Url("/sub/big.bin"), options);
    Complete(whole);
    EXPECT_FALSE(whole->Resumed());
    EXPECT_EQ(whole->ResponseCode(), 200);
    EXPECT_EQ(Slurp(options.downloadPath), s_Big);
}

// A download stops at its size limit (announced or not), at its deadline
// and when it runs slower than its low-speed limit; whatever way it fails,
// the file it would have replaced is left as it was.
TEST_F(HttpRequestTest, DownloadsStopAtTheirLimitsAndLeaveTheFileAsItWas)
{
    // Builds the options of one case in a single expression, so each table row names only the
    // fields it changes.
    const auto with = [](auto change) {
        WebRequestOptions o;
        change(o);
        return o;
    };
    struct Case {
        const char* path;
        WebRequestOptions options;
        const char* error;
    } cases[] = {
        {"/endless/hello.txt", with([](auto& o) { o.maxBytes = 27000; }), "larger than 27000 bytes"},
        {"/sub/big.bin", with([](auto& o) { o.maxBytes = 1000; }), "larger than 1000 bytes"},
        {"/drip/hello.txt", with([](auto& o) { o.timeout = 1; }), "timed out"},
        {"/drip/hello.txt", with([](auto& o) { o.timeout = 0; o.idleTimeout = 1; o.lowSpeed = 100; }), "too slow"},
        {"/drop/sub/big.bin", with([](auto&) {}), "big.bin"},
    };
    const fs::path target = s_Dir / "limits" / "kept.bin";
    for (auto& c : cases) {
        SCOPED_TRACE(c.path);
        fs::create_directories(target.parent_path());
        // Written anew for each case, so damage done by one cannot pass for the result of another.
        std::ofstream(target, std::ios::binary) << "the installed file";
        c.options.downloadPath = target.string();
        const auto start = std::chrono::steady_clock::now();
        auto request = WebRequest::Get(Url(c.path), c.options);
        Complete(request, 20);
        ASSERT_TRUE(request->IsDone());
        EXPECT_NE(request->Error().find(c.error), std::string::npos) << request->Error();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
        EXPECT_EQ(Slurp(target), "the installed file");
        // These requests do not ask to resume, so no part may stay behind, unlike in the resume
        // test.
        EXPECT_FALSE(fs::exists(target.string() + ".part"));
        EXPECT_LE(request->ReceivedBytes(), c.options.maxBytes);
    }
}

// Every hop of a redirect passes the rule of the first URL: from this
// machine (or https) a redirect to plain http elsewhere is refused, before
// anything is asked of that server.
TEST_F(HttpRequestTest, ARedirectFromASecureUrlStaysSecure)
{
    const std::string outside = OutsideAddress();
    if (outside.empty())
        GTEST_SKIP() << "this machine has no address outside the loopback";
    // Bound to all interfaces, so it answers both at the outside address and, further down, as
    // localhost.
    if (!s_Outside)
        s_Outside = new TestServer(s_Dir, "outside", {"--bind", "0.0.0.0"});
    ASSERT_GT(s_Outside->Port(), 0);
    const std::string away = "http://" + outside + ":" + std::to_string(s_Outside->Port()) + "/hello.txt";
    // The server out there answers when asked directly.
    auto direct = WebRequest::Get(away);
    Complete(direct);
    ASSERT_EQ(direct->Error(), "");

    const fs::path target = s_Dir / "redirected.txt";
    std::ofstream(target, std::ios::binary) << "installed";
    WebRequestOptions options;
    options.downloadPath = target.string();
    auto refused = WebRequest::Get(Url("/goto/?to=" + away), options);
    Complete(refused);
    // The message must name the refused target; a mere connection error would not pass.
    EXPECT_NE(refused->Error().find("refused a redirect to " + away), std::string::npos) << refused->Error();
    EXPECT_EQ(Slurp(target), "installed");

    // Within the rule a redirect is followed, also to another local port.
    auto local = WebRequest::Get(Url("/goto/?to=http://localhost:" + std::to_string(s_Outside->Port()) + "/hello.txt"),
                                 options);
    Complete(local);
    EXPECT_EQ(local->Error(), "");
    EXPECT_EQ(Slurp(target), "hello, web");
}

TEST_F(HttpRequestTest, AnErrorAnswerNeverTouchesTheDownloadFile)
{
    const fs::path target = s_Dir / "keep.bin";
    std::ofstream(target, std::ios::binary) << "partial";
    WebRequestOptions options;
    options.downloadPath = target.string();
    // Even with resume on, the 404 page must be neither appended to the existing file nor put in
    // its place.
    options.resume = true;
    auto request = WebRequest::Get(Url("/missing.bin"), options);
    Complete(request);
    EXPECT_EQ(request->ResponseCode(), 404);
    EXPECT_EQ(Slurp(target), "partial");
}

TEST_F(HttpRequestTest, ASlowServerRunsIntoTheTimeOut)
{
    WebRequestOptions options;
    options.timeout = 0.5;
    auto request = WebRequest::Get(Url("/slow/hello.txt"), options);
    const auto start = std::chrono::steady_clock::now();
    Complete(request);
    ASSERT_TRUE(request->IsDone());
    EXPECT_NE(request->Error().find("timed out"), std::string::npos) << request->Error();
    // The server waits ten seconds; the request gave up long before.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(9));
}

TEST_F(HttpRequestTest, TlsVerifiesThePeer)
{
    if (!s_HaveTls)
        GTEST_SKIP() << "openssl could not make the test certificates";
    ASSERT_GT(s_Https->Port(), 0);
    const std::string url = "https://127.0.0.1:" + std::to_string(s_Https->Port()) + "/hello.txt";

    // Signed by an authority nobody trusts: refused.
    auto refused = WebRequest::Get(url);
    Complete(refused);
    EXPECT_TRUE(refused->HasError());
    // The handshake fails before any HTTP is exchanged, so there is no code and no body.
    EXPECT_EQ(refused->ResponseCode(), 0);
    EXPECT_TRUE(refused->Bytes().empty());

    // Takes effect for the next request: the same URL that was just refused is now accepted.
    Engine::Settings::Set("web.ca_file", (s_Dir / "ca.pem").string());
    auto trusted = WebRequest::Get(url);
    Complete(trusted);
    EXPECT_EQ(trusted->Error(), "");
    EXPECT_EQ(trusted->Text(), "hello, web");
}

TEST_F(HttpRequestTest, WaitBlocksUntilTheAnswerAndAbortEndsATransfer)
{
    auto waited = WebRequest::Get(Url("/hello.txt"));
    waited->Wait();
    EXPECT_TRUE(waited->IsFetched());
    EXPECT_EQ(waited->Text(), "hello, web");

    auto aborted = WebRequest::Get(Url("/slow/hello.txt"));
    aborted->Abort();
    // Five seconds is less than the server's ten-second delay, so a request done by then was ended
    // by the abort, not by an answer.
    Complete(aborted, 5);
    ASSERT_TRUE(aborted->IsDone());
    EXPECT_NE(aborted->Error().find("aborted"), std::string::npos) << aborted->Error();

    WebRequestOptions toFile;
    toFile.downloadPath = (s_Dir / "never.txt").string();
    // A file URL combined with a download path is expected to end in an error.
    auto local = WebRequest::Get("file://" + (s_Dir / "www" / "hello.txt").string(), toFile);
    Complete(local);
    EXPECT_TRUE(local->HasError());
}
