// Echo of 100,000 messages of 100 bytes over loopback: through Network (pooled
// buffers, the frame loop pumping, completions on the socket threads) against
// a plain asio client writing and reading the same frames, waiting alike (it
// polls its io_context and yields its core when nothing was ready, as the
// frame loop does). Both keep the same number of messages in flight, and
// both check what came back: every round's count and the last message's
// bytes. The project side also counts heap allocations per message once the
// pools are warm. Two clients that wait otherwise (blocking in asio's
// readiness wait, or in plain blocking reads) are figures of their own: time
// per round, no comparison.
// GCC cannot tell that the replaced operators below pair malloc with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "kwbench.h"

#include "net/Net.h"

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

std::atomic<uint64_t> g_Allocations{0};

} // namespace

// Every allocation of the process counts, on whatever thread it happens.
void* operator new(std::size_t size)
{
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return ::operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return ::operator new(size, tag);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

using namespace OrrinFramework;

constexpr int64_t MESSAGES = 100000;
constexpr int32_t SIZE = 100;
// Twice the window fits the send buffer: a send whose completion is still on
// its way may hold echoed frames while the next window is queued behind it.
constexpr int64_t WINDOW = 40;

// A real server sits on another machine. On loopback the scheduler may put a
// client thread and the echo thread on one core, where their ping-pong costs
// a context switch instead of a wake-up across cores, and a run measures
// whichever placement it happened to get. With three or more cores the echo
// thread gets one core of its own and the client side the others, for both
// sides alike; the library's socket thread, started from the client thread,
// inherits the client's cores.
struct Placement {
    bool apart = false;
    cpu_set_t server;
    cpu_set_t client;

    Placement()
    {
        cpu_set_t all;
        CPU_ZERO(&all);
        if (sched_getaffinity(0, sizeof all, &all) != 0 || CPU_COUNT(&all) < 3)
            return;
        CPU_ZERO(&server);
        client = all;
        for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &server);
                CPU_CLR(cpu, &client);
                break;
            }
        }
        apart = true;
        pthread_setaffinity_np(pthread_self(), sizeof client, &client);
    }
};

const Placement& Place()
{
    static Placement placement;
    return placement;
}

// A plain blocking echo server on its own thread, one connection at a time.
class EchoServer {
public:
    EchoServer() : m_Acceptor(m_Context, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0))
    {
        m_Port = m_Acceptor.local_endpoint().port();
        m_Thread = std::thread([this] { Serve(); });
        const Placement& placement = Place();
        if (placement.apart)
            pthread_setaffinity_np(m_Thread.native_handle(), sizeof placement.server, &placement.server);
    }
    ~EchoServer()
    {
        m_Stop = true;
        // Wakes the accept with a connection that is closed at once.
        asio::io_context context;
        asio::ip::tcp::socket poke(context);
        std::error_code ec;
        poke.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), m_Port), ec);
        poke.close(ec);
        m_Thread.join();
    }

    uint16_t Port() const { return m_Port; }

private:
    void Serve()
    {
        std::vector<uint8_t> data(65536);
        while (!m_Stop) {
            asio::ip::tcp::socket socket(m_Context);
            std::error_code ec;
            m_Acceptor.accept(socket, ec);
            if (ec)
                return;
            socket.set_option(asio::ip::tcp::no_delay(true), ec);
            for (;;) {
                size_t n = socket.read_some(asio::buffer(data), ec);
                if (ec)
                    break;
                asio::write(socket, asio::buffer(data.data(), n), ec);
                if (ec)
                    break;
            }
        }
    }

    asio::io_context m_Context;
    asio::ip::tcp::acceptor m_Acceptor;
    uint16_t m_Port = 0;
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
};

// The payload is its bytes as they are.
class RawBytes : public ProtoBase {
public:
    RawBytes() : ProtoBase(1), bytes(SIZE, 0x5A) {}

    int32_t getSerializedSize() override { return int32_t(bytes.size()); }
    void writeTo(ByteBuffer& buff) override { buff.WriteBytes(bytes); }
    void readFrom(ByteBuffer& buff) override { buff.ReadBytes(std::span<uint8_t>(bytes)); }

