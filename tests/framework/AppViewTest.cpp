/*
 * Drives an AppView through dispatched game events and inspects the panel it keeps. LOADING_START
 * clones the built-in PanelLoading template under the canvas, the message and progress events fill
 * in its text and progress value, and LOADING_END takes it away. The tests replace the built-in
 * resource to cover a panel with no such children, a missing one and one that is not a template.
 */
#include "BootFixture.h"

#include "engine/assets/Template.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "framework/boot/AppView.h"
#include "framework/boot/GameEvent.h"

using namespace KWFramework;
using Engine::LogLevel;

namespace {

class AppViewTest : public BootTest {
protected:
    void SetUp() override
    {
        BootTest::SetUp();
        // The view hangs its panel under this object, so it is made before any event is sent.
        canvas = Engine::SceneObject::Create("Canvas");
        canvas->AddComponent<Engine::Canvas>();
        view = Engine::SceneObject::Create("Root")->AddComponent<AppView>();
    }
    static void Send(int id, const EventData& data = {}) { EventDispatcher::DispatchEvent(id, data); }

    Engine::SceneObject* canvas = nullptr;
    AppView* view = nullptr;
};

} // namespace

TEST_F(AppViewTest, ShowsFillsAndRemovesThePanel)
{
    Send(GameEvent::LOADING_START, "正在准备游戏");
    auto* panel = view->panel.Get();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->Name(), "PanelLoading") << "not the clone's name";
    EXPECT_EQ(panel->GetTransform().Parent(), &canvas->GetTransform());
    ASSERT_NE(view->text.Get(), nullptr);
    ASSERT_NE(view->progress.Get(), nullptr);
    EXPECT_EQ(view->text->text, "正在准备游戏");

    Send(GameEvent::LOADING_START, "again");
    EXPECT_EQ(view->panel.Get(), panel);
    EXPECT_EQ(view->text->text, "正在准备游戏") << "a shown panel keeps its tip";

    Send(GameEvent::UPDATE_MESSAGE, "checking");
    EXPECT_EQ(view->text->text, "checking");
    Send(GameEvent::LOADING_PROGRESS, "");
    EXPECT_EQ(view->text->text, "");
    Send(GameEvent::UPDATE_PROGRESS, "0.5");
    EXPECT_FLOAT_EQ(view->progress->Value(), 0.5f);

    // Text that does not parse is logged and leaves the last good value, 0.5, in place.
    Send(GameEvent::UPDATE_PROGRESS, "half");
    EXPECT_TRUE(log->Contains(LogLevel::Error, "\"half\" is not a decimal number"));
    EXPECT_FLOAT_EQ(view->progress->Value(), 0.5f);

    Send(GameEvent::LOADING_END);
    // The view lets go of the panel at once; the scene is searched only after a further frame,
    // when the object is gone.
    EXPECT_FALSE(view->panel);
    EXPECT_FALSE(view->text);
    Frames(1);
    EXPECT_EQ(Engine::SceneObject::Find("Canvas/PanelLoading"), nullptr);
    Send(GameEvent::LOADING_PROGRESS, "ignored without a panel");
    Send(GameEvent::UPDATE_PROGRESS, "0.9");
    // The one error is still that of "half": events that arrive without a panel are dropped
    // silently.
    EXPECT_EQ(log->Count(LogLevel::Error), 1);
}

TEST_F(AppViewTest, APanelWithoutTipsOrProgressStillWorks)
{
    Engine::BuiltinResources::Clear();
    Engine::BuiltinResources::Add("PanelLoading",
                                  Engine::Template::Parse(R"({"name": "Bare", "children": [{"name": "Bottom"}]})",
                                                          "PanelLoading", "test"));
    Send(GameEvent::LOADING_START, "tip");
    ASSERT_TRUE(view->panel);
    // The template holds only "Bottom", so both references stay null and the updates below must
    // skip them without logging an error.
    EXPECT_FALSE(view->text);
    EXPECT_FALSE(view->progress);
    Send(GameEvent::LOADING_PROGRESS, "x");
    Send(GameEvent::UPDATE_PROGRESS, "0.5");
    Send(GameEvent::LOADING_END);
    EXPECT_FALSE(view->panel);
    EXPECT_EQ(log->Count(LogLevel::Error), 0);
}

TEST_F(AppViewTest, AMissingPanelResourceIsLoggedAndLeavesNoPanel)
{
    Engine::BuiltinResources::Clear();
    Send(GameEvent::LOADING_START, "tip");
    EXPECT_TRUE(log->Contains(LogLevel::Error, "PanelLoading"));
    EXPECT_FALSE(view->panel);
    Send(GameEvent::LOADING_PROGRESS, "x");
    Send(GameEvent::LOADING_END);

    // Here the resource is found but has the wrong type, which fails at a later step than a
    // missing name and has its own message.
    Engine::BuiltinResources::Add("PanelLoading", std::make_shared<Engine::TextAsset>("PanelLoading", "not a template"));
    Send(GameEvent::LOADING_START, "tip");
    EXPECT_TRUE(log->Contains(LogLevel::Error, "is not a scene object template"));
    EXPECT_FALSE(view->panel);
}

TEST_F(AppViewTest, ADestroyedViewWithdrawsItsRegistrations)
{
    // A first dispatch unlinks nodes that views of earlier tests left stopped.
    Send(GameEvent::UPDATE_PROGRESS, "0");
    const auto before = EventDispatcher::NodeCount(GameEvent::UPDATE_PROGRESS);
    Engine::DestroyImmediate(view);
    // Destroying the view only stops its node; this dispatch unlinks it, so the count drops by
    // exactly one.
    Send(GameEvent::UPDATE_PROGRESS, "0");
    EXPECT_EQ(EventDispatcher::NodeCount(GameEvent::UPDATE_PROGRESS), before - 1);
}
