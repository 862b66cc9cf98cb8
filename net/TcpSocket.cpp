#include "net/TcpSocket.h"

#include "net/ByteBuffer.h"
#include "net/EventDispatcher.h"
#include "net/L.h"
#include "net/detail/IoService.h"
#include "net/detail/SocketErrors.h"
#include "net/detail/SpinLock.h"
#include "net/detail/TcpCore.h"

#include <asio/buffer.hpp>
#include <asio/error.hpp>

#include <cstring>
#include <exception>
#include <string>

namespace OrrinFramework {

std::atomic<int32_t> TcpSocket::mSendByteCount[2];
std::atomic<int32_t> TcpSocket::mRecvByteCount[2];

BufferFullExcpetion::BufferFullExcpetion(int32_t bufferStart, int32_t bufferEnd, int32_t bufferSize)
    : std::runtime_error("CSocket buffer is full: buffer size = " + std::to_string(bufferSize) +
                         ",used start = " + std::to_string(bufferStart) +
                         " used end = " + std::to_string(bufferEnd)),
      mObjArray{bufferStart, bufferEnd, bufferSize},
      formatString("CSocket buffer is full: buffer size = {2},used start = {0} used end = {1}")
{
}

namespace detail {

namespace {

// Completion handlers hold the core alive and name the socket generation they
// belong to; their operation's memory is the core's slot for that kind.
struct ConnectHandler {
    std::shared_ptr<TcpCore> core;
    uint64_t generation;
    using allocator_type = HandlerAllocator<char>;
    allocator_type get_allocator() const noexcept { return allocator_type(core->m_ConnectMemory); }
    void operator()(const std::error_code& ec) { core->ConnectCallback(generation, ec); }
};

struct SendHandler {
    std::shared_ptr<TcpCore> core;
    uint64_t generation;
    using allocator_type = HandlerAllocator<char>;
    allocator_type get_allocator() const noexcept { return allocator_type(core->m_SendMemory); }
    void operator()(const std::error_code& ec, std::size_t bytes) { core->SendCallBack(generation, ec, bytes); }
};

struct RecvHandler {
    std::shared_ptr<TcpCore> core;
    uint64_t generation;
    using allocator_type = HandlerAllocator<char>;
    allocator_type get_allocator() const noexcept { return allocator_type(core->m_RecvMemory); }
    void operator()(const std::error_code& ec) { core->RecvCallBack(generation, ec); }
};

// Failures that are not socket errors (a socket closed under an operation by
// the runtime, an allocation failure) change no state; they are logged so the
// completion thread lives on.
template <typename Fn>
void Contain(const char* where, Fn&& fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        L::Error(std::string(where) + ": " + e.what());
    } catch (...) {
        L::Error(std::string(where) + ": unknown exception");
    }
}

// How long a frame loop that keeps reading is left to find a close itself.
constexpr auto RECV_LOOK_AGAIN = std::chrono::milliseconds(1);

// The frame loop and the completion thread hold m_Lock for a system call or
// two. Sleeping on it would cost the waiter a wake-up and the holder a wake
// call on its way out, both longer than the wait, so a waiter spins for about
// that long first.
std::unique_lock<std::mutex> LockSoon(std::mutex& lock)
{
    for (int spins = 0; spins < 100; ++spins) {
        if (lock.try_lock())
            return std::unique_lock(lock, std::adopt_lock);
        SpinLock::Pause();
    }
    return std::unique_lock(lock);
}

} // namespace

TcpCore::TcpCore() : m_RecvTimer(IoContext()) {}

void TcpCore::SendConnect(const std::string& server, int32_t port)
{
    if (port < 0 || port > 65535)
        throw std::out_of_range("TcpSocket.SendConnect: port " + std::to_string(port) + " outside 0..65535");
    try {
        asio::ip::tcp::resolver resolver(IoContext());
        auto results = resolver.resolve(asio::ip::tcp::v4(), server, std::to_string(port),
                                        asio::ip::resolver_base::numeric_service);
        std::vector<asio::ip::tcp::endpoint> endpoints;
        for (const auto& entry : results)
            endpoints.push_back(entry.endpoint());
        if (endpoints.empty())
            throw std::system_error(asio::error::host_not_found);

        auto socket = std::make_unique<asio::ip::tcp::socket>(IoContext());
        socket->open(asio::ip::tcp::v4());
        socket->non_blocking(true);

        std::lock_guard lock(m_Lock);
        DropSocketLocked();
        m_Socket = std::move(socket);
        m_ErrorCode = SocketError::Success;
        m_SendHead = 0;
        m_SendTail = 0;
        m_RecvHead = 0;
        m_RecvTail = 0;
        m_IsSending = false;
        m_RecvWatching = false;
        m_State = SocketState::Connecting;
        m_Endpoints = std::move(endpoints);
        m_EndpointIndex = 0;
        StartConnectLocked();
    } catch (const std::system_error& e) {
        L::Error(ErrorText(e.code()));
        SetErrorState(ToSocketError(e.code()));
    }
}

void TcpCore::StartConnectLocked()
{
    m_Socket->async_connect(m_Endpoints[m_EndpointIndex], ConnectHandler{shared_from_this(), m_Generation});
}

void TcpCore::ConnectCallback(uint64_t generation, const std::error_code& ec)
{
    // Each outcome is logged before the state shows it, so that whoever sees
    // the state also finds the line.
    Contain("TcpSocket.ConnectCallback", [&] {
        std::lock_guard lock(m_Lock);
        if (!IsCurrent(generation))
            return;
        if (!ec) {
            L::Debug("Connected!");
            m_State = SocketState::Connected;
            EventDispatcher::DispatchEvent(SysEvent::SYS_TCP_CONNECT);
        } else if (m_EndpointIndex + 1 < m_Endpoints.size()) {
            // The next address gets a fresh socket; a failed connect leaves
            // the old one unusable.
            ++m_EndpointIndex;
            std::error_code ignored;
            m_Socket->close(ignored);
            m_Socket->open(asio::ip::tcp::v4());
            m_Socket->non_blocking(true);
            StartConnectLocked();
        } else {
            L::Warn(ErrorText(ec));
            m_ErrorCode = ToSocketError(ec);
            m_State = SocketState::SocketError;
        }
    });
}

void TcpCore::Update()
{
    if (m_State.load(std::memory_order_acquire) != SocketState::Connected)
        return;
    ProcessSend();
    ProcessRecv();
}

void TcpCore::SendMessage(ByteBuffer* buffer)
{
    if (!buffer)
        throw std::invalid_argument("TcpSocket.SendMessage: no buffer");
    int32_t n = buffer->ReadableBytes();
    if (n < 0) {
        buffer->Dispose();
        throw std::out_of_range("TcpSocket.SendMessage: buffer read past its write position");
    }
    if (m_SendTail + TcpSocket::HEAD_SIZE + n > BUFFER_LEN && !m_IsSending.load(std::memory_order_acquire)) {
        int32_t head = m_SendHead.load(std::memory_order_relaxed);
        int32_t pending = m_SendTail - head;
        std::memmove(m_SendBuffer.data(), m_SendBuffer.data() + head, size_t(pending));
        m_SendTail = pending;
        m_SendHead.store(0, std::memory_order_relaxed);
    }
    if (m_SendTail + TcpSocket::HEAD_SIZE + n > BUFFER_LEN) {
        int32_t head = m_SendHead.load(std::memory_order_relaxed);
        buffer->Dispose();
        throw BufferFullExcpetion(head, m_SendTail, BUFFER_LEN);
    }
    m_SendBuffer[size_t(m_SendTail)] = uint8_t(uint32_t(n) >> 8);
    m_SendBuffer[size_t(m_SendTail) + 1] = uint8_t(n);
    try {
        buffer->ReadBytes(std::span<uint8_t>(m_SendBuffer.data() + m_SendTail + TcpSocket::HEAD_SIZE, size_t(n)),
                          0, n);
    } catch (...) {
        buffer->Dispose();
        throw;
    }
    m_SendTail += TcpSocket::HEAD_SIZE + n;
    buffer->Dispose();
}

bool TcpCore::CanSend(int32_t length) const
{
    if (length < 0)
        return false;
    if (m_SendTail + TcpSocket::HEAD_SIZE + length <= BUFFER_LEN)
        return true;
    if (m_IsSending.load(std::memory_order_acquire))
        return false;
    return m_SendTail - m_SendHead.load(std::memory_order_relaxed) + TcpSocket::HEAD_SIZE + length <= BUFFER_LEN;
}

namespace {

bool WouldBlock(const std::error_code& ec)
{
    return ec == asio::error::would_block || ec == asio::error::try_again;
}

} // namespace

// A send is first tried at once on the socket, which is in non-blocking mode.
// When it completes there, its completion runs right away on the calling
// thread, as the platform's immediate completions do; only a send that has to
// wait goes to the completion thread. The flag is set for the duration either
// way, so the division of fields holds, and a busy connection does not pay a
// hand-over between threads for every pump.
void TcpCore::ProcessSend()
{
    // Checked without the lock first: on most frames there is nothing to do.
    if (m_IsSending.load(std::memory_order_acquire))
        return;
    int32_t head = m_SendHead.load(std::memory_order_relaxed);
    if (head == m_SendTail)
        return;
    auto lock = LockSoon(m_Lock);
    if (!m_Socket)
        return;
    m_IsSending.store(true, std::memory_order_relaxed);
    auto pending = asio::buffer(m_SendBuffer.data() + head, size_t(m_SendTail - head));
    std::error_code ec;
    std::size_t bytes = m_Socket->write_some(pending, ec);
    if (WouldBlock(ec)) {
        m_Socket->async_write_some(pending, SendHandler{shared_from_this(), m_Generation});
        return;
    }
    FinishSendLocked(ec, bytes);
}

void TcpCore::SendCallBack(uint64_t generation, const std::error_code& ec, std::size_t bytes)
{
    Contain("TcpSocket.SendCallBack", [&] {
        std::lock_guard lock(m_Lock);
        if (IsCurrent(generation))
            FinishSendLocked(ec, bytes);
    });
}

void TcpCore::FinishSendLocked(const std::error_code& ec, std::size_t bytes)
{
    if (ec) {
        SetErrorStateLocked(ToSocketError(ec));
        L::Warn(ErrorText(ec));
        return;
    }
    Count(TcpSocket::mSendByteCount, bytes);
    m_SendHead.store(m_SendHead.load(std::memory_order_relaxed) + int32_t(bytes), std::memory_order_relaxed);
    m_IsSending.store(false, std::memory_order_release);
}

// The receive side differs from the send side: the bytes of a reply are what
// the frame loop waits for, and a receive handed to the completion thread would
// make every reply wait for that thread to wake up and for the next pump to
// look. So the pumping thread reads the socket itself on every pump, and the
// completion thread keeps only a wait outstanding, after which it reads too:
// a close or an error is found while the frame loop is not pumping. Neither
// thread reads outside m_Lock, so the bytes land in order.
void TcpCore::ProcessRecv()
{
    // A held lock is most likely the completion thread reading the bytes this
    // pump looks for or renewing its wait; the next pump finds them. Waiting
    // for it instead could put the frame loop to sleep until it is woken.
    std::unique_lock lock(m_Lock, std::try_to_lock);
    if (!lock.owns_lock() || !m_Socket)
        return;
    int32_t tail = m_RecvTail.load(std::memory_order_relaxed);
    if (tail == BUFFER_LEN) {
        int32_t pending = tail - m_RecvHead;
        std::memmove(m_RecvBuffer.data(), m_RecvBuffer.data() + m_RecvHead, size_t(pending));
        m_RecvHead = 0;
        tail = pending;
        m_RecvTail.store(tail, std::memory_order_relaxed);
    }
    // A full buffer that still holds a complete frame is not a dead stream:
    // the frames are cut out after this pump, and the next one makes room.
    // Receiving into no space now would end a healthy connection whenever one
    // receive fills the buffer, as a single 10238-byte frame always does.
    if (tail == BUFFER_LEN && GetMessageLen() > 0)
        return;
    // Only the frame loop reads the receive head, so the check sits here and
    // in TryGetData; the completion thread never reads into a full buffer.
    if (HeadCanNeverFit()) {
        SetErrorStateLocked(SocketError::MessageSize);
        return;
    }
    ++m_FrameReads;
    ReadLocked();
    if (!m_RecvWatching)
        WatchLocked();
}

bool TcpCore::HeadCanNeverFit() const
{
    // A length beyond what the receive buffer can ever hold (negative, or
    // above 10238) would stall the stream until the buffer fills and then
    // pass for a peer's close; it is a protocol fault, said as such at once.
    // A zero length keeps its documented meaning: it holds the stream.
    const int32_t head = m_RecvHead;
    if (m_RecvTail.load(std::memory_order_acquire) - head < TcpSocket::HEAD_SIZE)
        return false;
    const auto field = int16_t(uint16_t(m_RecvBuffer[size_t(head)] << 8 | m_RecvBuffer[size_t(head) + 1]));
    if (field >= 0 && field <= TcpSocket::BUFFER_LEN - TcpSocket::HEAD_SIZE)
        return false;
    if (m_State.load(std::memory_order_acquire) == SocketState::Connected)
        L::Error("TcpSocket: protocol fault: frame length " + std::to_string(field) +
                 " can never be received (a frame holds at most " +
                 std::to_string(TcpSocket::BUFFER_LEN - TcpSocket::HEAD_SIZE) + " bytes); closing the connection");
    return true;
}

void TcpCore::ReadLocked()
{
    // With no free space the read completes at once with 0 bytes, which ends
    // the connection: a frame that can never be cut out holds the stream.
    int32_t tail = m_RecvTail.load(std::memory_order_relaxed);
    auto space = asio::buffer(m_RecvBuffer.data() + tail, size_t(BUFFER_LEN - tail));
    std::error_code ec;
    std::size_t bytes = m_Socket->read_some(space, ec);
    if (!WouldBlock(ec))
        FinishRecvLocked(ec, bytes);
}

void TcpCore::WatchLocked(bool later)
{
    // A full buffer is left to the frame loop, which makes room or ends the
    // connection over a frame that never fits; an ended one has no socket.
    if (!m_Socket || m_RecvTail.load(std::memory_order_relaxed) == BUFFER_LEN)
        return;
    m_RecvWatching = true;
    m_FrameReadsAtWatch = m_FrameReads;
    RecvHandler handler{shared_from_this(), m_Generation};
    if (later) {
        m_RecvTimer.expires_after(RECV_LOOK_AGAIN);
        m_RecvTimer.async_wait(std::move(handler));
    } else {
        m_Socket->async_wait(asio::socket_base::wait_read, std::move(handler));
    }
}

void TcpCore::RecvCallBack(uint64_t generation, const std::error_code& ec)
{
    Contain("TcpSocket.RecvCallBack", [&] {
        auto lock = LockSoon(m_Lock);
        if (!IsCurrent(generation))
            return;
        m_RecvWatching = false;
        if (ec) {
            SetErrorStateLocked(ToSocketError(ec));
            L::Warn(ErrorText(ec));
            return;
        }
        // A frame loop that has read since the wait began is pumping and
        // takes the bytes itself; reading here too, or waiting on every
        // arrival, would only make the two threads queue for the lock and the
        // socket. So this thread looks again a little later, and reads and
        // waits on the socket again once the pumps have stopped.
        bool pumping = m_FrameReads != m_FrameReadsAtWatch;
        if (!pumping)
            ReadLocked();
        WatchLocked(pumping);
    });
}

void TcpCore::FinishRecvLocked(const std::error_code& ec, std::size_t bytes)
{
    // The end of the stream is the peer's close: 0 bytes, not a failure.
    if (ec && ec != asio::error::eof) {
        SetErrorStateLocked(ToSocketError(ec));
        L::Warn(ErrorText(ec));
        return;
    }
    Count(TcpSocket::mRecvByteCount, bytes);
    m_RecvTail.store(m_RecvTail.load(std::memory_order_relaxed) + int32_t(bytes), std::memory_order_release);
    if (bytes == 0)
        SetErrorStateLocked(SocketError::Shutdown);
}

int32_t TcpCore::GetMessageLen() const
{
    int32_t pending = m_RecvTail.load(std::memory_order_acquire) - m_RecvHead;
    if (pending < TcpSocket::HEAD_SIZE)
        return 0;
    auto length = int16_t(uint16_t(m_RecvBuffer[size_t(m_RecvHead)] << 8 | m_RecvBuffer[size_t(m_RecvHead) + 1]));
    return length <= pending - TcpSocket::HEAD_SIZE ? length : 0;
}

RecvDataResult TcpCore::TryGetData(ByteBuffer*& buffer)
{
    buffer = nullptr;
    if (m_State.load(std::memory_order_acquire) != SocketState::Connected)
        return RecvDataResult::Empty;
    const int32_t pending = m_RecvTail.load(std::memory_order_acquire) - m_RecvHead;
    if (HeadCanNeverFit()) {
        // The state above was read without the lock: the completion thread may
        // have ended the connection since (the peer closed right after the bad
        // length), and an ended connection reports its end once.
        std::lock_guard lock(m_Lock);
        if (m_State == SocketState::Connected)
            SetErrorStateLocked(SocketError::MessageSize);
        return RecvDataResult::Empty;
    }
    if (pending <= TcpSocket::HEAD_SIZE)
        return RecvDataResult::Empty;
    int32_t length = GetMessageLen();
    if (length <= 0)
        return RecvDataResult::Empty;
    ByteBuffer* payload = ByteBuffer::GetFromPool(length);
    payload->WriteBytes(std::span<const uint8_t>(m_RecvBuffer.data() + m_RecvHead + TcpSocket::HEAD_SIZE,
                                                 size_t(length)));
    m_RecvHead += TcpSocket::HEAD_SIZE + length;
    buffer = payload;
    return RecvDataResult::OK;
}

void TcpCore::SetErrorState(SocketError errcode)
{
    std::lock_guard lock(m_Lock);
    SetErrorStateLocked(errcode);
}

void TcpCore::SetErrorStateLocked(SocketError errcode)
{
    if (m_State == SocketState::SocketError)
        return;
    m_ErrorCode = errcode;
    m_State = SocketState::SocketError;
    L::Warn(std::string("On Error State : ") + SocketErrorName(errcode));
    EventDispatcher::DispatchEvent(SysEvent::SYS_TCP_EXCEPTION);
    ShutdownLocked();
}

void TcpCore::Shutdown()
{
    std::lock_guard lock(m_Lock);
    ShutdownLocked();
}

void TcpCore::ShutdownLocked()
{
    if (m_Socket && m_ErrorCode != SocketError::NotConnected) {
        std::error_code ec;
        m_Socket->shutdown(asio::ip::tcp::socket::shutdown_both, ec);
        if (!ec)
            m_Socket->close(ec);
        if (ec)
            L::Warn(ErrorText(ec));
        else
            L::Info("Socket Shutdown!");
    }
    DropSocketLocked();
    // Last, so that the lines above are out before anyone sees ShutDown.
    m_State = SocketState::ShutDown;
}

void TcpCore::Close()
{
    std::lock_guard lock(m_Lock);
    DropSocketLocked();
}

void TcpCore::DropSocketLocked()
{
    if (m_Socket) {
        // Closing cancels whatever is outstanding; those completions find a
        // new generation and leave the connection alone.
        std::error_code ignored;
        m_Socket->close(ignored);
        m_Socket.reset();
    }
    ++m_Generation;
}

void TcpCore::Count(std::atomic<int32_t>* counters, std::size_t bytes) const
{
    int32_t id = NetworkTypeID.load(std::memory_order_relaxed);
    if (id == 0 || id == 1)
        counters[id].fetch_add(int32_t(bytes), std::memory_order_relaxed);
}

} // namespace detail

