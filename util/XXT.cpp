/*
 * Enciphers and deciphers byte buffers with XXTEA, treating a whole message as one block of 32-bit
 * words. The byte overloads pack the data into words, run the cipher in place and unpack the
 * result; enciphering appends the byte length as a last word, and deciphering uses that word to
 * cut off the padding. The word overloads run the cipher alone on the caller's memory. Calls
 * without a key take the custom key if one is set, else the default from the settings, both held
 * in one shared static.
 */
#include "util/Cipher.h"

#include "engine/core/Settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace KWFramework {

namespace {

static_assert(std::endian::native == std::endian::little,
              "the packing below copies bytes straight into little-endian words");

constexpr uint32_t DELTA = 0x9E3779B9u;

// An absent defaultKey means the setting has not been read yet; an absent customKey means the
// default applies.
struct XXTKeys {
    std::optional<std::vector<uint8_t>> defaultKey;
    std::optional<std::vector<uint8_t>> customKey;
};

XXTKeys& Keys()
{
    static XXTKeys keys;
    return keys;
}

std::vector<uint8_t> BytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// Only the first four key words take part, so a key is its first 16 bytes,
// zero-filled when shorter.
void KeyWords(std::span<const uint8_t> key, uint32_t (&k)[4])
{
    uint8_t bytes[16] = {};
    std::memcpy(bytes, key.data(), std::min<std::size_t>(key.size(), 16));
    std::memcpy(k, bytes, 16);
}

// The mixing function of the published algorithm. `ke` is the key already
// permuted for the cycle (ke[i] = k[i ^ e]), so the word at p takes ke[p & 3].
inline uint32_t Mx(uint32_t sum, uint32_t y, uint32_t z, std::size_t p, const uint32_t* ke)
{
    return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (ke[p & 3] ^ z));
}

// The cycle's key order is worked out once here, which spares Mx an exclusive-or for each word.
// With e = 1 the order of k becomes 1, 0, 3, 2.
inline void PermuteKey(const uint32_t* k, uint32_t e, uint32_t* ke)
{
    for (uint32_t i = 0; i < 4; ++i)
        ke[i] = k[i ^ e];
}

void EncipherWords(uint32_t* v, std::size_t n, const uint32_t* k)
{
    // A word is mixed with its neighbours, so fewer than two words are left unchanged.
    if (n < 2)
        return;
    // Short blocks get more cycles: 2 words take 6 + 26 = 32, while 53 or more take 6.
    // DecipherWords must use the same formula, or the two no longer undo each other.
    uint32_t cycles = 6 + 52 / uint32_t(n);
    uint32_t sum = 0;
    uint32_t z = v[n - 1];
    uint32_t ke[4];
    while (cycles-- > 0) {
        sum += DELTA;
        PermuteKey(k, (sum >> 2) & 3, ke);
        std::size_t p = 0;
        for (; p < n - 1; ++p) {
            uint32_t y = v[p + 1];
            // z carries the word just changed into the next step, so the words must be visited in
            // ascending order.
            z = v[p] += Mx(sum, y, z, p, ke);
        }
        // The last word's right-hand neighbour wraps round to the first word, which this cycle has
        // already changed.
        uint32_t y = v[0];
        z = v[n - 1] += Mx(sum, y, z, p, ke);
    }
}

void DecipherWords(uint32_t* v, std::size_t n, const uint32_t* k)
{
    if (n < 2)
        return;
    uint32_t cycles = 6 + 52 / uint32_t(n);
    // Starts from the sum that enciphering ended with and counts down, relying on unsigned
    // wrap-around. Words are visited from last to first, so each is restored while its neighbours
    // hold the values they had when it was enciphered.
    uint32_t sum = cycles * DELTA;
    uint32_t y = v[0];
    uint32_t ke[4];
    while (cycles-- > 0) {
        PermuteKey(k, (sum >> 2) & 3, ke);
        std::size_t p = n - 1;
        for (; p > 0; --p) {
            uint32_t z = v[p - 1];
            y = v[p] -= Mx(sum, y, z, p, ke);
        }
        uint32_t z = v[n - 1];
        y = v[0] -= Mx(sum, y, z, p, ke);
        sum -= DELTA;
    }
}

} // namespace

