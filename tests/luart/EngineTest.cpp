// Engine objects, coroutines and the frame events, driven by the engine's
// frame loop the way the client runs them.
#include "luart/Binder.h"
#include "luart/Coroutines.h"
#include "luart/EngineBindings.h"
#include "luart/Looper.h"

#include "engine/assets/Texture.h"
#include "engine/core/Log.h"
#include "engine/core/Json.h"
#include "engine/core/Trace.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/runtime/Time.h"
#include "engine/scene/Scene.h"
#include "engine/render/Camera.h"
#include "engine/render/Renderer.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Selectable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <unistd.h>

using Engine::FrameLoop;
using Engine::LogCapture;
using Engine::LogLevel;
using Engine::SceneObject;
using LuaRT::LuaError;
using LuaRT::State;

namespace {

// Drives bound engine objects from Lua: a test runs a chunk, steps the frame loop by hand and then
// checks Lua globals, C++ objects or the captured log. The fixture resets the loop, binds the
// engine to a new state and creates a host object, on which tests put the component that carries
// coroutines or the looper. The two components here take different routes into Lua, Marker bound
// by hand in the fixture and Shelf through its own declaration once it is registered. Nothing
// advances between calls to Frames or Step, so whatever is deferred shows its effect only after
// them.
class Marker : public Engine::Component {
public:
    int hits = 0;
};

// Fields of the richer types, set and read from scripts.
class Shelf : public Engine::Component {
public:
    // The name scripts pass to AddComponent, and the one that field errors begin with, as in
    // "TestShelf.counts".
    static constexpr const char* TYPE_NAME = "TestShelf";
    // Pairs each script name with a pointer to member; the type of the member decides which Lua
    // values the field accepts.
    static void Declare(Engine::ComponentDeclaration<Shelf>& d)
    {
        d.Field("ease", &Shelf::ease);
        d.Field("fade", &Shelf::fade);
        d.Field("counts", &Shelf::counts);
        d.Field("icons", &Shelf::icons);
        d.Field("rows", &Shelf::rows);
        d.Method("Put", [](Shelf& s, const std::string& text) {
            // Stored before the check, so a refused call still leaves its text behind. The test
            // relies on this to see that "bad" arrived.
            s.put = text;
            if (text == "bad")
                throw std::invalid_argument("Shelf.Put: 'bad' will not do");
        });
    }
    std::string put;
    Engine::KeyedCurve ease;
    Engine::Gradient fade;
    std::vector<int> counts;
    // Shared ownership: the list and the script's own value refer to the same sprite, which the
    // test checks by comparing pointers.
    std::vector<std::shared_ptr<Engine::Sprite>> icons;
    std::vector<Engine::ObjectRef> rows;
};

class EngineTest : public ::testing::Test {
protected:
    // The loop is reset first, so frame numbers start from 0 in each test; one test compares exact
    // frame numbers.
    EngineTest()
    {
        FrameLoop::Reset();
        LuaRT::BindEngine(s);
        // Naming Component as the base is what gives a Marker gameObject and enabled in scripts,
        // next to its own field.
        LuaRT::Class<Marker>(s, "Marker").Base<Engine::Component>().Field("hits", &Marker::hits);
        host = SceneObject::Create("LuaHost");
        s.SetGlobal("host", host);
    }
    ~EngineTest() override
    {
        // Runs while the engine objects still exist. Some tests have closed the state already, so
        // this may be the second call.
        s.Close();
        FrameLoop::Reset();
    }
    // Names the chunk "script", so a failure on its first line reads "script:1: ...". A snippet
    // that succeeds gives "(no error)", which no expected text matches.
    std::string ErrorOf(const std::string& code)
    {
        try {
            s.DoString(code, "script");
        } catch (const LuaError& e) {
            return e.Message();
        }
        return "(no error)";
    }
    // A larger dt passes more game time in each frame; the count of frames stays n.
    void Frames(int n, double dt = 1.0 / 30)
    {
        for (int i = 0; i < n; ++i)
            FrameLoop::Step(dt);
    }
    State s;
    SceneObject* host = nullptr;
};

} // namespace

