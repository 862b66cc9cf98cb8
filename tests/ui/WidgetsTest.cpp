// Toggles, the pointer listener and guide helper, the carousel, text effects.
#include "UiFixture.h"
#include "engine/ui/Selectable.h"
#include "ui/KWToggle.h"
#include "ui/ScrollFlow.h"
#include "ui/TextEffects.h"
#include "ui/UIEventListener.h"
#include "engine/render/Camera.h"

#include <gmock/gmock.h>

#include <set>
#include <string>
#include <vector>

using namespace Engine;
using namespace KWFramework;
using ::testing::ElementsAre;

namespace {

using WidgetTest = UiFixture;

struct ToggleRig {
    KWToggleGroup* group;
    std::vector<KWToggle*> toggles;
    std::vector<std::string> events;
};

TEST_F(WidgetTest, KWToggleGroupsKeepOneOnAndRespectSwitchOffOnlyForClicks)
{
    SceneObject* g = SceneObject::Create("Group");
    auto* group = g->AddComponent<KWToggleGroup>();
    std::vector<std::string> events;
    std::vector<KWToggle*> t;
    std::vector<Image*> marks;
    for (int i = 0; i < 3; ++i) {
        UIRect* r = Box(("T" + std::to_string(i)).c_str(), float(i) * 100, 0, 90, 40);
        UIRect* mark = Box("Mark", 0, 0, 10, 10, &r->GetSceneObject());
        marks.push_back(mark->GetSceneObject().AddComponent<Image>());
        r->GetSceneObject().AddComponent<Image>();
        auto* toggle = r->GetSceneObject().AddComponent<KWToggle>();
        toggle->graphic = &mark->GetSceneObject();
        toggle->setGroup(group);
        toggle->onValueChanged.AddListener([&events, i](bool on) { events.push_back(std::to_string(i) + (on ? "+" : "-")); });
        t.push_back(toggle);
    }
    Frames(1);
    t[0]->setIsOn(true);
    EXPECT_THAT(events, ElementsAre("0+"));
    events.clear();
    // A click on another: the one on switches off first, then the new one reports.
    Tap({150, 20});
    EXPECT_THAT(events, ElementsAre("0-", "1+"));
    EXPECT_THAT(group->ActiveToggles(), ElementsAre(t[1]));
    // The graphics fade over 0.1 s of unscaled time, even with time stopped.
    Time::SetTimeScale(0);
    Frames(2);
    EXPECT_GT(marks[1]->RendererColor().a, 0.0f);
    EXPECT_LT(marks[1]->RendererColor().a, 1.0f);
    Frames(5);
    EXPECT_EQ(marks[1]->RendererColor().a, 1.0f);
    EXPECT_EQ(marks[0]->RendererColor().a, 0.0f);
    Time::SetTimeScale(1);
    events.clear();
    // Clicking the one that is on changes nothing without switch-off...
    Tap({150, 20});
    EXPECT_TRUE(events.empty());
    // ...and switches it off with it.
    group->setAllowSwitchOff(true);
    Tap({150, 20});
    EXPECT_THAT(events, ElementsAre("1-"));
    EXPECT_FALSE(group->AnyTogglesOn());
    group->setAllowSwitchOff(false);
    // Code may always switch off.
    t[2]->setIsOn(true);
    events.clear();
    t[2]->setIsOn(false);
    EXPECT_THAT(events, ElementsAre("2-"));
    // SetAllTogglesOff reports only those that were on.
    t[0]->setIsOn(true);
    events.clear();
    group->SetAllTogglesOff();
    EXPECT_THAT(events, ElementsAre("0-"));
    EXPECT_FALSE(group->allowSwitchOff());
    // None instantly: the graphic jumps.
    t[2]->toggleTransition = KWToggle::NONE;
    t[2]->setIsOn(true);
    EXPECT_EQ(marks[2]->RendererColor().a, 1.0f);
    // A group switched off is never told: the others stay as they are.
    g->SetActive(false);
    t[1]->setIsOn(true);
    EXPECT_TRUE(t[2]->isOn());
    g->SetActive(true);
    // A toggle that is not a member cannot be notified.
    SceneObject* stray = SceneObject::Create("Stray");
    auto* strayToggle = stray->AddComponent<KWToggle>();
    EXPECT_THROW(group->NotifyToggleOn(strayToggle), std::invalid_argument);
    EXPECT_THROW(group->NotifyToggleOn(nullptr), std::invalid_argument);
    // A disabled toggle leaves its group.
    t[0]->SetEnabled(false);
    EXPECT_EQ(group->Toggles().size(), 2u);
}

TEST_F(WidgetTest, SimpleTogglesHoldOneOnPerGroup)
{
    SceneObject* g = SceneObject::Create("Tabs");
    auto* group = g->AddComponent<SimpleToggleGroup>();
    std::vector<std::string> events;
    std::vector<SimpleToggle*> t;
    std::vector<SceneObject*> onImages;
    for (int i = 0; i < 3; ++i) {
        UIRect* r = Box(("Tab" + std::to_string(i)).c_str(), float(i) * 100, 0, 90, 40);
        SceneObject* on = &Box("On", 0, 0, 1, 1, &r->GetSceneObject())->GetSceneObject();
        SceneObject* off = &Box("Off", 0, 0, 1, 1, &r->GetSceneObject())->GetSceneObject();
        auto* toggle = r->GetSceneObject().AddComponent<SimpleToggle>();
        toggle->onImage = on;
        toggle->offImage = off;
        toggle->isOn = i < 2; // two start on: the first to register wins
        toggle->group = group;
        toggle->OnChange = [&events, i](bool v) { events.push_back(std::to_string(i) + (v ? "+" : "-")); };
        t.push_back(toggle);
        onImages.push_back(on);
    }
    Frames(1);
    EXPECT_TRUE(t[0]->isOn);
    EXPECT_FALSE(t[1]->isOn);
    EXPECT_FALSE(onImages[1]->ActiveSelf());
    EXPECT_TRUE(events.empty()); // switched off without a callback
    EXPECT_EQ(group->curActiveToggle.Get(), t[0]);
    // A click on another moves the group's one.
    Tap({250, 20});
    EXPECT_THAT(events, ElementsAre("0-", "2+"));
    EXPECT_TRUE(onImages[2]->ActiveSelf());
    events.clear();
    // The active one cannot be clicked off, even after a script switched it off.
    Tap({250, 20});
    t[2]->ChangeValue(false);
    EXPECT_THAT(events, ElementsAre("2-"));
    Tap({250, 20});
    EXPECT_THAT(events, ElementsAre("2-"));
    EXPECT_FALSE(t[2]->isOn);
    // An on toggle the group does not hold is refused with an error.
    t[1]->SetValue(true);
    t[1]->TurnOn();
    EXPECT_TRUE(log->Contains(LogLevel::Error, "didn't register SimpleToggle:Tab1"));
    EXPECT_TRUE(t[1]->isOn);
    // Without a group TurnOn flips it as a click would.
    SimpleToggle* lone = Box("Lone", 500, 0, 50, 50)->GetSceneObject().AddComponent<SimpleToggle>();
    lone->isOn = true;
    Frames(1);
    lone->TurnOn();
    EXPECT_FALSE(lone->isOn);
}

TEST_F(WidgetTest, ListenersGetTheirOwnObjectAndTheGuideClicksLikeAPlayer)
{
    UIRect* panel = Box("Panel", 0, 0, 400, 400);
    UIRect* child = Box("Label", 10, 10, 100, 100, &panel->GetSceneObject());
    child->GetSceneObject().AddComponent<Image>();
    UIEventListener* listener = UIEventListener::Get(&panel->GetSceneObject());
    EXPECT_EQ(UIEventListener::Get(&panel->GetSceneObject()), listener);
    std::vector<std::string> seen;
    listener->onDown = [&](SceneObject* go, PointerEventData&) { seen.push_back("down " + go->Name()); };
    listener->onUp = [&](SceneObject* go, PointerEventData&) { seen.push_back("up " + go->Name()); };
    Tap({50, 50}); // on the child: bubbles to the panel's listener, no onClick set
    EXPECT_THAT(seen, ElementsAre("down Panel", "up Panel"));
    listener->onClick = [&](SceneObject* go, PointerEventData& e) { seen.push_back("click " + std::to_string(e.clickCount)); };
    seen.clear();
    Frames(30);
    Tap({50, 50});
    EXPECT_THAT(seen, ElementsAre("down Panel", "up Panel", "click 1"));

    // The guide helper: a button is clicked directly, before any toggle on it.
    SceneObject* guide = SceneObject::Create("Guide");
    auto* helper = guide->AddComponent<KWGuideHelper>();
    helper->guideRoot = canvasObject;
    helper->uiCamera = canvasObject;
    UIRect* ok = Box("Ok", 500, 0, 100, 40, &panel->GetSceneObject());
    auto* button = ok->GetSceneObject().AddComponent<Button>();
    auto* toggle = ok->GetSceneObject().AddComponent<KWToggle>();
    int clicks = 0;
    button->onClick.AddListener([&] { ++clicks; });
    helper->tryClick("Panel/Ok");
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(toggle->isOn());
    // A listener is pressed and released a frame later; no click.
    seen.clear();
    helper->tryClick("Panel");
    EXPECT_THAT(seen, ElementsAre("down Panel"));
    Frames(1);
    EXPECT_THAT(seen, ElementsAre("down Panel", "up Panel"));
    // A disabled listener still gets the press, but not the release.
    seen.clear();
    listener->SetEnabled(false);
    helper->tryDown("Panel");
    Frames(2);
    EXPECT_THAT(seen, ElementsAre("down Panel"));
    listener->SetEnabled(true);
    // A disabled helper does not finish its press.
    seen.clear();
    helper->tryDown("Panel");
    helper->SetEnabled(false);
    Frames(2);
    EXPECT_THAT(seen, ElementsAre("down Panel"));
    helper->SetEnabled(true);
    // Nothing to click: a warning.
    helper->tryClick("Panel/Label");
    EXPECT_TRUE(log->Contains(LogLevel::Warning, "KWGuideHelper: can't click any widget"));

    // Lookups prefer the guide root; positions are in the other rectangle's space.
    SceneObject* elsewhere = SceneObject::Create("Ok");
    (void)elsewhere;
    EXPECT_EQ(helper->findUi("Panel/Ok"), &ok->GetTransform());
    EXPECT_TRUE(helper->uiExists("Panel/Label"));
    EXPECT_FALSE(helper->uiExists("Nope"));
    EXPECT_EQ(helper->getUiPosition("Nope", &panel->GetTransform()), Vector2(0, 0));
    EXPECT_EQ(helper->getUiPosition("Panel/Label", &panel->GetTransform()), Vector2(10, 10));
    // A helper without its settings says so when it starts.
    SceneObject::Create("Bare")->AddComponent<KWGuideHelper>();
    Frames(1);
    EXPECT_TRUE(log->Contains(LogLevel::Error, "KWGuideHelper not ready."));
}

class CarouselTest : public UiFixture {
protected:
    UI_Control_ScrollFlow* Make(int n)
    {
        UIRect* rect = Box("Row", 0, 0, 800, 200);
        flow = rect->GetSceneObject().AddComponent<UI_Control_ScrollFlow>();
        flow->Rect = &rect->GetSceneObject();
        flow->Width = 1000;
        flow->MaxScale = 1;
        flow->PositionCurve = KeyedCurve::Linear(0, 0, 1, 1);
        flow->ScaleCurve = KeyedCurve({{0, 0.5f, 0, 0}, {0.5f, 1, 0, 0}, {1, 0.5f, 0, 0}});
        flow->ApaCurve = KeyedCurve({{0, 0, 0, 0}, {0.5f, 1, 0, 0}, {1, 0, 0, 0}});
        for (int i = 0; i < n; ++i) {
            UIRect* item = Box(("Item" + std::to_string(i)).c_str(), 0, 0, 100, 100, &rect->GetSceneObject());
            Box("Label", 0, 0, 10, 10, &item->GetSceneObject())->GetSceneObject().AddComponent<TextLabel>();
            item->GetSceneObject().AddComponent<Image>();
            item->GetSceneObject().AddComponent<UI_Control_ScrollFlow_Item>();
        }
        flow->MoveEnd.Add([this](UI_Control_ScrollFlow_Item* item) { ends.push_back(item ? item->Name() : "none"); });
        return flow;
    }
    std::vector<float> Values() const
    {
        std::vector<float> v;
        for (auto* item : flow->Items)
            v.push_back(std::round(item->v * 1000) / 1000);
        return v;
    }
    UI_Control_ScrollFlow* flow = nullptr;
    std::vector<std::string> ends;
};

TEST_F(CarouselTest, FiveItemsWrapIntoAnEndlessRow)
{
    Make(5);
    flow->Refresh();
    EXPECT_THAT(Values(), ElementsAre(0.1f, 0.3f, 0.5f, 0.7f, 0.9f));
    EXPECT_EQ(flow->Current->Name(), "Item0"); // first in sibling order, at the centre
    EXPECT_EQ(flow->Items[0]->Name(), "Item3");
    EXPECT_EQ(flow->moveItem->Name(), "Item3");
    EXPECT_EQ(flow->Items[2]->GetSceneObject().GetTransform().GetChild(0)->GetSceneObject().GetComponent<TextLabel>()->text, "0");
    EXPECT_THAT(ends, ElementsAre("Item0"));
    // Mapped: x from the position curve, scale and opacity peak at the centre.
    EXPECT_FLOAT_EQ(flow->Items[2]->GetTransform().LocalPosition().x, 500);
    EXPECT_FLOAT_EQ(flow->Items[2]->sv, 1);
    EXPECT_FLOAT_EQ(flow->Items[0]->GetComponent<Image>()->GetColor().a, 1); // img unset: its own colour stays
    flow->Items[0]->img = &flow->Items[0]->GetSceneObject();
    flow->Items[0]->Refresh();
    EXPECT_FLOAT_EQ(flow->Items[0]->GetComponent<Image>()->GetColor().a, flow->OpacityOf(0.1f));
    // A glide of one step takes 0.2 s and ends exactly one step on.
    std::vector<UI_Control_ScrollFlow_Item*> moved;
    flow->luaFunc.withItem = [&](UI_Control_ScrollFlow_Item* i) { moved.push_back(i); };
    flow->ToNext();
    Frames(5, 0.04);
    EXPECT_FALSE(flow->_anim);
    EXPECT_THAT(Values(), ElementsAre(0.1f, 0.3f, 0.5f, 0.7f, 0.9f));
    EXPECT_EQ(flow->Current->Name(), "Item1");
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0]->Name(), "Item3"); // wrapped from the left end to the right
    EXPECT_EQ(flow->Items.back()->Name(), "Item3");
    // Draw order: bigger items later, those outside 0.1..0.9 untouched.
    EXPECT_EQ(flow->Current->GetTransform().SiblingIndex(), 4);
}

