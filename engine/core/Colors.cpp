/*
 * Blends colours and converts them between floats, bytes and HSV. The float blends leave the
 * channels unclamped, and Lerp limits only t. The HSV pair cuts the hue circle into six sectors:
 * ColorFromHSV picks one from the hue, and ColorToHSV finds it from the largest channel.
 */
#include "engine/core/Colors.h"

#include "engine/core/Scalar.h"

#include <algorithm>
#include <cmath>

namespace Engine {

Color LerpUnclamped(Color a, Color b, float t) { return a + (b - a) * t; }
Color Lerp(Color a, Color b, float t) { return LerpUnclamped(a, b, Clamp01(t)); }

Color32 Lerp(Color32 a, Color32 b, float t)
{
    t = Clamp01(t);
    // The cast drops the fraction, so halfway from 10 to 13 is 11.5 and is stored as 11.
    auto mix = [t](std::uint8_t x, std::uint8_t y) { return std::uint8_t(float(x) + (float(y) - float(x)) * t); };
    return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)};
}

Color ToColor(Color32 c)
{
    return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

Color32 ToColor32(Color c)
{
    auto byte = [](float x) { return std::uint8_t(std::lround(Clamp01(x) * 255.0f)); };
    return {byte(c.r), byte(c.g), byte(c.b), byte(c.a)};
}

Color ColorFromHSV(float h, float s, float v)
{
    float h6 = (h - std::floor(h)) * 6.0f;
    int sector = int(h6);
    if (sector >= 6) // h just below an integer can round up to 6
        sector = 0;
    float f = h6 - float(sector);
    float p = v * (1.0f - s);
    float q = v * (1.0f - s * f);
    float u = v * (1.0f - s * (1.0f - f));
    // Hue 0.25 at full s and v gives h6 = 1.5, so sector 1 with f = 0.5 yields (0.5, 1, 0).
    switch (sector) {
    case 0: return {v, u, p};
    case 1: return {q, v, p};
    case 2: return {p, v, u};
    case 3: return {p, q, v};
    case 4: return {u, p, v};
    default: return {v, p, q};
    }
}

Hsv ColorToHSV(Color c)
{
    float max = std::max({c.r, c.g, c.b});
    float min = std::min({c.r, c.g, c.b});
    float delta = max - min;
    Hsv out;
    out.v = max;
    if (delta <= 0.0f || max <= 0.0f)
        return out;
    out.s = delta / max;
    float h;
    if (c.r == max)
        h = (c.g - c.b) / delta;
    else if (c.g == max)
        h = 2.0f + (c.b - c.r) / delta;
    else
        h = 4.0f + (c.r - c.g) / delta;
    h /= 6.0f;
    // When red is largest and blue exceeds green, the hue comes out negative: (1, 0, 0.5) gives
    // -1/12, which wraps to 11/12.
    if (h < 0.0f)
        h += 1.0f;
    out.h = h >= 1.0f ? 0.0f : h;
    return out;
}

float Grayscale(Color c) { return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b; }

} // namespace Engine