TEST_F(EngineTest, ObjectsCrossAsHandlesThatKnowWhenTheObjectIsGone)
{
    SceneObject* hero = SceneObject::Create("Hero");
    auto* marker = hero->AddComponent<Marker>();
    s.SetGlobal("hero", hero);
    // Sword becomes a child of hero, so destroying hero below takes it along and its handle must
    // report that too. The new object is a global, without local, because a later snippet uses it.
    s.DoString(R"LUA(
        local t = hero.transform
        assert(rawequal(t, hero.transform), "one Lua value per object")
        t.localPosition = Vector3(1, 2, 3)
        assert(t.gameObject == hero and t.name == "Hero")
        local m = hero:GetComponent("Marker") or hero:GetComponent(host.name)
        child = SceneObject.Create("Sword")
        child.transform:SetParent(t, false)
        assert(t.childCount == 1 and t:GetChild(0) == child.transform and t:Find("Sword") == child.transform)
        assert(Object.IsAlive(hero) and hero.instanceId > 0)
    )LUA");
    EXPECT_EQ(hero->GetTransform().LocalPosition(), Engine::Vector3(1, 2, 3));
    // A component comes to Lua as its most derived bound class.
    s.SetGlobal("marker", static_cast<Engine::Component*>(marker));
    s.DoString("marker.hits = 4 assert(marker.gameObject == hero and marker.enabled)");
    EXPECT_EQ(marker->hits, 4);

    // From here the C++ pointers hero and marker must not be used. The Lua globals still hold
    // their handles, which is what the cases try.
    Engine::DestroyImmediate(hero);
    struct Case {
        const char* code;
        const char* error;
    } cases[] = {
        {"return hero.name", "script:1: SceneObject.name: the SceneObject has been destroyed"},
        {"hero:SetActive(true)", "script:1: SceneObject.SetActive: the SceneObject has been destroyed"},
        {"return marker.hits", "script:1: Marker.hits: the Marker has been destroyed"},
        {"return child.transform.position", "the SceneObject has been destroyed"},
        {"SceneObject.Clone(hero, nil)", "SceneObject.Clone: the SceneObject has been destroyed"},
    };
    for (const auto& c : cases)
        EXPECT_NE(ErrorOf(c.code).find(c.error), std::string::npos) << c.code << " -> " << ErrorOf(c.code);
    // Asking a dead handle whether it is alive, or for its text, raises nothing; only using the
    // object does. A new object with the same name is not equal to the old handle, so handles go
    // by identity and not by name.
    s.DoString(R"LUA(
        assert(not Object.IsAlive(hero) and not Object.IsAlive(marker))
        assert(tostring(hero) == "SceneObject (destroyed)")
        local again = SceneObject.Create("Hero")
        assert(again ~= hero and Object.IsAlive(again) and again.name == "Hero")
        -- Destroy waits for the end of the frame.
        Object.Destroy(again)
        assert(Object.IsAlive(again))
        later = again
    )LUA");
    // Carries out the Destroy that the script asked for, which took no effect within the frame.
    Frames(1);
    EXPECT_FALSE(s.DoString("return Object.IsAlive(later)")[0].As<bool>());
}

// Property accessors read self and the value where __index and __newindex
// find them, and a function with one form reads each argument once: both
// still tell a wrong value, a wrong object and a destroyed one apart.
TEST_F(EngineTest, BoundMembersReadTheirArgumentsOnceAndKeepTheirErrors)
{
    SceneObject* hero = SceneObject::Create("Hero");
    s.SetGlobal("t", &hero->GetTransform());
    // Takes the object by reference and three plain numbers, the case of a function with a single
    // form. The numeric string "6" is accepted as a float here, while 'z' below is not.
    LuaRT::Library(s, "Probe").Function("Place", [](Engine::Transform& t, float x, float y, float z) {
        t.SetLocalPosition({x, y, z});
    });
    // Translate adds (1, 1, 1) to (1, 2, 3), giving (2, 3, 4), from a plain table with x, y and z.
    // The value read back is a real Vector3, as its metatable shows.
    s.DoString(R"LUA(
        t.localPosition = Vector3(1, 2, 3)
        t:Translate({x = 1, y = 1, z = 1})
        local p = t.localPosition
        assert(getmetatable(p) == Vector3 and p == Vector3(2, 3, 4) and t.gameObject.name == "Hero")
        Probe.Place(t, 5, "6", 7)
        assert(t.localPosition == Vector3(5, 6, 7) and t.parent == nil)
        t.parent = host.transform
        assert(t.parent == host.transform) t.parent = nil
    )LUA");
    struct Case {
        const char* code;
        const char* error;
    };
    // All of these run on a living object, so the value or the argument must be blamed. The string
    // '2' inside a vector table is refused, although a numeric string passes as a direct argument.
    const Case live[] = {
        {"t.localPosition = {x = 1, y = 2}", "script:1: invalid value for property: Transform.localPosition"},
        {"t.localPosition = {x = 1, y = '2', z = 3}", "script:1: invalid value for property: Transform.localPosition"},
        {"t.localPosition = 3", "script:1: invalid value for property: Transform.localPosition"},
        {"t.parent = 42", "script:1: invalid value for property: Transform.parent"},
        {"t.parent = Vector3.zero", "script:1: invalid value for property: Transform.parent"},
        {"t:Translate(t)", "script:1: invalid arguments to method: Transform.Translate"},
        {"Probe.Place(Vector3.zero, 1, 2, 3)", "script:1: invalid arguments to method: Probe.Place"},
        {"Probe.Place(t, 1, 2)", "script:1: invalid arguments to method: Probe.Place"},
        {"Probe.Place(t, 1, 2, 'z')", "script:1: invalid arguments to method: Probe.Place"},
    };
    for (const auto& c : live)
        EXPECT_NE(ErrorOf(c.code).find(c.error), std::string::npos) << c.code << " -> " << ErrorOf(c.code);
    // The position is still the one Probe.Place set and the parent is still empty, so none of the
    // refused calls changed the object halfway.
    EXPECT_EQ(hero->GetTransform().LocalPosition(), Engine::Vector3(5, 6, 7));
    EXPECT_EQ(hero->GetTransform().Parent(), nullptr);

    Engine::DestroyImmediate(hero);
    // The arguments are valid here, so the destroyed object is the only cause left. In the last
    // case it is the value assigned and not the object assigned to, and the error must still say
    // that it is gone.
    const Case gone[] = {
        {"t.localPosition = Vector3.zero", "script:1: Transform.localPosition: the Transform has been destroyed"},
        {"return t.localPosition", "script:1: Transform.localPosition: the Transform has been destroyed"},
        {"t:Translate(Vector3.one)", "script:1: Transform.Translate: the Transform has been destroyed"},
        {"t.parent = nil", "script:1: Transform.parent: the Transform has been destroyed"},
        {"Probe.Place(t, 1, 2, 3)", "script:1: Probe.Place: the Transform has been destroyed"},
        {"host.transform.parent = t", "script:1: Transform.parent: the Transform has been destroyed"},
    };
    for (const auto& c : gone)
        EXPECT_NE(ErrorOf(c.code).find(c.error), std::string::npos) << c.code << " -> " << ErrorOf(c.code);
}