    std::vector<uint8_t> bytes;
};

void EchoNetwork(benchmark::State& state, bool countAllocations)
{
    EchoServer server;
    L::SetSink([](LogLevel level, std::string_view text) {
        if (level != LogLevel::Info)
            std::fprintf(stderr, "%.*s\n", int(text.size()), text.data());
    });
    int64_t received = 0;
    auto incoming = std::make_shared<RawBytes>();
    Network network;
    network.AddProtoDecoder([incoming](ByteBuffer& buffer) -> std::shared_ptr<ProtoBase> {
        incoming->readFrom(buffer);
        return incoming;
    });
    network.RegisterCmd(1, [&](const std::shared_ptr<ProtoBase>&) { ++received; });
    network.StartTcp("127.0.0.1", server.Port());
    network.Connect();
    while (!network.IsConnected()) {
        SocketState connecting = network.GetTcpSocket()->GetState();
        if (connecting == SocketState::ShutDown || connecting == SocketState::SocketError) {
            state.SkipWithError("connect failed");
            return;
        }
        network.Update();
    }

    RawBytes outgoing;
    for (std::size_t i = 0; i < outgoing.bytes.size(); ++i)
        outgoing.bytes[i] = std::uint8_t(i * 7 + 1);
    TcpSocket& socket = *network.GetTcpSocket();
    auto echo = [&](int64_t count) {
        received = 0;
        int64_t sent = 0;
        while (received < count) {
            while (sent < count && sent - received < WINDOW && socket.CanSend(SIZE)) {
                network.SendTcp(outgoing);
                ++sent;
            }
            int64_t before = received;
            network.Update();
            if (!network.IsConnected())
                throw std::runtime_error("connection lost");
            // A frame loop with nothing to do gives its core to the socket
            // threads and the server instead of spinning against them.
            if (received == before)
                std::this_thread::yield();
        }
    };
    // Warms the pools, the caches and the queues before anything is counted.
    echo(10000);
    uint64_t allocationsBefore = g_Allocations.load();
    int64_t iterations = 0;
    for (auto _ : state) {
        echo(MESSAGES);
        ++iterations;
    }
    uint64_t allocations = g_Allocations.load() - allocationsBefore;
    state.SetItemsProcessed(iterations * MESSAGES);
    KwCheck(state, "net_echo_100k_x100B", KwChecksum(incoming->bytes.data(), incoming->bytes.size(), std::uint64_t(received)));
    if (countAllocations)
        KwFigure(state, "net_echo_allocations", double(allocations) / double(iterations * MESSAGES), "per_message");
    network.Disconnect();
    L::SetSink(nullptr);
}

// The same frames through plain asio the way a client built on it directly
// would do it: asynchronous writes and reads with their completions run by the
// client's own io_context, no pooling, no framing layer, no frame loop.
// spin: the client polls its io_context and yields its core when nothing
// was ready, as the project's frame loop does; otherwise it blocks in the
// io_context's readiness wait.
void EchoAsio(benchmark::State& state, bool spin)
{
    EchoServer server;
    asio::io_context context(1);
    asio::ip::tcp::socket socket(context);
    socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.Port()));

    std::vector<uint8_t> payload(SIZE);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = std::uint8_t(i * 7 + 1);
    std::vector<uint8_t> out(size_t(WINDOW) * (SIZE + 2));
    std::vector<uint8_t> in(10240);
    std::vector<uint8_t> message(SIZE);
    int64_t count = 0;
    int64_t sent = 0;
    int64_t received = 0;
    size_t head = 0;
    size_t tail = 0;
    bool writing = false;
    std::function<void()> write;
    std::function<void()> read;
    write = [&] {
        if (writing)
            return;
        size_t batch = 0;
        while (sent < count && sent - received < WINDOW) {
            uint8_t* frame = out.data() + batch;
            frame[0] = uint8_t(SIZE >> 8);
            frame[1] = uint8_t(SIZE);
            std::memcpy(frame + 2, payload.data(), SIZE);
            batch += SIZE + 2;
            ++sent;
        }
        if (batch == 0)
            return;
        writing = true;
        asio::async_write(socket, asio::buffer(out.data(), batch), [&](std::error_code ec, size_t) {
            writing = false;
            if (!ec)
                write();
        });
    };
    read = [&] {
        if (tail == in.size()) {
            std::memmove(in.data(), in.data() + head, tail - head);
            tail -= head;
            head = 0;
        }
        socket.async_read_some(asio::buffer(in.data() + tail, in.size() - tail), [&](std::error_code ec, size_t n) {
            if (ec)
                return;
            tail += n;
            while (tail - head >= 2) {
                size_t length = size_t(in[head]) << 8 | in[head + 1];
                if (tail - head - 2 < length)
                    break;
                std::memcpy(message.data(), in.data() + head + 2, length);
                head += 2 + length;
                ++received;
            }
            if (received == count)
                return;
            write();
            read();
        });
    };
    auto echo = [&](int64_t messages) {
        count = messages;
        sent = 0;
        received = 0;
        write();
        read();
        if (spin) {
            while (received < count)
                if (context.poll() == 0)
                    std::this_thread::yield();
        } else {
            context.run();
        }
        context.restart();
    };
    echo(10000);
    int64_t iterations = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        echo(MESSAGES);
        ++iterations;
    }
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    state.SetItemsProcessed(iterations * MESSAGES);
    if (spin)
        KwCheck(state, "net_echo_100k_x100B", KwChecksum(message.data(), message.size(), std::uint64_t(received)));
    else
        KwFigure(state, "net_echo_100k_x100B_asio_blocking_wait", took.count() / double(iterations), "ms");
}

