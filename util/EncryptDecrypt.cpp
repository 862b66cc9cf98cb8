/*
 * XORs bytes with a 20-byte key stream built from two settings. The first use of Key() runs
 * MakeKey, which checks the salt and the order, picks the stream bytes and repeats them into a
 * 320-byte block; the result stays in Cached() until ReloadKey empties it. The encrypt overloads
 * work on a copy of their input and hand it to Apply, which does the XOR. As XOR undoes itself, a
 * second Apply with the same key gives the bytes back.
 */
#include "util/Cipher.h"

#include "engine/core/Settings.h"
#include "util/Utf8.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace KWFramework {

namespace {

// The stream repeated to a length that is a multiple of 20 and of the vector
// width, so the XOR loop below runs without a modulo and vectorises.
constexpr std::size_t BLOCK = 320;

struct ContentKey {
    std::vector<uint8_t> stream;
    std::array<uint8_t, BLOCK> block;
};

std::optional<ContentKey>& Cached()
{
    static std::optional<ContentKey> key;
    return key;
}

// Reads decimal indices split by commas, spaces around them allowed: "7, 14" gives 7 and 14. Range
// and repeats are left to MakeKey.
std::vector<int> ParseOrder(std::string_view text)
{
    std::vector<int> order;
    std::size_t pos = 0;
    // With <= the loop also sees the empty item after a trailing comma, or in an empty text, which
    // from_chars then rejects.
    while (pos <= text.size()) {
        std::size_t comma = text.find(',', pos);
        if (comma == std::string_view::npos)
            comma = text.size();
        std::string_view item = text.substr(pos, comma - pos);
        while (!item.empty() && item.front() == ' ')
            item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ')
            item.remove_suffix(1);
        int value = -1;
        auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), value);
        // Checking end as well refuses items such as "7x", where from_chars stops after a valid
        // number.
        if (ec != std::errc() || end != item.data() + item.size())
            throw std::invalid_argument(
                fmt::format("setting {}: '{}' is not an index", EncryptDecrypt::ORDER_SETTING, item));
        order.push_back(value);
        pos = comma + 1;
    }
    return order;
}

ContentKey MakeKey()
{
    const std::string salt = Engine::Settings::Get(EncryptDecrypt::SALT_SETTING, EncryptDecrypt::SALT);
    const std::string orderText =
        Engine::Settings::Get(EncryptDecrypt::ORDER_SETTING, EncryptDecrypt::CONTENT_KEY_ORDER);
    if (salt.size() != EncryptDecrypt::STREAM_LENGTH)
        throw std::invalid_argument(fmt::format("setting {}: the salt must be {} bytes, not {}",
                                                EncryptDecrypt::SALT_SETTING, EncryptDecrypt::STREAM_LENGTH,
                                                salt.size()));
    std::vector<int> order = ParseOrder(orderText);
    bool seen[EncryptDecrypt::STREAM_LENGTH] = {};
    bool valid = order.size() == EncryptDecrypt::STREAM_LENGTH;
    // Twenty entries, all in range and none repeated, mean each salt byte is used exactly once.
    // The range test comes before seen[index], so a bad index never reaches the array.
    for (int index : order) {
        if (!valid)
            break;
        valid = index >= 0 && index < int(EncryptDecrypt::STREAM_LENGTH) && !seen[index];
        if (valid)
            seen[index] = true;
    }
    if (!valid)
        throw std::invalid_argument(fmt::format("setting {}: '{}' must list each index 0 to 19 once",
                                                EncryptDecrypt::ORDER_SETTING, orderText));
    ContentKey key;
    key.stream.reserve(EncryptDecrypt::STREAM_LENGTH);
    for (int index : order)
        key.stream.push_back(uint8_t(salt[std::size_t(index)]));
    for (std::size_t i = 0; i < BLOCK; ++i)
        key.block[i] = key.stream[i % EncryptDecrypt::STREAM_LENGTH];
    return key;
}

// If MakeKey throws, nothing is stored and the next call tries again. The reference, like the one
// KeyStream returns, is valid only until ReloadKey.
const ContentKey& Key()
{
    auto& cached = Cached();
    if (!cached)
        cached = MakeKey();
    return *cached;
}

} // namespace

const std::vector<uint8_t>& EncryptDecrypt::KeyStream() { return Key().stream; }

void EncryptDecrypt::ReloadKey() { Cached().reset(); }

void EncryptDecrypt::Apply(std::span<uint8_t> data)
{
    // The stream repeats every 20 bytes, so 40 bytes hold it a whole number
    // of times in 64-bit words. The five words live in registers (copied out
    // of the key: as byte pointers the data could alias a key in the heap,
    // and the compiler would reload it after every store).
    constexpr std::size_t SPAN = 40;
    static_assert(BLOCK % SPAN == 0);
    const uint8_t* key = Key().block.data();
    std::uint64_t w0, w1, w2, w3, w4;
    std::memcpy(&w0, key, 8);
    std::memcpy(&w1, key + 8, 8);
    std::memcpy(&w2, key + 16, 8);
    std::memcpy(&w3, key + 24, 8);
    std::memcpy(&w4, key + 32, 8);
    uint8_t* p = data.data();
    std::size_t n = data.size();
    auto xorWord = [](uint8_t* at, std::uint64_t word) {
        std::uint64_t v;
        std::memcpy(&v, at, 8);
        v ^= word;
        std::memcpy(at, &v, 8);
    };
    // Forty bytes are two turns of the stream, so p meets stream byte 0 again after every step and
    // the tail can index key from 0: 100 bytes take two steps, then 20 single bytes.
    for (; n >= SPAN; p += SPAN, n -= SPAN) {
        xorWord(p, w0);
        xorWord(p + 8, w1);
        xorWord(p + 16, w2);
        xorWord(p + 24, w3);
        xorWord(p + 32, w4);
    }
    for (std::size_t i = 0; i < n; ++i)
        p[i] ^= key[i];
}

std::vector<uint8_t> EncryptDecrypt::encrypt(std::span<const uint8_t> data)
{
    std::vector<uint8_t> out(data.begin(), data.end());
    Apply(out);
    return out;
}

std::string EncryptDecrypt::encrypt(std::string_view text)
{
    std::string bytes(text);
    Apply(std::span(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()));
    return Utf8::Sanitize(bytes);
}

// Shifts fix the byte order whatever the machine's own, so the result doesn't depend on the
// platform.
int32_t EncryptDecrypt::encrypt(int32_t value)
{
    uint8_t bytes[4];
    uint32_t bits = uint32_t(value);
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(bits >> (8 * i));
    Apply(bytes);
    bits = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return int32_t(bits);
}

} // namespace KWFramework
