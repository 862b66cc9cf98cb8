/*
 * Drives the Network front end over real loopback connections and checks what callers see:
 * dispatch by command number, failing decoders and handlers, nested pumps, reconnects and
 * malformed streams. A LoopbackPeer plays the server; StartTcp sets the address, Connect opens the
 * connection, and pumping Network::Update and then EventDispatcher::Update moves bytes to handlers
 * and events to listeners. Some tests first hold the bytes in the receive buffer so that a single
 * Update has to work through several frames. The last tests cover base64 helpers and small value
 * types without a connection.
 */
#include "NetTestSupport.h"

#include <stdexcept>

using namespace nettest;

namespace {

class NetworkTest : public ::testing::Test {
protected:
    void Pump()
    {
        net.Update();
        EventDispatcher::Update();
    }
    std::function<void()> Pumper()
    {
        return [this] { Pump(); };
    }
    // StartTcp has to come before Connect, which does nothing without it. The return type is void
    // because the ASSERT macros leave the function with a bare return.
    void ConnectToPeer()
    {
        net.StartTcp("127.0.0.1", peer.Port());
        net.Connect();
        ASSERT_TRUE(peer.Accept(Pumper()));
        ASSERT_TRUE(WaitFor([&] { return net.IsConnected(); }, Pumper())) << log.Dump();
    }
    // Dereferences the socket, so StartTcp must have run: until then GetTcpSocket returns null.
    detail::TcpCore& Core() { return TcpSocketProbe::Core(*net.GetTcpSocket()); }

    // Lets the bytes arrive through the connection's own pump only, so that
    // the next Network::Update finds all of them buffered.
    void ReceiveWithoutDelivering(int32_t bytes)
    {
        // Tail minus head is the number of bytes received but not yet cut into messages. The wait
        // is for equality, so the caller passes the size of everything it wrote.
        ASSERT_TRUE(WaitFor([&] { return Core().m_RecvTail.load() - Core().m_RecvHead == bytes; },
                            [&] { net.GetTcpSocket()->Update(); }));
    }

    // The log and event captures are declared before the network, so they are destroyed after it.
    LogCapture log;
    EventLog events;
    Network net;
    LoopbackPeer peer;
    std::vector<std::string> calls;
};

std::string Text(const std::shared_ptr<ProtoBase>& proto)
{
    const auto& body = static_cast<RawMessage&>(*proto).body;
    return std::string(body.begin(), body.end());
}

Bytes TextFrame(int16_t type, std::string_view text)
{
    return Frame(Payload(type, Bytes(text.begin(), text.end())));
}

} // namespace

// The five frames, 5 + 5 + 16 + 3 + 5 = 34 bytes, put a throwing handler, an unknown command and
// an undecodable payload ahead of a last good message, which must still arrive.
TEST_F(NetworkTest, BufferedFramesAreAllHandledInOneUpdateAndFailuresCostOnlyTheirMessage)
{
    net.AddProtoDecoder(DecodeRaw);
    net.RegisterCmd(1, [&](const std::shared_ptr<ProtoBase>& p) { calls.push_back("1:" + Text(p)); });
    net.RegisterCmd(2, [&](const std::shared_ptr<ProtoBase>& p) {
        calls.push_back("2:" + Text(p));
        throw std::runtime_error("handler broke");
    });
    ConnectToPeer();
    // A one-byte payload makes the decoder fail: no message, so -1.
    Bytes stream = Concat({TextFrame(1, "a"), TextFrame(2, "b"), TextFrame(7, "unregistered"),
                           Frame(Bytes{0x01}), TextFrame(1, "c")});
    peer.Write(stream);
    ReceiveWithoutDelivering(int32_t(stream.size()));

    net.Update();
    EXPECT_EQ(calls, (std::vector<std::string>{"1:a", "2:b", "1:c"}));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "handler broke protoType:2"));
    EXPECT_TRUE(log.Contains(LogLevel::Error, " protoType:-1"));
    // The frame without a handler is dropped without a line.
    EXPECT_EQ(log.Count(LogLevel::Error), 2) << log.Dump();
    // Head has caught up with tail, so the failed and unhandled frames were consumed as well.
    EXPECT_EQ(Core().m_RecvHead, Core().m_RecvTail.load());
}

