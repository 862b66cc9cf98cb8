/*
 * Runs a scroll view that shows a long list through a fixed pool of recycled item objects.
 * RefreshList must run first: it builds the pool through init and fills it from a starting index.
 * Drags, the wheel and LateUpdate then move the content, with CalculateOffset supplying the
 * correction towards an edge, a chosen item or the item under the centre. LateUpdate compares the
 * result with the previous state and raises m_OnValueChanged, whose listener moves lines that have
 * left the view to the other end of the pool. Positions and sizes are compared in the view's local
 * space, so UpdateBounds has to run before an offset is worked out.
 */
#include "ui/KWScrollRect.h"

#include "engine/core/Log.h"
#include "engine/core/Matrix.h"
#include "engine/core/Vectors.h"
#include "engine/runtime/Time.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Canvas.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace KWFramework {

using namespace Engine;

namespace {

// Vectors and boxes compare as the platform's do: equal within 1e-5.
bool Near(Vector2 a, Vector2 b) { return SqrMagnitude(a - b) < 1e-10f; }
bool Near(Vector3 a, Vector3 b) { return SqrMagnitude(a - b) < 1e-10f; }
bool Near(const UIBounds& a, const UIBounds& b) { return Near(a.center, b.center) && Near(a.size, b.size); }
bool IsZero(Vector2 v) { return Near(v, Vector2(0.0f)); }

// Gives null both for an empty reference and for an object without a UIRect, so callers have one
// test to make.
UIRect* RectOf(const ObjectRef& ref)
{
    SceneObject* o = ref.Get();
    return o ? o->GetComponent<UIRect>() : nullptr;
}

// Half away from zero, as the platform's rounding of the line coordinate.
int RoundAway(float m) { return m >= 0 ? int(std::trunc(m + 0.5f)) : int(std::trunc(m - 0.5f)); }

// A coordinate that cannot be computed (no item size yet) counts as 0, so
// an unset list reports the first item rather than an undefined number.
float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

} // namespace

void KWScrollRect::Declare(ComponentDeclaration<KWScrollRect>& d)
{
    d.Field("m_Content", &KWScrollRect::m_Content);
    d.Field("m_Horizontal", &KWScrollRect::m_Horizontal);
    d.Field("m_Vertical", &KWScrollRect::m_Vertical);
    // Held as an int, which is why the comparisons below cast the enumerators.
    d.Enum("m_MovementType", &KWScrollRect::m_MovementType,
           {{"Unrestricted", int(MovementType::Unrestricted)},
            {"Elastic", int(MovementType::Elastic)},
            {"Clamped", int(MovementType::Clamped)}});
    d.Field("m_Elasticity", &KWScrollRect::m_Elasticity);
    d.Field("m_Inertia", &KWScrollRect::m_Inertia);
    d.Field("m_DecelerationRate", &KWScrollRect::m_DecelerationRate);
    d.Field("m_ScrollSensitivity", &KWScrollRect::m_ScrollSensitivity);
    d.Field("m_Viewport", &KWScrollRect::m_Viewport);
    d.Event("m_OnValueChanged", &KWScrollRect::m_OnValueChanged);
    d.Field("DebugMode", &KWScrollRect::DebugMode);
    d.Field("itemTemplate", &KWScrollRect::itemTemplate);
    d.Field("itemSpace", &KWScrollRect::itemSpace);
    d.Field("totalCount", &KWScrollRect::totalCount);
    d.Field("itemNumber", &KWScrollRect::itemNumber);
    d.Field("centerOnChild", &KWScrollRect::centerOnChild);
    d.Field("padding", &KWScrollRect::padding);
}

UIRect* KWScrollRect::Content() const { return RectOf(m_Content); }
void KWScrollRect::SetContent(UIRect* content) { m_Content = content ? &content->GetSceneObject() : nullptr; }
UIRect* KWScrollRect::Viewport() const { return RectOf(m_Viewport); }

// Asks for a rebuild only while active; a disabled component registers itself again in OnEnable.
// The base class test is used because the override below would also demand content.
void KWScrollRect::SetViewport(UIRect* viewport)
{
    m_Viewport = viewport ? &viewport->GetSceneObject() : nullptr;
    if (UIBehaviour::IsActive()) {
        CanvasUpdateRegistry::RegisterCanvasElementForLayoutRebuild(this);
        SetDirty();
    }
}

// Falls back to the component's own rect when no viewport is set, so the result is null only if
// neither exists.
UIRect* KWScrollRect::ViewRect() const
{
    if (UIRect* v = Viewport())
        return v;
    return IsAttached() ? GetComponent<UIRect>() : nullptr;
}

