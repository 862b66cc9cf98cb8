#pragma once
// One client connection over TCP/IPv4 with fixed 10240-byte send and receive
// buffers. Frames are a 2-byte big-endian payload length and the payload.
//
// Threads: the frame loop calls everything below; the socket layer's
// completion thread runs the connect, send and receive completions, which move
// only the send head (while its in-progress flag is set) and the receive tail,
// set the state and queue events. A send that the socket can take at once
// completes on the frame loop inside Update, as immediate completions of the
// platform do; only one that has to wait goes to the completion thread. Update
// reads whatever has arrived itself. While pumps come, the completion thread
// only looks now and then whether they still do, and the socket's
// readiness wakes no thread; once they stop, it waits for the socket and
// reads, so that a close or an error is found between pumps too. The two
// threads take turns on the socket under one lock. The frame loop moves the
// send tail and the receive head, compacts the send buffer only while no send
// is outstanding and the receive buffer only under that lock.
#include "net/SocketError.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace OrrinFramework {

class ByteBuffer;

namespace detail {
struct TcpCore;
}

enum class SocketState : int32_t { Init = 0, Connecting = 1, Connected = 2, ShutDown = 3, SocketError = 4 };

enum class RecvDataResult : int32_t { Empty = 0, OK = 1 };

// Raised when a frame does not fit in the send buffer; the message is lost and
// the connection is unaffected.
class BufferFullExcpetion : public std::runtime_error {
public:
    BufferFullExcpetion(int32_t bufferStart, int32_t bufferEnd, int32_t bufferSize);

    std::string ToString() const { return what(); }

    // Buffer start, buffer end and buffer size.
    std::array<int32_t, 3> mObjArray;
    std::string formatString;
};

class TcpSocket {
public:
    static constexpr int32_t HEAD_SIZE = 2;
    static constexpr int32_t BUFFER_LEN = 10240;

    TcpSocket();
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Resolves on the calling thread, then connects asynchronously; timeout is
    // not applied. Used in Init, ShutDown or SocketError; to reconnect a working
    // connection, Shutdown first. A port outside 0..65535 raises
    // std::out_of_range.
    void SendConnect(const std::string& server, int32_t port, int32_t timeout);
    void Update();
    // Queues the readable bytes of a pooled or plain buffer as one frame and
    // disposes the buffer, also when it raises BufferFullExcpetion.
    void SendMessage(ByteBuffer* buffer);
    // Whether SendMessage would queue a payload of this length now rather than
    // raise BufferFullExcpetion. The send buffer makes room only while no send
    // is outstanding, so a steady sender asks before it sends.
    bool CanSend(int32_t length) const;
    // OK with a pooled buffer holding exactly one payload (the caller disposes
    // it), or Empty with no buffer.
    RecvDataResult TryGetData(ByteBuffer*& buffer);
    int32_t GetMessageLen();
    void Shutdown();
    void SetErrorState(SocketError errcode);

    SocketState GetState() const;
    bool IsConnected() const { return GetState() == SocketState::Connected; }
    bool IsErrorState() const { return GetState() == SocketState::SocketError; }
    SocketError SocketErrorCode() const;
    void ClearSocketErrorCode();

    static void ResetStatistics();
    // Bytes sent and received by connections of network type 0 and 1.
    static std::atomic<int32_t> mSendByteCount[2];
    static std::atomic<int32_t> mRecvByteCount[2];

private:
    friend struct TcpSocketProbe;
    // The front end sends from and delivers into buffers it holds.
    friend class Network;

    // Shared with pending completions, which may run after the socket object
    // is gone. Declared before NetworkTypeID, which refers into it.
    std::shared_ptr<detail::TcpCore> m_Core;

public:
    // Which traffic counter this connection adds to: 0, 1, or -1 for none.
    std::atomic<int32_t>& NetworkTypeID;
};

} // namespace OrrinFramework