TEST_F(EngineTest, WaitForSecondsCountsScaledGameTime)
{
    // Must come before the script, because StartCoroutine and the waits are made here, with the
    // component as their host.
    LuaRT::OpenCoroutines(s, *host->AddComponent<Marker>());
    Engine::Time::SetTimeScale(0.5f);
    s.DoString(R"LUA(
        co = StartCoroutine(function(label)
          started = Time.time
          startedUnscaled = Time.unscaledTime
          WaitForSeconds(0.5)
          waited = Time.time - started
          waitedUnscaled = Time.unscaledTime - startedUnscaled
          done = label
        end, "intro")
        assert(type(co) == "thread")
        assert(getmetatable(_G) == nil, "the globals keep their own metatable")
    )LUA");
    // 0.1 s frames at half speed: 0.05 s of game time per frame.
    Frames(9, 0.1);
    // Nine frames give 9 * 0.05 = 0.45 s of game time, short of the 0.5 s asked for. Two more
    // reach 0.55 s, which must be enough.
    EXPECT_TRUE(s.DoString("return done == nil")[0].As<bool>());
    Frames(2, 0.1);
    EXPECT_EQ(s.Globals().Get<std::string>("done"), "intro");
    double waited = s.Globals().Get<double>("waited");
    EXPECT_GE(waited, 0.5 - 1e-6);
    // A wait can end only on a frame, so it may run over by at most one frame's game time, 0.05 s.
    EXPECT_LT(waited, 0.5 + 0.05 + 1e-6);
    // At half speed real time runs twice as fast as game time, so both clocks must have been read
    // over the same stretch.
    EXPECT_NEAR(s.Globals().Get<double>("waitedUnscaled"), 2 * waited, 1e-6);
    // The scale is set through a static call and not held by the fixture, so it is put back here
    // for the tests that follow.
    Engine::Time::SetTimeScale(1.0f);
}

TEST_F(EngineTest, CoroutinesWaitStopFailAndEndWithTheirHost)
{
    LogCapture log;
    // Kept in a variable because the end of the test destroys this component alone, while its
    // scene object lives on.
    auto* hostComponent = host->AddComponent<Marker>();
    LuaRT::OpenCoroutines(s, *hostComponent);
    s.DoString(R"LUA(
        steps = {}
        local function mark(name) steps[#steps + 1] = name .. "@" .. Time.frameCount end
        a = StartCoroutine(function()
          mark("start") WaitForEndOfFrame() mark("end") Yield(0) mark("next") WaitForFixedUpdate() mark("fixed")
        end)
        b = StartCoroutine(function() Yield(a) mark("after-a") end)
        ticks = 0
        ticker = StartCoroutine(function() while true do ticks = ticks + 1 Yield(nil) end end)
        StartCoroutine(function() Yield(0) error("script broke") end)
        selfStop = 0
        StartCoroutine(function() while true do selfStop = selfStop + 1 StopCoroutine(coroutine.running()) Yield(0) end end)
        assert(StartCoroutine(function() end) == nil or true)
    )LUA");
    Frames(3);
    // Notes the count at the moment of stopping. Three more frames follow, and a ticker still
    // alive would move past it.
    s.DoString("StopCoroutine(ticker) stoppedAt = ticks");
    Frames(3);
    auto steps = s.DoString("return table.concat(steps, ' ')")[0].As<std::string>();
    // Started in frame 0 (before the first step), the end of frame 1, then
    // frame 2, and a physics step of frame 3.
    EXPECT_EQ(steps, "start@0 end@1 next@2 fixed@3 after-a@3");
    EXPECT_EQ(s.Globals().Get<int>("ticks"), s.Globals().Get<int>("stoppedAt"));
    // Stopping itself does not cut the coroutine short on the spot; it goes on to its next Yield
    // and is never resumed, so the count stays at 1.
    EXPECT_EQ(s.Globals().Get<int>("selfStop"), 1);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "coroutine: chunk:10: script broke"));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "stack traceback"));
    EXPECT_NE(ErrorOf("StartCoroutine(42)").find("StartCoroutine: function expected, got number"), std::string::npos);
    // Called from the main chunk, where there is no coroutine to suspend.
    EXPECT_NE(ErrorOf("WaitForSeconds(1)").find("yield"), std::string::npos);

    // The host's end ends its coroutines; a later start is an error.
    s.DoString("forever = 0 StartCoroutine(function() while true do forever = forever + 1 Yield(0) end end)");
    Engine::DestroyImmediate(hostComponent);
    Frames(2);
    // The body ran up to its first Yield when it was started, which gives 1. With the host
    // destroyed, the two frames add nothing.
    EXPECT_EQ(s.Globals().Get<int>("forever"), 1);
    EXPECT_NE(ErrorOf("StartCoroutine(function() end)").find("the coroutine host has been destroyed"),
              std::string::npos);
}

