/*
 * Accepts one debugger at a time on its own thread and passes messages between the socket and the
 * game. Serve accepts a client and runs ReadClient until the connection ends; what it reads goes
 * through Push into m_Queue, guarded by m_Mutex, and Take hands it out. Send writes from the
 * calling thread under m_WriteMutex, which also guards m_Client and m_Seq. The byte the destructor
 * writes to the wake-up pipe ends the thread's waits.
 */
#include "app/kwgame/DapServer.h"

#include "app/liveview/Listen.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace KWGame {

DapServer::DapServer(const std::string& host, int port, DapLimits limits) : m_Limits(limits)
{
    const KWLiveView::Listener listener = KWLiveView::ListenTcp(host, port, 4);
    m_Listen = listener.fd;
    m_Port = listener.port;
    if (::pipe2(m_Wake, O_CLOEXEC) != 0) {
        ::close(m_Listen);
        throw std::runtime_error("cannot make the debugger's wake-up pipe");
    }
    // Started last, since Serve uses the listening socket and the pipe at once.
    m_Thread = std::thread([this] { Serve(); });
}

DapServer::~DapServer()
{
    // Nobody reads this byte, so the pipe stays readable and each later WaitReadable also returns
    // false. The descriptors close only after the join, when the thread no longer polls them.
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
    // The predicate covers spurious wake-ups; a wait of 0 does not block on the condition.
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
    // send may take only part of the bytes, so the rest is sent from where it stopped.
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
    // Held over the whole write, so messages from different threads do not mix and seq rises in
    // sending order.
    std::lock_guard lock(m_WriteMutex);
    if (m_Client < 0)
        return;
    nlohmann::json numbered = message;
    numbered["seq"] = ++m_Seq;
    // Script text may hold invalid UTF-8; replace substitutes it where dump would otherwise throw.
    // The length sent is that of this encoded text in bytes.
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
            // Set before Connected is queued, so an answer to that item finds the client.
            m_Client = fd;
        }
        Push({Incoming::Connected, {}});
        ReadClient(fd);
        {
            std::lock_guard lock(m_WriteMutex);
            // Cleared under the lock before close, so Send cannot write to a descriptor number
            // already reused.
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
