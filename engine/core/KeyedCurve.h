#pragma once
// A curve through keys: between two keys it is the cubic Hermite segment given
// by their values and tangents. Before the first key and after the last its
// wrap modes apply: by default it holds the first and the last value; Loop
// repeats the keyed span and PingPong runs it back and forth. Components use
// it for easing and for factors along a list (stiffness along a bone chain,
// scale across a carousel).
#include <cstddef>
#include <initializer_list>
#include <vector>

namespace Engine {

struct CurveKey {
    float time = 0;
    float value = 0;
    // Slopes (value per unit of time) arriving at and leaving the key. An
    // infinite out tangent makes the segment a step: it holds the key's value
    // until the next key.
    float inTangent = 0;
    float outTangent = 0;
    friend bool operator==(const CurveKey&, const CurveKey&) = default;
};

// What a curve does outside its keys.
enum class CurveWrapMode { Clamp = 0, Loop = 1, PingPong = 2 };

const char* WrapModeName(CurveWrapMode mode);

class KeyedCurve {
public:
    KeyedCurve() = default;
    // Keys in any order; two keys at the same time are an error
    // (std::invalid_argument).
    KeyedCurve(std::initializer_list<CurveKey> keys);
    explicit KeyedCurve(std::vector<CurveKey> keys);

    // A straight line through (t0, v0) and (t1, v1); t0 and t1 must differ.
    static KeyedCurve Linear(float t0, float v0, float t1, float v1);
    // From (t0, v0) to (t1, v1) with flat ends: slow out, slow in.
    static KeyedCurve EaseInOut(float t0, float v0, float t1, float v1);
    static KeyedCurve Constant(float t0, float t1, float value);

    // The value at time. An empty curve has no value and gives 0; callers
    // that must tell the difference ask Empty() first.
    float Evaluate(float time) const;

    // Inserts the key in time order and returns its index, or -1 and changes
    // nothing when a key already sits at exactly that time.
    int AddKey(const CurveKey& key);
    // A key with flat tangents.
    int AddKey(float time, float value) { return AddKey(CurveKey{time, value, 0, 0}); }
    // Replaces key index, re-sorting; returns its new index, or -1 and
    // changes nothing when another key already sits at the new time.
    int MoveKey(std::size_t index, const CurveKey& key);
    void RemoveKey(std::size_t index);
    void Clear() { m_Keys.clear(); }

    const std::vector<CurveKey>& Keys() const { return m_Keys; }
    CurveWrapMode PreWrapMode() const { return m_PreWrap; }
    CurveWrapMode PostWrapMode() const { return m_PostWrap; }
    void SetPreWrapMode(CurveWrapMode mode) { m_PreWrap = mode; }
    void SetPostWrapMode(CurveWrapMode mode) { m_PostWrap = mode; }
    const CurveKey& operator[](std::size_t index) const;
    std::size_t Length() const { return m_Keys.size(); }
    bool Empty() const { return m_Keys.empty(); }
    // Time of the first and last key; 0 for an empty curve.
    float StartTime() const { return m_Keys.empty() ? 0.0f : m_Keys.front().time; }
    float EndTime() const { return m_Keys.empty() ? 0.0f : m_Keys.back().time; }

    friend bool operator==(const KeyedCurve&, const KeyedCurve&) = default;

private:
    void CheckIndex(std::size_t index, const char* what) const;

    float EvaluateInside(float time) const;

    // Sorted by time, no two keys at the same time.
    std::vector<CurveKey> m_Keys;
    CurveWrapMode m_PreWrap = CurveWrapMode::Clamp;
    CurveWrapMode m_PostWrap = CurveWrapMode::Clamp;
};

} // namespace Engine
