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
    LuaRT::Class<ByteBuffer>(state, "ByteBuffer")
        // New() is a writer, New(bytes) a reader over them (nil: a writer).
        .Static("New",
                [](std::optional<std::string_view> data) {
                    return data ? std::make_shared<ByteBuffer>(Bytes(*data)) : std::make_shared<ByteBuffer>();
                })
        .Method("WriteByte", [](ByteBuffer& b, std::uint8_t v) { b.WriteByte(v); })
        .Method("WriteShort", [](ByteBuffer& b, std::uint16_t v) { b.WriteShort(v); })
        .Method("WriteInt", [](ByteBuffer& b, std::int32_t v) { b.WriteInt(v); })
        .Method("WriteLong", [](ByteBuffer& b, std::int64_t v) { b.WriteLong(v); })
        .Method("WriteFloat", [](ByteBuffer& b, float v) { b.WriteFloat(v); })
        .Method("WriteDouble", [](ByteBuffer& b, double v) { b.WriteDouble(v); })
        .Method("WriteString", [](ByteBuffer& b, std::string_view v) { b.WriteString(v); })
        .Method("WriteBytes", [](ByteBuffer& b, std::string_view v) {
            b.WriteBytes(reinterpret_cast<const std::uint8_t*>(v.data()), v.size());
        })
        .Method("ReadByte", &ByteBuffer::ReadByte)
        .Method("ReadShort", &ByteBuffer::ReadShort)
        .Method("ReadInt", &ByteBuffer::ReadInt)
        .Method("ReadLong", &ByteBuffer::ReadLong)
        .Method("ReadFloat", &ByteBuffer::ReadFloat)
        .Method("ReadDouble", &ByteBuffer::ReadDouble)
        .Method("ReadString", &ByteBuffer::ReadString)
        .Method("ReadBytes", [](ByteBuffer& b) { return Text(b.ReadBytes()); })
        .Method("ToBytes", [](const ByteBuffer& b) { return Text(b.ToBytes()); })
        .Method("Flush", &ByteBuffer::Flush)
        .Method("Close", &ByteBuffer::Close);
}

} // namespace KWFramework::bind
