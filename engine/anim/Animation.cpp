/*
 * Plays named clips on an object and the objects below it, blending by weight and layer, and sends
 * the clips' events. A frame hook calls StepAll, which runs Step on the enabled components: it
 * advances fades and times, collects events, starts queued copies, writes the pose, stops what has
 * ended and delivers the events last. The play, fade and queue calls mostly just change
 * AnimationState fields that the next Step reads. States refer by index to bindings shared across
 * the component, so several clips can blend into one value. AnimatorController is a plain clip
 * list with lookup by name.
 */
#include "engine/anim/Animation.h"
#include "engine/anim/Animator.h"

#include "engine/core/Log.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/runtime/Time.h"
#include "engine/scene/ComponentType.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Transform.h"

#include <algorithm>
#include <cmath>

namespace Engine {

namespace {

// A function-local static is built on first use, so the list exists whenever the first component
// is enabled. It holds raw pointers; OnDisable and the destructor take them out.
std::vector<Animation*>& EnabledAnimations()
{
    static std::vector<Animation*> list;
    return list;
}

void HookFrameLoop()
{
    // The initializer of a local static runs once, so however many components are enabled, StepAll
    // is hooked a single time. A second hook would advance the animations twice a frame.
    static const bool hooked = [] {
        FrameLoop::AddHook(FrameHook::Animation, [] { Animation::StepAll(); });
        return true;
    }();
    (void)hooked;
}

bool Loops(AnimationWrapMode m) { return m == AnimationWrapMode::Loop || m == AnimationWrapMode::PingPong; }

} // namespace

// ---- AnimationState ----

AnimationState::AnimationState(Animation& owner, std::string name_, std::shared_ptr<AnimationClip> clip)
    : name(std::move(name_)), m_Owner(&owner), m_Clip(std::move(clip))
{
}

void AnimationState::SetTime(float time)
{
    // NaN or infinity would stay in m_Time through the additions that follow, so such a time is
    // ignored and the old one kept.
    if (!std::isfinite(time))
        return;
    m_Time = time;
    // Events exactly at the new time do not fire, as the next window opens just after it: after
    // SetTime(0.5) an event at 0.5 is passed over and one at 0.51 fires.
    m_FireFromStart = false;
}

// The first setting that is not Default wins, in the order state, clip, component; with none set
// the clip plays once. It is worked out at each call, so a changed mode takes effect at once.
AnimationWrapMode AnimationState::EffectiveWrapMode() const
{
    if (wrapMode != AnimationWrapMode::Default)
        return wrapMode;
    if (m_Clip && m_Clip->wrapMode != AnimationWrapMode::Default)
        return m_Clip->wrapMode;
    if (m_Owner->wrapMode != AnimationWrapMode::Default)
        return m_Owner->wrapMode;
    return AnimationWrapMode::Once;
}

// ---- Animation: clips and states ----

void Animation::Declare(ComponentDeclaration<Animation>& d)
{
    d.Field("clip", &Animation::clip);
    d.Field("clips", &Animation::clips);
    d.Field("playAutomatically", &Animation::playAutomatically);
    // Once and Clamp are two names for the value 1, so both select the same mode.
    d.Enum("wrapMode", &Animation::wrapMode,
           {{"Default", 0}, {"Once", 1}, {"Clamp", 1}, {"Loop", 2}, {"PingPong", 4}, {"ClampForever", 8}});
}

Animation::~Animation()
{
    // Covers a component destroyed while still in the list; if OnDisable has already removed it,
    // this does nothing.
    std::erase(EnabledAnimations(), this);
}

void Animation::Awake()
{
    m_Woken = true;
    // The names are tested first because AddClip replaces the clip of an existing state. The
    // default clip may also stand in clips, and of two clips with one name the first is kept.
    if (clip && !Find(clip->name))
        AddClip(clip);
    for (const auto& c : clips)
        if (c && !Find(c->name))
            AddClip(c);
}

void Animation::Start()
{
    if (playAutomatically && clip)
        Play();
}

void Animation::OnEnable()
{
    HookFrameLoop();
    EnabledAnimations().push_back(this);
}

void Animation::OnDisable() { std::erase(EnabledAnimations(), this); }

AnimationState* Animation::Find(std::string_view name) const
{
    // Queued copies live in this list too, under their own suffixed name, so a clip's plain name
    // finds its original state.
    for (const auto& s : m_States)
        if (s->name == name)
            return s.get();
    return nullptr;
}

AnimationState* Animation::MakeState(std::string name, std::shared_ptr<AnimationClip> c)
{
    // States are held by pointer, so an AnimationState* handed out earlier stays valid when the
    // vector grows.
    m_States.push_back(std::unique_ptr<AnimationState>(new AnimationState(*this, std::move(name), std::move(c))));
    return m_States.back().get();
}

void Animation::AddClip(std::shared_ptr<AnimationClip> c)
{
    if (!c)
        return;
    // Copied before the call, since c is moved into it and could be empty by the time its name was
    // read.
    std::string name = c->name;
    AddClip(std::move(c), std::move(name));
}

void Animation::AddClip(std::shared_ptr<AnimationClip> c, std::string newName)
{
    if (!c)
        return;
    // The state object is reused, so pointers to it stay good and its speed, layer and wrap mode
    // are kept; playback stops. Clearing m_BoundClip makes Bind start over even if the new clip
    // has the same address and curve count as the old one.
    if (AnimationState* s = Find(newName)) {
        StopState(*s);
        s->m_Clip = std::move(c);
        s->m_BoundClip = nullptr;
        return;
    }
    MakeState(std::move(newName), std::move(c));
}

void Animation::RemoveClip(std::string_view name)
{
    // Destroys the state, so pointers to it end here. Its bindings belong to the component and
    // stay for other states that share them.
    std::erase_if(m_States, [&](const std::unique_ptr<AnimationState>& s) { return s->name == name; });
}

AnimationClip* Animation::GetClip(std::string_view name) const
{
    AnimationState* s = Find(name);
    return s ? s->m_Clip.get() : nullptr;
}

int Animation::GetClipCount() const
{
    // Queued copies are left out, so queueing a clip does not change the count.
    return int(std::count_if(m_States.begin(), m_States.end(), [](const auto& s) { return !s->m_QueuedClone; }));
}

AnimationState* Animation::GetState(std::string_view name) const { return Find(name); }

// ---- playing ----

void Animation::StartState(AnimationState& s)
{
    // A state already running goes on from its present time, so playing it again does not restart
    // it. A stopped one begins at 0 with m_FireFromStart set, which lets an event at exactly time
    // 0 fire.
    if (!s.enabled) {
        s.enabled = true;
        s.m_Time = 0.0f;
        s.m_FireFromStart = true;
    }
    s.m_WaitingInQueue = false;
}

void Animation::StopState(AnimationState& s)
{
    // Resets the bookkeeping only; the animated objects keep the last pose written to them.
    s.enabled = false;
    s.weight = 0.0f;
    s.m_Time = 0.0f;
    s.m_FireFromStart = true;
    s.m_Fading = false;
    s.m_StopWhenFaded = false;
    s.m_WaitingInQueue = false;
}

void Animation::StopOthers(const AnimationState& keep, PlayMode mode, float fadeLength)
{
    for (const auto& s : m_States) {
        if (s.get() == &keep || (mode == PlayMode::StopSameLayer && s->layer != keep.layer))
            continue;
        // Copies still waiting are passed over, so starting another clip does not empty the queue.
        if (s->m_WaitingInQueue)
            continue;
        if (fadeLength > 0.0f && s->enabled) {
            s->m_Fading = true;
            s->m_StopWhenFaded = true;
            s->m_FadeTarget = 0.0f;
            // The rate is for a full weight of 1, so a lighter state is gone sooner: with
            // fadeLength 0.4 the rate is 2.5 per second, and a weight of 0.5 reaches 0 after 0.2
            // s.
            s->m_FadeRate = 1.0f / fadeLength;
        } else {
            StopState(*s);
        }
    }
}

bool Animation::Play(PlayMode mode)
{
    if (!clip) {
        Log::Errorf("Animation on {}: no default clip to play", Name());
        return false;
    }
    return Play(clip->name, mode);
}

bool Animation::Play(std::string_view name, PlayMode mode)
{
    AnimationState* s = Find(name);
    if (!s) {
        Log::Errorf("Animation on {}: no clip named '{}' to play", Name(), name);
        return false;
    }
    StopOthers(*s, mode, 0.0f);
    StartState(*s);
    s->weight = 1.0f;
    // The state may be fading out from an earlier cross-fade; without these two resets it would go
    // on losing weight and then be stopped.
    s->m_Fading = false;
    s->m_StopWhenFaded = false;
    return true;
}

void Animation::CrossFade(std::string_view name, float fadeLength, PlayMode mode)
{
    AnimationState* s = Find(name);
    if (!s) {
        Log::Errorf("Animation on {}: no clip named '{}' to cross-fade to", Name(), name);
        return;
    }
    // Written as a negated comparison so that NaN, like zero and negative lengths, switches at
    // once.
    if (!(fadeLength > 0.0f)) {
        Play(name, mode);
        return;
    }
    StopOthers(*s, mode, fadeLength);
    StartState(*s);
    // The fade starts from whatever weight the state has, so a clip caught while fading out turns
    // round without a jump.
    s->m_Fading = true;
    s->m_StopWhenFaded = false;
    s->m_FadeTarget = 1.0f;
    s->m_FadeRate = 1.0f / fadeLength;
}

void Animation::Blend(std::string_view name, float targetWeight, float fadeLength)
{
    AnimationState* s = Find(name);
    if (!s) {
        Log::Errorf("Animation on {}: no clip named '{}' to blend", Name(), name);
        return;
    }
    // Other states are left alone, unlike in Play and CrossFade. Blending to 0 does not stop the
    // state: its time and events go on while it adds nothing to the pose.
    StartState(*s);
    targetWeight = std::max(0.0f, std::isfinite(targetWeight) ? targetWeight : 0.0f);
    s->m_StopWhenFaded = false;
    if (!(fadeLength > 0.0f)) {
        s->weight = targetWeight;
        s->m_Fading = false;
        return;
    }
    s->m_Fading = true;
    s->m_FadeTarget = targetWeight;
    // Scaled to the distance, so the fade takes fadeLength whatever the start: from 0.2 to 0.8 in
    // 0.3 s is a rate of 2 per second. If the weight is already there the rate is 0 and Step ends
    // the fade on its next run.
    s->m_FadeRate = std::abs(targetWeight - s->weight) / fadeLength;
}

AnimationState* Animation::PlayQueued(std::string_view name, QueueMode queue, PlayMode mode)
{
    return CrossFadeQueued(name, 0.0f, queue, mode);
}

AnimationState* Animation::CrossFadeQueued(std::string_view name, float fadeLength, QueueMode queue, PlayMode mode)
{
    AnimationState* source = Find(name);
    // A copy cannot itself be queued; the source has to be an original state.
    if (!source || source->m_QueuedClone) {
        Log::Errorf("Animation on {}: no clip named '{}' to queue", Name(), name);
        return nullptr;
    }
    // Playing a copy lets a clip follow itself, as the original keeps its own time and weight. The
    // component owns the copy and drops it once it has finished or been stopped, so the returned
    // pointer is good only until then.
    AnimationState* copy = MakeState(source->name + " - Queued Clone", source->m_Clip);
    copy->speed = source->speed;
    copy->wrapMode = source->wrapMode;
    copy->layer = source->layer;
    copy->m_QueuedClone = true;
    copy->m_WaitingInQueue = true;
    copy->m_QueueMode = queue;
    copy->m_QueuePlayMode = mode;
    copy->m_QueueFade = fadeLength > 0.0f ? fadeLength : 0.0f;
    if (queue == QueueMode::PlayNow)
        RunQueue();
    return copy;
}

void Animation::RunQueue()
{
    // Queued copies start in queue order, one per layer at a time.
    for (std::size_t i = 0; i < m_States.size(); ++i) {
        AnimationState& q = *m_States[i];
        if (!q.m_WaitingInQueue)
            continue;
        // PlayNow skips the waiting tests below and starts in this pass.
        bool ready = q.m_QueueMode == QueueMode::PlayNow;
        if (!ready) {
            ready = true;
            for (const auto& s : m_States) {
                if (s.get() == &q || s->layer != q.layer || !s->enabled || s->m_WaitingInQueue)
                    continue;
                const AnimationWrapMode m = s->EffectiveWrapMode();
                // A state lets the queue go on when its time has reached the end it is moving to:
                // the length for speed 0 or more, else 0. A looping state has no end and holds the
                // queue until it is stopped. One resting at its end in ClampForever does not hold
                // it.
                const bool atEnd = !Loops(m) && (s->speed >= 0 ? s->m_Time >= s->Length() : s->m_Time <= 0.0f);
                if (!atEnd) {
                    ready = false;
                    break;
                }
            }
            // Earlier copies still waiting in the layer go first.
            for (std::size_t j = 0; j < i && ready; ++j)
                if (m_States[j]->m_WaitingInQueue && m_States[j]->layer == q.layer)
                    ready = false;
        }
        if (!ready)
            continue;
        q.m_WaitingInQueue = false;
        // The same start as in CrossFade or Play, with the play mode given when the copy was
        // queued.
        if (q.m_QueueFade > 0.0f) {
            StopOthers(q, q.m_QueuePlayMode, q.m_QueueFade);
            StartState(q);
            q.m_Fading = true;
            q.m_FadeTarget = 1.0f;
            q.m_FadeRate = 1.0f / q.m_QueueFade;
        } else {
            StopOthers(q, q.m_QueuePlayMode, 0.0f);
            StartState(q);
            q.weight = 1.0f;
        }
    }
}

void Animation::Stop()
{
    // Waiting copies are stopped as well, which clears their waiting flag, so the drop below
    // empties the queue.
    for (const auto& s : m_States)
        StopState(*s);
    DropFinishedClones();
}

void Animation::Stop(std::string_view name)
{
    // Matches the exact name, so queued copies of the clip, which carry a suffix, keep waiting or
    // playing.
    if (AnimationState* s = Find(name))
        StopState(*s);
    DropFinishedClones();
}

void Animation::Rewind()
{
    for (const auto& s : m_States) {
        s->m_Time = 0.0f;
        // Makes events at time 0 fire again. Whether the state is playing does not change.
        s->m_FireFromStart = true;
    }
}

void Animation::Rewind(std::string_view name)
{
    if (AnimationState* s = Find(name)) {
        s->m_Time = 0.0f;
        s->m_FireFromStart = true;
    }
}

bool Animation::IsPlaying() const
{
    // A ClampForever state resting at its end is still enabled and counts as playing; a Once state
    // has been disabled by then.
    return std::any_of(m_States.begin(), m_States.end(), [](const auto& s) { return s->enabled; });
}

bool Animation::IsPlaying(std::string_view name) const
{
    if (AnimationState* s = Find(name); s && s->enabled)
        return true;
    // A queued copy of the clip playing counts as the clip playing.
    const std::string clone = std::string(name) + " - Queued Clone";
    return std::any_of(m_States.begin(), m_States.end(),
                       [&](const auto& s) { return s->enabled && s->m_QueuedClone && s->name == clone; });
}

void Animation::DropFinishedClones()
{
    std::erase_if(m_States, [](const std::unique_ptr<AnimationState>& s) {
        // A waiting copy is kept although it is not playing yet. This destroys states, so pointers
        // to finished copies must not be used afterwards.
        return s->m_QueuedClone && !s->enabled && !s->m_WaitingInQueue;
    });
}

// ---- binding curves to transforms and fields ----

bool Animation::Resolve(Binding& b)
{
    // Looks the target up and records its present value in rest, which Evaluate later mixes in for
    // any weight the clips leave free. live becomes true only after the whole lookup has
    // succeeded.
    Transform* t = GetTransform().Find(b.path);
    b.transform = t;
    b.live = false;
    if (!t)
        return false;
    switch (b.target) {
    case CurveTarget::Position: {
        const Vector3 p = t->LocalPosition();
        b.rest[0] = p.x, b.rest[1] = p.y, b.rest[2] = p.z;
        break;
    }
    case CurveTarget::Rotation: {
        const Quaternion q = t->LocalRotation();
        b.rest[0] = q.x, b.rest[1] = q.y, b.rest[2] = q.z, b.rest[3] = q.w;
        break;
    }
    case CurveTarget::Scale: {
        const Vector3 s = t->LocalScale();
        b.rest[0] = s.x, b.rest[1] = s.y, b.rest[2] = s.z;
        break;
    }
    case CurveTarget::Float: {
        Component* c = t->GetSceneObject().GetComponent(b.component);
        const FieldInfo* f = c ? c->Type().FindField(b.field) : nullptr;
        // The type is tested before std::get<float> below, which throws on another type. A missing
        // component, a missing field and a field of another type all leave the binding not live.
        if (!f || f->type != FieldType::Float)
            return false;
        b.owner = c;
        b.info = f;
        b.rest[0] = std::get<float>(f->get(*c).Variant());
        break;
    }
    }
    b.live = true;
    return true;
}

int Animation::BindingFor(const ClipCurve& curve, const AnimationClip& c)
{
    // Curves with the same target, path, component and field share one binding, which is what lets
    // different clips blend into one value. A failed lookup is stored too and answers -1 from then
    // on, without another search.
    for (std::size_t i = 0; i < m_Bindings.size(); ++i) {
        const Binding& b = m_Bindings[i];
        if (b.target == curve.target && b.path == curve.path && b.component == curve.component &&
            b.field == curve.field)
            return b.live ? int(i) : -1;
    }
    Binding b;
    b.path = curve.path;
    b.target = curve.target;
    b.component = curve.component;
    b.field = curve.field;
    if (!Resolve(b)) {
        // The key leaves out the kind of target, so position and rotation curves of one clip at
        // the same missing path, with equal field names, warn once between them.
        const std::string key = c.name + "\n" + curve.path + "\n" + curve.field;
        if (std::find(m_Warned.begin(), m_Warned.end(), key) == m_Warned.end()) {
            m_Warned.push_back(key);
            if (curve.target == CurveTarget::Float)
                Log::Warningf("Animation on {}: clip '{}' animates field '{}' of {} at '{}', which is not there",
                              Name(), c.name, curve.field, curve.component, curve.path);
            else
                Log::Warningf("Animation on {}: clip '{}' animates '{}', which is not below it", Name(), c.name,
                              curve.path);
        }
    }
    m_Bindings.push_back(std::move(b));
    // An index is returned and not a pointer, because m_Bindings can move its elements when it
    // grows.
    return m_Bindings.back().live ? int(m_Bindings.size()) - 1 : -1;
}

void Animation::Bind(AnimationState& s)
{
    const AnimationClip* c = s.m_Clip.get();
    // Rebinding is skipped while the clip and its number of curves are unchanged, so the name
    // searches do not run each frame.
    if (s.m_BoundClip == c && c && s.m_Bindings.size() == c->curves.size())
        return;
    s.m_BoundClip = c;
    s.m_Bindings.clear();
    s.m_Hints.clear();
    if (!c)
        return;
    // The list runs parallel to the clip's curves, with -1 for a curve that has nothing to
    // animate; Evaluate relies on entry k belonging to curve k.
    for (const ClipCurve& curve : c->curves)
        s.m_Bindings.push_back(BindingFor(curve, *c));
    s.m_Hints.assign(c->curves.size(), 0);
}

// ---- posing ----

void Animation::Evaluate()
{
    m_Order.clear();
    for (const auto& s : m_States)
        if (s->enabled && s->weight > 0.0f && s->m_Clip && !s->m_Clip->curves.empty())
            m_Order.push_back(s.get());
    if (m_Order.empty())
        return;
    // Higher layers come first, as they take their share of the weight before lower ones. The
    // stable sort keeps states of one layer in the order they were added.
    std::stable_sort(m_Order.begin(), m_Order.end(),
                     [](const AnimationState* a, const AnimationState* b) { return a->layer > b->layer; });
    // Binding can grow m_Bindings, so it is finished for the whole order before any reference into
    // that vector is taken below.
    for (AnimationState* s : m_Order)
        Bind(*s);
    // A binding whose object went away since is dropped from this pose.
    m_Touched.clear();
    std::size_t first = 0;
    while (first < m_Order.size()) {
        std::size_t end = first;
        while (end < m_Order.size() && m_Order[end]->layer == m_Order[first]->layer)
            ++end;
        // The layer's weight per value, then its share of what is left.
        for (std::size_t i = first; i < end; ++i) {
            const AnimationState& s = *m_Order[i];
            for (int b : s.m_Bindings) {
                if (b < 0)
                    continue;
                Binding& bind = m_Bindings[std::size_t(b)];
                if (!bind.touched) {
                    bind.touched = true;
                    // remaining is the part of the full weight 1 that is still unclaimed; it is
                    // reset the first time a pose reaches the value.
                    bind.remaining = 1.0f;
                    bind.layerSum = 0.0f;
                    bind.acc[0] = bind.acc[1] = bind.acc[2] = bind.acc[3] = 0.0f;
                    m_Touched.push_back(b);
                }
                bind.layerSum += s.weight;
            }
        }
        for (std::size_t i = first; i < end; ++i) {
            AnimationState& s = *m_Order[i];
            const AnimationClip& c = *s.m_Clip;
            // m_Time runs on past the clip's length for looping modes; it is folded into the clip
            // here, for sampling only.
            const float t = WrapTime(s.m_Time, c.length, s.EffectiveWrapMode());
            for (std::size_t k = 0; k < c.curves.size(); ++k) {
                const int b = s.m_Bindings[k];
                if (b < 0)
                    continue;
                Binding& bind = m_Bindings[std::size_t(b)];
                if (bind.remaining <= 0.0f || bind.layerSum <= 0.0f)
                    continue;
                const ClipCurve& curve = c.curves[k];
                const int width = Width(curve.target);
                float v[4] = {0, 0, 0, 0};
                SampleKeys(c.Times(curve), c.Values(curve), width, curve.interpolation,
                           curve.target == CurveTarget::Rotation, t, v, &s.m_Hints[k]);
                // A layer asking for more than is left is scaled down to fit. If a higher layer
                // took 0.25, two states of weight 1 below it share 0.75: each gets 0.75 / 2 =
                // 0.375. A layer asking for less keeps its plain weights.
                const float w = s.weight * (bind.layerSum > bind.remaining ? bind.remaining / bind.layerSum : 1.0f);
                float sign = 1.0f;
                // q and -q are the same rotation but would cancel in a sum. A sample with a
                // negative dot product against rest is flipped: (0, 0, 0, -1) against a rest of
                // (0, 0, 0, 1) is added as (0, 0, 0, 1).
                if (curve.target == CurveTarget::Rotation &&
                    v[0] * bind.rest[0] + v[1] * bind.rest[1] + v[2] * bind.rest[2] + v[3] * bind.rest[3] < 0.0f)
                    sign = -1.0f;
                for (int j = 0; j < width; ++j)
                    bind.acc[j] += sign * w * v[j];
            }
        }
        for (int b : m_Touched) {
            Binding& bind = m_Bindings[std::size_t(b)];
            // Values this layer did not touch have a layerSum of 0 and lose nothing. Once
            // remaining reaches 0, lower layers no longer affect that value.
            bind.remaining -= std::min(bind.layerSum, bind.remaining);
            bind.layerSum = 0.0f;
        }
        first = end;
    }
    for (int b : m_Touched) {
        Binding& bind = m_Bindings[std::size_t(b)];
        // Cleared before the test for a vanished object, so the next pose starts this binding
        // afresh in either case.
        bind.touched = false;
        const int width = Width(bind.target);
        float v[4];
        // Unclaimed weight goes to the value recorded at binding, not to last frame's result, so
        // partial weights do not drift: at weight 0.6 the pose is 0.6 of the clip and 0.4 of rest.
        for (int j = 0; j < width; ++j)
            v[j] = bind.acc[j] + bind.remaining * bind.rest[j];
        Transform* t = bind.transform.Get();
        if (!t)
            continue;
        switch (bind.target) {
        case CurveTarget::Position: t->SetLocalPosition({v[0], v[1], v[2]}); break;
        case CurveTarget::Scale: t->SetLocalScale({v[0], v[1], v[2]}); break;
        case CurveTarget::Rotation: {
            Quaternion q(v[3], v[0], v[1], v[2]);
            // A weighted sum of unit quaternions is not of unit length, so it is divided by its
            // length. If the parts cancel to almost nothing, the rotation is left as it was.
            const float len = glm::length(q);
            if (len > 1e-12f)
                t->SetLocalRotation(q / len);
            break;
        }
        case CurveTarget::Float:
            // The component can be gone while its object remains, so it has a handle of its own.
            if (Component* c = bind.owner.Get())
                bind.info->set(*c, FieldValue(v[0]));
            break;
        }
    }
}

// Writes the pose for the present times and weights at once, without advancing time or firing
// events.
void Animation::Sample() { Evaluate(); }

// ---- events ----

void Animation::CollectEvents(const AnimationState& s, float from, float to, bool inclusive)
{
    const AnimationClip& c = *s.m_Clip;
    if (c.events.empty())
        return;
    const bool forward = to >= from;
    // A state that did not move fires nothing, so one resting at its end does not repeat its last
    // event.
    if (from == to && !inclusive)
        return;
    // The window leaves out its start and includes its end, so consecutive frames meet without
    // overlap: an event at 0.5 fires in the step from 0.4 to 0.5 and not in the one from 0.5 to
    // 0.6. inclusive adds the start for a fresh run.
    const auto inWindow = [&](float tau) {
        if (inclusive && tau == from)
            return true;
        return forward ? (tau > from && tau <= to) : (tau < from && tau >= to);
    };
    // Events are only noted here, by copied names; Deliver sends them once the step has finished
    // with the states.
    const auto fire = [&](const AnimationEvent& e) { m_Fired.push_back({e.functionName, e.stringParameter, c.name}); };
    const AnimationWrapMode mode = s.EffectiveWrapMode();
    const float length = c.length;
    if (!Loops(mode) || !(length > 0.0f)) {
        if (forward) {
            for (const auto& e : c.events)
                if (inWindow(e.time))
                    fire(e);
        } else {
            for (auto it = c.events.rbegin(); it != c.events.rend(); ++it)
                if (inWindow(it->time))
                    fire(*it);
        }
        return;
    }
    const double lo = std::min(from, to), hi = std::max(from, to);
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return; // a time run past the float range has no pass to count
    // A pass is one run through the clip. With length 2, a step from 3.5 to 4.5 touches passes 1
    // and 2: an event at 1.75 is met at 3.75 in pass 1 and one at 0.25 at 4.25 in pass 2.
    double kFirst = std::floor(lo / length), kLast = std::floor(hi / length);
    if (kLast - kFirst + 1 > MAX_PASSES_PER_FRAME) {
        // Over the limit, the passes nearest the new time are kept and the earlier ones dropped,
        // in both directions.
        if (forward)
            kFirst = kLast - MAX_PASSES_PER_FRAME + 1;
        else
            kLast = kFirst + MAX_PASSES_PER_FRAME - 1;
    }
    const auto pass = [&](double k) {
        // Odd PingPong passes run backwards; the absolute value makes this hold for negative pass
        // numbers. With length 2, an event at 0.5 is met in pass 1 at 2 + 2 - 0.5 = 3.5.
        const bool back = mode == AnimationWrapMode::PingPong && std::fmod(std::abs(k), 2.0) == 1.0;
        // Within a pass, the events in the order the time meets them.
        const bool ascending = forward != back;
        const std::size_t n = c.events.size();
        for (std::size_t i = 0; i < n; ++i) {
            // The list is read as sorted by time; that is what makes the firing order follow the
            // playback.
            const AnimationEvent& e = c.events[ascending ? i : n - 1 - i];
            const float tau = float(k * length + (back ? length - e.time : e.time));
            // An event placed outside the clip would land in a neighbouring pass, so looping modes
            // leave it out.
            if (e.time >= 0.0f && e.time <= length && inWindow(tau))
                fire(e);
        }
    };
    // Counted, not stepped by the pass number: past 2^53 seconds of clip
    // lengths, k + 1 is k again and a stepped loop would never end.
    const int passes = int(kLast - kFirst) + 1;
    for (int i = 0; i < passes; ++i)
        pass(forward ? kFirst + i : kLast - i);
}

void Animation::Deliver()
{
    if (m_Fired.empty())
        return;
    std::vector<Fired> fired;
    // The batch is taken out first, so events collected while the handlers run go to the emptied
    // member and cannot disturb this loop.
    fired.swap(m_Fired);
    // A handler may destroy this component or its object. Both are held as handles and checked
    // around each message; if either is gone, the remaining events are dropped.
    const Handle<Animation> self(this);
    const Handle<SceneObject> object(&GetSceneObject());
    for (const Fired& f : fired) {
        SceneObject* o = object.Get();
        if (!o || o->IsDestroyed())
            break;
        const int answered = o->SendMessage(f.function, f.argument);
        Animation* me = self.Get();
        if (!me)
            break;
        // Nobody answered: the warning is given once per function name. The code uses me, looked
        // up after the message, and not this.
        if (answered == 0) {
            const std::string key = "\n\n" + f.function;
            if (std::find(me->m_Warned.begin(), me->m_Warned.end(), key) == me->m_Warned.end()) {
                me->m_Warned.push_back(key);
                Log::Warningf("AnimationEvent '{}' of clip '{}' on {} has no receiver", f.function, f.clip, me->Name());
            }
        }
    }
}

// ---- the frame's step ----

void Animation::Step(float seconds)
{
    if (!std::isfinite(seconds))
        return;
    // States that end are gathered here and stopped after the pose, since stopping sets time and
    // weight to 0 and their last values would not be shown.
    std::vector<AnimationState*> finished;
    for (const auto& sp : m_States) {
        AnimationState& s = *sp;
        if (!s.enabled || !s.m_Clip)
            continue;
        if (s.m_Fading) {
            const float step = s.m_FadeRate * seconds;
            if (s.weight < s.m_FadeTarget)
                s.weight = std::min(s.m_FadeTarget, s.weight + step);
            else
                s.weight = std::max(s.m_FadeTarget, s.weight - step);
            // Steps of a float rate fall a rounding error short of the end.
            if (std::abs(s.weight - s.m_FadeTarget) < 1e-5f) {
                s.weight = s.m_FadeTarget;
                s.m_Fading = false;
                if (s.m_StopWhenFaded && s.weight <= 0.0f) {
                    // Already at weight 0, so it is not advanced any further and its events no
                    // longer fire.
                    finished.push_back(&s);
                    continue;
                }
            }
        }
        const float from = s.m_Time;
        float to = from + seconds * s.speed;
        const AnimationWrapMode mode = s.EffectiveWrapMode();
        const float length = s.Length();
        bool ends = false;
        // These modes hold the time at the end: with length 1, a step from 0.95 by 0.1 gives 1 and
        // not 1.05. Once also ends there, ClampForever stays enabled. Looping modes run on
        // unbounded. A Once state with negative speed ends at 0, so it needs SetTime after
        // starting.
        if (mode == AnimationWrapMode::Once || mode == AnimationWrapMode::ClampForever) {
            if (to >= length && s.speed > 0) {
                to = length;
                ends = mode == AnimationWrapMode::Once;
            } else if (to <= 0 && s.speed < 0) {
                to = 0;
                ends = mode == AnimationWrapMode::Once;
            }
        }
        // Given the clamped time, so an event at the very end of the clip still fires.
        CollectEvents(s, from, to, s.m_FireFromStart);
        s.m_FireFromStart = false;
        s.m_Time = to;
        if (ends)
            finished.push_back(&s);
    }
    // Run before posing, while ended states still stand at their last time: a copy waiting for one
    // starts now and is already part of this frame's pose.
    RunQueue();
    Evaluate();
    for (AnimationState* s : finished)
        StopState(*s);
    if (!finished.empty()) {
        DropFinishedClones();
        // A queued copy waiting for these starts in the same frame.
        RunQueue();
    }
    // Last, because handlers may play, stop or remove clips; the step holds no state pointers it
    // still needs by now.
    Deliver();
}

void Animation::StepAll()
{
    const float dt = Time::DeltaTime();
    // Handlers of events may enable, disable or destroy animations.
    static std::vector<Handle<Animation>> list;
    // Handles are copied because handlers can change the enabled list during the loop. A component
    // disabled or destroyed meanwhile is skipped, and one enabled meanwhile is first stepped in
    // the next frame. The static list keeps its storage between frames.
    list.assign(EnabledAnimations().begin(), EnabledAnimations().end());
    for (const auto& h : list)
        if (Animation* a = h.Get(); a && a->IsActiveAndEnabled())
            a->Step(dt);
}

} // namespace Engine

#include "engine/anim/Animator.h"

namespace Engine {

void AnimatorController::AddClip(std::shared_ptr<AnimationClip> clip)
{
    // Null clips are ignored. Names are not compared, so of two clips with one name FindClip
    // returns the one added first.
    if (clip)
        m_Clips.push_back(std::move(clip));
}

AnimationClip* AnimatorController::FindClip(std::string_view name) const
{
    for (const auto& clip : m_Clips)
        if (clip->name == name)
            return clip.get();
    return nullptr;
}

namespace detail {

// Called by the component registry before its first lookup by name.
void RegisterAnimComponents()
{
    ComponentRegistry::Register<Animation>();
    ComponentRegistry::Register<Animator>();
}

} // namespace detail

} // namespace Engine
