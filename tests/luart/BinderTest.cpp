// The class binder driven from Lua the way game scripts use bound classes.
#include "luart/Binder.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using LuaRT::LuaError;
using LuaRT::State;

namespace {

// Busy is 3 rather than 1, so a script comparing the mode with 3 shows that the declared value
// crosses, not the position in the list.
enum class Mode { Idle = 0, Busy = 3 };

// The bound base class. Label calls the virtual Kind, so a Label bound here still answers for the
// derived object: "label:counter" for a Counter.
class Shape {
public:
    virtual ~Shape() = default;
    virtual std::string Kind() const { return "shape"; }
    std::string Label() const { return "label:" + Kind(); }
};

// The bound derived class, with one member for each thing the binder has to carry: overloads, a
// throwing method, callbacks used at once or kept, properties, fields and a static.
class Counter : public Shape {
public:
    Counter() = default;
    explicit Counter(int start) : m_Value(start) {}
    std::string Kind() const override { return "counter"; }

    // Both forms return the new total, which lets a script check the overload chosen and the state
    // kept in one step.
    int Add(int n) { return m_Value += n; }
    int Add(int a, int b) { return m_Value += a + b; }
    int Value() const { return m_Value; }
    void SetValue(int v) { m_Value = v; }
    void Fail() { throw std::runtime_error("counter jammed"); }
    // A callback taken from the script and called at once.
    int Each(int n, const std::function<void(int)>& fn)
    {
        // Counts from 1 like a Lua array, so n = 3 passes 1, 2, 3. An error thrown by fn ends the
        // loop and leaves the method.
        for (int i = 1; i <= n; ++i)
            fn(i);
        return n;
    }
    // Empty until a script calls Keep. Calling it while empty throws std::bad_function_call, so
    // Keep has to come before Call.
    std::function<void(int)> stored;
    // Calls the kept callback n times.
    void Call(int n)
    {
        for (int i = 1; i <= n; ++i)
            stored(i);
    }

    std::string name = "unnamed";
    Mode mode = Mode::Idle;
    // Counted by the bound Make function and not by the constructors, so New leaves it alone.
    // Being static, it outlives the Lua state, and a test that changes it has to put it back.
    static int created;

private:
    int m_Value = 0;
};
int Counter::created = 0;

// One call name, the form chosen by the argument.
struct Crypt {
    // Encrypt(0) gives 0x5A, a result the string form could not produce.
    static int Encrypt(int v) { return v ^ 0x5A; }
    // Flips the lowest bit of each character, so "ab" becomes "`c". Applying it twice gives the
    // text back.
    static std::string Encrypt(const std::string& s)
    {
        std::string out = s;
        for (char& c : out)
            c = char(c ^ 1);
        return out;
    }
};

// The tuple reaches Lua as three separate results: success, number and error text. A number too
// large for an int also throws in std::stoi and is reported the same way as text that is no
// number.
std::tuple<bool, int, std::string> Parse(const std::string& text)
{
    try {
        return {true, std::stoi(text), ""};
    } catch (const std::exception&) {
        return {false, 0, "not a number: " + text};
    }
}

// Binds the test classes into a fresh state; each test calls it for its own State, as bindings
// belong to the state they were made in.
void Bind(State& s)
{
    LuaRT::Class<Shape>(s, "Shape").Method("Kind", &Shape::Kind).Method("Label", &Shape::Label);
    // The dotted name puts the class in a KW table, while error messages call it just Counter. The
    // casts are needed because Add has two forms and its plain address would be ambiguous. Scaled
    // takes an optional, so a script may leave the factor out and get 10.
    LuaRT::Class<Counter>(s, "KW.Counter")
        .Base<Shape>()
        .Constructor<>()
        .Constructor<int>()
        .Method("Add", static_cast<int (Counter::*)(int)>(&Counter::Add),
                static_cast<int (Counter::*)(int, int)>(&Counter::Add))
        .Method("Fail", &Counter::Fail)
        .Method("Each", &Counter::Each)
        .Method("Keep", [](Counter& c, std::function<void(int)> fn) { c.stored = std::move(fn); })
        .Method("Call", &Counter::Call)
        .Method("Scaled", [](const Counter& c, std::optional<int> factor) { return c.Value() * factor.value_or(10); })
        .Property("value", &Counter::Value, &Counter::SetValue)
        .Property("kind", &Counter::Kind)
        .Field("name", &Counter::name)
        .Field("mode", &Counter::mode)
        .StaticField("created", &Counter::created)
        .Static("Make", [](int v) {
            ++Counter::created;
            // A shared pointer, so the Lua value holds a share of the object and C++ can hold
            // another.
            return std::make_shared<Counter>(v);
        })
        .Constant("LIMIT", 99);
    // Both encrypt forms sit under one name and are told apart by the argument's type. Where
    // receives the lua_State from the binder, not from the script, so Where(5) sees one stack
    // value and returns 1 + 5 = 6.
    LuaRT::Library(s, "Crypt")
        .Function("encrypt", static_cast<int (*)(int)>(&Crypt::Encrypt),
                  static_cast<std::string (*)(const std::string&)>(&Crypt::Encrypt))
        .Function("Parse", &Parse)
        .Function("Where", [](lua_State* L, int level) { return lua_gettop(L) + level; });
    LuaRT::Enum(s, "Mode").Value("Idle", Mode::Idle).Value("Busy", Mode::Busy);
}

// Runs code and returns its error message. The chunk is named "script", which is why the expected
// messages begin with "script:1:". The fixed text for success makes a missing error show up as a
// failed search.
std::string ErrorOf(State& s, const std::string& code)
{
    try {
        s.DoString(code, "script");
    } catch (const LuaError& e) {
        return e.Message();
    }
    return "(no error)";
}

} // namespace

