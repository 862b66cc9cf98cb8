#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace Engine {

// The words of the engine's own binary formats (meshes, animation clips) are
// little-endian whatever the machine, so a file packed on a desktop reads the
// same on the phone.
struct LittleEndianWriter {
    std::vector<std::uint8_t> out;

    void U8(std::uint8_t v) { out.push_back(v); }
    void U32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(std::uint8_t(v >> (8 * i)));
    }
    void F32(float f)
    {
        std::uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void Floats(const float* f, int n)
    {
        for (int i = 0; i < n; ++i)
            F32(f[i]);
    }
    // A text of at most `max` bytes after a 16-bit length.
    void Text(const std::string& s, std::size_t max)
    {
        const std::size_t n = std::min(s.size(), std::min<std::size_t>(max, 0xFFFF));
        out.push_back(std::uint8_t(n));
        out.push_back(std::uint8_t(n >> 8));
        out.insert(out.end(), s.begin(), s.begin() + std::ptrdiff_t(n));
    }
};

// Reads what LittleEndianWriter wrote from outside input: every read is
// checked against the end, and a float that is not finite is refused, as
// nothing downstream can draw or animate with one. Errors name the format
// ("truncated mesh", "a mesh value is not a finite number").
struct LittleEndianReader {
    std::span<const std::uint8_t> bytes;
    // The format's name with its article, as the messages say it: "a mesh".
    const char* what;
    std::size_t at = 0;

    void Need(std::size_t n) const
    {
        if (bytes.size() - at < n)
            throw std::runtime_error(std::string("truncated ") + Name());
    }
    std::uint8_t U8()
    {
        Need(1);
        return bytes[at++];
    }
    std::uint32_t U32()
    {
        Need(4);
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= std::uint32_t(bytes[at + std::size_t(i)]) << (8 * i);
        at += 4;
        return v;
    }
    float F32()
    {
        const std::uint32_t v = U32();
        float f;
        std::memcpy(&f, &v, 4);
        if (!std::isfinite(f))
            throw std::runtime_error(std::string(what) + " value is not a finite number");
        return f;
    }
    void Floats(float* f, int n)
    {
        for (int i = 0; i < n; ++i)
            f[i] = F32();
    }
    std::string Text(std::size_t max)
    {
        Need(2);
        const std::size_t n = std::size_t(bytes[at]) | std::size_t(bytes[at + 1]) << 8;
        at += 2;
        if (n > max)
            throw std::runtime_error(std::string(what) + " text is longer than " + std::to_string(max) + " bytes");
        Need(n);
        std::string s(reinterpret_cast<const char*>(bytes.data() + at), n);
        at += n;
        return s;
    }

private:
    // "a mesh" -> "mesh", "an animation clip" -> "animation clip"
    const char* Name() const
    {
        const char* space = std::strchr(what, ' ');
        return space ? space + 1 : what;
    }
};

} // namespace Engine
