// The UI system and its widgets as game scripts drive them: pointer events
// reach Lua functions with their own object and the event data, the guide
// helper presses like a player, toggles and lists call back into Lua.
#include "lua/LuaFixture.h"

#include "engine/input/Input.h"
#include "engine/runtime/Time.h"
#include "engine/scene/SceneObject.h"

namespace {

// Builds the scene the pointer events need: a canvas, an event system with its pointer module, and
// a Node helper in Lua. Node sets anchors and pivot to zero, so x and y place a rectangle's
// lower-left corner from its parent's, and a rectangle at 10 with width 100 covers 10 to 110.
class UiBindingTest : public LuaTest {
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        // Input and screen size are static and not tied to the Lua state, so they are set here
        // rather than inherited from whichever test ran before.
        Engine::Input::Reset();
        Engine::Screen::SetResolution(800, 600);
        InstallBundle(ScriptBundle(FixtureScripts("behaviour")));
        CreateManager();
        // Node and canvas are globals so that the chunks run by the tests can reach them.
        Run(R"LUA(
          function Node(name, parent, x, y, w, h)
            local go = SceneObject.Create(name)
            if parent then go.transform:SetParent(parent.transform, false) end
            local r = go:AddComponent("UIRect")
            r.anchorMin = Vector2(0, 0) ; r.anchorMax = Vector2(0, 0) ; r.pivot = Vector2(0, 0)
            r.sizeDelta = Vector2(w, h) ; r.anchoredPosition = Vector2(x, y)
            return go, r
          end
          canvas = SceneObject.Create("Canvas") ; canvas:AddComponent("Canvas")
          local es = SceneObject.Create("EventSystem")
          es:AddComponent("EventSystem") ; es:AddComponent("PointerInputModule")
        )LUA");
        Frames(1);
    }
    void TearDown() override
    {
        // Clears the pointer, button and axis values a test has set, so they do not leak into the
        // next one.
        Engine::Input::Reset();
        LuaTest::TearDown();
    }
    // A full click at a screen position, taking three frames. Each change gets a frame of its own,
    // so the input module meets the move, the press and the release as separate steps.
    void Tap(float x, float y)
    {
        Engine::Input::SetMousePosition({x, y});
        Frames(1);
        Engine::Input::SetMouseButton(0, true);
        Frames(1);
        Engine::Input::SetMouseButton(0, false);
        Frames(1);
    }
};

TEST_F(UiBindingTest, ListenersAndTheGuideReachLuaFunctions)
{
    // The tap at (50, 50) falls inside the icon, which has an image but no listener; the listener
    // sits on its parent panel. The events therefore have to climb, and the object passed to Lua
    // is the panel. The listeners look up the global seen at each call, so a later chunk can swap
    // in an empty table.
    Run(R"LUA(
      seen = {}
      panel = Node("Panel", canvas, 0, 0, 400, 400)
      local icon = Node("Icon", panel, 10, 10, 100, 100)
      icon:AddComponent("Image")
      local l = UIEventListener.Get(panel)
      l.onClick = function(go, e) seen[#seen + 1] = "click " .. go.name .. " " .. e.clickCount .. " " .. e.position.x end
      l.onDown = function(go, e) seen[#seen + 1] = "down " .. go.name end
      l.onUp = function(go, e) seen[#seen + 1] = "up " .. go.name end
      guide = SceneObject.Create("Guide"):AddComponent("KWGuideHelper")
      guide.guideRoot = canvas.transform
      guide.uiCamera = canvas
      local p = guide:getUiPosition("Panel/Icon", panel.transform)
      where = p.x .. "," .. p.y
    )LUA");
    Tap(50, 50);
    EXPECT_EQ(Global<std::vector<std::string>>("seen"),
              (std::vector<std::string>{"down Panel", "up Panel", "click Panel 1 50"}));
    // The icon's position measured in the panel's space, which equals the x and y given to Node.
    EXPECT_EQ(Global<std::string>("where"), "10,10");
    Run("seen = {} ; guide:tryClick('Panel')");
    Frames(1);
    // The guide's press brings down and up but no click event, unlike a real tap.
    EXPECT_EQ(Global<std::vector<std::string>>("seen"), (std::vector<std::string>{"down Panel", "up Panel"}));
}

TEST_F(UiBindingTest, TogglesListsAndInputFromLua)
{
    // The toggles cover x 0 to 90 and 100 to 190, so a tap at (150, 20) hits the second and stays
    // clear of the list, which starts at x = 400. Three rows of height 50 take 150 of the 200 high
    // viewport, so all of them are bound without scrolling.
    Run(R"LUA(
      events = {}
      local group = SceneObject.Create("Group"):AddComponent("KWToggleGroup")
      toggles = {}
      for i = 1, 2 do
        local go = Node("T" .. i, canvas, (i - 1) * 100, 0, 90, 40)
        go:AddComponent("Image")
        local t = go:AddComponent("KWToggle")
        t.group = group
        t.onValueChanged:AddListener(function(on) events[#events + 1] = i .. tostring(on) end)
        toggles[i] = t
      end
      toggles[1].isOn = true

      local root = Node("List", canvas, 400, 100, 200, 200)
      local viewport, vr = Node("Viewport", root, 0, 200, 200, 200)
      vr.pivot = Vector2(0, 1)
      local content, cr = Node("Content", viewport, 0, 0, 200, 200)
      cr.anchorMin = Vector2(0, 1) ; cr.anchorMax = Vector2(0, 1) ; cr.pivot = Vector2(0, 1)
      cr.anchoredPosition = Vector2(0, 0)
      local item, ir = Node("Row", root, 0, 0, 200, 50)
      ir.anchorMin = Vector2(0, 1) ; ir.anchorMax = Vector2(0, 1) ; ir.pivot = Vector2(0.5, 0.5)
      list = root:AddComponent("KWScrollRect")
      list.content = cr ; list.viewport = vr ; list.itemTemplate = item
      bound = {}
      list.changeCallback = function(go, index) bound[#bound + 1] = go.name .. "=" .. index end
      list.totalCount = 3
      list:RefreshList()
    )LUA");
    Tap(150, 20);
    // Setting isOn from the script gives the first entry. The tap gives the other two: the group
    // switches the old toggle off before the new one reports on.
    EXPECT_EQ(Global<std::vector<std::string>>("events"), (std::vector<std::string>{"1true", "1false", "2true"}));
    // Rows are numbered from 1 on the Lua side, in the name as well as in the index.
    EXPECT_EQ(Global<std::vector<std::string>>("bound"), (std::vector<std::string>{"Row1=1", "Row2=2", "Row3=3"}));
    // itemCount is not the number of bound rows: it is 5 here while totalCount is 3.
    EXPECT_EQ(Run("return list.itemCount")[0].As<int>(), 5);
    Engine::Input::SetAxis("Horizontal", 0.5f);
    Engine::Input::SetMousePosition({12, 34});
    Frames(1);
    // 0.5 is exact in both float and double, so the comparison needs no tolerance.
    EXPECT_EQ(Run("return Input.GetAxis('Horizontal')")[0].As<double>(), 0.5);
    EXPECT_EQ(Run("return Input.mousePosition.y")[0].As<double>(), 34.0);
    // A bad edge is the script's error, with the member named.
    EXPECT_THROW(Run("list.content:SetInsetAndSizeFromParentEdge(7, 0, 10)"), LuaRT::LuaError);
}

} // namespace
