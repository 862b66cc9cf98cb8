// Value types cross as plain tables with shared metatables; scripts do their
// arithmetic in Lua.
#include "luart/ApiReference.h"
#include "luart/Binder.h"
#include "luart/EngineBindings.h"

#include <gtest/gtest.h>

using Engine::Color;
using Engine::Quaternion;
using Engine::Vector2;
using Engine::Vector3;
using LuaRT::LuaError;
using LuaRT::State;

// Checks that vectors, quaternions and colors keep their values and metatables when passed between
// C++ and Lua, and that the generated API reference matches the live Lua tables. The first test
// registers small C++ functions under Probe and calls them from a script whose failed asserts
// surface as LuaError. The second builds the reference from a complete state, then alters the
// tables of a fresh one to see the differences reported.
TEST(ValueTypes, CrossTheBorderAsTablesWithSharedMetatables)
{
    State s;
    Vector3 stored;
    LuaRT::Library(s, "Probe")
        .Function("Scale", [](Vector3 v, float k) { return v * k; })
        .Function("Store", [&](const Vector3& v) { stored = v; })
        .Function("Turn", [](Quaternion q, Vector3 v) { return q * v; })
        .Function("Mix", [](Color a, Color b) { return Color((a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2, 1); })
        .Function("Half", [](Vector2 v) { return v * 0.5f; });
    // Scale turns (1, 2, 3) into (2, 4, 6), and the result must carry the global Vector3 as its
    // metatable, or the operators after it would not work. Store gets a bare table with no
    // metatable, so the fields alone decide. Mix averages red and blue to (0.5, 0, 0.5) with alpha
    // fixed at 1.
    s.DoString(R"LUA(
        local v = Probe.Scale(Vector3.New(1, 2, 3), 2)
        assert(getmetatable(v) == Vector3 and v == Vector3(2, 4, 6))
        assert(v + Vector3.one == Vector3(3, 5, 7) and v - v == Vector3.zero and -v == v * -1 and 2 * v == v * 2)
        assert(v / 2 == Vector3(1, 2, 3) and tostring(Vector3(1, 2.5, -3)) == "(1.00, 2.50, -3.00)")
        assert(Vector3(3, 4, 0):Magnitude() == 5 and Vector3(0, 0, 9):Normalize() == Vector3.forward)
        assert(Vector3.Dot(Vector3.right, Vector3.up) == 0 and Vector3.Cross(Vector3.right, Vector3.up) == Vector3.forward)
        assert(math.abs(Vector3.Angle(Vector3.right, Vector3.up) - 90) < 1e-9)
        assert(not pcall(function() return v * v end), "vectors multiply by numbers only")
        Probe.Store({x = 7, y = 8, z = 9})

        -- 90 degrees about y turns forward into right, in Lua and in C++ alike.
        local q = Quaternion.Euler(0, 90, 0)
        assert(q * Vector3.forward == Vector3.right)
        assert(Probe.Turn(q, Vector3.forward) == Vector3.right)
        assert(q * Quaternion.Inverse(q) == Quaternion.identity)
        local e = Quaternion.Euler(30, 45, 60):EulerAngles()
        assert(math.abs(e.x - 30) < 1e-4 and math.abs(e.y - 45) < 1e-4 and math.abs(e.z - 60) < 1e-4)

        local c = Probe.Mix(Color.red, Color.blue)
        assert(getmetatable(c) == Color and c == Color(0.5, 0, 0.5, 1))
        assert(Color.white * 0.5 == Color(0.5, 0.5, 0.5, 0.5) and tostring(Color.clear) == "RGBA(0.000, 0.000, 0.000, 0.000)")
        assert(Probe.Half(Vector2(4, 2)) == Vector2(2, 1) and Vector2(3, 4):Magnitude() == 5)
    )LUA");
    EXPECT_EQ(stored, Vector3(7, 8, 9));
    // In order: a missing field, a numeric string that is not converted, a vector of the wrong
    // size, a plain number, and a vector where a quaternion is expected.
    for (const char* bad : {"Probe.Store({x = 1, y = 2})", "Probe.Store({x = '1', y = 2, z = 3})",
                            "Probe.Store(Vector2(1, 2))", "Probe.Store(3)",
                            "Probe.Turn(Vector3.zero, Vector3.zero)"}) {
        try {
            s.DoString(bad);
            // Reached only if the bad call was accepted. The catch checks just the common start of
            // the message, since the function name differs between cases.
            ADD_FAILURE() << bad;
        } catch (const LuaError& e) {
            EXPECT_NE(e.Message().find("invalid arguments to method: Probe."), std::string::npos) << e.Message();
        }
    }
}

// The reference of the value types, the global functions and the native
// modules is read from the live tables: a member added on the Lua side shows
// up undocumented, a described member that is gone is named as well.
TEST(ValueTypes, TheApiReferenceListsWhatTheLiveTablesHold)
{
    {
        State s;
        // Supplies the cjson and pb modules that the last rows look for under package.loaded.
        s.OpenNativeModules();
        LuaRT::BindEngine(s);
        const std::string md = LuaRT::ApiReference(s);
        // Rows are matched as substrings. The two module rows stop partway through their member
        // list, so later members are left open.
        for (const char* row : {
                 "| `Lerp` | function | `Vector3.Lerp(Vector3, Vector3, number): Vector3` |",
                 "| `forward` | constant | `Vector3.forward = (0, 0, 1)` |",
                 "| `__mul` | operator | `Quaternion.__mul(Quaternion, Quaternion or Vector3): Quaternion or Vector3` |",
                 "| `identity` | constant | `Quaternion.identity = (0, 0, 0, 1)` |",
                 "| `print` | function | `_G.print(...)` |",
                 "| `cjson.safe` | module | `package.loaded.cjson.safe: {decode, ",
                 "| `pb` | module | `package.loaded.pb: {clear, decode, encode, ",
             })
            EXPECT_NE(md.find(row), std::string::npos) << row;
        // An empty list means agreement both ways: no live member lacks a description, and no
        // described member is gone.
        EXPECT_EQ(LuaRT::UndocumentedMembers(s), std::vector<std::string>{});
    }
    State s;
    // One member is added and one removed, a difference in each direction. The value type tables
    // already exist before BindEngine runs.
    s.DoString("function Vector2.Perpendicular(v) return Vector2(-v.y, v.x) end Color.Lerp = nil");
    LuaRT::BindEngine(s);
    // The vectors are compared in order, so Color.Lerp has to come first. Native modules are not
    // opened in this state, and their absence must not add names.
    EXPECT_EQ(LuaRT::UndocumentedMembers(s), (std::vector<std::string>{"Color.Lerp", "Vector2.Perpendicular"}));
}
