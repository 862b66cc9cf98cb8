// The tweening package: easing, play styles, delays, directions, callbacks
// and tweens whose objects go away.
#include "EngineFixture.h"

#include "engine/runtime/Time.h"
#include "engine/scene/SceneObject.h"
#include "engine/tween/TransformTweens.h"

#include <gtest/gtest.h>

#include <cmath>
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
    t->from = {0, 0, 0};
    t->to = {10, 0, 0};
    t->delay = 0.2f;
    t->duration = 0.5f;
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
    loop->style = STYLE_LOOP;
    auto* pp = TweenPosition::Begin(*b, 1.0f, {4, 0, 0});
    pp->style = STYLE_PING_PONG;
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
    u->ignoreTimeScale = true;
    Time::SetTimeScale(0.0f);
    Frames(2, 0.25);
    EXPECT_NEAR(a->GetTransform().LocalEulerAngles().y, 0.0f, 1e-3f);
    EXPECT_NEAR(b->GetTransform().LocalEulerAngles().y, 45.0f, 1e-3f);
}

TEST_F(TweenTest, EasingCurveShapesTheEasedFactor)
{
    auto* go = SceneObject::Create("mover");
    auto* t = TweenPosition::Begin(*go, 1.0f, {10, 0, 0});
    t->method = EASE_OUT;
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
    EXPECT_EQ(t->from, Vector3(5, 5, 5));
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
    // Replayed, a stopped tween runs on from where it was.
    tb->PlayForward();
    Frames(1, 0.1);
    EXPECT_NEAR(b->GetTransform().LocalPosition().x, 1.0f, 1e-4f);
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
    own->to = {1, 0, 0};
    own->tweenGroup = 2;
    own->SetEnabled(false);
    auto* deep = child->AddComponent<TweenScale>();
    deep->to = {2, 2, 2};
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