TEST(Binder, ScriptsUseMethodsPropertiesFieldsStaticsAndConstants)
{
    State s;
    Bind(s);
    // The value goes 5, 7 with Add(2), 10 with Add(1, 2), then 20 by assignment, so Scaled gives
    // 200 with the default factor and 40 with 2. Make is called three times, once with the string
    // "3", which converts to a number; New is not counted, so created is 3.
    s.DoString(R"(
        local c = KW.Counter.New(5)
        assert(c:Add(2) == 7 and c:Add(1, 2) == 10, "overloads by count")
        assert(c.value == 10) c.value = 20 assert(c:Scaled() == 200 and c:Scaled(2) == 40)
        assert(c.kind == "counter" and c:Kind() == "counter" and c:Label() == "label:counter", "virtual via base")
        assert(c.name == "unnamed") c.name = "kw" assert(c.name == "kw")
        assert(c.mode == Mode.Idle) c.mode = Mode.Busy assert(c.mode == 3)
        assert(KW.Counter.LIMIT == 99 and c.LIMIT == 99)
        local made = KW.Counter.Make(1)
        assert(KW.Counter.Make("3").value == 3 and KW.Counter.Make(0).value == 0)
        assert(KW.Counter.created == 3) KW.Counter.created = 7
        local seen = {}
        assert(c:Each(3, function(i) seen[#seen + 1] = i end) == 3 and #seen == 3 and seen[3] == 3)
        assert(Crypt.encrypt(0) == 0x5A and Crypt.encrypt("ab") == "`c", "form chosen by the argument")
        local ok, n, err = Crypt.Parse("12") assert(ok and n == 12 and err == "")
        ok, n, err = Crypt.Parse("x") assert(not ok and err == "not a number: x")
        assert(Crypt.Where(5) == 6, "lua_State* takes no argument")
        assert(tostring(c):match("^Counter: "))
    )");
    // The script's assignment to the static field has written the C++ variable itself.
    EXPECT_EQ(Counter::created, 7);
    // Puts the static back for the tests that follow.
    Counter::created = 0;
}

TEST(Binder, BadCallsGiveClearErrorsAndTheStateGoesOn)
{
    State s;
    Bind(s);
    s.DoString("c = KW.Counter.New(1)");
    // All cases share one state and the one counter c. c.Add(1) passes the number where the object
    // belongs, and 2^70 is refused because it does not fit an int. An error from a callback comes
    // out with the bound method's name put before the script's own message.
    struct Case {
        const char* code;
        const char* error;
    } cases[] = {
        {"c:Add('one')", "script:1: invalid arguments to method: Counter.Add"},
        {"c:Add(1, 2, 3)", "script:1: invalid arguments to method: Counter.Add"},
        {"c.Add(1)", "script:1: invalid arguments to method: Counter.Add"},
        {"c:Add(2^70)", "script:1: invalid arguments to method: Counter.Add"},
        {"Crypt.encrypt({})", "script:1: invalid arguments to method: Crypt.encrypt"},
        {"Crypt.encrypt(true)", "script:1: invalid arguments to method: Crypt.encrypt"},
        {"KW.Counter.New('x')", "script:1: invalid arguments to method: Counter.New"},
        // A name with one overload reads numbers as luaL_checknumber does.
        {"KW.Counter.Make('x')", "script:1: invalid arguments to method: Counter.Make"},
        {"KW.Counter.Make({})", "script:1: invalid arguments to method: Counter.Make"},
        {"KW.Counter.Make(0/0)", "script:1: invalid arguments to method: Counter.Make"},
        {"c:Fail()", "script:1: Counter.Fail: counter jammed"},
        {"c.value = 'high'", "script:1: invalid value for property: Counter.value"},
        {"c.kind = 'other'", "script:1: property Counter.kind is read-only"},
        {"c.colour = 1", "script:1: Counter has no property 'colour'"},
        {"c:Each(2, function(i) error('step ' .. i) end)", "Counter.Each: script:1: step 1"},
        {"Shape.Kind(Crypt)", "script:1: invalid arguments to method: Shape.Kind"},
    };
    for (const auto& c : cases)
        EXPECT_NE(ErrorOf(s, c.code).find(c.error), std::string::npos) << c.code << " -> " << ErrorOf(s, c.code);
    // The counter started at 1, so 2 shows that none of the refused calls changed it.
    EXPECT_EQ(s.DoString("return c:Add(1)")[0].As<int>(), 2);
}

TEST(Binder, OneLuaValuePerObjectAndLuaOwnershipEndsAtCollection)
{
    State s;
    Bind(s);
    // One object pushed twice and a second object with the same value: equality in Lua has to
    // follow identity, not content.
    auto shared = std::make_shared<Counter>(3);
    s.SetGlobal("a", shared);
    s.SetGlobal("b", shared);
    s.SetGlobal("other", std::make_shared<Counter>(3));
    EXPECT_TRUE(s.DoString("return rawequal(a, b) and a == b and a ~= other")[0].As<bool>());
    // A Lua-held object comes back to C++ as the same shared object.
    auto back = s.Globals().Get<std::shared_ptr<Counter>>("a");
    EXPECT_EQ(back, shared);
    // The share just handed back has to go first, or it would be counted below.
    back.reset();
    // One share is held here and one by Lua: two globals name the same Lua value, so they do not
    // add a share each.
    EXPECT_EQ(shared.use_count(), 2);
    s.DoString("a, b = nil, nil");
    // Clearing the globals only makes the value unreachable; Lua's share is given up when the
    // collector runs.
    s.Collect();
    EXPECT_EQ(shared.use_count(), 1);
    // Pushed again after collection: a new Lua value for the same object.
    s.SetGlobal("a", shared);
    EXPECT_EQ(s.DoString("return a.value")[0].As<int>(), 3);
}

TEST(Binder, ObjectsCrossAsTheirMostDerivedBoundClass)
{
    State s;
    Bind(s);
    // Held as a Shape on purpose: value exists only on Counter, so reading it works only if the
    // push looks at the object's real type.
    std::shared_ptr<Shape> shape = std::make_shared<Counter>(4);
    s.SetGlobal("shape", shape);
    EXPECT_EQ(s.DoString("return shape.value, shape:Kind()")[0].As<int>(), 4);
    // A Counter is accepted where a Shape is expected.
    s.DoString("function Describe(x) return x:Label() end");
    EXPECT_EQ(s.GetFunction("Describe").Call<std::string>(std::make_shared<Counter>()), "label:counter");
    EXPECT_NE(ErrorOf(s, "return Shape.Label(1)").find("invalid arguments to method: Shape.Label"), std::string::npos);
}

// An instance finds its class's and every base's members in one flattened
// table, which follows bindings made after the derived class, keeps the
// class's own members over the base's, and leaves room for what scripts add
// to the class tables.
TEST(Binder, InheritedMembersFollowLaterBindingsAndScriptAdditions)
{
    State s;
    Bind(s);
    // Opens Shape a second time, after Counter has been bound on top of it. The base's value
    // returns -1, so a Counter reading 2 proves that its own property wins.
    LuaRT::Class<Shape>(s, "Shape")
        .Method("Sides", [](const Shape&) { return 0; })
        .Property("area", [](const Shape&) { return 1.5; })
        .Property("value", [](const Shape&) { return -1; })
        .Fallback(
            [](lua_State* L) {
                // Slot 2 holds the name of the member that was not found, so colour reads as
                // "guessed colour".
                lua_pushfstring(L, "guessed %s", lua_tostring(L, 2));
                return 1;
            },
            [](lua_State* L) {
                // Slot 3 holds the assigned value, and the boolean says whether the assignment is
                // accepted: "red" passes, while 1 becomes an error.
                lua_pushboolean(L, lua_type(L, 3) == LUA_TSTRING);
                return 1;
            });
    // Twice reads value through self and gets Counter's 2, hence 4. Replacing Kind in the class
    // table changes what scripts call, but Label still calls the C++ virtual and answers
    // "label:counter".
    s.DoString(R"(
        local c = KW.Counter.New(2)
        assert(c:Sides() == 0 and c.area == 1.5, "a base member bound later")
        assert(c.value == 2, "the class's own property over the base's")
        assert(c.colour == "guessed colour", "the base's fallback")
        c.colour = "red"
        assert(not pcall(function() c.colour = 1 end))
        function Shape:Twice() return self.value * 2 end
        assert(c:Twice() == 4, "a script's function on the base")
        function KW.Counter:Kind() return "scripted" end
        assert(c:Kind() == "scripted" and c:Label() == "label:counter", "a script's function on the class")
    )");
    // The message names Counter, the class of the object, although the property was bound on
    // Shape.
    EXPECT_NE(ErrorOf(s, "KW.Counter.New(1).area = 2").find("property Counter.area is read-only"), std::string::npos);
}

// A callback called again and again from C++ inside a coroutine runs on the
// coroutine every time, and at rest on the main thread, whatever it was
// called on before; so does a function called by name.
TEST(Binder, CallbacksCalledAgainRunOnTheRunningThread)
{
    State s;
    Bind(s);
    // Captures the state by reference, which holds because the library lives inside that same
    // state.
    LuaRT::Library(s, "Host").Function("CallByName", [&s](int n) {
        for (int i = 0; i < n; ++i)
            s.CallFunction("Where", i);
    });
    // Where compares the running coroutine with the global co, so co must be assigned before the
    // first resume. Up to the yield the coroutine logs 4 + 2 + 2 = 8 entries.
    s.DoString(R"(
        c = KW.Counter.New(0)
        seen = {}
        function Where() seen[#seen + 1] = (coroutine.running() == co) and "co" or "main" end
        c:Keep(Where)
        co = coroutine.create(function()
          c:Each(4, Where)
          c:Call(2)
          Host.CallByName(2)
          coroutine.yield()
          c:Call(2)
          Host.CallByName(1)
        end)
        assert(coroutine.resume(co))
    )");
    auto c = s.Globals().Get<std::shared_ptr<Counter>>("c");
    // The coroutine is suspended now, so these calls and the two by name give five "main" entries,
    // though the same callback last ran on the coroutine.
    for (int i = 0; i < 3; ++i)
        c->stored(i);
    s.CallFunction("Where", 0);
    s.CallFunction("Where", 1);
    // Resuming adds 2 + 1 more "co" entries, which makes 16 in all.
    s.DoString("assert(coroutine.resume(co))");
    EXPECT_EQ(s.DoString("return table.concat(seen, ',')")[0].As<std::string>(),
              "co,co,co,co,co,co,co,co,main,main,main,main,main,co,co,co");
}

TEST(Binder, CallbacksFromLuaWorkInsideCoroutinesAndAfterTheirScriptErrors)
{
    State s;
    Bind(s);
    // Each returns 2 inside the coroutine, and the yield hands that 2 to resume as its second
    // result. The kept callback logs before it checks the sign, so -1 is in the log even though
    // that call fails.
    s.DoString(R"(
        c = KW.Counter.New(0)
        log = {}
        c:Keep(function(i) log[#log + 1] = i; if i < 0 then error("negative") end end)
        co = coroutine.create(function()
          local n = c:Each(2, function(i) log[#log + 1] = "co" .. i end)
          coroutine.yield(n)
          log[#log + 1] = "resumed"
        end)
        assert(select(2, coroutine.resume(co)) == 2)
    )");
    auto c = s.Globals().Get<std::shared_ptr<Counter>>("c");
    c->stored(5);
    // Called straight from C++ with no script around it, so the script's error arrives as a C++
    // exception. The next call shows that the callback still works.
    EXPECT_THROW(c->stored(-1), LuaError);
    c->stored(6);
    s.DoString("assert(coroutine.resume(co)) assert(coroutine.status(co) == 'dead')");
    // The coroutine kept its place through the failed call and went on after its yield.
    EXPECT_EQ(s.DoString("return table.concat(log, ',')")[0].As<std::string>(), "co1,co2,5,-1,6,resumed");
}
