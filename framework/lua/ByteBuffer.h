#pragma once
// The framework byte buffer: a growable binary writer, or a reader over a
// byte array, in the layout of the packed resource file. Integers are
// little-endian, floating-point values big-endian; a string is a uint16 byte
// count and UTF-8 bytes, a byte array an int32 count and the bytes. Not the
// networking library's ByteBuffer (big-endian, pooled). Main thread only.
//
// Errors: a fixed-width read past the end throws EndOfDataError; a string or
// byte-array read whose count exceeds what remains returns what remains.
// Writing on a reader, reading on a writer or using a closed buffer throws
// std::logic_error. A string longer than 65535 bytes cannot be written
// (std::length_error, nothing written): its count would not fit.
#include <algorithm>
#include <span>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace KWFramework {

class EndOfDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ByteBuffer {
public:
    // A writer.
    ByteBuffer();
    // A reader over the bytes.
    explicit ByteBuffer(std::vector<uint8_t> data);

    bool IsReader() const { return m_Mode == Mode::Read; }
    bool IsWriter() const { return m_Mode == Mode::Write; }

    void WriteByte(uint8_t v) { Put(&v, 1); }
    void WriteShort(uint16_t v) { PutLittle(v); }
    void WriteInt(int32_t v) { PutLittle(uint32_t(v)); }
    void WriteLong(int64_t v) { PutLittle(uint64_t(v)); }
    void WriteFloat(float v) { PutBig(v); }
    void WriteDouble(double v) { PutBig(v); }
    void WriteString(std::string_view v)
    {
        if (v.size() > 0xFFFF)
            StringTooLong(v.size());
        RequireWriter();
        PutLittle(uint16_t(v.size()));
        Put(v.data(), v.size());
    }
    void WriteBytes(const std::vector<uint8_t>& v);
    void WriteBytes(const uint8_t* data, std::size_t size);

    uint8_t ReadByte() { return Take(1, "ReadByte")[0]; }
    uint16_t ReadShort() { return TakeLittle<uint16_t>("ReadShort"); }
    int32_t ReadInt() { return int32_t(TakeLittle<uint32_t>("ReadInt")); }
    int64_t ReadLong() { return int64_t(TakeLittle<uint64_t>("ReadLong")); }
    float ReadFloat() { return TakeBig<float>("ReadFloat"); }
    double ReadDouble() { return TakeBig<double>("ReadDouble"); }
    std::string ReadString()
    {
        std::size_t count = ReadShort();
        const uint8_t* at = nullptr;
        std::size_t n = TakeUpTo(count, at);
        return std::string(reinterpret_cast<const char*>(at), n);
    }
    std::vector<uint8_t> ReadBytes();
    // As ReadString and ReadBytes, but a count beyond what remains throws
    // EndOfDataError instead of returning less: for formats where a short
    // read means a damaged file.
    std::string ReadStringExact()
    {
        std::size_t count = ReadShort();
        const uint8_t* at = Take(count, "ReadString");
        return std::string(reinterpret_cast<const char*>(at), count);
    }
    std::vector<uint8_t> ReadBytesExact();
    // ReadBytesExact without the copy: the bytes stay in the buffer, valid
    // until it is closed or destroyed.
    std::span<const uint8_t> ReadBytesExactView();

    // Bytes a reader has not read yet.
    std::size_t Remaining() const { return m_ReadEnd - m_Position; }

    // A copy of everything in the stream: what a writer wrote so far, or the
    // bytes a reader reads.
    std::vector<uint8_t> ToBytes() const;
    // The stream is memory: nothing is buffered, so this only checks the
    // buffer is open.
    void Flush() const;
    // Forgets the stream; any later use throws.
    void Close();

private:
    enum class Mode : uint8_t { Write, Read, Closed };

    void RequireWriter() const
    {
        if (m_Mode != Mode::Write)
            ModeError(true);
    }
    [[noreturn]] void ModeError(bool writing) const;
    [[noreturn]] void TakeFailed(const char* what, std::size_t need) const;
    [[noreturn]] static void StringTooLong(std::size_t size);

    void Put(const void* data, std::size_t size)
    {
        RequireWriter();
        std::size_t at = m_Stream.size();
        m_Stream.resize(at + size);
        std::memcpy(m_Stream.data() + at, data, size);
    }
    template <typename T>
    void PutLittle(T v)
    {
        // The target is little-endian (checked in the .cpp), so the value's
        // own bytes are the encoding.
        Put(&v, sizeof v);
    }
    template <typename T>
    void PutBig(T v)
    {
        uint8_t bytes[sizeof v];
        std::memcpy(bytes, &v, sizeof v);
        for (std::size_t i = 0; i < sizeof v / 2; ++i)
            std::swap(bytes[i], bytes[sizeof v - 1 - i]);
        Put(bytes, sizeof v);
    }

    const uint8_t* Take(std::size_t size, const char* what)
    {
        // m_ReadEnd is 0 unless reading, so one test covers both failures.
        if (m_ReadEnd - m_Position < size)
            TakeFailed(what, size);
        const uint8_t* at = m_Stream.data() + m_Position;
        m_Position += size;
        return at;
    }
    template <typename T>
    T TakeLittle(const char* what)
    {
        T v;
        std::memcpy(&v, Take(sizeof v, what), sizeof v);
        return v;
    }
    template <typename T>
    T TakeBig(const char* what)
    {
        uint8_t bytes[sizeof(T)];
        std::memcpy(bytes, Take(sizeof bytes, what), sizeof bytes);
        for (std::size_t i = 0; i < sizeof bytes / 2; ++i)
            std::swap(bytes[i], bytes[sizeof bytes - 1 - i]);
        T v;
        std::memcpy(&v, bytes, sizeof v);
        return v;
    }
    // Up to `count` bytes, fewer at the end of the data.
    std::size_t TakeUpTo(std::size_t count, const uint8_t*& at)
    {
        std::size_t n = std::min(count, m_ReadEnd - m_Position);
        at = m_Stream.data() + m_Position;
        m_Position += n;
        return n;
    }

    std::vector<uint8_t> m_Stream;
    std::size_t m_Position = 0;
    std::size_t m_ReadEnd = 0;
    Mode m_Mode;
};

} // namespace KWFramework