// Requiring content here lets the drag and wheel handlers use Content() without a null test of
// their own.
bool KWScrollRect::IsActive() const { return UIBehaviour::IsActive() && Content() != nullptr; }

// Bounds

UIBounds KWScrollRect::GetBounds() const
{
    UIRect* content = Content();
    UIRect* view = ViewRect();
    if (!content || !view)
        return {};
    const auto corners = content->WorldCorners();
    const Matrix4x4 toView = view->GetTransform().WorldToLocalMatrix();
    // Starts inside out, so the first corner sets both ends. Taking the extremes of all corners
    // keeps the box aligned to the view's axes even if the content is rotated.
    Vector3 min(std::numeric_limits<float>::max()), max(-std::numeric_limits<float>::max());
    for (const auto& c : corners) {
        const Vector3 p = MultiplyPoint3x4(toView, c);
        min = glm::min(min, p);
        max = glm::max(max, p);
    }
    return {(min + max) * 0.5f, max - min};
}

void KWScrollRect::UpdateBounds()
{
    UIRect* view = ViewRect();
    if (view) {
        const Rect r = view->GetRect();
        m_ViewBounds = {Vector3(r.Center(), 0.0f), Vector3(r.Size(), 0.0f)};
    }
    m_ContentBounds = GetBounds();
    UIRect* content = Content();
    if (!content)
        return;
    // Content smaller than the view behaves as if it filled the view,
    // anchored at its pivot.
    Vector3 size = m_ContentBounds.size, centre = m_ContentBounds.center;
    const Vector2 pivot = content->Pivot();
    for (int axis = 0; axis < 2; ++axis) {
        const float excess = m_ViewBounds.size[axis] - size[axis];
        if (excess > 0) {
            // With pivot y = 1, a view 100 high and content 60 high, the excess is 40 and the
            // centre drops by 20: the top edge stays put and the box grows downwards. Without
            // this, short content would count as having left an edge.
            centre[axis] -= excess * (pivot[axis] - 0.5f);
            size[axis] = m_ViewBounds.size[axis];
        }
    }
    m_ContentBounds = {centre, size};
}

// The view's centre in content coordinates, measured from the top left pivot that init sets. A
// view 300 wide over content moved to x = -200 gives 150 + 200 = 350. On a locked axis it is
// simply half the view.
float KWScrollRect::CenterX() const
{
    UIRect* view = ViewRect();
    UIRect* content = Content();
    const float half = view ? view->GetRect().width * 0.5f : 0.0f;
    return m_Horizontal && content ? half - content->AnchoredPosition().x : half;
}

// As CenterX, but y falls towards the end of the list: a view 400 high over content raised by 250
// gives -200 - 250 = -450.
float KWScrollRect::CenterY() const
{
    UIRect* view = ViewRect();
    UIRect* content = Content();
    const float half = view ? view->GetRect().height * 0.5f : 0.0f;
    return m_Vertical && content ? -half - content->AnchoredPosition().y : -half;
}

Vector3 KWScrollRect::getLocalPositionByIndex(int index) const
{
    const int n = std::max(1, itemNumber);
    const int line = int(std::floor(float(index) / float(n)));
    const int slot = index % n;
    const int b = m_Vertical ? slot : line;
    const int c = m_Vertical ? line : slot;
    const float w = itemRect.width, h = itemRect.height;
    const float x = padding.x + w * (float(b) + 0.5f) + itemSpace.x * float(b);
    const float y = -padding.y - (float(c) + 0.5f) * h - float(c) * itemSpace.y;
    return {x, y, 0.0f};
}

// The inverse of getLocalPositionByIndex, giving 7 again for (150, -125) in that example. The
// result is not limited to the list: a point before the first line or past the last one gives an
// index outside 0 to totalCount - 1.
int KWScrollRect::getIndexByLocalPosition(float x, float y) const
{
    const float w = itemRect.width, h = itemRect.height;
    const float u = Finite((x - padding.x - 0.5f * w) / (w + itemSpace.x));
    const float v = Finite((padding.y + y + 0.5f * h) / (-h - itemSpace.y));
    // The line goes to the nearest centre, while the slot is cut off. With two columns the view's
    // centre lies at slot 0.5, and cutting picks the first column.
    const int line = RoundAway(m_Vertical ? v : u);
    const int slot = int(std::trunc(m_Vertical ? u : v));
    return line * std::max(1, itemNumber) + slot;
}

