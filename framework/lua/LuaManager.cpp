#include "framework/lua/LuaManager.h"

#include "engine/core/Log.h"
#include "engine/core/Trace.h"
#include "engine/scene/SceneObject.h"
#include "framework/boot/AppConst.h"
#include "framework/boot/RuntimeEnv.h"
#include "framework/lua/bind/Bindings.h"
#include "luart/Coroutines.h"
#include "luart/EngineBindings.h"
#include "util/Tools.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace KWFramework {

namespace {

// Inside a call from Lua into C++ (a bound function, a script's handler of
// a C++ event): the state is running and must not be closed under it.
bool InsideLua(const LuaRT::State& state)
{
    return state.IsOpen() && state.IsInCall();
}

} // namespace

LuaManager::~LuaManager()
{
    // The state goes before its chunk source: a finaliser that loads a chunk
    // must not reach a loader that is already gone.
    if (lua && lua->IsOpen() && OnStateClosing)
        OnStateClosing(*lua);
    if (lua)
        lua->Close();
}

void LuaManager::Awake()
{
    CreateState();
}

LuaRT::NativeAccess LuaManager::ReadNativeAccess(std::string_view text)
{
    LuaRT::NativeAccess access;
    if (text.empty())
        return access;
    const auto json = nlohmann::json::parse(text, nullptr, false);
    const auto problem = [&](const std::string& what) {
        Engine::Log::Error(fmt::format("{}: {}; the scripts get no native library", AppConst::NativeAccessFile, what));
        return LuaRT::NativeAccess{};
    };
    if (json.is_discarded() || !json.is_object() || !json.contains("native") || !json["native"].is_array())
        return problem("not an object with a list \"native\"");
    for (const auto& name : json["native"]) {
        if (!name.is_string() || !LuaRT::AllowNative(access, name.get<std::string>()))
            return problem(fmt::format("{} is no native library a game may ask for", name.dump()));
    }
    return access;
}

void LuaManager::CreateState()
{
    // Asked for by the app as it was packed: nothing a download wrote can
    // open more.
    lua = std::make_unique<LuaRT::State>(ReadNativeAccess(Tools::ReadContentFileText(AppConst::NativeAccessFile)));
    loader = std::make_unique<LuaLoader>(*lua);
    const int rest = lua_gettop(lua->L());
    lua->OpenNativeModules();
    lua_settop(lua->L(), rest);
    LuaRT::BindEngine(*lua);
    bind::BindFramework(*lua);
    // Lua functions convert into C++ callbacks wherever a bound function
    // takes one (luart's Stack<std::function>); there is nothing to install.
    LuaRT::OpenCoroutines(*lua, *this);
}

void LuaManager::AddBundleIfZip()
{
    auto prepared = std::move(m_PreparedBundle);
    m_PreparedBundle.reset();
    if (!loader->beZip)
        return;
    if (prepared && prepared->bundleName == AppConst::LuaBundleName)
        loader->AddBundle(std::move(*prepared));
    else
        loader->AddBundle(AppConst::LuaBundleName);
}

void LuaManager::InitStart()
{
    if (!lua || !lua->IsOpen())
        throw LuaRT::LuaError("LuaManager.InitStart: there is no Lua state");
    const std::string scripts = RuntimeEnv::PatchDataPath() + SCRIPT_FOLDER;
    try {
        lua->AddSearchPath(scripts);
    } catch (const LuaRT::LuaError& e) {
        // An emulated platform's folder ("c:/Game/" of a Windows editor on
        // another system) is no full path here; the bundle still serves.
        Engine::Log::Warning("LuaManager: no loose scripts: " + e.Message());
    }
    AddBundleIfZip();
    // Starting the state: its frame event lists exist before GameMain runs,
    // so the main script can already add to them.
    LuaRT::FrameEvents::Of(*lua);
    if (OnScriptsStarting)
        OnScriptsStarting(*lua);
    DoFile(MAIN_SCRIPT);
    // Without its main function nothing starts and the game idles: say so,
    // rather than leave a silent run.
    if (!CallFunction(MAIN_FUNCTION, {}))
        Engine::Log::Warning(std::string("LuaManager: ") + MAIN_SCRIPT + " has no function " + MAIN_FUNCTION +
                             "; the scripts started nothing");
    StartLooper();
}

