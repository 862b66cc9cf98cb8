#include "engine/tween/TransformTweens.h"

#include "engine/scene/SceneObject.h"

namespace Engine {

namespace {
Vector3 Mix(Vector3 a, Vector3 b, float f) { return a * (1.0f - f) + b * f; }
}

void TweenPosition::Declare(ComponentDeclaration<TweenPosition>& d)
{
    DeclareTweener(d);
    d.Field("from", &TweenPosition::from).Field("to", &TweenPosition::to);
}

TweenPosition* TweenPosition::Begin(SceneObject& go, float duration, Vector3 pos)
{
    auto* t = Prepare<TweenPosition>(go);
    t->from = go.GetTransform().LocalPosition();
    t->to = pos;
    t->BeginPlay(duration);
    return t;
}

Vector3 TweenPosition::Value() const { return GetSceneObject().GetTransform().LocalPosition(); }
void TweenPosition::SetValue(Vector3 v) { GetSceneObject().GetTransform().SetLocalPosition(v); }
void TweenPosition::OnUpdate(float f, bool) { SetValue(Mix(from, to, f)); }

void TweenRotation::Declare(ComponentDeclaration<TweenRotation>& d)
{
    DeclareTweener(d);
    d.Field("from", &TweenRotation::from).Field("to", &TweenRotation::to);
}

TweenRotation* TweenRotation::Begin(SceneObject& go, float duration, Vector3 euler)
{
    auto* t = Prepare<TweenRotation>(go);
    t->from = go.GetTransform().LocalEulerAngles();
    t->to = euler;
    t->BeginPlay(duration);
    return t;
}

Vector3 TweenRotation::Value() const { return GetSceneObject().GetTransform().LocalEulerAngles(); }
void TweenRotation::SetValue(Vector3 euler) { GetSceneObject().GetTransform().SetLocalEulerAngles(euler); }
void TweenRotation::OnUpdate(float f, bool) { SetValue(Mix(from, to, f)); }

void TweenScale::Declare(ComponentDeclaration<TweenScale>& d)
{
    DeclareTweener(d);
    d.Field("from", &TweenScale::from).Field("to", &TweenScale::to);
}

TweenScale* TweenScale::Begin(SceneObject& go, float duration, Vector3 scale)
{
    auto* t = Prepare<TweenScale>(go);
    t->from = go.GetTransform().LocalScale();
    t->to = scale;
    t->BeginPlay(duration);
    return t;
}

Vector3 TweenScale::Value() const { return GetSceneObject().GetTransform().LocalScale(); }
void TweenScale::SetValue(Vector3 v) { GetSceneObject().GetTransform().SetLocalScale(v); }
void TweenScale::OnUpdate(float f, bool) { SetValue(Mix(from, to, f)); }

} // namespace Engine

namespace Engine::detail {

// Called by the component registry before its first lookup by name.
void RegisterUITweenComponents();

void RegisterTweenComponents()
{
    RegisterUITweenComponents();
    ComponentRegistry::Register<TweenPosition>();
    ComponentRegistry::Register<TweenRotation>();
    ComponentRegistry::Register<TweenScale>();
}

} // namespace Engine::detail
