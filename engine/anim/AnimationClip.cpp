/*
 * Builds, samples and stores animation clips. The keys of all curves lie in two flat arrays,
 * keyTimes and keyValues, and a curve holds only its offsets into them, so curves and arrays must
 * change together. Curves enter through AddCurve or through Parse, and both put them through
 * KeysFault; the samplers rely on that and do not check the keys again. To sample, FindKey picks
 * the key at or before a time and SampleKeys interpolates from it to the next. The samplers hold
 * the end values outside the keys and do not wrap, so looping times go through WrapTime first.
 */
#include "engine/anim/AnimationClip.h"
#include "engine/core/LittleEndian.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace Engine {

namespace {

bool Finite(std::span<const float> values)
{
    return std::all_of(values.begin(), values.end(), [](float f) { return std::isfinite(f); });
}

// The reason a curve's keys cannot be taken, or null.
const char* KeysFault(CurveTarget target, Interpolation interpolation, std::span<const float> times,
                      std::span<const float> values)
{
    // Parse casts raw bytes to these enums, so a value may lie outside them. The test holds only
    // while Float and CubicSpline are the last enumerators.
    if (std::uint8_t(target) > std::uint8_t(CurveTarget::Float))
        return "an unknown curve target";
    if (std::uint8_t(interpolation) > std::uint8_t(Interpolation::CubicSpline))
        return "an unknown interpolation";
    // AddCurve reads times.back() after this check, so an empty curve must stop here.
    if (times.empty())
        return "a curve without keys";
    // A cubic spline key stores an in-tangent, a value and an out-tangent, each of the target's
    // width: a rotation spline of 2 keys needs 4 * 3 * 2 = 24 floats.
    const std::size_t per = std::size_t(Width(target)) * (interpolation == Interpolation::CubicSpline ? 3 : 1);
    if (values.size() != times.size() * per)
        return "a curve whose values do not match its keys";
    if (!Finite(times) || !Finite(values))
        return "a key that is not a finite number";
    // Two equal times would make SampleKeys divide by a zero segment length, and the binary search
    // in FindKey needs ascending order.
    for (std::size_t i = 1; i < times.size(); ++i)
        if (!(times[i] > times[i - 1]))
            return "key times that do not increase";
    return nullptr;
}

} // namespace

// Appends the keys to the shared arrays and returns the curve's index, which holds until the
// curves are cleared. The faults are checked before anything changes, so a refused curve leaves
// the clip as it was. The spans must not view this clip's own arrays, since the inserts may
// reallocate them.
int AnimationClip::AddCurve(std::string path, CurveTarget target, Interpolation interpolation,
                            std::span<const float> times, std::span<const float> values)
{
    if (const char* fault = KeysFault(target, interpolation, times, values))
        throw std::invalid_argument(std::string("animation clip ") + name + ": " + fault);
    if (curves.size() >= MAX_CURVES || keyTimes.size() + times.size() > MAX_KEYS ||
        keyValues.size() + values.size() > MAX_VALUES)
        throw std::invalid_argument("animation clip " + name + ": more curves or keys than a clip may have");
    ClipCurve c;
    c.path = std::move(path);
    c.target = target;
    c.interpolation = interpolation;
    // The offsets are the array sizes before the inserts below: in a clip that already has 5 keys
    // the new curve starts at key 5.
    c.firstKey = std::uint32_t(keyTimes.size());
    c.keyCount = std::uint32_t(times.size());
    c.firstValue = std::uint32_t(keyValues.size());
    keyTimes.insert(keyTimes.end(), times.begin(), times.end());
    keyValues.insert(keyValues.end(), values.begin(), values.end());
    // Times ascend, so the last is the largest. The length only grows: a curve ending at 1.5
    // leaves a clip of length 2 at 2.
    length = std::max(length, times.back());
    curves.push_back(std::move(c));
    return int(curves.size()) - 1;
}