// The setting is read on first use and then cached, so a later change to it takes effect only
// after ResetKey.
const std::vector<uint8_t>& XXT::defaultKey()
{
    auto& keys = Keys();
    if (!keys.defaultKey)
        keys.defaultKey = BytesOf(Engine::Settings::Get(KEY_SETTING, DEFAULT_KEY_STRING));
    return *keys.defaultKey;
}

void XXT::SetKeyString(std::string_view key) { Keys().customKey = BytesOf(key); }

// The reference points into the shared keys. SetKeyString and ResetKey can invalidate it, so do
// not hold it across them.
const std::vector<uint8_t>& XXT::getKey()
{
    auto& keys = Keys();
    return keys.customKey ? *keys.customKey : defaultKey();
}

void XXT::ResetKey()
{
    auto& keys = Keys();
    keys.customKey.reset();
    keys.defaultKey.reset();
}

std::vector<uint32_t> XXT::ToUInt32Array(std::span<const uint8_t> Data, bool IncludeLength)
{
    const std::size_t size = Data.size();
    if (size > UINT32_MAX)
        throw std::invalid_argument("XXT: data longer than a 32-bit length word can hold");
    // Rounds up to whole words, the spare bytes staying zero. With the length word, 5 bytes become
    // 2 + 1 = 3 words, so the enciphered form is 12 bytes long.
    std::size_t words = size / 4 + (size % 4 != 0);
    std::vector<uint32_t> result(words + (IncludeLength ? 1 : 0), 0u);
    if (size > 0)
        std::memcpy(result.data(), Data.data(), size);
    if (IncludeLength)
        result.back() = uint32_t(size);
    return result;
}

std::vector<uint8_t> XXT::ToByteArray(std::span<const uint32_t> Data, bool IncludeLength)
{
    std::size_t available = Data.size() * 4;
    std::size_t m = available;
    if (IncludeLength) {
        // The length comes from deciphered data and may be any number under a wrong key, so it is
        // checked before it sizes the result.
        m = Data.empty() ? 0 : Data.back();
        if (m > available)
            throw std::invalid_argument(fmt::format(
                "XXT: length word {} exceeds the {} bytes of the data (wrong key or not enciphered)", m,
                available));
    }
    std::vector<uint8_t> result(m);
    if (m > 0)
        std::memcpy(result.data(), Data.data(), m);
    return result;
}

std::span<uint32_t> XXT::Encrypt(std::span<uint32_t> v, std::span<const uint32_t> k)
{
    if (k.size() < 4)
        throw std::invalid_argument("XXT: a key needs 4 words");
    EncipherWords(v.data(), v.size(), k.data());
    return v;
}

std::span<uint32_t> XXT::Decrypt(std::span<uint32_t> v, std::span<const uint32_t> k)
{
    if (k.size() < 4)
        throw std::invalid_argument("XXT: a key needs 4 words");
    DecipherWords(v.data(), v.size(), k.data());
    return v;
}

std::vector<uint8_t> XXT::Encrypt(std::span<const uint8_t> Data) { return Encrypt(Data, getKey()); }

std::vector<uint8_t> XXT::Decrypt(std::span<const uint8_t> Data) { return Decrypt(Data, getKey()); }

std::vector<uint8_t> XXT::Encrypt(std::span<const uint8_t> Data, std::span<const uint8_t> Key)
{
    if (Data.empty())
        return {};
    uint32_t k[4];
    KeyWords(Key, k);
    // The length word brings even a single byte of data to two words, the least EncipherWords
    // works on.
    std::vector<uint32_t> v = ToUInt32Array(Data, true);
    EncipherWords(v.data(), v.size(), k);
    return ToByteArray(v, false);
}

std::vector<uint8_t> XXT::Decrypt(std::span<const uint8_t> Data, std::span<const uint8_t> Key)
{
    if (Data.empty())
        return {};
    uint32_t k[4];
    KeyWords(Key, k);
    std::vector<uint32_t> v = ToUInt32Array(Data, false);
    DecipherWords(v.data(), v.size(), k);
    return ToByteArray(v, true);
}

} // namespace KWFramework
