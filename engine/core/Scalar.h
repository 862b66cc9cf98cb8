#pragma once
// Scalar functions with the semantics game scripts expect: angles in degrees,
// interpolation factors clamped unless the name says otherwise, and a
// critically damped smoothing step that never overshoots its target.
#include <cmath>
#include <limits>

namespace Engine {

inline constexpr float PI = 3.14159265358979323846f;
inline constexpr float DEG_TO_RAD = PI / 180.0f;
inline constexpr float RAD_TO_DEG = 180.0f / PI;
inline constexpr float INFINITY_F = std::numeric_limits<float>::infinity();

constexpr float Clamp(float value, float min, float max) { return value < min ? min : (value > max ? max : value); }
constexpr int Clamp(int value, int min, int max) { return value < min ? min : (value > max ? max : value); }
constexpr float Clamp01(float value) { return Clamp(value, 0.0f, 1.0f); }

constexpr float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
constexpr float Lerp(float a, float b, float t) { return LerpUnclamped(a, b, Clamp01(t)); }

// Where value lies between a and b, clamped to [0, 1]; 0 when a equals b.
constexpr float InverseLerp(float a, float b, float value)
{
    return a == b ? 0.0f : Clamp01((value - a) / (b - a));
}

// Steps current towards target by at most maxDelta; a negative maxDelta moves away.
inline float MoveTowards(float current, float target, float maxDelta)
{
    if (std::fabs(target - current) <= maxDelta)
        return target;
    return current + (target >= current ? maxDelta : -maxDelta);
}

// Wraps t into [0, length), also for negative t. length must be positive.
float Repeat(float t, float length);
// Bounces t between 0 and length.
float PingPong(float t, float length);
// The shortest signed difference from current to target in degrees, in (-180, 180].
float DeltaAngle(float current, float target);
// Lerp between angles in degrees along the shorter way round.
float LerpAngle(float a, float b, float t);
float MoveTowardsAngle(float current, float target, float maxDelta);
// Hermite ease between from and to; t is clamped to [0, 1].
float SmoothStep(float from, float to, float t);

// Equal up to a relative tolerance of one in a million, with an absolute floor
// so that values near zero compare equal too.
bool Approximately(float a, float b);

// 1 for zero and positive values (zero counts as positive, as scripts expect), -1 otherwise.
constexpr float Sign(float f) { return f >= 0.0f ? 1.0f : -1.0f; }

// Nearest integer with halves to even, the rounding of the platform's maths.
int RoundToInt(float f);
inline int FloorToInt(float f) { return int(std::floor(f)); }
inline int CeilToInt(float f) { return int(std::ceil(f)); }
// The smallest power of two not below value; 1 for values below 1.
int NextPowerOfTwo(int value);

// One step of a critically damped spring towards target. velocity carries the
// spring's speed from call to call; smoothTime is roughly the time to reach
// the target; the speed is capped at maxSpeed. The result never passes the
// target; a step of zero or negative length leaves everything unchanged.
float SmoothDamp(float current, float target, float& velocity, float smoothTime,
                 float maxSpeed, float deltaTime);
inline float SmoothDamp(float current, float target, float& velocity, float smoothTime, float deltaTime)
{
    return SmoothDamp(current, target, velocity, smoothTime, INFINITY_F, deltaTime);
}
// SmoothDamp for angles in degrees: turns the shorter way round.
float SmoothDampAngle(float current, float target, float& velocity, float smoothTime,
                      float maxSpeed, float deltaTime);

namespace detail {
// exp(-x) for the damping term, by the rational approximation that keeps
// SmoothDamp stable for any step length.
constexpr float DampingFactor(float x) { return 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x); }
// The smallest smooth time the spring accepts, so that omega stays finite.
inline constexpr float MIN_SMOOTH_TIME = 0.0001f;
} // namespace detail

} // namespace Engine
