// The ciphers against plain loops doing the same work.
#include "kwbench.h"

#include "util/Cipher.h"

#include <cstring>
#include <vector>

using KWFramework::EncryptDecrypt;
using KWFramework::XXT;

namespace {

constexpr std::size_t MIB = 1 << 20;

// Fills the buffer from a 32-bit xorshift generator with a fixed seed, so each call with the same
// size gives the same bytes and both sides work on equal data. The seed must not be zero, as the
// generator would then yield only zeros.
std::vector<uint8_t> Sample(std::size_t size)
{
    std::vector<uint8_t> data(size);
    uint32_t x = 2463534242u;
    for (auto& b : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x);
    }
    return data;
}

const std::vector<uint8_t> KEY = {'8', 'w', 'z'};

// XXTEA deciphering written out in one function: pack, cycles, unpack.
std::vector<uint8_t> PlainDecipher(const std::vector<uint8_t>& data, const std::vector<uint8_t>& keyBytes)
{
    // Starts as zeros, so a key shorter than 16 bytes is padded with zeros; bytes past the
    // sixteenth are ignored.
    uint32_t k[4] = {};
    std::memcpy(k, keyBytes.data(), std::min<std::size_t>(keyBytes.size(), 16));
    // Rounded up to whole words, the last one padded with zeros: 5 bytes make 2 words. The data
    // must not be empty, since n divides below and v[n - 1] is read.
    std::size_t n = (data.size() + 3) / 4;
    std::vector<uint32_t> v(n, 0u);
    std::memcpy(v.data(), data.data(), data.size());
    // Short data gets more rounds: 2 words take 32, while anything above 52 words takes 6, as the
    // division gives 0.
    uint32_t rounds = 6 + 52 / uint32_t(n);
    // Wraps modulo 2^32 by design. Deciphering starts at the final sum of the enciphering and
    // steps down, so the last round runs with the constant itself.
    uint32_t sum = rounds * 0x9E3779B9u;
    uint32_t y = v[0], z;
    while (rounds--) {
        uint32_t e = (sum >> 2) & 3;
        // Declared outside the loop because the step for v[0] below still needs p, which is 0 by
        // then.
        std::size_t p;
        // Runs from the last word down. y is the neighbour above, already deciphered in this round
        // (for the last word it is v[0] from the round before), and z is the neighbour below, not
        // yet touched in this round. Turning the direction round would feed the wrong values in.
        for (p = n - 1; p > 0; p--) {
            z = v[p - 1];
            y = v[p] -= (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
        }
        // The words form a ring: the neighbour below v[0] is the last word.
        z = v[n - 1];
        y = v[0] -= (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
        sum -= 0x9E3779B9u;
    }
    // The last deciphered word holds the plain text's length in bytes, which drops the padding.
    std::size_t m = v[n - 1];
    std::vector<uint8_t> out(m);
    std::memcpy(out.data(), v.data(), m);
    return out;
}

void XxtProject(benchmark::State& state)
{
    auto cipher = XXT::Encrypt(Sample(MIB), KEY);
    std::vector<uint8_t> plain;
    for (auto _ : state) {
        plain = XXT::Decrypt(cipher, KEY);
        benchmark::DoNotOptimize(plain.data());
    }
    KwCheck(state, "XXT.Decrypt1MiB", KwChecksum(plain.data(), plain.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(MIB));
}

void XxtBaseline(benchmark::State& state)
{
    auto cipher = XXT::Encrypt(Sample(MIB), KEY);
    // Checked before the timing starts, so a baseline that gives wrong bytes is reported as an
    // error.
    if (PlainDecipher(cipher, KEY) != Sample(MIB))
        state.SkipWithError("baseline does not decipher");
    std::vector<uint8_t> plain;
    for (auto _ : state) {
        plain = PlainDecipher(cipher, KEY);
        benchmark::DoNotOptimize(plain.data());
    }
    KwCheck(state, "XXT.Decrypt1MiB", KwChecksum(plain.data(), plain.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(MIB));
}

void XorProject(benchmark::State& state)
{
    auto data = Sample(MIB);
    std::vector<uint8_t> out;
    for (auto _ : state) {
        out = EncryptDecrypt::encrypt(data);
        benchmark::DoNotOptimize(out.data());
    }
    KwCheck(state, "EncryptDecrypt.Bytes1MiB", KwChecksum(out.data(), out.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(MIB));
}

// What a skilled hand writes for a repeating 20-byte key: the key laid out
// over 40 bytes (the first length both 20 and 8 divide) as five 64-bit words,
// the data XORed a word at a time, the tail byte by byte.
void XorBaseline(benchmark::State& state)
{
    auto data = Sample(MIB);
    const std::vector<uint8_t> stream = EncryptDecrypt::KeyStream();
    constexpr std::size_t SPAN = 40;
    uint8_t spread[SPAN];
    // With 20 key bytes the stream is laid down twice: spread[20] is stream[0] again.
    for (std::size_t i = 0; i < SPAN; ++i)
        spread[i] = stream[i % stream.size()];
    uint64_t words[SPAN / 8];
    std::memcpy(words, spread, SPAN);
    if (stream.size() != 20)
        state.SkipWithError("the baseline assumes a 20-byte key stream");
    std::vector<uint8_t> last;
    for (auto _ : state) {
        std::vector<uint8_t> out(data.begin(), data.end());
        uint8_t* p = out.data();
        std::size_t n = out.size();
        // 1 MiB is 26,214 spans of 40 bytes and a tail of 16.
        for (; n >= SPAN; p += SPAN, n -= SPAN) {
            for (std::size_t w = 0; w < SPAN / 8; ++w) {
                uint64_t v;
                // Going through memcpy keeps the word access valid for any alignment of p.
                std::memcpy(&v, p + 8 * w, 8);
                v ^= words[w];
                std::memcpy(p + 8 * w, &v, 8);
            }
        }
        // The tail starts at a multiple of 40, so the key is in phase again and begins at
        // spread[0].
        for (std::size_t i = 0; i < n; ++i)
            p[i] ^= spread[i];
        benchmark::DoNotOptimize(out.data());
        last.swap(out);
    }
    KwCheck(state, "EncryptDecrypt.Bytes1MiB", KwChecksum(last.data(), last.size()));
    // Outside the timed loop, the project's result is also compared with a byte-by-byte XOR, so
    // two fast versions agreeing on a wrong answer would still be noticed.
    if (EncryptDecrypt::encrypt(data) != [&] {
            std::vector<uint8_t> out(data.begin(), data.end());
            for (std::size_t i = 0; i < out.size(); ++i)
                out[i] ^= stream[i % stream.size()];
            return out;
        }())
        state.SkipWithError("the project's cipher differs from the byte-wise definition");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(MIB));
}

} // namespace

// The names are the same strings that both functions of a pair pass to KwCheck.
KW_COMPARE("XXT.Decrypt1MiB", XxtProject, XxtBaseline);
KW_COMPARE("EncryptDecrypt.Bytes1MiB", XorProject, XorBaseline);
