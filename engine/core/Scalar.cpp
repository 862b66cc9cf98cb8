/*
 * Angle work here rests on Repeat: DeltaAngle wraps a difference with it, and the interpolating,
 * stepping and damping angle functions move along that difference rather than towards the raw
 * target. SmoothDamp keeps no state of its own; the caller must hand the same velocity back on
 * each step.
 */
#include "engine/core/Scalar.h"

#include <stdexcept>

namespace Engine {

float Repeat(float t, float length)
{
    // Written as a negated test so that a NaN length is rejected too.
    if (!(length > 0.0f))
        throw std::invalid_argument("Repeat: length must be positive");
    // The clamp keeps rounding from returning length itself for tiny negative t.
    float r = t - std::floor(t / length) * length;
    // floor rounds down, so negative input wraps upwards: Repeat(-90, 360) is -90 + 360 = 270.
    return r >= length ? 0.0f : Clamp(r, 0.0f, length);
}

float PingPong(float t, float length)
{
    // One period is there and back: PingPong(5, 3) wraps to 5 in [0, 6), then gives 3 - |5 - 3| =
    // 1.
    float r = Repeat(t, length * 2.0f);
    return length - std::fabs(r - length);
}

float DeltaAngle(float current, float target)
{
    // From 10 to 350 the wrapped difference is 340, which becomes -20; exactly 180 stays positive.
    float d = Repeat(target - current, 360.0f);
    return d > 180.0f ? d - 360.0f : d;
}

float LerpAngle(float a, float b, float t)
{
    return a + DeltaAngle(a, b) * Clamp01(t);
}

float MoveTowardsAngle(float current, float target, float maxDelta)
{
    // Within reach the target is returned as given, so 350 towards 10 with maxDelta 30 gives 10,
    // not 370. A smaller step can leave [0, 360): maxDelta 15 gives 365.
    float d = DeltaAngle(current, target);
    if (-maxDelta < d && d < maxDelta)
        return target;
    return MoveTowards(current, current + d, maxDelta);
}

float SmoothStep(float from, float to, float t)
{
    t = Clamp01(t);
    t = t * t * (3.0f - 2.0f * t);
    return from + (to - from) * t;
}

bool Approximately(float a, float b)
{
    float scale = std::fmax(std::fabs(a), std::fabs(b));
    return std::fabs(b - a) < std::fmax(1e-6f * scale, std::numeric_limits<float>::epsilon() * 8.0f);
}

int RoundToInt(float f)
{
    // nearbyint rounds in the current mode, which is ties-to-even unless
    // someone changed it; the float-to-int step is then exact.
    return int(std::nearbyint(f));
}

int NextPowerOfTwo(int value)
{
    if (value <= 1)
        return 1;
    if (value > (1 << 30))
        throw std::out_of_range("NextPowerOfTwo: value above 2^30 has no int power of two");
    // Subtracting one first lets a power of two map to itself. The shifts then fill every bit
    // below the highest: 17 becomes 16, then 31, and the result is 32.
    unsigned v = unsigned(value) - 1;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return int(v + 1);
}

float SmoothDamp(float current, float target, float& velocity, float smoothTime, float maxSpeed,
                 float deltaTime)
{
    if (maxSpeed < 0.0f)
        throw std::invalid_argument("SmoothDamp: maxSpeed must not be negative");
    if (!(deltaTime > 0.0f))
        return current;
    smoothTime = std::fmax(detail::MIN_SMOOTH_TIME, smoothTime);
    float omega = 2.0f / smoothTime;
    float e = detail::DampingFactor(omega * deltaTime);

    // The real target is kept for the overshoot test, since target is moved below.
    float wanted = target;
    float maxChange = maxSpeed * smoothTime;
    // Limiting the distance the spring sees is what limits its speed; an infinite maxSpeed leaves
    // it unlimited.
    float change = Clamp(current - target, -maxChange, maxChange);
    target = current - change;

    float temp = (velocity + omega * change) * deltaTime;
    velocity = (velocity - omega * temp) * e;
    float output = target + (change + temp) * e;

    // The approximation can carry the value past the target on long steps;
    // land on it instead and stop.
    if ((wanted - current > 0.0f) == (output > wanted)) {
        output = wanted;
        velocity = 0.0f;
    }
    return output;
}

float SmoothDampAngle(float current, float target, float& velocity, float smoothTime, float maxSpeed,
                      float deltaTime)
{
    // Restating the target near current makes the spring take the short way: 350 to 10 aims at
    // 370, so results may leave [0, 360).
    target = current + DeltaAngle(current, target);
    return SmoothDamp(current, target, velocity, smoothTime, maxSpeed, deltaTime);
}

} // namespace Engine