TEST_F(NetworkTest, WithoutDecoderEveryFrameLogsAndItsBufferStillGoesBack)
{
    // Fill the pool first so that a buffer that is not given back shows.
    std::vector<ByteBuffer*> spare;
    // All four are taken before any is returned; returning each at once could hand out the same
    // buffer four times and leave only one in the pool.
    for (int i = 0; i < 4; ++i)
        spare.push_back(ByteBuffer::GetFromPool(16));
    for (auto* buffer : spare)
        buffer->Dispose();
    int32_t pooled = ByteBuffer::PooledCount();

    ConnectToPeer();
    Bytes stream = Concat({TextFrame(1, "x"), TextFrame(1, "y")});
    peer.Write(stream);
    ReceiveWithoutDelivering(int32_t(stream.size()));
    net.Update();
    EXPECT_EQ(log.Count(LogLevel::Error, " protoType:-1"), 2) << log.Dump();
    EXPECT_EQ(ByteBuffer::PooledCount(), pooled);
}

TEST_F(NetworkTest, RegisterCmdKeepsTheFirstHandlerUntilRemoved)
{
    net.AddProtoDecoder(DecodeRaw);
    net.RegisterCmd(7, [&](const std::shared_ptr<ProtoBase>&) { calls.push_back("a"); });
    net.RegisterCmd(7, [&](const std::shared_ptr<ProtoBase>&) { calls.push_back("b"); });
    EXPECT_EQ(log.Count(LogLevel::Warning, "the cmd is exists."), 1);
    ConnectToPeer();
    peer.Write(TextFrame(7, ""));
    ASSERT_TRUE(WaitFor([&] { return calls.size() == 1; }, Pumper()));
    EXPECT_EQ(calls[0], "a");

    net.RemoveCmd(7);
    net.RegisterCmd(7, [&](const std::shared_ptr<ProtoBase>&) {
        calls.push_back("c");
        // A handler may remove itself while it runs.
        net.RemoveCmd(7);
    });
    EXPECT_EQ(log.Count(LogLevel::Warning, "the cmd is exists."), 1);
    peer.Write(Concat({TextFrame(7, ""), TextFrame(7, "")}));
    // An empty text still makes a 4-byte frame, two bytes of length and two of type, so three
    // frames make 12. Waiting on the head proves the last one was consumed, which calls cannot
    // show because the handler had already removed itself.
    ASSERT_TRUE(WaitFor([&] { return Core().m_RecvHead == 12; }, Pumper()));
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "c"}));
}

// A message that sends another one halfway through its writeTo.
class SendsWhileWriting : public RawMessage {
public:
    SendsWhileWriting(Network& net, RawMessage& inner, Bytes body)
        : RawMessage(2, std::move(body)), m_Net(net), m_Inner(inner)
    {
    }
    void writeTo(ByteBuffer& buff) override
    {
        buff.WriteShort(protoType);
        // By now the outer message has its type in a buffer but no body. The nested send fills and
        // queues a buffer of its own completely, so the inner frame goes out ahead of the outer
        // one.
        m_Net.SendTcp(m_Inner);
        buff.WriteBytes(body);
    }

private:
    Network& m_Net;
    RawMessage& m_Inner;
};