void LuaManager::Restart()
{
    if (lua && InsideLua(*lua)) {
        if (!m_RestartPending) {
            m_RestartPending = true;
            StartRoutine(RestartAtNextFrame());
        }
        return;
    }
    m_RestartPending = false;
    Close();
    CreateState();
    InitStart();
}

Engine::Routine LuaManager::RestartAtNextFrame()
{
    co_await Engine::NextFrame{};
    if (m_RestartPending)
        Restart();
}

std::optional<std::vector<LuaRT::Value>> LuaManager::CallFunction(std::string_view funcName,
                                                                   std::initializer_list<LuaArg> args)
{
    if (!lua || !lua->IsOpen())
        return std::nullopt;
    lua_State* L = lua->Thread();
    LuaRT::StackGuard guard(L);
    lua->PushCaller(L, funcName, int(args.size()));
    for (const LuaArg& arg : args)
        arg.Push(L);
    lua->RunCaller(L, int(args.size()), LUA_MULTRET);
    if (lua_gettop(L) == guard.Top() + 1 && LuaRT::State::IsMissing(L, -1))
        return std::nullopt;
    std::vector<LuaRT::Value> results;
    for (int i = guard.Top() + 1; i <= lua_gettop(L); ++i)
        results.push_back(LuaRT::Value::FromStack(L, i));
    return results;
}

LuaRT::Table LuaManager::GetLuaTable(std::string_view path)
{
    if (!lua || !lua->IsOpen())
        return {};
    return lua->GetTable(path);
}

void LuaManager::DoFile(const std::string& filename)
{
    if (!lua || !lua->IsOpen())
        throw LuaRT::LuaError("LuaManager.DoFile: there is no Lua state");
    lua->DoFile(filename);
}

void LuaManager::AddSearchPath(const std::string& path)
{
    if (!lua || !lua->IsOpen())
        throw LuaRT::LuaError("LuaManager.AddSearchPath: there is no Lua state");
    lua->AddSearchPath(path);
}

void LuaManager::LuaGC()
{
    if (lua)
        Engine::Trace::Phase("Lua full GC", [this] { lua->Collect(); });
}

void LuaManager::UnloadLuaBundle()
{
    if (loader && loader->beZip)
        loader->UnloadBundle(AppConst::LuaBundleName);
}

void LuaManager::ResetLuaBundle()
{
    m_PreparedBundle.reset(); // read afresh, now
    UnloadLuaBundle();
    if (loader)
        AddBundleIfZip();
}

void LuaManager::StartLooper()
{
    if (auto* old = loop.Get())
        Engine::DestroyImmediate(old);
    auto* looper = GetSceneObject().AddComponent<LuaRT::LuaLooper>();
    if (!looper) {
        // The scripts destroyed the object hosting the manager while it
        // started them: there is no object left to run their frames on.
        Engine::Log::Error("LuaManager: no per-frame looper: the scene object '" + GetSceneObject().Name() +
                           "' hosting the Lua manager is being destroyed");
        loop = {};
        return;
    }
    looper->SetState(*lua);
    loop = looper;
}

void LuaManager::Close()
{
    if (lua && InsideLua(*lua))
        throw LuaRT::LuaError("LuaManager.Close: the Lua state is running a call; Restart closes it at the next frame");
    if (auto* looper = loop.Get()) {
        looper->ClearState();
        Engine::DestroyImmediate(looper);
    }
    loop = {};
    if (lua && lua->IsOpen() && OnStateClosing)
        OnStateClosing(*lua);
    if (lua)
        lua->Close();
    lua.reset();
    loader.reset();
}

} // namespace KWFramework
