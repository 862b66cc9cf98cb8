// The Lua behaviour component driven as scripts drive it: tables from the
// packed fixture tests/framework/lua/behaviour bound to scene objects, the
// engine's lifecycle forwarded, click handlers added and released.
#include "lua/LuaFixture.h"

#include "engine/assets/Template.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Button.h"
#include "framework/lua/LuaBehaviour.h"

using namespace KWFramework;
using Engine::LogLevel;

namespace {

class LuaBehaviourTest : public LuaTest {
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        InstallBundle(ScriptBundle(FixtureScripts("behaviour")));
        CreateManager();
        manager->ResetLuaBundle();
        manager->StartLooper();
        // The flag is static and some tests switch it off, so it is set again before each one.
        LuaBehaviour::initialize = true;
        // Probe must be a global: a local would end with this chunk, and later Run calls could not
        // see it.
        Run("Probe = require('Probe')");
    }

    std::vector<std::string> Events() { return Global<std::vector<std::string>>("events"); }
    // The table argument is the name of a Lua global and is pasted in unquoted, while the event is
    // quoted. Count("hero", "Update") runs Probe.count(hero, 'Update').
    int Count(const std::string& table, const std::string& event)
    {
        return Run("return Probe.count(" + table + ", '" + event + "')")[0].As<int>();
    }
    // The object must exist and carry a Button. A failed ASSERT leaves only this helper, not the
    // test that called it.
    void Click(const std::string& object)
    {
        auto* button = Engine::SceneObject::Find(object)->GetComponent<Engine::Button>();
        ASSERT_TRUE(button->Click());
    }
    // Returns the message of the error that the code raises, or an empty string. The and/or form
    // works because an empty string counts as true in Lua. Code given on one line reports its
    // position as "test:1:".
    std::string ScriptError(const std::string& code)
    {
        auto r = Run("local ok, err = pcall(function() " + code + " end) return ok and '' or err");
        return r[0].As<std::string>();
    }
};

using Strings = std::vector<std::string>;

} // namespace

TEST_F(LuaBehaviourTest, BoundAfterBeingAddedToAnActiveObject)
{
    Run(R"LUA(
      go = SceneObject.Create("hero")
      b = go:AddComponent("LuaBehaviour")
      hero = Probe.new("hero")
      b:OnInit(hero)
    )LUA");
    EXPECT_EQ(Events(), Strings{"hero:Awake"}) << "the first OnEnable found no table and was skipped";
    EXPECT_TRUE(Run("return hero.gameObject == go and hero.transform == go.transform and b:getLuaScript() == hero")[0]
                    .As<bool>());
    // Start and the first Update fall into the same frame, so two frames give one Start and two
    // Updates.
    Frames(2);
    EXPECT_EQ(Events(), (Strings{"hero:Awake", "hero:Start"}));
    EXPECT_EQ(Count("hero", "Update"), 2);
    EXPECT_EQ(Count("hero", "LateUpdate"), 2);
    // Fixed steps need not match frames one to one, so only a lower bound is checked.
    EXPECT_GE(Count("hero", "FixedUpdate"), 1);

    Run("b.enabled = false");
    Frames(1);
    EXPECT_EQ(Count("hero", "Update"), 2) << "no forwards while disabled";
    // Both changes happen before a frame runs, yet each sends its event at once: OnEnable for the
    // component, then OnDisable for the object. That is why the list below holds them although
    // Update stays at 2.
    Run("b.enabled = true ; go:SetActive(false)");
    Frames(1);
    EXPECT_EQ(Count("hero", "Update"), 2) << "nor while the object is inactive";
    Run("go:SetActive(true)");
    Frames(1);
    EXPECT_EQ(Count("hero", "Update"), 3);
    Run("Object.DestroyImmediate(go)");
    Frames(1);
    EXPECT_EQ(Count("hero", "Update"), 3);
    EXPECT_EQ(Events(), (Strings{"hero:Awake", "hero:Start", "hero:OnDisable", "hero:OnEnable", "hero:OnDisable",
                                 "hero:OnEnable", "hero:OnDisable", "hero:OnDestroy"}));
    // A destroyed behaviour has to leave all three lists; an entry left behind would go on calling
    // its table.
    EXPECT_EQ(Run("return FrameEvents.Update:Count() + FrameEvents.LateUpdate:Count() + FrameEvents.FixedUpdate:Count()")[0]
                  .As<int>(),
              0);
    EXPECT_EQ(log->Count(LogLevel::Error), 0);
}

