/*
 * Tests the TCP connection underneath Network, often by reading its buffer positions through
 * TcpSocketProbe. Outgoing payloads get a two-byte length and wait in a send buffer; incoming
 * bytes collect between m_RecvHead and m_RecvTail until a whole frame can be cut out. Bytes can
 * arrive and sends can finish without any pump, but handlers and event listeners are served from
 * the frame loop, so the tests choose between waiting with a pumper, with the socket's own Update,
 * or with neither. The socket exists only once StartTcp has run.
 */
#include "NetTestSupport.h"

using namespace nettest;

namespace {

// One client connection through the front end and the server end of it.
class TcpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        net.AddProtoDecoder(DecodeRaw);
        net.RegisterCmd(1, [this](const std::shared_ptr<ProtoBase>& proto) {
            received.push_back(static_cast<RawMessage&>(*proto).body);
        });
    }

    void Pump()
    {
        net.Update();
        EventDispatcher::Update();
    }
    std::function<void()> Pumper()
    {
        return [this] { Pump(); };
    }

    void ConnectToPeer()
    {
        net.StartTcp("127.0.0.1", peer.Port());
        net.Connect();
        ASSERT_TRUE(peer.Accept(Pumper()));
        ASSERT_TRUE(WaitFor([&] { return net.IsConnected(); }, Pumper())) << log.Dump();
    }

    TcpSocket& Socket() { return *net.GetTcpSocket(); }
    detail::TcpCore& Core() { return TcpSocketProbe::Core(Socket()); }

    // Bypasses Network and its message types: the payload goes out as given, with only the
    // two-byte length added. The buffer is handed over to SendMessage and not disposed here.
    void SendPayload(const Bytes& payload)
    {
        ByteBuffer* buffer = ByteBuffer::GetFromPool(int32_t(payload.size()));
        buffer->WriteBytes(payload);
        Socket().SendMessage(buffer);
    }

    static Bytes TextFrame(int16_t type, std::string_view text)
    {
        return Frame(Payload(type, Bytes(text.begin(), text.end())));
    }

    LogCapture log;
    EventLog events;
    Network net;
    LoopbackPeer peer;
    std::vector<Bytes> received;
};

} // namespace

TEST_F(TcpTest, ConnectsAndFramesOutgoingMessages)
{
    ConnectToPeer();
    ASSERT_TRUE(WaitFor([&] { return events.Count(SysEvent::SYS_TCP_CONNECT) == 1; }, Pumper()));
    EXPECT_TRUE(log.Contains(LogLevel::Info, "Connected!"));
    EXPECT_TRUE(log.Contains(LogLevel::Info, "---> Connect..."));

    RawMessage message(1, Bytes{0xA1, 0xA2, 0xA3});
    net.SendTcp(message);
    Bytes wire;
    ASSERT_TRUE(peer.Read(7, wire, Pumper()));
    // The length 5 covers type and body but not itself.
    EXPECT_EQ(wire, (Bytes{0x00, 0x05, 0x00, 0x01, 0xA1, 0xA2, 0xA3}));
}

