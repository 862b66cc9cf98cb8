#include "engine/core/Noise.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace Engine {

namespace {

// A fixed shuffle of 0..255 (Fisher-Yates driven by a fixed xorshift), built
// at compile time and repeated once so lookups of p[i] + j need no wrap.
constexpr std::array<std::uint8_t, 512> MakePermutation()
{
    std::array<std::uint8_t, 256> p{};
    for (int i = 0; i < 256; ++i)
        p[i] = std::uint8_t(i);
    std::uint32_t s = 0x2545F491u;
    for (int i = 255; i > 0; --i) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        int j = int(s % std::uint32_t(i + 1));
        std::uint8_t t = p[i];
        p[i] = p[j];
        p[j] = t;
    }
    std::array<std::uint8_t, 512> twice{};
    for (int i = 0; i < 512; ++i)
        twice[i] = p[i & 255];
    return twice;
}

constexpr std::array<std::uint8_t, 512> PERMUTATION = MakePermutation();

// 6t^5 - 15t^4 + 10t^3: flat first and second derivatives at 0 and 1, so
// the noise has no creases along the lattice lines.
double Fade(double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }

// The lattice cell modulo 256, without converting huge coordinates to an
// integer type they would overflow.
int WrapCell(double cell) { return int(cell - 256.0 * std::floor(cell / 256.0)) & 255; }

double Lerp(double a, double b, double t) { return a + (b - a) * t; }

// The dot product of the offset with one of eight gradients: the four
// diagonals and the four axes.
double Gradient(int hash, double x, double y)
{
    switch (hash & 7) {
    case 0: return x + y;
    case 1: return -x + y;
    case 2: return x - y;
    case 3: return -x - y;
    case 4: return x;
    case 5: return -x;
    case 6: return y;
    default: return -y;
    }
}

} // namespace

float PerlinNoise(float xf, float yf)
{
    // Double keeps the fraction exact for coordinates far from the origin
    // (game time in seconds grows without bound).
    if (!std::isfinite(xf) || !std::isfinite(yf))
        throw std::invalid_argument("PerlinNoise: coordinates must be finite");
    double x = xf, y = yf;
    double fx = std::floor(x), fy = std::floor(y);
    int xi = WrapCell(fx), yi = WrapCell(fy);
    x -= fx;
    y -= fy;
    double u = Fade(x), v = Fade(y);

    const auto& p = PERMUTATION;
    int aa = p[p[xi] + yi], ab = p[p[xi] + yi + 1];
    int ba = p[p[xi + 1] + yi], bb = p[p[xi + 1] + yi + 1];

    double n = Lerp(Lerp(Gradient(aa, x, y), Gradient(ba, x - 1, y), u),
                    Lerp(Gradient(ab, x, y - 1), Gradient(bb, x - 1, y - 1), u), v);
    // With these gradients |n| <= 1 (reached only at a cell centre with every
    // diagonal pointing inwards), so this maps into [0, 1] without clipping.
    double r = 0.5 + 0.5 * n;
    return float(r < 0.0 ? 0.0 : (r > 1.0 ? 1.0 : r));
}

} // namespace Engine
