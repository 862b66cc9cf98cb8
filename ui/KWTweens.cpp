/*
 * Turns tween progress into visible changes: label text, image fill, travel along a curve and a
 * rolling strip of items, and also plays tweens in groups and queues. The number and fill tweens
 * find their component on their own object when first needed; without it they read 0 and write
 * nothing. The reel needs one tag per item, so enabling and playing bring the tags to size first,
 * and updates do nothing while the sizes differ. The director must be initialised before it can
 * play, because that sets up the two tweens it reuses; each finished move then pulls the next
 * queued command of its channel.
 */
#include "ui/KWTweens.h"

#include "engine/core/Log.h"
#include "engine/ui/Graphic.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace KWFramework {

using Engine::Transform;
using Engine::Vector3;

namespace {
// Gives exactly a at f = 0 and exactly b at f = 1. f is not clamped, so a factor outside that
// range extrapolates.
float Mix(float a, float b, float f) { return (1.0f - f) * a + b * f; }

// Handles of components and transforms that fields hold as their objects.
template <class C>
Engine::ObjectRef ObjectOf(const Engine::Handle<C>& h)
{
    return h.Get() ? Engine::ObjectRef(&h.Get()->GetSceneObject()) : Engine::ObjectRef();
}
template <class C>
Engine::Handle<C> ComponentOn(const Engine::ObjectRef& o)
{
    if (!o.Get())
        return nullptr;
    if constexpr (std::is_same_v<C, Transform>)
        return &o.Get()->GetTransform();
    else
        return o.Get()->GetComponent<C>();
}
} // namespace

// ---- TweenNumber

void TweenNumber::Declare(Engine::ComponentDeclaration<TweenNumber>& d)
{
    DeclareValue(d);
    d.Field("isInteger", &TweenNumber::isInteger);
}

Engine::TextLabel* TweenNumber::Label() const
{
    // The lookup is repeated while the handle is empty, so a label added later is still found.
    if (!m_Label)
        m_Label = GetComponent<Engine::TextLabel>();
    return m_Label.Get();
}

float TweenNumber::Value() const
{
    const Engine::TextLabel* label = Label();
    if (!label)
        return 0.0f;
    const std::string& text = label->text;
    float v = 0.0f;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // std::from_chars accepts a leading minus but not a plus, so "+5" would otherwise read as 0.
    if (begin != end && *begin == '+')
        ++begin;
    auto [ptr, ec] = std::from_chars(begin, end, v);
    // The whole text must be one finite number: "12px" stops before the end and "inf" parses
    // without being finite, so both read as 0.
    return ec == std::errc() && ptr == end && std::isfinite(v) ? v : 0.0f;
}

void TweenNumber::SetValue(float v)
{
    Engine::TextLabel* label = Label();
    if (!label)
        return;
    // Rounding goes toward positive infinity: 2.1 is written as 3 and -1.5 as -1. Value() then
    // reads back the rounded number, not v.
    label->SetText(isInteger ? fmt::format("{}", static_cast<long long>(std::ceil(v))) : fmt::format("{:.2f}", v));
}

// ---- TweenFillAmount

Engine::Image* TweenFillAmount::Picture() const
{
    if (!m_Image)
        m_Image = GetComponent<Engine::Image>();
    return m_Image.Get();
}

float TweenFillAmount::Value() const
{
    const Engine::Image* image = Picture();
    return image ? image->FillAmount() : 0.0f;
}

void TweenFillAmount::SetValue(float v)
{
    if (Engine::Image* image = Picture())
        image->SetFillAmount(v);
}

// ---- TweenCurve