int AnimationClip::AddFloatCurve(std::string path, std::string component, std::string field,
                                 Interpolation interpolation, std::span<const float> times,
                                 std::span<const float> values)
{
    if (component.empty() || field.empty())
        throw std::invalid_argument("animation clip " + name + ": a float curve names a component type and a field");
    // AddCurve may throw, so the names are filled in only once the curve exists.
    const int index = AddCurve(std::move(path), CurveTarget::Float, interpolation, times, values);
    curves[std::size_t(index)].component = std::move(component);
    curves[std::size_t(index)].field = std::move(field);
    return index;
}

// Turns each key into the triple in-tangent, value, out-tangent, the order SampleKeys reads for a
// cubic spline. A curve without keys is refused by AddCurve with an exception.
int AnimationClip::SetCurve(std::string path, std::string component, std::string field, const KeyedCurve& curve)
{
    std::vector<float> times, values;
    for (const CurveKey& k : curve.Keys()) {
        times.push_back(k.time);
        // A step (an infinite tangent) cannot be a spline's slope: flat instead.
        values.push_back(std::isfinite(k.inTangent) ? k.inTangent : 0.0f);
        values.push_back(k.value);
        values.push_back(std::isfinite(k.outTangent) ? k.outTangent : 0.0f);
    }
    return AddFloatCurve(std::move(path), std::move(component), std::move(field), Interpolation::CubicSpline, times,
                         values);
}

void AnimationClip::AddEvent(AnimationEvent event)
{
    // A NaN time compares false with everything and would break the sorted order that the search
    // below depends on.
    if (!std::isfinite(event.time) || !std::isfinite(event.floatParameter))
        throw std::invalid_argument("animation clip " + name + ": an event time that is not a finite number");
    if (events.size() >= MAX_EVENTS)
        throw std::invalid_argument("animation clip " + name + ": more events than a clip may have");
    // Searching for the first later event puts a new one behind those of equal time, so they keep
    // the order they were added in: 1 added to 0.5, 1, 2 lands at index 2.
    auto at = std::upper_bound(events.begin(), events.end(), event.time,
                               [](float t, const AnimationEvent& e) { return t < e.time; });
    events.insert(at, std::move(event));
}

// The curves go together with the arrays they point into. Length and events stay.
void AnimationClip::ClearCurves()
{
    curves.clear();
    keyTimes.clear();
    keyValues.clear();
}

// Clearing a vector keeps its capacity, so shrink_to_fit then asks for the key memory back. The
// name, length and frame rate stay readable.
void AnimationClip::ReleaseContent()
{
    ClearCurves();
    curves.shrink_to_fit();
    keyTimes.shrink_to_fit();
    keyValues.shrink_to_fit();
    events.clear();
}

// Returns the last key whose time is not after t, or 0 when t lies before the first key: for times
// 0, 1, 2 a t of 1.5 gives 1 and a t of 5 gives 2. An empty span also gives 0, so the caller must
// check for keys itself.
std::uint32_t FindKey(std::span<const float> times, float t, std::uint32_t hint)
{
    const std::uint32_t n = std::uint32_t(times.size());
    if (n == 0 || !(t > times[0]))
        return 0;
    // The hint may be stale or from another time. It is used only when it is in range and not
    // after t; a clip that jumped back falls through to the binary search. A hint of 3 tries keys
    // 3 to 6.
    if (hint < n && times[hint] <= t) {
        // Played forward a frame moves a key or two: look there first.
        for (std::uint32_t k = hint, end = std::min(n, hint + 4); k < end; ++k)
            if (k + 1 == n || times[k + 1] > t)
                return k;
    }
    // Here t is after times[0], so the iterator is past the beginning and the subtraction cannot
    // wrap below zero.
    const auto it = std::upper_bound(times.begin(), times.end(), t);
    return std::uint32_t(it - times.begin()) - 1;
}

