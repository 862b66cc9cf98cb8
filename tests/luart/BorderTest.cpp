// The border between Lua and C++: integer widths as scripts expect them,
// 64-bit values without loss, C++ errors of every kind and error values
// that misbehave, and a state that is asked to close while it runs.
#include "luart/ApiReference.h"
#include "luart/Binder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>

using LuaRT::LuaError;
using LuaRT::State;

namespace {

// Each test makes a State of its own, binds a few small lambdas to it and runs Lua snippets that
// cross into them, then compares the value returned or the text of the error. ErrorOf turns a
// raised LuaError into a string, and BindWidths supplies functions whose parameter types do the
// narrowing under test. Several tests use the state again after a failure, because an error must
// leave it able to run. The two tests on closing differ in who ends the state: an explicit Close
// during a call is refused, while destroying the owner is put off.
struct Odd {
    int code;
};

// The chunk is named "script", which is why expected messages begin with "script:1:". Only
// LuaError is caught, so an exception of another type that got through the border would fail the
// test.
std::string ErrorOf(State& s, const std::string& code)
{
    try {
        s.DoString(code, "script");
    } catch (const LuaError& e) {
        return e.Message();
    }
    // Matches none of the expected texts, so a snippet that wrongly succeeds fails its check.
    return "(no error)";
}

// The narrow functions return double, so the result shows the value after it was converted to the
// parameter type, with no second integer conversion on the way back. The 64-bit ones return their
// own type, since a double would lose the low bits.
void BindWidths(State& s)
{
    LuaRT::Library(s, "W", "Integer widths.")
        .Function("u8", "Byte.", [](std::uint8_t v) { return double(v); })
        .Function("i8", "Signed byte.", [](std::int8_t v) { return double(v); })
        .Function("u16", "Unsigned short.", [](std::uint16_t v) { return double(v); })
        .Function("i16", "Short.", [](std::int16_t v) { return double(v); })
        .Function("u32", "Unsigned int.", [](std::uint32_t v) { return double(v); })
        .Function("i32", "Int.", [](std::int32_t v) { return double(v); })
        .Function("i64", "Long round trip.", [](std::int64_t v) { return v; })
        .Function("u64", "Unsigned long round trip.", [](std::uint64_t v) { return v; })
        .Function("hex64", "The long's bits in hexadecimal.", [](std::int64_t v) {
            char buf[32];
            // Sixteen digits and the terminator take 17 of the 32 bytes. The cast gives the
            // conversion the unsigned type it expects and keeps the bits of a negative value.
            std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
            return std::string(buf);
        })
        .Function("big", "2^53 + 1, which a double cannot hold.", [] { return (std::int64_t(1) << 53) + 1; });
}

} // namespace