TEST_F(EngineTest, CoroutinesOutlivingTheirStateEndQuietly)
{
    LuaRT::OpenCoroutines(s, *host->AddComponent<Marker>());
    // Leaves a wait pending, so the state closes with a coroutine that would be due again on the
    // next frame.
    s.DoString("StartCoroutine(function() while true do WaitForSeconds(0.01) end end)");
    Frames(2);
    s.Close();
    // There is nothing to compare: the test passes if stepping on without the state neither
    // crashes nor throws.
    Frames(3);
}

TEST_F(EngineTest, LooperWalksEachPhaseInOneCrossingAndIsolatesFailures)
{
    LogCapture log;
    // The looper calls nothing until it is given a state.
    host->AddComponent<LuaRT::LuaLooper>()->SetState(s);
    // The same lists that scripts reach as FrameEvents, so entries added from C++ and from Lua run
    // in one walk.
    auto events = LuaRT::FrameEvents::Of(s);
    s.DoString(R"LUA(
        calls = {update = 0, late = 0, fixed = 0, broken = 0}
        local a = {name = "a"}
        FrameEvents.Update:Add(function(self) calls.update = calls.update + 1 assert(self.name == "a") end, a)
        broken = FrameEvents.Update:Add(function() calls.broken = calls.broken + 1 error("bad update") end)
        FrameEvents.LateUpdate:Add(function() calls.late = calls.late + 1 end)
        FrameEvents.FixedUpdate:Add(function() calls.fixed = calls.fixed + 1 end)
        function Behaviour(self) self.seen = (self.seen or 0) + 1 end
        owner = {}
    )LUA");
    // The table passed along becomes the function's self, which is how the count ends up in
    // owner.seen.
    int id = events->Add(LuaRT::FramePhase::Update, s.GetFunction("Behaviour"), s.GetTable("owner"));
    Frames(3, 1.0 / 30);
    // The number of physics steps depends on their own rate and not on the frames, so the fixed
    // count has only a lower bound.
    s.DoString(R"LUA(
        assert(calls.update == 3 and calls.broken == 3 and calls.late == 3, "one failure stops no other")
        assert(calls.fixed >= 1 and owner.seen == 3)
    )LUA");
    // One error for each of the three frames: a failing entry is reported every time and stays in
    // the list.
    EXPECT_EQ(log.Count(LogLevel::Error), 3);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "LuaLooper Update: chunk:5: bad update"));

    // Disabling keeps the entry and its id, so owner.seen stays at 3 and the Remove below still
    // finds it. The second Remove finds nothing and says so.
    events->SetEnabled(LuaRT::FramePhase::Update, id, false);
    s.DoString("FrameEvents.Update:Remove(broken)");
    Frames(1);
    s.DoString("assert(owner.seen == 3 and calls.broken == 3 and calls.update == 4)");
    EXPECT_TRUE(events->Remove(LuaRT::FramePhase::Update, id));
    EXPECT_FALSE(events->Remove(LuaRT::FramePhase::Update, id));
    EXPECT_EQ(events->Count(LuaRT::FramePhase::Update), 1u);

    // Adding and removing many entries leaves the lists, the registry and
    // the Lua memory flat.
    auto fn = s.GetFunction("Behaviour");
    // Taken after the fourth round and compared after the twelfth, when 8 * 2000 = 16000 more
    // entries have come and gone.
    std::size_t registry = 0, memory = 0;
    for (int round = 0; round < 12; ++round) {
        std::vector<int> ids;
        // Every entry gets a table of its own, so a reference left behind by Remove would show in
        // the registry and in memory.
        for (int i = 0; i < 2000; ++i)
            ids.push_back(events->Add(LuaRT::FramePhase::Update, fn, s.NewTable()));
        Frames(1);
        for (int i : ids)
            events->Remove(LuaRT::FramePhase::Update, i);
        // A walk after the removals, so that the lists have been run once without these entries
        // before memory is measured.
        Frames(1);
        s.Collect();
        // The first rounds grow the lists' tables to their working size.
        if (round == 3)
            registry = s.RegistrySize(), memory = s.MemoryBytes();
    }
    EXPECT_EQ(events->Count(LuaRT::FramePhase::Update), 1u);
    EXPECT_EQ(s.RegistrySize(), registry);
    // The slack of 4096 bytes over 16000 entries is about a quarter of a byte for each, so even a
    // tiny leak per entry fails.
    EXPECT_LT(s.MemoryBytes(), memory + 4 * 1024);
    // The state gone, the looper does nothing.
    s.Close();
    Frames(1);
}