// Binding while forwarding is off stores the table but looks up no functions. Start and OnDisable
// are found by name when they are due, so they arrive once forwarding is on. Update runs through
// functions cached at binding, so it stays at 0.
TEST_F(LuaBehaviourTest, WithForwardingOffNothingIsCachedAndLaterOnlyByNameEventsArrive)
{
    LuaBehaviour::initialize = false;
    Run(R"LUA(
      go = SceneObject.Create("late")
      late = Probe.new("late")
      go:AddComponent("LuaBehaviour"):OnInit(late)
    )LUA");
    EXPECT_EQ(Events(), Strings{}) << "no Awake";
    EXPECT_EQ(Run("return late.gameObject")[0].IsNil(), true) << "no fields written";
    // Switched off from C++ and on from Lua, to show that both sides work on the same flag.
    Run("LuaBehaviour.initialize = true");
    EXPECT_TRUE(LuaBehaviour::initialize);
    Frames(2);
    Run("go:SetActive(false)");
    EXPECT_EQ(Events(), (Strings{"late:Start", "late:OnDisable"}));
    EXPECT_EQ(Count("late", "Update"), 0) << "no function was cached";
}

TEST_F(LuaBehaviourTest, SwitchingForwardingOffStopsThePerFrameForwards)
{
    Run("go = SceneObject.Create('a') ; a = Probe.new('a') ; go:AddComponent('LuaBehaviour'):OnInit(a)");
    Frames(1);
    Run("LuaBehaviour.initialize = false");
    Frames(2);
    EXPECT_EQ(Count("a", "Update"), 1);
    // Updates resume without a new OnInit, so switching off pauses the forwards and keeps them
    // registered: 1 before the pause, 0 during it and 2 after it make 3.
    Run("LuaBehaviour.initialize = true");
    Frames(2);
    EXPECT_EQ(Count("a", "Update"), 3);
}

TEST_F(LuaBehaviourTest, ATableWithoutPerFrameFunctionsCostsNothingPerFrame)
{
    // Without any of the three functions, OnInit must register nothing, rather than forwards that
    // run each frame and find nothing to call.
    Run(R"LUA(
      calm = Probe.new("calm", {Update = true, FixedUpdate = true, LateUpdate = true})
      SceneObject.Create("calm"):AddComponent("LuaBehaviour"):OnInit(calm)
    )LUA");
    EXPECT_EQ(Run("return FrameEvents.Update:Count() + FrameEvents.LateUpdate:Count() + FrameEvents.FixedUpdate:Count()")[0]
                  .As<int>(),
              0);
}

TEST_F(LuaBehaviourTest, MissingByNameFunctionsFailEachTimeAndTheComponentGoesOn)
{
    Run(R"LUA(
      go = SceneObject.Create("bare")
      bare = Probe.new("bare", {Start = true, OnDisable = true})
      b = go:AddComponent("LuaBehaviour")
      b:OnInit(bare)
    )LUA");
    Frames(1);
    // Disabling twice looks up the missing OnDisable twice. With the one failed Start, that makes
    // three messages.
    Run("b.enabled = false ; b.enabled = true ; b.enabled = false ; b.enabled = true");
    Frames(1);
    // Searches for the part of the message that the Start and OnDisable failures share, so one
    // counter covers both.
    int missing = 0;
    for (const auto& e : log->Entries())
        missing += e.text.find("of LuaBehaviour on 'bare': the table bound to 'bare' has no function '") != std::string::npos;
    EXPECT_EQ(missing, 3) << "Start once, OnDisable twice";
    // The failed Start did not keep Update from running in that same frame.
    EXPECT_EQ(Count("bare", "Update"), 2);
}