// Softens an overrun so that it grows ever more slowly and stays below viewSize, keeping its sign.
// An overrun of 100 in a view of 400 becomes (1 - 1 / 1.1375) * 400, about 48.
float KWScrollRect::RubberDelta(float overStretching, float viewSize)
{
    return (1.0f - 1.0f / (std::fabs(overStretching) * 0.55f / viewSize + 1.0f)) * viewSize *
           (overStretching >= 0 ? 1.0f : -1.0f);
}

int KWScrollRect::IndexUnderCentre() const { return getIndexByLocalPosition(CenterX(), CenterY()); }

// Reports the centre item one-based, and only when it differs from the last one reported. Without
// an onCenter callback the remembered index stays as it was.
void KWScrollRect::notifyCenter()
{
    const int index = IndexUnderCentre();
    if (index != m_curCenterIndex && onCenter) {
        onCenter(index + 1);
        m_curCenterIndex = index;
    }
}

// Writes just the scroll axis of offset: the move that brings the nearest line's centre onto the
// view's centre. With CenterY at -200 and the item at -190 this is -10, which lowers the content
// by 10.
void KWScrollRect::CenterToChild(Vector2& offset)
{
    if (!centerOnChild)
        return;
    notifyCenter();
    const int index = IndexUnderCentre();
    const Vector3 p = getLocalPositionByIndex(index);
    if (m_Vertical)
        offset.y = CenterY() - p.y;
    else
        offset.x = CenterX() - p.x;
}

// Returns the correction to add after moving the content by delta. An edge overrun comes first,
// then a target set by Next or Previous, then centring on the nearest item. Unrestricted movement
// gets none of these, and no centre report from here either.
Vector2 KWScrollRect::CalculateOffset(Vector2 delta)
{
    Vector2 offset(0.0f);
    if (m_MovementType == int(MovementType::Unrestricted))
        return offset;
    Vector2 min(m_ContentBounds.Min()), max(m_ContentBounds.Max());
    const Vector2 viewMin(m_ViewBounds.Min()), viewMax(m_ViewBounds.Max());
    if (m_Horizontal) {
        min.x += delta.x;
        max.x += delta.x;
        // The left edge is tested first here and the top edge first below, so the start of the
        // list wins if both edges fall short.
        if (min.x > viewMin.x)
            offset.x = viewMin.x - min.x;
        else if (max.x < viewMax.x)
            offset.x = viewMax.x - max.x;
    }
    if (m_Vertical) {
        min.y += delta.y;
        max.y += delta.y;
        if (max.y < viewMax.y)
            offset.y = viewMax.y - max.y;
        else if (min.y > viewMin.y)
            offset.y = viewMin.y - min.y;
    }
    // During a drag the edge correction alone applies, since a pull towards an item would work
    // against the pointer. An overrun likewise has to be undone before any centring starts.
    if (m_Dragging || !IsZero(offset)) {
        notifyCenter();
        return offset;
    }
    // A zero m_destPos means that no target is set.
    if (IsZero(m_destPos)) {
        CenterToChild(offset);
        return offset;
    }
    offset = Vector2(CenterX() - m_destPos.x, CenterY() - m_destPos.y);
    // Within 0.1 units the target counts as reached and is dropped. The remaining offset is still
    // returned for this call, and later calls go back to centring.
    if (Magnitude(offset) < 0.1f)
        m_destPos = Vector2(0.0f);
    return offset;
}

// The single way by which dragging, the wheel and LateUpdate move the content. A locked axis keeps
// its present value, so callers may pass offsets for both axes. Bounds are refreshed after a real
// move, so that later reads match.
void KWScrollRect::SetContentAnchoredPosition(Vector2 position)
{
    UIRect* content = Content();
    if (!content)
        return;
    const Vector2 current = content->AnchoredPosition();
    if (!m_Horizontal)
        position.x = current.x;
    if (!m_Vertical)
        position.y = current.y;
    if (!Near(position, current)) {
        content->SetAnchoredPosition(position);
        UpdateBounds();
    }
}

// Only records the target; an Elastic view then eases towards it in LateUpdate. Returns the target
// one-based: with 10 items and index 3 under the centre the target is 4 and the result 5, while at
// index 9 it stays there and returns 10.
int KWScrollRect::Next()
{
    const int index = IndexUnderCentre();
    const int target = index < totalCount - 1 ? index + 1 : totalCount - 1;
    const Vector3 p = getLocalPositionByIndex(target);
    m_destPos = {p.x, p.y};
    return target + 1;
}

// The mirror of Next: it stops at index 0, for which it returns 1.
int KWScrollRect::Previous()
{
    const int index = IndexUnderCentre();
    const int target = index > 0 ? index - 1 : 0;
    const Vector3 p = getLocalPositionByIndex(target);
    m_destPos = {p.x, p.y};
    return target + 1;
}