TEST_F(CarouselTest, ThreeItemsDoNotWrapAndGlideBackToTheEdges)
{
    Make(3);
    flow->Refresh();
    EXPECT_THAT(Values(), ElementsAre(0.5f, 0.7f, 0.9f));
    Frames(1);
    std::vector<int> drags;
    flow->luaFunc.withNothing = [&] { drags.push_back(1); };
    // Far to the left, then released: back until the first item is at 0.1.
    Drag({720, 40}, {100, 40}, 6);
    EXPECT_FALSE(drags.empty());
    Frames(60);
    EXPECT_THAT(Values(), ElementsAre(0.1f, 0.3f, 0.5f));
    EXPECT_EQ(flow->Current->Name(), "Item2");
    // Far to the right: back until the last item is at 0.9.
    Drag({120, 40}, {790, 40}, 6);
    Frames(60);
    EXPECT_NEAR(flow->Items.back()->v, 0.9f, 1e-4f);
    // Clear destroys the items at the end of the frame; Refresh then skips them.
    flow->Clear();
    EXPECT_TRUE(flow->Items.empty());
    flow->Refresh();
    EXPECT_TRUE(flow->Items.empty());
    Frames(1);
}

TEST_F(CarouselTest, AnItemARoundingErrorPastTheEndDoesNotWrap)
{
    // A glide that ends on the last place can overshoot it by float noise;
    // that item stays where it is, one truly past the end still wraps.
    for (auto [past, wraps] : {std::pair{1e-6f, false}, std::pair{0.01f, true}}) {
        Make(5);
        flow->Refresh();
        ASSERT_NEAR(flow->Items.back()->v, flow->VMax, 1e-6f);
        UI_Control_ScrollFlow_Item* last = flow->Items.back();
        last->v = flow->VMax + past;
        flow->Check(1.0f);
        EXPECT_EQ(flow->Items.front() == last, wraps) << past;
        EXPECT_EQ(flow->Items.back() == last, !wraps) << past;
    }
}