TEST(Border, IntegerArgumentsWrapToTheirWidthAsACastWould)
{
    State s;
    BindWidths(s);
    // Values wrap modulo 2^width after the fraction is cut off: 300 - 256 = 44 as a byte, 200 -
    // 256 = -56 as a signed byte, 2^32 + 5 leaves 5, and -1.9 becomes -1. A numeric string is
    // converted first, so '65537' as an unsigned short gives 1.
    struct Case {
        const char* code;
        // A double holds every 32-bit integer exactly, so the results can be compared for
        // equality.
        double expected;
    } cases[] = {
        {"W.u16(-1)", 65535},      {"W.i16(-1)", -1},         {"W.i16(65535)", -1},
        {"W.i16(32768)", -32768},  {"W.u8(300)", 44},         {"W.u8(-1)", 255},
        {"W.i8(200)", -56},        {"W.u32(-1)", 4294967295}, {"W.i32(2^31)", -2147483648.0},
        {"W.i32(2^32 + 5)", 5},    {"W.i16(-1.9)", -1},       {"W.u16('65537')", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.DoString(std::string("return ") + c.code)[0].As<double>(), c.expected) << c.code;
    // What has no integer value is still refused.
    for (const char* code : {"W.i32(0/0)", "W.i32(1/0)", "W.i16(2^70)", "W.i16('x')"})
        EXPECT_NE(ErrorOf(s, code).find("invalid arguments to method: W."), std::string::npos) << code;
}

TEST(Border, SixtyFourBitValuesCrossWithoutLosingPrecision)
{
    // The FFI makes the box of another C type below.
    State s(LuaRT::NativeAccess{.ffi = true});
    BindWidths(s);
    // A failed assert in the script raises a LuaError that nothing here catches, which fails the
    // test. Arithmetic on the box stays in 64 bits: 2^53 + 1 less 1 gives exactly 2^53. The signed
    // and unsigned maxima show that neither end of the range passes through a double.
    s.DoString(R"(
        -- Exact numbers stay numbers; beyond 2^53 the value comes back boxed.
        assert(W.i64(-2) == -2 and type(W.i64(12345)) == "number")
        local big = W.big()
        assert(type(big) == "cdata" and tostring(big) == "9007199254740993LL", tostring(big))
        assert(W.i64(big) == big and W.i64(big) - 1 == 9007199254740992LL)
        assert(W.hex64(-2) == "fffffffffffffffe")
        assert(W.hex64(0x7fffffffffffffffLL) == "7fffffffffffffff")
        assert(W.u64(18446744073709551615ULL) == 18446744073709551615ULL)
        assert(W.hex64(-1LL) == "ffffffffffffffff")
        -- A box of another C type is not an integer.
        local ok = pcall(W.i64, require("ffi").new("double[1]"))
        assert(not ok)
    )");
}

TEST(Border, EveryKindOfCppErrorBecomesAnOrdinaryLuaError)
{
    State s;
    LuaRT::Library(s, "Fail", "Failing functions.")
        .Function("Std", "Throws a standard exception.", [] { throw std::runtime_error("disk full"); })
        .Function("Int", "Throws an int.", [] { throw 7; })
        .Function("Odd", "Throws a class of its own.", [] { throw Odd{3}; })
        .Raw("LuaError", "()", "Raises a Lua error from C.", [](lua_State* L) -> int {
            // Leaves the function by raising and does not return normally; the return only
            // satisfies the compiler.
            return luaL_error(L, "raised by C");
        });
    struct Case {
        const char* code;
        // The text is searched for and not compared whole, so a traceback or other text around it
        // does no harm.
        const char* error;
    } cases[] = {
        {"Fail.Std()", "script:1: Fail.Std: disk full"},
        {"Fail.Int()", "script:1: Fail.Int: C++ exception of type int"},
        {"Fail.Odd()", "script:1: Fail.Odd: C++ exception of type (anonymous namespace)::Odd"},
        // Lua's own errors pass through the border as they are.
        {"Fail.LuaError()", "script:1: raised by C"},
    };
    for (const auto& c : cases)
        EXPECT_NE(ErrorOf(s, c.code).find(c.error), std::string::npos) << c.code << " -> " << ErrorOf(s, c.code);
    // Caught by pcall like any Lua error, and the state goes on.
    EXPECT_TRUE(s.DoString("local ok, e = pcall(Fail.Odd) return not ok and e:find('Odd') ~= nil")[0].As<bool>());
    EXPECT_EQ(s.DoString("return 1 + 1")[0].As<int>(), 2);
}

TEST(Border, AnErrorValueWhoseTostringFailsStillGivesAMessage)
{
    State s;
    // Two ways for an error value to have no text: one __tostring raises an error of its own, the
    // other returns a table.
    s.DoString("Bad = setmetatable({}, {__tostring = function() error('tostring broke') end})"
               "NoText = setmetatable({}, {__tostring = function() return {} end})");
    std::string failing = ErrorOf(s, "error(Bad)");
    EXPECT_NE(failing.find("__tostring failed"), std::string::npos) << failing;
    // The second failure's own text must survive too, or a script author could not tell why the
    // error had no message.
    EXPECT_NE(failing.find("tostring broke"), std::string::npos) << failing;
    EXPECT_NE(ErrorOf(s, "error(NoText)").find("__tostring returned no string"), std::string::npos);
    // Raised inside a callback that C++ calls from a bound function.
    LuaRT::Library(s, "Cb", "Calls back.").Function("Run", "Calls fn.", [](const std::function<void()>& fn) { fn(); });
    // The error crosses the border twice, from the Lua callback into the C++ function and out
    // again to the script, and the outer message still names Cb.Run.
    std::string nested = ErrorOf(s, "Cb.Run(function() error(Bad) end)");
    EXPECT_NE(nested.find("Cb.Run: (error object is a table value whose __tostring failed"), std::string::npos)
        << nested;
    EXPECT_EQ(s.DoString("return 3")[0].As<int>(), 3);
}

TEST(Border, ClosingAStateDuringACallIntoItIsAClearError)
{
    State s;
    // Runs while DoString is still on the stack of this very state, so closing here would free
    // what the call returns into.
    LuaRT::Library(s, "Host", "The host.").Function("Close", "Closes the state.", [&s] { s.Close(); });
    std::string error = ErrorOf(s, "Host.Close()");
    EXPECT_NE(error.find("Host.Close: State.Close: the Lua state is running a call"), std::string::npos) << error;
    // The refusal changes nothing: the state is open, runs code, and closes normally once no call
    // is active.
    EXPECT_TRUE(s.IsOpen());
    EXPECT_EQ(s.DoString("return 5")[0].As<int>(), 5);
    s.Close();
    EXPECT_FALSE(s.IsOpen());
}

TEST(Border, AStateDestroyedDuringACallClosesAfterTheCallReturns)
{
    auto owned = std::make_unique<State>();
    State& s = *owned;
    // Destroys the State object from inside a call made through it. From then on the reference s
    // is dangling, so the rest of the test asks only the function handle.
    LuaRT::Library(s, "Host", "The host.").Function("Drop", "Destroys the state.", [&owned] { owned.reset(); });
    s.DoString("function Run() Host.Drop() return 'still running' end");
    // Fetched before the drop, because the handle is what reports on the state after its owner is
    // gone.
    LuaRT::Function run = s.GetFunction("Run");
    // The Lua code after Host.Drop() still runs and its result still reaches C++.
    EXPECT_EQ(run.Call<std::string>(), "still running");
    EXPECT_FALSE(owned);
    EXPECT_TRUE(run.IsStateOpen());
    // The next state made closes it.
    State next;
    EXPECT_FALSE(run.IsStateOpen());
    // A handle that outlives its state raises an error when called.
    EXPECT_THROW(run.Call(), LuaError);
}

TEST(Border, TheApiReferenceShowsSignaturesAndDescriptions)
{
    State s;
    BindWidths(s);
    LuaRT::Enum(s, "Colour", "Colours.").Value("RED", "Red.", 1);
    // Bound without any description, so it is the one member the list of undocumented members may
    // hold.
    LuaRT::Library(s, "Half").Function("Undocumented", [] {});
    std::string md = LuaRT::ApiReference(s);
    EXPECT_NE(md.find("## W\n\n*library*\n\nInteger widths."), std::string::npos) << md;
    EXPECT_NE(md.find("| `u16` | function | `W.u16(integer): number` | Unsigned short. |"), std::string::npos) << md;
    EXPECT_NE(md.find("| `RED` | constant | `Colour.RED = 1` | Red. |"), std::string::npos) << md;
    // The comparison is exact, so a described member that turned up in the list would fail it as
    // well.
    EXPECT_EQ(LuaRT::UndocumentedMembers(s), std::vector<std::string>{"Half.Undocumented"});
}
