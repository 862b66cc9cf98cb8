// The state: errors with message and traceback, chunk loading and require
// through the chunk source, search folders, dotted calls, handles.
#include "luart/LuaState.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include <unistd.h>

using LuaRT::Function;
using LuaRT::LuaError;
using LuaRT::State;
using LuaRT::Table;

namespace {

// Runs fn and returns the LuaError it throws (fails the test when none).
template <class F>
LuaError ErrorOf(F&& fn)
{
    try {
        fn();
    } catch (const LuaError& e) {
        return e;
    }
    ADD_FAILURE() << "no LuaError thrown";
    return LuaError("");
}

struct Chunks {
    std::map<std::string, std::string> files;
    std::vector<std::string> asked;
    State::ChunkSource Source()
    {
        return [this](const std::string& name) -> std::optional<std::string> {
            asked.push_back(name);
            auto it = files.find(name);
            if (it == files.end())
                return std::nullopt;
            return it->second;
        };
    }
};

} // namespace

TEST(State, ErrorCarriesMessageAndTraceback)
{
    State s;
    // What the state keeps on its main stack at rest; calls leave it so.
    const int rest = lua_gettop(s.L());
    Chunks chunks;
    chunks.files["ui/login"] = "local M = {}\nfunction M.Fail()\n  error('login refused')\nend\nreturn M";
    chunks.files["GameMain"] = "GameMain = {}\nfunction GameMain.tick(n)\n  local login = require('ui.login')\n"
                               "  if n > 1 then login.Fail() end\nend";
    s.SetChunkSource(chunks.Source());
    s.DoFile("GameMain");
    s.CallFunction("GameMain.tick", 1);

    LuaError e = ErrorOf([&] { s.CallFunction("GameMain.tick", 2); });
    EXPECT_EQ(e.Message(), "ui/login:3: login refused");
    // The traceback is taken where the error was raised, through both chunks.
    EXPECT_NE(e.Traceback().find("stack traceback"), std::string::npos);
    EXPECT_NE(e.Traceback().find("ui/login:3"), std::string::npos);
    EXPECT_NE(e.Traceback().find("GameMain:4"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("login refused"), std::string::npos);
    // The state goes on after the error.
    s.CallFunction("GameMain.tick", 1);
    EXPECT_EQ(lua_gettop(s.L()), rest);
}

TEST(State, ErrorValuesOfEveryKindBecomeMessages)
{
    State s;
    struct Case {
        const char* code;
        const char* message;
    } cases[] = {
        {"error('plain', 0)", "plain"},
        {"error(42, 0)", "42"},
        {"error(setmetatable({}, {__tostring = function() return 'from tostring' end}))", "from tostring"},
        {"error({})", "(error object is a table value)"},
        {"error()", "(error object is nil)"},
        {"local x = nil; return x.field", "probe:1: attempt to index local 'x' (a nil value)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf([&] { s.DoString(c.code, "probe"); }).Message(), c.message) << c.code;
}

TEST(State, ChunksLoadThroughTheSourceWithTheirNames)
{
    State s;
    Chunks chunks;
    chunks.files["GameMain"] = "return require('ui.login').name, require('ui.login') == require('ui.login')";
    chunks.files["ui/login"] = "return {name = 'login'}";
    chunks.files["broken"] = "local = 1";
    chunks.files["uses_missing"] = "require('no.such.module')";
    s.SetChunkSource(chunks.Source());

    auto results = s.DoFile("GameMain");
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].As<std::string>(), "login");
    EXPECT_TRUE(results[1].As<bool>());
    // require asked once for the module, with "/" for each ".".
    EXPECT_EQ(std::count(chunks.asked.begin(), chunks.asked.end(), "ui/login"), 1);

    EXPECT_EQ(ErrorOf([&] { s.DoFile("Nowhere"); }).Message(), "cannot open Nowhere");
    EXPECT_NE(ErrorOf([&] { s.DoFile("broken"); }).Message().find("broken:1:"), std::string::npos);
    LuaError missing = ErrorOf([&] { s.DoFile("uses_missing"); });
    EXPECT_NE(missing.Message().find("module 'no.such.module' not found"), std::string::npos);
    EXPECT_NE(missing.Message().find("no chunk 'no/such/module'"), std::string::npos);
}

TEST(State, SourceFailuresAndCompileErrorsNameTheModule)
{
    State s;
    s.SetChunkSource([](const std::string& name) -> std::optional<std::string> {
        if (name == "secret")
            throw std::runtime_error("chunk does not decipher");
        return std::string("this is not lua");
    });
    std::string undeciphered = ErrorOf([&] { s.DoString("require('secret')"); }).Message();
    EXPECT_NE(undeciphered.find("error loading module 'secret'"), std::string::npos);
    EXPECT_NE(undeciphered.find("chunk does not decipher"), std::string::npos);
    std::string garbage = ErrorOf([&] { s.DoString("require('ui.garbage')"); }).Message();
    EXPECT_NE(garbage.find("error loading module 'ui.garbage' from chunk 'ui/garbage'"), std::string::npos);
    EXPECT_NE(garbage.find("ui/garbage:1:"), std::string::npos);
}

TEST(State, RequireNeverReadsTheWorkingFolder)
{
    const char* name = "luart_probe_module";
    {
        std::ofstream out(std::string(name) + ".lua");
        out << "return 'loaded from the working folder'";
    }
    State s;
    LuaError e = ErrorOf([&] { s.DoString(std::string("require('") + name + "')"); });
    std::filesystem::remove(std::string(name) + ".lua");
    EXPECT_NE(e.Message().find("not found"), std::string::npos);
}

TEST(State, SearchFoldersMustBeAbsoluteAndAreSearchedInOrder)
{
    auto root = std::filesystem::temp_directory_path() / ("luart_search-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "a" / "ui");
    std::filesystem::create_directories(root / "b");
    std::ofstream(root / "a" / "ui" / "login.lua") << "return 'a/ui/login'";
    std::ofstream(root / "b" / "GameMain.lua") << "return 'b/GameMain'";
    std::ofstream(root / "a" / "GameMain.lua") << "return 'a/GameMain'";

    State s;
    for (const char* bad : {"lua", "./lua", "", "../x"}) {
        LuaError e = ErrorOf([&] { s.AddSearchPath(bad); });
        EXPECT_EQ(e.Message(), "AddSearchPath: '" + std::string(bad) + "' is not a full path");
    }
    EXPECT_TRUE(s.SearchPaths().empty());
    s.AddSearchPath((root / "b").string() + "/");
    s.AddSearchPath((root / "a").string());
    EXPECT_EQ(s.DoFile("GameMain")[0].As<std::string>(), "b/GameMain");
    EXPECT_EQ(s.DoFile("ui/login.lua")[0].As<std::string>(), "a/ui/login");
    EXPECT_EQ(s.DoString("return require('ui.login')")[0].As<std::string>(), "a/ui/login");
    EXPECT_FALSE(s.FindFile("ui/none"));
    std::filesystem::remove_all(root);
}

TEST(State, CallFunctionByDottedName)
{
    State s;
    // What the state keeps on its main stack at rest; calls leave it so.
    const int rest = lua_gettop(s.L());
    // Before the scripts define it, the call finds nothing and does nothing.
    s.CallFunction("GameMain.main");
    EXPECT_FALSE(s.CallFunctionResults("GameMain.main"));
    EXPECT_FALSE(s.GetFunction("GameMain.main.deeper"));

    s.DoString("calls = {} GameMain = {} function GameMain.main(...) calls[#calls + 1] = select('#', ...) "
               "return 'a', 2, nil end function sendMsg(name, data) last = name .. ':' .. tostring(data) end");
    s.CallFunction("GameMain.main", 1, "two");
    auto results = s.CallFunctionResults("GameMain.main");
    ASSERT_TRUE(results);
    ASSERT_EQ(results->size(), 3u);
    EXPECT_EQ((*results)[0].As<std::string>(), "a");
    EXPECT_EQ((*results)[1].As<int>(), 2);
    EXPECT_TRUE((*results)[2].IsNil());
    s.CallFunction("_G.sendMsg", "CUTSCENE_TALK", "hello");
    EXPECT_EQ(s.Globals().Get<std::string>("last"), "CUTSCENE_TALK:hello");
    EXPECT_EQ(s.DoString("return calls[1], calls[2]")[0].As<int>(), 2);

    // A kept function is never called once it is stale: replaced, its
    // table replaced, or removed, the name is looked up again.
    s.DoString("function GameMain.main() return 'replaced' end");
    EXPECT_EQ((*s.CallFunctionResults("GameMain.main"))[0].As<std::string>(), "replaced");
    s.DoString("GameMain = {main = function() return 'new table' end}");
    EXPECT_EQ((*s.CallFunctionResults("GameMain.main"))[0].As<std::string>(), "new table");
    s.DoString("GameMain.main = nil");
    EXPECT_FALSE(s.CallFunctionResults("GameMain.main"));
    s.CallFunction("GameMain.main");
    // Reached through __index: looked up with the metamethod every time.
    s.DoString("GameMain = setmetatable({}, {__index = {main = function() return 'inherited' end}})");
    EXPECT_EQ((*s.CallFunctionResults("GameMain.main"))[0].As<std::string>(), "inherited");
    s.DoString("getmetatable(GameMain).__index.main = function() return 'inherited again' end");
    EXPECT_EQ((*s.CallFunctionResults("GameMain.main"))[0].As<std::string>(), "inherited again");
    // Paths of any length and any number of arguments; a path through a
    // value that is no table, or ending on no function, calls nothing.
    s.DoString("A = {b = {c = {d = {e = function(...) return select('#', ...) end}}}, n = 5}");
    EXPECT_EQ((*s.CallFunctionResults("A.b.c.d.e", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10))[0].As<int>(), 10);
    for (const char* miss : {"A.n.x", "A.b.c.d.e.f", "A.b.x.d.e", "A.b.c", "A.n", "Nope", ""})
        EXPECT_FALSE(s.CallFunctionResults(miss, 1)) << miss;
    // A function replacing itself while it runs finishes, and the next call
    // finds the new one.
    s.DoString("function Self() Self = function() return 2 end return 1 end");
    EXPECT_EQ((*s.CallFunctionResults("Self"))[0].As<int>(), 1);
    EXPECT_EQ((*s.CallFunctionResults("Self"))[0].As<int>(), 2);
    EXPECT_EQ(lua_gettop(s.L()), rest);
}

// A dotted name is split into keys and nothing else: parts that would end a
// string literal or read as code are looked up as they are.
TEST(State, NamePartsAreKeysNeverCode)
{
    State s;
    s.DoString("Odd = {} hits = {} ran = false "
               "function Reporter(key) return function(n) hits[#hits + 1] = key .. n end end");
    const std::string parts[] = {"q\"uote", "back\\slash", "new\nline", "]]end", std::string("nul\0byte", 8),
                                 "x\"] ran = true --", "\xff\xfe"};
    Table odd = s.GetTable("Odd");
    for (const std::string& part : parts) {
        // Each function reports the key it was stored under.
        odd.Set(part, (*s.CallFunctionResults("Reporter", part))[0].As<Function>());
    }
    for (const std::string& part : parts) {
        s.DoString("hits = {}");
        s.CallFunction("Odd." + part, 1);
        auto results = s.CallFunctionResults("Odd." + part, 2);
        ASSERT_TRUE(results) << part;
        EXPECT_EQ(s.DoString("return #hits")[0].As<int>(), 2) << part;
        EXPECT_EQ(s.DoString("return hits[2]")[0].As<std::string>(), part + "2");
    }
    EXPECT_FALSE(s.Globals().Get<bool>("ran"));
    EXPECT_FALSE(s.CallFunctionResults("Odd.x\"]"));

    // Names of one length that differ in a single byte, called in turn: each
    // call reaches its own function, wherever the byte is.
    for (std::size_t length = 1; length <= 19; ++length) {
        for (std::size_t at : {std::size_t(0), length / 2, length - 1}) {
            std::string a(length, 'k'), b = a;
            b[at] = 'j';
            odd.Set(a, (*s.CallFunctionResults("Reporter", a))[0].As<Function>());
            odd.Set(b, (*s.CallFunctionResults("Reporter", b))[0].As<Function>());
            for (const std::string& name : {a, b, a}) {
                s.CallFunction("Odd." + name, 0);
                EXPECT_EQ(s.DoString("return hits[#hits]")[0].As<std::string>(), name + "0") << length << " " << at;
            }
        }
    }
}

// Wherever a call by name fails, in the function or in the lookup of its name
// (a metamethod on the path), the error comes with its message and the
// traceback of where it was raised; so it does after other code cleared the
// main thread's stack.
TEST(State, CallsByNameKeepMessageAndTracebackOfEveryError)
{
    State s;
    s.DoString("Trap = setmetatable({}, {__index = function(t, k) error('no field ' .. k) end})\n"
               "Game = {}\nfunction Game.fail(n)\n  error({code = n})\nend\n"
               "function Game.raise(what)\n  error(what)\nend");
    const int rest = lua_gettop(s.L());
    for (bool cleared : {false, true}) {
        if (cleared)
            lua_settop(s.L(), 0);
        LuaError lookup = ErrorOf([&] { s.CallFunction("Trap.tick", 1); });
        EXPECT_EQ(lookup.Message(), "chunk:1: no field tick");
        EXPECT_NE(lookup.Traceback().find("stack traceback"), std::string::npos);
        EXPECT_EQ(ErrorOf([&] { s.CallFunctionResults("Trap.tick"); }).Message(), "chunk:1: no field tick");
        EXPECT_EQ(ErrorOf([&] { s.CallFunction("Game.fail", 3); }).Message(), "(error object is a table value)");
        LuaError raised = ErrorOf([&] { s.CallFunction("Game.raise", "bad move"); });
        EXPECT_EQ(raised.Message(), "chunk:7: bad move");
        EXPECT_NE(raised.Traceback().find("chunk:7"), std::string::npos) << raised.Traceback();
        LuaError held = ErrorOf([&] { s.GetFunction("Game.raise").Call("held"); });
        EXPECT_EQ(held.Message(), "chunk:7: held");
        EXPECT_NE(held.Traceback().find("chunk:7"), std::string::npos) << held.Traceback();
        // Nothing of the failed calls stays behind.
        EXPECT_EQ(lua_gettop(s.L()), cleared ? 0 : rest);
    }
}

TEST(State, HandlesReleaseTheirReferenceExactlyOnce)
{
    State s;
    s.DoString("Config = {speed = 3, name = 'kw'} function Twice(x) return x * 2 end");
    std::size_t baseRefs = s.LiveReferences();
    std::size_t baseRegistry = s.RegistrySize();
    for (int i = 0; i < 1000; ++i) {
        Table t = s.GetTable("Config");
        Table copy = t;
        Table moved = std::move(copy);
        Function f = t.GetFunction("missing");
        EXPECT_FALSE(f);
        EXPECT_TRUE(t == moved);
        t.Set("speed", i);
        EXPECT_EQ(moved.Get<int>("speed"), i);
        Function twice = s.GetFunction("Twice");
        EXPECT_EQ(twice.Call<int>(i), 2 * i);
        std::function<int(int)> cb = s.Globals().Get<std::function<int(int)>>("Twice");
        EXPECT_EQ(cb(4), 8);
        moved.Reset();
        moved.Reset();
    }
    // The one kept function of GetFunction stays, with its name interned
    // once; everything else went.
    EXPECT_EQ(s.LiveReferences(), baseRefs + 2);
    EXPECT_LE(s.RegistrySize(), baseRegistry + 2);
}

// A handle called again calls through a caller of its own: every call still
// reaches the function the handle holds now, with its results, its errors
// (message and traceback) and the stack left as it was, for every number of
// arguments and results; copies, moves, reassignments and resets never call
// a function through another handle's caller, and the callers go with their
// handles.
TEST(State, HandlesCalledAgainKeepEverySemantic)
{
    State s;
    s.DoString("function Add(a, b) return a + b end\n"
               "function Fail(what)\n  error(what)\nend\n"
               "function Count(...) return select('#', ...) end\n"
               "function Twice(x) return x * 2 end");
    const int rest = lua_gettop(s.L());
    Function add = s.GetFunction("Add"), fail = s.GetFunction("Fail"), count = s.GetFunction("Count");
    const std::size_t registry = s.RegistrySize();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(add.Call<int>(i, 10), i + 10);
        add.Call(i, 1);
        EXPECT_EQ(count.Call<int>(), 0);
        EXPECT_EQ(count.Call<int>(1, "two", 3.0), 3);
        EXPECT_EQ(count.Call<int>(1, 2, 3, 4, 5, 6, 7, 8, 9), 9);
        EXPECT_EQ(count.Call<int>(std::string("a"), std::string("b")), 2);
        LuaError e = ErrorOf([&] { fail.Call("bad " + std::to_string(i)); });
        EXPECT_EQ(e.Message(), "chunk:3: bad " + std::to_string(i));
        EXPECT_NE(e.Traceback().find("chunk:3"), std::string::npos) << e.Traceback();
        EXPECT_EQ(ErrorOf([&] { add.Call<Table>(i, 1); }).Message(), "function result is not a table");
        EXPECT_EQ(lua_gettop(s.L()), rest) << i;
    }
    EXPECT_EQ(s.RegistrySize(), registry + 3) << "one caller per handle called again";

    Function copy = add;
    Function moved = std::move(count);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(copy.Call<int>(i, 1), i + 1);
        EXPECT_EQ(moved.Call<int>(i, i), 2);
    }
    EXPECT_FALSE(count);
    add = s.GetFunction("Twice");
    moved = fail;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(add.Call<int>(i, 100), 2 * i);
        EXPECT_EQ(copy.Call<int>(i, 100), i + 100);
        EXPECT_EQ(ErrorOf([&] { moved.Call("moved"); }).Message(), "chunk:3: moved");
    }
    copy.Reset();
    EXPECT_EQ(ErrorOf([&] { copy.Call(1, 2); }).Message(), "empty Lua handle");
    add.Reset();
    moved.Reset();
    fail.Reset();
    EXPECT_LE(s.RegistrySize(), registry) << "callers released with their handles";

    // Copies made and dropped by the hundred leave nothing behind.
    Function twice = s.GetFunction("Twice");
    const std::size_t before = s.RegistrySize();
    for (int i = 0; i < 100; ++i) {
        Function each = twice;
        EXPECT_EQ(each.Call<int>(i) + each.Call<int>(i) + each.Call<int>(i), 6 * i);
    }
    EXPECT_EQ(s.RegistrySize(), before);
    EXPECT_EQ(lua_gettop(s.L()), rest);
}

