#include "engine/core/Random.h"

#include "engine/core/Scalar.h"

#include <cmath>
#include <random>
#include <stdexcept>

namespace Engine {

namespace {

// 23 random bits, the float mantissa: every result k / MANTISSA_MAX is exact.
constexpr std::uint32_t MANTISSA_MAX = 0x7FFFFF;

} // namespace

void RandomGenerator::InitState(std::int32_t seed)
{
    // Spread the seed over four words with the multiplier of the classic
    // Mersenne Twister seeding. The +1 makes the second word non-zero when the
    // first is zero, so no seed gives the all-zero state.
    constexpr std::uint32_t MULTIPLIER = 1812433253u;
    m_State.s0 = std::uint32_t(seed);
    m_State.s1 = m_State.s0 * MULTIPLIER + 1;
    m_State.s2 = m_State.s1 * MULTIPLIER + 1;
    m_State.s3 = m_State.s2 * MULTIPLIER + 1;
}

void RandomGenerator::SetState(const State& state)
{
    if (state.s0 == 0 && state.s1 == 0 && state.s2 == 0 && state.s3 == 0)
        throw std::invalid_argument("RandomGenerator::SetState: the all-zero state is not valid");
    m_State = state;
}

std::uint32_t RandomGenerator::NextUInt()
{
    std::uint32_t t = m_State.s0 ^ (m_State.s0 << 11);
    m_State.s0 = m_State.s1;
    m_State.s1 = m_State.s2;
    m_State.s2 = m_State.s3;
    m_State.s3 = m_State.s3 ^ (m_State.s3 >> 19) ^ t ^ (t >> 8);
    return m_State.s3;
}

float RandomGenerator::Value()
{
    return float(NextUInt() & MANTISSA_MAX) / float(MANTISSA_MAX);
}

float RandomGenerator::Range(float min, float max)
{
    float v = Value();
    // (1 - v) * min + v * max hits both ends exactly; the clamp removes the
    // last-bit excursions rounding can make in between.
    float r = (1.0f - v) * min + v * max;
    return min <= max ? Clamp(r, min, max) : Clamp(r, max, min);
}

int RandomGenerator::Range(int min, int max)
{
    if (min == max)
        return min;
    // The span can reach 2^32 - 1, so it is computed in 64 bits; the
    // multiply-shift maps a 32-bit draw onto [0, span) without division.
    std::uint64_t span = min < max ? std::uint64_t(std::int64_t(max) - min) : std::uint64_t(std::int64_t(min) - max);
    std::int64_t offset = std::int64_t((std::uint64_t(NextUInt()) * span) >> 32);
    return int(min < max ? min + offset : min - offset);
}

Vector2 RandomGenerator::InsideUnitCircle()
{
    // The square root of the radius draw makes the density uniform over the area.
    float angle = Value() * 2.0f * PI;
    float r = std::sqrt(Value());
    return {r * std::cos(angle), r * std::sin(angle)};
}

Vector3 RandomGenerator::OnUnitSphere()
{
    // Uniform z and uniform longitude cover the sphere evenly (Archimedes).
    float z = Value() * 2.0f - 1.0f;
    float angle = Value() * 2.0f * PI;
    float r = std::sqrt(std::fmax(0.0f, 1.0f - z * z));
    return {r * std::cos(angle), r * std::sin(angle), z};
}

Vector3 RandomGenerator::InsideUnitSphere()
{
    Vector3 dir = OnUnitSphere();
    return dir * std::cbrt(Value());
}

Quaternion RandomGenerator::Rotation()
{
    // Shoemake's uniform unit quaternion from three uniform numbers.
    float u1 = Value(), u2 = Value() * 2.0f * PI, u3 = Value() * 2.0f * PI;
    float a = std::sqrt(1.0f - u1), b = std::sqrt(u1);
    Quaternion q(a * std::cos(u2), a * std::sin(u2), b * std::sin(u3), b * std::cos(u3));
    return glm::normalize(q);
}

RandomGenerator& Random::Shared()
{
    static RandomGenerator generator(std::int32_t(std::random_device{}()));
    return generator;
}

} // namespace Engine
