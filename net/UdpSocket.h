#pragma once
// A UDP endpoint bound to a local address and port. Sends are asynchronous;
// once started it receives in an endless chain, queueing each datagram as the
// event SYS_UDP_RECV_DATA with a UdpStateData. Failures of sends and receives
// are logged as errors and never escape; a failing bind goes to the caller.
#include "net/IPEndPoint.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace OrrinFramework {

namespace detail {
struct UdpCore;
}

// The data of a SYS_UDP_RECV_DATA event.
struct UdpStateData {
    UdpStateData(IPEndPoint r, std::vector<uint8_t> d) : remote(std::move(r)), data(std::move(d)) {}

    IPEndPoint remote;
    std::vector<uint8_t> data;
};

class UdpSocket {
public:
    // Any local IPv4 address. Port 0 binds an ephemeral port; Host reports it.
    explicit UdpSocket(int32_t listenPort);
    // host is an address in text form, not a host name; it must belong to this
    // machine. Raises std::system_error when the bind fails.
    UdpSocket(const std::string& host, int32_t port);
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    void Start();
    void Stop();
    void Send(std::vector<uint8_t> data, const IPEndPoint& remote);
    void Dispose();

    bool IsRunning() const;
    const IPEndPoint& Host() const { return m_Host; }
    // Receives begun and not yet completed: 1 while running, 0 once a stopped
    // endpoint's last receive has ended.
    int32_t OutstandingReceives() const;

private:
    std::shared_ptr<detail::UdpCore> m_Core;
    IPEndPoint m_Host;
};

} // namespace OrrinFramework