// Pointer events: the primary button only.

void KWScrollRect::OnInitializePotentialDrag(PointerEventData& e)
{
    if (e.button != InputButton::Left)
        return;
    // A press stops a running fling at once, before it is known whether a drag follows.
    m_Velocity = Vector2(0.0f);
}

void KWScrollRect::OnBeginDrag(PointerEventData& e)
{
    if (e.button != InputButton::Left || !IsActive())
        return;
    UpdateBounds();
    // OnDrag works from this cursor position and the content position below, not from the previous
    // event, so rounding does not add up over a long drag.
    m_PointerStartLocalCursor = Vector2(0.0f);
    if (UIRect* view = ViewRect())
        RectTransformUtility::ScreenPointToLocalPointInRectangle(*view, e.position, m_PointerStartLocalCursor);
    m_ContentStartPosition = Content()->AnchoredPosition();
    m_Dragging = true;
}

void KWScrollRect::OnEndDrag(PointerEventData& e)
{
    if (e.button != InputButton::Left)
        return;
    // The velocity is kept, and LateUpdate carries it on as a fling when inertia is on.
    m_Dragging = false;
}

void KWScrollRect::OnDrag(PointerEventData& e)
{
    if (e.button != InputButton::Left || !IsActive())
        return;
    UIRect* view = ViewRect();
    Vector2 local;
    if (!view || !RectTransformUtility::ScreenPointToLocalPointInRectangle(*view, e.position, local))
        return;
    UpdateBounds();
    Vector2 position = m_ContentStartPosition + (local - m_PointerStartLocalCursor);
    // CalculateOffset expects a move relative to where the content is now, not relative to the
    // start of the drag.
    const Vector2 offset = CalculateOffset(position - Content()->AnchoredPosition());
    position += offset;
    // Adding the offset has pinned the content to the edge; an Elastic view now gets a softened
    // part of the overrun back. Pulled 100 past the edge of a 400 view, the offset is -100 and
    // RubberDelta about -48, so the content ends up 48 past it.
    if (m_MovementType == int(MovementType::Elastic)) {
        if (offset.x != 0)
            position.x -= RubberDelta(offset.x, m_ViewBounds.size.x);
        if (offset.y != 0)
            position.y -= RubberDelta(offset.y, m_ViewBounds.size.y);
    }
    SetContentAnchoredPosition(position);
}

void KWScrollRect::OnScroll(PointerEventData& e)
{
    if (!IsActive())
        return;
    EnsureLayoutHasRebuilt();
    UpdateBounds();
    Vector2 delta = e.scrollDelta;
    // Flipped so that a negative wheel y raises the content and brings later lines into view.
    delta.y *= -1;
    // With one scroll axis, the stronger wheel direction drives it, so a sideways wheel also
    // scrolls a vertical list. The other component is dropped.
    if (m_Vertical && !m_Horizontal) {
        if (std::fabs(delta.x) > std::fabs(delta.y))
            delta.y = delta.x;
        delta.x = 0;
    }
    if (m_Horizontal && !m_Vertical) {
        if (std::fabs(delta.y) > std::fabs(delta.x))
            delta.x = delta.y;
        delta.y = 0;
    }
    const Vector2 anchored = Content()->AnchoredPosition();
    Vector2 position = anchored + delta * m_ScrollSensitivity;
    // Clamped content is held at the edge right away. Elastic content may overrun here and is
    // drawn back by LateUpdate.
    if (m_MovementType == int(MovementType::Clamped))
        position += CalculateOffset(position - anchored);
    SetContentAnchoredPosition(position);
    UpdateBounds();
}

// The per-frame step, after every component's Update.

