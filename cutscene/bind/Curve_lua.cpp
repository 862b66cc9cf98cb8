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

void BindCurve(LuaRT::State& state)
{
    using Engine::Transform;
    Engine::ComponentRegistry::Register<CurvePoint>();
    Engine::ComponentRegistry::Register<Curve>();
    Engine::ComponentRegistry::Register<FollowCurve>();

    LuaRT::Class<CurvePoint>(state, "CurvePoint").Base<Engine::Component>();
    LuaRT::Class<Curve>(state, "Curve")
        .Base<Engine::Component>()
        .Field("refreshPoints", &Curve::refreshPoints)
        .Field("pointsLength", &Curve::pointsLength)
        .Property("points",
                  [](const Curve& c) {
                      std::vector<Transform*> out;
                      for (const auto& h : c.points)
                          out.push_back(h.Get());
                      return out;
                  })
        .Method("UpdatePoints", &Curve::UpdatePoints)
        .Method("GetPosition", [](const Curve& c, float pos) { return c.GetPosition(pos); },
                [](const Curve& c, float pos, bool worldSpace) { return c.GetPosition(pos, worldSpace); })
        .Method("GetPointPosition", &Curve::GetPointPosition)
        .Method("GetLength", &Curve::GetLength)
        .Method("GetForwardNormal", &Curve::GetForwardNormal);
    LuaRT::Class<FollowCurve>(state, "FollowCurve")
        .Base<Engine::Component>()
        .Property(
            "curve", [](const FollowCurve& f) { return f.curve.Get(); },
            [](FollowCurve& f, Curve* c) { f.curve = c; })
        .Property(
            "lookAtTarget", [](const FollowCurve& f) { return f.lookAtTarget.Get(); },
            [](FollowCurve& f, Transform* t) { f.lookAtTarget = t; })
        .Field("time", &FollowCurve::time)
        .Field("lookAtDirection", &FollowCurve::lookAtDirection)
        .Field("softLook", &FollowCurve::softLook)
        .Field("lookStrength", &FollowCurve::lookStrength)
        .Field("roll", &FollowCurve::roll)
        .Field("position", &FollowCurve::position)
        .Property("curveConfigCount", [](const FollowCurve& f) { return int(f.curveConfigs.size()); })
        .Method("Play", &FollowCurve::Play)
        .Method("UpdateCurve", &FollowCurve::UpdateCurve)
        .Method("UpdatePosition", &FollowCurve::UpdatePosition)
        .Method("UpdateLook", &FollowCurve::UpdateLook);
}

} // namespace KWFramework::bind