// A handler that pumps and a writeTo that sends get buffers of their own, and
// after the pump every buffer is back in the pool.
TEST_F(NetworkTest, NestedPumpsAndSendsKeepEveryMessageIntact)
{
    net.AddProtoDecoder(DecodeRaw);
    net.RegisterCmd(1, [&](const std::shared_ptr<ProtoBase>& p) {
        calls.push_back(Text(p));
        // Only the first message pumps again: its entry is already in calls, so the nested
        // handlers see a larger size and the recursion ends there.
        if (calls.size() == 1)
            net.Update();
    });
    std::vector<ByteBuffer*> spare;
    for (int i = 0; i < 8; ++i)
        spare.push_back(ByteBuffer::GetFromPool(16));
    for (auto* buffer : spare)
        buffer->Dispose();
    int32_t pooled = ByteBuffer::PooledCount();
    ConnectToPeer();

    std::string longer(40, 'L');
    Bytes stream = Concat({TextFrame(1, "first"), TextFrame(1, longer), TextFrame(1, "third")});
    peer.Write(stream);
    ReceiveWithoutDelivering(int32_t(stream.size()));
    net.Update();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", longer, "third"}));

    RawMessage inner(1, Bytes{'i', 'n'});
    SendsWhileWriting outer(net, inner, Bytes{'o', 'u', 't'});
    net.SendTcp(outer);
    net.SendTcp(inner);
    // Inner comes first because it is queued from within the outer's writeTo; the frames are 6, 7
    // and 6 bytes, 19 in all.
    Bytes expected = Concat({Frame(Payload(1, Bytes{'i', 'n'})), Frame(Payload(2, Bytes{'o', 'u', 't'})),
                             Frame(Payload(1, Bytes{'i', 'n'}))});
    Bytes wire;
    ASSERT_TRUE(peer.Read(expected.size(), wire, Pumper()));
    EXPECT_EQ(wire, expected);
    EXPECT_EQ(ByteBuffer::PooledCount(), pooled);
}

TEST_F(NetworkTest, SecondStartTcpKeepsTheFirstServer)
{
    net.StartTcp("127.0.0.1", peer.Port());
    // This address belongs to a range reserved for documentation, so the accept below can succeed
    // only if the first server was kept.
    net.StartTcp("192.0.2.1", 1);
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "TCP Socket has been started."));
    net.Connect();
    ASSERT_TRUE(peer.Accept(Pumper()));
    EXPECT_TRUE(WaitFor([&] { return net.IsConnected(); }, Pumper()));
}

TEST_F(NetworkTest, EditorModeLogsTheServerTried)
{
    // The mode is static and would carry over into later tests, so it is switched off right after
    // StartTcp.
    Network::SetEditorMode(true);
    net.StartTcp("127.0.0.1", 4321);
    Network::SetEditorMode(false);
    EXPECT_TRUE(log.Contains(LogLevel::Info, "Try 127.0.0.1:4321"));
}

TEST_F(NetworkTest, BeforeStartTcpThereIsNoConnection)
{
    RawMessage message(1, Bytes{1});
    net.Connect();
    net.SendTcp(message);
    net.Update();
    net.Disconnect();
    EXPECT_FALSE(net.IsConnected());
    EXPECT_EQ(net.GetTcpSocket(), nullptr);
}

TEST_F(NetworkTest, ConnectAgainAfterDisconnectStartsAFreshConnection)
{
    net.AddProtoDecoder(DecodeRaw);
    net.RegisterCmd(1, [&](const std::shared_ptr<ProtoBase>& p) { calls.push_back(Text(p)); });
    ConnectToPeer();
    // Something in flight when the connection goes down.
    RawMessage pending(1, Bytes(100, 'p'));
    net.SendTcp(pending);
    // The owner asked for this disconnect, so it shuts the socket down without raising
    // SYS_TCP_EXCEPTION, as the count at the end confirms.
    net.Disconnect();
    EXPECT_TRUE(log.Contains(LogLevel::Info, "---> Disconnect..."));
    EXPECT_EQ(net.GetTcpSocket()->GetState(), SocketState::ShutDown);
    peer.Close();

    net.Connect();
    ASSERT_TRUE(peer.Accept(Pumper()));
    ASSERT_TRUE(WaitFor([&] { return net.IsConnected(); }, Pumper()));
    peer.Write(TextFrame(1, "again"));
    ASSERT_TRUE(WaitFor([&] { return calls.size() == 1; }, Pumper()));
    EXPECT_EQ(calls[0], "again");
    // The old socket's cancelled operations left the new connection alone.
    for (int i = 0; i < 20; ++i)
        Pump();
    EXPECT_TRUE(net.IsConnected());
    EXPECT_EQ(events.Count(SysEvent::SYS_TCP_EXCEPTION), 0);
    EXPECT_EQ(events.Count(SysEvent::SYS_TCP_CONNECT), 2);
}

