#pragma once
// Animation clips and the pure functions that sample them.
//
// A clip holds curves: the local position, rotation or scale of a transform
// found by its path below the animated object ("" is the object itself,
// "Hips/Spine" a grandchild), or a float field a component of such an object
// declares ("SkinnedMeshRenderer" "sortingOrder" would be an int: only float
// fields animate). The keys of every curve of a clip sit in two flat arrays
// of the clip, times and values (structure of arrays, no object per key): a
// curve is a range of each. Per key a curve holds `Width(target)` values
// (position and scale x, y, z; rotation a quaternion x, y, z, w; a float
// one), and a cubic spline curve three times that: in-tangent, value,
// out-tangent, each of the width (tangents are slopes per second).
//
// Sampling is done by pure functions over those arrays (SampleKeys and the
// clip-level helpers), so playback, cross-fades and baking share one
// sampler. Outside its keys a curve holds its first and its last value.
//
// Events name a function and a time; the legacy Animation component delivers
// them (Animation.h). The binary form of a clip (bundle asset kind 12) is
// described in docs/formats.md, "Animation clip".
#include "engine/assets/Resource.h"
#include "engine/core/KeyedCurve.h"
#include "engine/core/Math.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Engine {

// What a state does at the end of its clip. Default takes the clip's (and a
// clip's Default takes the component's); Once (also called Clamp) stops
// and rewinds; Loop starts over; PingPong runs back and forth; ClampForever
// holds the last pose and keeps playing.
enum class AnimationWrapMode : int { Default = 0, Once = 1, Loop = 2, PingPong = 4, ClampForever = 8 };

enum class Interpolation : std::uint8_t { Linear = 0, Step = 1, CubicSpline = 2 };

enum class CurveTarget : std::uint8_t { Position = 0, Rotation = 1, Scale = 2, Float = 3 };

// Values per key of a curve of the target (not counting spline tangents).
constexpr int Width(CurveTarget target)
{
    return target == CurveTarget::Rotation ? 4 : target == CurveTarget::Float ? 1 : 3;
}

struct ClipCurve {
    std::string path;      // below the animated object; "" the object itself
    CurveTarget target = CurveTarget::Position;
    Interpolation interpolation = Interpolation::Linear;
    std::string component; // Float: the component type's name
    std::string field;     // Float: the declared float field
    std::uint32_t firstKey = 0;   // into AnimationClip::keyTimes
    std::uint32_t keyCount = 0;
    std::uint32_t firstValue = 0; // into AnimationClip::keyValues
    // Values the curve takes in keyValues.
    std::uint32_t ValueCount() const
    {
        return keyCount * std::uint32_t(Width(target)) * (interpolation == Interpolation::CubicSpline ? 3u : 1u);
    }
};

struct AnimationEvent {
    float time = 0.0f; // seconds into the clip
    std::string functionName;
    std::string stringParameter;
    float floatParameter = 0.0f;
    int intParameter = 0;
};

class AnimationClip : public Resource {
public:
    explicit AnimationClip(std::string name_, float length_ = 0.0f)
        : Resource(name_), name(std::move(name_)), length(length_)
    {
    }

    // The name states play it under (the asset's name unless the clip's
    // binary form gives another).
    std::string name;
    float length = 0.0f;     // seconds
    float frameRate = 30.0f; // the rate it was authored (and is baked) at
    AnimationWrapMode wrapMode = AnimationWrapMode::Default;
    // Played by the legacy Animation component (an animator's clips are not).
    bool legacy = true;

    std::vector<ClipCurve> curves;
    std::vector<float> keyTimes;
    std::vector<float> keyValues;
    // In time order (AddEvent keeps them so).
    std::vector<AnimationEvent> events;

    // Adds a curve of the keys: times strictly increasing and finite, values
    // Width(target) per key (three times that for a cubic spline), finite.
    // Returns its index. Throws std::invalid_argument naming the fault, and
    // changes nothing then. The clip's length grows to the last key.
    int AddCurve(std::string path, CurveTarget target, Interpolation interpolation, std::span<const float> times,
                 std::span<const float> values);
    // A float curve of a component's declared field.
    int AddFloatCurve(std::string path, std::string component, std::string field, Interpolation interpolation,
                      std::span<const float> times, std::span<const float> values);
    // A float curve from a keyed curve (its keys and tangents, as a cubic
    // spline; a step tangent as a step in the spline's slope is not kept).
    int SetCurve(std::string path, std::string component, std::string field, const KeyedCurve& curve);
    void AddEvent(AnimationEvent event);
    void ClearCurves();

    std::span<const float> Times(const ClipCurve& c) const { return {keyTimes.data() + c.firstKey, c.keyCount}; }
    std::span<const float> Values(const ClipCurve& c) const
    {
        return {keyValues.data() + c.firstValue, c.ValueCount()};
    }

    // The binary form (docs/formats.md). Parse refuses anything malformed,
    // truncated or past the limits, with the reason in error.
    std::vector<std::uint8_t> Serialize() const;
    static std::shared_ptr<AnimationClip> Parse(std::span<const std::uint8_t> bytes, std::string name,
                                                std::string* error = nullptr);
    static constexpr std::uint32_t MAX_CURVES = 1u << 16;
    static constexpr std::uint32_t MAX_KEYS = 1u << 22;
    static constexpr std::uint32_t MAX_VALUES = 1u << 24;
    static constexpr std::uint32_t MAX_EVENTS = 1u << 16;
    static constexpr std::size_t MAX_TEXT = 1024;

protected:
    void ReleaseContent() override;
};

// The key whose segment holds t: the last k with times[k] <= t (0 before
// the first key). hint, the key found last time, makes the search of a
// curve played forward constant time; any hint gives the same answer.
std::uint32_t FindKey(std::span<const float> times, float t, std::uint32_t hint = 0);

// Samples width values of a curve's keys at time t into out. Linear
// rotations (width 4, quaternion) are spherical; every spline rotation is
// normalised. Nothing is written for a curve without keys.
void SampleKeys(std::span<const float> times, std::span<const float> values, int width, Interpolation interpolation,
                bool rotation, float t, float* out, std::uint32_t* hint = nullptr);

// The curve at time t, as the engine's types.
Vector3 SampleVector3(const AnimationClip& clip, const ClipCurve& curve, float t);
Quaternion SampleRotation(const AnimationClip& clip, const ClipCurve& curve, float t);
float SampleFloat(const AnimationClip& clip, const ClipCurve& curve, float t);

// Where a state's (unbounded) time falls in a clip of the length under the
// wrap mode: Loop takes the remainder, PingPong runs back on odd passes,
// the others clamp to [0, length].
float WrapTime(float time, float length, AnimationWrapMode mode);

} // namespace Engine
