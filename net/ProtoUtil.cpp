/*
 * Turns protocol objects into bytes or padded Base64 text and back. The text routes are built on
 * the byte routes: writing serializes first and then encodes, reading decodes first and then
 * parses. Each conversion uses its own ByteBuffer, disposed once the bytes or fields have been
 * taken out, so calls share nothing but the constant alphabet and its inverse table.
 */
#include "net/ByteBuffer.h"
#include "net/Network.h"

#include <array>
#include <stdexcept>

namespace OrrinFramework {

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverts ALPHABET at compile time. All 256 byte values have an entry, so any input byte can index
// the table, and -1 marks those outside the alphabet, '=' included.
constexpr std::array<int8_t, 256> DecodeTable()
{
    std::array<int8_t, 256> table{};
    for (auto& entry : table)
        entry = -1;
    for (int i = 0; i < 64; ++i)
        table[uint8_t(ALPHABET[i])] = int8_t(i);
    return table;
}

constexpr auto DECODE = DecodeTable();

} // namespace

int32_t ProtoUtil::GetUTF8Length(std::string_view str)
{
    return int32_t(str.size());
}

std::vector<uint8_t> ProtoUtil::Proto2Bytes(ProtoBase& proto)
{
    ByteBuffer buffer(proto.getSerializedSize());
    proto.writeTo(buffer);
    auto bytes = buffer.ToArray();
    buffer.Dispose();
    return bytes;
}

std::string ProtoUtil::Proto2String(ProtoBase& proto)
{
    return ToBase64(Proto2Bytes(proto));
}

void ProtoUtil::Bytes2Proto(std::vector<uint8_t> data, ProtoBase& proto)
{
    ByteBuffer buffer(std::move(data));
    proto.readFrom(buffer);
    buffer.Dispose();
}

void ProtoUtil::String2Proto(const std::optional<std::string>& str, ProtoBase& proto)
{
    // An absent string leaves proto untouched, whereas an empty one decodes to zero bytes and
    // still reaches readFrom.
    if (!str)
        return;
    Bytes2Proto(FromBase64(*str), proto);
}

std::string ProtoUtil::ToBase64(const std::vector<uint8_t>& data)
{
    std::string out;
    // Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        out += ALPHABET[v >> 18];
        out += ALPHABET[(v >> 12) & 63];
        out += ALPHABET[(v >> 6) & 63];
        out += ALPHABET[v & 63];
    }
    size_t rest = data.size() - i;
    if (rest > 0) {
        // The missing bytes count as zero bits. A lone 0x4D gives v = 0x4D0000, hence indices 19
        // and 16 and the text "TQ==".
        uint32_t v = uint32_t(data[i]) << 16 | (rest == 2 ? uint32_t(data[i + 1]) << 8 : 0);
        out += ALPHABET[v >> 18];
        out += ALPHABET[(v >> 12) & 63];
        out += rest == 2 ? ALPHABET[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::vector<uint8_t> ProtoUtil::FromBase64(std::string_view text)
{
    if (text.size() % 4 != 0)
        throw std::invalid_argument("Base64: length " + std::to_string(text.size()) + " is not a multiple of 4");
    size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k) {
            char c = text[i + k];
            int8_t d = DECODE[uint8_t(c)];
            // Padding counts as zero bits only in the final places of the last group; elsewhere
            // '=' meets its -1 entry and is rejected.
            if (c == '=' && last && k >= 4 - padding) {
                d = 0;
            } else if (d < 0) {
                throw std::invalid_argument(std::string("Base64: invalid character at ") + std::to_string(i + k));
            }
            v = v << 6 | uint32_t(d);
        }
        out.push_back(uint8_t(v >> 16));
        // Each padding character removes one output byte, so "TQ==" yields just 0x4D.
        if (!last || padding < 2)
            out.push_back(uint8_t(v >> 8));
        if (!last || padding < 1)
            out.push_back(uint8_t(v));
    }
    return out;
}

} // namespace OrrinFramework
