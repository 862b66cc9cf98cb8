// The tweening package: easing, play styles, delays, directions, callbacks
// and tweens whose objects go away.
#include "EngineFixture.h"

#include "engine/runtime/Time.h"
#include "engine/scene/SceneObject.h"
#include "engine/tween/TransformTweens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <vector>

using namespace Engine;

namespace {

class TweenTest : public EngineTest {};

TEST(TweenEase, MethodsFromStartToEnd)
{
    struct Case {
        int method;
        float half;
    };
    const Case cases[] = {
        {LINEAR, 0.5f},
        {EASE_IN, 1.0f - std::sqrt(0.5f)},
        {EASE_OUT, std::sqrt(0.5f)},
        {EASE_IN_OUT, 0.5f},
        {BOUNCE_IN, 0.234375f},
        {BOUNCE_OUT, 0.765625f},
        {17, 0.5f}, // unknown: linear
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        EXPECT_NEAR(Ease(c.method, 0.0f), 0.0f, 1e-6f);
        EXPECT_NEAR(Ease(c.method, 1.0f), 1.0f, 1e-6f);
        EXPECT_NEAR(Ease(c.method, 0.5f), c.half, 1e-5f);
    }
    // Ease-in starts slow, ease-out fast; bounce-out touches 1 before the end.
    EXPECT_LT(Ease(EASE_IN, 0.1f), 0.1f);
    EXPECT_GT(Ease(EASE_OUT, 0.1f), 0.1f);
    EXPECT_NEAR(Ease(BOUNCE_OUT, 1.0f / 2.75f), 1.0f, 1e-5f);
}

TEST_F(TweenTest, OnceForwardWaitsForItsDelayThenFinishesOnce)
{
    auto* go = SceneObject::Create("mover");
    auto* t = go->AddComponent<TweenPosition>();
    t->SetFrom({0, 0, 0});
    t->SetTo({10, 0, 0});
    t->delay = 0.2f;
    t->SetDuration(0.5f);
    std::vector<float> seenAtFinish;
    t->SetOnFinished([&] { seenAtFinish.push_back(go->GetTransform().LocalPosition().x); });
    t->ResetToBeginning();
    t->PlayForward();

    Frames(2, 0.1); // the delay
    EXPECT_FLOAT_EQ(go->GetTransform().LocalPosition().x, 0.0f);
    Frames(1, 0.1);
    EXPECT_NEAR(go->GetTransform().LocalPosition().x, 2.0f, 1e-4f);
    Frames(4, 0.1);
    EXPECT_FLOAT_EQ(go->GetTransform().LocalPosition().x, 10.0f);
    EXPECT_EQ(seenAtFinish, std::vector<float>{10.0f});
    EXPECT_FALSE(t->Enabled());
    Frames(3, 0.1);
    EXPECT_EQ(seenAtFinish.size(), 1u);
}

TEST_F(TweenTest, ReverseRunsBackAndStopHolds)
{
    auto* go = SceneObject::Create("mover");
    auto* t = TweenScale::Begin(*go, 1.0f, {3, 3, 3});
    Frames(2, 0.25);
    EXPECT_NEAR(go->GetTransform().LocalScale().x, 2.0f, 1e-5f);
    t->PlayReverse();
    Frames(1, 0.25);
    EXPECT_NEAR(go->GetTransform().LocalScale().x, 1.5f, 1e-5f);
    t->Stop();
    Frames(3, 0.25);
    EXPECT_NEAR(go->GetTransform().LocalScale().x, 1.5f, 1e-5f);
    int finished = 0;
    t->SetOnFinished([&] { ++finished; });
    t->Play(false);
    Frames(3, 0.25);
    EXPECT_FLOAT_EQ(go->GetTransform().LocalScale().x, 1.0f);
    EXPECT_EQ(finished, 1);
    // Reset in reverse goes to the end, the start of that direction.
    t->ResetToBeginning();
    EXPECT_FLOAT_EQ(go->GetTransform().LocalScale().x, 3.0f);
}

TEST_F(TweenTest, LoopAndPingPongKeepRunning)
{
    auto* a = SceneObject::Create("loop");
    auto* b = SceneObject::Create("pingpong");
    auto* loop = TweenPosition::Begin(*a, 1.0f, {4, 0, 0});
    loop->SetStyle(STYLE_LOOP);
    auto* pp = TweenPosition::Begin(*b, 1.0f, {4, 0, 0});
    pp->SetStyle(STYLE_PING_PONG);
    int finished = 0;
    loop->SetOnFinished([&] { ++finished; });
    pp->SetOnFinished(loop->OnFinished());
    Frames(5, 0.25); // 1.25 durations
    EXPECT_NEAR(a->GetTransform().LocalPosition().x, 1.0f, 1e-4f);
    EXPECT_NEAR(b->GetTransform().LocalPosition().x, 3.0f, 1e-4f);
    EXPECT_FALSE(pp->Forward());
    Frames(4, 0.25);
    EXPECT_NEAR(b->GetTransform().LocalPosition().x, 1.0f, 1e-4f);
    EXPECT_TRUE(pp->Forward());
    EXPECT_TRUE(loop->Enabled());
    EXPECT_EQ(finished, 0);
}

TEST_F(TweenTest, UnscaledTimeIgnoresTheTimeScale)
{
    auto* a = SceneObject::Create("scaled");
    auto* b = SceneObject::Create("unscaled");
    TweenRotation::Begin(*a, 1.0f, {0, 90, 0});
    auto* u = TweenRotation::Begin(*b, 1.0f, {0, 90, 0});
    u->SetIgnoreTimeScale(true);
    Time::SetTimeScale(0.0f);
    Frames(2, 0.25);
    EXPECT_NEAR(a->GetTransform().LocalEulerAngles().y, 0.0f, 1e-3f);
    EXPECT_NEAR(b->GetTransform().LocalEulerAngles().y, 45.0f, 1e-3f);
}

TEST_F(TweenTest, EasingCurveShapesTheEasedFactor)
{
    auto* go = SceneObject::Create("mover");
    auto* t = TweenPosition::Begin(*go, 1.0f, {10, 0, 0});
    t->SetMethod(EASE_OUT);
    t->SetAnimationCurve(KeyedCurve::Linear(0, 0, 1, 2)); // doubles
    Frames(2, 0.25);
    EXPECT_NEAR(go->GetTransform().LocalPosition().x, 20.0f * std::sqrt(0.5f), 1e-3f);
}

TEST_F(TweenTest, BeginWithoutDurationLandsAtOnceAndReusesTheComponent)
{
    auto* go = SceneObject::Create("mover");
    go->GetTransform().SetLocalPosition({1, 2, 3});
    auto* t = TweenPosition::Begin(*go, 0.0f, {5, 5, 5});
    EXPECT_EQ(go->GetTransform().LocalPosition(), Vector3(5, 5, 5));
    EXPECT_FALSE(t->Enabled());
    EXPECT_EQ(TweenPosition::Begin(*go, 1.0f, {0, 0, 0}), t);
    EXPECT_EQ(t->From(), Vector3(5, 5, 5));
    EXPECT_TRUE(t->Enabled());
}

TEST_F(TweenTest, CallbackMayPlayAgainOrDestroyTheObject)
{
    auto* go = SceneObject::Create("mover");
    auto* t = TweenPosition::Begin(*go, 0.1f, {1, 0, 0});
    int plays = 0;
    t->SetOnFinished([&] {
        if (++plays < 3) {
            t->ResetToBeginning();
            t->PlayForward();
        } else {
            DestroyImmediate(go);
        }
    });
    Frames(10, 0.1);
    EXPECT_EQ(plays, 3);
    EXPECT_EQ(SceneObject::Find("mover"), nullptr);
    EXPECT_EQ(log->Count(LogLevel::Error), 0);
}

// Starts a position tween on its own object in its first Update.
class TweenStarter : public Component {
public:
    static constexpr const char* TYPE_NAME = "TweenStarter";
    TweenPosition* started = nullptr;

protected:
    void Update() override
    {
        if (!started)
            started = TweenPosition::Begin(GetSceneObject(), 1.0f, {10, 0, 0});
    }
};

TEST_F(TweenTest, RunningTweensStepAfterUpdateAndOneFailureStopsNoOther)
{
    // Begun in an Update: sampled at the start then, first stepped a frame later.
    auto* starter = SceneObject::Create("starter")->AddComponent<TweenStarter>();
    Frames(1, 0.1);
    ASSERT_NE(starter->started, nullptr);
    EXPECT_FLOAT_EQ(starter->GetTransform().LocalPosition().x, 0.0f);
    Frames(1, 0.1);
    EXPECT_NEAR(starter->GetTransform().LocalPosition().x, 1.0f, 1e-4f);

    // A callback that throws is logged; the tweens after it in the walk
    // still step in that frame, and a tween it stops does not.
    auto* a = SceneObject::Create("a");
    auto* b = SceneObject::Create("b");
    auto* c = SceneObject::Create("c");
    auto* ta = TweenPosition::Begin(*a, 0.1f, {1, 0, 0});
    auto* tb = TweenPosition::Begin(*b, 1.0f, {10, 0, 0});
    auto* tc = TweenPosition::Begin(*c, 1.0f, {10, 0, 0});
    ta->SetOnFinished([&] {
        tb->Stop();
        throw std::runtime_error("callback broke");
    });
    Frames(1, 0.1);
    EXPECT_TRUE(log->Contains(LogLevel::Error, "Exception in Update of TweenPosition on 'a': callback broke"));
    EXPECT_FLOAT_EQ(a->GetTransform().LocalPosition().x, 1.0f);
    EXPECT_FLOAT_EQ(b->GetTransform().LocalPosition().x, 0.0f);
    EXPECT_NEAR(c->GetTransform().LocalPosition().x, 1.0f, 1e-4f);
    EXPECT_FALSE(ta->Enabled());
    EXPECT_TRUE(tc->Enabled());
    // Replayed, a stopped tween runs on from where it was.
    tb->PlayForward();
    Frames(1, 0.1);
    EXPECT_NEAR(b->GetTransform().LocalPosition().x, 1.0f, 1e-4f);
}

// A kind of its own, stepped through OnUpdate, that fails past a third of
// the way.
class FragileTween : public UITweener {
public:
    static constexpr const char* TYPE_NAME = "FragileTween";
    float seen = -1.0f;

protected:
    void OnUpdate(float factor, bool) override
    {
        if (factor > 0.3f)
            throw std::runtime_error("cannot show that");
        seen = factor;
    }
};

TEST_F(TweenTest, AFailingStepIsLoggedAndTheWalkGoesOn)
{
    auto* fragile = SceneObject::Create("fragile")->AddComponent<FragileTween>();
    fragile->SetDuration(1.0f);
    fragile->PlayForward();
    auto* go = SceneObject::Create("after");
    TweenPosition::Begin(*go, 1.0f, {10, 0, 0});
    Frames(2, 0.2);
    EXPECT_NEAR(fragile->seen, 0.2f, 1e-5f);
    EXPECT_TRUE(log->Contains(LogLevel::Error, "Exception in Update of FragileTween on 'fragile': cannot show that"));
    EXPECT_NEAR(go->GetTransform().LocalPosition().x, 4.0f, 1e-4f);
    // Only that step ended: the tween runs on.
    EXPECT_TRUE(fragile->Enabled());
    EXPECT_NEAR(fragile->TweenFactor(), 0.4f, 1e-5f);
}

TEST_F(TweenTest, DestroyedTargetEndsTheTweenWithItsObject)
{
    auto* go = SceneObject::Create("mover");
    Handle<TweenPosition> t(TweenPosition::Begin(*go, 1.0f, {1, 0, 0}));
    Frames(1, 0.1);
    Destroy(go);
    Frames(20, 0.1);
    EXPECT_EQ(t.Get(), nullptr);
    EXPECT_EQ(log->Count(LogLevel::Error), 0);
}

// The frame's walk steps each tween with a step function picked by its style
// and direction (and skips it for a curve or no duration); Advance steps one
// tween through the general path. The two must agree frame by frame, also
// when a setting changes while the tween runs.
TEST_F(TweenTest, FrameWalkAgreesWithTheGeneralStepWhateverChangesMidway)
{
    struct Case {
        const char* name;
        int style;
        bool forward;
        int method;
        float delay;
        std::function<void(TweenPosition&)> atFrame3;
    };
    const Case cases[] = {
        {"once forward", STYLE_ONCE, true, EASE_OUT, 0.0f, nullptr},
        {"once reverse", STYLE_ONCE, false, EASE_IN, 0.0f, nullptr},
        {"loop forward after a delay", STYLE_LOOP, true, EASE_IN_OUT, 0.25f, nullptr},
        {"loop reverse", STYLE_LOOP, false, LINEAR, 0.0f, nullptr},
        {"ping-pong", STYLE_PING_PONG, true, BOUNCE_OUT, 0.0f, nullptr},
        {"once becomes a loop", STYLE_ONCE, true, LINEAR, 0.0f, [](TweenPosition& t) { t.SetStyle(STYLE_LOOP); }},
        {"loop turns round", STYLE_LOOP, true, EASE_OUT, 0.0f, [](TweenPosition& t) { t.PlayReverse(); }},
        {"ping-pong becomes once", STYLE_PING_PONG, true, LINEAR, 0.0f,
         [](TweenPosition& t) { t.SetStyle(STYLE_ONCE); }},
        {"a curve comes and goes", STYLE_LOOP, true, EASE_IN, 0.0f,
         [](TweenPosition& t) {
             t.SetAnimationCurve(KeyedCurve::Linear(0, 0, 1, 2));
             if (t.TweenFactor() > 0.5f)
                 t.SetAnimationCurve(KeyedCurve{});
         }},
        {"the duration drops to 0", STYLE_LOOP, true, LINEAR, 0.0f, [](TweenPosition& t) { t.SetDuration(0.0f); }},
        {"the duration grows", STYLE_ONCE, true, EASE_IN_OUT, 0.0f, [](TweenPosition& t) { t.SetDuration(3.0f); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* walked = SceneObject::Create("walked");
        auto* previewed = SceneObject::Create("previewed");
        previewed->SetActive(false); // enabled but off the running list: only Advance steps it
        TweenPosition* tweens[2] = {walked->AddComponent<TweenPosition>(), previewed->AddComponent<TweenPosition>()};
        for (TweenPosition* t : tweens) {
            t->SetFrom({-1, 0, 0});
            t->SetTo({3, 6, 9});
            t->SetDuration(0.7f);
            t->SetStyle(c.style);
            t->SetMethod(c.method);
            t->delay = c.delay;
            t->Play(c.forward);
            t->ResetToBeginning();
        }
        for (int frame = 0; frame < 30; ++frame) {
            if (frame == 3 && c.atFrame3)
                for (TweenPosition* t : tweens)
                    c.atFrame3(*t);
            Frames(1, 0.1);
            tweens[1]->Advance(0.1f);
            SCOPED_TRACE(frame);
            const Vector3 a = walked->GetTransform().LocalPosition();
            const Vector3 b = previewed->GetTransform().LocalPosition();
            ASSERT_NEAR(a.x, b.x, 1e-5f);
            ASSERT_NEAR(a.y, b.y, 1e-5f);
            ASSERT_NEAR(a.z, b.z, 1e-5f);
            ASSERT_EQ(tweens[0]->Enabled(), tweens[1]->Enabled());
            ASSERT_EQ(tweens[0]->Forward(), tweens[1]->Forward());
            ASSERT_FLOAT_EQ(tweens[0]->TweenFactor(), tweens[1]->TweenFactor());
        }
        DestroyImmediate(walked);
        DestroyImmediate(previewed);
    }
}

// While a tween runs, its step settings live in the package's running list;
// they must read back and take effect there, follow their tween when others
// leave the list, and come back with it when it stops.
TEST_F(TweenTest, SettingsTakeEffectWhileRunningAndStayWithTheirTween)
{
    std::vector<SceneObject*> objects;
    std::vector<TweenPosition*> tweens;
    for (int i = 0; i < 6; ++i) {
        objects.push_back(SceneObject::Create("mover"));
        tweens.push_back(TweenPosition::Begin(*objects.back(), 1.0f, {float(i), 0, 0}));
    }
    Frames(1, 0.25);
    // Stopping some leaves holes; the walk then squeezes the list and the
    // others move to new places in it.
    tweens[0]->Stop();
    tweens[3]->Stop();
    Frames(1, 0.25);
    for (int i : {1, 2, 4, 5}) {
        tweens[i]->SetTo({float(10 * i), 0, 0});
        tweens[i]->SetMethod(17); // not a method: eases linearly, reads back as set
    }
    Frames(1, 0.25);
    for (int i : {1, 2, 4, 5}) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(objects[i]->GetTransform().LocalPosition().x, 7.5f * float(i), 1e-4f);
        EXPECT_EQ(tweens[i]->To(), Vector3(float(10 * i), 0, 0));
        EXPECT_EQ(tweens[i]->Method(), 17);
    }
    EXPECT_NEAR(objects[3]->GetTransform().LocalPosition().x, 0.75f, 1e-5f);

    // A stopped tween keeps what was set while it ran and goes on from there.
    tweens[5]->SetDuration(2.0f);
    tweens[5]->SetStyle(STYLE_PING_PONG);
    tweens[5]->SetIgnoreTimeScale(true);
    tweens[5]->Stop();
    EXPECT_EQ(tweens[5]->Duration(), 2.0f);
    EXPECT_EQ(tweens[5]->Style(), STYLE_PING_PONG);
    EXPECT_TRUE(tweens[5]->IgnoreTimeScale());
    EXPECT_FLOAT_EQ(tweens[5]->TweenFactor(), 0.75f);
    Time::SetTimeScale(0.0f);
    tweens[5]->PlayForward();
    Frames(1, 0.6); // unscaled: 0.3 of the two seconds, past the end and back
    EXPECT_NEAR(tweens[5]->TweenFactor(), 0.95f, 1e-5f);
    EXPECT_FALSE(tweens[5]->Forward());
    EXPECT_NEAR(objects[5]->GetTransform().LocalPosition().x, 47.5f, 1e-3f);
}

} // namespace

#include "engine/ui/Button.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UIRect.h"
#include "engine/tween/UITweens.h"

namespace {

TEST_F(TweenTest, GraphicAndRectangleTweens)
{
    auto* go = SceneObject::Create("panel");
    go->AddComponent<UIRect>();
    auto* image = go->AddComponent<Image>();
    image->SetColor({1, 0, 0, 1});
    TweenAlpha::Begin(*go, 0.5f, 0.0f);
    TweenColor::Begin(*go, 0.5f, {0, 0, 1, 1})->tweenGroup = 1;
    auto* size = TweenSize::Begin(*go, 0.5f, {300, 50});
    Frames(1, 0.25);
    EXPECT_NEAR(image->GetColor().r, 0.5f, 1e-4f);
    EXPECT_EQ(go->GetComponent<UIRect>()->SizeDelta(), Vector2(200, 75));
    Frames(1, 0.25);
    // The colour tween ran after the alpha one and wrote its own alpha.
    EXPECT_EQ(image->GetColor(), (Color{0, 0, 1, 1}));
    EXPECT_EQ(size->Value(), Vector2(300, 50));
    // Without a graphic the alpha tween reads 0 and writes nothing.
    auto* bare = SceneObject::Create("bare");
    EXPECT_EQ(TweenAlpha::Begin(*bare, 0.0f, 0.5f)->Value(), 0.0f);
}

TEST_F(TweenTest, PlayTweenPlaysItsGroupOnClick)
{
    auto* target = SceneObject::Create("target");
    auto* child = SceneObject::Create("child");
    child->GetTransform().SetParent(&target->GetTransform());
    auto* own = target->AddComponent<TweenPosition>();
    own->SetTo({1, 0, 0});
    own->tweenGroup = 2;
    own->SetEnabled(false);
    auto* deep = child->AddComponent<TweenScale>();
    deep->SetTo({2, 2, 2});
    deep->tweenGroup = 2;
    deep->SetEnabled(false);
    auto* other = child->AddComponent<TweenRotation>();
    other->SetEnabled(false); // group 0: not played

    auto* buttonObject = SceneObject::Create("button");
    auto* button = buttonObject->AddComponent<Button>();
    auto* play = buttonObject->AddComponent<PlayTween>();
    play->tweenTarget = target;
    play->tweenGroup = 2;
    play->includeChildren = true;
    ASSERT_TRUE(button->Click());
    EXPECT_TRUE(own->Enabled());
    EXPECT_TRUE(deep->Enabled());
    EXPECT_FALSE(other->Enabled());
    Frames(10, 0.25);
    EXPECT_EQ(target->GetTransform().LocalPosition(), Vector3(1, 0, 0));
    // Toggling plays each back the way it came.
    play->playDirection = 0;
    EXPECT_EQ(play->Play(), 2);
    Frames(10, 0.25);
    EXPECT_EQ(target->GetTransform().LocalPosition(), Vector3(0, 0, 0));
    EXPECT_EQ(child->GetTransform().LocalScale(), Vector3(1, 1, 1));
}

} // namespace
