/*
 * Exercises UI components through plain scene objects and the engine fixture, without rendering a
 * frame. Each test changes state through a component's own calls and reads it back at once, so it
 * relies on changes taking effect immediately. Change events are recorded in local vectors, which
 * shows both what was reported and in which order. The button test also reads the fixture's log.
 */
#include "EngineFixture.h"
#include "engine/assets/Texture.h"
#include "engine/render/Font.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Slider.h"
#include "engine/ui/UIRect.h"

#include <gmock/gmock.h>

#include <vector>

using namespace Engine;
using ::testing::ElementsAre;

namespace {

using UiTest = EngineTest;

TEST_F(UiTest, SliderKeepsItsValueInRangeAndReportsChanges)
{
    Slider* s = SceneObject::Create("Progress")->AddComponent<Slider>();
    std::vector<float> heard;
    s->onValueChanged.AddListener([&](float v) { heard.push_back(v); });

    struct Step {
        float set;
        float expected;
    };
    // 1.5 is clamped to 1, so the step to 1.0 that follows changes nothing and stays silent; -2 is
    // clamped to 0. Four sets therefore give three reports.
    for (const Step& step : {Step{0.5f, 0.5f}, Step{1.5f, 1.0f}, Step{1.0f, 1.0f}, Step{-2.0f, 0.0f}}) {
        s->SetValue(step.set);
        EXPECT_FLOAT_EQ(s->Value(), step.expected);
    }
    EXPECT_THAT(heard, ElementsAre(0.5f, 1.0f, 0.0f)); // unchanged values are not reported

    // The maximum has to rise first, or 6.6 would be clamped to 1. With whole numbers on, 6.6
    // rounds to 7, and 7 of 10 is 0.7.
    s->SetMaxValue(10.0f);
    s->SetWholeNumbers(true);
    s->SetValue(6.6f);
    EXPECT_FLOAT_EQ(s->Value(), 7.0f);
    EXPECT_FLOAT_EQ(s->NormalizedValue(), 0.7f);
    s->SetMaxValue(5.0f); // shrinking the range pulls the value in
    EXPECT_FLOAT_EQ(s->Value(), 5.0f);
    s->SetValueWithoutNotify(2.0f);
    // Still 5, not 2: the pull to the new maximum was reported, the silent set was not.
    EXPECT_FLOAT_EQ(heard.back(), 5.0f);
}

TEST_F(UiTest, ButtonListenersAreAddedRemovedAndInvoked)
{
    Button* b = SceneObject::Create("Ok")->AddComponent<Button>();
    std::vector<int> calls;
    const ListenerId first = b->onClick.AddListener([&] { calls.push_back(1); });
    // Placed between the other two to show that a throwing listener is logged and does not stop
    // those after it.
    b->onClick.AddListener([&] { throw std::runtime_error("listener broke"); });
    b->onClick.AddListener([&] { calls.push_back(3); });

    EXPECT_TRUE(b->Click());
    EXPECT_THAT(calls, ElementsAre(1, 3));
    EXPECT_TRUE(log->Contains(LogLevel::Error, "listener broke"));

    EXPECT_TRUE(b->onClick.RemoveListener(first));
    EXPECT_FALSE(b->onClick.RemoveListener(first));
    calls.clear();
    b->onClick.Invoke();
    EXPECT_THAT(calls, ElementsAre(3));

    calls.clear();
    b->interactable = false;
    EXPECT_FALSE(b->Click());
    // Restored before the object is deactivated, so the next refusal can only come from the
    // inactive object.
    b->interactable = true;
    b->GetSceneObject().SetActive(false);
    EXPECT_FALSE(b->Click());
    EXPECT_TRUE(calls.empty());
}

TEST_F(UiTest, CanvasIsFoundByItsTagAndRectanglesHangFromAnchors)
{
    SceneObject* root = SceneObject::Create("UIRoot");
    root->AddComponent<Canvas>();
    auto* screen = root->AddComponent<UIRect>();
    screen->SetSizeDelta({1000, 500});
    EXPECT_EQ(SceneObject::FindWithTag(CANVAS_TAG), root);

    SceneObject* corner = SceneObject::Create("Corner");
    auto* rect = corner->AddComponent<UIRect>();
    rect->SetAnchorMin({1, 1});
    rect->SetAnchorMax({1, 1});
    rect->SetPivot({1, 1});
    rect->SetSizeDelta({100, 50});
    rect->SetAnchoredPosition({-10, -10});
    // Parented after the rectangle is set up, so the anchors must be resolved against the new
    // parent here: half of 1000 by 500 is (500, 250), less 10 each way.
    corner->GetTransform().SetParent(&root->GetTransform(), false);

    // The top right corner of the canvas, 10 units in.
    EXPECT_EQ(corner->GetTransform().LocalPosition(), Vector3(490, 240, 0));
    // With the pivot at the top right, the size extends left and down: 490 - 100 = 390 and 240 -
    // 50 = 190.
    auto corners = rect->WorldCorners();
    EXPECT_EQ(corners[0], Vector3(390, 190, 0));
    EXPECT_EQ(corners[2], Vector3(490, 240, 0));

    // Children follow a change of the parent's size.
    screen->SetSizeDelta({2000, 1000});
    EXPECT_EQ(corner->GetTransform().LocalPosition(), Vector3(990, 490, 0));
}

} // namespace

// Compares pointers, so the clone must share the very same assets, on the root and on both
// children.
TEST_F(UiTest, AClonedGraphicKeepsItsSpriteTextureAndFont)
{
    auto texture = std::make_shared<Texture>("sheet", 8, 8);
    auto sprite = std::make_shared<Sprite>("star", texture, Rect{0, 0, 4, 4}, Vector2(0.5f, 0.5f));
    auto font = Font::Default();
    SceneObject* row = SceneObject::Create("Row");
    row->AddComponent<Image>()->SetSprite(sprite);
    SceneObject* photo = SceneObject::Create("Photo", *row->GetScene());
    photo->GetTransform().SetParent(&row->GetTransform(), false);
    photo->AddComponent<RawImage>()->SetTexture(texture);
    SceneObject* label = SceneObject::Create("Label", *row->GetScene());
    label->GetTransform().SetParent(&row->GetTransform(), false);
    label->AddComponent<TextLabel>()->font = font;

    SceneObject* copy = SceneObject::Clone(*row);
    EXPECT_EQ(copy->GetComponent<Image>()->GetSprite(), sprite);
    EXPECT_EQ(copy->GetTransform().Find("Photo")->GetSceneObject().GetComponent<RawImage>()->MainTexture(), texture);
    EXPECT_EQ(copy->GetTransform().Find("Label")->GetSceneObject().GetComponent<TextLabel>()->font, font);
}
