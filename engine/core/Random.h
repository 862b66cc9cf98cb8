#pragma once
// Random numbers for game code. RandomGenerator is a small deterministic
// generator (xorshift128): one seed always gives the same sequence, on every
// platform. Random is the engine's shared generator that scripts and
// components draw from; like the rest of the engine it belongs to the main
// thread.
#include "engine/core/Math.h"

#include <cstdint>

namespace Engine {

class RandomGenerator {
public:
    // The whole generator state; all four words zero is not a valid state.
    struct State {
        std::uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        friend bool operator==(const State&, const State&) = default;
    };

    explicit RandomGenerator(std::int32_t seed = 0) { InitState(seed); }

    void InitState(std::int32_t seed);
    State GetState() const { return m_State; }
    // Throws std::invalid_argument for the all-zero state, from which the
    // generator would only ever produce zeros.
    void SetState(const State& state);

    std::uint32_t NextUInt();
    // In [0, 1], both ends included.
    float Value();
    // In [min, max], both ends included; the bounds may come in either order.
    float Range(float min, float max);
    // In [min, max): max itself never comes out; Range(5, 5) is 5. With
    // max < min the result lies in (max, min].
    int Range(int min, int max);
    // Uniform over the disc, the ball and the sphere of radius 1.
    Vector2 InsideUnitCircle();
    Vector3 InsideUnitSphere();
    Vector3 OnUnitSphere();
    // Uniform over all orientations.
    Quaternion Rotation();

private:
    State m_State;
};

class Random {
public:
    // Seeds the shared generator; until then it is seeded from the system's
    // entropy at start-up, so runs differ unless someone seeds it.
    static void InitState(std::int32_t seed) { Shared().InitState(seed); }
    static RandomGenerator::State GetState() { return Shared().GetState(); }
    static void SetState(const RandomGenerator::State& state) { Shared().SetState(state); }

    static float Value() { return Shared().Value(); }
    static float Range(float min, float max) { return Shared().Range(min, max); }
    static int Range(int min, int max) { return Shared().Range(min, max); }
    static Vector2 InsideUnitCircle() { return Shared().InsideUnitCircle(); }
    static Vector3 InsideUnitSphere() { return Shared().InsideUnitSphere(); }
    static Vector3 OnUnitSphere() { return Shared().OnUnitSphere(); }
    static Quaternion Rotation() { return Shared().Rotation(); }

    static RandomGenerator& Shared();
};

} // namespace Engine