// Writes width floats to out, or nothing when there are no keys, so the caller's defaults survive.
// With rotation set, width must be 4. The hint is optional and is updated to the key found.
void SampleKeys(std::span<const float> times, std::span<const float> values, int width, Interpolation interpolation,
                bool rotation, float t, float* out, std::uint32_t* hint)
{
    const std::uint32_t n = std::uint32_t(times.size());
    if (n == 0)
        return;
    const bool spline = interpolation == Interpolation::CubicSpline;
    const std::size_t stride = std::size_t(width) * (spline ? 3 : 1);
    const std::size_t valueAt = spline ? std::size_t(width) : 0; // past the in-tangent
    const std::uint32_t k = FindKey(times, t, hint ? *hint : 0);
    if (hint)
        *hint = k;
    const float* a = values.data() + std::size_t(k) * stride;
    // Holds the key's value past the last key, before the first, exactly on a key and for steps.
    // It also keeps b below from pointing past the last key.
    if (k + 1 >= n || !(t > times[k]) || interpolation == Interpolation::Step) {
        std::memcpy(out, a + valueAt, std::size_t(width) * sizeof(float));
        return;
    }
    const float* b = a + stride;
    const float dt = times[k + 1] - times[k];
    // For keys at 1 and 3 a t of 1.5 gives s = 0.5 / 2 = 0.25. The strictly increasing times keep
    // dt above zero.
    const float s = std::clamp((t - times[k]) / dt, 0.0f, 1.0f);
    if (spline) {
        // Hermite between the keys' values, with the out-tangent of the
        // first and the in-tangent of the second scaled to the segment.
        const float s2 = s * s, s3 = s2 * s;
        // Halfway, at s = 0.5, the weights are 0.5, 0.125, 0.5 and -0.125, so values 0 and 10 with
        // flat tangents give 5.
        const float h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
        const float* va = a + width;
        const float* outTangent = a + 2 * width;
        const float* inTangent = b;
        const float* vb = b + width;
        for (int c = 0; c < width; ++c)
            out[c] = h00 * va[c] + h10 * dt * outTangent[c] + h01 * vb[c] + h11 * dt * inTangent[c];
        // Each component is interpolated on its own, which leaves the result off unit length. A
        // zero sum stays as it is rather than being divided by zero.
        if (rotation) {
            const float len = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2] + out[3] * out[3]);
            if (len > 0.0f)
                for (int c = 0; c < 4; ++c)
                    out[c] /= len;
        }
        return;
    }
    if (rotation) {
        // Keys store x, y, z, w while the quaternion constructor takes w first.
        const Quaternion qa(a[3], a[0], a[1], a[2]), qb(b[3], b[0], b[1], b[2]);
        const Quaternion q = glm::slerp(qa, qb, s); // takes the short way round
        out[0] = q.x, out[1] = q.y, out[2] = q.z, out[3] = q.w;
        return;
    }
    for (int c = 0; c < width; ++c)
        out[c] = a[c] + (b[c] - a[c]) * s;
}

// Float and rotation curves have another width per key and would be read at the wrong stride, so
// they yield zero instead.
Vector3 SampleVector3(const AnimationClip& clip, const ClipCurve& curve, float t)
{
    float v[3] = {0, 0, 0};
    if (curve.target != CurveTarget::Float && curve.target != CurveTarget::Rotation)
        SampleKeys(clip.Times(curve), clip.Values(curve), 3, curve.interpolation, false, t, v);
    return {v[0], v[1], v[2]};
}

// A curve of another target yields the identity rotation.
Quaternion SampleRotation(const AnimationClip& clip, const ClipCurve& curve, float t)
{
    float v[4] = {0, 0, 0, 1};
    if (curve.target == CurveTarget::Rotation)
        SampleKeys(clip.Times(curve), clip.Values(curve), 4, curve.interpolation, true, t, v);
    return Quaternion(v[3], v[0], v[1], v[2]);
}

float SampleFloat(const AnimationClip& clip, const ClipCurve& curve, float t)
{
    float v = 0;
    if (curve.target == CurveTarget::Float)
        SampleKeys(clip.Times(curve), clip.Values(curve), 1, curve.interpolation, false, t, &v);
    return v;
}

// Maps an unbounded time into 0 to length. A clip without length always gives 0, which also avoids
// a remainder by zero.
float WrapTime(float time, float length, AnimationWrapMode mode)
{
    if (!(length > 0.0f))
        return 0.0f;
    if (mode == AnimationWrapMode::Loop) {
        // fmod keeps the sign of the time, so with length 2 a time of -0.5 leaves -0.5 and becomes
        // 1.5. A time of exactly 2 gives 0, the start and not the end.
        float r = std::fmod(time, length);
        if (r < 0)
            r += length;
        return r;
    }
    if (mode == AnimationWrapMode::PingPong) {
        // One period is a pass forth and one back: with length 2 a time of 3 is on the way back
        // and gives 4 - 3 = 1. Negative times mirror positive ones.
        float r = std::fmod(std::abs(time), 2 * length);
        return r <= length ? r : 2 * length - r;
    }
    return std::clamp(time, 0.0f, length);
}

