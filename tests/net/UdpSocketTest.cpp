/*
 * Exercises UdpSocket against a plain UDP endpoint on loopback. Incoming datagrams are received in
 * the background and queued as SYS_UDP_RECV_DATA events, which EventDispatcher::Update hands to
 * the fixture's listener; sends and their log lines need no pump. The event queue is shared
 * between tests, so the fixture drains it at both ends, and tests that start a receive finish by
 * disposing of the socket and waiting for that receive to end.
 */
#include "NetTestSupport.h"

#include <asio/ip/udp.hpp>

using namespace nettest;

namespace {

// A plain UDP endpoint on loopback, polled without blocking.
class UdpPeer {
public:
    // Port 0 lets the system pick a free port, which Port then reports.
    UdpPeer() : m_Socket(m_Context, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0))
    {
        m_Socket.non_blocking(true);
    }

    uint16_t Port() const { return m_Socket.local_endpoint().port(); }

    void SendTo(const Bytes& bytes, uint16_t port)
    {
        m_Socket.send_to(asio::buffer(bytes), asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    }

    bool Receive(Bytes& out)
    {
        return WaitFor([&] {
            uint8_t data[2048];
            asio::ip::udp::endpoint from;
            std::error_code ec;
            // Without data the non-blocking call sets an error, which counts as not yet; an empty
            // datagram sets none and is accepted with n at 0.
            size_t n = m_Socket.receive_from(asio::buffer(data), from, 0, ec);
            if (ec)
                return false;
            out.assign(data, data + n);
            return true;
        });
    }

private:
    asio::io_context m_Context;
    asio::ip::udp::socket m_Socket;
};

class UdpTest : public ::testing::Test, public IEventListener {
protected:
    void SetUp() override
    {
        // Events left over from earlier tests are used up before this listener is registered.
        EventDispatcher::Update();
        EventDispatcher::RegisterEvent(SysEvent::SYS_UDP_RECV_DATA, *this, [this](const std::any& data) {
            if (live)
                datagrams.push_back(std::any_cast<const UdpStateData&>(data));
        });
    }
    void TearDown() override
    {
        // The order matters: with live off, the Update discards what is still queued instead of
        // recording it, and only then is the listener removed.
        live = false;
        EventDispatcher::Update();
        Unregister(*this, {SysEvent::SYS_UDP_RECV_DATA});
    }

    // Stops the endpoint and waits for its last receive to end, so that no
    // late line reaches another test's log.
    void Finish(UdpSocket& socket)
    {
        socket.Dispose();
        EXPECT_TRUE(WaitFor([&] { return socket.OutstandingReceives() == 0; }));
    }

    LogCapture log;
    std::vector<UdpStateData> datagrams;
    bool live = true;
};

} // namespace

TEST_F(UdpTest, EachDatagramBecomesOneEventWithSenderAndBytes)
{
    UdpSocket socket("127.0.0.1", 0);
    ASSERT_NE(socket.Host().port, 0);
    socket.Start();
    UdpPeer peer;
    peer.SendTo(Bytes{1, 2, 3}, socket.Host().port);
    ASSERT_TRUE(WaitFor([&] { return datagrams.size() == 1; }, [] { EventDispatcher::Update(); }));
    EXPECT_EQ(datagrams[0].data, (Bytes{1, 2, 3}));
    EXPECT_EQ(datagrams[0].remote, (IPEndPoint{"127.0.0.1", peer.Port()}));

    // The next datagram arrives without any further call.
    peer.SendTo(Bytes{4}, socket.Host().port);
    ASSERT_TRUE(WaitFor([&] { return datagrams.size() == 2; }, [] { EventDispatcher::Update(); }));
    EXPECT_EQ(datagrams[1].data, Bytes{4});
    Finish(socket);
}

TEST_F(UdpTest, StartTwiceKeepsOneReceiveAndStopEndsIt)
{
    UdpSocket socket(0);
    socket.Start();
    socket.Start();
    EXPECT_TRUE(socket.IsRunning());
    EXPECT_EQ(socket.OutstandingReceives(), 1);

    socket.Stop();
    EXPECT_FALSE(socket.IsRunning());
    ASSERT_TRUE(WaitFor([&] { return socket.OutstandingReceives() == 0; }));
    // Stopping cancels the one pending receive, which logs its abort; a second Start that had
    // begun another receive would give two lines.
    EXPECT_EQ(log.Count(LogLevel::Error, "ReceiveDataAsync"), 1) << log.Dump();
    EXPECT_TRUE(log.Contains(LogLevel::Error, "OperationAborted"));

    // Stopped: the client is closed, so sending fails and is logged.
    socket.Send(Bytes{1}, IPEndPoint{"127.0.0.1", 9});
    EXPECT_EQ(log.Count(LogLevel::Error, "UdpSocket.Send"), 1);
    Finish(socket);
}

TEST_F(UdpTest, SendDeliversTheBytesAsOneDatagramAndLogsSuccess)
{
    UdpPeer peer;
    UdpSocket socket(0);
    socket.Send(Bytes{9, 8, 7, 6}, IPEndPoint{"127.0.0.1", peer.Port()});
    Bytes got;
    ASSERT_TRUE(peer.Receive(got));
    EXPECT_EQ(got, (Bytes{9, 8, 7, 6}));
    // Success is logged when the send completes, possibly after the peer has the data.
    ASSERT_TRUE(WaitFor([&] { return log.Contains(LogLevel::Info, "[info]send msg success."); }));

    // The text fails to parse inside Send, so the error is logged by the time it returns.
    socket.Send(Bytes{1}, IPEndPoint{"not an address", 1});
    EXPECT_TRUE(log.Contains(LogLevel::Error, "invalid address"));
    socket.Dispose();
    socket.Dispose();
    socket.Send(Bytes{1}, IPEndPoint{"127.0.0.1", peer.Port()});
    EXPECT_EQ(log.Count(LogLevel::Error, "the UDP client is closed"), 1);
}

TEST_F(UdpTest, BindFailuresGoToTheCaller)
{
    UdpSocket taken("127.0.0.1", 0);
    // In turn: a port in use, an address this machine does not have, a name instead of an address,
    // and a port above 65535.
    EXPECT_THROW(UdpSocket("127.0.0.1", taken.Host().port), std::system_error);
    EXPECT_THROW(UdpSocket("192.0.2.1", 0), std::system_error);
    EXPECT_THROW(UdpSocket("localhost", 0), std::system_error);
    EXPECT_THROW(UdpSocket(70000), std::out_of_range);
}

TEST_F(UdpTest, NetworkKeepsTheFirstUdpPeer)
{
    UdpPeer first;
    UdpPeer second;
    Network net;
    net.SendUdp(Bytes{0});
    EXPECT_TRUE(log.Contains(LogLevel::Error, "UDP Socket is not started."));
    // A failed start leaves nothing behind, so the StartUdp below counts as the first.
    EXPECT_THROW(net.StartUdp("not-an-ip", first.Port()), std::system_error);

    net.StartUdp("127.0.0.1", first.Port());
    net.StartUdp("127.0.0.1", second.Port());
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "UDP Socket has been started."));
    // The datagram arriving at the first peer shows that the second StartUdp changed nothing.
    net.SendUdp(Bytes{5, 5});
    Bytes got;
    ASSERT_TRUE(first.Receive(got));
    EXPECT_EQ(got, (Bytes{5, 5}));
}