TEST_F(CarouselTest, RefreshingAgainListsEveryItemOnce)
{
    Make(5);
    flow->Refresh();
    const std::vector<float> before = Values();
    flow->Refresh();
    EXPECT_EQ(Values(), before);
    UIRect* extra = Box("Item5", 0, 0, 100, 100, flow->Rect.Get());
    extra->GetSceneObject().AddComponent<UI_Control_ScrollFlow_Item>();
    flow->Refresh();
    std::set<std::string> names;
    for (auto* item : flow->Items)
        names.insert(item->Name());
    EXPECT_EQ(flow->Items.size(), 6u);
    EXPECT_EQ(names.size(), 6u);
}

TEST_F(WidgetTest, TypewriterRevealsUnitsOneStepAFrameAtMost)
{
    UIRect* r = Box("Text", 0, 0, 300, 50);
    auto* label = r->GetSceneObject().AddComponent<TextLabel>();
    label->SetText("placeholder");
    auto* tw = r->GetSceneObject().AddComponent<TypeWriterEffect>();
    EXPECT_EQ(label->text, "");
    EXPECT_THAT(TypeWriterEffect::Units("ab<color=#f00>cd</color>e"),
                ElementsAre("a", "b", "<color=#f00>cd</color>", "e"));
    EXPECT_THAT(TypeWriterEffect::Units("a<b"), ElementsAre("a", "<", "b"));
    EXPECT_THAT(TypeWriterEffect::Units("日本"), ElementsAre("日", "本"));

    tw->SetText("ab<color=#f00>cd</color>e");
    std::vector<std::string> shown;
    for (int i = 0; i < 4; ++i) {
        Frames(1, 0.1); // longer than the delay: still one step a frame
        shown.push_back(label->text);
    }
    EXPECT_THAT(shown, ElementsAre("ab", "ab<color=#f00>cd</color>", "ab<color=#f00>cd</color>e",
                                   "ab<color=#f00>cd</color>e"));
    EXPECT_FALSE(tw->IsActive());
    // One unit: shown and finished at the first step; empty likewise.
    for (const char* text : {"x", ""}) {
        tw->SetText(text);
        EXPECT_TRUE(tw->IsActive());
        Frames(1, 0.1);
        EXPECT_EQ(label->text, text);
        EXPECT_FALSE(tw->IsActive());
    }
    // ShowAll finishes at the next step.
    tw->SetText("abcdef");
    tw->ShowAll();
    Frames(1, 0.1);
    EXPECT_EQ(label->text, "abcdef");
    EXPECT_FALSE(tw->IsActive());
}

