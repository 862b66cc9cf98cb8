// The framework byte buffer against a plain memcpy writer and reader of the
// same encoding: one million mixed values written, then read back.
#include "kwbench.h"

#include "framework/lua/ByteBuffer.h"

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using KWFramework::ByteBuffer;

namespace {

// The loops pick a value kind by i % 7. 1,000,000 is 142,857 times 7 plus 1, so the byte kind
// comes up 142,858 times and the other six 142,857 times each.
constexpr int VALUES = 1'000'000;

const std::vector<std::string>& Names()
{
    // Built on the first call and shared by both sides. Project and Baseline call Names() before
    // their timed loops, so making the strings is not measured. The texts run from res/item_0 to
    // res/item_2331, 10 to 13 characters.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (int i = 0; i < 64; ++i)
            v.push_back("res/item_" + std::to_string(i * 37));
        return v;
    }();
    return names;
}

// Appends raw bytes to a growing vector. Put keeps the host's byte order, Big reverses it.
struct PlainWriter {
    std::vector<uint8_t> bytes;
    void Put(const void* p, std::size_t n)
    {
        // The old size is kept as an offset because resize may move the storage; a pointer taken
        // before it could dangle.
        std::size_t at = bytes.size();
        bytes.resize(at + n);
        std::memcpy(bytes.data() + at, p, n);
    }
    template <typename T>
    void Big(T v)
    {
        // Swaps the bytes end for end before appending. On a little-endian host 0.5f lies in
        // memory as 00 00 00 3F and is written as 3F 00 00 00.
        uint8_t b[sizeof v];
        std::memcpy(b, &v, sizeof v);
        for (std::size_t i = 0; i < sizeof v / 2; ++i)
            std::swap(b[i], b[sizeof v - 1 - i]);
        Put(b, sizeof v);
    }
};

// Walks a byte vector from the front. It holds only a reference, so the vector must outlive the
// reader and keep its contents meanwhile.
struct PlainReader {
    const std::vector<uint8_t>& bytes;
    std::size_t at = 0;
    void Get(void* p, std::size_t n)
    {
        // Compared by subtraction, so a large n cannot wrap the sum. This relies on at never
        // passing the size, which holds because Get checks first and the string case in Baseline
        // clamps its step.
        if (bytes.size() - at < n)
            throw std::runtime_error("end of data");
        std::memcpy(p, bytes.data() + at, n);
        at += n;
    }
    template <typename T>
    T Little()
    {
        T v;
        Get(&v, sizeof v);
        return v;
    }
    template <typename T>
    T Big()
    {
        // Undoes PlainWriter::Big: the same end-for-end swap restores the host's order.
        uint8_t b[sizeof(T)];
        Get(b, sizeof b);
        for (std::size_t i = 0; i < sizeof b / 2; ++i)
            std::swap(b[i], b[sizeof b - 1 - i]);
        T v;
        std::memcpy(&v, b, sizeof v);
        return v;
    }
};

