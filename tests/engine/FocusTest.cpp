// The application's focus: reported changes reach the focus listeners that
// are enabled on active objects, at the start of the next frame.
#include "EngineFixture.h"
#include "engine/io/Application.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/scene/SceneObject.h"

#include <stdexcept>
#include <string>
#include <vector>

using namespace Engine;

namespace {

std::vector<std::string>& Heard()
{
    static std::vector<std::string> heard;
    return heard;
}

class Watcher : public Component, public FocusListener {
public:
    void OnApplicationFocus(bool hasFocus) override
    {
        Heard().push_back(Name() + (hasFocus ? " on" : " off"));
        if (Name() == "failing")
            throw std::runtime_error("no focus today");
        if (Name() == "destroyer")
            if (SceneObject* victim = SceneObject::Find("victim"))
                DestroyImmediate(victim);
    }
};

class FocusTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        Application::Reset();
        Heard().clear();
    }
    void TearDown() override
    {
        EngineTest::TearDown();
        Application::Reset();
    }
    static Watcher* Make(const char* name) { return SceneObject::Create(name)->AddComponent<Watcher>(); }
};

TEST_F(FocusTest, ChangesReachEnabledListenersAtTheNextFrameStart)
{
    Make("a");
    Make("disabled")->SetEnabled(false);
    SceneObject::Create("inactive")->AddComponent<Watcher>()->GetSceneObject().SetActive(false);
    Make("b");
    EXPECT_TRUE(Application::IsFocused());

    Application::ReportFocus(true); // no change: dropped
    Application::ReportFocus(false);
    EXPECT_TRUE(Heard().empty()) << "nothing before the frame";
    EXPECT_TRUE(Application::IsFocused());
    Frames(1);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"a off", "b off"}));
    EXPECT_FALSE(Application::IsFocused());

    // A regain and a loss in one frame are both heard, in order; a repeat is not.
    Heard().clear();
    Application::ReportFocus(true);
    Application::ReportFocus(true);
    Application::ReportFocus(false);
    Frames(2);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"a on", "b on", "a off", "b off"}));
}

TEST_F(FocusTest, AFailingListenerIsLoggedAndADestroyedOneHearsNothing)
{
    Make("failing");
    Make("destroyer");
    Make("victim");
    Make("last");
    Application::ReportFocus(false);
    Frames(1);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"failing off", "destroyer off", "last off"}));
    EXPECT_TRUE(log->Contains(LogLevel::Error, "no focus today"));
    Frames(1); // the victim's memory goes at the end of the frame; later changes skip it
    Heard().clear();
    Application::ReportFocus(true);
    Frames(1);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"failing on", "destroyer on", "last on"}));

    // Many listeners gone at once: those left still hear, in their order.
    std::vector<Watcher*> more;
    for (int i = 0; i < 8; ++i)
        more.push_back(Make(("w" + std::to_string(i)).c_str()));
    for (int i = 0; i < 8; ++i)
        if (i != 5)
            DestroyImmediate(&more[std::size_t(i)]->GetSceneObject());
    for (const char* name : {"failing", "destroyer"})
        DestroyImmediate(SceneObject::Find(name));
    Frames(1);
    Heard().clear();
    Application::ReportFocus(false);
    Frames(1);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"last off", "w5 off"}));
}

} // namespace
