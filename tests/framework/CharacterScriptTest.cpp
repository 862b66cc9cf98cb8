// Characters driven from Lua as game scripts drive them, and their frame
// events reaching the scripts.
#include "lua/LuaFixture.h"

#include "character/AnimatorEventListener.h"
#include "character/GCharacter.h"
#include "engine/scene/SceneObject.h"
#include "framework/lua/LuaBehaviour.h"

using namespace KWFramework;

namespace {

// Runs a Lua script that builds a character out of scene objects, then sends frame events from C++
// and Lua and checks which script functions heard them. SetUp installs the script bundle before it
// creates the manager, and turns on LuaBehaviour::initialize. Script and test share Lua globals:
// heard collects the events in order, mounted holds a child count.
class CharacterScriptTest : public LuaTest {
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        InstallBundle(ScriptBundle(FixtureScripts("behaviour")));
        CreateManager();
        manager->ResetLuaBundle();
        LuaBehaviour::initialize = true;
    }
};

TEST_F(CharacterScriptTest, ScriptsDressACharacterAndHearItsFrameEvents)
{
    // Locals end with this chunk, so what later steps use, such as c and heard, is global. No
    // frame runs between AddPart and the read of childCount, so mounted counts just what was
    // attached at once.
    Run(R"LUA(
      heard = {}
      girl = SceneObject.Create("girl")
      local root = SceneObject.Create("Root")
      root.transform:SetParent(girl.transform, false)
      local head = SceneObject.Create("Head")
      head.transform:SetParent(root.transform, false)
      local body = SceneObject.Create("body")
      body.transform:SetParent(girl.transform, false)
      body:AddComponent("SkinnedMeshRenderer")
      c = girl:AddComponent("GCharacter")
      c.boneRoot = root.transform
      c.rootSMR = body:GetComponent("SkinnedMeshRenderer")
      c.hairRoot = head.transform
      c:Init()
      local hair = SceneObject.Create("hair")
      c:AddPart("hair", GCharacterPart.HAIR, 0, hair)
      c:AddPart("late", GCharacterPart.FACE5, 2, hair)
      mounted = c.hairRoot.childCount
      local t = { name = "girl" }
      function t:Awake() end
      function t:onFrameEvent(str) heard[#heard + 1] = self.name .. ":" .. str end
      girl:AddComponent("LuaBehaviour"):OnInit(t)
      function _G.sendMsg(id, str) heard[#heard + 1] = id .. ":" .. str end
      prop = SceneObject.Create("prop")
      prop:AddComponent("AnimatorEventListener")
    )LUA");
    EXPECT_EQ(Global<int>("mounted"), 1);
    // What an animation event does: a message to the animated object.
    Engine::SceneObject::Find("girl")->SendMessage("OnFrameEvent", "step");
    // prop has only the listener, which passes the event to the global sendMsg with a message id;
    // the event of girl goes to onFrameEvent of the table given to OnInit.
    Engine::SceneObject::Find("prop")->SendMessage("OnFrameEvent", "spark");
    Run("c:OnFrameEvent('called')");
    EXPECT_EQ(Global<std::vector<std::string>>("heard"),
              (std::vector<std::string>{"girl:step", "MSG_FRAME_EVENT:spark", "girl:called"}));
}

} // namespace