// Only so many handles of a state get callers of their own; the others call
// as a handle called once does, and take a caller when one is released.
TEST(State, HandleCallersAreLimitedPerState)
{
    State s;
    constexpr int N = 300;
    s.DoString("Fs = {} for i = 1, " + std::to_string(N) + " do Fs[i] = function(x) return x + i end end");
    const std::size_t registry = s.RegistrySize();
    std::vector<Function> handles;
    for (int i = 1; i <= N; ++i)
        handles.push_back(s.DoString("return Fs[" + std::to_string(i) + "]")[0].As<Function>());
    auto callAll = [&] {
        for (int i = 0; i < N; ++i)
            ASSERT_EQ(handles[std::size_t(i)].Call<int>(1), i + 2);
    };
    callAll();
    callAll();
    callAll();
    const std::size_t limit = s.RegistrySize() - registry - N;
    EXPECT_GT(limit, 0u);
    EXPECT_LT(limit, std::size_t(N)) << "every handle got a caller";
    for (int i = 0; i < 10; ++i)
        handles[std::size_t(i)].Reset();
    for (int i = 10; i < N; ++i)
        ASSERT_EQ(handles[std::size_t(i)].Call<int>(1), i + 2);
    EXPECT_EQ(s.RegistrySize() - registry - (N - 10), limit) << "released callers are taken again";
}

