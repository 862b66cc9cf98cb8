/*
 * Serializes values into a growing byte vector, or reads them back from one, with the direction
 * fixed at construction until Close ends both. Writes append at the end; reads move m_Position
 * forward and never past the stream's size, which keeps the remaining-length subtractions from
 * wrapping. Fixed-width values and length prefixes all pass through Put and Take, which check the
 * direction and apply the byte order, so fields must be read in the order and widths they were
 * written.
 */
#include "net/StreamByteBuffer.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <stdexcept>

namespace OrrinFramework {

StreamByteBuffer::StreamByteBuffer() : m_Mode(Mode::Writing) {}

StreamByteBuffer::StreamByteBuffer(std::optional<std::vector<uint8_t>> data)
    : m_Mode(data ? Mode::Reading : Mode::Writing)
{
    // An empty vector still makes a reader, one with nothing to read; only nullopt makes a writer.
    if (data)
        stream = std::move(*data);
}

void StreamByteBuffer::Close()
{
    // Swapping with a temporary gives the memory back, which clear() would not promise.
    std::vector<uint8_t>().swap(stream);
    m_Position = 0;
    m_Mode = Mode::Closed;
}

void StreamByteBuffer::Flush()
{
    // Writes go straight into the stream; there is nothing buffered to flush.
    RequireWriter();
}

// Returns a copy of the whole stream in either direction, regardless of how far reading has got.
std::vector<uint8_t> StreamByteBuffer::ToBytes()
{
    if (m_Mode == Mode::Closed)
        throw std::logic_error("StreamByteBuffer: the stream is closed");
    return stream;
}

void StreamByteBuffer::RequireWriter() const
{
    if (m_Mode != Mode::Writing)
        throw std::logic_error(m_Mode == Mode::Closed ? "StreamByteBuffer: the stream is closed"
                                                      : "StreamByteBuffer: no writer, the buffer was made for reading");
}

void StreamByteBuffer::RequireReader() const
{
    if (m_Mode != Mode::Reading)
        throw std::logic_error(m_Mode == Mode::Closed ? "StreamByteBuffer: the stream is closed"
                                                      : "StreamByteBuffer: no reader, the buffer was made for writing");
}

void StreamByteBuffer::Put(uint64_t value, int width, bool bigEndian)
{
    RequireWriter();
    for (int i = 0; i < width; ++i) {
        // For 0x1234 in two bytes, little-endian shifts by 0 then 8 and stores 34 12; big-endian
        // shifts by 8 then 0 and stores 12 34.
        int shift = bigEndian ? 8 * (width - 1 - i) : 8 * i;
        stream.push_back(uint8_t(value >> shift));
    }
}

uint64_t StreamByteBuffer::Take(int width, bool bigEndian)
{
    RequireReader();
    // Checked before anything is consumed, so a failed read leaves the position where it was.
    if (stream.size() - m_Position < size_t(width))
        throw std::out_of_range("StreamByteBuffer: unable to read beyond the end of the stream");
    uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
        int shift = bigEndian ? 8 * (width - 1 - i) : 8 * i;
        value |= uint64_t(stream[m_Position + size_t(i)]) << shift;
    }
    m_Position += size_t(width);
    return value;
}

void StreamByteBuffer::WriteByte(uint8_t v) { Put(v, 1, false); }
void StreamByteBuffer::WriteShort(int16_t v) { Put(uint16_t(v), 2, false); }
void StreamByteBuffer::WriteInt(int32_t v) { Put(uint32_t(v), 4, false); }
void StreamByteBuffer::WriteLong(int64_t v) { Put(uint64_t(v), 8, false); }
// Bit casts keep the exact pattern, NaN payloads included: 1.0f is 0x3F800000 and is stored as 3F
// 80 00 00.
void StreamByteBuffer::WriteFloat(float v) { Put(std::bit_cast<uint32_t>(v), 4, true); }
void StreamByteBuffer::WriteDouble(double v) { Put(std::bit_cast<uint64_t>(v), 8, true); }

void StreamByteBuffer::WriteString(std::string_view v)
{
    RequireWriter();
    Put(uint16_t(v.size()), 2, false);
    stream.insert(stream.end(), v.begin(), v.end());
}

void StreamByteBuffer::WriteBytes(std::span<const uint8_t> v)
{
    RequireWriter();
    // Keeps the count within int32_t, since ReadBytes takes a set top bit for a negative count.
    if (v.size() > size_t(std::numeric_limits<int32_t>::max()))
        throw std::length_error("StreamByteBuffer.WriteBytes: array too large");
    Put(uint32_t(v.size()), 4, false);
    stream.insert(stream.end(), v.begin(), v.end());
}

uint8_t StreamByteBuffer::ReadByte() { return uint8_t(Take(1, false)); }
// The result is unsigned: a short written as -2 is stored as FE FF and comes back as 65534.
uint16_t StreamByteBuffer::ReadShort() { return uint16_t(Take(2, false)); }
int32_t StreamByteBuffer::ReadInt() { return int32_t(uint32_t(Take(4, false))); }
int64_t StreamByteBuffer::ReadLong() { return int64_t(Take(8, false)); }
float StreamByteBuffer::ReadFloat() { return std::bit_cast<float>(uint32_t(Take(4, true))); }
double StreamByteBuffer::ReadDouble() { return std::bit_cast<double>(Take(8, true)); }

std::string StreamByteBuffer::ReadString()
{
    size_t announced = Take(2, false);
    // Only the text may be cut short; a missing length prefix makes Take throw. With 10 announced
    // and 4 left, 4 bytes are returned and the position lands on the end.
    size_t n = std::min(announced, stream.size() - m_Position);
    std::string out(reinterpret_cast<const char*>(stream.data()) + m_Position, n);
    m_Position += n;
    return out;
}

std::vector<uint8_t> StreamByteBuffer::ReadBytes()
{
    auto count = int32_t(uint32_t(Take(4, false)));
    // Must come before the conversion to size_t, where -1 would become a huge count and pass as
    // "everything left". The four count bytes are already consumed when this throws.
    if (count < 0)
        throw std::out_of_range("StreamByteBuffer.ReadBytes: negative count " + std::to_string(count));
    size_t n = std::min<size_t>(size_t(count), stream.size() - m_Position);
    std::vector<uint8_t> out(stream.begin() + std::ptrdiff_t(m_Position),
                             stream.begin() + std::ptrdiff_t(m_Position + n));
    m_Position += n;
    return out;
}

} // namespace OrrinFramework
