/*
 * Runs the server's socket work on one thread, in a poll loop that accepts connections, feeds
 * received bytes to each connection's reader and sends answers. A request passes from Serve
 * through TakeRequest to the gate and, unless the gate answers it, into m_Queue; the game fetches
 * it with Take and returns its answer with Respond. The connections and the queue are shared by
 * both threads under m_Mutex, which Serve releases while it waits in poll. Respond and the
 * destructor write to a pipe that poll also watches, so a change made by another thread is noticed
 * at once.
 */
#include "app/liveview/HttpServer.h"

#include "app/liveview/Listen.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace KWLiveView {

using Clock = std::chrono::steady_clock;

// A connection moves between three states: reading (awaiting false, out empty), awaiting the game,
// and sending (out not empty). TakeRequest leaves the first state, Respond turns the second into
// the third, and Serve returns to the first once out has gone.
struct HttpServer::Connection {
    explicit Connection(int f, std::uint64_t i, HttpLimits limits) : fd(f), id(i), reader(limits) {}
    int fd;
    std::uint64_t id;
    HttpReader reader;
    std::string out; // the answer being sent
    std::size_t sent = 0;
    bool awaiting = false;   // a request is in the game's hands
    bool keepAlive = true;   // of that request
    bool headOnly = false;   // the same
    bool closeAfter = false; // once out is sent
    // Set anew by received and by sent bytes, so a long answer that is still making progress does
    // not count as idle.
    Clock::time_point lastInput = Clock::now();
};

HttpResponse HttpResponse::Error(int status, const std::string& message)
{
    HttpResponse r;
    r.status = status;
    // The replace handler puts a substitute character where the message is not valid UTF-8; the
    // default handler would throw while an error is being reported.
    r.body = nlohmann::json{{"error", message}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return r;
}

const char* StatusText(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Content";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
    }
}

std::string SerializeResponse(const HttpResponse& response, bool keepAlive, bool headOnly)
{
    // Content-Length is the size of the whole body even when headOnly leaves the body out, as HTTP
    // allows for a HEAD answer.
    std::string out = fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: {}\r\n"
                                  "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n"
                                  "Referrer-Policy: no-referrer\r\n",
                                  response.status, StatusText(response.status), response.contentType,
                                  response.body.size(), keepAlive ? "keep-alive" : "close");
    for (const auto& [name, value] : response.headers)
        out += fmt::format("{}: {}\r\n", name, value);
    out += "\r\n";
    if (!headOnly)
        out += response.body;
    return out;
}

