// Util.md5 called from Lua on 1 KiB texts, against a plain Lua-to-C function
// that runs OpenSSL's MD5 on the same texts and pushes the hexadecimal text.
#include "kwbench.h"

#include <string>

#include "engine/runtime/FrameLoop.h"
#include "engine/scene/SceneObject.h"
#include "framework/boot/Main.h"
#include "framework/lua/LuaManager.h"

// MD5() is the plain call a skilled embedder would reach for, deprecated or not.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/md5.h>

namespace {

using KWFramework::LuaManager;

// Each text is 1023 equal characters and one digit, 1024 bytes: the first is 1023 times "!" (code
// 33) and then "1". The character differs from text to text, so no two inputs are equal. run
// returns the summed digest lengths.
const char* TEXTS = R"LUA(
  texts = {}
  for i = 1, 64 do texts[i] = string.rep(string.char(32 + i), 1023) .. i % 10 end
  function run(f)
    local n = 0
    for i = 1, #texts do n = n + #f(texts[i]) end
    return n
  end
)LUA";

// Leaves texts and run as globals in the manager's Lua state, where the chunks built in Run look
// them up.
LuaManager& NewManager()
{
    Engine::FrameLoop::Reset();
    auto* manager = Engine::SceneObject::Create("Main")->AddComponent<LuaManager>();
    KWFramework::Main::luaMgr = manager;
    manager->lua->DoString(TEXTS);
    return *manager;
}

int PlainMd5(lua_State* L)
{
    std::size_t n = 0;
    const char* s = luaL_checklstring(L, 1, &n);
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5(reinterpret_cast<const unsigned char*>(s), n, digest);
    static const char* hex = "0123456789abcdef";
    // Two characters a byte, high half first: 0xA7 becomes "a7". There is no terminating zero, so
    // the push has to pass the length.
    char out[2 * MD5_DIGEST_LENGTH];
    for (int i = 0; i < MD5_DIGEST_LENGTH; ++i) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
    lua_pushlstring(L, out, sizeof out);
    return 1;
}

void Run(benchmark::State& st, const char* function)
{
    // The name is pasted into Lua source, giving for example "return run(Util.md5)", so it must be
    // a valid Lua expression.
    const std::string code = std::string("return run(") + function + ")";
    LuaManager& manager = NewManager();
    lua_State* L = manager.lua->L();
    lua_pushcfunction(L, PlainMd5);
    lua_setglobal(L, "plainMd5");
    luaL_loadstring(L, code.c_str());
    // Compiled once and kept in the registry, so the loop times calls and not parsing.
    const int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : st) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
        // 64 texts at 32 characters each make 2048. This tests lengths only; the contents are
        // compared after the loop.
        if (lua_pcall(L, 0, 1, 0) != 0 || lua_tonumber(L, -1) != 64 * 32) {
            st.SkipWithError("the digests did not come back");
            break;
        }
        // Without this the Lua stack would grow by one number per iteration.
        lua_pop(L, 1);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, chunk);
    // Both sides' digests of every text.
    auto digests = manager.lua->DoString(std::string("local f, t = ") + function +
                                         ", {} for i = 1, #texts do t[i] = f(texts[i]) end return table.concat(t)");
    // The digests joined in text order, so one checksum covers them all.
    const std::string all = digests[0].As<std::string>();
    KwCheck(st, "UtilMd5", KwChecksum(all.data(), all.size()));
    Engine::FrameLoop::Reset();
}

void UtilMd5(benchmark::State& st) { Run(st, "Util.md5"); }
void OpenSslFromLua(benchmark::State& st) { Run(st, "plainMd5"); }

} // namespace

KW_COMPARE("UtilMd5", UtilMd5, OpenSslFromLua);