void KWScrollRect::LateUpdate()
{
    UIRect* content = Content();
    if (!content)
        return;
    EnsureLayoutHasRebuilt();
    UpdateBounds();
    // Unscaled time keeps the list moving while the game's time scale is zero.
    const float dt = Time::UnscaledDeltaTime();
    Vector2 offset = CalculateOffset(Vector2(0.0f));
    // During a drag OnDrag places the content, so springs and inertia wait until the pointer lets
    // go.
    if (!m_Dragging && (!IsZero(offset) || !IsZero(m_Velocity))) {
        const Vector2 anchored = content->AnchoredPosition();
        Vector2 position = anchored;
        for (int axis = 0; axis < 2; ++axis) {
            if (m_MovementType == int(MovementType::Elastic) && offset[axis] != 0) {
                // SmoothDamp both reads and changes the speed. Storing it back lets the spring
                // continue smoothly in the next frame and take over the speed of a fling that ran
                // past the edge.
                float speed = m_Velocity[axis];
                position[axis] = SmoothDamp(anchored[axis], anchored[axis] + offset[axis], speed, m_Elasticity,
                                            INFINITY_F, dt);
                m_Velocity[axis] = speed;
            } else if (m_Inertia) {
                // The rate is the share of speed left after one second, whatever the frame rate:
                // at 0.25, two steps of half a second each leave half. Below one unit per second
                // the axis stops, as the decay alone would never reach zero.
                m_Velocity[axis] *= std::pow(m_DecelerationRate, dt);
                if (std::fabs(m_Velocity[axis]) < 1)
                    m_Velocity[axis] = 0;
                position[axis] += m_Velocity[axis] * dt;
            } else {
                m_Velocity[axis] = 0;
            }
        }
        if (!IsZero(m_Velocity)) {
            if (m_MovementType == int(MovementType::Clamped)) {
                // The offset is worked out again for the moved position, because the one from the
                // start of the frame knew nothing of this step.
                offset = CalculateOffset(position - anchored);
                position += offset;
            }
            // When both the remaining distance and the speed are small, the content is set exactly
            // on the item under the centre and the motion ends, rather than creeping on by ever
            // smaller steps.
            if (centerOnChild && Magnitude(offset) < 0.5f && Magnitude(m_Velocity) < 0.5f) {
                m_Velocity = Vector2(0.0f);
                offset = Vector2(0.0f);
                const int index = IndexUnderCentre();
                const Vector3 p = getLocalPositionByIndex(index);
                Log::Info(fmt::format("index {} pos.x {} pos.y {}", index, p.x, p.y));
                Log::Info(fmt::format("centerX {} centerY {}", CenterX(), CenterY()));
                position = anchored + Vector2(CenterX() - p.x, CenterY() - p.y);
            }
            SetContentAnchoredPosition(position);
        }
    }
    // Measured only while dragging, so a fling keeps the speed of the drag.
    if (m_Dragging && m_Inertia && dt > 0) {
        // The blend smooths out jitter between frames: at 0.02 seconds, 20 percent of the new
        // measurement is taken in. Testing dt above guards the division.
        const Vector2 measured = (content->AnchoredPosition() - m_PrevPosition) / dt;
        m_Velocity = Lerp(m_Velocity, measured, dt * 10);
    }
    // Raised on any change of view, content box or position, so a resize also reaches the listener
    // that recycles items.
    if (!Near(m_ViewBounds, m_PrevViewBounds) || !Near(m_ContentBounds, m_PrevContentBounds) ||
        !Near(content->AnchoredPosition(), m_PrevPosition)) {
        m_OnValueChanged.Invoke(NormalizedPosition());
        UpdatePrevData();
    }
}

void KWScrollRect::UpdatePrevData()
{
    UIRect* content = Content();
    m_PrevPosition = content ? content->AnchoredPosition() : Vector2(0.0f);
    m_PrevViewBounds = m_ViewBounds;
    m_PrevContentBounds = m_ContentBounds;
}

// Normalized positions

float KWScrollRect::HorizontalNormalizedPosition()
{
    UpdateBounds();
    // 0 is the left end and 1 the right. Content 1100 wide starting 200 left of a 300 wide view
    // gives 200 / 800 = 0.25. Equal sizes, which is what UpdateBounds makes of short content, are
    // handled apart to avoid dividing by zero.
    const float contentSize = m_ContentBounds.size.x, viewSize = m_ViewBounds.size.x;
    if (contentSize <= viewSize)
        return m_ViewBounds.Min().x > m_ContentBounds.Min().x ? 1.0f : 0.0f;
    return (m_ViewBounds.Min().x - m_ContentBounds.Min().x) / (contentSize - viewSize);
}

float KWScrollRect::VerticalNormalizedPosition()
{
    UpdateBounds();
    // Measured from the lower edges, so 0 is the bottom of the content and 1 its top: a vertical
    // list stands at 1 when it shows its first line.
    const float contentSize = m_ContentBounds.size.y, viewSize = m_ViewBounds.size.y;
    if (contentSize <= viewSize)
        return m_ViewBounds.Min().y > m_ContentBounds.Min().y ? 1.0f : 0.0f;
    return (m_ViewBounds.Min().y - m_ContentBounds.Min().y) / (contentSize - viewSize);
}

Vector2 KWScrollRect::NormalizedPosition() { return {HorizontalNormalizedPosition(), VerticalNormalizedPosition()}; }

void KWScrollRect::SetNormalizedPosition(Vector2 value)
{
    SetNormalizedPosition(value.x, 0);
    SetNormalizedPosition(value.y, 1);
}