TEST(State, TableFunctionsComeInOneWalk)
{
    State s;
    s.DoString("Base = {Inherited = function() return 'inherited' end}\n"
               "T = setmetatable({Own = function() return 'own' end, Number = 3}, {__index = Base})\n"
               "Trap = setmetatable({}, {__index = function(t, k) error('no field ' .. k) end})");
    static constexpr const char* NAMES[] = {"Own", "Number", "Missing", "Inherited"};
    Function own, number, missing, inherited = s.GetFunction("Base.Inherited");
    Function* const out[] = {&own, &number, &missing, &inherited};
    const std::size_t refs = s.LiveReferences();
    s.GetTable("T").GetFunctions(NAMES, out);
    EXPECT_EQ(own.Call<std::string>(), "own");
    EXPECT_FALSE(number);
    EXPECT_FALSE(missing);
    EXPECT_EQ(inherited.Call<std::string>(), "inherited");
    // The handle held before was released, not leaked: two references
    // instead of one.
    EXPECT_EQ(s.LiveReferences(), refs + 1);
    EXPECT_EQ(ErrorOf([&] { s.GetTable("Trap").GetFunctions(NAMES, out); }).Message(), "chunk:3: no field Own");
    EXPECT_FALSE(own);
}

TEST(State, HandlesOutlivingTheirStateAreInert)
{
    Function f;
    Table t;
    std::function<int(int)> cb;
    {
        State s;
        s.DoString("function Twice(x) return x * 2 end Config = {}");
        f = s.GetFunction("Twice");
        // Called again, it has a caller of its own, which goes with the state.
        EXPECT_EQ(f.Call<int>(1) + f.Call<int>(2), 6);
        t = s.GetTable("Config");
        cb = s.Globals().Get<std::function<int(int)>>("Twice");
        EXPECT_EQ(cb(2), 4);
    }
    EXPECT_FALSE(f.IsValid());
    EXPECT_NE(ErrorOf([&] { f.Call(1); }).Message().find("closed"), std::string::npos);
    EXPECT_NE(ErrorOf([&] { t.Get<int>("x"); }).Message().find("closed"), std::string::npos);
    EXPECT_NE(ErrorOf([&] { cb(1); }).Message().find("closed"), std::string::npos);
    Function copy = f;
    f.Reset();
    EXPECT_FALSE(copy.IsValid());
}