// While the trace records, the walk times its entries in runs of one
// script: each script's span counts the calls it made, entries disabled,
// removed or added during the walk included as the untraced walk treats
// them, and compaction (which moves entries between runs) changes nothing.
TEST_F(EngineTest, TracedWalkCountsEachScriptsCallsAsTheWalkMakesThem)
{
    host->AddComponent<LuaRT::LuaLooper>()->SetState(s);
    // The chunk name given here is the name the span carries: a span is labelled by the script
    // that defined the function, not by the one that added it.
    s.DoString("function A(self) self.n = self.n + 1 end", "a");
    s.DoString("function B(self) self.n = self.n + 1 end", "b");
    // The list starts as A, A, B, A, A (disabled) and the adder. A stands on both sides of B, yet
    // its calls in a frame are expected as one number. The first frame calls A for o[1], o[2] and
    // o[4], which is 3; the adder then adds o[6], making it 4 from the second frame on.
    s.DoString(R"LUA(
        local U = FrameEvents.Update
        o = {}
        for i = 1, 6 do o[i] = {n = 0} end
        ids = {U:Add(A, o[1]), U:Add(A, o[2]), U:Add(B, o[3]), U:Add(A, o[4]), U:Add(A, o[5])}
        U:SetEnabled(ids[5], false)
        added = false
        adder = U:Add(function()
            if not added then added = true ids[6] = U:Add(A, o[6]) end
        end, {})
    )LUA", "setup");
    // Per frame, the calls each script's span holds.
    auto spans = [&](int frames) {
        // The process id keeps test processes that run at the same time from writing to one file.
        const std::string path = ::testing::TempDir() + "kw-luart-trace-" + std::to_string(::getpid()) + ".json";
        Engine::Trace::Start();
        Frames(frames);
        Engine::Trace::Stop();
        EXPECT_TRUE(Engine::Trace::Write(path));
        std::ifstream in(path);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::remove(path.c_str());
        std::map<std::string, std::vector<std::string>> calls;
        const auto trace = Engine::ParseJson(text, {64u << 20, 16});
        // The search from position 0 makes this a test for the prefix. The prefix is 12 characters
        // long, and cutting it off leaves the script's name.
        for (const auto& e : trace["traceEvents"])
            if (e.value("name", "").rfind("Lua Update: ", 0) == 0)
                calls[e["name"].get<std::string>().substr(12)].push_back(e["args"]["calls"].get<std::string>());
        return calls;
    };
    using Calls = std::map<std::string, std::vector<std::string>>;
    // The entry added in the first frame is called from the second on.
    EXPECT_EQ(spans(2), (Calls{{"a", {"3", "4"}}, {"b", {"1", "1"}}, {"setup", {"1", "1"}}}));

    // B's run emptied, a hole at its start; then enough removed to compact.
    s.DoString("FrameEvents.Update:Remove(ids[3])");
    // A script with no calls has no span at all, so "b" is missing from the map instead of
    // standing there with a zero.
    EXPECT_EQ(spans(1), (Calls{{"a", {"4"}}, {"setup", {"1"}}}));
    // The new B entries come after the A entries that remain, and o[1], served by A until now, is
    // handed to B. Enabling ids[5] brings in an entry that has never been called.
    s.DoString(R"LUA(
        local U = FrameEvents.Update
        U:Remove(ids[1]) U:Remove(ids[2]) U:Remove(adder)
        ids[7], ids[8] = U:Add(B, o[3]), U:Add(B, o[1])
        U:SetEnabled(ids[5], true)
    )LUA");
    // A is called for o[4], o[5] and o[6], and B for o[3] and o[1]. With the adder removed,
    // "setup" has no span.
    EXPECT_EQ(spans(1), (Calls{{"a", {"3"}}, {"b", {"2"}}}));
    // Checks the spans against the calls really made over the four frames: o[1] had three from A
    // and one from B, o[3] missed only the third frame, o[5] was called in the last alone, and
    // o[6] missed only the first.
    s.DoString("assert(o[1].n == 4 and o[3].n == 3 and o[4].n == 4 and o[5].n == 1 and o[6].n == 3)");
}