void KWScrollRect::SetNormalizedPosition(float value, int axis)
{
    EnsureLayoutHasRebuilt();
    UpdateBounds();
    UIRect* content = Content();
    if (!content)
        return;
    // The reverse of the getters: with 800 hidden and a value of 0.25, the content's lower bound
    // must lie 200 before the view's. The local position is then shifted by the difference between
    // wanted and present bound.
    const float hidden = m_ContentBounds.size[axis] - m_ViewBounds.size[axis];
    const float wantedMin = m_ViewBounds.Min()[axis] - value * hidden;
    Vector3 local = content->LocalPosition();
    const float newLocal = local[axis] + wantedMin - m_ContentBounds.Min()[axis];
    // Tiny differences are ignored. After a real move the axis speed is cleared, so that a fling
    // does not carry the content away from the requested place.
    if (std::fabs(local[axis] - newLocal) > 0.01f) {
        local[axis] = newLocal;
        content->SetLocalPosition(local);
        m_Velocity[axis] = 0;
        UpdateBounds();
    }
}

// Layout participation

void KWScrollRect::EnsureLayoutHasRebuilt()
{
    // Needed until the first rebuild after enabling, because sizes are not yet valid before it.
    // During a running rebuild it must not force another one.
    if (!m_HasRebuiltLayout && !CanvasUpdateRegistry::IsRebuildingLayout())
        Canvas::ForceUpdateCanvases();
}

void KWScrollRect::Rebuild(CanvasUpdate step)
{
    if (step != CanvasUpdate::PostLayout)
        return;
    // Sizes are final at this step. Recording them as the previous state as well keeps the layout
    // pass itself from being reported as a scroll.
    UpdateBounds();
    UpdatePrevData();
    m_HasRebuiltLayout = true;
}

void KWScrollRect::SetLayoutHorizontal() { m_Tracker.Clear(); }

void KWScrollRect::SetLayoutVertical()
{
    // Stores the raw boxes without UpdateBounds' filling of short content; the PostLayout step of
    // Rebuild replaces them.
    if (UIRect* view = ViewRect()) {
        const Rect r = view->GetRect();
        m_ViewBounds = {Vector3(r.Center(), 0.0f), Vector3(r.Size(), 0.0f)};
    }
    m_ContentBounds = GetBounds();
}

void KWScrollRect::SetDirty()
{
    if (!UIBehaviour::IsActive())
        return;
    if (UIRect* r = GetUIRect())
        LayoutRebuilder::MarkLayoutForRebuild(*r);
}

void KWScrollRect::OnRectTransformDimensionsChange() { SetDirty(); }

void KWScrollRect::OnEnable() { CanvasUpdateRegistry::RegisterCanvasElementForLayoutRebuild(this); }

void KWScrollRect::OnDisable()
{
    CanvasUpdateRegistry::UnRegisterCanvasElementForRebuild(this);
    // Makes the next use after enabling wait for a fresh layout.
    m_HasRebuiltLayout = false;
    m_Tracker.Clear();
    m_Velocity = Vector2(0.0f);
    // Marked directly, since SetDirty does nothing once the component no longer counts as active.
    if (UIRect* r = GetUIRect())
        LayoutRebuilder::MarkLayoutForRebuild(*r);
}

// The item pool

SceneObject* KWScrollRect::ItemAt(int slot) const
{
    // slot is a place in the pool, not a list index. A slot out of range gives null.
    return slot >= 0 && slot < int(itemArray.size()) ? itemArray[std::size_t(slot)].Get() : nullptr;
}

