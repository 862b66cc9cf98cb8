// Curve: a Catmull-Rom path through the children of its scene object.
// FollowCurve: moves its object along a curve.
//   local c = path:GetComponent("Curve")
//   c:UpdatePoints()
//   local p = c:GetPosition(0.5)            -- world space; c:GetPosition(0.5, false) local
//   local len = c:GetLength(true)
//   local dir = c:GetForwardNormal(0.5, 0.01, true)
//   local f = actor:AddComponent("FollowCurve")
//   f.curve = c ; f.time = 2 ; f.lookAtDirection = true ; f.roll = 15
//   f:UpdateCurve(elapsed)                  -- seconds since the move began
//   f:Play(0)                               -- take preset 0
#include "cutscene/bind/Bindings.h"

#include "cutscene/Curve.h"
#include "luart/Binder.h"

#include <vector>

namespace KWFramework::bind {

// Two separate steps: the component registry learns the types first, so that they can be looked up
// by name, and the script classes then describe what Lua may read, write and call. Each class
// names Engine::Component as its base, so scripts also reach what is bound there. A member added
// to Curve or FollowCurve stays out of reach of scripts until it is listed here.
void BindCurve(LuaRT::State& state)
{
    using Engine::Transform;
    Engine::ComponentRegistry::Register<CurvePoint>();
    Engine::ComponentRegistry::Register<Curve>();
    Engine::ComponentRegistry::Register<FollowCurve>();

    LuaRT::Class<CurvePoint>(state, "CurvePoint", "Marks a control point of a curve.").Base<Engine::Component>();
    // refreshPoints is cleared by the rebuild it asks for, so a script sets it again before each
    // forced UpdatePoints, for instance after swapping two children. GetPosition is bound as two
    // lambdas because a member function pointer does not carry C++ default arguments; the short
    // form leaves worldSpace at true.
    LuaRT::Class<Curve>(state, "Curve", "A Catmull-Rom path through the children of its scene object.")
        .Base<Engine::Component>()
        .Field("refreshPoints", "Rebuild the point list at the next UpdatePoints even if the child count is the same.", &Curve::refreshPoints)
        .Field("pointsLength", "Length of the point list when it was built (child count + 2).", &Curve::pointsLength)
        .Property("points", "The point list: first child, every child, last child again.",
                  [](const Curve& c) {
                      // A new list of plain pointers is made at each read, so changing the result
                      // in a script leaves the curve's own list alone. A destroyed point is passed
                      // on as null instead of being left out.
                      std::vector<Transform*> out;
                      for (const auto& h : c.points)
                          out.push_back(h.Get());
                      return out;
                  })
        .Method("UpdatePoints", "Rebuilds the point list from the children when needed.", &Curve::UpdatePoints)
        .Method("GetPosition", "The point at pos (0 to 1) in world space, or in the curve's local space when worldSpace is false.", [](const Curve& c, float pos) { return c.GetPosition(pos); },
                [](const Curve& c, float pos, bool worldSpace) { return c.GetPosition(pos, worldSpace); })
        .Method("GetPointPosition", "World or local position of points[index] (0-based).", &Curve::GetPointPosition)
        .Method("GetLength", "Length of the polyline through the control points.", &Curve::GetLength)
        .Method("GetForwardNormal", "Unit direction of travel at p, sampled sampleDist to either side.", &Curve::GetForwardNormal);
    // Scripts set curve and lookAtTarget to the component and the transform themselves, whereas
    // the properties in FollowCurve::Declare take a scene object and look them up. Presets show
    // only as a count. A fresh follower has one default entry, so Play(0) on it replaces the
    // curve, target and timing set before with that entry's defaults.
    LuaRT::Class<FollowCurve>(state, "FollowCurve", "Moves its scene object along a curve with easing, look direction and roll.")
        .Base<Engine::Component>()
        .Property(
            "curve", "The curve followed.", [](const FollowCurve& f) { return f.curve.Get(); },
            [](FollowCurve& f, Curve* c) { f.curve = c; })
        .Property(
            "lookAtTarget", "Transform the follower keeps facing, or nil.", [](const FollowCurve& f) { return f.lookAtTarget.Get(); },
            [](FollowCurve& f, Transform* t) { f.lookAtTarget = t; })
        .Field("time", "Duration of the move in seconds.", &FollowCurve::time)
        .Field("lookAtDirection", "Without a target, face along the path.", &FollowCurve::lookAtDirection)
        .Field("softLook", "Turn gradually instead of at once.", &FollowCurve::softLook)
        .Field("lookStrength", "Fraction of the turn per second when turning softly.", &FollowCurve::lookStrength)
        .Field("roll", "Degrees about the forward axis held while following.", &FollowCurve::roll)
        .Field("position", "Current position along the path, 0 to 1.", &FollowCurve::position)
        .Property("curveConfigCount", "Number of presets Play chooses from.", [](const FollowCurve& f) { return int(f.curveConfigs.size()); })
        .Method("Play", "Takes preset index (0-based) and restarts at the path's beginning.", &FollowCurve::Play)
        .Method("UpdateCurve", "Places and turns the follower for t seconds since the start.", &FollowCurve::UpdateCurve)
        .Method("UpdatePosition", "Places the follower at position on the curve.", &FollowCurve::UpdatePosition)
        .Method("UpdateLook", "Turns the follower and applies its roll.", &FollowCurve::UpdateLook);
}

} // namespace KWFramework::bind
