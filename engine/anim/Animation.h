#pragma once
// Legacy animation: a component that plays clips (AnimationClip.h) on the
// transforms below its object, by name, with cross-fades, queues, wrap modes,
// speeds and events.
//
// Each clip it holds has a state (AnimationState) under a name: its time,
// speed, weight, whether it plays (enabled), its wrap mode and layer.
//
// Each frame, after Update and the frame's routines and before LateUpdate
// (so spring bones and skinning in LateUpdate see the animated pose), every
// enabled Animation on an active object advances its playing states by the
// frame's scaled time times their speed, moves their fading weights, poses
// the transforms, and then delivers the events the frame passed over.
//
// Posing: per animated value, states of a higher layer take weight first;
// within a layer the weights are scaled down when together they exceed what
// is left. What no state takes comes from the value the transform (or field)
// had when the component first animated it, so a clip fading in from weight
// 0 starts from the rest pose and a cross-fade, whose weights sum to 1, never
// shows it. Rotations blend as normalised sums, each turned to the rest's
// side. A curve whose path names no object below the component is left out,
// with one warning per clip and path.
//
// Events: an event at time t fires once each time a state's time passes t,
// in each pass of a looping or ping-pong clip, also when one frame covers
// several of them or the clip wraps within it (at most MAX_PASSES_PER_FRAME
// passes a frame, the last ones), and at time 0 when a state starts. It is
// sent as a message to the animated object (SceneObject::SendMessage): every
// component of it that declares, or answers, the function name is called
// with the event's text parameter. An event no component answers is logged
// once per name.
#include "engine/anim/AnimationClip.h"
#include "engine/scene/Component.h"
#include "engine/scene/Object.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Engine {

class Animation;
class Transform;
struct FieldInfo;

enum class PlayMode { StopSameLayer = 0, StopAll = 4 };
enum class QueueMode { CompleteOthers = 0, PlayNow = 2 };

class AnimationState : public Object {
public:
    std::string name;
    float speed = 1.0f;
    float weight = 0.0f;
    // Playing.
    bool enabled = false;
    AnimationWrapMode wrapMode = AnimationWrapMode::Default;
    int layer = 0;

    const std::shared_ptr<AnimationClip>& Clip() const { return m_Clip; }
    // Seconds; unbounded for looping states (the pose wraps it).
    float Time() const { return m_Time; }
    // Jumps without firing the events between.
    void SetTime(float time);
    float Length() const { return m_Clip ? m_Clip->length : 0.0f; }
    float FrameRate() const { return m_Clip ? m_Clip->frameRate : 0.0f; }
    float NormalizedTime() const { return Length() > 0 ? m_Time / Length() : 0.0f; }
    void SetNormalizedTime(float t) { SetTime(t * Length()); }
    // The mode in force: the state's, else the clip's, else the component's,
    // else Once.
    AnimationWrapMode EffectiveWrapMode() const;

private:
    friend class Animation;
    AnimationState(Animation& owner, std::string name_, std::shared_ptr<AnimationClip> clip);

    Animation* m_Owner;
    std::shared_ptr<AnimationClip> m_Clip;
    float m_Time = 0.0f;
    bool m_FireFromStart = true; // the next advance fires events at its start time too
    // Fading: the weight moves to m_FadeTarget at m_FadeRate per second; a
    // state fading out to stop stops on reaching 0.
    bool m_Fading = false;
    bool m_StopWhenFaded = false;
    float m_FadeTarget = 0.0f;
    float m_FadeRate = 0.0f;
    // A state made by PlayQueued, removed when it stops.
    bool m_QueuedClone = false;
    bool m_WaitingInQueue = false;
    QueueMode m_QueueMode = QueueMode::CompleteOthers;
    PlayMode m_QueuePlayMode = PlayMode::StopSameLayer;
    float m_QueueFade = 0.0f;
    // Per curve of the clip: its binding in the owner, or -1; and the key
    // the sampler found last.
    const AnimationClip* m_BoundClip = nullptr;
    std::vector<int> m_Bindings;
    std::vector<std::uint32_t> m_Hints;
};

class Animation : public Component {
public:
    static constexpr const char* TYPE_NAME = "Animation";
    static void Declare(ComponentDeclaration<Animation>& d);
    static constexpr int MAX_PASSES_PER_FRAME = 256;

    ~Animation() override;

