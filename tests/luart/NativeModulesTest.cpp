// The native modules, reached the way scripts reach them: through require.
#include "luart/LuaState.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using LuaRT::LuaError;
using LuaRT::State;

namespace {

// Opened in binary mode because the fixtures are serialized messages, where zero bytes and line
// breaks must survive. A file that cannot be opened records a failure and returns an empty string
// without ending the test.
std::string ReadFixture(const char* name)
{
    std::string path = KW_LUART_FIXTURES;
    path.append("/").append(name);
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A state with the native modules and the game.proto descriptors loaded.
struct PbState {
    // Each PbState has its own state, so types cleared in one test are still loaded in the next.
    State s;
    PbState()
    {
        // The modules must be open before the require below. descriptors and pb both stay global:
        // later chunks use pb, and one test loads the descriptors a second time.
        s.OpenNativeModules();
        s.SetGlobal("descriptors", ReadFixture("game.pb"));
        s.DoString("pb = require 'pb' assert(pb.load(descriptors))");
    }
};

// Lua source, not data: the raw string leaves escapes such as \255 for Lua to read. The values
// must agree with login.bin. gold needs more than 32 bits, and flags is above 2147483647, the
// signed 32-bit limit. allies mixes an enum number with an enum name. stats has a single key, so
// the order in which Lua walks a table cannot change the bytes.
const char* LOGIN_TABLE = R"({
    name = "kestrel", level = 42, gold = 1234567890123, vip = true, kind = "ARCHER",
    scores = {3, -1, 700}, items = {{id = 1, name = "sword"}, {id = 2, name = "shield"}},
    weapon = {id = 9, name = "bow"}, ratio = 0.25, speed = 1.5, token = "\0\1\255",
    flags = 4000000000, stats = {str = 12}, allies = {2, "ARCHER"}, unknown_field = "ignored",
})";

} // namespace