TEST_F(WidgetTest, MomentBoxWrapsAndFitsItsBubbleAFrameLater)
{
    UIRect* box = Box("Box", 0, 0, 200, 100);
    UIRect* bg = Box("Bg", 0, 0, 10, 10, &box->GetSceneObject());
    UIRect* text = Box("Text", 0, 0, 10, 10, &box->GetSceneObject());
    text->GetSceneObject().AddComponent<TextLabel>();
    auto* fitter = text->GetSceneObject().AddComponent<ContentSizeFitter>();
    fitter->horizontalFit = fitter->verticalFit = int(FitMode::PreferredSize);
    auto* moment = box->GetSceneObject().AddComponent<MomentBox>();
    moment->imgBox = &bg->GetSceneObject();
    moment->text = &text->GetSceneObject();
    moment->maxCount = 4;
    moment->imgSizeX = 20;
    moment->imgSizeY = 10;
    moment->bgSize = 5;
    Frames(1);
    EXPECT_EQ(moment->BuildStr("abcdefghij"), "abcd\nefgh\nij");
    EXPECT_EQ(moment->BuildStr("abcd"), "abcd");
    moment->SetContent("abcdefghij");
    EXPECT_EQ(text->GetSceneObject().GetComponent<TextLabel>()->text, "abcd\nefgh\nij");
    // The frame the script ran in ends with its canvas update; the bubble
    // follows in the next frame.
    Canvas::ForceUpdateCanvases();
    EXPECT_EQ(bg->Size(), Vector2(10, 10));
    Frames(1);
    const Vector2 size = text->Size();
    EXPECT_GT(size.y, 0);
    EXPECT_EQ(bg->Size(), Vector2(size.x + 20, size.y + 10));
    EXPECT_EQ(box->Size().y, size.y + 15);
}