TEST(State, TableAccessRunsProtected)
{
    State s;
    // What the state keeps on its main stack at rest; calls leave it so.
    const int rest = lua_gettop(s.L());
    s.DoString("Trap = setmetatable({}, {__index = function(t, k) error('no field ' .. k) end,"
               " __newindex = function() error('read-only') end}) Plain = {n = 'text'}");
    Table trap = s.GetTable("Trap");
    EXPECT_NE(ErrorOf([&] { trap.Get<int>("speed"); }).Message().find("no field speed"), std::string::npos);
    EXPECT_NE(ErrorOf([&] { trap.Set("speed", 1); }).Message().find("read-only"), std::string::npos);
    EXPECT_EQ(ErrorOf([&] { s.GetTable("Plain").Get<int>("n"); }).Message(), "table field is not a integer");
    EXPECT_EQ(lua_gettop(s.L()), rest);
}

TEST(State, CallbackErrorsSurfaceAtTheCppCaller)
{
    State s;
    s.DoString("function OnClick(name) if name == 'bad' then error('handler failed for ' .. name) end "
               "clicked = name end");
    auto onClick = s.Globals().Get<std::function<void(std::string)>>("OnClick");
    onClick("ok");
    EXPECT_EQ(s.Globals().Get<std::string>("clicked"), "ok");
    LuaError e = ErrorOf([&] { onClick("bad"); });
    EXPECT_NE(e.Message().find("handler failed for bad"), std::string::npos);
    EXPECT_NE(e.Traceback().find("chunk:1"), std::string::npos) << e.Traceback();
    onClick("again");
    EXPECT_EQ(s.Globals().Get<std::string>("clicked"), "again");
}