void TweenCurve::Declare(Engine::ComponentDeclaration<TweenCurve>& d)
{
    DeclareTweener(d);
    d.Property(
         "curve", [](const TweenCurve& t) { return ObjectOf(t.curve); },
         [](TweenCurve& t, Engine::ObjectRef o) { t.curve = ComponentOn<Curve>(o); })
        .Property(
            "lookAtTarget", [](const TweenCurve& t) { return ObjectOf(t.lookAtTarget); },
            [](TweenCurve& t, Engine::ObjectRef o) { t.lookAtTarget = ComponentOn<Transform>(o); })
        .Field("lookAtDirection", &TweenCurve::lookAtDirection)
        .Field("softLook", &TweenCurve::softLook)
        .Field("lookStrength", &TweenCurve::lookStrength)
        .Field("roll", &TweenCurve::roll)
        .Field("position", &TweenCurve::position);
}

void TweenCurve::SetValue(float v)
{
    m_Value = v;
    UpdateCurve(v);
}

void TweenCurve::UpdateCurve(float t)
{
    position = t;
    Transform& self = GetTransform();
    PlaceOnCurve(self, curve.Get(), position);
    TurnOnCurve(self, curve.Get(), position, {lookAtTarget.Get(), lookAtDirection, softLook, lookStrength, roll});
}

// ---- TweenScrollItem

void TweenScrollItem::Declare(Engine::ComponentDeclaration<TweenScrollItem>& d)
{
    DeclareTweener(d);
    d.Field("from", &TweenScrollItem::from)
        .Field("scrollCount", &TweenScrollItem::scrollCount)
        .Field("space", &TweenScrollItem::space)
        .Field("itemSize", &TweenScrollItem::itemSize)
        .Property(
            "items",
            [](const TweenScrollItem& t) {
                std::vector<Engine::ObjectRef> out;
                for (const auto& h : t.items)
                    out.push_back(ObjectOf(h));
                return out;
            },
            [](TweenScrollItem& t, const std::vector<Engine::ObjectRef>& objects) {
                // A reference without an object stays in the list as an empty handle, so the other
                // items keep their slots. The tags are not resized here, which is why OnEnable and
                // PlayForward compare the sizes.
                t.items.clear();
                for (const auto& o : objects)
                    t.items.push_back(ComponentOn<Transform>(o));
            });
}

// One stride is space + itemSize. With 4 items, space 10, itemSize 90 and from.y 0, m_TotalLen is
// 400 and m_BottomY is -100, one stride below the bottom slot.
void TweenScrollItem::Prepare()
{
    const int n = int(items.size());
    m_TotalLen = n * (space + itemSize);
    m_BottomY = from.y - float(itemSize) - float(space);
    m_Tags.assign(std::size_t(n), 0);
}

void TweenScrollItem::OnEnable()
{
    UITweener::OnEnable();
    // Items handed over after creation count from the first enable on.
    if (m_Tags.size() != items.size())
        Prepare();
    const int n = int(items.size());
    for (int t = 0; t < n; ++t) {
        // The last item lies at from and takes index 0, the first lies on top and takes n - 1:
        // four items get 3, 2, 1, 0.
        const int index = n - 1 - t;
        Rebind(std::size_t(t), index);
        // Rebind leaves the tag alone when there is no onChange, so it is set here as well.
        m_Tags[std::size_t(t)] = index;
    }
}

void TweenScrollItem::PlayForward()
{
    if (m_Tags.size() != items.size())
        Prepare();
    // OnUpdate rebinds when the step count differs from m_TopIndex, so a new run has to count from
    // 0 again.
    m_TopIndex = 0;
    UITweener::PlayForward();
}

// The slot must be valid in both items and m_Tags, which the callers ensure. The transform handed
// to onChange can be null if its item is gone.
void TweenScrollItem::Rebind(std::size_t slot, int index)
{
    if (!onChange || m_Tags[slot] == index)
        return;
    m_Tags[slot] = index;
    onChange(items[slot].Get(), index);
}