TEST_F(WidgetTest, GradientColoursByHeightFromThePivotLine)
{
    UIRect* r = Box("Bar", 0, 0, 100, 40);
    r->SetPivot({0.5f, 0.0f});
    auto* image = r->GetSceneObject().AddComponent<Image>();
    auto* gradient = r->GetSceneObject().AddComponent<KWFramework::Gradient>();
    gradient->bottomColor = {0, 0, 0, 255};
    gradient->topColor = {200, 100, 0, 255};
    image->UpdateGeometry();
    for (const UIVertex& v : image->Mesh().vertices) {
        const Color32 expected = v.position.y > 0 ? Color32{200, 100, 0, 255} : Color32{0, 0, 0, 255};
        EXPECT_EQ(v.color, expected);
    }
    // Below the pivot line, the range starts at 0 and the middle is half way.
    r->SetPivot({0.5f, 1.0f});
    image->UpdateGeometry();
    for (const UIVertex& v : image->Mesh().vertices)
        EXPECT_EQ(v.color, v.position.y < 0 ? Color32(0, 0, 0, 255) : Color32(200, 100, 0, 255));
    gradient->SetEnabled(false);
    image->UpdateGeometry();
    EXPECT_EQ(image->Mesh().vertices[0].color, Color32(255, 255, 255, 255));
}

