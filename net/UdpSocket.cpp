/*
 * Runs a UDP endpoint whose state lives in a shared core, so that a completion which fires after
 * the owning object is gone still finds valid memory. Start begins the first receive; its
 * completion copies the datagram into an event and then begins the next receive, which keeps the
 * chain going until Stop closes the socket. Sends go through the same socket but do not depend on
 * Start. One mutex guards the socket against the threads that use it, while the running flag and
 * the receive count can be read without it.
 */
#include "net/UdpSocket.h"

#include "net/EventDispatcher.h"
#include "net/L.h"
#include "net/detail/IoService.h"
#include "net/detail/SocketErrors.h"

#include <asio/buffer.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>

#include <array>
#include <atomic>
#include <exception>
#include <mutex>
#include <stdexcept>

namespace OrrinFramework {

std::string IPEndPoint::ToString() const
{
    if (address.find(':') != std::string::npos)
        return "[" + address + "]:" + std::to_string(port);
    return address + ":" + std::to_string(port);
}

namespace detail {

namespace {

IPEndPoint ToEndPoint(const asio::ip::udp::endpoint& endpoint)
{
    return IPEndPoint{endpoint.address().to_string(), endpoint.port()};
}

// Checks before narrowing, because a cast alone would wrap: 65536 would become 0 and silently bind
// an ephemeral port.
uint16_t CheckPort(int32_t port)
{
    if (port < 0 || port > 65535)
        throw std::out_of_range("UdpSocket: port " + std::to_string(port) + " outside 0..65535");
    return uint16_t(port);
}

} // namespace

// Shared with the completions still pending on the endpoint. m_Lock guards the
// client; the receive buffer and sender belong to the one outstanding receive.
struct UdpCore : std::enable_shared_from_this<UdpCore> {
    std::mutex m_Lock;
    std::unique_ptr<asio::ip::udp::socket> m_Server;
    bool m_Disposed = false;
    // Written under m_Lock, but atomic because UdpSocket::IsRunning reads it without the lock.
    std::atomic<bool> IsRunning{false};
    std::atomic<int32_t> m_Outstanding{0};
    // Larger than any length the 16-bit UDP length field can express, so an ordinary datagram is
    // not truncated.
    std::array<uint8_t, 65536> m_RecvBuffer{};
    asio::ip::udp::endpoint m_Sender;

    bool IsOpenLocked() const { return m_Server && m_Server->is_open(); }

    // The caller holds m_Lock. That cannot deadlock with the completion, since asio never runs a
    // handler inside the initiating call.
    void BeginReceiveLocked()
    {
        m_Outstanding.fetch_add(1);
        // The handler's reference keeps the core, and with it the buffer and sender being written,
        // alive until the receive ends.
        auto self = shared_from_this();
        m_Server->async_receive_from(asio::buffer(m_RecvBuffer), m_Sender,
                                     [self](const std::error_code& ec, std::size_t bytes) {
                                         self->ReceiveDataAsync(ec, bytes);
                                     });
    }

    void ReceiveDataAsync(const std::error_code& ec, std::size_t bytes)
    {
        try {
            if (ec)
                throw std::system_error(ec);
            // The bytes are copied out because the next receive reuses m_RecvBuffer and m_Sender;
            // it begins only after this event has been queued.
            UdpStateData data(ToEndPoint(m_Sender),
                              std::vector<uint8_t>(m_RecvBuffer.begin(), m_RecvBuffer.begin() + std::ptrdiff_t(bytes)));
            EventDispatcher::DispatchEvent(SysEvent::SYS_UDP_RECV_DATA, std::move(data));
        } catch (const std::system_error& e) {
            L::Error("UdpSocket.ReceiveDataAsync: " + ErrorText(e.code()));
        } catch (const std::exception& e) {
            L::Error(std::string("UdpSocket.ReceiveDataAsync: ") + e.what());
        }
        // Runs after a failed receive too, so one error does not end the chain. Stop clears the
        // flag and closes the socket under the same lock, so no receive can begin behind it.
        try {
            std::lock_guard lock(m_Lock);
            // A closed client counts as gone: a receive on it would fail at once
            // and begin the next one, without end.
            if (IsRunning && IsOpenLocked())
                BeginReceiveLocked();
        } catch (const std::exception& e) {
            L::Error(std::string("UdpSocket.ReceiveDataAsync: ") + e.what());
        }
        // Comes after the next receive was counted: the count goes 1, 2, 1 while the chain
        // continues and reaches 0 only when it ends.
        m_Outstanding.fetch_sub(1);
    }

