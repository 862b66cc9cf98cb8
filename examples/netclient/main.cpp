// netclient --host H --port P --count N --size S
//
// Connects to an echo server, sends N messages of S bytes, waits until all N
// have come back, and prints the count and the rate. Exits non-zero when an
// option is missing, the connection fails, or any message is missing or
// altered when the time runs out.
#include "net/Net.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

using namespace OrrinFramework;

namespace {

constexpr int16_t RAW_CMD = 1;

// A message whose payload is its bytes as they are; the command number does
// not travel, every frame of this client is a RawBytes message.
class RawBytes : public ProtoBase {
public:
    RawBytes() : ProtoBase(RAW_CMD) {}

    int32_t getSerializedSize() override { return int32_t(bytes.size()); }
    void writeTo(ByteBuffer& buff) override { buff.WriteBytes(bytes); }
    void readFrom(ByteBuffer& buff) override { bytes = buff.ReadBytes(buff.ReadableBytes()); }

    Bytes bytes;
};

// Every message carries its sequence number in its bytes, so an echo that
// comes back altered or out of order is noticed.
void Fill(Bytes& bytes, int64_t sequence)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t((sequence * 31 + int64_t(i)) & 0xFF);
}

const char* StateName(SocketState state)
{
    switch (state) {
    case SocketState::Init: return "Init";
    case SocketState::Connecting: return "Connecting";
    case SocketState::Connected: return "Connected";
    case SocketState::ShutDown: return "ShutDown";
    case SocketState::SocketError: return "SocketError";
    }
    return "?";
}

int Fail(TcpSocket& socket, const char* what)
{
    SocketError code = socket.SocketErrorCode();
    std::fprintf(stderr, "netclient: %s: state %s, error %s (%d)\n", what, StateName(socket.GetState()),
                 SocketErrorName(code), int(code));
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Send messages to an echo server and wait for every one to come back"};
    std::string host;
    int32_t port = 0;
    int64_t count = 0;
    int32_t size = 0;
    double timeout = 30;
    app.add_option("--host", host, "server host name or address")->required();
    app.add_option("--port", port, "server port")->required()->check(CLI::Range(1, 65535));
    app.add_option("--count", count, "messages to send")->required()->check(CLI::Range(int64_t(1), int64_t(1) << 40));
    // A zero-length frame is never delivered, and one above 10238 bytes does
    // not fit the send buffer.
    app.add_option("--size", size, "bytes per message")->required()->check(CLI::Range(1, 10238));
    app.add_option("--timeout", timeout, "seconds to wait for the echoes")->check(CLI::PositiveNumber);
    CLI11_PARSE(app, argc, argv);

    L::SetSink([](LogLevel level, std::string_view text) {
        if (level != LogLevel::Info)
            std::fprintf(stderr, "[%s] %.*s\n", LogLevelName(level), int(text.size()), text.data());
    });

    int64_t received = 0;
    int64_t altered = 0;
    auto incoming = std::make_shared<RawBytes>();
    Bytes expected(size_t(size), 0);

    Network network;
    network.AddProtoDecoder([incoming](ByteBuffer& buffer) {
        incoming->readFrom(buffer);
        return incoming;
    });
    network.RegisterCmd(RAW_CMD, [&](const std::shared_ptr<ProtoBase>&) {
        Fill(expected, received);
        if (incoming->bytes != expected)
            ++altered;
        ++received;
    });

    network.StartTcp(host, port);
    network.Connect();
    TcpSocket& socket = *network.GetTcpSocket();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    auto pump = [&] {
        network.Update();
        EventDispatcher::Update();
    };
    while (!network.IsConnected()) {
        SocketState state = socket.GetState();
        if (state == SocketState::ShutDown || state == SocketState::SocketError)
            return Fail(socket, "connection failed");
        if (std::chrono::steady_clock::now() > deadline)
            return Fail(socket, "connection timed out");
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Enough messages in flight to keep the line busy, few enough that the
    // queued frames always fit the send buffer.
    const int64_t window = std::max<int64_t>(1, (TcpSocket::BUFFER_LEN / 2) / (size + TcpSocket::HEAD_SIZE));
    RawBytes outgoing;
    outgoing.bytes.resize(size_t(size));
    int64_t sent = 0;
    auto start = std::chrono::steady_clock::now();
    while (received < count) {
        // The send buffer makes room only between sends; until then the
        // message waits here rather than being lost to BufferFullExcpetion.
        while (sent < count && sent - received < window && socket.CanSend(size)) {
            Fill(outgoing.bytes, sent);
            network.SendTcp(outgoing);
            ++sent;
        }
        pump();
        if (!network.IsConnected())
            return Fail(socket, "connection lost");
        if (std::chrono::steady_clock::now() > deadline)
            break;
        if (sent - received >= window)
            std::this_thread::yield();
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    network.Disconnect();

    std::printf("received %lld of %lld messages of %d bytes in %.3f s (%.0f messages/s)\n", (long long)received,
                (long long)count, size, seconds, seconds > 0 ? double(received) / seconds : 0.0);
    if (altered > 0) {
        std::fprintf(stderr, "netclient: %lld echoed messages differ from what was sent\n", (long long)altered);
        return 4;
    }
    if (received < count) {
        std::fprintf(stderr, "netclient: timed out, %lld messages missing\n", (long long)(count - received));
        return 3;
    }
    return 0;
}