TEST_F(EngineTest, PrintWritesTheEngineLog)
{
    LogCapture log;
    // A call without arguments still writes an entry, an empty one, so two calls make two entries.
    // Values are joined by tabs, and a nil in the middle keeps its place.
    s.DoString(R"LUA(print("loaded", 3, nil, true) print())LUA");
    ASSERT_EQ(log.Entries().size(), 2u);
    EXPECT_EQ(log.Entries()[0].level, LogLevel::Info);
    EXPECT_EQ(log.Entries()[0].text, "loaded\t3\tnil\ttrue");
    EXPECT_EQ(log.Entries()[1].text, "");
    // An object whose __tostring returns no string makes print raise an error instead of logging
    // something else in its place.
    EXPECT_NE(ErrorOf("print(setmetatable({}, {__tostring = function() return {} end}))").find("'tostring' must return"),
              std::string::npos);
}

// Scripts use a web request the way game scripts do: options, a completion
// callback that sees it done, the result's fields; a callback whose state has
// closed is dropped quietly.
TEST_F(EngineTest, WebRequestsCallScriptsBackOnTheFrameLoop)
{
    const std::string path = ::testing::TempDir() + "kw-luart-web.txt";
    { std::ofstream(path) << "from disk"; }
    s.SetGlobal("url", "file://" + path);
    s.DoString(R"(
        seen = {}
        local req = WebRequest.Get(url, {timeout = 5, headers = {["X-A"] = "b"}})
        req:SetOnComplete(function(r)
            seen.done, seen.text, seen.err, seen.code = r.isDone, r.text, r.isError, r.responseCode
        end)
        started = req.isDone
        local refused = WebRequest.Download(url, "/nonexistent/never.txt", nil, nil,
            function(r) seen.downloadError = r.error end)
    )");
    EXPECT_FALSE(s.DoString("return started")[0].As<bool>());
    Frames(2);
    auto seen = s.DoString("return seen.done, seen.text, seen.err, seen.code, seen.downloadError");
    EXPECT_TRUE(seen[0].As<bool>());
    EXPECT_EQ(seen[1].As<std::string>(), "from disk");
    EXPECT_FALSE(seen[2].As<bool>());
    // A file has no HTTP status, so the code stays 0 although the request succeeded.
    EXPECT_EQ(seen[3].As<double>(), 0);
    EXPECT_NE(seen[4].As<std::string>().find("only http:// and https://"), std::string::npos);

    LogCapture log;
    // The request is still pending when the state closes. Had the callback run, its error would
    // have been logged, so an empty error log shows that it was dropped.
    s.DoString("WebRequest.Get(url):SetOnComplete(function() error('must not run') end)");
    s.Close();
    Frames(2);
    EXPECT_EQ(log.Count(LogLevel::Error), 0);
    std::remove(path.c_str());
}

// A size or time that is negative or not a number is the script's error,
// named, not a huge or undefined value handed to the transfer.
TEST_F(EngineTest, WebRequestOptionsOutOfRangeAreClearErrors)
{
    // Covers the three bad kinds, negative, not a number (0/0) and infinite (1/0), spread over
    // sizes, times and counts.
    for (const char* options : {"{maxBytes = -1}", "{maxBytes = 0/0}", "{timeout = -5}", "{idleTimeout = 1/0}",
                                "{lowSpeed = -1}", "{maxRedirects = 0/0}"}) {
        // Adds the options to any failure message, since both checks in the loop look the same for
        // every row.
        SCOPED_TRACE(options);
        // The error comes out of the Get call itself, so the options are refused before there is a
        // request to wait for.
        const std::string error = ErrorOf(std::string("WebRequest.Get('http://127.0.0.1:1/', ") + options + ")");
        EXPECT_NE(error.find("WebRequest: option "), std::string::npos) << error;
        EXPECT_NE(error.find("must be a number from 0"), std::string::npos) << error;
    }
}

