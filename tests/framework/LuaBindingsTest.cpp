// What the client publishes to the scripts, used from Lua as game scripts
// use it: AppConst, RuntimeEnv, GameEvent, EventDispatcher, ByteBuffer,
// EncryptDecrypt, Tools and Application.
#include "lua/LuaFixture.h"

#include "engine/runtime/FrameLoop.h"
#include "framework/boot/EventDispatcher.h"
#include "framework/boot/GameEvent.h"
#include "util/Cipher.h"

using namespace KWFramework;
using Engine::LogLevel;

namespace {

// Creates only the manager. Script pieces run directly against the bindings, and the tests that
// need a GameMain install a bundle of their own before starting it.
class LuaBindingsTest : public LuaTest {
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        CreateManager();
    }
    // The expression is pasted after "return" and only its first result is used, so callers wrap
    // booleans in tostring.
    std::string Text(const std::string& expression) { return Run("return " + expression)[0].As<std::string>(); }
    // The error a piece of script raises, "" when it raises none.
    std::string ScriptError(const std::string& code)
    {
        // On success pcall returns just true, so select(2, ...) yields nothing and the result
        // becomes ''. Code that returns a value would be taken for an error, so the pieces passed
        // in are statements.
        return Text("select(2, pcall(function() " + code + " end)) or ''");
    }
    // Has no content, since only its address matters as the owner of a registration.
    struct Listener : IEventListener {};
};

} // namespace

TEST_F(LuaBindingsTest, AppConstAndRuntimeEnvAsTheClientSeesThem)
{
    // Paths and the key are compared with what the C++ accessor returns, since paths depend on
    // where the test runs. Fixed settings are spelled out, so changing one on the C++ side shows
    // up here.
    const std::pair<const char*, std::string> values[] = {
        {"LuaByteMode", "false"},
        {"LuaBundleMode", "true"},
        {"assetExtract", "false"},
        {"MD5_MODE", "true"},
        {"TMLY_MODE", "false"},
        {"MD5_KEY", AppConst::MD5_KEY()},
        {"GameFrameRate", "30"},
        {"ResExtName", ".kbundle"},
        {"LuaExtName", ".bytes"},
        {"LuaBundleName", "lua.kbundle"},
        {"FinalSingleFileInfo", "fileInfo.kestrowininfo"},
        {"FinalSingleFileInfoMD5", "fileInfoMD5.kestrowininfo"},
        {"FinalSingleFile", "data.kestrowin"},
        {"SpriteAtlasName", "SpriteAtlas"},
        {"PatchFileName", "patch_info.json"},
        {"GameRoot", AppConst::GameRoot()},
        {"BindingLuaRoot", AppConst::BindingLuaRoot()},
        {"StreamingAssetsPath", AppConst::StreamingAssetsPath()},
        {"PublishAssetsPath", AppConst::PublishAssetsPath()},
        {"EditorBuildResourcePath", AppConst::EditorBuildResourcePath()},
        {"GameLuaRoot", AppConst::GameLuaRoot()},
        {"KWFrameworkLuaRoot", AppConst::KWFrameworkLuaRoot()},
        {"ReleasePathRoot", AppConst::ReleasePathRoot()},
        {"RecordPath", AppConst::RecordPath()},
        {"PatchRecordFile", AppConst::PatchRecordFile()},
        {"PublishPathRoot", AppConst::PublishPathRoot()},
        {"PublishResourcePath", AppConst::PublishResourcePath()},
        {"ReleaseResourcePath", AppConst::ReleaseResourcePath()},
        {"PatchTempPath", DataPath() + "_patchs/"},
    };
    // tostring lets booleans, numbers and strings share one table of expected texts; GameFrameRate
    // has to print as "30", not "30.0".
    for (const auto& [name, value] : values)
        EXPECT_EQ(Text(std::string("tostring(AppConst.") + name + ")"), value) << name;
    EXPECT_EQ(Text("AppConst.GetABName('UI/Login')"), AppConst::GetABName("UI/Login"));
    EXPECT_NE(ScriptError("AppConst.LuaByteMode = true"), "") << "read only";

    // These are whole expressions, with tostring only where the value is a boolean. The md5Byte
    // case starts with a zero byte, so a binding that treated the Lua string as zero-terminated
    // would hash no bytes at all.
    const std::pair<const char*, std::string> env[] = {
        {"RuntimeEnv.AppName", "Game"},
        {"tostring(RuntimeEnv.IsEditorMode)", "false"},
        {"tostring(RuntimeEnv.IsSimulateAsset)", "false"},
        {"tostring(RuntimeEnv.IsAssetNameMD5Mode)", "false"},
        {"RuntimeEnv.Md5Key", RuntimeEnv::Md5Key()},
        {"RuntimeEnv.DataPath", DataPath()},
        {"RuntimeEnv.PatchDataPath", DataPath()},
        {"RuntimeEnv.AppContentPath(true)", RuntimeEnv::AppContentPath(true)},
        {"RuntimeEnv.AppContentPath(false)", RuntimeEnv::AppContentPath(false)},
        {"RuntimeEnv.GetMD5('abc')", "900150983cd24fb0d6963f7d28e17f72"},
        {"RuntimeEnv.md5Byte('\\0\\255')", RuntimeEnv::md5Byte(std::vector<uint8_t>{0, 255})},
    };
    for (const auto& [expression, value] : env)
        EXPECT_EQ(Text(expression), value) << expression;

    // The position in this array is the expected id, from REBOOT_GAME as 0 to LOADING_END as 5, so
    // a new event in the middle would shift the ones after it.
    const char* events[] = {"REBOOT_GAME", "LOADING_START", "LOADING_PROGRESS", "UPDATE_MESSAGE", "UPDATE_PROGRESS",
                            "LOADING_END"};
    for (int id = 0; id < 6; ++id)
        EXPECT_EQ(Run(std::string("return GameEvent.") + events[id])[0].As<int>(), id) << events[id];
}