// Checks the two directions apart: our encoding against protoc's bytes, then decoding of protoc's
// bytes, so that matching mistakes in both cannot cancel out.
TEST(Pb, EncodesAsProtocDoesAndDecodesProtocsBytes)
{
    PbState p;
    std::string protoc = ReadFixture("login.bin");
    // Stops here if the fixture was not read, since ReadFixture itself goes on after a failure.
    ASSERT_FALSE(protoc.empty());
    std::string encode = "return pb.encode('game.Login', ";
    encode.append(LOGIN_TABLE).append(")");
    std::string ours = p.s.DoString(encode)[0].As<std::string>();
    // Byte equality also covers field order and packing, and shows that unknown_field was left out
    // without an error.
    EXPECT_EQ(ours, protoc);

    p.s.SetGlobal("bytes", protoc);
    // A type name works with or without the leading dot. The ally given as the number 2 comes back
    // as "KNIGHT", so decoding does not keep the form that was encoded. An empty message decodes
    // to an empty table: defaults are not filled in.
    p.s.DoString(R"(
        local m = pb.decode(".game.Login", bytes)
        assert(m.name == "kestrel" and m.level == 42 and m.gold == 1234567890123 and m.vip == true)
        assert(m.kind == "ARCHER", "enums decode as names")
        assert(#m.scores == 3 and m.scores[2] == -1 and m.scores[3] == 700)
        assert(#m.items == 2 and m.items[2].name == "shield" and m.items[1].id == 1)
        assert(m.weapon.name == "bow" and m.ratio == 0.25 and m.speed == 1.5)
        assert(m.token == "\0\1\255" and m.flags == 4000000000 and m.stats.str == 12)
        assert(m.allies[1] == "KNIGHT" and m.allies[2] == "ARCHER")
        assert(m.unknown_field == nil)
        -- decode(encode(t)) is t, for an empty message too
        local e = pb.decode("game.Login", pb.encode("game.Login", {}))
        assert(next(e) == nil)
    )");
}

TEST(Pb, DescribesAndForgetsTypes)
{
    PbState p;
    // pb.type returns full name, short name and kind, so select(3, ...) picks the kind. Clearing
    // game.Item leaves game.Login known although its items field refers to that type. Clearing
    // without a name drops Login too, and the global descriptors then restore the types.
    p.s.DoString(R"(
        local name, base, kind = pb.type("game.Login")
        assert(name == ".game.Login" and base == "Login" and kind == "message")
        assert(select(3, pb.type(".game.Kind")) == "enum")
        assert(select(3, pb.type("game.Login.StatsEntry")) == "map")
        assert(pb.type("game.Nothing") == nil)
        local seen = {}
        for n, b, k in pb.types() do seen[n] = k end
        assert(seen[".game.Item"] == "message" and seen[".game.Kind"] == "enum")
        local fields = {}
        for fname, number, ftype, default, label in pb.fields("game.Login") do
          fields[fname] = {number, ftype, label}
        end
        assert(fields.gold[1] == 3 and fields.gold[2] == "int64")
        assert(fields.items[2] == ".game.Item" and fields.items[3] == "repeated")
        assert(fields.scores[3] == "packed" and fields.kind[2] == ".game.Kind")
        assert(pb.enum("game.Kind", "KNIGHT") == 2 and pb.enum("game.Kind", 5) == "ARCHER")

        pb.clear("game.Item")
        assert(pb.type("game.Item") == nil and pb.type("game.Login") ~= nil)
        pb.clear()
        assert(pb.type("game.Login") == nil)
        assert(pb.load(descriptors))
        assert(pb.type("game.Item") ~= nil, "loading again brings the types back")
    )");
}

// Errors name the field by its path, with list positions counted from 1: in {{id = 1}, {name = 7}}
// the fault is at items[2].name.
TEST(Pb, BadInputGivesClearErrors)
{
    PbState p;
    // vip = 1 shows that Lua truthiness does not pass for a boolean. The table that contains
    // itself would nest without end, so a depth limit has to stop it. The doubled backslashes
    // leave \255 for Lua, giving three bytes of 0xFF; their high bits all say that the number
    // continues, and the input ends first.
    struct Case {
        const char* code;
        const char* error;
    } cases[] = {
        {"pb.encode('game.Nothing', {})", "pb.encode: type 'game.Nothing' does not exist"},
        {"pb.decode('game.Nothing', '')", "pb.decode: type 'game.Nothing' does not exist"},
        {"pb.encode('game.Login', {level = 'high'})", "field 'level': integer expected, got \"high\""},
        {"pb.encode('game.Login', {level = 1.5})", "field 'level': integer expected, got a fraction"},
        {"pb.encode('game.Login', {items = {{id = 1}, {name = 7}}})", "field 'items[2].name': string expected, got number"},
        {"pb.encode('game.Login', {kind = 'DRAGON'})", "field 'kind': game.Kind has no value 'DRAGON'"},
        {"pb.encode('game.Login', {flags = -1})", "field 'flags': integer out of range"},
        {"pb.encode('game.Login', {vip = 1})", "field 'vip': boolean expected, got number"},
        {"local loop = {value = 1} loop.child = loop pb.encode('game.Node', loop)", "nests too deep"},
        {"pb.decode('game.Login', '\\255\\255\\255')", "pb.decode game.Login: the bytes are not a valid message"},
        {"pb.fields('game.Nothing')", "pb.fields: type 'game.Nothing' does not exist"},
    };
    for (const auto& c : cases) {
        // Starts empty for each case, so code that raises nothing fails the search below and
        // cannot match an earlier message.
        std::string message;
        try {
            p.s.DoString(c.code, "script");
        } catch (const LuaError& e) {
            message = e.Message();
        }
        EXPECT_NE(message.find(c.error), std::string::npos) << c.code << " -> " << message;
    }
    // Unlike encode and decode, load reports bad input by returning false and a message.
    p.s.DoString(R"(
        local ok, err = pb.load("not a descriptor set")
        assert(ok == false and err:find("pb.load"))
        assert(pb.type("game.Login"), "a failed load keeps what was loaded")
    )");
}

// A short use of each module, enough to show that it is linked in and opens through require.
TEST(NativeModules, AvailableThroughRequire)
{
    State s;
    s.OpenNativeModules();
    // In the bit checks 0xF0 and 0x3C share only the bits of 0x30, and 5 xor 3 is 6. Binding to
    // port 0 lets the system choose a free port, which getsockname then reports, so no fixed port
    // can clash. Clearing package.loaded.cjson makes the next require open the module anew.
    s.DoString(R"(
        local cjson = require "cjson"
        local text = cjson.encode({name = "kw", list = {1, 2, 3}})
        local back = cjson.decode(text)
        assert(back.name == "kw" and #back.list == 3 and back.list[3] == 3)
        assert(not pcall(cjson.decode, "{broken"), "cjson raises on bad text")
        local safe = require "cjson.safe"
        local v, err = safe.decode("{broken")
        assert(v == nil and type(err) == "string", "cjson.safe returns nil and an error")

        local lpeg = require "lpeg"
        local digits = lpeg.C(lpeg.R("09") ^ 1)
        local pair = digits * lpeg.P("x") * digits
        local w, h = pair:match("640x480")
        assert(w == "640" and h == "480")

        local bit = require "bit"
        assert(bit.band(0xF0, 0x3C) == 0x30 and bit.bxor(5, 3) == 6 and bit.lshift(1, 10) == 1024)
        assert(bit.tohex(255, 2) == "ff")

        local socket = require "socket.core"
        assert(type(socket.gettime()) == "number")
        local server = assert(socket.tcp())
        assert(server:bind("127.0.0.1", 0))
        assert(server:listen(1))
        local host, port = server:getsockname()
        assert(host == "127.0.0.1" and tonumber(port) > 0)
        server:close()

        assert(require "pb" == package.loaded.pb)
        package.loaded.cjson = nil
        assert(require("cjson").encode({1}) == "[1]", "preload opens a module again")
    )");
}
