#pragma once
// The debugger's connection: a TCP server (one client at a time) whose own
// thread reads the client's messages with DapReader and queues them for the
// game's thread, which answers through Send. A message that breaks the
// framing closes that connection with an error told to the client; the
// server then waits for the next client. The game never blocks on the
// network except where it asks to (Take with a wait).
#include "app/kwgame/DapReader.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace KWGame {

class DapServer {
public:
    struct Incoming {
        enum Kind { Connected, Message, Disconnected } kind = Message;
        nlohmann::json message;
    };

    // Listens at once; throws std::runtime_error when it cannot.
    DapServer(const std::string& host, int port, DapLimits limits = {});
    ~DapServer();
    DapServer(const DapServer&) = delete;
    DapServer& operator=(const DapServer&) = delete;

    int Port() const { return m_Port; }
    // The next thing the client did, waiting up to wait for one.
    std::optional<Incoming> Take(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    // Writes a message to the client, if one is connected.
    void Send(const nlohmann::json& message);
    bool Connected() const;

private:
    void Serve();
    void ReadClient(int fd);
    // False when the server is stopping (its wake-up pipe was written) or
    // polling failed.
    bool WaitReadable(int fd) const;
    void Push(Incoming item);
    void SendRaw(int fd, const std::string& bytes);

    DapLimits m_Limits;
    int m_Listen = -1;
    int m_Port = 0;
    int m_Wake[2] = {-1, -1}; // a pipe that tells the thread to stop
    std::thread m_Thread;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Ready;
    std::deque<Incoming> m_Queue;
    std::mutex m_WriteMutex;
    int m_Client = -1; // guarded by m_WriteMutex
    long m_Seq = 0;    // the same
};

} // namespace KWGame
