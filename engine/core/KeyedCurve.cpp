/*
 * Evaluates a curve through keys that are kept sorted by strictly increasing time, which the
 * binary searches and the segment division both depend on. The constructor, AddKey and MoveKey
 * uphold that order and refuse a second key at the same time. Evaluate first folds a time outside
 * the keys back into their span according to the wrap mode, then EvaluateInside picks a key's own
 * value or blends the two keys around the time.
 */
#include "engine/core/KeyedCurve.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace Engine {

namespace {

bool EarlierThan(const CurveKey& k, float time) { return k.time < time; }

// Needs k0.time < k1.time. A non-finite tangent on either side of the segment makes it a step.
// Otherwise, from (0, 0) to (2, 10) with flat tangents, time 0.5 gives s = 0.25 and h01 = 0.15625,
// so the value is 1.5625.
float EvaluateSegment(const CurveKey& k0, const CurveKey& k1, float time)
{
    float dt = k1.time - k0.time;
    if (!std::isfinite(k0.outTangent) || !std::isfinite(k1.inTangent))
        return k0.value;
    float s = (time - k0.time) / dt;
    float s2 = s * s, s3 = s2 * s;
    // Hermite basis; the tangents are per unit of time, so they scale by the
    // segment length to become per unit of s.
    float h00 = 2 * s3 - 3 * s2 + 1;
    float h10 = s3 - 2 * s2 + s;
    float h01 = -2 * s3 + 3 * s2;
    float h11 = s3 - s2;
    return h00 * k0.value + h10 * dt * k0.outTangent + h01 * k1.value + h11 * dt * k1.inTangent;
}

} // namespace

KeyedCurve::KeyedCurve(std::initializer_list<CurveKey> keys) : KeyedCurve(std::vector<CurveKey>(keys)) {}

KeyedCurve::KeyedCurve(std::vector<CurveKey> keys) : m_Keys(std::move(keys))
{
    std::stable_sort(m_Keys.begin(), m_Keys.end(),
                     [](const CurveKey& a, const CurveKey& b) { return a.time < b.time; });
    // Sorting has put equal times side by side, so comparing neighbours finds every duplicate.
    for (std::size_t i = 0; i < m_Keys.size(); ++i) {
        if (!std::isfinite(m_Keys[i].time))
            throw std::invalid_argument("KeyedCurve: key time must be finite");
        if (i > 0 && m_Keys[i].time == m_Keys[i - 1].time)
            throw std::invalid_argument("KeyedCurve: two keys at time " + std::to_string(m_Keys[i].time));
    }
}

KeyedCurve KeyedCurve::Linear(float t0, float v0, float t1, float v1)
{
    if (t0 == t1)
        throw std::invalid_argument("KeyedCurve::Linear: the two times must differ");
    // The slope is the same whichever point comes first, so t0 may be the later time; equal slopes
    // at both ends reduce the cubic to a straight line.
    float slope = (v1 - v0) / (t1 - t0);
    return KeyedCurve{{t0, v0, slope, slope}, {t1, v1, slope, slope}};
}

KeyedCurve KeyedCurve::EaseInOut(float t0, float v0, float t1, float v1)
{
    if (t0 == t1)
        throw std::invalid_argument("KeyedCurve::EaseInOut: the two times must differ");
    return KeyedCurve{{t0, v0, 0, 0}, {t1, v1, 0, 0}};
}

KeyedCurve KeyedCurve::Constant(float t0, float t1, float value)
{
    if (t0 == t1)
        throw std::invalid_argument("KeyedCurve::Constant: the two times must differ");
    return KeyedCurve{{t0, value, 0, 0}, {t1, value, 0, 0}};
}

const char* WrapModeName(CurveWrapMode mode)
{
    switch (mode) {
    case CurveWrapMode::Clamp: return "Clamp";
    case CurveWrapMode::Loop: return "Loop";
    case CurveWrapMode::PingPong: return "PingPong";
    }
    return "?";
}

