#pragma once
// Paths laid out in the scene. A Curve's control points are the scene
// objects directly below it; the path through them is a uniform Catmull-Rom
// spline from the first child to the last. The point list repeats the first
// and the last child as the spline's outer control points, so with c children
// it has c + 2 entries and c - 1 segments, and each segment takes an equal
// share of the parameter whatever its length.
//
// FollowCurve moves its own object along a curve over a time with an easing
// curve, turning it towards a target or along the path and holding a roll.
#include "engine/core/KeyedCurve.h"
#include "engine/scene/SceneObject.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace KWFramework {

// Marks a control point; it has no data.
class CurvePoint : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "CurvePoint";
    // What editing tools show at a control point.
    static constexpr const char* ICON = "Cutscene_CurvePoint.tiff";
};

class Curve : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "Curve";
    static void Declare(Engine::ComponentDeclaration<Curve>& d);

    // Asks the next UpdatePoints to rebuild even if the child count is the
    // same.
    bool refreshPoints = false;
    // The first child, every child in order, then the last child again.
    std::vector<Engine::Handle<Engine::Transform>> points;
    int pointsLength = 0;

    // Rebuilds the point list when the child count changed or a rebuild was
    // asked for; a curve without children gains the point "Point0" at its
    // origin. Control points are renamed "Point1", "Point2", ... in order.
    void UpdatePoints();
    // The point at pos (0 to 1 over the whole path), in world space or in the
    // curve object's local space. A destroyed point logs an error and gives
    // the zero vector.
    Engine::Vector3 GetPosition(float pos, bool worldSpace = true) const;
    Engine::Vector3 GetPointPosition(int index, bool worldSpace) const;
    // Length of the polyline through the real points; 0 when a point is gone.
    float GetLength(bool worldSpace) const;
    // Unit direction of travel at p, sampled sampleDist (world units) to
    // either side.
    Engine::Vector3 GetForwardNormal(float p, float sampleDist, bool worldSpace) const;
    // A list of plain positions (outer control points included) read as the
    // same spline, for evaluating many points of one list: what depends on
    // the list alone is worked out here once. Too short a list (fewer than 4
    // entries) is read as four zero points and gives the zero vector
    // everywhere. The list must outlive the view.
    class Spline {
    public:
        explicit Spline(std::span<const Engine::Vector3> p)
            : m_Points(p.size() < 4 ? NO_POINTS : p.data()),
              m_Last(p.size() < 4 ? 0 : std::ptrdiff_t(p.size()) - 4),
              m_Segments(float(m_Last + 1))
        {
        }
        Engine::Vector3 At(float pos) const
        {
            float t;
            const std::size_t k = Segment(pos, m_Last, m_Segments, t);
            const Engine::Vector3* q = m_Points + k;
            return CatmullRom(q[0], q[1], q[2], q[3], t);
        }

    private:
        const Engine::Vector3* m_Points;
        std::ptrdiff_t m_Last;
        float m_Segments;
    };
    // One point of that spline.
    static Engine::Vector3 Interpolate(std::span<const Engine::Vector3> p, float pos) { return Spline(p).At(pos); }

    // The uniform Catmull-Rom segment from p1 to p2 at t in [0, 1], as the
    // four points weighted by cubics in t: the weights take a few scalar
    // operations shared by the three axes, and at t = 0 and t = 1 they are
    // exactly (0, 2, 0, 0) and (0, 0, 2, 0), so the path meets its control
    // points exactly.
    static Engine::Vector3 CatmullRom(const Engine::Vector3& p0, const Engine::Vector3& p1, const Engine::Vector3& p2,
                                      const Engine::Vector3& p3, float t)
    {
        const float t2 = t * t;
        const float t3 = t2 * t;
        const float w0 = -t3 + 2.0f * t2 - t;
        const float w1 = 3.0f * t3 - 5.0f * t2 + 2.0f;
        const float w2 = -3.0f * t3 + 4.0f * t2 + t;
        const float w3 = t3 - t2;
        return (w0 * p0 + w1 * p1 + w2 * p2 + w3 * p3) * 0.5f;
    }
    // The segment of pos (clamped to [0, 1]; NaN counts as 0) over n list
    // entries (n >= 4), and the parameter t within it.
    static std::size_t Segment(float pos, std::size_t n, float& t)
    {
        const std::ptrdiff_t last = std::ptrdiff_t(n) - 4;
        return Segment(pos, last, float(last + 1), t);
    }
    // The same for the index of the last segment and the segment count. The
    // index arithmetic is signed: conversions between float and a signed
    // integer are single instructions, those to and from std::size_t are not.
    static std::size_t Segment(float pos, std::ptrdiff_t last, float segments, float& t)
    {
        // NaN fails the first comparison and becomes 0.
        pos = pos > 0.0f ? pos : 0.0f;
        pos = pos < 1.0f ? pos : 1.0f;
        const float u = pos * segments;
        const std::ptrdiff_t k = std::min(std::ptrdiff_t(u), last);
        t = u - float(k);
        return std::size_t(k);
    }

