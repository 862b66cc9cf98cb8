// The helper library: conversions, lookups, digests, zip reads and routes,
// from C++ and as scripts call it.
#include "lua/LuaFixture.h"

#include "engine/render/Material.h"
#include "engine/ui/Button.h"
#include "engine/ui/Graphic.h"
#include "framework/lua/LuaHelper.h"
#include "framework/lua/Util.h"
#include "ui/KWScrollRect.h"
#include "ui/KWToggle.h"

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace KWFramework;
using Engine::LogLevel;
using Engine::SceneObject;

namespace {

// Turns the outcome of f into text that a test can compare: the message of a std::exception, or a
// fixed text when f returns, so that a missing error cannot pass for an empty message.
std::string Message(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(UtilConversions, RoundingAndParsing)
{
    struct Case {
        double in;
        int asInt;
        float asFloat;
    };
    // Halves go to the even neighbour: 2.5 to 2, 3.5 to 4, 0.125 to 0.12. 1.005 gives 1.0 because
    // the nearest double lies slightly below it and is no tie.
    const Case cases[] = {{2.5, 2, 2.5f}, {3.5, 4, 3.5f}, {-2.5, -2, -2.5f}, {1.005, 1, 1.0f}, {0.125, 0, 0.12f},
                          {7.777, 8, 7.78f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Util::Int(c.in), c.asInt);
        EXPECT_FLOAT_EQ(Util::Float(c.in), c.asFloat);
    }
    EXPECT_EQ(Util::Int(" 42 "), 42);
    // This is 2^53 + 1, which a double cannot hold; read by way of one it would come out as
    // 9007199254740992.
    EXPECT_EQ(Util::Long("9007199254740993"), 9007199254740993LL) << "every digit of a whole number";
    EXPECT_EQ(Util::Long("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(Util::Long(" 2.5 "), 2);
    EXPECT_EQ(Message([] { Util::Long("9223372036854775808"); }), "Util.Long: out of range: \"9223372036854775808\"");
    // INT64_MAX turns into this same double when converted, so a range check made in doubles has
    // to refuse equality as well.
    EXPECT_EQ(Message([] { Util::Long(9223372036854775808.0); }), "Util.Long: out of range") << "2^63 is past the end";
    EXPECT_EQ(Message([] { Util::Int(2147483648.0); }), "Util.Int: out of range");
    EXPECT_FLOAT_EQ(Util::Float("1.005"), 1.0f);
    EXPECT_EQ(Message([] { Util::Int("12abc"); }), "Util.Int: not a number: \"12abc\"");
    EXPECT_NE(Message([] { Util::Int(1e12); }), "(no error)");
    EXPECT_EQ(Util::Uid("plain"), "plain");
    // The part after the last underscore counts: c for a_b_c, nothing for a name that ends in one,
    // and the whole name when there is none.
    EXPECT_EQ(Util::Uid("a_b_c"), "c");
    EXPECT_EQ(Util::Uid("trailing_"), "");
}

// Gives the tests a running manager with the fixture's scripts, and a scratch folder that Write
// fills and TearDown removes.
class LuaHelperTest : public LuaTest {
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        InstallBundle(ScriptBundle(FixtureScripts("behaviour")));
        CreateManager();
        // ctest runs the tests of this fixture side by side: each gets a folder of its own.
        dir = testing::TempDir() + "luahelper-" + std::to_string(::getpid()) + "-" +
              testing::UnitTest::GetInstance()->current_test_info()->name();
        // A folder left by an earlier process with the same id would bring old files into the
        // test.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        // The route tables are set on Util and not on the fixture, so they would outlast the test
        // and point into the folder removed next.
        Util::SetRouteTables("/proc/net/route", "/proc/net/ipv6_route");
        std::filesystem::remove_all(dir);
        LuaTest::TearDown();
    }
    std::string Write(const std::string& name, const std::string& content)
    {
        const std::string path = dir + "/" + name;
        // The stream is a temporary, so the file is flushed and closed when the statement ends and
        // can be read right after. A second call with the same name replaces the content.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::string dir;
};

TEST_F(LuaHelperTest, ChildLookupsAndClicks)
{
    auto* panel = SceneObject::Create("panel");
    panel->AddComponent<Engine::TextLabel>()->SetText("self");
    auto* bottom = SceneObject::Create("Bottom");
    bottom->GetTransform().SetParent(&panel->GetTransform());
    auto* ok = SceneObject::Create("Ok");
    ok->GetTransform().SetParent(&bottom->GetTransform());
    ok->AddComponent<Engine::Button>();
    EXPECT_EQ(LuaHelper::GetChild<Engine::TextLabel>(&panel->GetTransform(), "")->text, "self");
    EXPECT_EQ(LuaHelper::GetChild<Engine::TextLabel>(&panel->GetTransform(), std::nullopt)->text, "self");
    EXPECT_EQ(LuaHelper::GetChild<Engine::TextLabel>(&panel->GetTransform(), "Bottom/Nope"), nullptr);
    Lua().SetGlobal("panel", panel);
    // Calls that must fail are wrapped in pcall, which keeps the script running and leaves the
    // message in a global for the checks below. Peer searches under the parent: from Ok it goes up
    // to Bottom and finds Ok again, while panel has no parent and gives an error.
    Run(R"LUA(
      clicks = 0
      LuaHelper.AddClick(panel.transform, "Bottom/Ok", function() clicks = clicks + 1 end)
      assert(LuaHelper.GetChildText(panel.transform, "").text == "self")
      assert(LuaHelper.GetChildImage(panel.transform, "Bottom") == nil)
      ok, err = pcall(LuaHelper.AddClick, panel.transform, "Bottom", function() end)
      assert(Util.Child(panel, "Bottom/Ok").name == "Ok")
      assert(Util.Peer(Util.Child(panel, "Bottom/Ok").transform, "Ok").name == "Ok")
      peerOk, peerErr = pcall(Util.Peer, panel, "Bottom")
      LuaHelper.SetLocalPosition(panel.transform, 1, 2, 3)
    )LUA");
    ASSERT_TRUE(ok->GetComponent<Engine::Button>()->Click());
    EXPECT_EQ(Global<int>("clicks"), 1);
    EXPECT_FALSE(Global<bool>("ok"));
    EXPECT_NE(Global<std::string>("err").find("no button at 'Bottom'"), std::string::npos);
    EXPECT_FALSE(Global<bool>("peerOk"));
    EXPECT_NE(Global<std::string>("peerErr").find("has no parent"), std::string::npos);
    EXPECT_EQ(panel->GetTransform().LocalPosition(), Engine::Vector3(1, 2, 3));

    // ok is a child of bottom and is still used in the next line, so this order relies on cleared
    // children living until a frame has run; the count is taken after that frame.
    Util::ClearChild(&bottom->GetTransform());
    Util::ClearChild(&ok->GetTransform()); // no children: nothing
    Util::ClearChild(nullptr);
    Frames(1);
    EXPECT_EQ(bottom->GetTransform().ChildCount(), 0u);
}

TEST_F(LuaHelperTest, TogglesScrollRectsAndTiling)
{
    auto* panel = SceneObject::Create("panel");
    auto* sound = SceneObject::Create("Sound");
    sound->GetTransform().SetParent(&panel->GetTransform());
    auto* toggle = sound->AddComponent<SimpleToggle>();
    auto* list = SceneObject::Create("List");
    list->GetTransform().SetParent(&panel->GetTransform());
    auto* scroll = list->AddComponent<KWScrollRect>();
    auto material = std::make_shared<Engine::Material>();
    // Set beforehand to show that SetTextureScale leaves the offset alone.
    material->SetTextureOffset("_MainTex", {0.25f, 0.5f});
    Lua().SetGlobal("panel", panel);
    Lua().SetGlobal("mat", material);
    // TurnOnToggle works like a click: two calls take the toggle on and back off. Adding the
    // second listener replaces the first, though both calls return the same toggle. List holds a
    // scroll rect and no toggle, so it serves as a failing case.
    Run(R"LUA(
      first, second = {}, {}
      local t = LuaHelper.AddToggleListener(panel.transform, "Sound", function(on) first[#first + 1] = on end)
      sameToggle = LuaHelper.AddToggleListener(panel.transform, "Sound", function(on) second[#second + 1] = on end) == t
      LuaHelper.TurnOnToggle(panel.transform, "Sound")
      LuaHelper.TurnOnToggle(panel.transform, "Sound")
      addOk, addErr = pcall(LuaHelper.AddToggleListener, panel.transform, "List", function() end)
      turnOk, turnErr = pcall(LuaHelper.TurnOnToggle, panel.transform, "Nope")
      foundScroll = LuaHelper.GetChildScrollRect(panel.transform, "List")
      selfScroll = LuaHelper.GetChildScrollRect(panel.transform, "")
      LuaHelper.SetTextureScale(mat, 2, 0.5)
      nilMatOk = pcall(LuaHelper.SetTextureScale, nil, 1, 1)
    )LUA");
    // Only the second listener hears the clicks: on, then off again.
    EXPECT_TRUE(Global<bool>("sameToggle"));
    const auto heard = Run("return #first, #second, second[1], second[2]");
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard[0].As<int>(), 0);
    EXPECT_EQ(heard[1].As<int>(), 2);
    EXPECT_TRUE(heard[2].As<bool>());
    EXPECT_FALSE(heard[3].As<bool>());
    EXPECT_FALSE(toggle->isOn);
    EXPECT_FALSE(Global<bool>("addOk"));
    EXPECT_NE(Global<std::string>("addErr").find("no toggle at 'List'"), std::string::npos);
    EXPECT_FALSE(Global<bool>("turnOk"));
    EXPECT_NE(Global<std::string>("turnErr").find("no toggle at 'Nope'"), std::string::npos);
    EXPECT_EQ(Global<KWScrollRect*>("foundScroll"), scroll);
    // An empty path means panel itself, which has no scroll rect; its child List is not searched.
    EXPECT_EQ(Global<KWScrollRect*>("selfScroll"), nullptr);
    const int mainTex = Engine::Shader::PropertyToID("_MainTex");
    EXPECT_EQ(material->GetTextureScale(mainTex), Engine::Vector2(2.0f, 0.5f));
    EXPECT_EQ(material->GetTextureOffset(mainTex), Engine::Vector2(0.25f, 0.5f));
    EXPECT_FALSE(Global<bool>("nilMatOk"));
}

TEST_F(LuaHelperTest, DigestsAndFiles)
{
    const std::string file = Write("data.txt", "The quick brown fox jumps over the lazy dog");
    EXPECT_EQ(Util::md5file(file), "9e107d9d372bb6826bd81d3542a419d6");
    EXPECT_EQ(Util::md5("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
    EXPECT_EQ(Message([&] { Util::md5file(dir + "/missing"); }).rfind("md5file() fail, error:", 0), 0u);
    Lua().SetGlobal("file", file);
    // Random with the whole bounds 3 and 4 leaves out the upper one, so 3 is the sole result,
    // while fractional bounds may give a value between them. select(2, pcall(...)) keeps the error
    // text. Util.Long gives a plain number for 2.5 but an int64 box for 2^60.
    Run(R"LUA(
      assert(Util.GetMD5("") == "d41d8cd98f00b204e9800998ecf8427e")
      assert(Util.md5Byte("\0\1") == Util.md5("\0\1"))
      assert(Util.GetFileText(file):sub(1, 3) == "The")
      missingOk = pcall(Util.GetFileText, file .. ".none")
      local t = Util.GetTime()
      assert(t > 1.6e12 and t < 1e14)
      local r = Util.Random(3, 4) ; assert(r == 3)
      local f = Util.Random(0.5, 0.75) ; assert(f >= 0.5 and f <= 0.75)
      randomHuge = select(2, pcall(Util.Random, 0, 2^31))
      big = tostring(Util.Long("9007199254740993"))
      boxed = tostring(Util.Long(2^60 * 1LL))
      small = Util.Long(2.5)
      longHuge = select(2, pcall(Util.Long, 18446744073709551615ULL))
      fullType = LuaHelper.GetType("KWFramework.KWScrollRect")
      shortType = LuaHelper.GetType("KWScrollRect")
      engineType = tostring(LuaHelper.GetType("Engine.Camera"))
      wrongSpace = tostring(LuaHelper.GetType("OrrinFramework.KWScrollRect"))
    )LUA");
    EXPECT_FALSE(Global<bool>("missingOk"));
    EXPECT_THAT(Global<std::string>("randomHuge"), ::testing::HasSubstr("whole bounds must lie in the 32-bit integer range"));
    EXPECT_EQ(Global<std::string>("big"), "9007199254740993LL") << "an int64 box past 2^53";
    EXPECT_EQ(Global<std::string>("boxed"), "1152921504606846976LL");
    EXPECT_EQ(Global<double>("small"), 2.0);
    EXPECT_THAT(Global<std::string>("longHuge"), ::testing::HasSubstr("Util.Long: out of range"));
    // The full and the short name lead to the same type, but a wrong prefix is not ignored: the
    // last case puts the same class name under another one and gets nil.
    EXPECT_EQ(Global<std::string>("fullType"), "KWScrollRect");
    EXPECT_EQ(Global<std::string>("shortType"), "KWScrollRect");
    EXPECT_EQ(Global<std::string>("engineType"), "nil") << "not the client's own code";
    EXPECT_EQ(Global<std::string>("wrongSpace"), "nil");
}

TEST_F(LuaHelperTest, ZipEntriesMissingAndCorrupt)
{
    const std::string archive = dir + "/pack.zip";
    {
        int err = 0;
        zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        ASSERT_NE(z, nullptr);
        // libzip reads this buffer when the archive is closed, so it has to stay alive until
        // zip_close; the last argument 0 leaves its ownership here. The size leaves out the final
        // zero byte.
        static const char text[] = "hello from the zip, hello from the zip, hello";
        zip_source_t* src = zip_source_buffer(z, text, sizeof text - 1, 0);
        const zip_int64_t index = zip_file_add(z, "assets/a.txt", src, ZIP_FL_OVERWRITE);
        ASSERT_GE(index, 0);
        // Deflate is asked for explicitly because the damage done below needs a compressed stream
        // that can be made invalid.
        zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_DEFLATE, 9);
        ASSERT_EQ(zip_close(z), 0);
    }
    auto bytes = Util::ReadZipBytes(archive, "assets/a.txt");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "hello from the zip, hello from the zip, hello");
    // A missing entry gives an empty optional, unlike an archive that cannot be opened, which
    // throws.
    EXPECT_FALSE(Util::ReadZipBytes(archive, "assets/none.txt"));
    const std::string junk = Write("junk.zip", "PK\3\4 this is not an archive");
    EXPECT_NE(Message([&] { Util::ReadZipBytes(junk, "a"); }).find("cannot open"), std::string::npos);
    // Damaged data inside a sound directory: all bytes 0xFF make an invalid
    // deflate block, which is logged, and what was read is given.
    std::string raw;
    {
        std::ifstream in(archive, std::ios::binary);
        raw.assign(std::istreambuf_iterator<char>(in), {});
    }
    // These are little-endian numbers in the local file header, whose fixed part takes 30 bytes.
    // The name assets/a.txt has 12 characters, so with no extra field the data would start at 30 +
    // 12 = 42.
    const std::size_t nameLen = std::uint8_t(raw[26]) | std::uint8_t(raw[27]) << 8;
    const std::size_t extraLen = std::uint8_t(raw[28]) | std::uint8_t(raw[29]) << 8;
    const std::size_t compressed = std::uint8_t(raw[18]) | std::uint8_t(raw[19]) << 8;
    // A zip file may leave this size at zero and put it after the data; the loop would then damage
    // nothing.
    ASSERT_GT(compressed, 0u);
    for (std::size_t i = 0; i < compressed; ++i)
        raw[30 + nameLen + extraLen + i] = char(0xFF);
    const std::string damaged = Write("damaged.zip", raw);
    auto partial = Util::ReadZipBytes(damaged, "assets/a.txt");
    EXPECT_TRUE(log->Contains(LogLevel::Error, "Util.ReadZipBytes"));
    // Tells damage from absence: the result may hold few bytes or none but is still there, while a
    // missing entry gives no value.
    EXPECT_TRUE(partial.has_value());
    Lua().SetGlobal("archive", archive);
    Run(R"LUA(
      assert(Util.ReadZipBytes(archive, "assets/a.txt"):sub(1, 5) == "hello")
      assert(Util.ReadZipBytes(archive, "nothing") == nil)
    )LUA");
}

TEST_F(LuaHelperTest, ReachabilityFromTheRoutes)
{
    const std::string header = "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\tMTU\tWindow\tIRTT\n";
    struct Case {
        std::string v4, v6;
        bool available, wifi;
    };
    const std::string v6Default = "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                                  "fe800000000000000000000000000001 00000400 00000001 00000000 00000003 rmnet_data0\n";
    // Available needs a default route in either table; of these cases only the one on wlan0 counts
    // as wifi. The eth0 line has a destination other than zero and so does not count. The fourth
    // case has just the header in the IPv4 table and passes through IPv6 alone.
    const Case cases[] = {
        {header + "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", "", true, true},
        {header + "rmnet_data1\t00000000\t01000A0A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", "", true, false},
        {header + "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", "", false, false},
        {header, v6Default, true, false},
        {"", "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v4 + c.v6);
        // Both files are rewritten in each round, so a route from the previous case cannot carry
        // over.
        Util::SetRouteTables(Write("route", c.v4), Write("route6", c.v6));
        EXPECT_EQ(Util::NetAvailable(), c.available);
        EXPECT_EQ(Util::IsWifi(), c.wifi);
    }
    // The tables of the last case are still set, both empty, so the script must see false.
    EXPECT_EQ(Run("return Util.NetAvailable()")[0].As<bool>(), false);
}

} // namespace
