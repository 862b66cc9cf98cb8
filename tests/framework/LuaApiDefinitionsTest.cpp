// The editors' definitions file of the client's whole state: it loads and
// runs as a Lua chunk, and every published table and function is in it.
#include "lua/LuaFixture.h"

#include "luart/ApiReference.h"

#include <lua.hpp>

namespace {

// Checks the generated definitions text in two ways: it is run as Lua in a bare state and compared
// with the tables that the client's state publishes, and it is searched for sample lines. The
// manager is created in SetUp, before a test asks Lua() for the definitions.
class LuaApiDefinitionsTest : public LuaTest {
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        CreateManager();
    }
};

// A Lua state with just the standard libraries, so a table found in it beyond those comes from the
// definitions chunk. It owns L and closes it at the end.
struct PlainState {
    lua_State* L = luaL_newstate();
    PlainState() { luaL_openlibs(L); }
    ~PlainState() { lua_close(L); }
    // The value at a dotted path ("package.loaded"), "" for the globals.
    std::string TypeAt(const std::string& path, const std::string& member)
    {
        // Builds a chunk that walks down from _G one name at a time. For package.loaded the first
        // part ends at the dot at 7 and start becomes 8; no dot follows, so the rest is taken and
        // start becomes 15, past the 14 characters, which ends the loop.
        std::string code = "local t = _G\n";
        if (path != "_G")
            for (std::size_t start = 0; start <= path.size();) {
                std::size_t dot = path.find('.', start);
                // The guard lets a missing table on the way end in nil rather than in an error.
                code += "t = t and t[\"" + path.substr(start, dot - start) + "\"]\n";
                start = dot == std::string::npos ? path.size() + 1 : dot + 1;
            }
        code += member.empty() ? "return type(t)" : "return type(t and t[\"" + member + "\"])";
        // A chunk that fails returns its error text in place of a type name, so the caller's
        // comparison fails and prints it.
        if (luaL_dostring(L, code.c_str()) != 0)
            return lua_tostring(L, -1);
        // Copied before the pop, since Lua may free the string once it is off the stack.
        std::string out = lua_tostring(L, -1);
        lua_pop(L, 1);
        return out;
    }
};

} // namespace

TEST_F(LuaApiDefinitionsTest, TheFileRunsAsLuaAndListsEveryTableAndFunction)
{
    const std::string defs = LuaRT::ApiDefinitions(Lua());
    ASSERT_EQ(defs.rfind("---@meta\n", 0), 0u);
    PlainState plain;
    ASSERT_EQ(luaL_loadbuffer(plain.L, defs.data(), defs.size(), "=lua-api.d.lua"), 0) << lua_tostring(plain.L, -1);
    ASSERT_EQ(lua_pcall(plain.L, 0, 0, 0), 0) << lua_tostring(plain.L, -1);

    const std::vector<LuaRT::ApiTable> tables = LuaRT::ApiTables(Lua());
    // Guards against a near-empty list, over which the loop would pass while checking almost
    // nothing.
    ASSERT_GT(tables.size(), 50u);
    for (const LuaRT::ApiTable& table : tables) {
        if (table.kind == "class") {
            const std::string line = "---@class " + table.path + (table.base.empty() ? "" : ": " + table.base) + "\n";
            EXPECT_NE(defs.find(line), std::string::npos) << line;
        } else if (table.kind == "enum") {
            EXPECT_NE(defs.find("---@enum " + table.path + "\n"), std::string::npos) << table.path;
        }
        EXPECT_EQ(plain.TypeAt(table.path, ""), "table") << table.path;
        for (const LuaRT::ApiMember& m : table.members) {
            if (m.kind == "method" || m.kind == "function" || m.kind == "module") {
                EXPECT_EQ(plain.TypeAt(table.path, m.name), m.kind == "module" ? "table" : "function")
                    << table.path << "." << m.name;
            }
            // Properties are looked for in the text, as annotations, and not as values in the
            // state. The pattern leaves the line end open, because a note such as (read-only) may
            // follow the type.
            if (m.kind == "property" && table.path != "_G") {
                EXPECT_NE(defs.find("---@field " + m.name + " " + m.valueType), std::string::npos)
                    << table.path << "." << m.name;
            }
        }
    }
}

TEST_F(LuaApiDefinitionsTest, TypesComeFromTheBindings)
{
    const std::string defs = LuaRT::ApiDefinitions(Lua());
    const char* expected[] = {
        // a method's parameter and result, the base class
        "---@class Animation: Component\n",
        "---@param a1 string\n---@return AnimationClip\nfunction Animation:GetClip(a1) end\n",
        // a second overload
        "---@overload fun(self: Animation, a1: AnimationClip, a2: string)\n",
        // a value type's arithmetic
        "---@operator add(Vector3): Vector3\n",
        // a property may be nil, read-only
        "---@field transform Transform (read-only)",
        // a note's signature turned into annotations
        "---@param a1 function\n---@param ... any\n---@return thread\nfunction StartCoroutine(a1, ...) end\n",
        "---@enum GameEvent\n",
    };
    for (const char* line : expected)
        EXPECT_NE(defs.find(line), std::string::npos) << line;
}
