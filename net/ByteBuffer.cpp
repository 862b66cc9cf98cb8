/*
 * Implements a growable byte buffer with separate read and write positions, plus a process-wide
 * pool that recycles buffers and their arrays. WriteByte and the bulk writes enlarge the storage
 * through FixSize, while the fixed-width writes go through Bits and throw when the value does not
 * fit the present array. Positions move after the bounds check has passed. GetFromPool pairs a
 * pooled object with an array of the wanted size, and Dispose splits the two again, both under one
 * spin lock. A buffer must not be used after Dispose until GetFromPool hands it out again.
 */
#include "net/ByteBuffer.h"

#include "net/Bits.h"
#include "net/GQueue.h"
#include "net/L.h"
#include "net/detail/SpinLock.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>

namespace OrrinFramework {

namespace {

constexpr int32_t MAX_POOL_CAPACITY = 1 << 30;

// The size classes are 16, 32, 64, 128 and 256 bytes; entry i holds 16 << i.
int CacheSlot(size_t len)
{
    // A power of two has a single bit set, so len & (len - 1) is zero for it; 24 & 23 gives 16 and
    // is refused. For accepted lengths the trailing zeros run from 4 to 8, which gives slots 0 to
    // 4: 64 has 6 zeros and lands in slot 2. The range must stay in step with the five queues in
    // the pool.
    if (len < 16 || len > 256 || (len & (len - 1)) != 0)
        return -1;
    return std::countr_zero(len) - 4;
}

[[noreturn]] void OutOfRange(const char* what, int64_t index, int64_t count, size_t length)
{
    throw std::out_of_range(std::string("ByteBuffer.") + what + ": " + std::to_string(count) +
                            " bytes at " + std::to_string(index) + " outside storage of " +
                            std::to_string(length) + " bytes");
}

void CheckSpan(const char* what, int64_t index, int64_t count, size_t length)
{
    // With both values known to be non-negative, their unsigned 64-bit sum cannot wrap. A count of
    // zero exactly at the end of the storage passes.
    if (index < 0 || count < 0 || uint64_t(index) + uint64_t(count) > length)
        OutOfRange(what, index, count, length);
}

} // namespace

// The pool lives for the whole process and is never destroyed, so a buffer
// disposed by a thread that outlives static destruction still has a home.
struct ByteBufferPoolAccess {
    // Guards m_Pool and all the list queues together, so a buffer and its array change hands in
    // one step.
    detail::SpinLock m_Lock;
    // Holds disposed buffer objects without their arrays. Since the arrays wait in list, an object
    // that once held 16 bytes can come back with 256.
    GQueue<ByteBuffer*> m_Pool;
    GQueue<Bytes> list[5];

    static ByteBufferPoolAccess& Get()
    {
        static ByteBufferPoolAccess* pool = new ByteBufferPoolAccess;
        return *pool;
    }

