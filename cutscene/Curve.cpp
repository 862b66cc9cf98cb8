/*
 * Builds a spline's control points from an object's children, evaluates places, lengths and
 * directions along it, and moves a follower by them. UpdatePoints fills the list that the const
 * queries read, so it runs before them and again when children change. FollowCurve::UpdateCurve
 * turns elapsed seconds into a position; PlaceOnCurve then clamps it and moves the object, and
 * TurnOnCurve aims the object from its new place. Points, curves and targets are held as handles
 * that can go empty, so they are looked up again at each use.
 */
#include "cutscene/Curve.h"

#include "engine/core/Log.h"
#include "engine/core/Rotation.h"
#include "engine/core/Vectors.h"
#include "engine/runtime/Time.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

namespace KWFramework {

using Engine::Handle;
using Engine::Transform;
using Engine::Vector3;

namespace {

// A null component becomes an empty reference, so an unset or dead handle is stored as no object.
Engine::ObjectRef ObjectOf(const Engine::Component* c)
{
    return c ? Engine::ObjectRef(&c->GetSceneObject()) : Engine::ObjectRef();
}

} // namespace

void Curve::Declare(Engine::ComponentDeclaration<Curve>& d)
{
    // The point list is copied with the curve, pointing at the copy's own
    // children, so a clone of a curve that has started has its points.
    d.Field("refreshPoints", &Curve::refreshPoints)
        .Property(
            "points",
            [](const Curve& c) {
                std::vector<Engine::ObjectRef> out;
                out.reserve(c.points.size());
                // An entry whose point is gone is written as an empty reference instead of being
                // left out, so the entries after it keep their indexes.
                for (const auto& h : c.points)
                    out.push_back(h.Get() ? Engine::ObjectRef(&h.Get()->GetSceneObject()) : Engine::ObjectRef());
                return out;
            },
            [](Curve& c, const std::vector<Engine::ObjectRef>& objects) {
                // The list is replaced whole. pointsLength is declared as a field beside it, so a
                // copy has a matching count and UpdatePoints returns early while the number of
                // children still fits.
                c.points.clear();
                c.points.reserve(objects.size());
                for (const auto& o : objects)
                    c.points.emplace_back(o.Get() ? &o.Get()->GetTransform() : nullptr);
            })
        .Field("pointsLength", &Curve::pointsLength);
}

void Curve::UpdatePoints()
{
    Transform& self = GetTransform();
    // Counted before Point0 is made, so c stays 0 below for a curve that had no children.
    std::size_t c = self.ChildCount();
    // Counts alone are compared: 4 children fit a pointsLength of 6. Swapping or reordering
    // children without changing their number goes unnoticed until refreshPoints is set.
    if (pointsLength == int(c + 2) && !refreshPoints)
        return;
    refreshPoints = false;
    if (c == 0) {
        auto* point = Engine::SceneObject::Create("Point0");
        point->AddComponent<CurvePoint>();
        point->GetTransform().SetParent(&self, false);
        point->GetTransform().SetLocalPosition(Vector3(0.0f));
    }
    // With no children the list is the new point twice: being both ends it
    // keeps its name, and the next rebuild counts it as a child.
    std::vector<Handle<Transform>> list;
    list.reserve(c + 2);
    // Children A, B, C give the list A, A, B, C, C.
    list.emplace_back(self.GetChild(0));
    for (std::size_t i = 0; i < c; ++i)
        list.emplace_back(self.GetChild(i));
    list.push_back(list.back());
    // Both ends are skipped, so the index is the child's one-based place: in A, A, B, C, C the
    // names are Point1 for A, Point2 for B and Point3 for C.
    for (std::size_t i = 1; i + 1 < list.size(); ++i) {
        Transform* t = list[i].Get();
        if (!t || t == &self)
            continue;
        const std::string name = "Point" + std::to_string(i);
        if (t->GetSceneObject().Name() != name)
            t->GetSceneObject().SetName(name);
    }
    points = std::move(list);
    pointsLength = int(points.size());
}

Vector3 Curve::GetPointPosition(int index, bool worldSpace) const
{
    // index counts list entries, repeated ends included, so 0 and 1 both give the first child. The
    // two throws here are turned into a log line and a zero vector by GetPosition.
    if (index < 0 || std::size_t(index) >= points.size())
        throw std::out_of_range("Curve '" + Name() + "' has no point " + std::to_string(index));
    const Transform* t = points[std::size_t(index)].Get();
    if (!t)
        throw std::runtime_error("Curve '" + Name() + "': point " + std::to_string(index) + " has been destroyed");
    const Vector3 world = t->Position();
    return worldSpace ? world : GetTransform().InverseTransformPoint(world);
}

Vector3 Curve::GetPosition(float pos, bool worldSpace) const
{
    try {
        const std::size_t n = points.size();
        // Up to three entries means at most one child and so no segment: the whole path is that
        // one point. With an empty list entry 0 does not exist, and the call ends in the catch
        // below.
        if (n <= 3)
            return GetPointPosition(0, worldSpace);
        float t;
        // Five children give n = 7 and 4 segments: pos 0.5 becomes u = 2, so k = 2, t = 0 and the
        // result is entry 3, the third child. pos 1 gives u = 4, held to k = 3 with t = 1, so k +
        // 3 is 6, the last entry.
        const std::size_t k = Segment(pos, n, t);
        return CatmullRom(GetPointPosition(int(k), worldSpace), GetPointPosition(int(k + 1), worldSpace),
                          GetPointPosition(int(k + 2), worldSpace), GetPointPosition(int(k + 3), worldSpace), t);
    } catch (const std::exception& e) {
        Engine::Log::Error(e.what());
        return Vector3(0.0f);
    }
}

float Curve::GetLength(bool worldSpace) const
{
    const std::size_t n = points.size();
    if (n < 3)
        return 0.0f;
    float length = 0.0f;
    // Runs over the real points, leaving out the repeated ends. Three children with gaps of 3 and
    // 4 units make n = 5; i takes 1 and 2 and the sum is 7. Chords cut across bends, so the spline
    // itself can be longer.
    for (std::size_t i = 1; i + 2 < n; ++i) {
        const Transform* a = points[i].Get();
        const Transform* b = points[i + 1].Get();
        // Tested first because GetPointPosition throws on a destroyed point and nothing in this
        // method catches it.
        if (!a || !b)
            return 0.0f;
        length += Engine::Distance(GetPointPosition(int(i), worldSpace), GetPointPosition(int(i + 1), worldSpace));
    }
    return length;
}

Vector3 Curve::GetForwardNormal(float p, float sampleDist, bool worldSpace) const
{
    const float length = GetLength(worldSpace);
    // A path of no length has no direction to sample.
    if (!(length > 0.0f))
        return Vector3(0.0f);
    // Turns a distance into a step of the parameter: 0.01 units on a length of 5 is 0.002. The
    // step covers that distance only roughly, as segments of different lengths take equal shares
    // of the parameter.
    const float d = sampleDist / length;
    const Vector3 a = GetPosition(p);
    const Vector3 f = Engine::Normalize(GetPosition(p + d) - a);
    // This chord points backwards from a, so it is negated below; the slerp at 0.5 then gives the
    // direction halfway between the incoming and the outgoing chord.
    const Vector3 b = Engine::Normalize(GetPosition(p - d) - a);
    return Engine::Normalize(Engine::Slerp(f, -b, 0.5f));
}

namespace {

// A curve and a target are held as handles; fields and records name them
// by their scene objects.
Engine::ObjectRef CurveObject(const Handle<Curve>& c) { return ObjectOf(c.Get()); }
// The handle is to the Curve component, not the object, so assigning a reference looks the
// component up again; an empty reference clears the handle.
Handle<Curve> CurveOn(const Engine::ObjectRef& o) { return o.Get() ? o.Get()->GetComponent<Curve>() : nullptr; }
Engine::ObjectRef TargetObject(const Handle<Transform>& t)
{
    return t.Get() ? Engine::ObjectRef(&t.Get()->GetSceneObject()) : Engine::ObjectRef();
}
Handle<Transform> TargetOf(const Engine::ObjectRef& o) { return o.Get() ? &o.Get()->GetTransform() : nullptr; }

} // namespace

void CurveConfig::Declare(Engine::RecordDeclaration<CurveConfig>& d)
{
    d.Property(
         "curve", [](const CurveConfig& c) { return CurveObject(c.curve); },
         [](CurveConfig& c, Engine::ObjectRef o) { c.curve = CurveOn(o); })
        .Field("animCurve", &CurveConfig::animCurve)
        .Field("time", &CurveConfig::time)
        .Property(
            "lookAtTarget", [](const CurveConfig& c) { return TargetObject(c.lookAtTarget); },
            [](CurveConfig& c, Engine::ObjectRef o) { c.lookAtTarget = TargetOf(o); })
        .Field("lookAtDirection", &CurveConfig::lookAtDirection)
        .Field("softLook", &CurveConfig::softLook)
        .Field("lookStrength", &CurveConfig::lookStrength);
}

void FollowCurve::Declare(Engine::ComponentDeclaration<FollowCurve>& d)
{
    d.Property(
         "curve", [](const FollowCurve& f) { return CurveObject(f.curve); },
         [](FollowCurve& f, Engine::ObjectRef o) { f.curve = CurveOn(o); })
        .Property(
            "lookAtTarget", [](const FollowCurve& f) { return TargetObject(f.lookAtTarget); },
            [](FollowCurve& f, Engine::ObjectRef o) { f.lookAtTarget = TargetOf(o); })
        .Field("time", &FollowCurve::time)
        .Field("lookAtDirection", &FollowCurve::lookAtDirection)
        .Field("animCurve", &FollowCurve::animCurve)
        .Field("softLook", &FollowCurve::softLook)
        .Field("lookStrength", &FollowCurve::lookStrength)
        .Field("curveConfigs", &FollowCurve::curveConfigs)
        .Field("roll", &FollowCurve::roll)
        .Field("position", &FollowCurve::position);
}

void FollowCurve::Play(int index)
{
    if (index < 0 || std::size_t(index) >= curveConfigs.size()) {
        Engine::Log::Warning("Play Curve Index Out Of Range:" + std::to_string(index));
        return;
    }
    // Settings are copied, so a later edit of the preset does not reach a move under way. roll is
    // not part of a preset and keeps its value, and the object stays where it is until the next
    // update.
    const CurveConfig& c = curveConfigs[std::size_t(index)];
    curve = c.curve;
    lookAtTarget = c.lookAtTarget;
    time = c.time;
    lookAtDirection = c.lookAtDirection;
    animCurve = c.animCurve;
    softLook = c.softLook;
    lookStrength = c.lookStrength;
    position = 0.0f;
}

void FollowCurve::UpdateCurve(float t)
{
    // A zero time is a move that is over at once.
    const float fraction = time > 0.0f ? std::min(time, t) / time : 1.0f;
    // With time 4, t = 1 gives the fraction 0.25 and t = 6 is cut to 1. The easing curve may leave
    // the range 0 to 1; with a curve set, UpdatePosition clamps the result, so it has to come
    // before UpdateLook.
    position = animCurve.Evaluate(fraction);
    UpdatePosition();
    UpdateLook();
}

void PlaceOnCurve(Transform& self, const Curve* curve, float& position)
{
    if (!curve)
        return;
    // position is the caller's own variable, so the clamped value is written back to it.
    position = std::clamp(position, 0.0f, 1.0f);
    const Vector3 q = curve->GetPosition(position);
    if (self.Position() != q)
        self.SetPosition(q);
}

void TurnOnCurve(Transform& self, const Curve* curve, float position, const CurveLook& look)
{
    // Returning here skips the roll too, so a roll changed after arrival is not applied.
    if (position >= 1.0f)
        return;
    std::optional<Vector3> wanted;
    if (look.target)
        wanted = Engine::Normalize(look.target->Position() - self.Position());
    else if (look.alongPath && curve)
        wanted = curve->GetForwardNormal(position, 0.01f, true);
    if (wanted && *wanted != Vector3(0.0f)) {
        const Vector3 forward = self.Rotation() * Vector3(0, 0, 1);
        if (forward != *wanted) {
            // The soft turn covers a share of what is left: strength 2 in a frame of 0.02 s gives
            // 0.04, so the turn slows down as it nears the wanted direction.
            const Vector3 next =
                look.soft ? Engine::Slerp(forward, *wanted, look.strength * Engine::Time::DeltaTime()) : *wanted;
            // The rotation is built anew from a direction and the world's up axis, which drops any
            // roll; that is why the roll is set after this step.
            self.SetRotation(Engine::LookRotation(next, Vector3(0, 1, 0)));
        }
    }
    // Read after the turn, so x and y carry the new direction. The roll is applied even when no
    // direction was wanted.
    const Vector3 euler = self.LocalEulerAngles();
    if (euler.z != look.roll)
        self.SetLocalEulerAngles({euler.x, euler.y, look.roll});
}

void FollowCurve::UpdatePosition() { PlaceOnCurve(GetTransform(), curve.Get(), position); }

void FollowCurve::UpdateLook()
{
    TurnOnCurve(GetTransform(), curve.Get(), position,
                {lookAtTarget.Get(), lookAtDirection, softLook, lookStrength, roll});
}

} // namespace KWFramework