TEST_F(LuaBindingsTest, EventBusWithLuaHandlersAndListeners)
{
    // A listener may be any Lua value except nil: a table is matched by identity, and the string
    // "menu" by its contents.
    Run(R"LUA(
      calls = {}
      local function handler(tag) return function(data) calls[#calls + 1] = tag .. ":" .. tostring(data) end end
      panel = {}
      EventDispatcher.RegisterEvent(8101, panel, handler("panel1"))
      EventDispatcher.RegisterEvent(8101, "menu", handler("menu"))
      EventDispatcher.RegisterEvent(8101, panel, handler("panel2"))
      EventDispatcher.RegisterCommonEvent(8101, handler("common"))
    )LUA");
    EventDispatcher::DispatchEvent(8101, "x");
    // Takes away panel1, menu and common but leaves panel2, because RemoveEvent withdraws only the
    // earliest registration of a listener under an id. The next dispatch therefore records just
    // "panel2:2".
    Run("EventDispatcher.RemoveEvent(panel) ; EventDispatcher.RemoveEvent('menu') ; EventDispatcher.RemoveCommonEvent()");
    Run("EventDispatcher.DispatchEvent(8101, 2)");
    // Withdraws panel2 as well. The fresh {} is a different table from panel and owns nothing, so
    // removing it does nothing, and the dispatch adds no call.
    Run("EventDispatcher.RemoveEvent(panel) ; EventDispatcher.RemoveEvent({}) ; EventDispatcher.DispatchEvent(8101)");
    EXPECT_EQ(Global<std::vector<std::string>>("calls"),
              (std::vector<std::string>{"panel1:x", "menu:x", "panel2:x", "common:x", "panel2:2"}));

    // Data: a table reaches Lua handlers as itself, C++ handlers as text.
    Listener cpp;
    std::vector<std::string> seen;
    EventDispatcher::RegisterEvent(8102, &cpp, [&](const EventData& d) { seen.push_back(d.ToString()); });
    Run(R"LUA(
      sent = {}
      EventDispatcher.RegisterEvent(8102, sent, function(data) if type(data) == "table" then same = rawequal(data, sent) end end)
      EventDispatcher.DispatchEvent(8102, sent)
      EventDispatcher.DispatchEvent(8102, true)
      EventDispatcher.DispatchEvent(8102, 0.5)
    )LUA");
    // rawequal compares identity, so a copy of the table would not pass.
    EXPECT_TRUE(Global<bool>("same"));
    ASSERT_EQ(seen.size(), 3u);
    // The text of a table goes on with an address that differs from run to run, so only the prefix
    // is compared.
    EXPECT_EQ(seen[0].rfind("table: ", 0), 0u) << seen[0];
    // C++ handlers get the text form of EventData, "True", rather than Lua's "true".
    EXPECT_EQ(seen[1], "True");
    EXPECT_EQ(seen[2], "0.5");
    // The handler refers to the local vector seen, so it has to leave the bus before the test
    // returns.
    EventDispatcher::RemoveEvent(&cpp);

    // A failing handler ends that dispatch with its error logged; the script goes on.
    Run(R"LUA(
      reached = false
      EventDispatcher.RegisterCommonEvent(8103, function() error("handler failed") end)
      EventDispatcher.RegisterCommonEvent(8103, function() reached = true end)
      EventDispatcher.DispatchEvent(8103)
      after = true
    )LUA");
    EXPECT_FALSE(Global<bool>("reached"));
    EXPECT_TRUE(Global<bool>("after"));
    EXPECT_TRUE(log->Contains(LogLevel::Error, "test:3: handler failed"));

    // A wrong type fails the general argument check, while a nil listener gets a message of its
    // own that points to RegisterCommonEvent.
    EXPECT_EQ(ScriptError("EventDispatcher.RegisterEvent('x', {}, print)"),
              "test:1: invalid arguments to method: EventDispatcher.RegisterEvent");
    EXPECT_EQ(ScriptError("EventDispatcher.RegisterEvent(1, nil, print)"),
              "test:1: EventDispatcher.RegisterEvent: a listener is needed (RegisterCommonEvent registers without one)");
}

TEST_F(LuaBindingsTest, HandlersOfAClosedStateDoNothing)
{
    InstallBundle(ScriptBundle({{"GameMain.lua.bytes", R"LUA(
      GameMain = {}
      EventDispatcher.RegisterCommonEvent(8201, function() hits = (hits or 0) + 1 end)
    )LUA"}}));
    manager->InitStart();
    // Runs GameMain again in a new Lua state, so the handler has been registered once by each
    // state.
    manager->Restart();
    EventDispatcher::DispatchEvent(8201);
    // Global reads from the current state, where hits was raised once by that state's own handler.
    EXPECT_EQ(Global<int>("hits"), 1) << "the old state's handler neither ran nor stopped the dispatch";
    EXPECT_EQ(log->Count(LogLevel::Error), 0);
}

TEST_F(LuaBindingsTest, RestartsTakeTheClosedStatesHandlersOffTheBus)
{
    InstallBundle(ScriptBundle({{"GameMain.lua.bytes", R"LUA(
      GameMain = {}
      local owner = {}
      EventDispatcher.RegisterCommonEvent(8202, function() hits = (hits or 0) + 1 end)
      EventDispatcher.RegisterEvent(8202, owner, function() owned = (owned or 0) + 1 end)
      EventDispatcher.RegisterEvent(8202, owner, function() owned = (owned or 0) + 1 end)
    )LUA"}}));
    // A handler of the client itself stays through every restart.
    int native = 0;
    struct Owner : IEventListener {} client;
    EventDispatcher::RegisterEvent(8202, &client, [&native](const EventData&) { ++native; });
    manager->InitStart();
    for (int i = 0; i < 3; ++i)
        manager->Restart();
    // Four nodes are the client's one and the three of the current scripts. GameMain has run four
    // times, so without the cleanup there would be 1 + 4 * 3 = 13.
    EXPECT_EQ(EventDispatcher::NodeCount(8202), 4u) << "no dead nodes pile up";
    EventDispatcher::DispatchEvent(8202);
    EXPECT_EQ(Global<int>("hits"), 1);
    EXPECT_EQ(Global<int>("owned"), 2);
    // The new scripts withdraw their own handler, not a dead one.
    Run("EventDispatcher.RemoveCommonEvent() hits = 0");
    EventDispatcher::DispatchEvent(8202);
    // RemoveCommonEvent takes the earliest ownerless node. Had a closed state's node still been
    // first, it would have gone instead, and hits would be 1 here.
    EXPECT_EQ(Global<int>("hits"), 0);
    // The client's handler ran in both dispatches, untouched by the restarts and by the script's
    // removal.
    EXPECT_EQ(native, 2);
    manager->Close();
    EXPECT_EQ(EventDispatcher::NodeCount(8202), 1u);
    // The handler refers to the local native, so it must be withdrawn before the test ends.
    EventDispatcher::RemoveAllEvents(&client);
    EXPECT_EQ(EventDispatcher::NodeCount(8202), 0u);
}

TEST_F(LuaBindingsTest, ToolsTakeWhatScriptsPass)
{
    const auto dir = root / "found";
    WriteFile(dir / "a.lua", "a");
    WriteFile(dir / "b.txt", "b");
    Lua().SetGlobal("dir", dir.string());
    // The includer's result counts as Lua truth: a match or nil.
    EXPECT_EQ(Text("#Tools.FindAllFile(dir, function(p) return p:match('%.lua$') end) .. ''"), "1");
    // 0 counts as true in Lua, so both files are kept. Converting the result as C++ does would
    // drop them.
    EXPECT_EQ(Text("#Tools.FindAllFile(dir, function(p) return 0 end) .. ''"), "2");
    EXPECT_EQ(Text("#Tools.FindAllFile(dir, function(p) return false end) .. ''"), "0");
    // Invalid UTF-8 in the decoded bytes becomes U+FFFD ("/w==" is FF).
    EXPECT_EQ(Text("Tools.Decode('/w==')"), "\xEF\xBF\xBD");
    EXPECT_EQ(Text("Tools.Decode('aGk=')"), "hi");
    // A text asset gives its text; anything else nil, not an argument error.
    auto asset = std::make_shared<Engine::TextAsset>("notes", std::string("hello"));
    Lua().SetGlobal("asset", asset);
    EXPECT_EQ(Text("Tools.getStringFromAsset(asset)"), "hello");
    EXPECT_EQ(Text("tostring(Tools.getStringFromAsset(nil)) .. tostring(Tools.getStringFromAsset({})) .. "
                   "tostring(Tools.getStringFromAsset(3))"),
              "nilnilnil");
}

TEST_F(LuaBindingsTest, ByteBufferFromScripts)
{
    // 2^40 is a floating-point number in Lua, yet WriteLong has to accept it and ReadLong must
    // give it back without a decimal point. The byte string starts with a zero byte, and its
    // length of 3 shows that nothing was cut off there.
    auto r = Run(R"LUA(
      local w = ByteBuffer.New()
      w:WriteByte(255) ; w:WriteShort(65535) ; w:WriteInt(-2) ; w:WriteLong(2^40)
      w:WriteFloat(1.5) ; w:WriteDouble(-0.25) ; w:WriteString("名前") ; w:WriteBytes("\0\1\2")
      local bytes = w:ToBytes()
      local r = ByteBuffer.New(bytes)
      local out = {r:ReadByte(), r:ReadShort(), r:ReadInt(), r:ReadLong(), r:ReadFloat(), r:ReadDouble(), r:ReadString(),
                   #r:ReadBytes()}
      local f = ByteBuffer.New() ; f:WriteFloat(1.0) ; f:WriteInt(1)
      return table.concat(out, " "), f:ToBytes()
    )LUA");
    EXPECT_EQ(r[0].As<std::string>(), "255 65535 -2 1099511627776 1.5 -0.25 名前 3");
    // The length is given because the text contains zero bytes and would otherwise end at the
    // first one. The float is stored high byte first and the int low byte first.
    EXPECT_EQ(r[1].As<std::string>(), std::string("\x3f\x80\x00\x00\x01\x00\x00\x00", 8));
    // A buffer made from bytes is a reader: with one byte ReadInt runs out of data, and WriteInt
    // is refused. Both errors have to name the method, unlike the general argument error of the
    // next case.
    EXPECT_NE(ScriptError("ByteBuffer.New('\\1'):ReadInt()").find("ByteBuffer.ReadInt: "), std::string::npos);
    EXPECT_NE(ScriptError("ByteBuffer.New('\\1'):WriteInt(1)").find("ByteBuffer.WriteInt: "), std::string::npos);
    EXPECT_EQ(ScriptError("ByteBuffer.New():WriteInt('x')"), "test:1: invalid arguments to method: ByteBuffer.WriteInt");
}

TEST_F(LuaBindingsTest, EncryptDecryptChoosesTheFormByTheArgument)
{
    const auto& stream = EncryptDecrypt::KeyStream();
    // The int32 form; the number is truncated.
    EXPECT_EQ(Run("return EncryptDecrypt.encrypt(0)")[0].As<int32_t>(), EncryptDecrypt::encrypt(int32_t(0)));
    // The fraction is cut off, not rounded: 5.9 must encrypt like 5, not 6.
    EXPECT_EQ(Run("return EncryptDecrypt.encrypt(5.9)")[0].As<int32_t>(), EncryptDecrypt::encrypt(int32_t(5)));
    EXPECT_EQ(Run("return EncryptDecrypt.decrypt(EncryptDecrypt.encrypt(-77))")[0].As<int32_t>(), -77);
    // The text form.
    EXPECT_EQ(Text("EncryptDecrypt.decrypt(EncryptDecrypt.encrypt('Hello, client'))"), "Hello, client");
    EXPECT_EQ(Text("EncryptDecrypt.encrypt('名前')"), EncryptDecrypt::encrypt(std::string_view("名前")));
    // A byte string (not UTF-8) keeps every byte: bytes 0, 20 and 40 meet the same key byte.
    auto r = Run(R"LUA(
      local bytes = {}
      for i = 0, 44 do bytes[#bytes + 1] = string.char((i * 37 + 200) % 256) end
      bytes = table.concat(bytes)
      local e = EncryptDecrypt.encrypt(bytes)
      return #e, EncryptDecrypt.decrypt(e) == bytes, e:byte(1) - bytes:byte(1), e:byte(21), e:byte(41), bytes
    )LUA");
    // The test bytes start with 200 and 237. In UTF-8, 200 opens a two-byte character and needs a
    // byte from 128 to 191 after it, so the string is invalid and has to go through the byte form.
    // That form keeps the length of 45.
    EXPECT_EQ(r[0].As<int>(), 45);
    EXPECT_TRUE(r[1].As<bool>());
    const std::string bytes = r[5].As<std::string>();
    // Lua counts from 1 and C++ from 0, so e:byte(21) belongs to bytes[20]. Byte 20 has the value
    // (20 * 37 + 200) % 256 = 172, and the result is that value XORed with the first key byte.
    EXPECT_EQ(r[3].As<int>(), uint8_t(bytes[20]) ^ stream[0]);
    EXPECT_EQ(r[4].As<int>(), uint8_t(bytes[40]) ^ stream[0]);

    // Neither function converts these values to text; the empty entry is a call without arguments.
    for (const char* name : {"encrypt", "decrypt"})
        for (const char* arg : {"nil", "{}", "true", ""}) {
            EXPECT_EQ(ScriptError(std::string("EncryptDecrypt.") + name + "(" + arg + ")"),
                      std::string("test:1: invalid arguments to method: EncryptDecrypt.") + name)
                << name << "(" << arg << ")";
        }
    // An object made with New offers the same functions, called with a dot and without a self
    // argument.
    EXPECT_EQ(Text("EncryptDecrypt.New().encrypt('a')"), EncryptDecrypt::encrypt(std::string_view("a")));
}

TEST_F(LuaBindingsTest, ToolsFromScripts)
{
    const std::string dir = (root / "files").string();
    Run("dir = '" + dir + "'");
    // The folder must exist for WriteAllText; WriteAllBytes makes it.
    EXPECT_NE(ScriptError("Tools.WriteAllText(dir .. '/a.txt', 'alpha')").find("Tools.WriteAllText: "), std::string::npos);
    // The order matters: WriteAllBytes creates the sub folder and with it dir, which WriteAllText
    // then needs. In its list form, FindAllFile appends to the given table, and the final false
    // keeps it out of subfolders.
    auto r = Run(R"LUA(
      Tools.WriteAllBytes(dir .. "/sub/b.lua", "\0\1")
      Tools.WriteAllText(dir .. "/a.lua", "alpha")
      local luaOnly = Tools.FindAllFile(dir, function(p) return p:match("%.lua$") ~= nil end)
      local list = {"first"}
      Tools.FindAllFile(list, dir, nil, false)
      local go = SceneObject.Create("p")
      Tools.SetLocalPosition(go, 1, 2, 3)
      local x, y, z = Tools.GetLocalPosition(go)
      local cr, cg, cb, ca = Tools.GetMaterialColor(go.transform, 7)
      return table.concat(luaOnly, ","), table.concat(list, ","), x + y * 10 + z * 100, cr + cg + cb + ca,
             Tools.Decode(Tools.Encode("名前")), Tools.ReadAllText(dir .. "/none"), Tools.ExistsFile(dir .. "/a.lua")
    )LUA");
    EXPECT_EQ(r[0].As<std::string>(), dir + "/sub/b.lua," + dir + "/a.lua") << "subfolders first";
    EXPECT_EQ(r[1].As<std::string>(), "first," + dir + "/a.lua");
    // The weights 1, 10 and 100 give each coordinate its own digit: 1 + 20 + 300 = 321. Swapped
    // coordinates would change the result.
    EXPECT_EQ(r[2].As<double>(), 321.0);
    // The object has no renderer, so the colour comes back as four zeros with a warning instead of
    // an error.
    EXPECT_EQ(r[3].As<double>(), 0.0);
    EXPECT_TRUE(log->Contains(LogLevel::Warning, "can't find render in transform."));
    EXPECT_EQ(r[4].As<std::string>(), "名前");
    // Reading a missing file gives an empty string, whereas copying one raises an error.
    EXPECT_EQ(r[5].As<std::string>(), "");
    EXPECT_TRUE(r[6].As<bool>());
    EXPECT_NE(ScriptError("Tools.CopyFile(dir .. '/none', dir .. '/c', true)").find("test:1: Tools.CopyFile: "),
              std::string::npos);
    EXPECT_EQ(ScriptError("Tools.ExistsFile(1, 2)"), "test:1: invalid arguments to method: Tools.ExistsFile");
    EXPECT_EQ(Run("return Tools.isAndroidPlatform, Tools.isEditorPlatform")[1].As<bool>(), true) << "mac editor";
}

TEST_F(LuaBindingsTest, ApplicationQuitEndsTheRun)
{
    Run("StartCoroutine(function() Yield(0) Yield(0) Application.Quit() end)");
    Engine::RunOptions options;
    // Only an upper limit, so the test still ends if Quit has no effect; the run must stop after
    // 2.
    options.frames = 100;
    EXPECT_EQ(Engine::FrameLoop::Run(options), 2u);
}

TEST_F(LuaBindingsTest, ToolsTakeRenderersMaterialsShadersAndAnimators)
{
    // setShaderInChildren gives the renderer a material other than the shared one, resetMat
    // changes the given material in place, and the last setter installs the very material it was
    // handed. The length taken before a controller is assigned covers an animator that has no
    // clips yet.
    auto r = Run(R"LUA(
      local root = SceneObject.Create("root")
      local body = SceneObject.Create("body") ; body.transform:SetParent(root.transform)
      local skin = body:AddComponent("SkinnedMeshRenderer")
      local shared = Material.New(Shader.Find("Unlit/Color"))
      skin.sharedMaterial = shared
      local lit = Shader.Find("Unlit/Texture")
      Tools.setShaderInChildren(root.transform, lit)
      local reshaded = skin.sharedMaterial ~= shared and skin.sharedMaterial.shader == lit
      local m = Material.New(Shader.Find("Unlit/Color"))
      Tools.resetMat(m, lit)
      local given = Material.New(lit)
      Tools.setSkinnedMeshRendererMatieralInChildren(root, given)
      local animator = root:AddComponent("Animator")
      local controller = AnimatorController.New("hero")
      controller:AddClip(AnimationClip.New("idle", 1.5))
      controller:AddClip(AnimationClip.New("attack", 0.5))
      local before = Tools.GetAnimClipLenght(animator, "idle")
      animator.runtimeAnimatorController = controller
      local anim = root:AddComponent("Animation")
      anim:AddClip(AnimationClip.New("walk", 2), "stroll")
      return reshaded, m.shader == lit, skin.sharedMaterial == given, before,
             Tools.GetAnimClipLenght(animator, "attack"), Tools.GetAnimClipLenght(animator, "jump"),
             Tools.GetAnimClipLenght(anim, "walk"), Tools.GetAnimClipLenght(nil, "idle"),
             root:GetComponent("Animator") == animator
    )LUA");
    EXPECT_TRUE(r[0].As<bool>()) << "the renderer's own copies got the shader";
    EXPECT_TRUE(r[1].As<bool>());
    EXPECT_TRUE(r[2].As<bool>());
    EXPECT_EQ(r[3].As<double>(), -1.0) << "no controller yet";
    EXPECT_EQ(r[4].As<double>(), 0.5);
    // A clip the controller does not know gives -1, just like a nil animator or one without a
    // controller, so scripts can test for a single value.
    EXPECT_EQ(r[5].As<double>(), -1.0);
    // The clip is found by its own name "walk", although it was added under "stroll".
    EXPECT_EQ(r[6].As<double>(), 2.0);
    EXPECT_EQ(r[7].As<double>(), -1.0);
    EXPECT_TRUE(r[8].As<bool>());
    // Unlike nil, an object of the wrong type is an argument error and does not give -1.
    EXPECT_EQ(ScriptError("Tools.GetAnimClipLenght(SceneObject.Create('x'), 'idle')"),
              "test:1: invalid arguments to method: Tools.GetAnimClipLenght");
}