TEST_F(EngineTest, ComponentFieldsByNameAButtonClickAndScenesFromScripts)
{
    // Reading a field that does not exist gives nil, but writing one raises an error, so a
    // misspelt assignment cannot get lost. Click returns false on a button that is not
    // interactable, so a script can tell whether the click was taken.
    s.DoString(R"(
        local go = SceneObject.Create("Panel")
        local label = go:AddComponent("TextLabel")
        label.text = "Ready" ; label.fontSize = 20
        assert(label.text == "Ready" and label.fontSize == 20)
        local rect = go:GetComponent("UIRect") or go:AddComponent("UIRect")
        rect.sizeDelta = Vector2(100, 40)
        assert(rect.sizeDelta.x == 100 and rect.sizeDelta.y == 40)
        local slider = SceneObject.Create("Volume"):AddComponent("Slider")
        slider.value = 0.25
        assert(math.abs(slider.value - 0.25) < 1e-6)
        local button = SceneObject.Create("OK"):AddComponent("Button")
        assert(button.interactable == true and button.enabled == true)
        button.interactable = false
        assert(button:Click() == false, "a button that is not interactable is not clicked")
        assert(label.noSuchField == nil)
        local element = go:AddComponent("LayoutElement")
        ok, err = pcall(function() element.minWidth = "big" end)
        ok2, err2 = pcall(function() label.noSuchField = 1 end)
    )");
    auto* label = SceneObject::Find("Panel")->GetComponent("TextLabel");
    ASSERT_TRUE(label);
    // Reads the field through the component's type description and not through Lua, which shows
    // that the script changed the component itself.
    EXPECT_EQ(std::get<std::string>(label->Type().FindField("text")->get(*label)), "Ready");
    EXPECT_FALSE(s.Globals().Get<bool>("ok"));
    EXPECT_NE(s.Globals().Get<std::string>("err").find("invalid value for field LayoutElement.minWidth (float expected, got string)"),
              std::string::npos)
        << s.Globals().Get<std::string>("err");
    EXPECT_FALSE(s.Globals().Get<bool>("ok2"));
    EXPECT_NE(s.Globals().Get<std::string>("err2").find("has no property 'noSuchField'"), std::string::npos);

    // A click reaches the button's listeners from a script.
    int clicks = 0;
    auto* button = SceneObject::Create("Play")->AddComponent<Engine::Button>();
    // The listener holds a reference to the local counter, so the button must not be clicked once
    // this test has returned.
    button->onClick.AddListener([&] { ++clicks; });
    s.SetGlobal("play", static_cast<Engine::Component*>(button));
    EXPECT_TRUE(s.DoString("return play:Click()")[0].As<bool>());
    EXPECT_EQ(clicks, 1);

    // Scenes by name, additive or replacing, on a later frame.
    Engine::SceneManager::RegisterScene("Hud", [](Engine::Scene&) { SceneObject::Create("HudRoot"); });
    // Only Hud has been registered. Loading an unknown scene does not raise: it returns an
    // operation too, whose error text is filled in.
    s.DoString("op = SceneManager.LoadSceneAsync('Hud', true) missing = SceneManager.LoadSceneAsync('Nowhere', true)");
    // The load never finishes within the call, so a script has time to keep the operation and look
    // at it later.
    EXPECT_FALSE(s.DoString("return op.isDone")[0].As<bool>());
    FrameLoop::Step();
    FrameLoop::Step();
    EXPECT_TRUE(s.DoString("return op.isDone and op.error == '' and SceneManager.IsSceneOpen('Hud')")[0].As<bool>());
    EXPECT_TRUE(SceneObject::Find("HudRoot"));
    EXPECT_NE(s.DoString("return missing.error")[0].As<std::string>(), "");
    EXPECT_TRUE(s.DoString("return SceneManager.UnloadScene('Hud') and not SceneManager.IsSceneOpen('Hud')")[0].As<bool>());
}