HttpServer::HttpServer(const std::string& host, int port, Gate gate, HttpLimits limits)
    : m_Limits(limits), m_Gate(std::move(gate))
{
    const Listener listener = ListenTcp(host, port, 16);
    m_Listen = listener.fd;
    m_Port = listener.port;
    // Non-blocking at both ends: Serve can read until the pipe is empty without getting stuck, and
    // Wake cannot hold up the game. The listening socket is closed by hand on failure because a
    // constructor that throws gets no destructor call.
    if (::pipe2(m_Wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(m_Listen);
        throw std::runtime_error("cannot make the server's wake-up pipe");
    }
    // Started last, since Serve uses the listening socket and the pipe from its first round.
    m_Thread = std::thread([this] { Serve(); });
}

HttpServer::~HttpServer()
{
    {
        std::lock_guard lock(m_Mutex);
        m_Stopping = true;
    }
    Wake();
    // The thread must have ended before the descriptors are closed, as it may still be polling
    // them.
    m_Thread.join();
    for (auto& [id, c] : m_Connections)
        ::close(c->fd);
    ::close(m_Listen);
    ::close(m_Wake[0]);
    ::close(m_Wake[1]);
}

void HttpServer::Wake()
{
    char byte = 1;
    // A failed write to a full pipe loses nothing: the bytes already in it wake poll just as well.
    [[maybe_unused]] auto n = ::write(m_Wake[1], &byte, 1);
}

std::vector<HttpServer::Incoming> HttpServer::Take()
{
    std::lock_guard lock(m_Mutex);
    return std::exchange(m_Queue, {});
}

std::size_t HttpServer::ConnectionCount() const
{
    std::lock_guard lock(m_Mutex);
    return m_Connections.size();
}

void HttpServer::Respond(std::uint64_t connection, const HttpResponse& response)
{
    {
        std::lock_guard lock(m_Mutex);
        const auto it = m_Connections.find(connection);
        // A connection closed in the meantime is no longer in the map, and a second answer to the
        // same request finds awaiting false. Both are dropped.
        if (it == m_Connections.end() || !it->second->awaiting)
            return;
        Connection& c = *it->second;
        c.awaiting = false;
        Queue(c, response, c.keepAlive, c.headOnly);
    }
    // The poll under way was set up before out was filled and does not watch this socket for
    // POLLOUT; without the wake-up the answer could wait for the timeout of a second.
    Wake();
}

void HttpServer::Queue(Connection& c, const HttpResponse& response, bool keepAlive, bool headOnly)
{
    // Replaces out as a whole, so it must be empty. Both callers see to that: TakeRequest checks
    // it, and out stays empty while a request is awaiting.
    c.out = SerializeResponse(response, keepAlive, headOnly);
    c.sent = 0;
    c.closeAfter = !keepAlive;
}

void HttpServer::TakeRequest(Connection& c)
{
    // One request at a time: later ones stay in the reader's buffer until the answer before them
    // is sent, which keeps the answers in order.
    if (c.awaiting || !c.out.empty() || c.closeAfter)
        return;
    auto item = c.reader.Next();
    if (!item)
        return;
    if (item->kind == HttpReader::Item::Error) {
        Queue(c, HttpResponse::Error(item->status, "refused " + item->error), false, false);
        return;
    }
    HttpRequest& request = item->request;
    const bool headOnly = request.method == "HEAD";
    if (auto answer = m_Gate ? m_Gate(request) : std::nullopt) {
        Queue(c, *answer, request.keepAlive, headOnly);
        return;
    }
    c.awaiting = true;
    c.keepAlive = request.keepAlive;
    c.headOnly = headOnly;
    m_Queue.push_back({c.id, std::move(request)});
}

void HttpServer::Serve()
{
    std::vector<pollfd> fds;
    std::vector<std::uint64_t> ids;
    for (;;) {
        fds.clear();
        ids.clear();
        {
            std::lock_guard lock(m_Mutex);
            if (m_Stopping)
                return;
            fds.push_back({m_Listen, POLLIN, 0});
            fds.push_back({m_Wake[0], POLLIN, 0});
            for (auto& [id, c] : m_Connections) {
                short events = 0;
                // No POLLIN while a request is awaited or answered, so a client that keeps sending
                // is held back by its own socket buffer and not stored here.
                if (!c->awaiting && c->out.empty() && !c->closeAfter)
                    events |= POLLIN;
                if (!c->out.empty())
                    events |= POLLOUT;
                fds.push_back({c->fd, events, 0});
                ids.push_back(id);
            }
        }
        // The lock is free during the wait so that Take and Respond can run. The timeout of 1000
        // ms lets the idle check below run even when no socket has news.
        if (::poll(fds.data(), nfds_t(fds.size()), 1000) < 0 && errno != EINTR)
            return;

        std::lock_guard lock(m_Mutex);
        if (m_Stopping)
            return;
        if (fds[1].revents) {
            char drain[64];
            while (::read(m_Wake[0], drain, sizeof drain) > 0) {
            }
        }
        std::vector<std::uint64_t> closing;
        const auto now = Clock::now();
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // The id is still in the map, because connections are erased by this thread alone,
            // after the loop. Its entry in fds is two further on, behind the listening socket and
            // the pipe: ids[0] belongs to fds[2].
            Connection& c = *m_Connections.at(ids[i]);
            const short revents = fds[i + 2].revents;
            bool gone = (revents & (POLLERR | POLLNVAL)) != 0;
            if (!gone && (revents & (POLLIN | POLLHUP))) {
                char buffer[16 * 1024];
                const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
                if (n > 0) {
                    c.reader.Feed(std::string_view(buffer, std::size_t(n)));
                    c.lastInput = now;
                    TakeRequest(c);
                } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    gone = true;
                }
            }
            if (!gone && (revents & POLLOUT) && !c.out.empty()) {
                // MSG_NOSIGNAL turns a write to a closed peer into an error; otherwise SIGPIPE
                // could end the process. A partial send moves sent on, and the rest goes in a
                // later round.
                const ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
                if (n > 0) {
                    c.sent += std::size_t(n);
                    c.lastInput = now;
                } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    gone = true;
                }
                if (!gone && c.sent == c.out.size()) {
                    c.out.clear();
                    c.sent = 0;
                    if (c.closeAfter)
                        gone = true;
                    else
                        TakeRequest(c); // one already read behind it
                }
            }
            // A connection that waits for the game is exempt, since the delay is not the client's.
            if (!gone && !c.awaiting && now - c.lastInput > std::chrono::seconds(IDLE_SECONDS))
                gone = true;
            if (gone)
                closing.push_back(c.id);
        }
        for (std::uint64_t id : closing) {
            ::close(m_Connections.at(id)->fd);
            m_Connections.erase(id);
        }
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(m_Listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                if (m_Connections.size() >= std::size_t(MAX_CONNECTIONS)) {
                    const std::string busy =
                        SerializeResponse(HttpResponse::Error(503, "too many connections"), false, false);
                    [[maybe_unused]] auto n = ::send(fd, busy.data(), busy.size(), MSG_NOSIGNAL);
                    ::close(fd);
                } else {
                    int one = 1;
                    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    // Ids count up and are not reused, unlike descriptors, so a late Respond
                    // cannot reach a newer connection that got the same fd.
                    const std::uint64_t id = m_NextId++;
                    m_Connections.emplace(id, std::make_unique<Connection>(fd, id, m_Limits));
                }
            }
        }
    }
}

} // namespace KWLiveView