// LuaJIT runs bytecode unchecked: a damaged chunk handed to loadstring ran
// and crashed. Scripts load text only, whatever mode they ask for, and the
// chunk source gives bytecode only when the state is told its chunks may be.
TEST(State, ScriptsLoadTextOnlyAndChunksAreBytecodeOnlyWhenAllowed)
{
    State s;
    auto r = s.DoString(R"LUA(
      local code = string.dump(function() return 42 end)
      local damaged = code:sub(1, 8) .. string.rep("\255", #code - 8)
      local results = {}
      for _, try in ipairs({
        function() return loadstring(code) end,
        function() return loadstring(damaged) end,
        function() return load(code, "dumped", "b") end,
        function() return load(code, "dumped", "bt", {}) end,
      }) do
        local f, message = try()
        results[#results + 1] = (f == nil and message ~= nil) and "refused" or "loaded"
      end
      local text = loadstring("return 7")
      return table.concat(results, " "), text(), load("return ...", "t", "b")(5)
    )LUA");
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].As<std::string>(), "refused refused refused refused");
    EXPECT_EQ(r[1].As<int>(), 7);
    EXPECT_EQ(r[2].As<int>(), 5);

    const std::string dumped = s.DoString("return string.dump(function() return 'from bytecode' end)")[0].As<std::string>();
    s.SetChunkSource([&](const std::string&) -> std::optional<std::string> { return dumped; });
    EXPECT_THROW(s.DoString("return require('compiled')"), LuaError);
    s.SetBinaryChunks(true);
    EXPECT_EQ(s.DoString("return require('compiled')")[0].As<std::string>(), "from bytecode");
}