void TweenScrollItem::OnUpdate(float factor, bool)
{
    const int n = int(items.size());
    // The modulo by n and the tag access in Rebind both depend on this check.
    if (n == 0 || m_Tags.size() != items.size())
        return;
    const int stride = space + itemSize;
    const float d = Mix(0.0f, float(scrollCount * stride), factor);
    const int top = stride != 0 ? int(d / float(stride)) : 0;
    if (top != m_TopIndex) {
        // Each full stride sends the next item from the bottom to the top. With n = 4, a top of 1
        // gives slot 3 and index 4, and a top of 6 gives slot 2 and index 9. Adding n before the
        // second modulo keeps the slot from being negative once top exceeds n.
        const int slot = ((n - top) % n + n) % n;
        Rebind(std::size_t(slot), top + n - 1);
        m_TopIndex = top;
    }
    for (int i = 0; i < n; ++i) {
        Transform* t = items[std::size_t(i)].Get();
        if (!t)
            continue;
        // Worked out from the total distance, not from the last position, so rounding errors do
        // not build up over a run.
        float y = from.y + float((n - 1 - i) * stride) - d;
        // With 4 items, stride 100 and from.y 0, a distance of 250 puts the last item at -250,
        // below the -100 limit, so it is lifted by 400 to 150. The length test prevents an endless
        // loop when the total length is 0.
        while (y < m_BottomY && m_TotalLen > 0)
            y += float(m_TotalLen);
        t->SetLocalPosition({from.x, y, from.z});
    }
}

// ---- TweenGroup

void TweenGroup::Declare(Engine::ComponentDeclaration<TweenGroup>& d) { d.Field("tweenGroup", &TweenGroup::tweenGroup); }

// Walks depth first and starts with the group's own object, so tweens on that object count too.
// The list holds handles, which lets the playback methods skip members destroyed since. A changed
// tweenGroup has no effect until this runs again.
void TweenGroup::Collect()
{
    children.clear();
    std::function<void(Engine::SceneObject&)> walk = [&](Engine::SceneObject& o) {
        for (auto* t : o.GetComponents<Engine::UITweener>())
            if (t->tweenGroup == tweenGroup)
                children.emplace_back(t);
        for (std::size_t i = 0; i < o.GetTransform().ChildCount(); ++i)
            walk(o.GetTransform().GetChild(i)->GetSceneObject());
    };
    walk(GetSceneObject());
}

void TweenGroup::ResetToBeginning()
{
    for (auto& h : children)
        if (auto* t = h.Get())
            t->ResetToBeginning();
}

void TweenGroup::PlayForward()
{
    for (auto& h : children)
        if (auto* t = h.Get())
            t->PlayForward();
}

void TweenGroup::PlayReverse()
{
    for (auto& h : children)
        if (auto* t = h.Get())
            t->PlayReverse();
}

void TweenGroup::Stop()
{
    for (auto& h : children)
        if (auto* t = h.Get())
            t->Stop();
}

// ---- KWTweenDirector

void KWTweenDirector::Declare(Engine::ComponentDeclaration<KWTweenDirector>& d)
{
    d.Field("m_actor", &KWTweenDirector::m_actor);
}

void KWTweenDirector::Init()
{
    if (!m_actor)
        m_actor = &GetSceneObject();
    Engine::SceneObject& actor = *m_actor.Get();
    // The finish handlers hold a handle instead of a plain pointer, so one that fires after the
    // director is gone does nothing.
    Engine::Handle<KWTweenDirector> self(this);
    // This zero-length tween aims at the pose the actor already has; its purpose is to give the
    // channel a tween that StartNext can reload for each move.
    auto* move = Engine::TweenPosition::Begin(actor, 0.0f, actor.GetTransform().LocalPosition());
    move->SetOnFinished([self] {
        if (auto* d = self.Get())
            d->Finished(TYPE_POSITION);
    });
    auto* turn = Engine::TweenRotation::Begin(actor, 0.0f, actor.GetTransform().LocalEulerAngles());
    turn->SetOnFinished([self] {
        if (auto* d = self.Get())
            d->Finished(TYPE_ROTATION);
    });
    m_tPosition = move;
    m_tRotation = turn;
    m_bInit = true;
}

