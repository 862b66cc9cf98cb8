/*
 * Runs a horizontal carousel in which each item has a place v, from which the carousel derives its
 * x position, opacity and scale. Refresh collects the items from the container and sets the limits
 * by their number; dragging, snapping and gliding then shift the items by a common amount. The
 * wrap, the centre search and the end limits expect the item list to run in rising v. From five
 * items on, an item pushed past a limit moves to the other end of the list, while fewer items are
 * held or pulled back at the limits. The lists hold plain pointers, so destroyed items have to
 * leave them before use.
 */
#include "ui/ScrollFlow.h"

#include "engine/core/Log.h"
#include "engine/runtime/Time.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/UIRect.h"

#include <algorithm>
#include <cmath>

namespace KWFramework {

using namespace Engine;

namespace {
// A glide that ends on the last place sums many small steps, and float noise
// can put the item a hair past it; only an item past it by more wraps.
constexpr float WRAP_TOLERANCE = 1e-4f;

Graphic* GraphicOf(const ObjectRef& ref)
{
    SceneObject* o = ref.Get();
    return o ? o->GetComponent<Graphic>() : nullptr;
}

// Items destroyed behind the carousel's back drop out of its lists.
void Prune(std::vector<UI_Control_ScrollFlow_Item*>& items)
{
    std::erase_if(items, [](UI_Control_ScrollFlow_Item* i) { return !i || i->IsDestroyed(); });
}
} // namespace

// Item

void UI_Control_ScrollFlow_Item::Declare(ComponentDeclaration<UI_Control_ScrollFlow_Item>& d)
{
    d.Field("img", &UI_Control_ScrollFlow_Item::img);
    d.Field("imgList", &UI_Control_ScrollFlow_Item::imgList);
    d.Field("txtList", &UI_Control_ScrollFlow_Item::txtList);
    d.Field("v", &UI_Control_ScrollFlow_Item::v);
    d.Field("itemIndex", &UI_Control_ScrollFlow_Item::itemIndex);
}

// Remembers the colour img has at this moment. Refresh writes it back with a new alpha, so a
// colour given to img later is overwritten.
void UI_Control_ScrollFlow_Item::Init(UI_Control_ScrollFlow* flow)
{
    parent = flow;
    rect = GetComponent<UIRect>();
    if (Graphic* g = GraphicOf(img))
        color = g->GetColor();
}

void UI_Control_ScrollFlow_Item::OnDestroy()
{
    // The carousel may be gone before its items, and then there are no lists to leave.
    UI_Control_ScrollFlow* flow = parent.Get();
    if (!flow)
        return;
    std::erase(flow->Items, this);
    std::erase(flow->SortValues, this);
    if (flow->Current == this)
        flow->Current = nullptr;
    if (flow->moveItem == this)
        flow->moveItem = nullptr;
}

void UI_Control_ScrollFlow_Item::Drag(float value)
{
    v += value;
    Refresh();
}

void UI_Control_ScrollFlow_Item::Refresh()
{
    UI_Control_ScrollFlow* flow = parent.Get();
    if (!flow)
        return;
    Transform& t = GetTransform();
    Vector3 local = t.LocalPosition();
    // Only x follows v; y and z keep the values they have.
    local.x = flow->PositionOf(v);
    t.SetLocalPosition(local);
    p = local;
    const float opacity = flow->OpacityOf(v);
    color.a = opacity;
    if (Graphic* g = GraphicOf(img))
        g->SetColor(color);
    for (const auto* list : {&imgList, &txtList})
        for (const ObjectRef& ref : *list)
            if (Graphic* g = GraphicOf(ref)) {
                // Unlike img, these graphics keep whatever colour they have now, and only their
                // alpha is replaced.
                Color c = g->GetColor();
                c.a = opacity;
                g->SetColor(c);
            }
    const float scale = flow->ScaleOf(v);
    s = {scale, scale, 1.0f};
    t.SetLocalScale(s);
    // LateUpdate orders the items by this scale.
    sv = scale;
}

// Carousel

void UI_Control_ScrollFlow::Declare(ComponentDeclaration<UI_Control_ScrollFlow>& d)
{
    d.Field("Rect", &UI_Control_ScrollFlow::Rect);
    d.Field("Width", &UI_Control_ScrollFlow::Width);
    d.Field("MaxScale", &UI_Control_ScrollFlow::MaxScale);
    d.Field("StartValue", &UI_Control_ScrollFlow::StartValue);
    d.Field("AddValue", &UI_Control_ScrollFlow::AddValue);
    d.Field("VMin", &UI_Control_ScrollFlow::VMin);
    d.Field("VMax", &UI_Control_ScrollFlow::VMax);
    d.Field("PositionCurve", &UI_Control_ScrollFlow::PositionCurve);
    d.Field("ScaleCurve", &UI_Control_ScrollFlow::ScaleCurve);
    d.Field("ApaCurve", &UI_Control_ScrollFlow::ApaCurve);
    d.Field("_anim_speed", &UI_Control_ScrollFlow::_anim_speed);
    d.Method("Refresh", [](UI_Control_ScrollFlow& f, const std::string&) { f.Refresh(); });
    d.Method("ToNext", [](UI_Control_ScrollFlow& f, const std::string&) { f.ToNext(); });
    d.Method("ToBefore", [](UI_Control_ScrollFlow& f, const std::string&) { f.ToBefore(); });
}

void UI_Control_ScrollFlow::Live()
{
    // Destroyed items take themselves out (Item::OnDestroy); what is left
    // here are items whose destruction is still running.
    Prune(Items);
}

void UI_Control_ScrollFlow::Refresh()
{
    Log::Info("===================Refresh=================");
    Live();
    if (SceneObject* container = Rect.Get()) {
        Transform& t = container->GetTransform();
        for (std::size_t i = 0; i < t.ChildCount(); ++i) {
            Transform* child = t.GetChild(i);
            // ItemsOld names the transforms that Clear gave up for destruction. They can still be
            // children here and must not be listed again.
            if (std::find(ItemsOld.begin(), ItemsOld.end(), child) != ItemsOld.end())
                continue;
            SceneObject& o = child->GetSceneObject();
            if (!o.ActiveInHierarchy() || o.IsDestroyed())
                continue;
            auto* item = o.GetComponent<Item>();
            // An item listed by an earlier refresh keeps its place; listing
            // it again would give it two places, and a wrap erases both.
            if (!item || std::find(Items.begin(), Items.end(), item) != Items.end())
                continue;
            // The number shown is the child's position in the container, which counts skipped
            // children too and so can differ from its place in Items.
            if (child->ChildCount() > 0)
                if (auto* text = child->GetChild(0)->GetSceneObject().GetComponent<TextLabel>())
                    text->SetText(std::to_string(i));
            Items.push_back(item);
            item->Init(this);
            // The item is already in the list, hence the minus one: with StartValue 0.1 and
            // AddValue 0.2, the first three get 0.1, 0.3 and 0.5. This is added to the item's own
            // v, so a preset v shifts its place.
            item->v += StartValue + AddValue * float(Items.size() - 1);
            item->Refresh();
            // With places rising along the list no absolute value is needed: 0.1, 0.3 and 0.5 all
            // pass, 0.7 does not, and the last to pass, the centre item, remains Current.
            if (item->v - 0.5f < 0.05f)
                Current = item;
        }
    }
    // The limits follow the item count and replace any declared values once there is an item.
    // Beyond five, VMax grows by one step per item: seven items with AddValue 0.2 give 1.3.
    const std::size_t n = Items.size();
    if (n == 1 || n == 2) {
        VMin = 0.3f;
        VMax = 0.7f;
    } else if (n == 3) {
        VMin = 0.1f;
        VMax = 0.9f;
    } else if (n == 4) {
        VMin = -0.1f;
        VMax = 1.1f;
    } else if (n >= 5) {
        VMin = 0.1f;
        VMax = 0.9f + float(n - 5) * AddValue;
    }
    // Current can be null here, for example in an empty carousel, so listeners must accept that.
    MoveEnd.Invoke(Current);
    Check(1.0f);
    for (Item* item : Items)
        item->Refresh();
    // The exclusion lasts for one refresh only, so stale transform pointers are not compared
    // later.
    ItemsOld.clear();
}

void UI_Control_ScrollFlow::Clear()
{
    Live();
    ItemsOld.clear();
    // Recorded before the destruction is requested, so that a Refresh right after this can tell
    // the old children from new ones.
    for (Item* item : Items)
        ItemsOld.push_back(&item->GetTransform());
    for (Item* item : Items)
        Destroy(&item->GetSceneObject());
    Items.clear();
    Current = nullptr;
}

// The sign of change gives the direction of the last shift and so picks the end to test; zero
// tests nothing. moveItem is left at the last item that wrapped.
void UI_Control_ScrollFlow::Check(float change)
{
    Live();
    if (Items.size() < 5 || change == 0)
        return;
    if (change < 0) {
        GotoLaserItems.clear();
        for (Item* item : Items)
            if (item->v < VMin - AddValue * 0.5f) {
                GotoLaserItems.push_back(item);
                moveItem = item;
            }
        // Wrapping waits for a second pass because ToLaster reorders Items, which must not happen
        // while looping over it.
        for (Item* item : GotoLaserItems)
            ToLaster(item);
        GotoLaserItems.clear();
    } else {
        GotoFirstItems.clear();
        // Going from the back keeps the order of several wrapped items: with X and Y last, Y goes
        // to the front first and X then goes before it. The front item itself is not tested.
        for (std::size_t i = Items.size() - 1; i >= 1; --i)
            if (Items[i]->v > VMax + WRAP_TOLERANCE) {
                GotoFirstItems.push_back(Items[i]);
                moveItem = Items[i];
            }
        for (Item* item : GotoFirstItems) {
            // Places 0.15, 0.35, 0.55, 0.75, 0.95 with VMax 0.9 and AddValue 0.2 send the last
            // item to -0.05, one step before the front.
            item->v = Items.front()->v - AddValue;
            std::erase(Items, item);
            Items.insert(Items.begin(), item);
        }
        GotoFirstItems.clear();
    }
}

void UI_Control_ScrollFlow::ToLaster(Item* item)
{
    if (!item || Items.empty())
        return;
    // The new place is taken from the back item before the list changes, so the list stays in
    // rising order.
    item->v = Items.back()->v + AddValue;
    std::erase(Items, item);
    Items.push_back(item);
}

SceneObject* UI_Control_ScrollFlow::getMoveItemObject() const
{
    return moveItem && !moveItem->IsDestroyed() ? &moveItem->GetSceneObject() : nullptr;
}

void UI_Control_ScrollFlow::OnBeginDrag(PointerEventData& e)
{
    start_point = e.position;
    add_vect = Vector2(0.0f);
    // Stops a running glide, which would otherwise keep shifting the items during the drag.
    _anim = false;
}

void UI_Control_ScrollFlow::OnDrag(PointerEventData& e)
{
    Live();
    add_vect = e.position - start_point;
    // The movement since the last event as a share of Width: 25 over a Width of 500 shifts each
    // item by 0.05. A zero Width gives no movement instead of a division by zero.
    v = Width != 0 ? e.delta.x / Width : 0.0f;
    for (Item* item : Items)
        item->Drag(v);
    Moveing.Invoke();
    Check(v);
}

void UI_Control_ScrollFlow::OnEndDrag(PointerEventData&) { SnapAfterDrag(); }

void UI_Control_ScrollFlow::SnapAfterDrag()
{
    Live();
    float addV = 0;
    bool found = false;
    if (Items.empty()) {
        add_vect = Vector2(0.0f);
        return;
    }
    // A short carousel dragged past a limit glides back to it: with VMax 1.1 and the last item at
    // 1.25, addV is -0.15.
    if (Items.size() < 5) {
        if (Items.back()->v > VMax) {
            addV = VMax - Items.back()->v;
            found = true;
        } else if (Items.front()->v < VMin) {
            addV = VMin - Items.front()->v;
            found = true;
        }
    }
    if (!found) {
        for (Item* item : Items)
            if (item->v >= VMin) {
                // Places lie AddValue apart, counted from VMin, and the drag's direction decides
                // which neighbour to take. With VMin 0.1, AddValue 0.2 and an item at 0.25, r is
                // 0.15: a drag to the right adds 0.05 to reach 0.3, one to the left takes 0.15 off
                // to reach 0.1.
                const float r = std::fmod(item->v - VMin, AddValue);
                addV = add_vect.x >= 0 ? AddValue - r : -r;
                break;
            }
    }
    add_vect = Vector2(0.0f);
    AnimToEnd(addV);
}

// k is the signed distance still to cover. A new glide replaces an unfinished one, while zero
// changes nothing and lets a running glide go on.
void UI_Control_ScrollFlow::AnimToEnd(float k)
{
    if (k == 0)
        return;
    AddV = k;
    Vk = k > 0 ? 1.0f : -1.0f;
    Vtotal = 0;
    _anim = true;
}

void UI_Control_ScrollFlow::ToNext()
{
    Live();
    if (Items.empty() || !Current)
        return;
    // A short carousel stops once its front item is at VMin. Four items at 0.1, 0.3, 0.5 and 0.7
    // have VMin -0.1, so one step is allowed, which brings the last item to 0.5.
    if (Items.size() < 5 && Items.front()->v - VMin < 0.05f)
        return;
    // Measured from where Current is now, so a call during a glide still ends on a place: with
    // AddValue 0.2, a Current at 0.5 gives -0.2 and one at 0.4 gives -0.1.
    AnimToEnd((0.5f - AddValue) - Current->v);
}

void UI_Control_ScrollFlow::ToBefore()
{
    Live();
    if (Items.empty() || !Current)
        return;
    if (Items.size() < 5 && Items.back()->v - VMax > -0.05f)
        return;
    // The mirror of ToNext: Current goes one step above 0.5, and the item before it takes the
    // centre.
    AnimToEnd((0.5f + AddValue) - Current->v);
}

void UI_Control_ScrollFlow::Update()
{
    if (!_anim)
        return;
    Live();
    CurrentV = Time::DeltaTime() * _anim_speed * Vk;
    VT = Vtotal + CurrentV;
    bool ended = false;
    if ((Vk > 0 && VT >= AddV) || (Vk < 0 && VT <= AddV)) {
        _anim = false;
        ended = true;
        // The last step is cut to what remains, so the glide covers AddV whatever the frame time:
        // with AddV 0.2, Vtotal 0.18 and a step of 0.05, only 0.02 is applied.
        CurrentV = AddV - Vtotal;
    }
    for (Item* item : Items) {
        item->v += CurrentV;
        item->Refresh();
        if (item->v - 0.5f < 0.05f)
            Current = item;
    }
    Check(CurrentV);
    Vtotal = VT;
    // Raised after the wrap check, so listeners find moveItem up to date.
    if (ended)
        MoveEnd.Invoke(Current);
}

void UI_Control_ScrollFlow::LateUpdate()
{
    Live();
    SortValues.clear();
    for (Item* item : Items) {
        // Items outside this range take no part in the ordering.
        if (item->v < 0.1f || item->v > 0.9f)
            continue;
        index = 0;
        // Insertion sort by rising scale, with equal scales kept in list order: 0.8, 1.0, 0.8
        // becomes first, third, second. The largest item thus gets the highest of the sibling
        // indices handed out below.
        while (index < int(SortValues.size()) && SortValues[std::size_t(index)]->sv <= item->sv)
            ++index;
        SortValues.insert(SortValues.begin() + index, item);
    }
    for (std::size_t j = 0; j < SortValues.size(); ++j)
        SortValues[j]->GetTransform().SetSiblingIndex(int(j));
    SortValues.clear();
}

void UI_Control_ScrollFlow::OnEnable()
{
    m_MoveEndId = MoveEnd.Add([this](Item* item) {
        // The callback receives the item that wrapped last, or null, and not the Current that the
        // event carries. A null Current skips the call.
        if (item && luaFunc.withItem)
            luaFunc.withItem(moveItem && !moveItem->IsDestroyed() ? moveItem : nullptr);
    });
    m_MoveingId = Moveing.Add([this] {
        if (luaFunc.withNothing)
            luaFunc.withNothing();
    });
}

void UI_Control_ScrollFlow::OnDisable()
{
    // The listeners capture this carousel, so they are removed by the ids kept in OnEnable;
    // otherwise each new enable would add another pair.
    MoveEnd.Remove(m_MoveEndId);
    Moveing.Remove(m_MoveingId);
}

void UI_Control_ScrollFlow::OnDestroy()
{
    Items.clear();
    Current = moveItem = nullptr;
}

// testrefsh

void testrefsh::Declare(ComponentDeclaration<testrefsh>& d) { d.Field("_ScrollFlow", &testrefsh::_ScrollFlow); }

void testrefsh::Start()
{
    // Refresh raises MoveEnd, so only listeners added before this point hear that first event.
    if (SceneObject* o = _ScrollFlow.Get())
        if (auto* flow = o->GetComponent<UI_Control_ScrollFlow>())
            flow->Refresh();
}

void testrefsh::OnEnable()
{
    // The returned id is kept because OnDisable needs it to remove this same listener.
    if (SceneObject* o = _ScrollFlow.Get())
        if (auto* flow = o->GetComponent<UI_Control_ScrollFlow>())
            m_Listener = flow->MoveEnd.Add([](UI_Control_ScrollFlow_Item*) { Log::Info("你要做的事情"); });
}

void testrefsh::OnDisable()
{
    if (SceneObject* o = _ScrollFlow.Get())
        if (auto* flow = o->GetComponent<UI_Control_ScrollFlow>())
            flow->MoveEnd.Remove(m_Listener);
}

} // namespace KWFramework
