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

#include <algorithm>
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
// belong to, the waits on the watch also the watch's; their operation's memory
// is the core's slot for that kind.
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
    uint64_t watch;
    using allocator_type = HandlerAllocator<char>;
    allocator_type get_allocator() const noexcept { return allocator_type(core->m_SendMemory); }
    void operator()(const std::error_code& ec) { core->SendCallBack(generation, watch, ec); }
};

struct RecvHandler {
    std::shared_ptr<TcpCore> core;
    uint64_t generation;
    uint64_t watch;
    using allocator_type = HandlerAllocator<char>;
    allocator_type get_allocator() const noexcept { return allocator_type(core->m_RecvMemory); }
    void operator()(const std::error_code& ec) { core->RecvCallBack(generation, watch, ec); }
};

struct TickHandler {
    std::shared_ptr<TcpCore> core;
    uint64_t generation;
    using allocator_type = HandlerAllocator<char>;
    allocator_type get_allocator() const noexcept { return allocator_type(core->m_TimerMemory); }
    void operator()(const std::error_code& ec) { core->TickCallBack(generation, ec); }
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

// How soon after a pump the completion thread looks whether the frame loop
// still pumps, and how far apart its looks grow while the pumps keep coming:
// a frame loop that pumps once a frame hands the socket over at the first
// look, one that pumps all the time costs a wake-up only every few frames'
// worth of milliseconds. A frame loop that stopped leaves the socket to the
// completion thread within about twice the current spacing.
constexpr auto PUMP_LOOK = std::chrono::milliseconds(1);
constexpr auto PUMP_LOOK_MAX = std::chrono::milliseconds(8);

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

bool WouldBlock(const std::error_code& ec)
{
    return ec == asio::error::would_block || ec == asio::error::try_again;
}

} // namespace

asio::io_context& QuietContext()
{
    static asio::io_context* context = new asio::io_context(1);
    return *context;
}

SocketWatch::SocketWatch() : m_Socket(IoContext()) {}

void SocketWatch::Start(asio::ip::tcp::socket& owner, std::error_code& ec)
{
    ec.clear();
    if (!m_Socket.is_open())
        m_Socket.assign(asio::ip::tcp::v4(), owner.native_handle(), ec);
}

void SocketWatch::Stop()
{
    // Waits still outstanding complete with operation_aborted.
    if (m_Socket.is_open()) {
        std::error_code ignored;
        m_Socket.release(ignored);
    }
}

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

        auto socket = std::make_unique<asio::ip::tcp::socket>(QuietContext());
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
    std::error_code ec;
    m_Watch.Start(*m_Socket, ec);
    if (ec)
        throw std::system_error(ec);
    m_Watch.Socket().async_connect(m_Endpoints[m_EndpointIndex], ConnectHandler{shared_from_this(), m_Generation});
}

