// The client's tweens and the tween director.
#include "../engine/EngineFixture.h"

#include "engine/ui/Graphic.h"
#include "ui/KWTweens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KWFramework;
using Engine::SceneObject;
using Engine::Vector3;

namespace {

class KWTweensTest : public EngineTest {};

// Positions and rotations queue in separate channels that run side by side, and each entry gives a
// target, a delay and a duration. From Play on, the first move takes 0 to 0.4 s, the turn waits
// until 0.2 and ends at 0.4, and the second move waits until 0.6 and ends at 0.8.
TEST_F(KWTweensTest, DirectorRunsEachChannelInOrderWithCallbacks)
{
    auto* actor = SceneObject::Create("actor");
    auto* director = actor->AddComponent<KWTweenDirector>();
    std::vector<std::string> seen;
    director->Play(); // before Init: nothing
    EXPECT_FALSE(director->Moving());
    director->Init({0, 0, 0}, {0, 0, 0});
    // The callback reads the position as it runs, so "x=10" shows that the move has reached its
    // target before its callback is called.
    director->AddNextPosition({10, 0, 0}, 0.0f, 0.4f, [&] { seen.push_back("move1 x=" + std::to_string(int(actor->GetTransform().LocalPosition().x))); });
    director->AddNextRotation({0, 90, 0}, 0.2f, 0.2f, [&] { seen.push_back("turn"); });
    director->AddNextPosition({10, 5, 0}, 0.2f, 0.2f, [&] { seen.push_back("move2"); }, Engine::EASE_OUT);
    Frames(1, 0.1);
    EXPECT_TRUE(seen.empty()) << "adding starts nothing";
    director->Play();
    EXPECT_TRUE(director->Moving());
    EXPECT_TRUE(director->Rotating());
    // A restart would not show at once, but the checks below depend on the timing staying as it
    // was.
    director->Play(); // playing channels are not restarted
    Frames(2, 0.1);
    // Two frames are 0.2 s of a 0.4 s move, so x is halfway to 10; the frame run before Play does
    // not count.
    EXPECT_NEAR(actor->GetTransform().LocalPosition().x, 5.0f, 1e-3f);
    EXPECT_NEAR(actor->GetTransform().LocalEulerAngles().y, 0.0f, 1e-3f); // still in its delay
    Frames(2, 0.1);
    // The turn ran alongside the first move; the second move waits for it.
    EXPECT_EQ(seen, (std::vector<std::string>{"move1 x=10", "turn"}));
    EXPECT_NEAR(actor->GetTransform().LocalEulerAngles().y, 90.0f, 1e-2f);
    Frames(2, 0.1); // the second move's own delay
    EXPECT_NEAR(actor->GetTransform().LocalPosition().y, 0.0f, 1e-3f);
    Frames(2, 0.1);
    EXPECT_EQ(seen.back(), "move2");
    // Compared exactly, since a finished move must rest on its target even with easing.
    EXPECT_EQ(actor->GetTransform().LocalPosition(), Vector3(10, 5, 0));
    EXPECT_FALSE(director->Moving());
    EXPECT_FALSE(director->Rotating());
    EXPECT_EQ(director->Queued(), 0u);
}

TEST_F(KWTweensTest, DirectorClearKeepsThePlayingMoveAndAFailingCallbackDoesNotStall)
{
    auto* actor = SceneObject::Create("actor");
    auto* director = actor->AddComponent<KWTweenDirector>();
    director->Init();
    int done = 0;
    // The throw comes after the count, so done tells that the callback ran and the log tells that
    // its exception was caught.
    director->AddNextPosition({1, 0, 0}, 0, 0.2f, [&] { ++done; throw std::runtime_error("script broke"); });
    director->AddNextPosition({2, 0, 0}, 0, 0.2f, [&] { ++done; });
    director->AddNextPosition({3, 0, 0}, 0, 0.2f, [&] { ++done; });
    director->Play();
    // At 0.3 s the first move has ended at 0.2 and the second is halfway, which makes it the one
    // playing when Clear is called.
    Frames(3, 0.1);
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(log->Contains(Engine::LogLevel::Error, "script broke"));
    director->Clear();
    // Half a second would be enough for the third move as well, so a count of 2 and a rest at x =
    // 2 show that it was dropped from the queue.
    Frames(5, 0.1);
    EXPECT_EQ(done, 2) << "the move playing when cleared still ends with its callback";
    EXPECT_EQ(actor->GetTransform().LocalPosition(), Vector3(2, 0, 0));
    EXPECT_FALSE(director->Moving());
}

TEST_F(KWTweensTest, NumberShowsIntegersRoundedUpOrTwoDecimals)
{
    auto* go = SceneObject::Create("score");
    auto* label = go->AddComponent<Engine::TextLabel>();
    auto* n = go->AddComponent<TweenNumber>();
    n->SetFrom(0);
    n->SetTo(10);
    n->SetDuration(1.0f);
    n->ResetToBeginning();
    EXPECT_EQ(label->text, "0");
    // A hundredth of the way from 0 to 10 is 0.1, which rounding to nearest would show as 0;
    // rounding up shows 1.
    n->SetTweenFactor(0.01f);
    EXPECT_EQ(label->text, "1");
    n->SetTweenFactor(1.0f);
    EXPECT_EQ(label->text, "10");
    n->isInteger = false;
    n->SetTweenFactor(0.35f);
    EXPECT_EQ(label->text, "3.50");
    EXPECT_FLOAT_EQ(n->Value(), 3.5f);
    label->SetText("lots");
    n->SetStartToCurrentValue();
    EXPECT_EQ(n->From(), 0.0f);
    // isInteger is still false, so the end value is written to the label with two decimals.
    n->SetTo(7);
    n->SetCurrentValueToEnd();
    EXPECT_EQ(label->text, "7.00");
}

TEST_F(KWTweensTest, FillAmountStopsAtAFullImage)
{
    auto* go = SceneObject::Create("bar");
    auto* image = go->AddComponent<Engine::Image>();
    auto* f = go->AddComponent<TweenFillAmount>();
    f->SetFrom(0);
    f->SetTo(2);
    // A quarter of the way from 0 to 2 is 0.5, still within the image's range; at factor 1 the
    // tween asks for 2 and the fill reads back as 1.
    f->SetTweenFactor(0.25f);
    EXPECT_FLOAT_EQ(image->FillAmount(), 0.5f);
    f->SetTweenFactor(1.0f);
    EXPECT_FLOAT_EQ(f->Value(), 1.0f);
}

TEST_F(KWTweensTest, CurveTweenKeepsItsLookAtTheEnd)
{
    auto* path = SceneObject::Create("path");
    for (Vector3 p : {Vector3(0, 0, 0), Vector3(10, 0, 0), Vector3(20, 0, 0)}) {
        auto* c = SceneObject::Create("p");
        c->GetTransform().SetParent(&path->GetTransform(), false);
        c->GetTransform().SetLocalPosition(p);
    }
    auto* curve = path->AddComponent<Curve>();
    // The points are placed before this call, giving a straight curve along x from 0 to 20 with
    // its middle at 10.
    curve->UpdatePoints();
    auto* go = SceneObject::Create("rider");
    auto* t = go->AddComponent<TweenCurve>();
    t->curve = curve;
    t->lookAtDirection = true;
    t->roll = 20;
    t->SetTweenFactor(0.5f);
    EXPECT_NEAR(go->GetTransform().Position().x, 10.0f, 1e-4f);
    // The rider's forward axis, local +z, has turned to +x, the direction of the curve.
    EXPECT_NEAR((go->GetTransform().Rotation() * Vector3(0, 0, 1)).x, 1.0f, 1e-3f);
    EXPECT_NEAR(go->GetTransform().LocalEulerAngles().z, 20.0f, 1e-3f);
    const auto before = go->GetTransform().Rotation();
    // The new roll makes any turning at the end visible: at factor 1 the position moves on to 20,
    // but the rotation must stay exactly as it was, roll of 20 included.
    t->roll = 50;
    t->SetTweenFactor(1.0f);
    EXPECT_NEAR(go->GetTransform().Position().x, 20.0f, 1e-4f);
    EXPECT_EQ(go->GetTransform().Rotation(), before);
    EXPECT_EQ(t->Value(), 1.0f);
    // Without a curve it only turns and rolls.
    t->curve = nullptr;
    // Now the roll of 50 that the end of the curve left unapplied takes effect, while the position
    // stays at 20.
    t->UpdateCurve(0.3f);
    EXPECT_NEAR(go->GetTransform().LocalEulerAngles().z, 50.0f, 1e-3f);
    EXPECT_NEAR(go->GetTransform().Position().x, 20.0f, 1e-4f);
}

TEST_F(KWTweensTest, ScrollItemWrapsAndRebindsOneSlotPerStep)
{
    auto* reel = SceneObject::Create("reel");
    std::vector<std::pair<std::string, int>> calls;
    auto* t = reel->AddComponent<TweenScrollItem>();
    // Kept disabled while its fields are filled in, because enabling it binds the items and calls
    // onChange straight away.
    t->SetEnabled(false);
    for (int i = 0; i < 3; ++i) {
        auto* item = SceneObject::Create("item" + std::to_string(i));
        item->GetTransform().SetParent(&reel->GetTransform(), false);
        t->items.emplace_back(&item->GetTransform());
    }
    // One step is 80 + 20 = 100 units, and 4 steps in 1 second make each 0.25 s frame below
    // exactly one step.
    t->itemSize = 80;
    t->space = 20;
    t->scrollCount = 4;
    t->SetDuration(1.0f);
    t->onChange = [&](Engine::Transform* tr, int index) { calls.push_back({tr->GetSceneObject().Name(), index}); };
    t->SetEnabled(true);
    // Slot 0 shows 2, slot 1 shows 1, slot 2 (bottom) already shows 0.
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, int>>{{"item0", 2}, {"item1", 1}}));
    calls.clear();
    t->PlayForward();
    Frames(4, 0.25);
    // Each step binds one new entry, top index + 2, to the slot that wrapped: at top index 1 that
    // is entry 3 in slot 2. After three steps the slots come round again, so slot 2 is bound
    // twice.
    EXPECT_EQ(t->TopIndex(), 4);
    // Top indices 1..4 rebound slots 2, 1, 0, 2 to data 3, 4, 5, 6.
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, int>>{{"item2", 3}, {"item1", 4}, {"item0", 5}, {"item2", 6}}));
    // Every item stays inside the window [from.y - stride, from.y + 2 stride).
    for (auto& h : t->items) {
        const float y = h->LocalPosition().y;
        EXPECT_GE(y, -100.0f);
        EXPECT_LT(y, 200.0f);
    }
}

