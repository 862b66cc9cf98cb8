#pragma once
// Shared pieces of the networking tests: a log capture on the library's sink,
// bounded polling, a loopback TCP peer driven by the test thread, and a message
// class whose payload is a 16-bit command number followed by raw bytes.
#include "net/Net.h"
#include "net/detail/TcpCore.h"

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace OrrinFramework {

struct TcpSocketProbe {
    static detail::TcpCore& Core(TcpSocket& socket) { return *socket.m_Core; }
};

} // namespace OrrinFramework

namespace nettest {

using namespace OrrinFramework;
using namespace std::chrono_literals;

// Generous: the suite also runs under ThreadSanitizer on a loaded 2-core machine.
constexpr auto DEADLINE = 20s;

struct LogLine {
    LogLevel level;
    std::string text;
};

class LogCapture {
public:
    LogCapture()
    {
        L::SetSink([this](LogLevel level, std::string_view text) {
            std::lock_guard lock(m_Mutex);
            m_Lines.push_back({level, std::string(text)});
        });
    }
    ~LogCapture() { L::SetSink(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    int Count(LogLevel level, std::string_view text) const
    {
        std::lock_guard lock(m_Mutex);
        int n = 0;
        for (const auto& line : m_Lines)
            if (line.level == level && line.text.find(text) != std::string::npos)
                ++n;
        return n;
    }
    bool Contains(LogLevel level, std::string_view text) const { return Count(level, text) > 0; }
    int Count(LogLevel level) const
    {
        std::lock_guard lock(m_Mutex);
        int n = 0;
        for (const auto& line : m_Lines)
            n += line.level == level;
        return n;
    }
    std::string Dump() const
    {
        std::lock_guard lock(m_Mutex);
        std::string out;
        for (const auto& line : m_Lines)
            out += std::string(LogLevelName(line.level)) + ": " + line.text + "\n";
        return out;
    }

private:
    mutable std::mutex m_Mutex;
    std::vector<LogLine> m_Lines;
};

// Polls until pred holds or the deadline passes; each round may pump the
// frame loop first.
inline bool WaitFor(const std::function<bool()>& pred, const std::function<void()>& pump = {})
{
    auto until = std::chrono::steady_clock::now() + DEADLINE;
    for (;;) {
        if (pump)
            pump();
        if (pred())
            return true;
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(1ms);
    }
}

inline Bytes Frame(const Bytes& payload)
{
    Bytes out{uint8_t(payload.size() >> 8), uint8_t(payload.size())};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A message of a command number and raw bytes.
class RawMessage : public ProtoBase {
public:
    RawMessage(int32_t type, Bytes body) : ProtoBase(type), body(std::move(body)) {}

    int32_t getSerializedSize() override { return int32_t(2 + body.size()); }
    void writeTo(ByteBuffer& buff) override
    {
        buff.WriteShort(protoType);
        buff.WriteBytes(body);
    }
    void readFrom(ByteBuffer& buff) override
    {
        protoType = buff.ReadShort();
        body = buff.ReadBytes(buff.ReadableBytes());
    }

    Bytes body;
};

inline Bytes Payload(int16_t type, const Bytes& body)
{
    return Concat({Bytes{uint8_t(uint16_t(type) >> 8), uint8_t(type)}, body});
}

inline std::shared_ptr<ProtoBase> DecodeRaw(ByteBuffer& buffer)
{
    auto message = std::make_shared<RawMessage>(0, Bytes{});
    message->readFrom(buffer);
    return message;
}

// The server end of one loopback connection, driven from the test thread with
// non-blocking calls so that every wait is bounded.
class LoopbackPeer {
public:
    LoopbackPeer() : m_Acceptor(m_Context, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0))
    {
        m_Acceptor.non_blocking(true);
    }

    int32_t Port() const { return m_Acceptor.local_endpoint().port(); }

    bool Accept(const std::function<void()>& pump = {})
    {
        return WaitFor(
            [&] {
                std::error_code ec;
                m_Acceptor.accept(m_Socket, ec);
                return !ec;
            },
            pump);
    }

    void Write(const Bytes& bytes) { asio::write(m_Socket, asio::buffer(bytes)); }

    // Reads exactly n bytes, pumping the client while it waits.
    bool Read(size_t n, Bytes& out, const std::function<void()>& pump = {})
    {
        out.clear();
        m_Socket.non_blocking(true);
        return WaitFor(
            [&] {
                uint8_t chunk[4096];
                std::error_code ec;
                size_t want = std::min(sizeof chunk, n - out.size());
                size_t got = want ? m_Socket.read_some(asio::buffer(chunk, want), ec) : 0;
                if (!ec)
                    out.insert(out.end(), chunk, chunk + got);
                return out.size() == n;
            },
            pump);
    }

    void Close()
    {
        std::error_code ec;
        m_Socket.close(ec);
    }

    asio::ip::tcp::socket& Socket() { return m_Socket; }

private:
    asio::io_context m_Context;
    asio::ip::tcp::acceptor m_Acceptor;
    asio::ip::tcp::socket m_Socket{m_Context};
};

// A port on which nothing listens: bound once, then released.
inline int32_t ClosedPort()
{
    asio::io_context context;
    asio::ip::tcp::acceptor acceptor(context, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

// Withdraws every registration of a listener on the given ids. RemoveEvent
// stops only the first node of the listener in each list, withdrawn or not,
// and nodes are unlinked only when their id is delivered; a test object that
// reuses the address of an earlier one must not find that one's node instead.
inline void Unregister(const IEventListener& listener, std::initializer_list<int32_t> ids)
{
    for (int32_t id : ids)
        EventDispatcher::DispatchEventImm(id);
    EventDispatcher::RemoveEvent(listener);
    for (int32_t id : ids)
        EventDispatcher::DispatchEventImm(id);
}

// Records the connection events the frame loop delivers.
class EventLog : public IEventListener {
public:
    EventLog()
    {
        EventDispatcher::Update();
        for (int32_t id : {SysEvent::SYS_TCP_CONNECT, SysEvent::SYS_TCP_EXCEPTION})
            EventDispatcher::RegisterEvent(id, *this, [this, id](const std::any&) {
                if (live)
                    events.push_back(id);
            });
    }
    ~EventLog()
    {
        live = false;
        EventDispatcher::Update();
        Unregister(*this, {SysEvent::SYS_TCP_CONNECT, SysEvent::SYS_TCP_EXCEPTION});
    }

    int Count(int32_t id) const { return int(std::count(events.begin(), events.end(), id)); }

    std::vector<int32_t> events;
    bool live = true;
};

} // namespace nettest