void Project(benchmark::State& state)
{
    const auto& names = Names();
    std::uint64_t check = 0;
    std::optional<ByteBuffer> last; // the last round's writer, for the check
    for (auto _ : state) {
        // A fresh writer each round, so growing the buffer from empty is part of the time, as in
        // Baseline.
        ByteBuffer writer;
        for (int i = 0; i < VALUES; ++i) {
            switch (i % 7) {
            case 0: writer.WriteByte(uint8_t(i)); break;
            case 1: writer.WriteShort(uint16_t(i)); break;
            case 2: writer.WriteInt(i); break;
            // The shift pushes large values past 32 bits (999,999 << 20 is about 1.05 trillion),
            // so the upper bytes are not all zero.
            case 3: writer.WriteLong(int64_t(i) << 20); break;
            case 4: writer.WriteFloat(float(i) * 0.5f); break;
            case 5: writer.WriteDouble(double(i) * 0.25); break;
            // The mask wraps the index into the 64 names: i = 69 takes names[5].
            default: writer.WriteString(names[std::size_t(i) & 63]); break;
            }
        }
        // One copy of the bytes, as the baseline's; the reader takes it over.
        ByteBuffer reader(writer.ToBytes());
        // Every value read goes into the sum, so a wrong read shows in the check. Fractions are
        // cut off on both sides alike: i = 11 is written as 5.5f and adds 5.
        int64_t sum = 0;
        for (int i = 0; i < VALUES; ++i) {
            switch (i % 7) {
            case 0: sum += reader.ReadByte(); break;
            case 1: sum += reader.ReadShort(); break;
            case 2: sum += reader.ReadInt(); break;
            case 3: sum += reader.ReadLong(); break;
            case 4: sum += int64_t(reader.ReadFloat()); break;
            case 5: sum += int64_t(reader.ReadDouble()); break;
            default: sum += int64_t(reader.ReadString().size()); break;
            }
        }
        benchmark::DoNotOptimize(sum);
        check = std::uint64_t(sum);
        // Moved rather than copied, so keeping the bytes for the check adds no copy to the timed
        // loop.
        last.emplace(std::move(writer));
    }
    // What was written and what was read back.
    const std::vector<uint8_t> bytes = last ? last->ToBytes() : std::vector<uint8_t>{};
    // The checksum takes in the encoded bytes and the sum of the values read, so writing and
    // reading both count.
    KwCheck(state, "ByteBuffer.MixedValues1M", KwChecksum(bytes.data(), bytes.size(), check));
}

// Writes the encoding by hand: integers in host order, floats and doubles reversed, strings as a
// two-byte length followed by the characters without a terminator. Kinds, values and order must
// stay in step with Project, or the checksums differ.
void Baseline(benchmark::State& state)
{
    const auto& names = Names();
    std::uint64_t check = 0;
    PlainWriter last; // the last round's writer, for the check
    for (auto _ : state) {
        PlainWriter writer;
        for (int i = 0; i < VALUES; ++i) {
            switch (i % 7) {
            case 0: { uint8_t v = uint8_t(i); writer.Put(&v, 1); break; }
            case 1: { uint16_t v = uint16_t(i); writer.Put(&v, 2); break; }
            case 2: { int32_t v = i; writer.Put(&v, 4); break; }
            case 3: { int64_t v = int64_t(i) << 20; writer.Put(&v, 8); break; }
            case 4: writer.Big(float(i) * 0.5f); break;
            case 5: writer.Big(double(i) * 0.25); break;
            default: {
                const std::string& s = names[std::size_t(i) & 63];
                uint16_t n = uint16_t(s.size());
                writer.Put(&n, 2);
                writer.Put(s.data(), s.size());
                break;
            }
            }
        }
        // Stands for the one copy Project makes with ToBytes.
        std::vector<uint8_t> copy = writer.bytes;
        PlainReader reader{copy};
        int64_t sum = 0;
        for (int i = 0; i < VALUES; ++i) {
            switch (i % 7) {
            case 0: sum += reader.Little<uint8_t>(); break;
            case 1: sum += reader.Little<uint16_t>(); break;
            case 2: sum += reader.Little<int32_t>(); break;
            case 3: sum += reader.Little<int64_t>(); break;
            case 4: sum += int64_t(reader.Big<float>()); break;
            case 5: sum += int64_t(reader.Big<double>()); break;
            default: {
                uint16_t n = reader.Little<uint16_t>();
                // Clamped to what is left, so a length running past the end gives a shorter string
                // and leaves the position at the end.
                std::size_t take = std::min<std::size_t>(n, copy.size() - reader.at);
                std::string s(reinterpret_cast<const char*>(copy.data() + reader.at), take);
                reader.at += take;
                sum += int64_t(s.size());
                break;
            }
            }
        }
        benchmark::DoNotOptimize(sum);
        check = std::uint64_t(sum);
        last = std::move(writer);
    }
    KwCheck(state, "ByteBuffer.MixedValues1M", KwChecksum(last.bytes.data(), last.bytes.size(), check));
}

} // namespace

KW_COMPARE("ByteBuffer.MixedValues1M", Project, Baseline);