protected:
    void Start() override { UpdatePoints(); }

private:
    static constexpr Engine::Vector3 NO_POINTS[4] = {Engine::Vector3(0.0f), Engine::Vector3(0.0f),
                                                     Engine::Vector3(0.0f), Engine::Vector3(0.0f)};
};

// How a traveller on a curve turns: toward target when one is set, else
// along the path when alongPath is set (and there is a curve), softly or at
// once, holding roll degrees about its own forward axis.
struct CurveLook {
    const Engine::Transform* target = nullptr;
    bool alongPath = false;
    bool soft = false;
    // Fraction of the remaining turn per second when turning softly.
    float strength = 2.0f;
    float roll = 0.0f;
};

// The two halves of travelling a curve, shared by FollowCurve and the curve
// tween. PlaceOnCurve clamps position to [0, 1] and moves self to the
// curve's world position there (written only when it differs); without a
// curve it does nothing. TurnOnCurve, only while position < 1, turns self's
// forward axis toward the wanted direction (a wanted direction of zero
// length is none), then sets the roll.
void PlaceOnCurve(Engine::Transform& self, const Curve* curve, float& position);
void TurnOnCurve(Engine::Transform& self, const Curve* curve, float position, const CurveLook& look);

// A preset of FollowCurve's settings; templates write each as an object of
// these members.
struct CurveConfig {
    static constexpr const char* TYPE_NAME = "CurveConfig";
    static void Declare(Engine::RecordDeclaration<CurveConfig>& d);

    Engine::Handle<Curve> curve;
    // Elapsed fraction (0 to 1) to position along the path (0 to 1).
    Engine::KeyedCurve animCurve = Engine::KeyedCurve::Linear(0, 0, 1, 1);
    float time = 1.0f;
    Engine::Handle<Engine::Transform> lookAtTarget;
    bool lookAtDirection = false;
    bool softLook = false;
    // Fraction of the remaining turn per second when turning softly.
    float lookStrength = 2.0f;
};

class FollowCurve : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "FollowCurve";
    static void Declare(Engine::ComponentDeclaration<FollowCurve>& d);

    // The active settings (the meanings of CurveConfig's fields).
    Engine::Handle<Curve> curve;
    Engine::Handle<Engine::Transform> lookAtTarget;
    float time = 1.0f;
    bool lookAtDirection = false;
    Engine::KeyedCurve animCurve = Engine::KeyedCurve::Linear(0, 0, 1, 1);
    bool softLook = false;
    float lookStrength = 2.0f;
    // Presets the cutscene player chooses from; one empty entry at first.
    std::vector<CurveConfig> curveConfigs = std::vector<CurveConfig>(1);
    // Degrees about the follower's own forward axis held while following.
    float roll = 0.0f;
    // Current position along the path, 0 to 1.
    float position = 0.0f;

    // Takes preset index (0-based) and restarts at the path's beginning; an
    // index out of range logs a warning and keeps the current settings.
    void Play(int index);
    // Places and turns the follower for t seconds since the start.
    void UpdateCurve(float t);
    void UpdatePosition();
    void UpdateLook();
};

} // namespace KWFramework
