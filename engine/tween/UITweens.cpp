/*
 * Drives UI components from tweens. The value tweens read and write the Graphic or UIRect on their
 * own object, looking it up on each call, so none is cached and a missing one is tolerated.
 * PlayTween gathers the tweens of a target, keeps those of its group and starts them, either on a
 * direct Play call or from a click listener added in Awake and removed in OnDestroy.
 */
#include "engine/tween/UITweens.h"

#include "engine/scene/SceneObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UIRect.h"

#include <functional>

namespace Engine {

float TweenAlpha::Value() const
{
    const Graphic* g = GetComponent<Graphic>();
    return g ? g->GetColor().a : 0.0f;
}

void TweenAlpha::SetValue(float alpha)
{
    if (Graphic* g = GetComponent<Graphic>()) {
        // The current colour is read first so that red, green and blue survive the write.
        Color c = g->GetColor();
        c.a = alpha;
        g->SetColor(c);
    }
}

Color TweenColor::Value() const
{
    const Graphic* g = GetComponent<Graphic>();
    return g ? g->GetColor() : Color{1, 1, 1, 1};
}

void TweenColor::SetValue(Color c)
{
    if (Graphic* g = GetComponent<Graphic>())
        g->SetColor(c);
}

Vector2 TweenSize::Value() const
{
    const UIRect* r = GetComponent<UIRect>();
    return r ? r->SizeDelta() : Vector2(0.0f);
}

void TweenSize::SetValue(Vector2 size)
{
    if (UIRect* r = GetComponent<UIRect>())
        r->SetSizeDelta(size);
}

void PlayTween::Declare(ComponentDeclaration<PlayTween>& d)
{
    d.Field("tweenTarget", &PlayTween::tweenTarget)
        .Field("tweenGroup", &PlayTween::tweenGroup)
        .Field("includeChildren", &PlayTween::includeChildren)
        .Field("playDirection", &PlayTween::playDirection)
        .Field("resetOnPlay", &PlayTween::resetOnPlay);
}

void PlayTween::Awake()
{
    if (Button* b = GetComponent<Button>()) {
        // The listener captures a handle instead of this, so a click after the component is gone
        // resolves to null and does nothing.
        Handle<PlayTween> self(this);
        m_Listener = b->onClick.AddListener([self] {
            if (PlayTween* p = self.Get())
                p->Play(true);
        });
    }
}

void PlayTween::OnDestroy()
{
    if (m_Listener)
        if (Button* b = GetComponent<Button>())
            b->onClick.RemoveListener(m_Listener);
}

int PlayTween::Play(bool forward)
{
    SceneObject* target = tweenTarget.Get() ? tweenTarget.Get() : &GetSceneObject();
    std::vector<UITweener*> tweens;
    if (includeChildren) {
        // A std::function because the lambda calls itself; an object's own tweens come before
        // those of its children.
        std::function<void(SceneObject&)> collect = [&](SceneObject& o) {
            for (auto* t : o.GetComponents<UITweener>())
                tweens.push_back(t);
            for (std::size_t i = 0; i < o.GetTransform().ChildCount(); ++i)
                collect(o.GetTransform().GetChild(i)->GetSceneObject());
        };
        collect(*target);
    } else {
        tweens = target->GetComponents<UITweener>();
    }
    int played = 0;
    for (UITweener* t : tweens) {
        if (t->tweenGroup != tweenGroup)
            continue;
        // With 0 the tween's own direction is flipped and forward is ignored. Otherwise the sign
        // is compared with forward: -1 with forward false gives false == false, so the tween plays
        // forward. Settled once, before the calls below, so the second Play of a reset doesn't
        // toggle back.
        bool dir = playDirection == 0 ? !t->Forward() : (playDirection > 0) == forward;
        if (resetOnPlay) {
            t->Play(dir);
            t->ResetToBeginning();
        }
        t->Play(dir);
        ++played;
    }
    return played;
}

} // namespace Engine

namespace Engine::detail {

void RegisterUITweenComponents()
{
    ComponentRegistry::Register<TweenAlpha>();
    ComponentRegistry::Register<TweenColor>();
    ComponentRegistry::Register<TweenSize>();
    ComponentRegistry::Register<PlayTween>();
}

} // namespace Engine::detail
