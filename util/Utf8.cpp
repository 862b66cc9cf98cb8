#include "util/Utf8.h"

namespace KWFramework::Utf8 {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `i`, or 0 with `subpart` set to the
// number of bytes that form the maximal ill-formed prefix (at least 1).
std::size_t Sequence(std::string_view s, std::size_t i, std::size_t& subpart)
{
    auto byte = [&](std::size_t j) { return static_cast<unsigned char>(s[j]); };
    unsigned char b0 = byte(i);
    subpart = 1;
    if (b0 < 0x80)
        return 1;
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        if (b0 == 0xE0)
            lo = 0xA0;
        else if (b0 == 0xED)
            hi = 0x9F; // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < need; ++k) {
        if (i + k >= s.size())
            return 0;
        unsigned char b = byte(i + k);
        // Only the second byte has a narrowed range.
        unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (b < l || b > h)
            return 0;
        subpart = k + 1;
    }
    return need;
}

} // namespace

bool IsValid(std::string_view bytes)
{
    std::size_t i = 0, subpart = 0;
    while (i < bytes.size()) {
        std::size_t n = Sequence(bytes, i, subpart);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string Sanitize(std::string_view bytes)
{
    if (IsValid(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    std::size_t i = 0, subpart = 0;
    while (i < bytes.size()) {
        std::size_t n = Sequence(bytes, i, subpart);
        if (n == 0) {
            out += REPLACEMENT;
            i += subpart;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

} // namespace KWFramework::Utf8
