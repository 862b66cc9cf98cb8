#pragma once
// A small HTTP/1.1 server for the runner's pages: one thread of its own
// accepts connections, reads requests with HttpReader and queues them for the
// game's thread, which takes them between frames and answers through
// Respond. The game never waits on the network.
//
// A connection has at most one request in the game's hands: its next request
// is read once the answer is sent, so pipelined requests are answered in
// order. A request the reader refuses is answered with its status and the
// connection closes. Before a request is queued the gate sees it on the
// server's thread and may answer it at once (a refused token). A connection
// that sends nothing for IDLE_SECONDS is closed, and past MAX_CONNECTIONS a
// new one is answered 503 and closed, so idle or slow clients cannot take the
// page away.
#include "app/liveview/HttpReader.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace KWLiveView {

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;

    // {"error": message} with the status.
    static HttpResponse Error(int status, const std::string& message);
};

const char* StatusText(int status);

// The bytes of a response (no body for a HEAD request). Every response says
// not to cache it, sniff its type or name the page to others.
std::string SerializeResponse(const HttpResponse& response, bool keepAlive, bool headOnly);

class HttpServer {
public:
    static constexpr int MAX_CONNECTIONS = 32;
    static constexpr int IDLE_SECONDS = 60;

    struct Incoming {
        std::uint64_t connection = 0;
        HttpRequest request;
    };
    using Gate = std::function<std::optional<HttpResponse>(const HttpRequest&)>;

    // Listens at once; throws std::runtime_error when it cannot.
    HttpServer(const std::string& host, int port, Gate gate, HttpLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int Port() const { return m_Port; }
    // The requests that came since the last call, oldest first.
    std::vector<Incoming> Take();
    // Answers the request of that connection; nothing when it has closed.
    void Respond(std::uint64_t connection, const HttpResponse& response);
    std::size_t ConnectionCount() const;

private:
    struct Connection;
    void Serve();
    void Wake();
    // Under m_Mutex: the connection's next buffered request, if it has none
    // in the game's hands.
    void TakeRequest(Connection& c);
    void Queue(Connection& c, const HttpResponse& response, bool keepAlive, bool headOnly);

    HttpLimits m_Limits;
    Gate m_Gate;
    int m_Listen = -1;
    int m_Port = 0;
    int m_Wake[2] = {-1, -1};
    std::thread m_Thread;
    mutable std::mutex m_Mutex;
    std::map<std::uint64_t, std::unique_ptr<Connection>> m_Connections; // guarded by m_Mutex
    std::vector<Incoming> m_Queue;                                       // the same
    std::uint64_t m_NextId = 1;
    bool m_Stopping = false;
};

} // namespace KWLiveView
