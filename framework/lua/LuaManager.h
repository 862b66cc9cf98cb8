#pragma once
// The component that owns the client's one Lua state. The root component adds
// it; adding it creates the state with the native modules ("pb", "lpeg",
// "bit", "socket.core", "cjson", "cjson.safe"), the engine's and the client's
// bindings and the coroutine support hosted by the manager, and runs no
// script. The boot then starts the scripts (InitStart) and restarts them on
// a reboot (Restart):
//
//   created --InitStart--> running (GameMain run, looper present)
//   running --Restart--> closed and at once running again, on a new state
//
// Calls into the scripts go by dotted name from the globals ("GameMain.main",
// "_G.sendMsg"); a name that resolves to no function calls nothing. The name
// is resolved at every call, inside Lua by a caller kept per name, so a
// replaced function is never called stale and a repeated call costs a few
// bytecodes. A Lua error inside a call is thrown to the caller as
// LuaRT::LuaError with the message and the traceback.
#include "engine/runtime/Routine.h"
#include "engine/scene/Component.h"
#include "framework/lua/LuaLoader.h"
#include "luart/Looper.h"
#include "luart/LuaState.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace KWFramework {

// One argument of CallFunction's list form: any value the binding runtime
// can pass (texts, numbers, flags, engine objects, arrays, Lua handles).
class LuaArg {
public:
    template <class T>
        requires(!std::is_same_v<std::decay_t<T>, LuaArg>)
    LuaArg(T&& value)
        : m_Push([v = std::decay_t<T>(std::forward<T>(value))](lua_State* L) {
              LuaRT::Stack<std::decay_t<T>>::Push(L, v);
          })
    {
    }
    void Push(lua_State* L) const { m_Push(L); }

private:
    std::function<void(lua_State*)> m_Push;
};

class LuaManager : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "LuaManager";
    // The folder under PatchDataPath that loose scripts are looked for in.
    static constexpr const char* SCRIPT_FOLDER = "lua";
    static constexpr const char* MAIN_SCRIPT = "GameMain";
    static constexpr const char* MAIN_FUNCTION = "GameMain.main";

    // The app's AppConst::NativeAccessFile: what its game.json asked for. A
    // damaged one is logged and opens nothing.
    static LuaRT::NativeAccess ReadNativeAccess(std::string_view text);

    ~LuaManager() override;

    // Told of every state the scripts start in, before GameMain loads, and
    // of every state before it closes: tools that follow the scripts (a
    // debugger, a profiler) attach to each state of a run, reboots included.
    static inline std::function<void(LuaRT::State&)> OnScriptsStarting;
    static inline std::function<void(LuaRT::State&)> OnStateClosing;

    // The state; none after Close.
    std::unique_ptr<LuaRT::State> lua;
    // The state's chunk source; none after Close.
    std::unique_ptr<LuaLoader> loader;
    // The looper driving the scripts' per-frame, late-frame and physics-step
    // events; added by InitStart.
    Engine::Handle<LuaRT::LuaLooper> loop;

    // The first start: the search folder PatchDataPath + "lua", the script
    // bundle (when beZip), the main script "GameMain" and then "GameMain.main"
    // if it is defined, and the looper. A GameMain that cannot be read or
    // fails throws, and the start stops there: no looper.
    void InitStart();
    // Close, a new state and loader as the creation step makes them, then
    // InitStart. Asked from inside a Lua call (a script's event handler), it
    // happens at the next frame instead: the running state cannot be closed
    // under the call.
    void Restart();

    // Calls the function at the dotted path with the arguments; the results
    // are dropped. Nothing happens when there is no such function.
    template <class... A>
    void CallFunction(std::string_view funcName, A&&... args)
    {
        if (lua && lua->IsOpen())
            lua->CallFunction(funcName, std::forward<A>(args)...);
    }
    // The list form, CallFunction("GameMain.add", {1, 2}): every result the
    // function returns; nothing when there is no such function.
    std::optional<std::vector<LuaRT::Value>> CallFunction(std::string_view funcName, std::initializer_list<LuaArg> args);

    // The table at the dotted path, or an empty handle.
    LuaRT::Table GetLuaTable(std::string_view path);
    // Loads and runs one chunk by name through the loader.
    void DoFile(const std::string& filename);
    // A search folder for loose chunks; a path that is not absolute is
    // refused with a LuaError.
    void AddSearchPath(const std::string& path);
    // A full garbage collection cycle.
    void LuaGC();
    void UnloadLuaBundle();
    void ResetLuaBundle();
    // The script bundle as the boot read it ahead, off the frame: the next
    // InitStart (or Restart) enters it instead of reading the file then.
    void UsePreparedScriptBundle(LuaLoader::PreparedBundle prepared) { m_PreparedBundle = std::move(prepared); }
    // Destroys the looper at once and disposes the state; lua and loader
    // become none. Refused (LuaError) from inside a Lua call.
    void Close();

    // Adds the looper and gives it the state; an older looper is destroyed
    // first, so there is never more than one.
    void StartLooper();

protected:
    void Awake() override;

private:
    // Creation steps: state and loader, native modules, bindings, coroutine
    // support hosted by the manager.
    void CreateState();
    void AddBundleIfZip();
    Engine::Routine RestartAtNextFrame();

    bool m_RestartPending = false;
    std::optional<LuaLoader::PreparedBundle> m_PreparedBundle;
};

} // namespace KWFramework