TcpSocket::TcpSocket() : m_Core(std::make_shared<detail::TcpCore>()), NetworkTypeID(m_Core->NetworkTypeID) {}

TcpSocket::~TcpSocket()
{
    m_Core->Close();
}

void TcpSocket::SendConnect(const std::string& server, int32_t port, int32_t /*timeout*/)
{
    m_Core->SendConnect(server, port);
}

void TcpSocket::Update()
{
    m_Core->Update();
}

void TcpSocket::SendMessage(ByteBuffer* buffer)
{
    m_Core->SendMessage(buffer);
}

bool TcpSocket::CanSend(int32_t length) const
{
    return m_Core->CanSend(length);
}

RecvDataResult TcpSocket::TryGetData(ByteBuffer*& buffer)
{
    return m_Core->TryGetData(buffer);
}

int32_t TcpSocket::GetMessageLen()
{
    return m_Core->GetMessageLen();
}

void TcpSocket::Shutdown()
{
    m_Core->Shutdown();
}

void TcpSocket::SetErrorState(SocketError errcode)
{
    m_Core->SetErrorState(errcode);
}

SocketState TcpSocket::GetState() const
{
    return m_Core->m_State.load(std::memory_order_acquire);
}

SocketError TcpSocket::SocketErrorCode() const
{
    return m_Core->m_ErrorCode.load();
}

void TcpSocket::ClearSocketErrorCode()
{
    m_Core->m_ErrorCode = SocketError::Success;
}

void TcpSocket::ResetStatistics()
{
    for (int i = 0; i < 2; ++i) {
        mSendByteCount[i] = 0;
        mRecvByteCount[i] = 0;
    }
}

} // namespace OrrinFramework
