#include "app/kwgame/DapServer.h"

#include <fmt/format.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace KWGame {

std::pair<std::string, int> ParseEndpoint(const std::string& text)
{
    std::string host = "127.0.0.1";
    std::string port = text;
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
        if (used != port.size())
            value = -1;
    } catch (const std::exception&) {
        value = -1;
    }
    if (value < 0 || value > 65535)
        throw std::invalid_argument("'" + text + "' is not [HOST:]PORT with a port from 0 to 65535");
    return {host, value};
}

DapServer::DapServer(const std::string& host, int port, DapLimits limits) : m_Limits(limits)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
        throw std::runtime_error(fmt::format("cannot listen at {}:{}: {}", host, port, gai_strerror(rc)));
    std::string error = "no address";
    for (addrinfo* a = found; a && m_Listen < 0; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 4) == 0) {
            m_Listen = fd;
        } else {
            error = std::strerror(errno);
            ::close(fd);
        }
    }
    freeaddrinfo(found);
    if (m_Listen < 0)
        throw std::runtime_error(fmt::format("cannot listen at {}:{}: {}", host, port, error));
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(m_Listen, reinterpret_cast<sockaddr*>(&bound), &len);
    m_Port = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                         : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    if (::pipe2(m_Wake, O_CLOEXEC) != 0) {
        ::close(m_Listen);
        throw std::runtime_error("cannot make the debugger's wake-up pipe");
    }
    m_Thread = std::thread([this] { Serve(); });
}

DapServer::~DapServer()
{
    char byte = 1;
    [[maybe_unused]] auto n = ::write(m_Wake[1], &byte, 1);
    m_Thread.join();
    ::close(m_Listen);
    ::close(m_Wake[0]);
    ::close(m_Wake[1]);
}

void DapServer::Push(Incoming item)
{
    {
        std::lock_guard lock(m_Mutex);
        m_Queue.push_back(std::move(item));
    }
    m_Ready.notify_all();
}

std::optional<DapServer::Incoming> DapServer::Take(std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_Mutex);
    if (m_Queue.empty() && wait.count() > 0)
        m_Ready.wait_for(lock, wait, [this] { return !m_Queue.empty(); });
    if (m_Queue.empty())
        return std::nullopt;
    Incoming item = std::move(m_Queue.front());
    m_Queue.pop_front();
    return item;
}

bool DapServer::Connected() const
{
    std::lock_guard lock(const_cast<std::mutex&>(m_WriteMutex));
    return m_Client >= 0;
}

void DapServer::SendRaw(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the reader sees the connection go
        sent += std::size_t(n);
    }
}

void DapServer::Send(const nlohmann::json& message)
{
    std::lock_guard lock(m_WriteMutex);
    if (m_Client < 0)
        return;
    nlohmann::json numbered = message;
    numbered["seq"] = ++m_Seq;
    const std::string body = numbered.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    SendRaw(m_Client, fmt::format("Content-Length: {}\r\n\r\n{}", body.size(), body));
}

bool DapServer::WaitReadable(int fd) const
{
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_Wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        return fds[1].revents == 0;
    }
}

void DapServer::Serve()
{
    for (;;) {
        if (!WaitReadable(m_Listen))
            return;
        int fd = ::accept4(m_Listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        {
            std::lock_guard lock(m_WriteMutex);
            m_Client = fd;
        }
        Push({Incoming::Connected, {}});
        ReadClient(fd);
        {
            std::lock_guard lock(m_WriteMutex);
            m_Client = -1;
        }
        ::close(fd);
        Push({Incoming::Disconnected, {}});
        // Stopping: the wake-up pipe was written.
        pollfd wake{m_Wake[0], POLLIN, 0};
        if (::poll(&wake, 1, 0) > 0)
            return;
    }
}

void DapServer::ReadClient(int fd)
{
    DapReader reader(m_Limits);
    char buffer[16 * 1024];
    for (;;) {
        if (!WaitReadable(fd))
            return;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        reader.Feed(std::string_view(buffer, std::size_t(n)));
        while (auto item = reader.Next()) {
            if (item->kind == DapReader::Item::Message) {
                Push({Incoming::Message, std::move(item->message)});
                continue;
            }
            // No request to answer: the client hears of it as an output event.
            const bool fatal = item->kind == DapReader::Item::Fatal;
            Send({{"type", "event"},
                  {"event", "output"},
                  {"body",
                   {{"category", "stderr"},
                    {"output", fmt::format("kwgame: refused {}{}\n", item->error,
                                           fatal ? "; closing the connection" : "")}}}});
            if (fatal)
                return;
        }
    }
}

} // namespace KWGame
