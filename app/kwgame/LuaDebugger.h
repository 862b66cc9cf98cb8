#pragma once
// kwgame's Lua debugger: the Debug Adapter Protocol over TCP (DapServer),
// served on the game's own thread. Between frames (Poll) it answers the
// client and applies breakpoints; at a breakpoint, a step, a pause or an
// uncaught script error the game stops inside the Lua debug hook and the
// debugger answers the client there until it resumes. While no breakpoint,
// step or pause is asked for, the hook is off, so compiled code runs at
// full speed.
#include "app/kwgame/DapServer.h"
#include "luart/ApiReference.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct lua_State;
struct lua_Debug;

namespace LuaRT {
class State;
}

namespace KWGame {

struct DebugSettings {
    std::string endpoint; // "[HOST:]PORT"; empty: no debugger
    bool wait = false;    // stop before the scripts start until a client is configured
    // Where the chunks' script files are ("example/flow" is
    // ROOT/example/flow.lua), unless the client's launch or attach
    // arguments give a sourceRoot.
    std::string sourceRoot;
};

class LuaDebugger {
public:
    // Listens at once (throws std::runtime_error or std::invalid_argument
    // when it cannot) and says where in the log.
    explicit LuaDebugger(DebugSettings settings);
    ~LuaDebugger();

    int Port() const { return m_Server->Port(); }
    // A state the scripts start in; with wait, returns once a client has
    // finished its configuration.
    void Attach(LuaRT::State& state);
    void Detach(LuaRT::State& state);
    // Between frames, on the game's thread.
    void Poll();
    // The game ended with this exit code.
    void Finish(int exitCode);

private:
    struct Breakpoint {
        int id = 0;
        int line = 0;
        std::string condition;
        std::string hitCondition;
        std::string logMessage;
        int hits = 0;
    };
    struct FunctionBreakpoint {
        int id = 0;
        std::string name;
        std::string condition;
        int ref = -2; // LUA_NOREF: not resolved yet
    };
    enum class Step { None, In, Over, Out };
    struct FrameRef {
        lua_State* thread;
        int level;
    };
    struct VarRef {
        enum Kind { Locals, Upvalues, Value } kind;
        lua_State* thread = nullptr;
        int level = 0;
        int ref = -2; // Value: the registry reference
    };

    static void Hook(lua_State* L, lua_Debug* ar);
    void OnLine(lua_State* L, lua_Debug* ar);
    void OnCall(lua_State* L);
    void OnError(lua_State* L, int valueIdx, int level);
    void Stop(lua_State* L, const std::string& reason, nlohmann::json extra = nlohmann::json::object());
    void Handle(const DapServer::Incoming& in);
    void Request(const nlohmann::json& request);
    void Respond(const nlohmann::json& request, nlohmann::json body = nlohmann::json::object());
    void Fail(const nlohmann::json& request, const std::string& message);
    void Event(const std::string& name, nlohmann::json body = nlohmann::json::object());
    void UpdateHook();
    void Resume(Step step);
    void ClientGone();
    void ReleaseRefs();

    // Requests.
    nlohmann::json SetBreakpoints(const nlohmann::json& args);
    nlohmann::json SetFunctionBreakpoints(const nlohmann::json& args);
    void ResolveFunctionBreakpoints(lua_State* L);
    nlohmann::json Threads();
    nlohmann::json StackTrace(const nlohmann::json& args);
    nlohmann::json Scopes(const nlohmann::json& args);
    nlohmann::json Variables(const nlohmann::json& args);
    nlohmann::json Evaluate(const nlohmann::json& args);
    nlohmann::json SetVariable(const nlohmann::json& args);

    // Lua helpers (W: the thread the debugger works on).
    lua_State* Work() const;
    lua_State* ThreadById(int id) const;
    int ThreadId(lua_State* L);
    int Depth(lua_State* L) const;
    nlohmann::json Source(const char* source, const char* shortSrc) const;
    std::string ScriptPath(const std::string& file) const;
    bool Matches(const std::string& bpPath, const std::string& file) const;
    // Pushes the result of expr in the frame (or the globals for none) on
    // W; false with the error message pushed instead.
    bool EvaluateIn(const std::string& expr, const FrameRef* frame);
    nlohmann::json Variable(const std::string& name, int idx);
    std::string Display(int idx);
    int KeepValue(int idx);
    std::vector<std::string> ObjectProperties(int idx);
    bool CheckHit(lua_State* L, Breakpoint& bp);
    std::string Interpolate(lua_State* L, const std::string& message);

    DebugSettings m_Settings;
    std::unique_ptr<DapServer> m_Server;
    LuaRT::State* m_State = nullptr;
    lua_State* m_L = nullptr;
    int m_LogSink = -1;
    bool m_Configured = false;
    bool m_Initialized = false;
    bool m_BreakOnError = true;
    std::string m_SourceRoot;

    std::map<std::string, std::vector<Breakpoint>> m_Breakpoints; // by the client's path
    std::vector<FunctionBreakpoint> m_FunctionBreakpoints;
    std::vector<char> m_LineMask;
    int m_NextBreakpointId = 1;

    Step m_Step = Step::None;
    lua_State* m_StepThread = nullptr;
    int m_StepDepth = 0;
    std::string m_StepReason = "step";
    bool m_PauseRequested = false;
    bool m_InHook = false;
    int m_HookMask = -1; // as last set on the state

    lua_State* m_Stopped = nullptr;
    int m_StopLevel = 0; // the stopped thread's first level shown
    bool m_Resume = false;
    std::string m_Exception, m_ExceptionTrace;
    std::vector<FrameRef> m_Frames;
    std::vector<VarRef> m_Vars;
    std::map<lua_State*, int> m_ThreadIds;
    int m_NextThreadId = 2;
    int m_IndexRef = -2;
    // The bound classes' properties, for showing objects.
    std::vector<LuaRT::ApiTable> m_Tables;
    std::map<std::string, std::vector<std::string>> m_Properties;
};

} // namespace KWGame
