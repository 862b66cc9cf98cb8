// KWScrollRect: a recycling scroll view.
//   local s = LuaHelper.GetComponent(panel, "List", "KWScrollRect")   -- or go:GetComponent("KWScrollRect")
//   s.itemTemplate = template ; s.itemNumber = 1 ; s.itemSpace = Vector2(0, 8)
//   s.changeCallback = function(item, index) item.transform:Find("Label").gameObject:GetComponent("TextLabel").text = names[index] end
//   s.totalCount = #names ; s:RefreshList()      -- or s:RefreshList(topIndex)
//   s.onCenter = function(index) print("centred", index) end
//   local id = s.onValueChanged:AddListener(function(pos) print(pos.y) end)
#include "ui/bind/Bindings.h"

#include "engine/scene/SceneObject.h"
#include "luart/Binder.h"
#include "luart/bind/UIEventRef.h"
#include "ui/KWScrollRect.h"

namespace KWFramework::bind {

// Binds the helper types that a script meets through a view first, the event handle and the
// movement constants, and then the view itself. A member given as a Field is read and written
// directly, with no setter to react, so a script that changes totalCount calls RefreshList
// afterwards, as in the usage above. A Property runs the given functions instead, as viewport does
// to ask for a layout rebuild. One with just a getter, such as curTopIndex, itemCount or isInit,
// cannot be assigned.
void BindKWScrollRect(LuaRT::State& state)
{
    using Engine::SceneObject;
    using Engine::UIRect;
    using Engine::Vector2;
    using S = KWScrollRect;
    using ValueRef = LuaRT::bind::UIEventRef<S, Vector2>;
    // The handle pairs a view with a pointer to its event member. Reading onValueChanged builds
    // one for the view at hand, so AddListener works on the event inside that view. The property
    // has no setter: a script can add a listener but cannot replace the whole event and so drop
    // the listeners that others added. The template arguments must be the same here and in
    // ValueRef, or the property would return a type that is not bound here.
    LuaRT::bind::BindUIEventRef<S, Vector2>(state, "ScrollRectEvent", "A scroll view's value-changed event: function(normalizedPosition).");
    // The constants are taken from the C++ enumerators and cast to int, so they follow the enum if
    // it is reordered. The numbers in the help text of movementType below are plain words and must
    // then be changed by hand.
    LuaRT::Enum(state, "MovementType", "How a scroll view's content behaves at its edges (KWScrollRect.movementType).")
        .Value("Unrestricted", "No edges and no centring.", int(S::MovementType::Unrestricted))
        .Value("Elastic", "Pulled past an edge, it springs back.", int(S::MovementType::Elastic))
        .Value("Clamped", "Never passes an edge.", int(S::MovementType::Clamped));
    // Mind the two index bases: curTopIndex counts data items from 0, while changeCallback,
    // onCenter, Next and Previous count from 1, so with curTopIndex at 6 the first bound item is
    // filled for index 7. RefreshList without an argument passes -1, which stands for leaving the
    // window where it is, and handleScrollRectValueChange without one passes (0, 0). Reading a
    // callback tells only whether one is set, and assigning replaces it, so a script that wants to
    // chain to an earlier callback must keep that function itself.
    LuaRT::Class<S>(state, "KWScrollRect", "A scroll view that shows a list of any length with a fixed pool of items.")
        .Base<Engine::Component>()
        .Property("content", "The moving content rectangle.", &S::Content, &S::SetContent)
        .Property("viewport", "The visible window (writing it asks for a layout rebuild).", &S::Viewport, &S::SetViewport)
        .Field("horizontal", "Scrolls along x.", &S::m_Horizontal)
        .Field("vertical", "Scrolls along y.", &S::m_Vertical)
        .Field("movementType", "A MovementType: 0 unrestricted, 1 elastic, 2 clamped.", &S::m_MovementType)
        .Field("elasticity", "Smooth time in seconds of the pull back to an edge or the centre.", &S::m_Elasticity)
        .Field("inertia", "Whether the content keeps moving after a drag.", &S::m_Inertia)
        .Field("decelerationRate", "Fraction of the velocity left after a second of free motion.", &S::m_DecelerationRate)
        .Field("scrollSensitivity", "Multiplier of wheel steps.", &S::m_ScrollSensitivity)
        .Property("onValueChanged", "The value-changed event.", [](S& s) { return ValueRef{&s, &S::m_OnValueChanged}; })
        .Property("velocity", "Content velocity in units per second.", &S::Velocity, &S::SetVelocity)
        .Property("normalizedPosition", "Scroll position, 0 to 1 on each axis.", &S::NormalizedPosition,
                  [](S& s, Vector2 v) { s.SetNormalizedPosition(v); })
        .Property("horizontalNormalizedPosition", "Scroll position along x, 0 to 1.", &S::HorizontalNormalizedPosition,
                  &S::SetHorizontalNormalizedPosition)
        .Property("verticalNormalizedPosition", "Scroll position along y, 0 to 1.", &S::VerticalNormalizedPosition,
                  &S::SetVerticalNormalizedPosition)
        .Method("SetHorizontalNormalizedPosition", "Same as writing horizontalNormalizedPosition.", &S::SetHorizontalNormalizedPosition)
        .Method("SetVerticalNormalizedPosition", "Same as writing verticalNormalizedPosition.", &S::SetVerticalNormalizedPosition)
        .Method("StopMovement", "Sets the velocity to zero.", &S::StopMovement)
        .Method("IsActive", "Whether it is active and has content.", [](const S& s) { return s.IsActive(); })
        .Method("Next", "Glides to the next item; returns its 1-based index.", &S::Next)
        .Method("Previous", "Glides to the previous item; returns its 1-based index.", &S::Previous)
        .Method("RefreshList", "Binds every item again; with topIdx, first moves the window to start there.",
                [](S& s, std::optional<int> top) { s.RefreshList(top.value_or(-1)); })
        .Method("handleScrollRectValueChange", "Recycles lines for the content's position (the value-changed listener).",
                [](S& s, std::optional<Vector2> p) { s.handleScrollRectValueChange(p.value_or(Vector2(0.0f))); })
        .Property("onCenter", "function(index): told the 1-based index under the centre when it changes (reads: whether set).",
                  [](const S& s) { return bool(s.onCenter); }, [](S& s, std::function<void(int)> f) { s.onCenter = std::move(f); })
        .Property("createCallback", "function(item, slot): called once per pool item at set-up (reads: whether set).",
                  [](const S& s) { return bool(s.createCallback); },
                  [](S& s, std::function<void(SceneObject*, int)> f) { s.createCallback = std::move(f); })
        .Property("changeCallback", "function(item, index): fill the item for the 1-based data index (reads: whether set).",
                  [](const S& s) { return bool(s.changeCallback); },
                  [](S& s, std::function<void(SceneObject*, int)> f) { s.changeCallback = std::move(f); })
        .Field("DebugMode", "A flag scripts may use; nothing depends on it.", &S::DebugMode)
        .Property("itemTemplate", "The item the pool clones.", [](const S& s) { return s.itemTemplate.Get(); },
                  [](S& s, SceneObject* o) { s.itemTemplate = o; })
        .Field("itemSpace", "Gap between neighbouring items in x and y.", &S::itemSpace)
        .Field("totalCount", "Number of data items.", &S::totalCount)
        .Field("itemNumber", "Items per line across the scroll axis.", &S::itemNumber)
        .Field("centerOnChild", "Snap the item nearest the centre to the centre.", &S::centerOnChild)
        .Field("padding", "Inner margin of the content.", &S::padding)
        .Property("curTopIndex", "First data index (0-based) of the bound window.", &S::CurTopIndex)
        .Property("itemCount", "Size of the item pool.", &S::ItemCount)
        .Property("isInit", "Whether the pool has been set up.", &S::IsInit);
}

} // namespace KWFramework::bind
