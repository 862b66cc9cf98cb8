// UIRect: the UI rectangle of a widget.
//   local r = go:GetComponent("UIRect")
//   r.anchorMin = Vector2(0, 1) ; r.pivot = Vector2(0, 1) ; r.sizeDelta = Vector2(200, 40)
//   r.anchoredPosition = Vector2(10, -10)
//   r:SetSizeWithCurrentAnchors(1, 300)          -- 0 horizontal, 1 vertical
//   r:SetInsetAndSizeFromParentEdge(2, 10, 40)   -- 0 left, 1 right, 2 top, 3 bottom
//   local x, y, w, h = r:GetRect()
#include "luart/Binder.h"
#include "luart/bind/Bindings.h"

#include "engine/scene/SceneObject.h"
#include "engine/ui/UIRect.h"

#include <tuple>
#include <vector>

namespace LuaRT::bind {

// Exposes the anchored layout rectangle of a widget to scripts. Anchors, pivot, offsets and sizes
// pass straight to UIRect's accessors. The lambdas turn engine structures into plain Lua-friendly
// results and turn integer axis and edge numbers into the engine's enums.
void BindUIRect(State& state)
{
    using Engine::UIRect;
    using Engine::Vector3;
    // size can only be read; a script changes it through sizeDelta, the offsets or the two sizing
    // methods. In SetSizeWithCurrentAnchors the axis is reduced to 0 or 1 before the cast, so 1
    // and 5 both mean vertical.
    Class<UIRect>(state, "UIRect", "The UI rectangle of a widget: anchors, pivot, size and anchored position.")
        .Base<Engine::Component>()
        .Property("anchorMin", "Lower-left anchor, a fraction of the parent's rectangle.", &UIRect::AnchorMin, &UIRect::SetAnchorMin)
        .Property("anchorMax", "Upper-right anchor, a fraction of the parent's rectangle.", &UIRect::AnchorMax, &UIRect::SetAnchorMax)
        .Property("pivot", "The widget's origin, a fraction of its size.", &UIRect::Pivot, &UIRect::SetPivot)
        .Property("sizeDelta", "Size beyond the anchored area (the size, when the anchors meet).", &UIRect::SizeDelta, &UIRect::SetSizeDelta)
        .Property("anchoredPosition", "The pivot's offset from where the anchors put it.", &UIRect::AnchoredPosition, &UIRect::SetAnchoredPosition)
        .Property("localPosition", "The transform's local position.", &UIRect::LocalPosition, &UIRect::SetLocalPosition)
        .Property("offsetMin", "Lower-left corner relative to the lower-left anchor.", &UIRect::OffsetMin, &UIRect::SetOffsetMin)
        .Property("offsetMax", "Upper-right corner relative to the upper-right anchor.", &UIRect::OffsetMax, &UIRect::SetOffsetMax)
        .Property("size", "Width and height.", &UIRect::Size)
        .Method("GetRect", "x, y, width, height in the object's own space.",
                [](const UIRect& r) {
                    // One copy is taken so that the four numbers come from the same rectangle.
                    const Engine::Rect x = r.GetRect();
                    // The tuple reaches Lua as four separate results, not as a table.
                    return std::make_tuple(x.x, x.y, x.width, x.height);
                })
        .Method("GetWorldCorners", "Bottom left, top left, top right, bottom right in world space.",
                [](const UIRect& r) {
                    // auto keeps the engine's container, whose order of corners is passed on
                    // unchanged.
                    auto c = r.WorldCorners();
                    // Copied into a vector of Vector3, so the script gets a snapshot that does not
                    // follow later moves.
                    return std::vector<Vector3>(c.begin(), c.end());
                })
        .Method("SetSizeWithCurrentAnchors", "Sets the size along an axis (0 horizontal, 1 vertical) keeping the anchors.",
                [](UIRect& r, int axis, float size) { r.SetSizeWithCurrentAnchors(Engine::RectAxis(axis != 0), size); })
        .Method("SetInsetAndSizeFromParentEdge", "Hangs it at a parent edge (0 left, 1 right, 2 top, 3 bottom), inset and sized.",
                [](UIRect& r, int edge, float inset, float size) {
                    // Casting an int to an enum checks nothing, so the range is tested first: 4 or
                    // -1 raises an error here, whereas an odd axis above is folded to vertical.
                    if (edge < 0 || edge > 3)
                        throw std::invalid_argument("the edge is 0 left, 1 right, 2 top or 3 bottom");
                    // From here edge is 0 to 3.
                    r.SetInsetAndSizeFromParentEdge(Engine::RectEdge(edge), inset, size);
                });
}

} // namespace LuaRT::bind