void TcpCore::ConnectCallback(uint64_t generation, const std::error_code& ec)
{
    // Each outcome is logged before the state shows it, so that whoever sees
    // the state also finds the line.
    Contain("TcpSocket.ConnectCallback", [&] {
        std::lock_guard lock(m_Lock);
        if (!IsCurrent(generation))
            return;
        m_Watch.Stop();
        if (!ec) {
            L::Debug("Connected!");
            m_State = SocketState::Connected;
            EventDispatcher::DispatchEvent(SysEvent::SYS_TCP_CONNECT);
            TickLocked();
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

// One pump: the frame loop takes the socket back from the completion thread
// if it was watching, sends what is queued and reads what has arrived, all
// without blocking.
void TcpCore::Update()
{
    if (m_State.load(std::memory_order_acquire) != SocketState::Connected)
        return;
    auto lock = LockSoon(m_Lock);
    if (!m_Socket)
        return;
    ++m_Pumps;
    // A send still waiting keeps the watch; the receive wait then sees the
    // pumps when it completes and stops on its own.
    if (m_ReadWaiting && !m_WriteWaiting)
        WithdrawLocked();
    if (!m_ReadWaiting && !m_Ticking)
        TickLocked();
    ProcessSendLocked();
    if (m_Socket)
        ProcessRecvLocked();
}

void TcpCore::SendMessage(ByteBuffer* buffer)
{
    if (!buffer)
        throw std::invalid_argument("TcpSocket.SendMessage: no buffer");
    try {
        QueueFrame(*buffer);
    } catch (...) {
        buffer->Dispose();
        throw;
    }
    buffer->Dispose();
}

void TcpCore::QueueFrame(ByteBuffer& buffer)
{
    int32_t n = buffer.ReadableBytes();
    if (n < 0)
        throw std::out_of_range("TcpSocket.SendMessage: buffer read past its write position");
    if (m_SendTail + TcpSocket::HEAD_SIZE + n > BUFFER_LEN && !m_IsSending.load(std::memory_order_acquire)) {
        int32_t head = m_SendHead.load(std::memory_order_relaxed);
        int32_t pending = m_SendTail - head;
        std::memmove(m_SendBuffer.data(), m_SendBuffer.data() + head, size_t(pending));
        m_SendTail = pending;
        m_SendHead.store(0, std::memory_order_relaxed);
    }
    if (m_SendTail + TcpSocket::HEAD_SIZE + n > BUFFER_LEN)
        throw BufferFullExcpetion(m_SendHead.load(std::memory_order_relaxed), m_SendTail, BUFFER_LEN);
    m_SendBuffer[size_t(m_SendTail)] = uint8_t(uint32_t(n) >> 8);
    m_SendBuffer[size_t(m_SendTail) + 1] = uint8_t(n);
    buffer.ReadBytes(std::span<uint8_t>(m_SendBuffer.data() + m_SendTail + TcpSocket::HEAD_SIZE, size_t(n)), 0, n);
    m_SendTail += TcpSocket::HEAD_SIZE + n;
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

// Everything queued goes out in one write on the pump, straight from the
// pumping thread: the socket is non-blocking, and a write it takes at once is
// a finished send. Only a socket that takes nothing makes the send wait, on
// the completion thread, for the socket to take more. The flag is set for the
// duration either way, so the division of fields holds.
void TcpCore::ProcessSendLocked()
{
    if (m_IsSending.load(std::memory_order_acquire))
        return;
    if (m_SendHead.load(std::memory_order_relaxed) == m_SendTail)
        return;
    m_IsSending.store(true, std::memory_order_relaxed);
    WriteLocked(m_SendTail, false);
}

void TcpCore::WriteLocked(int32_t end, bool waitForRest)
{
    int32_t head = m_SendHead.load(std::memory_order_relaxed);
    std::error_code ec;
    std::size_t bytes = m_Socket->write_some(asio::buffer(m_SendBuffer.data() + head, size_t(end - head)), ec);
    if (WouldBlock(ec)) {
        m_SendEnd = end;
        WaitWritableLocked();
        return;
    }
    if (ec) {
        SetErrorStateLocked(ToSocketError(ec));
        L::Warn(ErrorText(ec));
        return;
    }
    Count(TcpSocket::mSendByteCount, bytes);
    head += int32_t(bytes);
    m_SendHead.store(head, std::memory_order_relaxed);
    if (head < end && waitForRest) {
        m_SendEnd = end;
        WaitWritableLocked();
        return;
    }
    m_IsSending.store(false, std::memory_order_release);
}

void TcpCore::SendCallBack(uint64_t generation, uint64_t watch, const std::error_code& ec)
{
    Contain("TcpSocket.SendCallBack", [&] {
        std::lock_guard lock(m_Lock);
        if (!IsCurrentWait(generation, watch) || !m_WriteWaiting)
            return;
        m_WriteWaiting = false;
        if (ec) {
            SetErrorStateLocked(ToSocketError(ec));
            L::Warn(ErrorText(ec));
            return;
        }
        WriteLocked(m_SendEnd, true);
        if (m_Socket)
            ReleaseWatchIfIdleLocked();
    });
}

// The bytes of a reply are what the frame loop waits for, so the pumping
// thread reads the socket itself; a receive handed to the completion thread
// would make every reply wait for that thread to wake up and for the next
// pump to look. While pumps come, the completion thread only looks now and
// then whether they still do; once they stop, it waits for the socket to
// become readable and reads, so a close or an error is found while the game
// is not pumping. Neither thread reads outside m_Lock, so the bytes land in
// order.
void TcpCore::ProcessRecvLocked()
{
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
    ReadLocked();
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

bool TcpCore::RegisterWatchLocked()
{
    std::error_code ec;
    m_Watch.Start(*m_Socket, ec);
    if (ec) {
        SetErrorStateLocked(ToSocketError(ec));
        L::Warn(ErrorText(ec));
        return false;
    }
    return true;
}

void TcpCore::WaitWritableLocked()
{
    if (!RegisterWatchLocked())
        return;
    m_WriteWaiting = true;
    m_Watch.Socket().async_wait(asio::socket_base::wait_write,
                                SendHandler{shared_from_this(), m_Generation, m_WatchGeneration});
}

void TcpCore::WaitReadableLocked()
{
    // A full buffer is left to the frame loop, which makes room or ends the
    // connection over a frame that never fits; an ended one has no socket.
    if (!m_Socket || m_ReadWaiting || m_RecvTail.load(std::memory_order_relaxed) == BUFFER_LEN)
        return;
    if (!RegisterWatchLocked())
        return;
    m_ReadWaiting = true;
    m_PumpsAtWatch = m_Pumps;
    m_Watch.Socket().async_wait(asio::socket_base::wait_read,
                                RecvHandler{shared_from_this(), m_Generation, m_WatchGeneration});
}

void TcpCore::TickLocked(bool later)
{
    m_Ticking = true;
    m_PumpsAtTick = m_Pumps;
    m_TickSpacing = later ? std::min<std::chrono::steady_clock::duration>(2 * m_TickSpacing, PUMP_LOOK_MAX)
                          : std::chrono::steady_clock::duration(PUMP_LOOK);
    m_RecvTimer.expires_after(m_TickSpacing);
    m_RecvTimer.async_wait(TickHandler{shared_from_this(), m_Generation});
}

void TcpCore::WithdrawLocked()
{
    m_Watch.Stop();
    ++m_WatchGeneration;
    m_ReadWaiting = false;
}

void TcpCore::ReleaseWatchIfIdleLocked()
{
    if (!m_ReadWaiting && !m_WriteWaiting && m_Watch.IsOn()) {
        m_Watch.Stop();
        ++m_WatchGeneration;
    }
}

void TcpCore::TickCallBack(uint64_t generation, const std::error_code& ec)
{
    Contain("TcpSocket.TickCallBack", [&] {
        auto lock = LockSoon(m_Lock);
        if (!IsCurrent(generation) || !m_Ticking)
            return;
        m_Ticking = false;
        if (ec || m_State.load(std::memory_order_relaxed) != SocketState::Connected)
            return;
        if (m_Pumps != m_PumpsAtTick) {
            TickLocked(true);
            return;
        }
        // The pumps have stopped: what has arrived is taken in now, and the
        // next bytes, a close or an error when they come.
        if (m_RecvTail.load(std::memory_order_relaxed) < BUFFER_LEN)
            ReadLocked();
        WaitReadableLocked();
    });
}

void TcpCore::RecvCallBack(uint64_t generation, uint64_t watch, const std::error_code& ec)
{
    Contain("TcpSocket.RecvCallBack", [&] {
        auto lock = LockSoon(m_Lock);
        if (!IsCurrentWait(generation, watch) || !m_ReadWaiting)
            return;
        m_ReadWaiting = false;
        if (ec) {
            SetErrorStateLocked(ToSocketError(ec));
            L::Warn(ErrorText(ec));
            return;
        }
        if (m_Pumps != m_PumpsAtWatch) {
            // Pumping again while a send kept the watch: the frame loop reads.
            if (!m_Ticking)
                TickLocked();
        } else {
            ReadLocked();
            WaitReadableLocked();
        }
        ReleaseWatchIfIdleLocked();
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
    int32_t length = NextFrameLength();
    if (length <= 0)
        return RecvDataResult::Empty;
    ByteBuffer* payload = ByteBuffer::GetFromPool(length);
    TakeFrame(*payload, length);
    buffer = payload;
    return RecvDataResult::OK;
}

int32_t TcpCore::NextFrameLength()
{
    if (m_State.load(std::memory_order_acquire) != SocketState::Connected)
        return 0;
    const int32_t pending = m_RecvTail.load(std::memory_order_acquire) - m_RecvHead;
    if (pending < TcpSocket::HEAD_SIZE)
        return 0;
    const auto length = int16_t(uint16_t(m_RecvBuffer[size_t(m_RecvHead)] << 8 | m_RecvBuffer[size_t(m_RecvHead) + 1]));
    if ((length < 0 || length > BUFFER_LEN - TcpSocket::HEAD_SIZE) && HeadCanNeverFit()) {
        // The state above was read without the lock: the completion thread may
        // have ended the connection since (the peer closed right after the bad
        // length), and an ended connection reports its end once.
        std::lock_guard lock(m_Lock);
        if (m_State == SocketState::Connected)
            SetErrorStateLocked(SocketError::MessageSize);
        return 0;
    }
    // A zero length holds the stream.
    return length > 0 && length <= pending - TcpSocket::HEAD_SIZE ? length : 0;
}

void TcpCore::TakeFrame(ByteBuffer& buffer, int32_t length)
{
    buffer.WriteBytes(std::span<const uint8_t>(m_RecvBuffer.data() + m_RecvHead + TcpSocket::HEAD_SIZE,
                                               size_t(length)));
    m_RecvHead += TcpSocket::HEAD_SIZE + length;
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
    // The watch lets go of the descriptor before it is closed.
    m_Watch.Stop();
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
    // Whatever is still outstanding completes with another generation and
    // leaves the connection alone.
    m_Watch.Stop();
    m_RecvTimer.cancel();
    m_WriteWaiting = false;
    m_ReadWaiting = false;
    m_Ticking = false;
    if (m_Socket) {
        std::error_code ignored;
        m_Socket->close(ignored);
        m_Socket.reset();
    }
    ++m_Generation;
    ++m_WatchGeneration;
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