// Each case ends the connection in the error state with one
// SYS_TCP_EXCEPTION: Shutdown (10058) for a peer that closed or a stream held
// up until the buffer filled, MessageSize (10040) at once for a length no frame
// can have. A second connection carries on untouched.
struct BadInput {
    const char* name;
    Bytes bytes;
    bool closeAfter;
    // Random bytes may happen to form a message of command 1.
    bool nothingDelivered = true;
    int32_t error = 10058;
    // Garbage may end on a bad length or on the close, whichever comes first.
    int32_t orError = 10058;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in BadInput's namespace;
// without it a failure would print raw bytes.
void PrintTo(const BadInput& input, std::ostream* out)
{
    *out << input.name;
}

class NetworkBadInput : public NetworkTest, public ::testing::WithParamInterface<BadInput> {};

// The bad bytes go to the fixture's connection while a second network runs beside it. Both share
// the dispatcher, so an exception count of one also shows that the healthy side raised none.
TEST_P(NetworkBadInput, EndsOnlyTheOffendingConnection)
{
    const BadInput& input = GetParam();
    int delivered = 0;
    net.AddProtoDecoder(DecodeRaw);
    net.RegisterCmd(1, [&](const std::shared_ptr<ProtoBase>&) { ++delivered; });

    Network healthy;
    LoopbackPeer healthyPeer;
    std::vector<std::string> healthyCalls;
    healthy.AddProtoDecoder(DecodeRaw);
    healthy.RegisterCmd(1, [&](const std::shared_ptr<ProtoBase>& p) { healthyCalls.push_back(Text(p)); });
    // The fixture's Pump updates only its own network; the second one needs its Update here or it
    // would stall during the waits.
    auto pumpBoth = [&] {
        Pump();
        healthy.Update();
    };
    healthy.StartTcp("127.0.0.1", healthyPeer.Port());
    healthy.Connect();
    ASSERT_TRUE(healthyPeer.Accept(pumpBoth));

    ConnectToPeer();
    ASSERT_TRUE(WaitFor([&] { return healthy.IsConnected(); }, pumpBoth));
    peer.Write(input.bytes);
    if (input.closeAfter)
        peer.Close();

    ASSERT_TRUE(WaitFor([&] { return net.GetTcpSocket()->GetState() == SocketState::ShutDown; }, pumpBoth))
        << input.name << "\n" << log.Dump();
    ASSERT_TRUE(WaitFor([&] { return events.Count(SysEvent::SYS_TCP_EXCEPTION) == 1; }, pumpBoth));
    const auto code = int32_t(net.GetTcpSocket()->SocketErrorCode());
    EXPECT_TRUE(code == input.error || code == input.orError) << input.name << ": " << code;
    // The log line is certain only where the bad length is the sole accepted ending; garbage may
    // end on the close instead.
    if (input.error == 10040 && input.orError == 10040) {
        EXPECT_TRUE(log.Contains(LogLevel::Error, "protocol fault: frame length")) << input.name;
    }
    if (input.nothingDelivered) {
        EXPECT_EQ(delivered, 0) << input.name;
    }

    healthyPeer.Write(TextFrame(1, "still here"));
    ASSERT_TRUE(WaitFor([&] { return healthyCalls.size() == 1; }, pumpBoth));
    EXPECT_EQ(healthyCalls[0], "still here");
    RawMessage reply(1, Bytes{'o', 'k'});
    healthy.SendTcp(reply);
    Bytes wire;
    EXPECT_TRUE(healthyPeer.Read(6, wire, pumpBoth));
    EXPECT_TRUE(healthy.IsConnected());
}

Bytes Filled(Bytes head, size_t total)
{
    // The cases ask for 10300 bytes, more than the 10240-byte receive buffer, so a stream that is
    // held up is sure to fill it.
    head.resize(total, 0x5A);
    return head;
}

Bytes Garbage()
{
    Bytes out(3000);
    uint32_t state = 12345;
    for (auto& byte : out) {
        // The fixed seed gives the same bytes on each run. Unsigned overflow wraps by definition,
        // and the byte comes from bits 16 to 23 because the low bits repeat quickly.
        state = state * 1103515245u + 12345u;
        byte = uint8_t(state >> 16);
    }
    // Starts with a short frame so that some garbage is cut out and decoded.
    out[0] = 0x00;
    // Length 3: the first five bytes form one frame, and the two after them are then read as the
    // next length.
    out[1] = 0x03;
    return out;
}

// A zero length holds the stream until the receive buffer is full; then the
// receive has no room, completes with 0 bytes, and the connection ends.
INSTANTIATE_TEST_SUITE_P(
    Frames, NetworkBadInput,
    ::testing::Values(BadInput{"zero length holds what follows",
                               Filled(Concat({Bytes{0x00, 0x00}, TextFrame(1, "behind")}), 10300), false},
                      BadInput{"negative length", Filled(Bytes{0xFF, 0xFE}, 10300), false, true, 10040, 10040},
                      BadInput{"oversized length", Filled(Bytes{0x27, 0xFF}, 10300), false, true, 10040, 10040},
                      BadInput{"garbage then close", Garbage(), true, false, 10040, 10058},
                      BadInput{"close mid-frame", Concat({Bytes{0x00, 0x10}, Payload(1, Bytes{1, 2})}), true}),
    [](const ::testing::TestParamInfo<BadInput>& info) {
        // GoogleTest accepts only letters, digits and underscores here, so "close mid-frame"
        // becomes "close_mid_frame". The cast keeps isalnum's argument non-negative, as it
        // requires.
        std::string name = info.param.name;
        for (auto& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST(ProtoUtil, Base64RoundTripHandsTheTargetExactlyTheWrittenBytes)
{
    for (auto [plain, encoded] : std::vector<std::pair<std::string, std::string>>{
             {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}}) {
        Bytes bytes(plain.begin(), plain.end());
        EXPECT_EQ(ProtoUtil::ToBase64(bytes), encoded);
        EXPECT_EQ(ProtoUtil::FromBase64(encoded), bytes);
    }
    // In turn: a length that is not a multiple of four, too much padding, a character outside the
    // alphabet, and padding at the front.
    for (const char* bad : {"Zg=", "Z===", "Zm9*", "=Zm9"})
        EXPECT_THROW(ProtoUtil::FromBase64(bad), std::invalid_argument) << bad;

    RawMessage source(0x0102, Bytes{0xFF, 0x00, 0x7F});
    // The type comes first with its high byte leading, then the body. In base64, 01 02 FF becomes
    // AQL/ and 00 7F becomes AH8=.
    EXPECT_EQ(ProtoUtil::Proto2Bytes(source), (Bytes{0x01, 0x02, 0xFF, 0x00, 0x7F}));
    std::string text = ProtoUtil::Proto2String(source);
    EXPECT_EQ(text, "AQL/AH8=");

    RawMessage target(0, Bytes{});
    ProtoUtil::String2Proto(text, target);
    EXPECT_EQ(target.protoType, 0x0102);
    EXPECT_EQ(target.body, (Bytes{0xFF, 0x00, 0x7F}));

    RawMessage untouched(5, Bytes{9});
    ProtoUtil::String2Proto(std::nullopt, untouched);
    EXPECT_EQ(untouched.protoType, 5);
    EXPECT_EQ(untouched.body, Bytes{9});

    // Counts bytes, not characters: two accented letters of two bytes each plus one plain letter
    // make 5.
    EXPECT_EQ(ProtoUtil::GetUTF8Length("\xC3\xA9t\xC3\xA9"), 5);
}

TEST(NetHelper, ServerAddressIsASettingAndTheTypeIsTruncatedTo16Bits)
{
    EXPECT_EQ(NetHelper::GetServerAddress(), NetHelper::DEFAULT_SERVER_ADDRESS);
    NetHelper::SetServerAddress("10.1.2.3");
    EXPECT_EQ(NetHelper::GetServerAddress(), "10.1.2.3");
    NetHelper::SetServerAddress(NetHelper::DEFAULT_SERVER_ADDRESS);
    EXPECT_EQ(NetHelper::SERVER_PORT, 50001);
    EXPECT_FALSE(NetHelper::IsConnected());

    RawMessage wide(0x12345, Bytes{});
    EXPECT_EQ(wide.protoType, 0x2345);
    NetAction action(std::make_shared<RawMessage>(3, Bytes{}), 9);
    EXPECT_EQ(action.type, 9);
    EXPECT_EQ(action.index, 0);
    EXPECT_EQ(action.proto->protoType, 3);
}