TEST_F(UiFixture, GuidePositionsProjectThroughTheCamerasOfWorldCanvases)
{
    // A camera 10 units in front of a world canvas at the origin; the
    // overlay canvas is in screen pixels.
    SceneObject* eye = SceneObject::Create("Eye");
    eye->GetTransform().SetPosition({0, 0, -10});
    Engine::Camera* camera = eye->AddComponent<Engine::Camera>();
    const Engine::PixelRect vp = camera->PixelViewport();
    const Vector2 middle(float(vp.x) + float(vp.width) * 0.5f, float(vp.y) + float(vp.height) * 0.5f);
    SceneObject* world = SceneObject::Create("World");
    auto* worldCanvas = world->AddComponent<Engine::Canvas>();
    worldCanvas->renderMode = int(Engine::RenderMode::WorldSpace);
    SceneObject* dot = SceneObject::Create("Dot");
    dot->GetTransform().SetParent(&world->GetTransform(), false);
    dot->AddComponent<Engine::UIRect>();
    world->AddComponent<Engine::UIRect>();
    Engine::UIRect* mask = Box("Mask", 100, 100, 200, 200);
    Box("Centre", middle.x, middle.y, 10, 10);
    auto* helper = SceneObject::Create("Guide")->AddComponent<KWGuideHelper>();
    helper->guideRoot = canvasObject;
    helper->uiCamera = eye;
    Engine::Canvas::ForceUpdateCanvases();

    // On the world canvas, the element shows where the camera sees it: the
    // middle of its view, in the mask's space.
    const Vector2 expected = middle - Vector2(100, 100);
    EXPECT_EQ(helper->getUiPosition("World/Dot", &mask->GetTransform(), camera), expected);
    EXPECT_EQ(helper->getUiPosition("World/Dot", &mask->GetTransform()), expected) << "uiCamera by default";
    // Into a world canvas's rectangle through uiCamera: the middle of the
    // view meets the world canvas at its origin.
    const Vector2 inWorld = helper->getUiPosition("Centre", &world->GetTransform());
    EXPECT_NEAR(inWorld.x, 0.0f, 1e-3f);
    EXPECT_NEAR(inWorld.y, 0.0f, 1e-3f);
    // Screen canvases are in pixels whatever camera is given.
    EXPECT_EQ(helper->getUiPosition("Centre", &mask->GetTransform(), camera), expected);
}

} // namespace