// ---- binary form ----

namespace {

constexpr char CLIP_MAGIC[8] = {'K', 'W', 'C', 'L', 'I', 'P', 0, 0};
// Parse accepts exactly this number, so a change to the layout needs a new one.
constexpr std::uint32_t CLIP_VERSION = 1;
constexpr std::uint32_t FLAG_LEGACY = 1;

} // namespace

// The order of these writes is the format, and Parse must read in the same order. The counts come
// before the data so that Parse can check them before allocating.
std::vector<std::uint8_t> AnimationClip::Serialize() const
{
    LittleEndianWriter w;
    w.out.insert(w.out.end(), CLIP_MAGIC, CLIP_MAGIC + 8);
    w.U32(CLIP_VERSION);
    w.U32(legacy ? FLAG_LEGACY : 0);
    w.F32(length);
    w.F32(frameRate);
    w.U32(std::uint32_t(wrapMode));
    w.U32(std::uint32_t(curves.size()));
    w.U32(std::uint32_t(keyTimes.size()));
    w.U32(std::uint32_t(keyValues.size()));
    w.U32(std::uint32_t(events.size()));
    w.Text(name, AnimationClip::MAX_TEXT);
    for (const ClipCurve& c : curves) {
        w.Text(c.path, AnimationClip::MAX_TEXT);
        w.U8(std::uint8_t(c.target));
        w.U8(std::uint8_t(c.interpolation));
        w.Text(c.component, AnimationClip::MAX_TEXT);
        w.Text(c.field, AnimationClip::MAX_TEXT);
        w.U32(c.firstKey);
        w.U32(c.keyCount);
        w.U32(c.firstValue);
    }
    for (float t : keyTimes)
        w.F32(t);
    for (float v : keyValues)
        w.F32(v);
    for (const AnimationEvent& e : events) {
        w.F32(e.time);
        w.Text(e.functionName, AnimationClip::MAX_TEXT);
        w.Text(e.stringParameter, AnimationClip::MAX_TEXT);
        w.F32(e.floatParameter);
        // The cast keeps the bits, so a negative parameter survives: -1 is written as 0xFFFFFFFF
        // and Parse casts it back to -1.
        w.U32(std::uint32_t(e.intParameter));
    }
    return w.out;
}

