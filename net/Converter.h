/*
 * Reverses a value's bytes when the machine's order differs from the wanted one and otherwise
 * returns it unchanged. The argument's type picks the overload and with it the width, and since a
 * swap undoes itself the same call serves for writing and for reading.
 */
#pragma once
// Byte-order conversions relative to the machine the code runs on. Floating
// values are reversed in their IEEE 754 form.
#include <bit>
#include <cstdint>

namespace OrrinFramework {

class Converter {
public:
    static int32_t swapByteOrder(int32_t value) { return int32_t(__builtin_bswap32(uint32_t(value))); }
    static int64_t swapByteOrder(int64_t value) { return int64_t(__builtin_bswap64(uint64_t(value))); }
    static uint16_t swapByteOrder(uint16_t value) { return __builtin_bswap16(value); }
    static uint32_t swapByteOrder(uint32_t value) { return __builtin_bswap32(value); }
    // The result is a reversed bit pattern held in a double; it means nothing as a number until it
    // is swapped back.
    static double swapByteOrder(double value)
    {
        return std::bit_cast<double>(__builtin_bswap64(std::bit_cast<uint64_t>(value)));
    }

    static int32_t GetBigEndian(int32_t value) { return IsLittle() ? swapByteOrder(value) : value; }
    static uint32_t GetBigEndian(uint32_t value) { return IsLittle() ? swapByteOrder(value) : value; }
    // A signed 16-bit argument promotes to int32_t and picks the four-byte overload, so cast it to
    // uint16_t first: 1 then becomes 256 on a little-endian machine.
    static uint16_t GetBigEndian(uint16_t value) { return IsLittle() ? swapByteOrder(value) : value; }
    static int64_t GetBigEndian(int64_t value) { return IsLittle() ? swapByteOrder(value) : value; }
    static double GetBigEndian(double value) { return IsLittle() ? swapByteOrder(value) : value; }
    static float GetBigEndian(float value)
    {
        return IsLittle() ? std::bit_cast<float>(__builtin_bswap32(std::bit_cast<uint32_t>(value))) : value;
    }

    static int32_t GetLittleEndian(int32_t value) { return IsLittle() ? value : swapByteOrder(value); }
    static uint32_t GetLittleEndian(uint32_t value) { return IsLittle() ? value : swapByteOrder(value); }
    static uint16_t GetLittleEndian(uint16_t value) { return IsLittle() ? value : swapByteOrder(value); }
    static double GetLittleEndian(double value) { return IsLittle() ? value : swapByteOrder(value); }

private:
    static constexpr bool IsLittle() { return std::endian::native == std::endian::little; }
};

} // namespace OrrinFramework
