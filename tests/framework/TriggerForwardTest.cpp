// A Lua behaviour hearing real trigger events from the physics step.
#include "lua/LuaFixture.h"

#include "engine/scene/SceneObject.h"
#include "framework/lua/LuaBehaviour.h"

using namespace KWFramework;

namespace {

// LuaTest creates no manager of its own, so SetUp has to build one before the first Run, which
// goes through the manager pointer.
class TriggerForwardTest : public LuaTest {
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        InstallBundle(ScriptBundle(FixtureScripts("behaviour")));
        CreateManager();
        manager->ResetLuaBundle();
        manager->StartLooper();
        LuaBehaviour::initialize = true;
        // Probe is made a global because each Run is a chunk of its own, and a local would be gone
        // by the time the test body asks for it.
        Run("Probe = require('Probe')");
    }
};

TEST_F(TriggerForwardTest, PhysicsStepReachesTheTable)
{
    // The box reaches 1 to each side of the zone, so a ball at x = 4 starts clear of it. Both
    // objects are globals because later chunks move and query them.
    Run(R"LUA(
      zone = SceneObject.Create("zone")
      local box = zone:AddComponent("BoxCollider")
      box.isTrigger = true
      box.size = Vector3(2, 2, 2)
      zone:AddComponent("LuaBehaviour"):OnInit(Probe.new("zone"))
      ball = SceneObject.Create("ball")
      ball.transform.position = Vector3(4, 0, 0)
      ball:AddComponent("SphereCollider")
      ball:AddComponent("KinematicBody")
    )LUA");
    Frames(2);
    EXPECT_EQ(Global<std::vector<std::string>>("events"), (std::vector<std::string>{"zone:Awake", "zone:Start"}));
    // At x = 1 the ball's centre sits on the box's face, so the two overlap; going back to 4 parts
    // them again.
    Run("ball.transform.position = Vector3(1, 0, 0)");
    Frames(1);
    Run("ball.transform.position = Vector3(4, 0, 0)");
    Frames(1);
    // The list accumulates over the whole test, so this also shows that enter and exit came once
    // each.
    EXPECT_EQ(Global<std::vector<std::string>>("events"),
              (std::vector<std::string>{"zone:Awake", "zone:Start", "zone:OnTriggerEnter ball", "zone:OnTriggerExit ball"}));
    EXPECT_EQ(Run("return zone:GetComponent('BoxCollider').isTrigger")[0].As<bool>(), true);
}

} // namespace