TEST_F(EngineTest, AssetListAndCurveFieldsFromScripts)
{
    // Lets AddComponent find "TestShelf" by name; it has to come before the script runs.
    Engine::ComponentRegistry::Register<Shelf>();
    auto texture = std::make_shared<Engine::Texture>("sheet", 8, 8);
    auto star = std::make_shared<Engine::Sprite>("star", texture, Engine::Rect{0, 0, 4, 4}, Engine::Vector2(0.5f));
    s.SetGlobal("star", star);
    // The curve's keys are given out of order and GetKey(1) returns the one at time 0, so they are
    // kept sorted by time. With Loop, 1.25 lies one whole length past 0.25 and evaluates the same.
    // Put(3) passes a number where the method takes text. The calls in pcall each offer one value
    // of the wrong kind.
    s.DoString(R"(
        local go = SceneObject.Create("Shelf")
        local shelf = go:AddComponent("TestShelf")
        local image = go:AddComponent("Image")
        image.sprite = star
        assert(image.sprite.name == "star")
        local c = KeyedCurve.New({{1, 1, 2, 0}, {0, 0, 0, 2}})
        c.postWrapMode = CurveWrapMode.Loop
        shelf.ease = c
        local back = shelf.ease
        local t, v, i, o = back:GetKey(1)
        assert(t == 0 and v == 0 and i == 0 and o == 2, "the key keeps its tangents")
        assert(back.postWrapMode == CurveWrapMode.Loop)
        assert(math.abs(back:Evaluate(1.25) - back:Evaluate(0.25)) < 1e-6)
        shelf.fade = ColorGradient.New({0, 1}, {Color(0, 0, 0, 1), Color(1, 1, 1, 1)}, GradientMode.Blend)
        assert(math.abs(shelf.fade:Evaluate(0.5).r - 0.5) < 1e-6)
        shelf.counts = {3, 1, 2}
        assert(#shelf.counts == 3 and shelf.counts[1] == 3)
        shelf.icons = {star, star}
        assert(shelf.icons[2].name == "star")
        shelf.rows = {go}
        assert(shelf.rows[1] == go)
        okNaN, errNaN = pcall(function() KeyedCurve.New({{0 / 0, 1}}) end)
        okList, errList = pcall(function() shelf.counts = {1, "two"} end)
        okKind, errKind = pcall(function() shelf.icons = {go} end)
        shelf:Put(3)
        okPut, errPut = pcall(function() shelf:Put("bad") end)
    )");
    auto* shelf = SceneObject::Find("Shelf")->GetComponent<Shelf>();
    ASSERT_TRUE(shelf);
    // The first key is index 0 in C++ and 1 in Lua; both must show the key at time 0 with its
    // outgoing tangent of 2.
    EXPECT_EQ(shelf->ease[0], (Engine::CurveKey{0, 0, 0, 2}));
    // Still the first list: {1, "two"} was refused as a whole, and its valid first element was not
    // stored.
    EXPECT_EQ(shelf->counts, (std::vector<int>{3, 1, 2}));
    ASSERT_EQ(shelf->icons.size(), 2u);
    EXPECT_EQ(shelf->icons[0], star);
    EXPECT_EQ(shelf->put, "bad") << "a declared method, called from a script with its argument as text";
    // This text is the one thrown by the method, so it says "Shelf", whereas the field errors
    // below are built from the declared name "TestShelf".
    EXPECT_NE(s.Globals().Get<std::string>("errPut").find("Shelf.Put: 'bad' will not do"), std::string::npos);
    for (const char* name : {"NaN", "List", "Kind", "Put"})
        EXPECT_FALSE(s.Globals().Get<bool>(std::string("ok") + name)) << name;
    EXPECT_NE(s.Globals().Get<std::string>("errNaN").find("not a finite number"), std::string::npos)
        << s.Globals().Get<std::string>("errNaN");
    EXPECT_NE(s.Globals().Get<std::string>("errList").find("TestShelf.counts (list of int expected"), std::string::npos)
        << s.Globals().Get<std::string>("errList");
    EXPECT_NE(s.Globals().Get<std::string>("errKind").find("TestShelf.icons (list of sprite expected"), std::string::npos);
}

TEST_F(EngineTest, RendererValuesAndTheCallBeforeADrawFromScripts)
{
    // GetPropertyBlock fills a block that the caller supplies and does not return one. A render
    // texture is accepted wherever a texture is, in a block and in RawImage, while a property
    // block offered as a texture is refused. The id from AddWillRender is kept as a global because
    // it is needed to remove the callback.
    s.DoString(R"(
        local go = SceneObject.Create("Crate")
        go:AddComponent("MeshFilter")
        renderer = go:AddComponent("MeshRenderer")
        local block = MaterialPropertyBlock.New()
        assert(block.isEmpty)
        block:SetColor("_Color", Color(0, 1, 0, 1))
        block:SetFloat("_Cutoff", 0.25)
        renderer:SetPropertyBlock(block)
        local copy = MaterialPropertyBlock.New()
        renderer:GetPropertyBlock(copy)
        assert(copy:GetColor("_Color").g == 1 and copy:GetFloat("_Cutoff") == 0.25)
        assert(renderer.hasPropertyBlock)
        local rt = RenderTexture.New(16, 8, 0)
        block:SetTexture("_MainTex", rt)
        assert(block:GetTexture("_MainTex") == rt)
        local raw = SceneObject.Create("Mirror view"):AddComponent("RawImage")
        raw.texture = rt
        assert(raw.texture == rt and raw.texture.width == 16)
        rawOk, rawErr = pcall(function() raw.texture = block end)
        calls = {}
        id = renderer:AddWillRender(function(r, camera)
            calls[#calls + 1] = camera.gameObject.name
            assert(r == renderer)
        end)
    )");
    EXPECT_FALSE(s.Globals().Get<bool>("rawOk"));
    SceneObject* crate = SceneObject::Find("Crate");
    auto* renderer = crate->GetComponent<Engine::MeshRenderer>();
    ASSERT_TRUE(renderer);
    // Checked before it is used, as the next line reads through the pointer.
    ASSERT_TRUE(renderer->DrawProperties());
    EXPECT_EQ(renderer->DrawProperties()->GetColor("_Color"), Engine::Color(0, 1, 0, 1));
    auto* camera = SceneObject::Create("Eye")->AddComponent<Engine::Camera>();
    // Runs the callbacks directly, with no frame drawn, so the test decides exactly how often they
    // are called.
    renderer->RunWillRender(*camera);
    EXPECT_TRUE(s.DoString("return #calls == 1 and calls[1] == 'Eye'")[0].As<bool>());
    // Setting an empty block counts as having none, which is how a script clears the renderer's
    // overrides.
    s.DoString("renderer:RemoveWillRender(id) renderer:SetPropertyBlock(MaterialPropertyBlock.New())");
    renderer->RunWillRender(*camera);
    // The count is still 1 after the second run, so the removed callback was not called again.
    EXPECT_TRUE(s.DoString("return #calls == 1")[0].As<bool>());
    EXPECT_FALSE(renderer->HasPropertyBlock());
}