// The text-only loaders must leave no loader of bytecode where a script can
// find one: LuaJIT's own load was an upvalue of the text-only one, so
// debug.getupvalue(load, 1) handed it out and it ran a damaged chunk that
// crashed the process. Everything a script can reach (globals, the
// registry, upvalues, environments, metatables) is walked for LuaJIT's
// own loaders, known by their builtin names, and for the FFI's module.
TEST(State, NoScriptCanReachABytecodeLoader)
{
    std::string builtins;
    {
        lua_State* raw = luaL_newstate();
        luaL_openlibs(raw);
        luaL_dostring(raw, "return tostring(load)..' '..tostring(loadstring)..' '..tostring(loadfile)..' '..tostring(dofile)");
        builtins = lua_tostring(raw, -1);
        lua_close(raw);
    }
    State s;
    s.SetGlobal("BUILTINS", builtins);
    auto r = s.DoString(R"LUA(
      local names = {}
      for name in BUILTINS:gmatch("builtin#%d+") do names[name] = true end
      local seen, found = {}, {}
      local function visit(v, path)
        local kind = type(v)
        if (kind ~= "table" and kind ~= "function" and kind ~= "thread" and kind ~= "userdata") or seen[v] then return end
        seen[v] = true
        if kind == "function" and names[tostring(v):match("builtin#%d+") or ""] then found[#found + 1] = path end
        if kind == "table" and type(rawget(v, "cdef")) == "function" then found[#found + 1] = path end
        if kind == "table" then
          for k, x in next, v do visit(k, path .. "[key]") visit(x, path .. "." .. tostring(k)) end
        elseif kind == "function" then
          for i = 1, 255 do
            local name, up = debug.getupvalue(v, i)
            if name == nil then break end
            visit(up, path .. "^" .. i)
          end
          visit(getfenv(v), path .. "@env")
        elseif kind == "userdata" then
          visit(debug.getfenv(v), path .. "@env")
        end
        visit(debug.getmetatable(v), path .. "@mt")
      end
      visit(_G, "_G")
      if debug.getregistry then visit(debug.getregistry(), "registry") end
      visit(getfenv(0), "thread")
      local n = 0
      for _ in pairs(names) do n = n + 1 end
      return n, table.concat(found, " ")
    )LUA");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].As<int>(), 4) << builtins;
    EXPECT_EQ(r[1].As<std::string>(), "");
}

// A refused chunk says why, whichever way it was loaded; a damaged one is
// refused the same way and the process goes on.
TEST(State, RefusedBytecodeSaysWhy)
{
    State s;
    const auto dir = std::filesystem::temp_directory_path() / ("kwbytecode-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    s.SetGlobal("DIR", dir.string());
    auto r = s.DoString(R"LUA(
      local code = string.dump(function() return 42 end)
      local damaged = code:sub(1, 5) .. string.rep("\255", 77)
      local path = DIR .. "/chunk.luac"
      local f = assert(io.open(path, "wb")) f:write(damaged) f:close()
      local messages = {}
      local function add(ok, message) messages[#messages + 1] = tostring(message) end
      add(load(code, "=dumped"))
      add(loadstring(damaged))
      local pieces = {damaged}
      add(load(function() return table.remove(pieces) end, "=reader"))
      add(loadfile(path))
      add(pcall(dofile, path))
      return table.concat(messages, "\n")
    )LUA");
    std::filesystem::remove_all(dir);
    const std::string messages = r[0].As<std::string>();
    std::istringstream lines(messages);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        EXPECT_NE(line.find(LuaRT::BYTECODE_REFUSED), std::string::npos) << line;
        EXPECT_EQ(line.find("wrong mode"), std::string::npos) << line;
    }
    EXPECT_EQ(count, 5) << messages;
    EXPECT_NE(messages.find("dumped: "), std::string::npos) << messages;
    EXPECT_NE(messages.find("chunk.luac: "), std::string::npos) << messages;

    s.SetChunkSource([&](const std::string&) -> std::optional<std::string> {
        return s.DoString("return string.dump(function() end)")[0].As<std::string>();
    });
    try {
        s.DoString("require('compiled')");
        ADD_FAILURE() << "bytecode loaded";
    } catch (const LuaError& e) {
        EXPECT_NE(e.Message().find(std::string("compiled: ") + LuaRT::BYTECODE_REFUSED), std::string::npos) << e.Message();
    }
}

// The FFI, package.loadlib, os.execute and io.popen run native code or
// system commands: a state has each only when it was asked for.
TEST(State, NativeAccessIsThereOnlyWhenAskedFor)
{
    const char* probe = R"LUA(
      local ok = pcall(require, "ffi")
      return tostring(ok) .. " " .. type(package.loadlib) .. " " .. type(os.execute) .. " " .. type(io.popen)
    )LUA";
    struct Case {
        LuaRT::NativeAccess access;
        const char* seen;
    } cases[] = {
        {{}, "false nil nil nil"},
        {{.ffi = true}, "true nil nil nil"},
        {{.loadlib = true, .popen = true}, "false function nil function"},
        {{.ffi = true, .loadlib = true, .execute = true, .popen = true}, "true function function function"},
    };
    for (const auto& c : cases) {
        State s(c.access);
        EXPECT_EQ(s.DoString(probe)[0].As<std::string>(), c.seen);
    }
}

// A game rule gives the same number on the phone as on the machine it was
// tested on, compiled into a trace or interpreted: 0.1 * 10 rounds to 1 before
// the subtraction. A JIT that fuses the multiply and the subtraction into one
// rounding gives 5.55e-17 in compiled code only.
TEST(State, CompiledArithmeticRoundsEveryOperation)
{
    State s;
    auto results = s.DoString(R"(
        local function rule(price, count, discount) return price * count - discount end
        local order = { price = 0.1, count = 10, discount = 1 } -- read in the loop, not folded
        local interpreted = rule(order.price, order.count, order.discount)
        local compiled
        for i = 1, 1000 do compiled = rule(order.price, order.count, order.discount) end
        return interpreted, compiled, jit.status() and require("jit.util").traceinfo(1) ~= nil)");
    ASSERT_EQ(results.size(), 3u);
    ASSERT_TRUE(results[2].As<bool>()) << "the loop ran as a compiled trace";
    EXPECT_EQ(results[0].As<double>(), 0.0);
    EXPECT_EQ(results[1].As<double>(), 0.0);
}
