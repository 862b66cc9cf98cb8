// ByteBuffer: the framework byte buffer (integers little-endian, floats
// big-endian), a writer or a reader. Byte arrays are Lua strings.
//   local w = ByteBuffer.New()
//   w:WriteInt(7) ; w:WriteString("name") ; w:WriteFloat(1.5)
//   local r = ByteBuffer.New(w:ToBytes())
//   local n, name, f = r:ReadInt(), r:ReadString(), r:ReadFloat()
//   r:Close()
// Reading past the end, writing on a reader or reading on a writer raises
// an error ("ByteBuffer.ReadInt: ...").
#include "framework/lua/bind/Bindings.h"

#include "framework/lua/ByteBuffer.h"
#include "luart/Binder.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KWFramework::bind {

namespace {

std::vector<std::uint8_t> Bytes(std::string_view s)
{
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

std::string Text(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

void BindByteBuffer(LuaRT::State& state)
{
    LuaRT::Class<ByteBuffer>(state, "ByteBuffer", "The framework's byte buffer for messages: big-endian writes and reads.")
        // New() is a writer, New(bytes) a reader over them (nil: a writer).
        .Static("New", "An empty buffer to write, or one to read holding the bytes given.",
                [](std::optional<std::string_view> data) {
                    return data ? std::make_shared<ByteBuffer>(Bytes(*data)) : std::make_shared<ByteBuffer>();
                })
        .Method("WriteByte", "Writes one byte (wraps to 8 bits).", [](ByteBuffer& b, std::uint8_t v) { b.WriteByte(v); })
        .Method("WriteShort", "Writes 2 bytes (wraps to 16 bits).", [](ByteBuffer& b, std::uint16_t v) { b.WriteShort(v); })
        .Method("WriteInt", "Writes 4 bytes (wraps to 32 bits).", [](ByteBuffer& b, std::int32_t v) { b.WriteInt(v); })
        .Method("WriteLong", "Writes 8 bytes, a signed 64-bit value (a number or an int64 box).", [](ByteBuffer& b, std::int64_t v) { b.WriteLong(v); })
        .Method("WriteFloat", "Writes a 4-byte float.", [](ByteBuffer& b, float v) { b.WriteFloat(v); })
        .Method("WriteDouble", "Writes an 8-byte double.", [](ByteBuffer& b, double v) { b.WriteDouble(v); })
        .Method("WriteString", "Writes a 2-byte length and the UTF-8 bytes.", [](ByteBuffer& b, std::string_view v) { b.WriteString(v); })
        .Method("WriteBytes", "Writes a 4-byte length and the bytes.", [](ByteBuffer& b, std::string_view v) {
            b.WriteBytes(reinterpret_cast<const std::uint8_t*>(v.data()), v.size());
        })
        .Method("ReadByte", "Reads one byte.", &ByteBuffer::ReadByte)
        .Method("ReadShort", "Reads a signed 16-bit value.", &ByteBuffer::ReadShort)
        .Method("ReadInt", "Reads a signed 32-bit value.", &ByteBuffer::ReadInt)
        .Method("ReadLong", "Reads a signed 64-bit value (boxed beyond 2^53).", &ByteBuffer::ReadLong)
        .Method("ReadFloat", "Reads a 4-byte float.", &ByteBuffer::ReadFloat)
        .Method("ReadDouble", "Reads an 8-byte double.", &ByteBuffer::ReadDouble)
        .Method("ReadString", "Reads a 2-byte length and that many bytes of text.", &ByteBuffer::ReadString)
        .Method("ReadBytes", "Reads a 4-byte length and that many bytes.", [](ByteBuffer& b) { return Text(b.ReadBytes()); })
        .Method("ToBytes", "Every byte written, as a byte string.", [](const ByteBuffer& b) { return Text(b.ToBytes()); })
        .Method("Flush", "Completes pending writes.", &ByteBuffer::Flush)
        .Method("Close", "Releases the buffer.", &ByteBuffer::Close);
}

} // namespace KWFramework::bind
