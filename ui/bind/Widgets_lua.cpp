// The client's tweens and small widgets.
//   local n = LuaHelper.GetChildTweenNumber(panel.transform, "Score")
//   n.from = 0 ; n.to = 1200 ; n:ResetToBeginning() ; n:PlayForward()
//   local d = hero:AddComponent("KWTweenDirector")
//   d:Init()
//   d:AddNextPosition(Vector3(3, 0, 0), 0, 0.5, function() print("there") end, 2)
//   d:AddNextRotation(Vector3(0, 90, 0), 0.2, 0.3, nil)
//   d:Play()
//   bar:GetComponent("NodeBar"):SetCount(3)
//   icon:GetComponent("SpriteSwitcher"):SwitchSprite(-1)      -- hides
//   zone:AddComponent("KWTriggerCallback"):SetOnEnter(function(other) print(other.name) end)
#include "ui/bind/Bindings.h"

#include "engine/ui/Graphic.h"
#include "luart/Binder.h"
#include "ui/KWTweens.h"
#include "ui/SmallWidgets.h"
#include "ui/UITweenHelper.h"

#include <functional>
#include <optional>
#include <vector>

namespace KWFramework::bind {

namespace {

// Turns a list of handles into plain pointers for scripts. Length and order are kept, and a handle
// whose Get() gives null stays as a null entry, so positions still match the component's own list.
template <class H>
auto Resolve(const std::vector<H>& handles)
{
    using T = std::remove_pointer_t<decltype(handles[0].Get())>;
    // handles[0] above stands inside decltype and isn't evaluated, so an empty list is fine and
    // gives an empty result.
    std::vector<T*> out;
    for (const auto& h : handles)
        out.push_back(h.Get());
    return out;
}

// The way back, for setters: three pointers give three handles in the same order. The component
// gets a list of its own, so a script that later changes the table it assigned must assign it
// again.
template <class T>
std::vector<Engine::Handle<T>> Handles(const std::vector<T*>& objects)
{
    return {objects.begin(), objects.end()};
}

} // namespace

void BindWidgets(LuaRT::State& state)
{
    using Engine::Component;
    using Engine::SceneObject;
    using Engine::Transform;
    using Engine::UITweener;
    using Engine::Vector3;
    Engine::ComponentRegistry::Register<TweenNumber>();
    Engine::ComponentRegistry::Register<TweenFillAmount>();
    Engine::ComponentRegistry::Register<TweenCurve>();
    Engine::ComponentRegistry::Register<TweenScrollItem>();
    Engine::ComponentRegistry::Register<TweenGroup>();
    Engine::ComponentRegistry::Register<KWTweenDirector>();
    Engine::ComponentRegistry::Register<NodeBar>();
    Engine::ComponentRegistry::Register<KWItemCloner>();
    Engine::ComponentRegistry::Register<ImageSwitcher>();
    Engine::ComponentRegistry::Register<SpriteSwitcher>();
    Engine::ComponentRegistry::Register<KWSpriteSheet>();
    Engine::ComponentRegistry::Register<KWGameAnimator>();
    Engine::ComponentRegistry::Register<KWTriggerCallback>();
    Engine::ComponentRegistry::Register<CanvasScaleControl>();
    Engine::ComponentRegistry::Register<UICanvasScale>();
    Engine::ComponentRegistry::Register<UITweenHelper>(); // authoring only: known to templates, not to scripts

    LuaRT::Class<TweenNumber>(state, "TweenNumber", "A number counting in the text of its object.")
        .Base<UITweener>()
        .Property("from", "Start number.", &TweenNumber::From, &TweenNumber::SetFrom)
        .Property("to", "End number.", &TweenNumber::To, &TweenNumber::SetTo)
        .Field("isInteger", "Whole numbers rounded up instead of two decimals.", &TweenNumber::isInteger)
        .Property("value", "The number the text shows (0 when it is not one).", &TweenNumber::Value,
                  &TweenNumber::SetValue)
        .Method("SetStartToCurrentValue", "from becomes the number shown.", &TweenNumber::SetStartToCurrentValue)
        .Method("SetEndToCurrentValue", "to becomes the number shown.", &TweenNumber::SetEndToCurrentValue);
    LuaRT::Class<TweenFillAmount>(state, "TweenFillAmount", "The fill amount of the image of its object.")
        .Base<UITweener>()
        .Property("from", "Start fill amount.", &TweenFillAmount::From, &TweenFillAmount::SetFrom)
        .Property("to", "End fill amount (the image clamps to 0..1).", &TweenFillAmount::To, &TweenFillAmount::SetTo)
        .Property("value", "The image's fill amount.", &TweenFillAmount::Value, &TweenFillAmount::SetValue)
        .Method("SetStartToCurrentValue", "from becomes the fill amount.", &TweenFillAmount::SetStartToCurrentValue)
        .Method("SetEndToCurrentValue", "to becomes the fill amount.", &TweenFillAmount::SetEndToCurrentValue);
    LuaRT::Class<TweenCurve>(state, "TweenCurve", "Its object travelling along a curve.")
        .Base<UITweener>()
        .Property(
            "curve", "The curve travelled.", [](const TweenCurve& t) { return t.curve.Get(); },
            [](TweenCurve& t, Curve* c) { t.curve = c; })
        .Property(
            "lookAtTarget", "Transform the object keeps facing, or nil.",
            [](const TweenCurve& t) { return t.lookAtTarget.Get(); },
            [](TweenCurve& t, Transform* target) { t.lookAtTarget = target; })
        .Field("lookAtDirection", "Without a target, face along the curve.", &TweenCurve::lookAtDirection)
        .Field("softLook", "Turn gradually.", &TweenCurve::softLook)
        .Field("lookStrength", "Turning rate when turning gradually.", &TweenCurve::lookStrength)
        .Field("roll", "Degrees about the forward axis held while travelling.", &TweenCurve::roll)
        .Method("UpdateCurve", "Places and turns the object for factor t (0 to 1).", &TweenCurve::UpdateCurve);
    LuaRT::Class<TweenScrollItem>(state, "TweenScrollItem", "Items rolling downward like a reel, rebound as they wrap.")
        .Base<UITweener>()
        .Field("from", "Local position of the bottom slot.", &TweenScrollItem::from)
        .Field("scrollCount", "Item steps one play rolls.", &TweenScrollItem::scrollCount)
        .Field("space", "Gap between items.", &TweenScrollItem::space)
        .Field("itemSize", "Item height.", &TweenScrollItem::itemSize)
        .Property(
            "onChange", "function(transform, index) called when an item is rebound (reads back the function).",
            [](const TweenScrollItem& t) { return t.onChange; },
            [](TweenScrollItem& t, std::function<void(Transform*, int)> f) { t.onChange = std::move(f); })
        .Property(
            "items", "The item transforms, top first.", [](const TweenScrollItem& t) { return Resolve(t.items); },
            [](TweenScrollItem& t, std::vector<Transform*> v) { t.items = Handles(v); })
        .Method("PlayForward", "Rolls scrollCount steps from the top index 0.", &TweenScrollItem::PlayForward);
    LuaRT::Class<TweenGroup>(state, "TweenGroup", "Plays every tween of one group number under its object.")
        .Base<Component>()
        .Field("tweenGroup", "The group number.", &TweenGroup::tweenGroup)
        .Property("children", "The tweens of the group, found when created.",
                  [](const TweenGroup& g) { return Resolve(g.children); })
        .Method("Collect", "Finds the members again (they are found once when created).", &TweenGroup::Collect)
        .Method("ResetToBeginning", "Resets every member.", &TweenGroup::ResetToBeginning)
        .Method("PlayForward", "Plays every member forward.", &TweenGroup::PlayForward)
        .Method("PlayReverse", "Plays every member in reverse.", &TweenGroup::PlayReverse)
        .Method("Stop", "Stops every member.", &TweenGroup::Stop);
    LuaRT::Class<KWTweenDirector>(state, "KWTweenDirector", "Queued moves and turns of one actor, each channel in order.")
        .Base<Component>()
        .Method("Init", "Prepares the channels (optionally placing the actor at pos and rot first).",
                [](KWTweenDirector& d) { d.Init(); },
                [](KWTweenDirector& d, Vector3 pos, Vector3 rot) { d.Init(pos, rot); })
        .Method("AddNextPosition", "Queues a move to a local position; callback may be nil; method defaults to linear.",
                [](KWTweenDirector& d, Vector3 pos, float delay, float duration, std::function<void()> cb,
                   std::optional<int> method) { d.AddNextPosition(pos, delay, duration, std::move(cb), method.value_or(0)); })
        .Method("AddNextRotation", "Queues a turn to local Euler angles; callback may be nil; method defaults to linear.",
                [](KWTweenDirector& d, Vector3 rot, float delay, float duration, std::function<void()> cb,
                   std::optional<int> method) { d.AddNextRotation(rot, delay, duration, std::move(cb), method.value_or(0)); })
        .Property(
            "m_actor", "The object moved (nil: the director's own, taken by Init).",
            [](const KWTweenDirector& d) { return d.m_actor.Get(); },
            [](KWTweenDirector& d, SceneObject* o) { d.m_actor = o; })
        .Method("Play", "Starts each idle channel's next move.", &KWTweenDirector::Play)
        .Method("Clear", "Drops the queued moves.", &KWTweenDirector::Clear)
        .Constant("TYPE_POSITION", "Channel of moves.", KWTweenDirector::TYPE_POSITION)
        .Constant("TYPE_ROTATION", "Channel of turns.", KWTweenDirector::TYPE_ROTATION);
    LuaRT::Class<NodeBar>(state, "NodeBar", "Shows the first count of a row of nodes.")
        .Base<Component>()
        .Field("width", "Spacing in x (negative: nodes stay where they are).", &NodeBar::width)
        .Field("count", "Nodes shown.", &NodeBar::count)
        .Property(
            "items", "The nodes.", [](const NodeBar& b) { return Resolve(b.items); },
            [](NodeBar& b, std::vector<SceneObject*> v) { b.items = Handles(v); })
        .Method("SetCount", "Shows the first value nodes (clamped to the row).", &NodeBar::SetCount);
    LuaRT::Class<SpriteSwitcher>(state, "SpriteSwitcher", "Shows one of several sprites in the image of its object.")
        .Base<Component>()
        .Field("nativeSize", "Take the sprite's size.", &SpriteSwitcher::nativeSize)
        .Field("sprites", "The sprites.", &SpriteSwitcher::sprites)
        .Field("index", "Free for scripts.", &SpriteSwitcher::index)
        .Method("SwitchSprite", "Shows sprite index (0-based; negative hides the image).", &SpriteSwitcher::SwitchSprite);
    LuaRT::Class<KWTriggerCallback>(state, "KWTriggerCallback", "Calls script functions when colliders enter or leave its trigger.")
        .Base<Component>()
        .Method("SetOnEnter", "The function called with the entering collider (nil: none).",
                [](KWTriggerCallback& t, std::function<void(Component*)> f) { t.onEnter = std::move(f); })
        .Method("SetOnExit", "The function called with the leaving collider (nil: none).",
                [](KWTriggerCallback& t, std::function<void(Component*)> f) { t.onExit = std::move(f); });
}

} // namespace KWFramework::bind