TEST_F(TcpTest, AFrameSplitOverThreeReceivesIsDeliveredOnceWhenItsLastByteArrives)
{
    ConnectToPeer();
    Bytes frame = Frame(Payload(1, Bytes{0xB1, 0xB2, 0xB3}));
    ASSERT_EQ(frame.size(), 7u);
    // The cuts fall inside the length field and just before the last byte, so one wait has an
    // unreadable length and the other a known length with an incomplete payload.
    std::vector<Bytes> parts{{frame[0]}, {frame[1], frame[2], frame[3], frame[4], frame[5]}, {frame[6]}};
    int32_t arrived = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        peer.Write(parts[i]);
        arrived += int32_t(parts[i].size());
        ASSERT_TRUE(WaitFor([&] { return Core().m_RecvTail.load() == arrived; }, Pumper()));
        // The bytes may have arrived after the last Update of the wait; this pump makes sure the
        // frame loop has looked at them.
        Pump();
        if (i + 1 < parts.size()) {
            EXPECT_TRUE(received.empty()) << "after part " << i;
            ByteBuffer* none = nullptr;
            // An incomplete frame reports Empty, leaves the pointer alone and does not move the
            // head, so the next try starts at the length again.
            EXPECT_EQ(Socket().TryGetData(none), RecvDataResult::Empty);
            EXPECT_EQ(none, nullptr);
            EXPECT_EQ(Core().m_RecvHead, 0);
        }
    }
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], (Bytes{0xB1, 0xB2, 0xB3}));
    EXPECT_EQ(Core().m_RecvHead, 7);
    Pump();
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(TcpTest, AFrameFillingTheWholeReceiveBufferIsDeliveredAndTheConnectionLives)
{
    ConnectToPeer();
    // 10236 bytes of body, 2 of type and 2 of length make exactly 10240, the buffer's size.
    Bytes largest = Payload(1, Bytes(10236, 0x66));
    // Buffered whole before the frame loop looks: the receive buffer is full.
    peer.Write(Concat({Frame(largest), TextFrame(1, "next")}));
    ASSERT_TRUE(WaitFor([&] { return Core().m_RecvTail.load() == TcpSocket::BUFFER_LEN; },
                        [&] { Socket().Update(); }));
    // The second frame had no room and gets in only once the first is cut out. A full buffer that
    // holds a complete frame must not end the connection.
    ASSERT_TRUE(WaitFor([&] { return received.size() == 2; }, Pumper())) << log.Dump();
    EXPECT_EQ(received[0], Bytes(10236, 0x66));
    EXPECT_EQ(received[1], (Bytes{'n', 'e', 'x', 't'}));
    EXPECT_TRUE(net.IsConnected());
    EXPECT_EQ(events.Count(SysEvent::SYS_TCP_EXCEPTION), 0);
}

TEST_F(TcpTest, PayloadOf10238BytesFitsAnd10239RaisesBufferFull)
{
    // No connection is needed: SendMessage only queues here, and 10238 plus the 2-byte length
    // lands exactly on 10240.
    TcpSocket exact;
    ByteBuffer* fits = ByteBuffer::GetFromPool(10238);
    fits->WriteBytes(Bytes(10238, 0x11));
    exact.SendMessage(fits);
    EXPECT_EQ(TcpSocketProbe::Core(exact).m_SendTail, TcpSocket::BUFFER_LEN);

    TcpSocket empty;
    ByteBuffer* tooLarge = ByteBuffer::GetFromPool(10239);
    tooLarge->WriteBytes(Bytes(10239, 0x22));
    try {
        empty.SendMessage(tooLarge);
        FAIL() << "no BufferFullExcpetion";
    } catch (const BufferFullExcpetion& e) {
        EXPECT_STREQ(e.what(), "CSocket buffer is full: buffer size = 10240,used start = 0 used end = 0");
        EXPECT_EQ(e.ToString(), e.what());
        EXPECT_EQ(e.mObjArray, (std::array<int32_t, 3>{0, 0, 10240}));
    }
    // The message was dropped, the connection object is unchanged.
    EXPECT_EQ(TcpSocketProbe::Core(empty).m_SendTail, 0);
    EXPECT_TRUE(tooLarge->GetBuffer().empty());
}

