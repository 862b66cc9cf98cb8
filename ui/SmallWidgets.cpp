/*
 * Shows or hides rows of nodes, swaps pictures, steps sprite frames, starts tweens and sets canvas
 * scaling, mostly by changing sibling components found through GetComponent. The Declare functions
 * register fields and, for some types, methods whose argument arrives as text and is parsed before
 * the typed method runs. The picture switchers share one template, which finds its graphic in
 * Awake and keeps the shown index itself. The two canvas scaling components work independently and
 * use different aspect limits.
 */
#include "ui/SmallWidgets.h"

#include "engine/core/Log.h"
#include "engine/runtime/Time.h"
#include "engine/tween/UITweener.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UIRect.h"

#include <fmt/format.h>

#include <cmath>
#include <string>

namespace KWFramework {

using Engine::MessageBool;
using Engine::MessageInt;
using Engine::SceneObject;

void NodeBar::Declare(Engine::ComponentDeclaration<NodeBar>& d)
{
    d.Field("width", &NodeBar::width).Field("count", &NodeBar::count).Field("items", &NodeBar::items);
    d.Method("SetCount", [](NodeBar& b, const std::string& count) { b.SetCount(MessageInt(count, "NodeBar.SetCount")); });
}

void NodeBar::SetCount(int value)
{
    count = value;
    Refresh();
}

void NodeBar::Refresh()
{
    // A negative count changes nothing; the test also keeps the unsigned cast below from turning
    // -1 into a huge index.
    if (count < 0)
        return;
    for (std::size_t i = std::size_t(count); i < items.size(); ++i)
        if (auto* o = items[i].Get())
            o->SetActive(false);
    // The clamped value is written back to the field: with 5 nodes, SetCount(7) leaves count at 5.
    // The hiding loop above needs no clamp, since it ends at once when count exceeds the size.
    count = std::min(count, int(items.size()));
    for (int i = 0; i < count; ++i) {
        SceneObject* o = items[std::size_t(i)].Get();
        if (!o)
            continue;
        // With width 100 the third node lands at x 200; y and z become 0 as well.
        if (width >= 0)
            o->GetTransform().SetLocalPosition({float(i * width), 0.0f, 0.0f});
        o->SetActive(true);
    }
}

void KWItemCloner::Declare(Engine::ComponentDeclaration<KWItemCloner>& d)
{
    d.Field("itemCount", &KWItemCloner::itemCount)
        .Field("width", &KWItemCloner::width)
        .Field("cloneItem", &KWItemCloner::cloneItem);
    d.Method("refresh", [](KWItemCloner& c, const std::string&) { c.refresh(); });
}

void KWItemCloner::refresh()
{
    SceneObject* item = cloneItem.Get();
    if (!item || itemCount < 0)
        return;
    Engine::Transform& self = GetTransform();
    // Taken before anything is destroyed or added, as the upper bound for leftover clones. After a
    // row of 5, a refresh to 3 replaces Item0 to Item2, then the last loop removes Item3 and
    // Item4. Other children only raise the bound, and names that aren't found are skipped.
    const int before = int(self.ChildCount());
    auto destroyNamed = [&](int i) {
        // Removal is immediate so that the old clone is gone before a new one takes over its name.
        if (Engine::Transform* old = self.Find("Item" + std::to_string(i)); old && old != &self)
            Engine::DestroyImmediate(&old->GetSceneObject());
    };
    for (int i = 0; i < itemCount; ++i) {
        destroyNamed(i);
        SceneObject* copy = SceneObject::Clone(*item);
        // The template may itself be inactive, so the copy is switched on explicitly.
        copy->SetActive(true);
        copy->SetName("Item" + std::to_string(i));
        copy->GetTransform().SetParent(&self, false);
        copy->GetTransform().SetLocalPosition({float(i * width), 0.0f, 0.0f});
    }
    for (int i = itemCount; i < before; ++i)
        destroyNamed(i);
}

template <typename Picture, typename Graphic>
void PictureSwitcher<Picture, Graphic>::Switch(const std::vector<std::shared_ptr<Picture>>& pictures, int to)
{
    // Asking for the current index does nothing, even if the list now holds another picture there.
    if (to == m_Index)
        return;
    Graphic* g = m_Graphic.Get();
    if (to < 0) {
        if (g)
            g->SetEnabled(false);
        m_Index = to;
        return;
    }
    // An index past the end is ignored whole: with 3 pictures, Switch(3) after Switch(1) keeps
    // picture 1 and still reports 1.
    if (std::size_t(to) >= pictures.size())
        return;
    if (g && m_Index < 0)
        g->SetEnabled(true);
    // The index advances even without a graphic, so CurrentIndex follows every accepted request.
    m_Index = to;
    if (!g)
        return;
    const auto& picture = pictures[std::size_t(to)];
    if constexpr (std::is_same_v<Picture, Engine::Sprite>)
        g->SetSprite(picture);
    else
        g->SetTexture(picture);
    // A null entry is still assigned to the graphic, but it has no size to take, so the rectangle
    // keeps its own.
    if (nativeSize && picture)
        if (auto* rect = this->template GetComponent<Engine::UIRect>()) {
            if constexpr (std::is_same_v<Picture, Engine::Sprite>)
                rect->SetSizeDelta({picture->GetRect().width, picture->GetRect().height});
            else
                rect->SetSizeDelta({float(picture->Width()), float(picture->Height())});
        }
}

// Switch is defined here and not in the header, so each picture type in use needs its
// instantiation here, or callers in other units would not link.
template class PictureSwitcher<Engine::Texture, Engine::RawImage>;
template class PictureSwitcher<Engine::Sprite, Engine::Image>;

void ImageSwitcher::Declare(Engine::ComponentDeclaration<ImageSwitcher>& d)
{
    d.Field("nativeSize", &ImageSwitcher::nativeSize)
        .Field("textures", &ImageSwitcher::textures)
        .Field("index", &ImageSwitcher::index);
    d.Method("SwitchImage",
             [](ImageSwitcher& s, const std::string& to) { s.SwitchImage(MessageInt(to, "ImageSwitcher.SwitchImage")); });
}

void SpriteSwitcher::Declare(Engine::ComponentDeclaration<SpriteSwitcher>& d)
{
    d.Field("nativeSize", &SpriteSwitcher::nativeSize)
        .Field("sprites", &SpriteSwitcher::sprites)
        .Field("index", &SpriteSwitcher::index);
    d.Method("SwitchSprite", [](SpriteSwitcher& s, const std::string& to) {
        s.SwitchSprite(MessageInt(to, "SpriteSwitcher.SwitchSprite"));
    });
}

void KWSpriteSheet::Declare(Engine::ComponentDeclaration<KWSpriteSheet>& d)
{
    d.Field("sprites", &KWSpriteSheet::sprites)
        .Field("FPS", &KWSpriteSheet::FPS)
        .Field("startFrame", &KWSpriteSheet::startFrame);
}

int KWSpriteSheet::FrameAt(double seconds) const
{
    const auto n = static_cast<long long>(sprites.size());
    if (n == 0)
        return 0;
    // The cast drops the partial frame: at 10 FPS, 0.25 seconds gives 2. The double remainder
    // below keeps a negative startFrame in range: with 4 sprites, startFrame -1 and t 0, the
    // remainder -1 plus 4 gives 3, the last sprite.
    const auto t = static_cast<long long>(seconds * double(FPS));
    return int(((startFrame + t) % n + n) % n);
}

void KWSpriteSheet::Start() { m_Image = GetComponent<Engine::Image>(); }

void KWSpriteSheet::Update()
{
    Engine::Image* image = m_Image.Get();
    // The negated comparison also stops on a NaN rate, which FPS <= 0 would let through.
    if (!image || !(FPS > 0.0f) || sprites.empty())
        return;
    // Headless runs load their scene as the clock starts.
    const auto& sprite = sprites[std::size_t(FrameAt(Engine::Time::TimeSinceStart()))];
    if (image->GetSprite() != sprite)
        image->SetSprite(sprite);
}

void KWGameAnimator::Declare(Engine::ComponentDeclaration<KWGameAnimator>& d)
{
    // A message without a text plays forward.
    d.Method("PlayTween", [](KWGameAnimator& a, const std::string& forward) {
        a.PlayTween(MessageBool(forward, true, "KWGameAnimator.PlayTween"));
    });
}

void CanvasScaleControl::Declare(Engine::ComponentDeclaration<CanvasScaleControl>& d)
{
    d.Method("RefreshScale", [](CanvasScaleControl& c, const std::string&) { c.RefreshScale(); });
}

void KWGameAnimator::PlayTween(bool forward)
{
    auto* tween = GetComponent<Engine::UITweener>();
    if (!tween) {
        Engine::Log::Warning("can't find tweener in :" + Name());
        return;
    }
    // The direction is given before the reset as well as after it, so the tween already has the
    // requested direction when it is rewound.
    tween->Play(forward);
    tween->ResetToBeginning();
    tween->Play(forward);
}

void KWTriggerCallback::OnTriggerEnter(Engine::Component* other)
{
    // Calling an empty std::function throws, so an unset callback is skipped.
    if (onEnter)
        onEnter(other);
}

void KWTriggerCallback::OnTriggerExit(Engine::Component* other)
{
    if (onExit)
        onExit(other);
}

void CanvasScaleControl::RefreshScale()
{
    const float ratio = float(Engine::Screen::Width()) / float(Engine::Screen::Height());
    if (ratio == lastScale)
        return;
    lastScale = ratio;
    // A screen wider than 16:9 fits the height, others the width: 2400x1080 is 2.22 and gives 1,
    // 1024x768 is 1.33 and gives 0.
    if (auto* scaler = GetComponent<Engine::CanvasScaler>())
        scaler->matchWidthOrHeight = ratio > defaultScale ? 1.0f : 0.0f;
}

void UICanvasScale::Declare(Engine::ComponentDeclaration<UICanvasScale>& d)
{
    d.Field("isPortrait", &UICanvasScale::isPortrait);
}

void UICanvasScale::Start()
{
    const int w = Engine::Screen::Width(), h = Engine::Screen::Height();
    const float ratio = float(w) / float(h);
    Engine::Log::Info(":::::::::::::::::::::Screen Size :::::::::::::::::::");
    Engine::Log::Info(fmt::format("width : {} height : {}", w, h));
    Engine::Log::Info(fmt::format("scale : {}", ratio));
    // Elongated means a long side at least 1.8 times the short one, in either orientation. In
    // landscape, 1920x1080 (1.78) matches 0 and 2400x1080 (2.22) matches 1; with isPortrait set
    // the results swap, so 1080x1920 matches 1 and 1080x2400 matches 0.
    const bool elongated = ratio >= 1.8f || float(h) / float(w) >= 1.8f;
    const float match = (isPortrait != elongated) ? 1.0f : 0.0f;
    // Held in a std::function so that the lambda can call itself by name; the walk is depth first
    // and starts with this object.
    std::function<void(SceneObject&)> walk = [&](SceneObject& o) {
        for (auto* s : o.GetComponents<Engine::CanvasScaler>())
            s->matchWidthOrHeight = match;
        for (std::size_t i = 0; i < o.GetTransform().ChildCount(); ++i)
            walk(o.GetTransform().GetChild(i)->GetSceneObject());
    };
    walk(GetSceneObject());
}

} // namespace KWFramework