void EchoAsioAsync(benchmark::State& state) { EchoAsio(state, false); }
void EchoAsioSpin(benchmark::State& state) { EchoAsio(state, true); }

// A blocking client: one thread, no completions at all.
void EchoPlainAsio(benchmark::State& state)
{
    EchoServer server;
    asio::io_context context;
    asio::ip::tcp::socket socket(context);
    socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.Port()));

    std::vector<uint8_t> payload(SIZE);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = std::uint8_t(i * 7 + 1);
    std::vector<uint8_t> out(size_t(WINDOW) * (SIZE + 2));
    std::vector<uint8_t> in(10240);
    std::vector<uint8_t> message(SIZE);
    auto echo = [&](int64_t count) {
        int64_t sent = 0;
        int64_t received = 0;
        size_t head = 0;
        size_t tail = 0;
        while (received < count) {
            size_t batch = 0;
            while (sent < count && sent - received < WINDOW) {
                uint8_t* frame = out.data() + batch;
                frame[0] = uint8_t(SIZE >> 8);
                frame[1] = uint8_t(SIZE);
                std::memcpy(frame + 2, payload.data(), SIZE);
                batch += SIZE + 2;
                ++sent;
            }
            if (batch)
                asio::write(socket, asio::buffer(out.data(), batch));
            if (tail == in.size()) {
                std::memmove(in.data(), in.data() + head, tail - head);
                tail -= head;
                head = 0;
            }
            tail += socket.read_some(asio::buffer(in.data() + tail, in.size() - tail));
            while (tail - head >= 2) {
                size_t length = size_t(in[head]) << 8 | in[head + 1];
                if (tail - head - 2 < length)
                    break;
                std::memcpy(message.data(), in.data() + head + 2, length);
                head += 2 + length;
                ++received;
            }
        }
    };
    echo(10000);
    int64_t iterations = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        echo(MESSAGES);
        ++iterations;
    }
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    state.SetItemsProcessed(iterations * MESSAGES);
    KwFigure(state, "net_echo_100k_x100B_plain_blocking_reads", took.count() / double(iterations), "ms");
}

void EchoNetworkCounted(benchmark::State& state)
{
    EchoNetwork(state, true);
}

} // namespace

KW_COMPARE("net_echo_100k_x100B", EchoNetworkCounted, EchoAsioSpin);
static auto* const ASIO_BLOCKING_WAIT = benchmark::RegisterBenchmark("net_echo_asio_blocking_wait", EchoAsioAsync)->UseRealTime();
static auto* const PLAIN_BLOCKING = benchmark::RegisterBenchmark("net_echo_plain_blocking_reads", EchoPlainAsio)->UseRealTime();
