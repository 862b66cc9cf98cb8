#pragma once
// A serializer over an in-memory stream: integers little-endian, floating
// values big-endian (their IEEE 754 bytes reversed), strings and byte arrays
// behind a length. Made without data it writes; made over data it reads.
// Using the wrong direction, or reading a fixed-width value past the end,
// raises an error; strings and arrays that are cut short return what is left.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace OrrinFramework {

class StreamByteBuffer {
public:
    StreamByteBuffer();
    explicit StreamByteBuffer(std::optional<std::vector<uint8_t>> data);

    void Close();
    void Flush();
    std::vector<uint8_t> ToBytes();

    void WriteByte(uint8_t v);
    void WriteShort(int16_t v);
    void WriteInt(int32_t v);
    void WriteLong(int64_t v);
    void WriteFloat(float v);
    void WriteDouble(double v);
    // The count is the low 16 bits of the UTF-8 byte count: longer texts
    // cannot be read back.
    void WriteString(std::string_view v);
    void WriteBytes(std::span<const uint8_t> v);

    uint8_t ReadByte();
    uint16_t ReadShort();
    int32_t ReadInt();
    int64_t ReadLong();
    float ReadFloat();
    double ReadDouble();
    std::string ReadString();
    std::vector<uint8_t> ReadBytes();

private:
    enum class Mode { Closed, Writing, Reading };

    void Put(uint64_t value, int width, bool bigEndian);
    uint64_t Take(int width, bool bigEndian);
    void RequireWriter() const;
    void RequireReader() const;

    std::vector<uint8_t> stream;
    size_t m_Position = 0;
    Mode m_Mode;
};

} // namespace OrrinFramework
