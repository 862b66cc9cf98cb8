/*
 * Holds the error paths, the counted byte arrays and the closing of a byte stream kept in one
 * vector. A buffer starts as a writer, or as a reader over given bytes, and keeps that mode until
 * Close. Writes append to the vector, reads move m_Position towards m_ReadEnd, and the inline
 * members call the error functions here when mode or length does not fit.
 */
#include "framework/lua/ByteBuffer.h"

#include <fmt/format.h>

#include <bit>
#include <limits>

namespace KWFramework {

static_assert(std::endian::native == std::endian::little,
              "ByteBuffer writes integers as their own bytes: a little-endian target is assumed");

ByteBuffer::ByteBuffer() : m_Mode(Mode::Write) {}

// The size is taken from m_Stream, not from the moved-from parameter; this relies on m_Stream
// being declared before m_ReadEnd.
ByteBuffer::ByteBuffer(std::vector<uint8_t> data)
    : m_Stream(std::move(data)), m_ReadEnd(m_Stream.size()), m_Mode(Mode::Read)
{
}

void ByteBuffer::ModeError(bool writing) const
{
    if (m_Mode == Mode::Closed)
        throw std::logic_error("ByteBuffer: the buffer is closed");
    throw std::logic_error(writing ? "ByteBuffer: a reader has no writer" : "ByteBuffer: a writer has no reader");
}

void ByteBuffer::TakeFailed(const char* what, std::size_t need) const
{
    if (m_Mode != Mode::Read)
        ModeError(false);
    throw EndOfDataError(fmt::format("ByteBuffer.{}: end of data ({} bytes needed, {} remain)", what, need,
                                     m_Stream.size() - m_Position));
}

void ByteBuffer::StringTooLong(std::size_t size)
{
    throw std::length_error(fmt::format("ByteBuffer.WriteString: {} bytes do not fit the 16-bit count", size));
}

void ByteBuffer::WriteBytes(const std::vector<uint8_t>& v) { WriteBytes(v.data(), v.size()); }

void ByteBuffer::WriteBytes(const uint8_t* data, std::size_t size)
{
    RequireWriter();
    // Checked before the count is written, so a refused array leaves the stream unchanged.
    if (size > std::size_t(std::numeric_limits<int32_t>::max()))
        throw std::length_error(
            fmt::format("ByteBuffer.WriteBytes: {} bytes do not fit the 32-bit count", size));
    PutLittle(uint32_t(size));
    Put(data, size);
}

std::vector<uint8_t> ByteBuffer::ReadBytes()
{
    int32_t count = ReadInt();
    if (count < 0)
        throw std::invalid_argument(fmt::format("ByteBuffer.ReadBytes: negative byte count {}", count));
    const uint8_t* at = nullptr;
    // With a count of 10 and 4 bytes left, n is 4 and four bytes are returned.
    std::size_t n = TakeUpTo(std::size_t(count), at);
    return std::vector<uint8_t>(at, at + n);
}

std::vector<uint8_t> ByteBuffer::ReadBytesExact()
{
    auto view = ReadBytesExactView();
    return std::vector<uint8_t>(view.begin(), view.end());
}

std::span<const uint8_t> ByteBuffer::ReadBytesExactView()
{
    int32_t count = ReadInt();
    if (count < 0)
        throw std::invalid_argument(fmt::format("ByteBuffer.ReadBytes: negative byte count {}", count));
    const uint8_t* at = Take(std::size_t(count), "ReadBytes");
    return {at, std::size_t(count)};
}

std::vector<uint8_t> ByteBuffer::ToBytes() const
{
    Flush();
    return m_Stream;
}

void ByteBuffer::Flush() const
{
    if (m_Mode == Mode::Closed)
        throw std::logic_error("ByteBuffer: the buffer is closed");
}

void ByteBuffer::Close()
{
    // With position and end both 0, any later read of a byte fails in Take, and TakeFailed then
    // reports the closed mode.
    m_Mode = Mode::Closed;
    m_Stream = {};
    m_Position = 0;
    m_ReadEnd = 0;
}

} // namespace KWFramework