TEST_F(TcpTest, SendBufferCompactsOnceEverythingQueuedWasSent)
{
    ConnectToPeer();
    // 8998 plus the length is 9000, leaving 1240 bytes free at the end, too few for the 2002 bytes
    // of the next frame.
    SendPayload(Bytes(8998, 0x33));
    ASSERT_TRUE(WaitFor(
        [&] { return !Core().m_IsSending.load() && Core().m_SendHead.load() == 9000; }, Pumper()));
    // Finishing a send does not rewind the positions; that happens when the next message is
    // queued.
    EXPECT_EQ(Core().m_SendTail, 9000);

    Bytes second(2000);
    for (size_t i = 0; i < second.size(); ++i)
        second[i] = uint8_t(i * 7);
    SendPayload(second);
    EXPECT_EQ(Core().m_SendHead.load(), 0);
    EXPECT_EQ(Core().m_SendTail, 2002);

    Bytes wire;
    ASSERT_TRUE(peer.Read(9000 + 2002, wire, Pumper()));
    EXPECT_EQ(Bytes(wire.begin() + 9000, wire.end()), Frame(second));
}

TEST_F(TcpTest, PeerCloseEndsInShutdownWithTheExceptionEvent)
{
    ConnectToPeer();
    peer.Close();
    ASSERT_TRUE(WaitFor([&] { return Socket().GetState() == SocketState::ShutDown; }, Pumper()));
    ASSERT_TRUE(WaitFor([&] { return events.Count(SysEvent::SYS_TCP_EXCEPTION) == 1; }, Pumper()));
    EXPECT_EQ(int32_t(Socket().SocketErrorCode()), 10058);
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "On Error State : Shutdown"));
    EXPECT_TRUE(log.Contains(LogLevel::Info, "[info]Socket Shutdown!"));
    EXPECT_FALSE(net.IsConnected());
}

// A length field above 10238 (0x27FF is 10239) or negative (0x8000) can
// never be cut out: the connection ends at once with an error naming the
// fault, not later as if the peer had closed.
class TcpFrameLengthTest : public TcpTest, public ::testing::WithParamInterface<Bytes> {};

TEST_P(TcpFrameLengthTest, ALengthThatCanNeverFitEndsTheConnectionAtOnceAsAProtocolFault)
{
    ConnectToPeer();
    // Only 16 bytes follow, far fewer than a frame of 10239 would need, so the error has to come
    // from the length itself and not from a buffer that fills up.
    peer.Write(Concat({GetParam(), Bytes(16, 0x11)}));
    ASSERT_TRUE(WaitFor([&] { return Socket().GetState() == SocketState::ShutDown; }, Pumper())) << log.Dump();
    EXPECT_EQ(Socket().SocketErrorCode(), SocketError::MessageSize);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "protocol fault: frame length")) << log.Dump();
    EXPECT_TRUE(received.empty());
    ASSERT_TRUE(WaitFor([&] { return events.Count(SysEvent::SYS_TCP_EXCEPTION) == 1; }, Pumper()));
}

INSTANTIATE_TEST_SUITE_P(Lengths, TcpFrameLengthTest, ::testing::Values(Bytes{0x27, 0xFF}, Bytes{0x80, 0x00}));

TEST_F(TcpTest, BetweenPumpsBytesAreTakenInAndAPeerCloseEndsTheConnection)
{
    ConnectToPeer();
    // Pumps that find the socket empty, and then none at all.
    for (int i = 0; i < 3; ++i)
        Pump();
    Bytes frame = TextFrame(1, "unpumped");
    peer.Write(frame);
    // No pumper is passed, so the bytes must be taken in without the frame loop.
    ASSERT_TRUE(WaitFor([&] { return Core().m_RecvTail.load() == int32_t(frame.size()); }));
    EXPECT_TRUE(received.empty());
    peer.Close();
    ASSERT_TRUE(WaitFor([&] { return Socket().GetState() == SocketState::ShutDown; })) << log.Dump();
    EXPECT_EQ(int32_t(Socket().SocketErrorCode()), 10058);
    // The event still waits for the frame loop.
    EXPECT_EQ(events.Count(SysEvent::SYS_TCP_EXCEPTION), 0);
    Pump();
    EXPECT_EQ(events.Count(SysEvent::SYS_TCP_EXCEPTION), 1);
}

