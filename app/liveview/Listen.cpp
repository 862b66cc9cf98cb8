/*
 * Turns an endpoint text into a host and a port, opens a listening TCP socket there, and tells
 * whether a host is a loopback one. ParseEndpoint's result is meant for ListenTcp, which tries
 * each address the host resolves to until one can be bound. The caller owns the descriptor
 * returned.
 */
#include "app/liveview/Listen.h"

#include <fmt/format.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace KWLiveView {

std::pair<std::string, int> ParseEndpoint(const std::string& text)
{
    std::string host = "127.0.0.1";
    std::string port = text;
    // The last colon splits the text, so the colons inside a bracketed IPv6 host stay with it:
    // "[::1]:8080" gives host "::1" and port 8080.
    const std::size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
        if (host.empty())
            throw std::invalid_argument("no host before ':' in '" + text + "'");
    }
    int value = -1;
    try {
        std::size_t used = 0;
        value = std::stoi(port, &used);
        // stoi stops at the first character it cannot use: "80x" yields 80 with used 2 of 3, and
        // is refused here.
        if (used != port.size())
            value = -1;
    } catch (const std::exception&) {
        value = -1;
    }
    if (value < 0 || value > 65535)
        throw std::invalid_argument("'" + text + "' is not [HOST:]PORT with a port from 0 to 65535");
    return {host, value};
}

Listener ListenTcp(const std::string& host, int port, int backlog)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
        throw std::runtime_error(fmt::format("cannot listen at {}:{}: {}", host, port, gai_strerror(rc)));
    Listener listener;
    std::string error = "no address";
    for (addrinfo* a = found; a && listener.fd < 0; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, backlog) == 0) {
            listener.fd = fd;
        } else {
            // Read before close, which may change errno.
            error = std::strerror(errno);
            ::close(fd);
        }
    }
    freeaddrinfo(found);
    if (listener.fd < 0)
        throw std::runtime_error(fmt::format("cannot listen at {}:{}: {}", host, port, error));
    // Asks the socket for its port, because with port 0 the system picks one at bind.
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&bound), &len);
    listener.port = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                                : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    return listener;
}

bool IsLoopbackHost(const std::string& host)
{
    if (host == "localhost" || host == "::1")
        return true;
    in_addr v4{};
    return ::inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

} // namespace KWLiveView
