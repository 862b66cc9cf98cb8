/*
 * Moves the tweens under one object back and forth along a shared time line and lets their delays
 * and durations be edited as a table. A settings edit first serves a pending confirm and ends
 * there; otherwise it may gather the tweens again, and then moves them by the time between the
 * last preview position and the new one. The tweens and the table rows are gathered in one walk,
 * so equal indices belong together.
 */
#include "ui/UITweenHelper.h"

#include "engine/scene/SceneObject.h"

#include <functional>

namespace KWFramework {

void UITweenHelper::Declare(Engine::ComponentDeclaration<UITweenHelper>& d)
{
    d.Field("step", &UITweenHelper::step)
        .Field("maxTime", &UITweenHelper::maxTime)
        .Field("reset", &UITweenHelper::reset)
        .Field("refresh", &UITweenHelper::refresh)
        .Field("delayAndDuring", &UITweenHelper::delayAndDuring)
        .Field("confirm", &UITweenHelper::confirm);
}

void UITweenHelper::Collect()
{
    tweens.clear();
    delayAndDuring.clear();
    std::function<void(Engine::SceneObject&)> walk = [&](Engine::SceneObject& o) {
        for (auto* t : o.GetComponents<Engine::UITweener>()) {
            tweens.emplace_back(t);
            delayAndDuring.push_back({o.Name(), t->delay, t->Duration()});
        }
        for (std::size_t i = 0; i < o.GetTransform().ChildCount(); ++i)
            walk(o.GetTransform().GetChild(i)->GetSceneObject());
    };
    walk(GetSceneObject());
}

void UITweenHelper::OnSettingsEdited()
{
    // Served before refresh, because Collect would replace the edited rows with the tweens'
    // current values.
    if (confirm) {
        confirm = false;
        // A table of another length no longer pairs with the tweens by index, so nothing is
        // written.
        if (tweens.size() == delayAndDuring.size())
            for (std::size_t i = 0; i < tweens.size(); ++i)
                if (auto* t = tweens[i].Get()) {
                    t->delay = delayAndDuring[i].delay;
                    t->SetDuration(delayAndDuring[i].during);
                }
        return;
    }
    if (refresh) {
        refresh = false;
        Collect();
    }
    if (reset) {
        step = lastTime = curTime = 0.0f;
        for (auto& h : tweens)
            if (auto* t = h.Get()) {
                t->ResetToBeginning();
                t->SetEnabled(true);
            }
        reset = false;
    } else {
        curTime = step * maxTime;
    }
    // With maxTime 3, moving step from 0 to 0.5 advances by 1.5, and then back to 0.2 by -0.9.
    for (auto& h : tweens)
        if (auto* t = h.Get())
            t->Advance(curTime - lastTime);
    lastTime = curTime;
}

void UITweenHelper::OnDestroy()
{
    for (auto& h : tweens)
        if (auto* t = h.Get()) {
            t->ResetToBeginning();
            t->SetEnabled(true);
        }
}

} // namespace KWFramework