TEST_F(LuaBehaviourTest, AFailingUpdateIsLoggedAndTheOtherBehavioursGoOn)
{
    Run(R"LUA(
      local bad = Probe.new("bad")
      function bad:Update() error("update failed") end
      SceneObject.Create("bad"):AddComponent("LuaBehaviour"):OnInit(bad)
      good = Probe.new("good")
      SceneObject.Create("good"):AddComponent("LuaBehaviour"):OnInit(good)
    )LUA");
    // The bad behaviour is bound first, so the good one's count shows that the failure did not cut
    // the frame short. It fails again in the second frame, which gives two errors; the traceback
    // is part of the same entry and adds none.
    Frames(2);
    EXPECT_EQ(Count("good", "Update"), 2);
    EXPECT_EQ(log->Count(LogLevel::Error), 2);
    EXPECT_TRUE(log->Contains(LogLevel::Error, "LuaLooper Update: test:3: update failed"));
    EXPECT_TRUE(log->Contains(LogLevel::Error, "stack traceback"));
}

TEST_F(LuaBehaviourTest, RebindingReplacesTheCachedFunctions)
{
    Run(R"LUA(
      b = SceneObject.Create("x"):AddComponent("LuaBehaviour")
      first, second, third = Probe.new("first"), Probe.new("second"), Probe.new("third", {Update = true})
      b:OnInit(first)
      b:OnInit(second)
    )LUA");
    Frames(1);
    EXPECT_EQ(Count("first", "Update"), 0);
    EXPECT_EQ(Count("second", "Update"), 1);
    // Bound without caching: second's cached Update runs with third as self.
    Run("b.luaTableObject = third");
    Frames(1);
    EXPECT_EQ(Count("second", "Update"), 1);
    // third has no Update of its own, so this count can only come from second's cached function
    // running on third.
    EXPECT_EQ(Count("third", "Update"), 1);
    // first was replaced before its first frame and never got a Start. third was assigned without
    // OnInit, so it got no Awake, and Start is not sent a second time.
    EXPECT_EQ(Events(), (Strings{"first:Awake", "second:Awake", "second:Start"}));
}

TEST_F(LuaBehaviourTest, ForwardsCalledFromOtherCode)
{
    Run(R"LUA(
      go = SceneObject.Create("me")
      other = SceneObject.Create("other")
      me = Probe.new("me")
      b = go:AddComponent("LuaBehaviour")
      b:OnInit(me)
    )LUA");
    auto* b = Engine::SceneObject::Find("me")->GetComponent<LuaBehaviour>();
    auto* other = Engine::SceneObject::Find("other");
    b->OnTriggerEnter(other->GetComponentAt(0) ? other->GetComponentAt(0) : nullptr);
    // A null collider has to reach the script as nil.
    b->OnTriggerExit(nullptr);
    b->OnApplicationFocus(false);
    b->OnOccurCollider(&other->GetTransform(), &b->GetTransform());
    // OnClick and OnClickEvent both call the table's OnClick; only the second passes an object
    // along.
    b->OnClick();
    b->OnClickEvent(other);
    b->CallSelfMethod("OnEnable", std::string("again"));
    // No frame has run, so the list holds no Start and just the calls made by hand.
    EXPECT_EQ(Events(), (Strings{"me:Awake", "me:OnTriggerEnter nil", "me:OnTriggerExit nil",
                                 "me:OnApplicationFocus false", "me:OnOccurCollider other me", "me:OnClick",
                                 "me:OnClick other", "me:OnEnable again"}));
}

