#pragma once
// The state of one TCP connection, shared between its TcpSocket and the
// completions still pending on it. Completions carry the generation of the
// socket they were started on: once the socket was dropped or replaced, a late
// completion finds another generation and does nothing, even when a new socket
// has been made in the meantime.
//
// m_Lock guards the socket, the generation and the state changes made with
// them; it is held only briefly and never while calling user code other than
// the log sink. The positions and flags are atomics: the frame loop reads a
// completion's position only after seeing its flag cleared (acquire), and the
// completion clears the flag after moving the position (release). The receive
// tail is the exception: every read from the socket, on either thread, happens
// under m_Lock and publishes the new tail (release), so the frame loop may cut
// frames out below it without the lock.
#include "net/TcpSocket.h"
#include "net/detail/HandlerMemory.h"

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

namespace OrrinFramework::detail {

struct TcpCore : std::enable_shared_from_this<TcpCore> {
    static constexpr int32_t BUFFER_LEN = TcpSocket::BUFFER_LEN;

    TcpCore();

    std::mutex m_Lock;
    std::unique_ptr<asio::ip::tcp::socket> m_Socket;
    uint64_t m_Generation = 0;
    std::atomic<SocketState> m_State{SocketState::Init};

    std::array<uint8_t, BUFFER_LEN> m_SendBuffer{};
    std::atomic<int32_t> m_SendHead{0};
    int32_t m_SendTail = 0;
    std::array<uint8_t, BUFFER_LEN> m_RecvBuffer{};
    int32_t m_RecvHead = 0;
    std::atomic<int32_t> m_RecvTail{0};
    std::atomic<bool> m_IsSending{false};
    // Whether the completion thread has a wait outstanding, on the socket's
    // readiness or on m_RecvTimer, and how many reads the frame loop had made
    // when it began. Guarded by m_Lock; only the completion thread uses the
    // timer.
    bool m_RecvWatching = false;
    uint32_t m_FrameReads = 0;
    uint32_t m_FrameReadsAtWatch = 0;
    asio::steady_timer m_RecvTimer;
    std::atomic<SocketError> m_ErrorCode{SocketError::Success};
    std::atomic<int32_t> NetworkTypeID{-1};

    // The resolved addresses, tried in order by the connect.
    std::vector<asio::ip::tcp::endpoint> m_Endpoints;
    size_t m_EndpointIndex = 0;

    HandlerMemory m_ConnectMemory;
    HandlerMemory m_SendMemory;
    HandlerMemory m_RecvMemory;

    void SendConnect(const std::string& server, int32_t port);
    void Update();
    void SendMessage(ByteBuffer* buffer);
    bool CanSend(int32_t length) const;
    RecvDataResult TryGetData(ByteBuffer*& buffer);
    int32_t GetMessageLen() const;
    // The length at the receive head is one no frame can have; logs the
    // fault. Frame loop only.
    bool HeadCanNeverFit() const;
    void Shutdown();
    void SetErrorState(SocketError errcode);
    // Drops the socket without the shutdown call or a log line.
    void Close();

    void ProcessSend();
    void ProcessRecv();
    void ConnectCallback(uint64_t generation, const std::error_code& ec);
    void SendCallBack(uint64_t generation, const std::error_code& ec, std::size_t bytes);
    void RecvCallBack(uint64_t generation, const std::error_code& ec);

private:
    // Callers hold m_Lock.
    bool IsCurrent(uint64_t generation) const { return m_Socket && generation == m_Generation; }
    void StartConnectLocked();
    void FinishSendLocked(const std::error_code& ec, std::size_t bytes);
    // Takes in what the socket holds now, if anything.
    void ReadLocked();
    // Leaves the completion thread waiting for more while the connection
    // lives and the buffer has room; with later, it looks again after a while
    // instead of when bytes arrive.
    void WatchLocked(bool later = false);
    void FinishRecvLocked(const std::error_code& ec, std::size_t bytes);
    void SetErrorStateLocked(SocketError errcode);
    void ShutdownLocked();
    void DropSocketLocked();
    void Count(std::atomic<int32_t>* counters, std::size_t bytes) const;
};

} // namespace OrrinFramework::detail
