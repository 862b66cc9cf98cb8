/*
 * Stores and loads big-endian integers in a caller's byte span. The public functions cast between
 * the typed value and an unsigned 64-bit one, and two shared helpers move the bytes after
 * CheckRange has accepted the position. No state is kept, so the offset is the caller's to
 * advance.
 */
#include "net/Bits.h"

#include <stdexcept>
#include <string>

namespace OrrinFramework {

namespace {

void CheckRange(size_t length, int32_t off, int32_t width)
{
    // The sign test comes first because a negative offset could wrap in size_t: -1 plus a width of
    // 2 would give 1 and pass.
    if (off < 0 || size_t(off) + size_t(width) > length)
        throw std::out_of_range("Bits: " + std::to_string(width) + " bytes at offset " +
                                std::to_string(off) + " do not fit an array of " +
                                std::to_string(length));
}

uint64_t GetUnsigned(std::span<const uint8_t> b, int32_t off, int32_t width)
{
    CheckRange(b.size(), off, width);
    uint64_t value = 0;
    for (int32_t i = 0; i < width; ++i)
        value = (value << 8) | b[size_t(off + i)];
    return value;
}

void PutUnsigned(std::span<uint8_t> b, int32_t off, int32_t width, uint64_t value)
{
    CheckRange(b.size(), off, width);
    // Runs from the last byte back, peeling off the low eight bits: 0x0102 with width 2 stores 02
    // at off + 1, then 01 at off.
    for (int32_t i = width - 1; i >= 0; --i) {
        b[size_t(off + i)] = uint8_t(value & 0xFF);
        value >>= 8;
    }
}

} // namespace

bool Bits::getBoolean(std::span<const uint8_t> b, int32_t off)
{
    return GetUnsigned(b, off, 1) != 0;
}

char16_t Bits::getChar(std::span<const uint8_t> b, int32_t off)
{
    return char16_t(GetUnsigned(b, off, 2));
}

int16_t Bits::getShort(std::span<const uint8_t> b, int32_t off)
{
    // Narrowing to 16 bits restores the sign: FF FE loads as 65534 and becomes -2.
    return int16_t(uint16_t(GetUnsigned(b, off, 2)));
}

int32_t Bits::getInt(std::span<const uint8_t> b, int32_t off)
{
    return int32_t(uint32_t(GetUnsigned(b, off, 4)));
}

int64_t Bits::getLong(std::span<const uint8_t> b, int32_t off)
{
    return int64_t(GetUnsigned(b, off, 8));
}

void Bits::putBoolean(std::span<uint8_t> b, int32_t off, bool val)
{
    PutUnsigned(b, off, 1, val ? 1 : 0);
}

void Bits::putChar(std::span<uint8_t> b, int32_t off, char16_t val)
{
    PutUnsigned(b, off, 2, uint16_t(val));
}

void Bits::putShort(std::span<uint8_t> b, int32_t off, int16_t val)
{
    PutUnsigned(b, off, 2, uint16_t(val));
}

void Bits::putInt(std::span<uint8_t> b, int32_t off, int32_t val)
{
    PutUnsigned(b, off, 4, uint32_t(val));
}

void Bits::putLong(std::span<uint8_t> b, int32_t off, int64_t val)
{
    PutUnsigned(b, off, 8, uint64_t(val));
}

} // namespace OrrinFramework