TEST_F(LuaBehaviourTest, ClickHandlers)
{
    // The last two AddClick calls pass nil and must be ignored. The one for OK must not fail as a
    // duplicate either, although OK already has a handler, so nil is sorted out before the name is
    // looked up.
    Run(R"LUA(
      ok = SceneObject.Create("OK") ; ok:AddComponent("Button")
      cancel = SceneObject.Create("Cancel") ; cancel:AddComponent("Button")
      label = SceneObject.Create("Label")
      b = SceneObject.Create("panel"):AddComponent("LuaBehaviour")
      b:OnInit(Probe.new("panel"))
      clicks = {}
      local function record(go) clicks[#clicks + 1] = go.name end
      b:AddClick(ok, record)
      b:AddClick(cancel, record)
      b:AddClick(nil, record)
      b:AddClick(ok, nil)
    )LUA");
    Click("OK");
    Click("Cancel");
    EXPECT_EQ(Global<Strings>("clicks"), (Strings{"OK", "Cancel"})) << "called with the button's object only";

    // Handlers are kept by object name, one for each name in a behaviour.
    EXPECT_EQ(ScriptError("b:AddClick(ok, print)"),
              "test:1: LuaBehaviour.AddClick: a click handler for 'OK' is already added");
    EXPECT_EQ(ScriptError("b:AddClick(label, print)"), "test:1: LuaBehaviour.AddClick: 'Label' has no Button");
    EXPECT_NE(ScriptError("b:AddClick(label, print)").find("already added"), std::string::npos)
        << "the handler entered the map before the button was looked for";
    EXPECT_EQ(ScriptError("b:AddClick('OK', print)"), "test:1: invalid arguments to method: LuaBehaviour.AddClick");

    Run("b:RemoveClick(ok)");
    // The click itself still succeeds on a button without listeners, as Click asserts; only the
    // script's handler is gone.
    Click("OK");
    Run("b:ClearClick()");
    Click("Cancel");
    EXPECT_EQ(Global<Strings>("clicks"), (Strings{"OK", "Cancel"})) << "released handlers are never called";
    EXPECT_EQ(Engine::SceneObject::Find("OK")->GetComponent<Engine::Button>()->onClick.ListenerCount(), 0u);
    Run("b:AddClick(ok, function() clicks[#clicks + 1] = 'again' end)");
    Click("OK");
    EXPECT_EQ(Global<Strings>("clicks").back(), "again") << "the name is free again";
}

TEST_F(LuaBehaviourTest, AHandlerReleasedDuringAClickIsNotCalledByIt)
{
    // Two behaviours on one button; the first handler releases the second's.
    Run(R"LUA(
      ok = SceneObject.Create("OK") ; ok:AddComponent("Button")
      first = SceneObject.Create("first"):AddComponent("LuaBehaviour")
      second = SceneObject.Create("second"):AddComponent("LuaBehaviour")
      calls = {}
      first:AddClick(ok, function() calls[#calls + 1] = "first" ; second:RemoveClick(ok) end)
      second:AddClick(ok, function() calls[#calls + 1] = "second" end)
    )LUA");
    // A behaviour holds one handler per button name, so the test needs two behaviours. The first
    // click withdraws the second handler before the button gets to it. On the second click
    // RemoveClick finds nothing left and must not fail, or "first" would be followed by an error.
    Click("OK");
    Click("OK");
    EXPECT_EQ(Global<Strings>("calls"), (Strings{"first", "first"}));
}

// The doomed table lacks OnDestroy, so calling it by name fails and is logged. Releasing the click
// handlers and the per-frame forwards must not depend on that call succeeding.
TEST_F(LuaBehaviourTest, DestroyReleasesHandlersAndForwardsEvenWhenOnDestroyFails)
{
    // The two handlers add 1 and 100, so a wrong total tells which one survived.
    Run(R"LUA(
      ok = SceneObject.Create("OK") ; ok:AddComponent("Button")
      clicks = 0
      doomed = Probe.new("doomed", {OnDestroy = true})
      go = SceneObject.Create("doomed")
      b = go:AddComponent("LuaBehaviour")
      b:OnInit(doomed)
      b:AddClick(ok, function() clicks = clicks + 1 end)
      -- never bound
      unbound = SceneObject.Create("unbound"):AddComponent("LuaBehaviour")
      unbound:AddClick(ok, function() clicks = clicks + 100 end)
    )LUA");
    Frames(1);
    // Object.Destroy takes effect later than this call: the doomed behaviour still gets its Update
    // in the next frame, which makes 2 in all.
    Run("Object.Destroy(go) ; Object.Destroy(unbound)");
    Frames(2);
    EXPECT_TRUE(log->Contains(LogLevel::Error, "Exception in OnDestroy of LuaBehaviour on 'doomed'"));
    EXPECT_EQ(log->Count(LogLevel::Error), 1) << "the unbound one destroys without a word";
    EXPECT_EQ(Count("doomed", "Update"), 2) << "updated up to the frame it was destroyed in";
    Click("OK");
    EXPECT_EQ(Global<int>("clicks"), 0);
    EXPECT_EQ(Run("return FrameEvents.Update:Count()")[0].As<int>(), 0);
}

// Compares Lua's registry and memory after 10,000 and after 100,000 behaviours. The first 10
// batches let tables grow to their working size, so that this growth is not mistaken for a leak.
TEST_F(LuaBehaviourTest, CreatingAndDestroyingManyBehavioursLeavesLuaFlat)
{
    // Each behaviour: a bound table with per-frame functions, a click
    // handler on its own button, the table's transform and gameObject fields.
    Run(R"LUA(
      function churn(n)
        for i = 1, n do
          local go = SceneObject.Create("b")
          go:AddComponent("Button")
          local b = go:AddComponent("LuaBehaviour")
          b:OnInit(Probe.new("b"))
          b:AddClick(go, function(o) return o end)
          Object.Destroy(go)
        end
        events = {}
      end
    )LUA");
    auto measure = [&] {
        Frames(1); // releases what the frame destroyed
        // Collects twice because Lua frees an object with a finalizer only in a cycle after the
        // one that ran the finalizer.
        manager->LuaGC();
        manager->LuaGC();
        return std::pair{Lua().RegistrySize(), Lua().MemoryBytes()};
    };
    auto churn = [&](int batches) {
        for (int i = 0; i < batches; ++i) {
            // A frame after each 1000 lets the destroyed objects go, so batches do not pile up.
            // The script also empties events, which would otherwise grow with each behaviour.
            manager->CallFunction("churn", 1000);
            Frames(1);
        }
    };
    churn(10);
    const auto [registry, memory] = measure();
    churn(90);
    const auto [registryAfter, memoryAfter] = measure();
    // Table capacities (the lists, the one-value-per-object table) move a
    // little with where collection left them; one table kept per behaviour
    // would add megabytes.
    EXPECT_LE(registryAfter, registry + 4) << "registry entries before " << registry << ", after " << registryAfter;
    // 256 KiB spread over the 90,000 further behaviours is under 3 bytes each, far less than a
    // single kept table would take.
    EXPECT_LE(memoryAfter, memory + 256 * 1024) << "Lua memory before " << memory << ", after " << memoryAfter;
    EXPECT_EQ(log->Count(LogLevel::Error), 0);
}

TEST_F(LuaBehaviourTest, ScriptsCallTheForwardsThemselves)
{
    Run(R"LUA(
      go = SceneObject.Create("me")
      other = SceneObject.Create("other")
      me = Probe.new("me")
      function me:Refresh(n) events[#events + 1] = "me:Refresh " .. tostring(n) .. " " .. select("#", n) end
      b = go:AddComponent("LuaBehaviour")
      b:OnInit(me)
      b:OnClick()
      b:OnClickEvent(other)
      b:OnOccurCollider(other.transform, go.transform)
      b:CallSelfMethod("Refresh", 3)
      b:CallSelfMethod("Refresh")
      b:CallSelfMethod("OnClick", other)
    )LUA");
    // Refresh prints its argument and select("#", n), which is 1 even for nil because n is a
    // single named value. CallSelfMethod without an argument therefore shows "nil 1". Naming
    // OnClick through CallSelfMethod gives the same result as OnClickEvent.
    EXPECT_EQ(Events(), (Strings{"me:Awake", "me:OnClick", "me:OnClick other", "me:OnOccurCollider other me",
                                 "me:Refresh 3 1", "me:Refresh nil 1", "me:OnClick other"}));
    // A missing function is an error naming it; nothing is called.
    EXPECT_NE(ScriptError("b:CallSelfMethod('Missing')").find("no function 'Missing'"), std::string::npos);
    EXPECT_NE(ScriptError("b:OnClickEvent(1)").find("invalid arguments to method: LuaBehaviour.OnClickEvent"),
              std::string::npos);
    // With forwarding off, and on a behaviour without a table, nothing runs.
    Run(R"LUA(
      events = {}
      LuaBehaviour.initialize = false
      b:OnClick() ; b:CallSelfMethod("Missing") ; b:OnOccurCollider(go.transform, go.transform)
      LuaBehaviour.initialize = true
      local bare = SceneObject.Create("bare"):AddComponent("LuaBehaviour")
      bare:OnClick() ; bare:CallSelfMethod("Missing") ; bare:OnOccurCollider(go.transform, go.transform)
    )LUA");
    // CallSelfMethod("Missing") raises no error in either case, so the flag and the table are
    // checked before the name is looked up.
    EXPECT_EQ(Events(), Strings{});
}

// The table "deaf" has no function for the event and "off" is disabled, so just "hero" and "late"
// are told, in the order they were made.
TEST_F(LuaBehaviourTest, FocusChangesReachTheBehavioursThatListen)
{
    Run(R"LUA(
      local function make(name, without)
        local b = SceneObject.Create(name):AddComponent("LuaBehaviour")
        b:OnInit(Probe.new(name, without))
        return b
      end
      make("hero")
      make("deaf", {OnApplicationFocus = true})
      make("off").enabled = false
      make("late")
    )LUA");
    Frames(1); // their Start
    // Drops the Awake, Start and OnDisable entries from the setup, leaving only the focus events
    // to compare.
    Run("events = {}");
    Engine::Application::ReportFocus(false);
    Frames(1);
    Engine::Application::ReportFocus(true);
    Frames(1);
    EXPECT_EQ(Events(), (Strings{"hero:OnApplicationFocus false", "late:OnApplicationFocus false",
                                 "hero:OnApplicationFocus true", "late:OnApplicationFocus true"}));
    EXPECT_TRUE(Run("return Application.isFocused")[0].As<bool>());
    // Focus is kept in static state that outlives the fixture, so it is put back for later tests.
    Engine::Application::Reset();
}

TEST_F(LuaBehaviourTest, AButtonInATemplateCallsTheBehavioursMethods)
{
    auto panel = Engine::Template::Parse(R"({"name": "Shop",
        "components": [{"type": "LuaBehaviour"}],
        "children": [
          {"name": "Close", "components": [{"type": "Button", "events": {"onClick": [
            {"target": "", "component": "LuaBehaviour", "method": "OnClick"}]}}]},
          {"name": "Buy", "components": [{"type": "Button", "events": {"onClick": [
            {"target": "", "component": "LuaBehaviour", "method": "OnClickEvent", "object": "Buy"},
            {"target": "", "component": "LuaBehaviour", "method": "CallSelfMethod", "argument": "Refresh"}]}}]}]})",
                                         "Shop", "shop.template.json");
    ASSERT_NE(panel, nullptr);
    panel->Instantiate();
    // The table is bound after the template is instantiated. The button events hold on to the
    // component and not to its table, so they reach whatever is bound when the click comes.
    Run(R"LUA(
      shop = Probe.new("shop")
      function shop:Refresh() events[#events + 1] = "shop:Refresh" end
      SceneObject.Find("Shop"):GetComponent("LuaBehaviour"):OnInit(shop)
    )LUA");
    Click("Close");
    // One click runs both entries in the order listed. "object" arrives as a scene object, and
    // "argument" as the text that names the function to call.
    Click("Buy");
    EXPECT_EQ(Events(), (Strings{"shop:Awake", "shop:OnClick", "shop:OnClick Buy", "shop:Refresh"}));
}