void KWTweenDirector::Init(Vector3 pos, Vector3 rot)
{
    Engine::SceneObject* actor = m_actor ? m_actor.Get() : &GetSceneObject();
    // The pose is set first because Init() builds its tweens from the actor's current pose.
    actor->GetTransform().SetLocalPosition(pos);
    actor->GetTransform().SetLocalEulerAngles(rot);
    Init();
}

void KWTweenDirector::AddNextPosition(Vector3 pos, float delay, float duration, std::function<void()> callback,
                                      int method)
{
    // Only queues the move. It starts through Play, or when an earlier move of the same channel
    // finishes.
    m_commands.push_back({pos, delay, duration, std::move(callback), TYPE_POSITION, method});
}

void KWTweenDirector::AddNextRotation(Vector3 rot, float delay, float duration, std::function<void()> callback,
                                      int method)
{
    m_commands.push_back({rot, delay, duration, std::move(callback), TYPE_ROTATION, method});
}

// Starts idle channels only, so a running move is not interrupted; its channel takes the next
// command in Finished.
void KWTweenDirector::Play()
{
    if (!m_bInit)
        return;
    if (!m_bMoving)
        StartNext(TYPE_POSITION);
    if (!m_bRotating)
        StartNext(TYPE_ROTATION);
}

// Takes the oldest command of the given type and passes over the other type. From a queue of
// position A, rotation R, position B, the position channel plays A and then B, while R waits for
// the rotation channel.
void KWTweenDirector::StartNext(int type)
{
    bool& playing = type == TYPE_POSITION ? m_bMoving : m_bRotating;
    auto it = std::find_if(m_commands.begin(), m_commands.end(), [type](const Command& c) { return c.type == type; });
    Engine::SceneObject* actor = m_actor.Get();
    Engine::UITweener* tween = type == TYPE_POSITION ? static_cast<Engine::UITweener*>(m_tPosition.Get())
                                                     : static_cast<Engine::UITweener*>(m_tRotation.Get());
    if (it == m_commands.end() || !actor || !tween) {
        // Going idle lets a later Play start the channel again. If the actor or tween is gone, the
        // commands stay queued.
        playing = false;
        return;
    }
    // Moved out first, because erasing the entry invalidates the iterator.
    Command c = std::move(*it);
    m_commands.erase(it);
    if (type == TYPE_POSITION) {
        auto* t = m_tPosition.Get();
        // The start is read now and not when the move was queued, so each move continues from
        // where the actor stands.
        t->SetFrom(actor->GetTransform().LocalPosition());
        t->SetTo(c.value);
        m_onMoveCallback = std::move(c.callback);
    } else {
        auto* t = m_tRotation.Get();
        t->SetFrom(actor->GetTransform().LocalEulerAngles());
        t->SetTo(c.value);
        m_onRotateCallback = std::move(c.callback);
    }
    tween->delay = c.delay;
    tween->SetDuration(c.duration);
    tween->SetMethod(c.method);
    tween->Play(true);
    tween->ResetToBeginning();
    tween->PlayForward();
    playing = true;
}

void KWTweenDirector::Finished(int type)
{
    // The channel still counts as playing while the callback runs, so a Play() from inside it does
    // not start this channel a second time. Moves queued there are picked up by StartNext below.
    auto callback = type == TYPE_POSITION ? std::move(m_onMoveCallback) : std::move(m_onRotateCallback);
    if (callback) {
        // A failing callback must not stall its channel.
        try {
            callback();
        } catch (const std::exception& e) {
            Engine::Log::Errorf("KWTweenDirector on '{}': a move's callback failed: {}", Name(), e.what());
        }
        // The callback may have destroyed this director, and then no further move may start.
        if (IsDestroyed())
            return;
    }
    StartNext(type);
}

} // namespace KWFramework