    // The default clip (Play() with no name), and every clip it holds; both
    // become states when the component wakes, under the clips' names.
    std::shared_ptr<AnimationClip> clip;
    std::vector<std::shared_ptr<AnimationClip>> clips;
    // Plays the default clip when the component starts.
    bool playAutomatically = true;
    AnimationWrapMode wrapMode = AnimationWrapMode::Default;

    // Adds the clip under its own name, or under newName; a state already
    // under that name takes the new clip (stopped).
    void AddClip(std::shared_ptr<AnimationClip> clip);
    void AddClip(std::shared_ptr<AnimationClip> clip, std::string newName);
    void RemoveClip(std::string_view name);
    // The clip under name, or null.
    AnimationClip* GetClip(std::string_view name) const;
    int GetClipCount() const;
    // The state under name, or null.
    AnimationState* GetState(std::string_view name) const;
    // In the order they were added (queued copies after).
    const std::vector<std::unique_ptr<AnimationState>>& States() const { return m_States; }

    // Plays the default clip, or the state of the name, at weight 1, and
    // stops the others of its layer (or all); a state already playing goes
    // on from its time. False (and an error in the log) without such a state.
    bool Play(PlayMode mode = PlayMode::StopSameLayer);
    bool Play(std::string_view name, PlayMode mode = PlayMode::StopSameLayer);
    // Fades the state in to weight 1 over fadeLength seconds while the others
    // of its layer (or all) fade out and stop.
    void CrossFade(std::string_view name, float fadeLength = 0.3f, PlayMode mode = PlayMode::StopSameLayer);
    // Fades the state to targetWeight over fadeLength, the others untouched.
    void Blend(std::string_view name, float targetWeight = 1.0f, float fadeLength = 0.3f);
    // Plays a copy of the state ("NAME - Queued Clone") once the other states
    // of its layer have finished (CompleteOthers: each is stopped, or a
    // once or clamped one at its end; a looping state never finishes), or at
    // once (PlayNow). The copy goes when it stops. Null without such a state.
    AnimationState* PlayQueued(std::string_view name, QueueMode queue = QueueMode::CompleteOthers,
                               PlayMode mode = PlayMode::StopSameLayer);
    AnimationState* CrossFadeQueued(std::string_view name, float fadeLength = 0.3f,
                                    QueueMode queue = QueueMode::CompleteOthers,
                                    PlayMode mode = PlayMode::StopSameLayer);
    void Stop();
    void Stop(std::string_view name);
    void Rewind();
    void Rewind(std::string_view name);
    bool IsPlaying() const;
    bool IsPlaying(std::string_view name) const;
    // Poses the transforms at the playing states' times now, without
    // advancing them or firing events.
    void Sample();
    // Advances the playing states by seconds, poses and delivers the events
    // (what the frame loop does with the frame's scaled time).
    void Step(float seconds);

    // Every enabled Animation on an active object steps by the frame's scaled
    // time (the frame loop calls it between the routines and LateUpdate).
    static void StepAll();

protected:
    void Awake() override;
    void Start() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    friend class AnimationState;
    struct Binding {
        std::string path;
        CurveTarget target = CurveTarget::Position;
        std::string component, field;
        Handle<Transform> transform;
        Handle<Component> owner;         // Float: the component
        const FieldInfo* info = nullptr; // Float: its field
        bool live = false;
        float rest[4] = {0, 0, 0, 1};
        float acc[4] = {0, 0, 0, 0};
        float remaining = 1.0f;
        float layerSum = 0.0f;
        bool touched = false;
    };
    struct Fired {
        std::string function, argument, clip;
    };

    AnimationState* Find(std::string_view name) const;
    AnimationState* MakeState(std::string name, std::shared_ptr<AnimationClip> clip);
    void StartState(AnimationState& s);
    void StopState(AnimationState& s);
    void StopOthers(const AnimationState& keep, PlayMode mode, float fadeLength);
    void Bind(AnimationState& s);
    int BindingFor(const ClipCurve& curve, const AnimationClip& clip);
    bool Resolve(Binding& b);
    void Evaluate();
    void CollectEvents(const AnimationState& s, float from, float to, bool inclusive);
    void RunQueue();
    void Deliver();
    void DropFinishedClones();

    std::vector<std::unique_ptr<AnimationState>> m_States;
    std::vector<Binding> m_Bindings;
    std::vector<std::string> m_Warned; // "clip\npath" and event names already reported
    std::vector<int> m_Touched;
    std::vector<AnimationState*> m_Order;
    std::vector<Fired> m_Fired;
    bool m_Woken = false;
};

} // namespace Engine