// Returns null on failure, with the reason in error if one is given; exceptions derived from
// std::exception do not leave the function. On success error is not touched. The name passed in
// stays only when the stored one is empty.
std::shared_ptr<AnimationClip> AnimationClip::Parse(std::span<const std::uint8_t> bytes, std::string name,
                                                    std::string* error)
{
    try {
        LittleEndianReader r{bytes, "an animation clip"};
        // The comparison below reads the bytes directly, past the reader, so the size must be
        // checked first and the position moved by hand afterwards.
        r.Need(8);
        if (std::memcmp(bytes.data(), CLIP_MAGIC, 8) != 0)
            throw std::runtime_error("not an animation clip");
        r.at = 8;
        if (r.U32() != CLIP_VERSION)
            throw std::runtime_error("an animation clip of another version");
        const std::uint32_t flags = r.U32();
        if (flags & ~FLAG_LEGACY)
            throw std::runtime_error("an animation clip with unknown flags");
        auto clip = std::make_shared<AnimationClip>(std::move(name));
        clip->legacy = (flags & FLAG_LEGACY) != 0;
        clip->length = r.F32();
        clip->frameRate = r.F32();
        if (clip->length < 0 || !(clip->frameRate > 0) || clip->frameRate > 1000)
            throw std::runtime_error("an animation clip with a negative length or a frame rate outside 0 to 1000");
        const std::uint32_t wrap = r.U32();
        // The modes' values have gaps, so a plain upper bound would let 3, 5, 6 and 7 through.
        if (wrap != 0 && wrap != 1 && wrap != 2 && wrap != 4 && wrap != 8)
            throw std::runtime_error("an animation clip with an unknown wrap mode");
        clip->wrapMode = AnimationWrapMode(wrap);
        // The declarators are initialised from left to right, which makes their order the order of
        // reading.
        const std::uint32_t curveCount = r.U32(), keyCount = r.U32(), valueCount = r.U32(), eventCount = r.U32();
        if (curveCount > MAX_CURVES || keyCount > MAX_KEYS || valueCount > MAX_VALUES || eventCount > MAX_EVENTS)
            throw std::runtime_error("an animation clip past the limits of curves, keys or events");
        // Each count is measured against the bytes left before anything is
        // made of that size: a short file cannot claim a huge clip.
        r.Need(std::size_t(curveCount) * 20 + (std::size_t(keyCount) + valueCount) * 4 + std::size_t(eventCount) * 16);
        // The name the clip plays under, which may differ from its asset's.
        if (std::string own = r.Text(AnimationClip::MAX_TEXT); !own.empty())
            clip->name = std::move(own);
        clip->curves.resize(curveCount);
        for (ClipCurve& c : clip->curves) {
            c.path = r.Text(AnimationClip::MAX_TEXT);
            c.target = CurveTarget(r.U8());
            c.interpolation = Interpolation(r.U8());
            c.component = r.Text(AnimationClip::MAX_TEXT);
            c.field = r.Text(AnimationClip::MAX_TEXT);
            c.firstKey = r.U32();
            c.keyCount = r.U32();
            c.firstValue = r.U32();
        }
        clip->keyTimes.resize(keyCount);
        for (float& t : clip->keyTimes)
            t = r.F32();
        clip->keyValues.resize(valueCount);
        for (float& v : clip->keyValues)
            v = r.F32();
        // This waits until both arrays are filled, because the key checks read through them.
        for (const ClipCurve& c : clip->curves) {
            if (std::uint8_t(c.target) > std::uint8_t(CurveTarget::Float) ||
                std::uint8_t(c.interpolation) > std::uint8_t(Interpolation::CubicSpline))
                throw std::runtime_error("an animation curve of an unknown target or interpolation");
            // Subtracting avoids an overflowing sum: firstKey 10 plus keyCount 4294967290 would
            // wrap to 4 and pass. Testing each start first keeps the subtraction from going below
            // zero. All this must precede Times and Values, which view the range.
            if (c.keyCount == 0 || c.firstKey > keyCount || c.keyCount > keyCount - c.firstKey ||
                c.firstValue > valueCount || c.ValueCount() > valueCount - c.firstValue)
                throw std::runtime_error("an animation curve whose keys lie outside the clip's");
            if (const char* fault = KeysFault(c.target, c.interpolation, clip->Times(c), clip->Values(c)))
                throw std::runtime_error(std::string("an animation curve with ") + fault);
            // A float curve must name both a component and a field, and a transform curve that
            // names both is refused.
            if ((c.target == CurveTarget::Float) == (c.component.empty() || c.field.empty()))
                throw std::runtime_error("an animation curve whose component and field do not fit its target");
        }
        clip->events.reserve(eventCount);
        for (std::uint32_t i = 0; i < eventCount; ++i) {
            AnimationEvent e;
            e.time = r.F32();
            e.functionName = r.Text(AnimationClip::MAX_TEXT);
            e.stringParameter = r.Text(AnimationClip::MAX_TEXT);
            e.floatParameter = r.F32();
            e.intParameter = int(r.U32());
            if (e.functionName.empty())
                throw std::runtime_error("an animation event without a function name");
            // Events must already be sorted, the order AddEvent keeps. Equal times are allowed.
            if (!clip->events.empty() && e.time < clip->events.back().time)
                throw std::runtime_error("animation events out of time order");
            clip->events.push_back(std::move(e));
        }
        if (r.at != bytes.size())
            throw std::runtime_error("bytes after the end of the animation clip");
        return clip;
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return nullptr;
    }
}

} // namespace Engine