TEST_F(KWTweensTest, GroupCollectsItsNumberAtCreation)
{
    auto* root = SceneObject::Create("panel");
    auto* a = root->AddComponent<Engine::TweenScale>();
    auto* child = SceneObject::Create("child");
    child->GetTransform().SetParent(&root->GetTransform());
    // An inactive object's tweens are still collected, as the second entry of children shows.
    child->SetActive(false);
    auto* b = child->AddComponent<Engine::TweenPosition>();
    auto* c = child->AddComponent<Engine::TweenRotation>();
    c->tweenGroup = 3;
    // Disabled first, so that a tween found enabled later was started by the group.
    for (auto* t : std::initializer_list<Engine::UITweener*>{a, b, c})
        t->SetEnabled(false);
    // Added last, because the group gathers its tweens at this moment; they must already exist and
    // carry their numbers, which is how c with number 3 is left out.
    auto* group = root->AddComponent<TweenGroup>(); // group 0: never-changed numbers count
    ASSERT_EQ(group->children.size(), 2u);
    EXPECT_EQ(group->children[0].Get(), a);
    EXPECT_EQ(group->children[1].Get(), b);
    group->PlayForward();
    EXPECT_TRUE(a->Enabled());
    EXPECT_TRUE(b->Enabled());
    EXPECT_FALSE(c->Enabled());
    group->Stop();
    EXPECT_FALSE(a->Enabled());
    // Destroying the child takes b with it while the group still lists it; a was stopped just
    // before, so finding it enabled shows that PlayReverse still reaches the remaining member.
    Engine::DestroyImmediate(child);
    group->PlayReverse(); // a member gone: no crash
    EXPECT_TRUE(a->Enabled());
}

} // namespace
