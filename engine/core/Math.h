#pragma once
// The engine's value types. Vectors, quaternions and matrices are GLM's own
// types, so GLM's functions apply to them directly; helpers with engine
// semantics (Euler angles in degrees, colours, rectangles) sit in core/.
#define GLM_FORCE_SILENT_WARNINGS
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstdint>

namespace Engine {

using Vector2 = glm::vec2;
using Vector3 = glm::vec3;
using Vector4 = glm::vec4;
using Quaternion = glm::quat; // w, x, y, z; identity is Quaternion(1, 0, 0, 0)
using Matrix4x4 = glm::mat4;

// A linear RGBA colour with float channels, normally in [0, 1]. The arithmetic
// is channel by channel, alpha included, and never clamps: scripts add and
// scale colours freely and clamp when they store them.
struct Color {
    float r = 0, g = 0, b = 0, a = 1;
    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
    friend constexpr bool operator==(const Color&, const Color&) = default;

    friend constexpr Color operator+(Color x, Color y) { return {x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a}; }
    friend constexpr Color operator-(Color x, Color y) { return {x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a}; }
    friend constexpr Color operator*(Color x, Color y) { return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a}; }
    friend constexpr Color operator*(Color x, float k) { return {x.r * k, x.g * k, x.b * k, x.a * k}; }
    friend constexpr Color operator*(float k, Color x) { return x * k; }
    friend constexpr Color operator/(Color x, float k) { return {x.r / k, x.g / k, x.b / k, x.a / k}; }
    constexpr Color& operator+=(Color o) { return *this = *this + o; }
    constexpr Color& operator-=(Color o) { return *this = *this - o; }
    constexpr Color& operator*=(float k) { return *this = *this * k; }
};

// A colour stored as four bytes, as vertex colours and image pixels are.
struct Color32 {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    constexpr Color32() = default;
    constexpr Color32(std::uint8_t r_, std::uint8_t g_, std::uint8_t b_, std::uint8_t a_ = 255)
        : r(r_), g(g_), b(b_), a(a_) {}
    // 0xRRGGBBAA, the order colours are written in hexadecimal.
    static constexpr Color32 FromRGBA(std::uint32_t rgba)
    {
        return {std::uint8_t(rgba >> 24), std::uint8_t(rgba >> 16), std::uint8_t(rgba >> 8), std::uint8_t(rgba)};
    }
    constexpr std::uint32_t ToRGBA() const
    {
        return std::uint32_t(r) << 24 | std::uint32_t(g) << 16 | std::uint32_t(b) << 8 | std::uint32_t(a);
    }
    friend constexpr bool operator==(const Color32&, const Color32&) = default;
};

// An axis-aligned rectangle given by its minimum corner and its size. A
// negative width or height is kept as given (an inverted rectangle).
struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    constexpr float xMin() const { return x; }
    constexpr float yMin() const { return y; }
    constexpr float xMax() const { return x + width; }
    constexpr float yMax() const { return y + height; }
    constexpr bool Contains(Vector2 p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
    friend constexpr bool operator==(const Rect&, const Rect&) = default;

    static constexpr Rect MinMax(float xMin, float yMin, float xMax, float yMax)
    {
        return {xMin, yMin, xMax - xMin, yMax - yMin};
    }
    Vector2 Position() const { return {x, y}; }
    Vector2 Size() const { return {width, height}; }
    Vector2 Center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    // Interiors intersect; rectangles that only share an edge do not overlap.
    // With allowInverse, inverted rectangles are first turned the right way.
    constexpr bool Overlaps(const Rect& other, bool allowInverse = false) const
    {
        Rect a = *this, b = other;
        if (allowInverse) {
            a = a.Normalized();
            b = b.Normalized();
        }
        return b.xMax() > a.xMin() && b.xMin() < a.xMax() && b.yMax() > a.yMin() && b.yMin() < a.yMax();
    }
    // The same area with a non-negative width and height.
    constexpr Rect Normalized() const
    {
        Rect n = *this;
        if (n.width < 0) {
            n.x += n.width;
            n.width = -n.width;
        }
        if (n.height < 0) {
            n.y += n.height;
            n.height = -n.height;
        }
        return n;
    }
};

} // namespace Engine