    void SendCallback(const std::error_code& ec, std::size_t)
    {
        if (ec)
            L::Error("UdpSocket.SendCallback: " + ErrorText(ec));
        else
            L::Info("send msg success.");
    }
};

} // namespace detail

UdpSocket::UdpSocket(int32_t listenPort) : UdpSocket("0.0.0.0", listenPort) {}

UdpSocket::UdpSocket(const std::string& host, int32_t port) : m_Core(std::make_shared<detail::UdpCore>())
{
    uint16_t checked = detail::CheckPort(port);
    asio::ip::udp::endpoint local(asio::ip::make_address(host), checked);
    m_Core->m_Server = std::make_unique<asio::ip::udp::socket>(detail::IoContext(), local);
    // The port is read back from the socket, so a requested port 0 is reported as the one actually
    // bound.
    m_Host = IPEndPoint{host, m_Core->m_Server->local_endpoint().port()};
}

UdpSocket::~UdpSocket()
{
    Dispose();
}

void UdpSocket::Start()
{
    auto& core = *m_Core;
    std::lock_guard lock(core.m_Lock);
    if (core.IsRunning)
        return;
    if (!core.IsOpenLocked()) {
        L::Error("UdpSocket.Start: the UDP client is closed");
        return;
    }
    core.IsRunning = true;
    core.BeginReceiveLocked();
}

// Closing the socket aborts the pending receive, whose completion then ends the chain. It is also
// final: a later Start finds the socket closed and only logs.
void UdpSocket::Stop()
{
    auto& core = *m_Core;
    std::lock_guard lock(core.m_Lock);
    if (!core.IsRunning)
        return;
    core.IsRunning = false;
    std::error_code ec;
    core.m_Server->close(ec);
    if (ec)
        L::Error("UdpSocket.Stop: " + detail::ErrorText(ec));
}

void UdpSocket::Send(std::vector<uint8_t> data, const IPEndPoint& remote)
{
    std::error_code ec;
    auto address = asio::ip::make_address(remote.address, ec);
    if (ec) {
        L::Error("UdpSocket.Send: invalid address \"" + remote.address + "\": " + ec.message());
        return;
    }
    auto& core = *m_Core;
    std::lock_guard lock(core.m_Lock);
    if (!core.IsOpenLocked()) {
        L::Error("UdpSocket.Send: the UDP client is closed");
        return;
    }
    // The completion shares ownership of the payload, because the bytes must stay in place until
    // the asynchronous send has finished.
    auto payload = std::make_shared<std::vector<uint8_t>>(std::move(data));
    auto self = m_Core;
    core.m_Server->async_send_to(asio::buffer(*payload), asio::ip::udp::endpoint(address, remote.port),
                                 [self, payload](const std::error_code& ec, std::size_t bytes) {
                                     self->SendCallback(ec, bytes);
                                 });
}

// Can be called repeatedly, as the destructor does after an explicit call. The first lock is
// released before Stop, which takes the same non-recursive mutex.
void UdpSocket::Dispose()
{
    {
        std::lock_guard lock(m_Core->m_Lock);
        if (m_Core->m_Disposed)
            return;
    }
    Stop();
    std::lock_guard lock(m_Core->m_Lock);
    // Stop returns early on an endpoint that was never started, so its socket is closed here.
    if (m_Core->m_Server) {
        std::error_code ec;
        m_Core->m_Server->close(ec);
        if (ec)
            L::Error("UdpSocket.Dispose: " + detail::ErrorText(ec));
        m_Core->m_Server.reset();
    }
    m_Core->m_Disposed = true;
}

bool UdpSocket::IsRunning() const
{
    return m_Core->IsRunning;
}

int32_t UdpSocket::OutstandingReceives() const
{
    return m_Core->m_Outstanding;
}

} // namespace OrrinFramework