// Builds the pool once. A failed check leaves isInit false, so the next RefreshList tries again;
// the listener is added after the checks, so failed attempts do not pile up listeners.
void KWScrollRect::init()
{
    SceneObject* tmpl = itemTemplate.Get();
    UIRect* viewport = Viewport();
    UIRect* content = Content();
    if (!tmpl || !viewport || !content) {
        Log::Error(fmt::format("KWScrollRect {}: RefreshList needs itemTemplate, viewport and content{}{}{}", Name(),
                               tmpl ? "" : " (no itemTemplate)", viewport ? "" : " (no viewport)",
                               content ? "" : " (no content)"));
        return;
    }
    auto* tmplRect = tmpl->GetComponent<UIRect>();
    const Rect r = tmplRect ? tmplRect->GetRect() : Rect{};
    const float stride = m_Horizontal ? r.width + itemSpace.x : r.height + itemSpace.y;
    // Written as a negated comparison so that a stride that is not a number is refused too. The
    // stride is a divisor below.
    if (itemNumber < 1 || !(stride > 0)) {
        Log::Error(fmt::format("KWScrollRect {}: itemNumber must be at least 1 and the item larger than nothing "
                               "(itemNumber {}, stride {})",
                               Name(), itemNumber, stride));
        return;
    }
    // A template that has a parent is hidden, so that it does not show beside its clones; one
    // without a parent is left untouched.
    if (tmpl->GetTransform().Parent())
        tmpl->SetActive(false);
    itemRect = r;
    m_OnValueChanged.AddListener([this](Vector2 p) { handleScrollRectValueChange(p); });
    // The item formulas measure from the top left corner, x to the right and y downwards as
    // negative values, so both pivots must lie there.
    viewport->SetPivot({0.0f, 1.0f});
    content->SetPivot({0.0f, 1.0f});
    const Vector2 view = viewport->Size();
    const float n = float(itemNumber);
    int lines;
    if (m_Horizontal) {
        lines = int(std::ceil(view.x / stride));
        // Centres a line across the scroll direction, replacing the configured padding on that
        // axis. In the vertical case, a 300 wide view with two 100 wide items 20 apart gets (300 -
        // 200 - 20) / 2 = 40 on each side.
        padding.y = (view.y - r.height * n - itemSpace.y * (n - 1)) * 0.5f;
    } else {
        lines = int(std::ceil(view.y / stride));
        padding.x = (view.x - r.width * n - itemSpace.x * (n - 1)) * 0.5f;
    }
    // One line more than fits, because a view between two lines shows part of both. A view 450
    // high with a stride of 100 and three items a line needs (5 + 1) * 3 = 18 items.
    itemCount = itemNumber * (std::max(0, lines) + 1);
    itemArray.assign(std::size_t(itemCount), {});
    for (int s = 0; s < itemCount; ++s) {
        SceneObject* clone = SceneObject::Clone(*tmpl, &content->GetTransform());
        // Names and createCallback count from 1, while pool slots count from 0.
        clone->SetName(tmpl->Name() + std::to_string(s + 1));
        Place(*clone, s);
        clone->SetActive(true);
        itemArray[std::size_t(s)] = clone;
        if (createCallback)
            createCallback(clone, s + 1);
    }
    isInit = true;
}

void KWScrollRect::Place(SceneObject& item, int index) const
{
    item.GetTransform().SetLocalPosition(getLocalPositionByIndex(index));
}

float KWScrollRect::TopItemCenterPosX() const
{
    // Distance from the content's left edge to the centre of the line that holds curTopIndex.
    const int l = int(std::floor(float(curTopIndex) / float(std::max(1, itemNumber))));
    return padding.x + (float(l) + 0.5f) * itemRect.width + float(l) * itemSpace.x;
}

float KWScrollRect::TopItemCenterPosY() const
{
    // Counted downwards as a positive number, unlike the y of getLocalPositionByIndex.
    const int l = int(std::floor(float(curTopIndex) / float(std::max(1, itemNumber))));
    return padding.y + (float(l) + 0.5f) * itemRect.height + float(l) * itemSpace.y;
}

void KWScrollRect::resetContent()
{
    UIRect* content = Content();
    if (!content)
        return;
    // A count below zero is an empty list.
    const float lines = std::ceil(float(std::max(0, totalCount)) / float(std::max(1, itemNumber)));
    Vector2 size = content->SizeDelta();
    if (m_Horizontal) {
        content->SetAnchorMin({0, 0});
        content->SetAnchorMax({0, 1});
        content->SetPivot({0, 1});
        // Only the scroll axis is sized; the anchors stretch the content along the other one.
        size.x = (itemRect.width + itemSpace.x) * lines + 2 * padding.x;
    } else {
        content->SetAnchorMin({0, 1});
        content->SetAnchorMax({1, 1});
        content->SetPivot({0, 1});
        size.y = (itemRect.height + itemSpace.y) * lines + 2 * padding.y;
    }
    content->SetSizeDelta(size);
}

// index is one-based here, unlike the indexes used for placing.
void KWScrollRect::Bind(SceneObject* item, int index)
{
    if (changeCallback)
        changeCallback(item, index);
}

