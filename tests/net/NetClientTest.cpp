/*
 * Runs the program named by KW_NETCLIENT as a child process and judges it by its exit code and
 * printed output. For the successful run it talks over loopback to an echo server that lives on a
 * thread of the test process; for the failing ones an option is left out or nothing listens on the
 * port.
 */
#include "NetTestSupport.h"

#include <asio/ip/tcp.hpp>

#include <array>
#include <cstdio>
#include <sys/wait.h>

using namespace nettest;

namespace {

// An echo server on its own thread: every connection gets back what it sends.
class EchoServer {
public:
    // Port 0 lets the system choose a free port, which Port() then reports.
    EchoServer() : m_Acceptor(m_Context, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0))
    {
        // The first accept must be pending before the thread starts, since run() returns at once
        // when it has no work.
        Accept();
        m_Thread = std::thread([this] { m_Context.run(); });
    }
    ~EchoServer()
    {
        // The thread is stopped and joined before the acceptor and the context it uses are
        // destroyed.
        m_Context.stop();
        m_Thread.join();
    }

    int32_t Port() const { return m_Acceptor.local_endpoint().port(); }

private:
    struct Session : std::enable_shared_from_this<Session> {
        explicit Session(asio::ip::tcp::socket s) : socket(std::move(s)) {}
        void Read()
        {
            // The handler's shared pointer keeps the session alive while an operation is pending;
            // after an error no new one starts and the session goes away.
            socket.async_read_some(asio::buffer(data), [self = shared_from_this()](std::error_code ec, size_t n) {
                if (ec)
                    return;
                // The next read starts only when all n bytes are written, because both directions
                // use the same array.
                asio::async_write(self->socket, asio::buffer(self->data, n),
                                  [self](std::error_code ec, size_t) {
                                      if (!ec)
                                          self->Read();
                                  });
            });
        }
        asio::ip::tcp::socket socket;
        std::array<uint8_t, 16384> data;
    };

    void Accept()
    {
        m_Acceptor.async_accept([this](std::error_code ec, asio::ip::tcp::socket socket) {
            if (ec)
                return;
            std::make_shared<Session>(std::move(socket))->Read();
            // Each accept takes one connection, so it is started again for the next.
            Accept();
        });
    }

    asio::io_context m_Context;
    asio::ip::tcp::acceptor m_Acceptor;
    std::thread m_Thread;
};

struct ClientRun {
    int exitCode;
    std::string output;
};

ClientRun NetClient(const std::string& arguments)
{
    std::string command = std::string(KW_NETCLIENT) + " " + arguments + " 2>&1";
    ClientRun run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char chunk[512];
    // Reads until the child closes its output, so a talkative child cannot block on a full pipe
    // before pclose waits for it.
    while (size_t n = fread(chunk, 1, sizeof chunk, pipe))
        run.output.append(chunk, n);
    int status = pclose(pipe);
    // A child ended by a signal has no exit code and counts as -1, like a failed popen.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace

#ifdef KW_NETCLIENT

TEST(NetClient, EchoesEveryMessageAndReportsTheRate)
{
    EchoServer server;
    ClientRun run = NetClient("--host 127.0.0.1 --port " + std::to_string(server.Port()) +
                        " --count 2000 --size 300 --timeout 60");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("received 2000 of 2000 messages of 300 bytes"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("messages/s"), std::string::npos);
}

TEST(NetClient, ExitsNonZeroWhenAnOptionIsMissingOrTheConnectionFails)
{
    ClientRun missing = NetClient("--host 127.0.0.1 --port 1 --count 5");
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_NE(missing.output.find("--size"), std::string::npos) << missing.output;

    ClientRun refused = NetClient("--host 127.0.0.1 --port " + std::to_string(ClosedPort()) + " --count 5 --size 8");
    EXPECT_EQ(refused.exitCode, 2) << refused.output;
    EXPECT_NE(refused.output.find("ConnectionRefused (10061)"), std::string::npos) << refused.output;
}

#endif
