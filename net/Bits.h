#pragma once
// Big-endian fixed-width values in a byte array. Every access checks that the
// whole value lies inside the array; a put that does not fit writes nothing.
#include <cstdint>
#include <span>

namespace OrrinFramework {

class Bits {
public:
    static bool getBoolean(std::span<const uint8_t> b, int32_t off);
    static char16_t getChar(std::span<const uint8_t> b, int32_t off);
    static int16_t getShort(std::span<const uint8_t> b, int32_t off);
    static int32_t getInt(std::span<const uint8_t> b, int32_t off);
    static int64_t getLong(std::span<const uint8_t> b, int32_t off);

    static void putBoolean(std::span<uint8_t> b, int32_t off, bool val);
    static void putChar(std::span<uint8_t> b, int32_t off, char16_t val);
    static void putShort(std::span<uint8_t> b, int32_t off, int16_t val);
    static void putInt(std::span<uint8_t> b, int32_t off, int32_t val);
    static void putLong(std::span<uint8_t> b, int32_t off, int64_t val);
};

} // namespace OrrinFramework
