// The small widgets' rules and edge cases.
#include "../engine/EngineFixture.h"

#include "engine/runtime/Time.h"
#include "engine/tween/TransformTweens.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UIRect.h"
#include "ui/SmallWidgets.h"

#include <gtest/gtest.h>

using namespace KWFramework;
using Engine::SceneObject;
using Engine::Vector3;

namespace {

// Shared by all the tests here; it adds a sprite helper to the engine fixture, and the scene
// objects and components come from each test itself.
class SmallWidgetsTest : public EngineTest {
protected:
    // Builds a new sprite on its own 64 by 64 texture, so two results never compare equal as
    // pointers, even for the same width. The height is half the width: a width of 30 gives 30 by
    // 15, which the native size check relies on.
    std::shared_ptr<Engine::Sprite> MakeSprite(float w)
    {
        return Engine::Sprite::Create(std::make_shared<Engine::Texture>("t", 64, 64), {0, 0, w, w / 2}, {0.5f, 0.5f});
    }
};

TEST_F(SmallWidgetsTest, NodeBarClampsAndPlaces)
{
    auto* bar = SceneObject::Create("bar")->AddComponent<NodeBar>();
    for (int i = 0; i < 3; ++i)
        bar->items.emplace_back(SceneObject::Create("n" + std::to_string(i)));
    bar->width = 30;
    // Three items exist, so a request for 5 is stored as 3. Items sit at index times width, which
    // puts the last one at 2 * 30 = 60.
    bar->SetCount(5);
    EXPECT_EQ(bar->count, 3);
    EXPECT_EQ(bar->items[2]->GetTransform().LocalPosition(), Vector3(60, 0, 0));
    bar->SetCount(1);
    EXPECT_TRUE(bar->items[0]->ActiveSelf());
    EXPECT_FALSE(bar->items[1]->ActiveSelf());
    // A negative count hides the whole bar but is stored as given: the clamp works at the upper
    // end, not at zero.
    bar->SetCount(-1);
    EXPECT_FALSE(bar->items[2]->ActiveSelf());
    EXPECT_EQ(bar->count, -1);
}

TEST_F(SmallWidgetsTest, ItemClonerLeavesFreshClonesOnly)
{
    auto* cloner = SceneObject::Create("row")->AddComponent<KWItemCloner>();
    // These old children carry the names the clones will get, so a name alone can't tell old from
    // new. The drop from five children to two and the 50 unit offset do.
    for (int i = 0; i < 5; ++i)
        SceneObject::Create("Item" + std::to_string(i))->GetTransform().SetParent(&cloner->GetTransform());
    auto* proto = SceneObject::Create("proto");
    // The prototype is inactive, yet its clone is expected to be active, so refresh has to switch
    // clones on itself.
    proto->SetActive(false);
    cloner->cloneItem = proto;
    cloner->itemCount = 2;
    cloner->width = 50;
    cloner->refresh();
    Frames(1);
    // An assertion rather than an expectation, because the lines below index children 0 and 1.
    ASSERT_EQ(cloner->GetTransform().ChildCount(), 2u);
    EXPECT_EQ(cloner->GetTransform().GetChild(0)->GetSceneObject().Name(), "Item0");
    EXPECT_EQ(cloner->GetTransform().GetChild(1)->GetSceneObject().Name(), "Item1");
    EXPECT_TRUE(cloner->GetTransform().GetChild(1)->GetSceneObject().ActiveSelf());
    EXPECT_EQ(cloner->GetTransform().GetChild(1)->LocalPosition(), Vector3(50, 0, 0));
}

TEST_F(SmallWidgetsTest, SpriteSwitcherHidesShowsAndIgnoresOutOfRange)
{
    auto* go = SceneObject::Create("icon");
    go->AddComponent<Engine::UIRect>();
    auto* image = go->AddComponent<Engine::Image>();
    // Not one of the switcher's own sprites, so the pointer comparison shows whether index 0 was
    // really assigned.
    auto placed = MakeSprite(8);
    image->SetSprite(placed);
    auto* sw = go->AddComponent<SpriteSwitcher>();
    sw->sprites = {MakeSprite(10), MakeSprite(20), MakeSprite(30)};
    sw->nativeSize = true;
    sw->SwitchSprite(0); // already recorded: the scene's picture stays
    EXPECT_EQ(image->GetSprite(), placed);
    // A negative index hides the picture by disabling the Image component; the next valid index
    // has to enable it again.
    sw->SwitchSprite(-1);
    EXPECT_FALSE(image->Enabled());
    sw->SwitchSprite(2);
    EXPECT_TRUE(image->Enabled());
    EXPECT_EQ(image->GetSprite(), sw->sprites[2]);
    EXPECT_EQ(go->GetComponent<Engine::UIRect>()->SizeDelta(), Engine::Vector2(30, 15));
    // One past the last index: the call is ignored and the current index stays at 2.
    sw->SwitchSprite(3);
    EXPECT_EQ(sw->CurrentIndex(), 2);
}

TEST_F(SmallWidgetsTest, SpriteSheetFrames)
{
    auto* go = SceneObject::Create("anim");
    auto* image = go->AddComponent<Engine::Image>();
    auto* sheet = go->AddComponent<KWSpriteSheet>();
    sheet->sprites = {MakeSprite(1), MakeSprite(2), MakeSprite(3)};
    sheet->startFrame = 1;
    EXPECT_EQ(sheet->FrameAt(0.0), 1);
    EXPECT_EQ(sheet->FrameAt(0.1), 2);
    // Two steps on from frame 1 wraps round the three sprites: (1 + 2) % 3 = 0.
    EXPECT_EQ(sheet->FrameAt(0.2), 0);
    Frames(3, 0.05); // 0.15 s
    EXPECT_EQ(image->GetSprite(), sheet->sprites[2]);
}

TEST_F(SmallWidgetsTest, GameAnimatorPlaysOrWarns)
{
    auto* go = SceneObject::Create("door");
    auto* anim = go->AddComponent<KWGameAnimator>();
    anim->PlayTween(true);
    EXPECT_TRUE(log->Contains(Engine::LogLevel::Warning, "can't find tweener in :door"));
    auto* t = go->AddComponent<Engine::TweenScale>();
    t->SetTo({2, 2, 2});
    // Disabled so that the tween waits for PlayTween, which has to start it.
    t->SetEnabled(false);
    anim->PlayTween(false);
    EXPECT_EQ(go->GetTransform().LocalScale(), Vector3(2, 2, 2)) << "reversed: reset to the end";
    // Runs 2.5 s in total, long enough for the reversed tween to get back to the starting scale of
    // 1.
    Frames(10, 0.25);
    EXPECT_EQ(go->GetTransform().LocalScale(), Vector3(1, 1, 1));
}

TEST_F(SmallWidgetsTest, TriggerCallbackHearsThePhysicsStep)
{
    auto* zone = SceneObject::Create("zone");
    zone->AddComponent<Engine::SphereCollider>()->isTrigger = true;
    auto* cb = zone->AddComponent<KWTriggerCallback>();
    std::vector<std::string> seen;
    cb->onEnter = [&](Engine::Component* c) { seen.push_back("enter " + c->Name()); };
    auto* ball = SceneObject::Create("ball");
    ball->AddComponent<Engine::SphereCollider>();
    ball->AddComponent<Engine::KinematicBody>();
    Frames(1);
    // Moves the ball out of the zone, so the next step has an exit to report.
    ball->GetTransform().SetPosition({5, 0, 0});
    Frames(1); // no onExit set: nothing called
    EXPECT_EQ(seen, std::vector<std::string>{"enter ball"});
}

TEST_F(SmallWidgetsTest, CanvasScalingByAspectRatio)
{
    struct Case {
        int w, h;
        bool portrait;
        float match;
    };
    // The landscape ratios are about 2.17 and 1.78, and the wider one gives 1. In portrait it is
    // the less elongated screen, 1080x1920, that gives 1, while the taller one gives 0.
    const Case cases[] = {{2340, 1080, false, 1}, {1920, 1080, false, 0}, {1080, 1920, true, 1}, {1080, 2340, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Engine::Screen::SetResolution(c.w, c.h);
        auto* root = SceneObject::Create("root");
        auto* child = SceneObject::Create("canvas");
        child->GetTransform().SetParent(&root->GetTransform());
        auto* scaler = child->AddComponent<Engine::CanvasScaler>();
        // Neither of the expected results, so a component that left the scaler alone would fail
        // the case.
        scaler->matchWidthOrHeight = 0.5f;
        // Goes on the root while the scaler is on its child, so the component must search below
        // its own object.
        root->AddComponent<UICanvasScale>()->isPortrait = c.portrait;
        Frames(1);
        EXPECT_EQ(scaler->matchWidthOrHeight, c.match);
    }
    EXPECT_TRUE(log->Contains(Engine::LogLevel::Info, "width : 2340 height : 1080"));

    // The last ratio is static and shared by all instances. No real screen ratio is negative, so
    // the first control is sure to see a change.
    CanvasScaleControl::lastScale = -1.0f;
    Engine::Screen::SetResolution(2340, 1080);
    auto* a = SceneObject::Create("a")->AddComponent<Engine::CanvasScaler>();
    a->GetSceneObject().AddComponent<CanvasScaleControl>();
    auto* b = SceneObject::Create("b")->AddComponent<Engine::CanvasScaler>();
    b->matchWidthOrHeight = 0.5f;
    Frames(1);
    // Added a frame after the control on a has recorded the ratio. With the resolution unchanged,
    // this one finds nothing new and leaves 0.5 in place.
    b->GetSceneObject().AddComponent<CanvasScaleControl>();
    Frames(1);
    EXPECT_EQ(a->matchWidthOrHeight, 1.0f);
    EXPECT_EQ(b->matchWidthOrHeight, 0.5f) << "the same ratio again changes nothing";
    Engine::Screen::SetResolution(1280, 720);
}

} // namespace

// SendMessage finds a method by name and passes its argument as text, which is converted to the
// parameter's type: a whole number for SwitchSprite, a bool for PlayTween. The result counts the
// components that took the message, and a call whose text can't be converted still counts.
TEST_F(SmallWidgetsTest, MessagesReachTheMethodsOtherComponentsCall)
{
    auto* go = SceneObject::Create("switch");
    go->AddComponent<Engine::Image>();
    auto* sprites = go->AddComponent<SpriteSwitcher>();
    sprites->sprites = {MakeSprite(8), MakeSprite(16)};
    auto* bar = go->AddComponent<NodeBar>();
    bar->items = {SceneObject::Create("n0"), SceneObject::Create("n1")};
    auto* cloner = go->AddComponent<KWItemCloner>();
    cloner->itemCount = 2;
    cloner->cloneItem = SceneObject::Create("item");
    auto* anim = SceneObject::Create("anim");
    auto* tween = anim->AddComponent<Engine::TweenScale>();
    tween->SetTo({2, 2, 2});
    tween->SetEnabled(false);
    anim->AddComponent<KWGameAnimator>();

    EXPECT_EQ(go->SendMessage("SwitchSprite", "1"), 1);
    EXPECT_EQ(sprites->CurrentIndex(), 1);
    EXPECT_EQ(go->SendMessage("SetCount", "1"), 1);
    EXPECT_FALSE(bar->items[1]->ActiveSelf());
    EXPECT_EQ(go->SendMessage("refresh", ""), 1);
    // An item count of 2 yields Item0 and Item1, and the clones can be found at once, without
    // running a frame.
    EXPECT_TRUE(go->GetTransform().Find("Item1"));
    EXPECT_EQ(anim->SendMessage("PlayTween", "false"), 1);
    // The reversed tween jumps to its end value within the call itself, so no frame is needed to
    // see that "false" arrived as a bool.
    EXPECT_EQ(anim->GetTransform().LocalScale(), Vector3(2, 2, 2)) << "played in reverse";
    // A text that is not the method's argument is an error of that call.
    EXPECT_EQ(go->SendMessage("SwitchSprite", "two"), 1);
    // Still 1 from the earlier message: the failed conversion stops the call before the switcher
    // changes anything.
    EXPECT_EQ(sprites->CurrentIndex(), 1);
    EXPECT_TRUE(log->Contains(Engine::LogLevel::Error, "SpriteSwitcher.SwitchSprite: 'two' is not a whole number"));
}