// A socket that takes no more bytes leaves the send to the completion
// thread: it finishes while the frame loop does not pump, in order, and the
// frame loop takes the socket back when it pumps again, for bytes that arrived
// in the pause and after it.
TEST_F(TcpTest, ASendTheSocketCannotTakeFinishesWithoutPumpsAndPumpingResumes)
{
    ConnectToPeer();
    std::error_code ec;
    // Small buffers on both ends make the kernel stop taking bytes after a few messages while the
    // peer is not reading.
    Core().m_Socket->set_option(asio::socket_base::send_buffer_size(4096), ec);
    peer.Socket().set_option(asio::socket_base::receive_buffer_size(4096), ec);
    Bytes expected;
    ASSERT_TRUE(WaitFor([&] {
        // Asking first keeps SendMessage from throwing on a full buffer: one frame takes 10002 of
        // the 10240 bytes, so the next fits only after it has left.
        if (Socket().CanSend(10000)) {
            // A frame is 10002 bytes, so the division gives the number of frames so far: 0, 1, 2
            // and so on. Each payload is filled with its number, which exposes reordering.
            Bytes payload(10000, uint8_t(expected.size() / 10002));
            payload[0] = 0xEE;
            SendPayload(payload);
            expected = Concat({expected, Frame(payload)});
        }
        Socket().Update();
        return Core().m_IsSending.load();
    })) << log.Dump();

    Bytes wire;
    // Read without a pumper, so whatever is still queued can leave only through the completion
    // thread.
    ASSERT_TRUE(peer.Read(expected.size(), wire));
    EXPECT_TRUE(wire == expected) << "sent " << expected.size() << " bytes, the peer read them out of order";
    ASSERT_TRUE(WaitFor([&] { return !Core().m_IsSending.load(); }));
    EXPECT_EQ(Core().m_SendHead.load(), Core().m_SendTail);

    Bytes paused = TextFrame(1, "in the pause");
    peer.Write(paused);
    ASSERT_TRUE(WaitFor([&] { return Core().m_RecvTail.load() == int32_t(paused.size()); })) << log.Dump();
    Pump();
    peer.Write(TextFrame(1, "pumped"));
    ASSERT_TRUE(WaitFor([&] { return received.size() == 2; }, Pumper())) << log.Dump();
    EXPECT_EQ(received[0], (Bytes{'i', 'n', ' ', 't', 'h', 'e', ' ', 'p', 'a', 'u', 's', 'e'}));
    EXPECT_EQ(received[1], (Bytes{'p', 'u', 'm', 'p', 'e', 'd'}));
    EXPECT_TRUE(net.IsConnected());
    EXPECT_EQ(events.Count(SysEvent::SYS_TCP_EXCEPTION), 0);
}

TEST_F(TcpTest, RefusedConnectLeavesTheErrorStateWithoutAnEvent)
{
    net.StartTcp("127.0.0.1", ClosedPort());
    net.Connect();
    ASSERT_TRUE(WaitFor([&] { return Socket().IsErrorState(); }, Pumper()));
    EXPECT_EQ(int32_t(Socket().SocketErrorCode()), 10061);
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "ConnectionRefused (10061)"));
    // A late event would need some pumps to show, so its absence is checked after twenty.
    for (int i = 0; i < 20; ++i)
        Pump();
    EXPECT_TRUE(events.events.empty());

    // The owner shuts the failed connection down before trying again.
    Socket().Shutdown();
    EXPECT_EQ(Socket().GetState(), SocketState::ShutDown);
    // Shutdown keeps the original error code, so the cause stays readable.
    EXPECT_EQ(int32_t(Socket().SocketErrorCode()), 10061);
}

