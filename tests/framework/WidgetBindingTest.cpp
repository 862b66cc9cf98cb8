// The widgets and tweens as game scripts drive them.
#include "lua/LuaFixture.h"

#include "engine/scene/SceneObject.h"

#include <gmock/gmock.h>

namespace {

// Each test runs one Lua chunk in the state of a freshly made LuaManager, lets the engine step
// where the widget needs time, then reads back the globals the chunk left and compares them.
// Values that C++ checks are therefore Lua globals, while helpers stay local to the chunk. The
// set-up writes the script bundle before it creates the manager, and Run and Global work only
// after that, since both go through the manager pointer.
class WidgetBindingTest : public LuaTest {
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        InstallBundle(ScriptBundle(FixtureScripts("behaviour")));
        CreateManager();
    }
};

TEST_F(WidgetBindingTest, DirectorCallsLuaInOrder)
{
    // The turn is added second but reports first: it is given 0.1 and the first move 0.2, so
    // callbacks follow the end of each step and not the order of the calls. The step with a nil
    // callback adds nothing to the list.
    Run(R"LUA(
      order = {}
      hero = SceneObject.Create("hero")
      local d = hero:AddComponent("KWTweenDirector")
      d:Init(Vector3(0, 0, 0), Vector3(0, 0, 0))
      d:AddNextPosition(Vector3(2, 0, 0), 0, 0.2, function() order[#order + 1] = "first" end)
      d:AddNextRotation(Vector3(0, 45, 0), 0, 0.1, function() order[#order + 1] = "turn" end, 1)
      d:AddNextPosition(Vector3(2, 3, 0), 0, 0.2, nil, 2)
      d:AddNextPosition(Vector3(0, 0, 0), 0, 0.1, function() order[#order + 1] = "home" end)
      d:Play()
    )LUA");
    Frames(40);
    EXPECT_EQ(Global<std::vector<std::string>>("order"), (std::vector<std::string>{"turn", "first", "home"}));
    // The third step raised y to 3, so an exact 0 shows that the last move ran to its end.
    EXPECT_EQ(Run("return hero.transform.localPosition.y")[0].As<double>(), 0.0);
}

TEST_F(WidgetBindingTest, SmallWidgetsFromLua)
{
    // Nine is asked of a bar with three nodes, so the count stops at 3. With a width of 10 the
    // third node lies at (3 - 1) * 10 = 20. Zone and ball are both left where they were created,
    // so they overlap without being moved.
    Run(R"LUA(
      row = SceneObject.Create("row")
      local bar = row:AddComponent("NodeBar")
      local nodes = {}
      for i = 1, 3 do nodes[i] = SceneObject.Create("node" .. i) end
      bar.items = nodes
      bar.width = 10
      bar:SetCount(9)
      count = bar.count
      third = nodes[3].transform.localPosition.x

      zone = SceneObject.Create("zone")
      zone:AddComponent("SphereCollider").isTrigger = true
      entered = {}
      zone:AddComponent("KWTriggerCallback"):SetOnEnter(function(other) entered[#entered + 1] = other.name end)
      local ball = SceneObject.Create("ball")
      ball:AddComponent("SphereCollider")
      ball:AddComponent("KinematicBody")
    )LUA");
    Frames(2);
    EXPECT_EQ(Global<int>("count"), 3);
    EXPECT_EQ(Global<double>("third"), 20.0);
    // Comparing the whole list also proves that the enter callback ran once over the two frames,
    // not once per frame.
    EXPECT_EQ(Global<std::vector<std::string>>("entered"), std::vector<std::string>{"ball"});
}

TEST_F(WidgetBindingTest, RecordListsFromLua)
{
    // Play counts configs from 0 while the Lua list counts from 1, so Play(0) takes the entry read
    // back as presets[1], with time 3; the second entry would give 1.
    Run(R"LUA(
      local path = SceneObject.Create("path")
      local curve = path:AddComponent("Curve")
      local f = SceneObject.Create("actor"):AddComponent("FollowCurve")
      f.curveConfigs = {{curve = curve, time = 3}, {lookAtDirection = true}}
      count = f.curveConfigCount
      local presets = f.curveConfigs
      firstTime, samePath, secondLook = presets[1].time, presets[1].curve == path, presets[2].lookAtDirection
      secondTime = presets[2].time
      f:Play(0)
      playedTime = f.time
      ok, err = pcall(function() f.curveConfigs = {{tiem = 2}} end)
    )LUA");
    EXPECT_EQ(Global<int>("count"), 2);
    EXPECT_EQ(Global<double>("firstTime"), 3.0);
    EXPECT_TRUE(Global<bool>("samePath")) << "a component stands for its scene object";
    EXPECT_TRUE(Global<bool>("secondLook"));
    EXPECT_EQ(Global<double>("secondTime"), 1.0) << "a member the table leaves out keeps its default";
    EXPECT_EQ(Global<double>("playedTime"), 3.0);
    EXPECT_FALSE(Global<bool>("ok"));
    // The misspelt key is refused by name, so a typing error in a script's table can't pass for a
    // default.
    EXPECT_THAT(Global<std::string>("err"), ::testing::HasSubstr("CurveConfig has no member 'tiem'"));
}

TEST_F(WidgetBindingTest, GettersAndEnumNamesFromLua)
{
    // Both spellings, m_MovementType and movementType, reach one value: it is written through
    // either and read through the other. An enum field takes a name or a number but reads back as
    // a number, hence 0 after "Unrestricted". The actor is set before Init because Init is what
    // places it.
    Run(R"LUA(
      local go = SceneObject.Create("widgets")
      local reel = go:AddComponent("TweenScrollItem")
      local fn = function() end
      reel.onChange = fn
      sameFunction = reel.onChange == fn
      local box = go:AddComponent("MomentBox")
      box.content = "note"
      content = box.content
      local other = SceneObject.Create("actor")
      local d = go:AddComponent("KWTweenDirector")
      d.m_actor = other
      d:Init(Vector3(3, 0, 0), Vector3(0, 0, 0))
      actorX = other.transform.localPosition.x
      local list = go:AddComponent("KWScrollRect")
      list.m_MovementType = "Unrestricted"
      movement = list.movementType
      list.movementType = MovementType.Clamped
      clamped = list.m_MovementType == 2 and ToggleTransition.Fade == 1
      ok, err = pcall(function() list.m_MovementType = "Bouncy" end)
    )LUA");
    EXPECT_TRUE(Global<bool>("sameFunction")) << "onChange reads back the script's function";
    EXPECT_EQ(Global<std::string>("content"), "note");
    EXPECT_EQ(Global<double>("actorX"), 3.0) << "Init places the actor the script set";
    EXPECT_EQ(Global<int>("movement"), 0);
    EXPECT_TRUE(Global<bool>("clamped"));
    EXPECT_FALSE(Global<bool>("ok"));
    EXPECT_THAT(Global<std::string>("err"), ::testing::HasSubstr("KWScrollRect.m_MovementType (enum expected"));
}

} // namespace