    // Moves the oldest cached array of exactly len bytes into storage; false
    // when len has no cache or its cache is empty.
    bool GetCache(int32_t len, Bytes& storage)
    {
        // The caller must hold m_Lock. The slot test has to come before the indexing, as CacheSlot
        // gives -1 for sizes without a queue.
        int slot = CacheSlot(size_t(len));
        return slot >= 0 && list[slot].dequeue(storage);
    }
};

ByteBuffer::ByteBuffer(int32_t capacity)
{
    if (capacity < 0)
        throw std::out_of_range("ByteBuffer: negative capacity " + std::to_string(capacity));
    m_Buf.assign(size_t(capacity), 0);
    m_Capacity = capacity;
}

ByteBuffer::ByteBuffer(Bytes bytes) : m_Buf(std::move(bytes))
{
    if (m_Buf.size() > size_t(std::numeric_limits<int32_t>::max()))
        throw std::length_error("ByteBuffer: array too large");
    // The bytes passed in count as already written, so later writes append after them.
    m_WriteIndex = int32_t(m_Buf.size());
    m_Capacity = int32_t(m_Buf.size());
}

ByteBuffer* ByteBuffer::GetFromPool(int32_t capacity)
{
    // Bounds the request to what bit_ceil can round up within int32_t; 2^30 itself is still
    // accepted. Zero or negative requests fall through to the 16-byte floor, and 17 becomes 32.
    if (capacity > MAX_POOL_CAPACITY)
        throw std::length_error("ByteBuffer.GetFromPool: capacity " + std::to_string(capacity) +
                                " above 2^30");
    // The growth rule with its floor of 16, without the checks FixLength makes
    // for lengths the test above already excluded.
    int32_t size = capacity <= 16 ? 16 : int32_t(std::bit_ceil(uint32_t(capacity)));
    auto& pool = ByteBufferPoolAccess::Get();
    ByteBuffer* buffer = nullptr;
    bool cached = false;
    {
        // The lock covers just the queue operations. Allocating and zero-filling happen after it
        // is released, so other threads do not spin meanwhile.
        std::lock_guard lock(pool.m_Lock);
        if (pool.m_Pool.dequeue(buffer))
            cached = pool.GetCache(size, buffer->m_Buf);
    }
    if (!buffer) {
        buffer = new ByteBuffer(size);
        buffer->isPool = true;
        return buffer;
    }
    // A reused array keeps its earlier contents beyond the write position.
    if (!cached)
        buffer->m_Buf.assign(size_t(size), 0);
    // Dispose left the old capacity in place but zeroed the positions and marks, so the capacity
    // is the one field still to be set here.
    buffer->m_Capacity = size;
    return buffer;
}

// Hands a pooled buffer back to the pool, or just frees the storage of any other. The empty-array
// test also keeps a pooled buffer without storage from being queued.
void ByteBuffer::Dispose()
{
    m_ReadIndex = m_WriteIndex = m_MarkReadIndex = m_MarkWirteIndex = 0;
    if (!isPool || m_Buf.empty()) {
        Bytes().swap(m_Buf);
        m_Capacity = 0;
        return;
    }
    auto& pool = ByteBufferPoolAccess::Get();
    int slot = CacheSlot(m_Buf.size());
    // An array the cache does not take is freed once the lock is released.
    Bytes dropped;
    if (slot < 0)
        dropped.swap(m_Buf);
    {
        std::lock_guard lock(pool.m_Lock);
        if (slot >= 0)
            pool.list[slot].enqueue(std::move(m_Buf));
        // Once the lock is released another thread may already own this object, so no member may
        // be touched after this point.
        pool.m_Pool.enqueue(this);
    }
}

void ByteBuffer::Clear()
{
    // Storage, capacity and the old bytes stay, so the buffer can be refilled without allocating.
    m_ReadIndex = m_WriteIndex = m_MarkReadIndex = m_MarkWirteIndex = 0;
}

// Rounds a length up to a growth step: up to 2 gives 2, 3 to 8 give 8, and beyond that the next
// power of two, so 9 gives 16. Lengths above 2^30 throw, since the next power does not fit
// int32_t.
int32_t ByteBuffer::FixLength(int32_t length)
{
    if (length <= 2)
        return 2;
    if (length <= 8)
        return 8;
    if (length > (1 << 30))
        throw std::length_error("ByteBuffer.FixLength: " + std::to_string(length) + " too large");
    return int32_t(std::bit_ceil(uint32_t(length)));
}

void ByteBuffer::FixSize(int32_t futureLen)
{
    if (m_Capacity >= futureLen)
        return;
    // Growth doubles the rounded capacity, and if that falls short, doubles the rounded request
    // instead. From 16, a need of 17 gives 32; a need of 100 gives 256, as 100 rounds to 128. The
    // 64-bit type lets 2 * 2^30 be computed and then rejected below.
    int64_t next = 2 * int64_t(FixLength(m_Capacity));
    if (next < futureLen)
        next = 2 * int64_t(FixLength(futureLen));
    if (next > std::numeric_limits<int32_t>::max())
        throw std::length_error("ByteBuffer.FixSize: " + std::to_string(futureLen) + " too large");
    Bytes grown(size_t(next), 0);
    // The whole old storage is copied, not just the part up to the write position, so the indices
    // and marks remain valid.
    std::memcpy(grown.data(), m_Buf.data(), std::min(m_Buf.size(), size_t(std::max(m_Capacity, 0))));
    m_Buf = std::move(grown);
    m_Capacity = int32_t(next);
}

void ByteBuffer::WriteByte(uint8_t value)
{
    FixSize(m_WriteIndex + 1);
    CheckSpan("WriteByte", m_WriteIndex, 1, m_Buf.size());
    m_Buf[size_t(m_WriteIndex)] = value;
    m_WriteIndex += 1;
}

void ByteBuffer::WriteBoolean(bool value)
{
    // Here and in the writes below, the position advances after Bits has accepted the value, so a
    // throw leaves the buffer unchanged.
    Bits::putBoolean(m_Buf, m_WriteIndex, value);
    m_WriteIndex += 1;
}

void ByteBuffer::WriteShort(int16_t value)
{
    Bits::putShort(m_Buf, m_WriteIndex, value);
    m_WriteIndex += 2;
}

void ByteBuffer::WriteChar(char16_t value)
{
    Bits::putChar(m_Buf, m_WriteIndex, value);
    m_WriteIndex += 2;
}

void ByteBuffer::WriteInt(int32_t value)
{
    Bits::putInt(m_Buf, m_WriteIndex, value);
    m_WriteIndex += 4;
}

void ByteBuffer::WriteLong(int64_t value)
{
    Bits::putLong(m_Buf, m_WriteIndex, value);
    m_WriteIndex += 8;
}

void ByteBuffer::WriteBytes(std::span<const uint8_t> bytes, int32_t startIndex, int32_t length)
{
    // The source range is checked before the zero-length return, so a bad startIndex throws even
    // when nothing would be copied.
    CheckSpan("WriteBytes", startIndex, length, bytes.size());
    if (length == 0)
        return;
    // Most writes fit: the call is saved for the growth.
    if (m_Capacity < m_WriteIndex + length)
        FixSize(m_WriteIndex + length);
    CheckSpan("WriteBytes", m_WriteIndex, length, m_Buf.size());
    std::memmove(m_Buf.data() + m_WriteIndex, bytes.data() + startIndex, size_t(length));
    m_WriteIndex += length;
}

void ByteBuffer::WriteBytes(std::span<const uint8_t> bytes)
{
    if (bytes.size() > size_t(std::numeric_limits<int32_t>::max()))
        throw std::length_error("ByteBuffer.WriteBytes: array too large");
    const auto length = int32_t(bytes.size());
    if (length == 0)
        return;
    if (m_Capacity < m_WriteIndex + length)
        FixSize(m_WriteIndex + length);
    CheckSpan("WriteBytes", m_WriteIndex, length, m_Buf.size());
    std::memcpy(m_Buf.data() + m_WriteIndex, bytes.data(), size_t(length));
    m_WriteIndex += length;
}

// Appends the unread part of buff without moving its read position. Count and start are taken
// before FixSize, so they describe the source as it was even when a buffer is appended to itself.
void ByteBuffer::WriteBuffer(const ByteBuffer& buff)
{
    int32_t n = buff.ReadableBytes();
    CheckSpan("WriteBuffer", buff.m_ReadIndex, n, buff.m_Buf.size());
    if (n == 0)
        return;
    int32_t from = buff.m_ReadIndex;
    FixSize(m_WriteIndex + n);
    CheckSpan("WriteBuffer", m_WriteIndex, n, m_Buf.size());
    // Taken after FixSize: when buff is this buffer its storage may have moved.
    std::memmove(m_Buf.data() + m_WriteIndex, buff.m_Buf.data() + from, size_t(n));
    m_WriteIndex += n;
}

void ByteBuffer::WriteUTF8String(std::string_view content)
{
    if (content.size() > size_t(std::numeric_limits<int32_t>::max()))
        throw std::length_error("ByteBuffer.WriteUTF8String: text too large");
    auto n = int32_t(content.size());
    // The prefix is a two-byte big-endian count of bytes, not characters: "ab" is stored as 00 02
    // 61 62, and empty text as the prefix alone.
    WriteShort(int16_t(uint16_t(n)));
    if (n == 0)
        return;
    FixSize(m_WriteIndex + n);
    CheckSpan("WriteUTF8String", m_WriteIndex, n, m_Buf.size());
    std::memcpy(m_Buf.data() + m_WriteIndex, content.data(), size_t(n));
    m_WriteIndex += n;
}

uint8_t ByteBuffer::ReadByte()
{
    CheckSpan("ReadByte", m_ReadIndex, 1, m_Buf.size());
    return m_Buf[size_t(m_ReadIndex++)];
}

bool ByteBuffer::ReadBoolean()
{
    bool value = Bits::getBoolean(m_Buf, m_ReadIndex);
    m_ReadIndex += 1;
    return value;
}

int16_t ByteBuffer::ReadShort()
{
    int16_t value = Bits::getShort(m_Buf, m_ReadIndex);
    m_ReadIndex += 2;
    return value;
}

char16_t ByteBuffer::ReadChar()
{
    char16_t value = Bits::getChar(m_Buf, m_ReadIndex);
    m_ReadIndex += 2;
    return value;
}

int32_t ByteBuffer::ReadInt()
{
    int32_t value = Bits::getInt(m_Buf, m_ReadIndex);
    m_ReadIndex += 4;
    return value;
}

int64_t ByteBuffer::ReadLong()
{
    int64_t value = Bits::getLong(m_Buf, m_ReadIndex);
    m_ReadIndex += 8;
    return value;
}

Bytes ByteBuffer::ReadBytes(int32_t len)
{
    CheckSpan("ReadBytes", m_ReadIndex, len, m_Buf.size());
    Bytes out(m_Buf.begin() + m_ReadIndex, m_Buf.begin() + m_ReadIndex + len);
    m_ReadIndex += len;
    return out;
}

int32_t ByteBuffer::ReadBytes(std::span<uint8_t> dest)
{
    // Takes whatever is there, up to the size of dest, and returns the count; the overload with
    // offset and len copies exactly len bytes or throws.
    int64_t n = std::min<int64_t>(int64_t(dest.size()), ReadableBytes());
    CheckSpan("ReadBytes", m_ReadIndex, n, m_Buf.size());
    if (n > 0)
        std::memcpy(dest.data(), m_Buf.data() + m_ReadIndex, size_t(n));
    m_ReadIndex += int32_t(n);
    return int32_t(n);
}

void ByteBuffer::ReadBytes(std::span<uint8_t> dest, int32_t offset, int32_t len)
{
    CheckSpan("ReadBytes", offset, len, dest.size());
    CheckSpan("ReadBytes", m_ReadIndex, len, m_Buf.size());
    if (len > 0)
        std::memcpy(dest.data() + offset, m_Buf.data() + m_ReadIndex, size_t(len));
    m_ReadIndex += len;
}

std::string ByteBuffer::ReadUTF8String()
{
    int16_t n = ReadShort();
    if (n < 0)
        throw std::out_of_range("ByteBuffer.ReadUTF8String: negative length " + std::to_string(n));
    // The two-byte prefix has been consumed by now, so a throw here leaves the read position past
    // it.
    CheckSpan("ReadUTF8String", m_ReadIndex, n, m_Buf.size());
    std::string out(reinterpret_cast<const char*>(m_Buf.data()) + m_ReadIndex, size_t(n));
    m_ReadIndex += n;
    return out;
}

// The index counts from the start of the storage, not from the read position, and neither position
// moves.
uint8_t ByteBuffer::GetByte(int32_t index) const
{
    CheckSpan("GetByte", index, 1, m_Buf.size());
    return m_Buf[size_t(index)];
}

// Shifts the unread bytes to the front to regain room without changing the capacity. With read
// position 4 and write position 10, six bytes move to offset 0 and the positions become 0 and 6.
void ByteBuffer::DiscardReadBytes()
{
    if (m_ReadIndex <= 0)
        return;
    int32_t moving = m_WriteIndex - m_ReadIndex;
    if (moving > 0) {
        CheckSpan("DiscardReadBytes", m_ReadIndex, moving, m_Buf.size());
        // The two ranges can overlap when more is unread than was read, which memmove allows and
        // memcpy does not.
        std::memmove(m_Buf.data(), m_Buf.data() + m_ReadIndex, size_t(moving));
    }
    m_WriteIndex = moving;
    if (m_WriteIndex < 0) {
        m_WriteIndex = 0;
        L::Warn("DiscardReadBytes m_WriteIndex:" + std::to_string(m_WriteIndex) +
                " m_ReadIndex:" + std::to_string(m_ReadIndex));
    }
    // The marks refer to offsets from before the shift, so they are reset too.
    m_ReadIndex = m_MarkReadIndex = m_MarkWirteIndex = 0;
}

Bytes ByteBuffer::ToArray() const
{
    // Starts at offset 0, so bytes that were already read are included; Copy takes just the unread
    // ones.
    CheckSpan("ToArray", 0, m_WriteIndex, m_Buf.size());
    return Bytes(m_Buf.begin(), m_Buf.begin() + m_WriteIndex);
}

ByteBuffer ByteBuffer::Copy() const
{
    if (m_Buf.empty() || m_ReadIndex >= m_WriteIndex)
        return ByteBuffer(16);
    int32_t n = m_WriteIndex - m_ReadIndex;
    CheckSpan("Copy", m_ReadIndex, n, m_Buf.size());
    // The copy has its own storage of exactly n bytes and starts with read position 0; it does not
    // come from the pool.
    ByteBuffer copy(n);
    copy.WriteBytes(std::span<const uint8_t>(m_Buf.data() + m_ReadIndex, size_t(n)));
    return copy;
}

int32_t ByteBuffer::PooledCount()
{
    auto& pool = ByteBufferPoolAccess::Get();
    std::lock_guard lock(pool.m_Lock);
    return pool.m_Pool.size();
}

int32_t ByteBuffer::CachedCount(int32_t len)
{
    // A negative length is clamped to 0, which has no slot and so reports 0, as does any size the
    // cache does not keep.
    int slot = CacheSlot(size_t(std::max(len, 0)));
    if (slot < 0)
        return 0;
    auto& pool = ByteBufferPoolAccess::Get();
    std::lock_guard lock(pool.m_Lock);
    return pool.list[slot].size();
}

} // namespace OrrinFramework