// ---- The widgets' scene data

#include "engine/assets/Template.h"
#include "ui/KWScrollRect.h"
#include "ui/KWTweens.h"
#include "ui/UITweenHelper.h"

namespace {

using WidgetFieldsTest = UiFixture;

TEST_F(WidgetFieldsTest, ATemplateSetsTheWidgetsSceneDataEnumsByName)
{
    auto t = Engine::Template::Parse(R"({"name": "Screen", "children": [
        {"name": "List", "components": [{"type": "KWScrollRect", "fields": {"m_MovementType": "Clamped"}}]},
        {"name": "Tab", "components": [{"type": "KWToggle", "fields": {"toggleTransition": "None", "transition": "None"}}]},
        {"name": "Path", "components": [{"type": "Curve"}], "children": [{"name": "a"}, {"name": "b"}]},
        {"name": "Mover", "components": [
            {"type": "TweenCurve", "fields": {"curve": "Path", "lookAtTarget": "Path/b", "method": "EaseOut", "style": "PingPong"}},
            {"type": "KWTweenDirector", "fields": {"m_actor": "Reel"}},
            {"type": "UITweenHelper", "fields": {"delayAndDuring": [{"name": "Mover", "delay": 0.5, "during": 2}]}}]},
        {"name": "Reel", "components": [{"type": "TweenScrollItem", "fields": {"items": ["Reel/r0", "Reel/r1"]}}],
         "children": [{"name": "r0"}, {"name": "r1"}]},
        {"name": "Box", "components": [{"type": "MomentBox", "fields": {"content": "hello"}}]}]})",
                                     "Screen", "test");
    ASSERT_TRUE(t);
    Engine::Transform& root = t->Instantiate()->GetTransform();
    const auto at = [&](const char* path) { return &root.Find(path)->GetSceneObject(); };
    EXPECT_EQ(at("List")->GetComponent<KWScrollRect>()->m_MovementType, int(KWScrollRect::MovementType::Clamped));
    EXPECT_EQ(at("Tab")->GetComponent<KWToggle>()->toggleTransition, KWToggle::NONE);
    auto* mover = at("Mover");
    auto* tween = mover->GetComponent<TweenCurve>();
    EXPECT_EQ(tween->curve.Get(), at("Path")->GetComponent<Curve>());
    EXPECT_EQ(tween->lookAtTarget.Get(), &at("Path/b")->GetTransform());
    EXPECT_EQ(tween->Method(), Engine::EASE_OUT);
    EXPECT_EQ(tween->Style(), Engine::STYLE_PING_PONG);
    EXPECT_EQ(mover->GetComponent<KWTweenDirector>()->m_actor.Get(), at("Reel"));
    const auto& timings = mover->GetComponent<UITweenHelper>()->delayAndDuring;
    ASSERT_EQ(timings.size(), 1u);
    EXPECT_EQ(timings[0].name, "Mover");
    EXPECT_EQ(timings[0].during, 2.0f);
    const auto& items = at("Reel")->GetComponent<TweenScrollItem>()->items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].Get(), &at("Reel/r1")->GetTransform());
    EXPECT_EQ(at("Box")->GetComponent<MomentBox>()->content, "hello");
}

} // namespace