float KeyedCurve::Evaluate(float time) const
{
    if (m_Keys.empty())
        return 0.0f;
    const float start = m_Keys.front().time, end = m_Keys.back().time, span = end - start;
    const bool before = time < start, after = time > end;
    const CurveWrapMode mode = before ? m_PreWrap : after ? m_PostWrap : CurveWrapMode::Clamp;
    // With keys from 1 to 3, Loop at time 0 gets offset -1, then u = 1, and reads time 2. PingPong
    // has a period of 4: time 4.5 gets u = 3.5, mirrored to 0.5, and reads time 1.5. A single key
    // has no span to repeat, and fmod of an infinite time is NaN, so both skip this and hold an
    // end value.
    if (mode != CurveWrapMode::Clamp && span > 0 && std::isfinite(time)) {
        const float offset = std::fmod(time - start, mode == CurveWrapMode::Loop ? span : 2 * span);
        float u = offset < 0 ? offset + (mode == CurveWrapMode::Loop ? span : 2 * span) : offset;
        if (mode == CurveWrapMode::PingPong && u > span)
            u = 2 * span - u;
        time = start + std::clamp(u, 0.0f, span);
    }
    return EvaluateInside(time);
}

// The keys must not be empty; Evaluate checks that first.
float KeyedCurve::EvaluateInside(float time) const
{
    if (!(time > m_Keys.front().time)) // also NaN: hold the start
        return m_Keys.front().value;
    if (time >= m_Keys.back().time)
        return m_Keys.back().value;
    // First key at or after time; it is not the first key, since time is past it.
    auto next = std::lower_bound(m_Keys.begin(), m_Keys.end(), time, EarlierThan);
    // Needed for steps: the segment formula would still return the previous key's value at the
    // very time of the next key.
    if (next->time == time)
        return next->value;
    return EvaluateSegment(*(next - 1), *next, time);
}

int KeyedCurve::AddKey(const CurveKey& key)
{
    if (!std::isfinite(key.time))
        throw std::invalid_argument("KeyedCurve::AddKey: key time must be finite");
    auto at = std::lower_bound(m_Keys.begin(), m_Keys.end(), key.time, EarlierThan);
    if (at != m_Keys.end() && at->time == key.time)
        return -1;
    auto index = at - m_Keys.begin();
    m_Keys.insert(at, key);
    return int(index);
}

// Everything that can be refused is checked before the erase, so a refused move leaves the curve
// as it was. Moving key 0 of times 0, 1, 2 to 1.5 returns 1.
int KeyedCurve::MoveKey(std::size_t index, const CurveKey& key)
{
    CheckIndex(index, "MoveKey");
    if (!std::isfinite(key.time))
        throw std::invalid_argument("KeyedCurve::MoveKey: key time must be finite");
    for (std::size_t i = 0; i < m_Keys.size(); ++i)
        if (i != index && m_Keys[i].time == key.time)
            return -1;
    m_Keys.erase(m_Keys.begin() + std::ptrdiff_t(index));
    return AddKey(key);
}

void KeyedCurve::RemoveKey(std::size_t index)
{
    CheckIndex(index, "RemoveKey");
    m_Keys.erase(m_Keys.begin() + std::ptrdiff_t(index));
}

const CurveKey& KeyedCurve::operator[](std::size_t index) const
{
    CheckIndex(index, "operator[]");
    return m_Keys[index];
}

// A negative int passed as an index converts to a huge unsigned value, so this one comparison
// refuses it too.
void KeyedCurve::CheckIndex(std::size_t index, const char* what) const
{
    if (index >= m_Keys.size())
        throw std::out_of_range(std::string("KeyedCurve::") + what + ": key index " + std::to_string(index) +
                                " out of range (" + std::to_string(m_Keys.size()) + " keys)");
}

} // namespace Engine