// topIdx is zero-based. A negative value, or the present top index, refreshes the items without
// moving the content.
void KWScrollRect::RefreshList(int topIdx)
{
    if (!isInit)
        init();
    if (!isInit)
        return;
    UIRect* content = Content();
    if (topIdx >= 0 && topIdx != curTopIndex) {
        curTopIndex = topIdx;
        Vector3 local = content->LocalPosition();
        // Taking half an item off the line's centre puts its leading edge on the view's edge. With
        // items 90 high, a spacing of 10, one per line and no padding, index 5 has its centre at
        // 545 and the content moves to y = 500.
        if (m_Horizontal)
            local.x = -(TopItemCenterPosX() - itemRect.width * 0.5f);
        else
            local.y = TopItemCenterPosY() - itemRect.height * 0.5f;
        content->SetLocalPosition(local);
    }
    resetContent();
    for (int i = 0; i < int(itemArray.size()); ++i) {
        // List index d always uses slot d % itemCount; the recycling below relies on this. With 18
        // items and top index 6, step 15 is list index 21 in slot 3.
        const int d = curTopIndex + i;
        SceneObject* item = itemArray[std::size_t(d % itemCount)].Get();
        if (!item)
            continue;
        Place(*item, d);
        if (d < totalCount) {
            Bind(item, d + 1);
            // Looked up again because the change callback may have destroyed the item.
            if (itemArray[std::size_t(d % itemCount)].Get())
                item->SetActive(true);
        } else {
            item->SetActive(false);
        }
    }
    // Makes the centre item be reported again after a refresh, even if its index is the same.
    m_curCenterIndex = -1;
    notifyCenter();
}

void KWScrollRect::handleScrollRectValueChange(Vector2)
{
    // Before init there is no pool to recycle, and itemRect holds no size yet.
    UIRect* content = Content();
    if (!isInit || !content)
        return;
    // Only lines wholly outside the view move: the first line's centre is d
    // past the leading edge, so line k has left it once d - k * stride is at
    // least half an item. Rounding d / stride up instead would also take a
    // line that still shows and leave a gap where it was. The same count
    // holds at the other end, where the view is at most lines * stride long.
    const auto gone = [](float d, float stride, float half) {
        // For a distance of 250, a stride of 100 and half an item of 45 this gives floor(2.05) + 1
        // = 3: the line centres lie 250, 150 and 50 past the edge, and the next one is still
        // inside.
        return d < half ? 0 : int(std::floor((d - half) / stride)) + 1;
    };
    if (m_Horizontal) {
        const float stride = itemRect.width + itemSpace.x;
        // The first line's centre relative to the view's left edge: negative once it has passed
        // out to the left, positive when there is room before it.
        const float d = content->LocalPosition().x + TopItemCenterPosX();
        if (d < -stride / 2)
            headToTail(gone(-d, stride, itemRect.width / 2));
        else if (d > stride / 2)
            tailToHead(gone(d, stride, itemRect.width / 2));
    } else {
        const float stride = itemRect.height + itemSpace.y;
        // Positive once the first line's centre has risen above the view's top edge, so the signs
        // are the reverse of the horizontal case.
        const float d = content->LocalPosition().y - TopItemCenterPosY();
        if (d > stride / 2)
            headToTail(gone(d, stride, itemRect.height / 2));
        else if (d < -stride / 2)
            tailToHead(gone(-d, stride, itemRect.height / 2));
    }
}

void KWScrollRect::headToTail(int lines)
{
    const int n = lines * itemNumber;
    if (n < 1 || itemCount < 1)
        return;
    for (int i = 0; i < n; ++i) {
        const int top = curTopIndex;
        // The first item moves one pool length on, which is the same slot: in a pool of 6 with top
        // index 4, slot 4 goes from list index 4 to 10.
        const int e = top + itemCount;
        SceneObject* item = itemArray[std::size_t(top % itemCount)].Get();
        if (item) {
            if (e < totalCount) {
                Place(*item, e);
                item->SetActive(true);
                Bind(item, e + 1);
            } else {
                item->SetActive(false);
            }
        }
        // Advances even when the item is missing or hidden past the end, so that slots and list
        // indexes stay in step.
        curTopIndex = top + 1;
    }
}

void KWScrollRect::tailToHead(int lines)
{
    const int n = itemNumber * lines;
    if (n <= 0 || itemCount < 1)
        return;
    for (int i = 0; i < n; ++i) {
        const int top = curTopIndex;
        const int p = top - 1;
        // Nothing comes before index 0, so the remaining steps are dropped.
        if (p < 0)
            break;
        // The slot of the new first index is that of the item now last in the pool. With a pool of
        // 6 and top index 4 it is slot 3, which moves from list index 9 back to 3.
        SceneObject* item = itemArray[std::size_t(((top - 1) % itemCount + itemCount) % itemCount)].Get();
        if (item) {
            if (p < totalCount) {
                Place(*item, p);
                item->SetActive(true);
                // top is p + 1, the one-based number of the item just placed.
                Bind(item, top);
            } else {
                item->SetActive(false);
            }
        }
        curTopIndex = top - 1;
    }
}

} // namespace KWFramework