TEST_F(TcpTest, NameThatDoesNotResolveEndsInTheErrorStateWithTheEvent)
{
    // The .invalid domain is reserved and cannot be registered, so the name never resolves to a
    // server.
    net.StartTcp("no-such-host.invalid", 4000);
    net.Connect();
    // The lookup waits on the calling thread, so the outcome is there at once.
    EXPECT_EQ(Socket().GetState(), SocketState::ShutDown);
    auto code = Socket().SocketErrorCode();
    // An offline resolver answers "try again" instead of "not found".
    EXPECT_TRUE(code == SocketError::HostNotFound || code == SocketError::TryAgain) << int32_t(code);
    EXPECT_TRUE(log.Contains(LogLevel::Error, SocketErrorName(code)));
    Pump();
    EXPECT_EQ(events.Count(SysEvent::SYS_TCP_EXCEPTION), 1);
    // A port above 65535 is rejected with an exception instead of being cut to 16 bits, which
    // would give 4464.
    EXPECT_THROW(Socket().SendConnect("127.0.0.1", 70000, 0), std::out_of_range);
}

TEST_F(TcpTest, NotConnectedErrorSkipsTheSocketShutdownCall)
{
    ConnectToPeer();
    Socket().SetErrorState(SocketError::NotConnected);
    EXPECT_EQ(Socket().GetState(), SocketState::ShutDown);
    EXPECT_EQ(Socket().SocketErrorCode(), SocketError::NotConnected);
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "On Error State : NotConnected"));
    // For this error the shutdown call, and with it the log line, is left out; state, warning and
    // event are as usual.
    EXPECT_FALSE(log.Contains(LogLevel::Info, "Socket Shutdown!"));
    Pump();
    EXPECT_EQ(events.Count(SysEvent::SYS_TCP_EXCEPTION), 1);
    // The dropped socket is released all the same: the peer sees the close.
    EXPECT_TRUE(WaitFor([&] {
        uint8_t byte;
        std::error_code ec;
        // Non-blocking, so a read without data returns an error at once and the wait can poll
        // until eof, the sign of an orderly close.
        peer.Socket().non_blocking(true);
        peer.Socket().read_some(asio::buffer(&byte, 1), ec);
        return ec == asio::error::eof;
    }));
}

TEST_F(TcpTest, TrafficCountersFollowTheNetworkType)
{
    // The counters are static and shared by all sockets, so they are reset at the start and the
    // end of this test.
    TcpSocket::ResetStatistics();
    ConnectToPeer();
    auto exchange = [&](const Bytes& body) {
        RawMessage message(1, body);
        net.SendTcp(message);
        Bytes wire;
        ASSERT_TRUE(peer.Read(body.size() + 4, wire, Pumper()));
        size_t before = received.size();
        // The reply's body is two bytes longer than the one sent, so the totals differ: for 3
        // bytes, 7 go out and 2 + 2 + 5 = 9 come in.
        peer.Write(Frame(Payload(1, Bytes(body.size() + 2, 0x44))));
        ASSERT_TRUE(WaitFor([&] { return received.size() == before + 1; }, Pumper()));
        // The send's completion may still be on its way after the peer has read.
        ASSERT_TRUE(WaitFor([&] { return !Core().m_IsSending.load(); }, Pumper()));
    };
    // NetworkTypeID is still at its default here, and traffic under it is counted in neither slot.
    exchange(Bytes{1, 2, 3});
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(TcpSocket::mSendByteCount[i].load(), 0);
        EXPECT_EQ(TcpSocket::mRecvByteCount[i].load(), 0);
    }

    Socket().NetworkTypeID = 1;
    exchange(Bytes{1, 2, 3});
    EXPECT_EQ(TcpSocket::mSendByteCount[1].load(), 7);
    EXPECT_EQ(TcpSocket::mRecvByteCount[1].load(), 9);
    EXPECT_EQ(TcpSocket::mSendByteCount[0].load(), 0);
    EXPECT_EQ(TcpSocket::mRecvByteCount[0].load(), 0);
    TcpSocket::ResetStatistics();
    EXPECT_EQ(TcpSocket::mRecvByteCount[1].load(), 0);
}
