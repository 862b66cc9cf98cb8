#pragma once
// The state of one TCP connection, shared between its TcpSocket and the
// completions still pending on it. Completions carry the generation of the
// socket they were started on: once the socket was dropped or replaced, a late
// completion finds another generation and does nothing, even when a new socket
// has been made in the meantime. Waits on the watch also carry the watch's
// generation, so that one withdrawn by the frame loop does nothing either.
//
// m_Lock guards the socket, the watch, the timer, the generations, the wait
// flags and the state changes made with them; it is held only briefly and
// never while calling user code other than the log sink. The positions and
// flags are atomics: the frame loop reads a completion's position only after
// seeing its flag cleared (acquire), and the completion clears the flag after
// moving the position (release). The receive tail is the exception: every
// read from the socket, on either thread, happens under m_Lock and publishes
// the new tail (release), so the frame loop may cut frames out below it
// without the lock.
//
// The socket belongs to a context that no thread runs, so its readiness
// wakes nobody: a connection that the frame loop keeps pumping costs the
// completion thread nothing but a look now and then. Only while a wait
// is outstanding is the descriptor also registered with the completion
// thread's context, through the watch, which never owns it.
#include "net/TcpSocket.h"
#include "net/detail/HandlerMemory.h"

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

namespace OrrinFramework::detail {

// The context of every connection's socket: never run, so nothing waits on
// what it registers.
asio::io_context& QuietContext();

// The completion thread's view of a connection's descriptor: registered with
// its context only while a wait is outstanding. It never owns the descriptor;
// Stop lets go of it without closing it, ending the waits.
class SocketWatch {
public:
    SocketWatch();
    ~SocketWatch() { Stop(); }
    SocketWatch(const SocketWatch&) = delete;
    SocketWatch& operator=(const SocketWatch&) = delete;

    bool IsOn() const { return m_Socket.is_open(); }
    void Start(asio::ip::tcp::socket& owner, std::error_code& ec);
    void Stop();
    asio::ip::tcp::socket& Socket() { return m_Socket; }

private:
    asio::ip::tcp::socket m_Socket;
};

struct TcpCore : std::enable_shared_from_this<TcpCore> {
    static constexpr int32_t BUFFER_LEN = TcpSocket::BUFFER_LEN;

    TcpCore();

    std::mutex m_Lock;
    // On QuietContext(); the connect runs through the watch.
    std::unique_ptr<asio::ip::tcp::socket> m_Socket;
    // Declared after m_Socket: it lets go of the descriptor before it closes.
    SocketWatch m_Watch;
    uint64_t m_Generation = 0;
    uint64_t m_WatchGeneration = 0;
    std::atomic<SocketState> m_State{SocketState::Init};

    std::array<uint8_t, BUFFER_LEN> m_SendBuffer{};
    std::atomic<int32_t> m_SendHead{0};
    int32_t m_SendTail = 0;
    std::array<uint8_t, BUFFER_LEN> m_RecvBuffer{};
    int32_t m_RecvHead = 0;
    std::atomic<int32_t> m_RecvTail{0};
    std::atomic<bool> m_IsSending{false};
    // The end of the bytes a send waiting on the watch writes: the frame loop
    // may append behind it meanwhile.
    int32_t m_SendEnd = 0;
    // The waits outstanding on the completion thread: for the socket to take
    // more bytes, for bytes to arrive, and m_RecvTimer's look at whether the
    // frame loop still pumps. The pump count and its values when the last
    // look and the last receive wait began tell. All guarded by m_Lock.
    bool m_WriteWaiting = false;
    bool m_ReadWaiting = false;
    bool m_Ticking = false;
    uint32_t m_Pumps = 0;
    uint32_t m_PumpsAtTick = 0;
    uint32_t m_PumpsAtWatch = 0;
    std::chrono::steady_clock::duration m_TickSpacing{};
    asio::steady_timer m_RecvTimer;
    std::atomic<SocketError> m_ErrorCode{SocketError::Success};
    std::atomic<int32_t> NetworkTypeID{-1};

    // The resolved addresses, tried in order by the connect.
    std::vector<asio::ip::tcp::endpoint> m_Endpoints;
    size_t m_EndpointIndex = 0;

    HandlerMemory m_ConnectMemory;
    HandlerMemory m_SendMemory;
    HandlerMemory m_RecvMemory;
    HandlerMemory m_TimerMemory;

    void SendConnect(const std::string& server, int32_t port);
    void Update();
    void SendMessage(ByteBuffer* buffer);
    // SendMessage without the disposal: the buffer stays the caller's.
    void QueueFrame(ByteBuffer& buffer);
    bool CanSend(int32_t length) const;
    RecvDataResult TryGetData(ByteBuffer*& buffer);
    // TryGetData in two steps, for a caller with a buffer of its own: the
    // payload length of the next frame to deliver, or 0 when there is none;
    // then TakeFrame appends that payload to buffer and moves past the frame.
    int32_t NextFrameLength();
    void TakeFrame(ByteBuffer& buffer, int32_t length);
    int32_t GetMessageLen() const;
    // The length at the receive head is one no frame can have; logs the
    // fault. Frame loop only.
    bool HeadCanNeverFit() const;
    void Shutdown();
    void SetErrorState(SocketError errcode);
    // Drops the socket without the shutdown call or a log line.
    void Close();

    void ConnectCallback(uint64_t generation, const std::error_code& ec);
    void SendCallBack(uint64_t generation, uint64_t watch, const std::error_code& ec);
    void RecvCallBack(uint64_t generation, uint64_t watch, const std::error_code& ec);
    void TickCallBack(uint64_t generation, const std::error_code& ec);

private:
    // Callers hold m_Lock.
    bool IsCurrent(uint64_t generation) const { return m_Socket && generation == m_Generation; }
    bool IsCurrentWait(uint64_t generation, uint64_t watch) const
    {
        return IsCurrent(generation) && watch == m_WatchGeneration;
    }
    void StartConnectLocked();
    void ProcessSendLocked();
    void ProcessRecvLocked();
    // Writes the pending bytes up to end. A socket that takes none leaves
    // them to a wait on the watch, one that takes a part leaves the rest to
    // the next pump or, with waitForRest, to the wait.
    void WriteLocked(int32_t end, bool waitForRest);
    // Takes in what the socket holds now, if anything.
    void ReadLocked();
    void FinishRecvLocked(const std::error_code& ec, std::size_t bytes);
    // The completion thread's waits. A receive wait begins only when the
    // socket was just read empty or the watch is new: the watch reports
    // changes, and bytes that were there before it began would report none.
    void WaitWritableLocked();
    void WaitReadableLocked();
    // Looks at the pumps after PUMP_LOOK, or with later after twice the last
    // spacing, up to PUMP_LOOK_MAX.
    void TickLocked(bool later = false);
    // Withdraws the receive wait, and the watch with it (no send waits).
    void WithdrawLocked();
    void ReleaseWatchIfIdleLocked();
    bool RegisterWatchLocked();
    void SetErrorStateLocked(SocketError errcode);
    void ShutdownLocked();
    // Releases the watch, closes the socket and ends every wait.
    void DropSocketLocked();
    void Count(std::atomic<int32_t>* counters, std::size_t bytes) const;
};

} // namespace OrrinFramework::detail
