#pragma once
// The network layer's message buffer: big-endian values, separate read and
// write positions, and a process-wide pool. One pooled buffer carries one
// message; its owner hands it back with Dispose, after which the buffer and its
// former storage belong to the pool. Storage arrays of 16 to 256 bytes are
// recycled by exact size, so a steady flow of small messages allocates nothing
// once the pool is warm.
//
// Reads check only the storage, not the write position; fixed-width writes do
// not grow the storage (the sender sizes the buffer beforehand). Anything
// outside the storage raises std::out_of_range and the buffer is spent.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace OrrinFramework {

using Bytes = std::vector<uint8_t>;

class ByteBuffer {
public:
    explicit ByteBuffer(int32_t capacity);
    // Takes the array as storage; move it in to avoid the copy.
    explicit ByteBuffer(Bytes bytes);
    ByteBuffer(ByteBuffer&&) noexcept = default;
    ByteBuffer& operator=(ByteBuffer&&) noexcept = default;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    static ByteBuffer Allocate(int32_t capacity) { return ByteBuffer(capacity); }
    static ByteBuffer Allocate(Bytes bytes) { return ByteBuffer(std::move(bytes)); }
    // Capacities up to 2^30 bytes; the caller owns the buffer until Dispose.
    static ByteBuffer* GetFromPool(int32_t capacity);
    void Dispose();
    void Clear();

    static int32_t FixLength(int32_t length);
    void FixSize(int32_t futureLen);
    void FixRiseSize(int32_t add) { FixSize(m_WriteIndex + add - m_ReadIndex); }

    void WriteByte(uint8_t value);
    void WriteBoolean(bool value);
    void WriteShort(int16_t value);
    void WriteChar(char16_t value);
    void WriteInt(int32_t value);
    void WriteLong(int64_t value);
    void WriteBytes(std::span<const uint8_t> bytes, int32_t startIndex, int32_t length);
    void WriteBytes(std::span<const uint8_t> bytes, int32_t length) { WriteBytes(bytes, 0, length); }
    void WriteBytes(std::span<const uint8_t> bytes);
    void WriteBuffer(const ByteBuffer& buff);
    // The UTF-8 form must be at most 32767 bytes for ReadUTF8String to take it.
    void WriteUTF8String(std::string_view content);

    uint8_t ReadByte();
    bool ReadBoolean();
    int16_t ReadShort();
    char16_t ReadChar();
    int32_t ReadInt();
    int64_t ReadLong();
    Bytes ReadBytes(int32_t len);
    int32_t ReadBytes(std::span<uint8_t> dest);
    void ReadBytes(std::span<uint8_t> dest, int32_t offset, int32_t len);
    std::string ReadUTF8String();

    uint8_t GetByte(int32_t index) const;
    void Skip(int32_t len) { m_ReadIndex += len; }
    int32_t GetReadIndex() const { return m_ReadIndex; }
    int32_t GetWriterIndex() const { return m_WriteIndex; }
    int32_t ReadableBytes() const { return m_WriteIndex - m_ReadIndex; }
    int32_t GetCapacity() const { return m_Capacity; }
    void MarkReaderIndex() { m_MarkReadIndex = m_ReadIndex; }
    void MarkWriterIndex() { m_MarkWirteIndex = m_WriteIndex; }
    void ResetReaderIndex() { m_ReadIndex = m_MarkReadIndex; }
    void ResetWriterIndex() { m_WriteIndex = m_MarkWirteIndex; }
    void DiscardReadBytes();
    Bytes ToArray() const;
    Bytes& GetBuffer() { return m_Buf; }
    const Bytes& GetBuffer() const { return m_Buf; }
    ByteBuffer Copy() const;
    ByteBuffer Clone() const { return Copy(); }

    bool IsPooled() const { return isPool; }

    // Pool diagnostics: buffers waiting in the pool, and arrays waiting in the
    // size-class cache of exactly len bytes (0 for lengths without a cache).
    static int32_t PooledCount();
    static int32_t CachedCount(int32_t len);

private:
    friend struct ByteBufferPoolAccess;

    void CheckRead(int32_t width) const;
    void CheckWrite(int32_t width) const;

    Bytes m_Buf;
    int32_t m_ReadIndex = 0;
    int32_t m_WriteIndex = 0;
    int32_t m_MarkReadIndex = 0;
    int32_t m_MarkWirteIndex = 0;
    int32_t m_Capacity = 0;
    bool isPool = false;
};

} // namespace OrrinFramework
