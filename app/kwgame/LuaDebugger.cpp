/*
 * Serves a debugger client for the running Lua state from the game's thread. Handle takes the
 * items DapServer queued, and Request answers the messages among them. UpdateHook derives the VM
 * hook from breakpoints, stepping and pause; the hook leads to OnLine or OnCall, and a hit to
 * Stop, which keeps the game's thread in a loop of Handle calls until Resume or ClientGone sets
 * m_Resume. Frame and variable ids are 1-based positions in m_Frames and m_Vars, which are emptied
 * when a stop ends. While the game runs, Poll handles the requests.
 */
#include "app/kwgame/LuaDebugger.h"

#include "app/liveview/Listen.h"

#include "engine/core/Log.h"
#include "luart/ApiReference.h"
#include "luart/Coroutines.h"
#include "luart/LuaState.h"
#include "luart/Profiler.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include <lua.hpp>

namespace fs = std::filesystem;
using nlohmann::json;

namespace KWGame {

namespace {

// lua_Hook carries no user pointer, so Hook finds the debugger through this. It holds one debugger
// at a time, set by the constructor.
LuaDebugger* g_Debugger = nullptr;

// A script's table or string shown in a variable is cut here.
constexpr std::size_t MAX_SHOWN = 512;
constexpr int MAX_CHILDREN = 1000;
constexpr int MAX_FRAMES = 200;

// Works on the text alone: "a/./b/../c.lua" becomes "a/c.lua", and neither symbolic links nor the
// disk are looked at.
std::string Normal(const std::string& path)
{
    return fs::path(path).lexically_normal().generic_string();
}

// A chunk's script file as a path beside others ("example/flow.lua").
std::string FileOf(const char* source) { return LuaRT::ScriptFileOfChunk(source ? source : ""); }

// The client's arguments are not checked against a schema, so a missing key and a value of the
// wrong type both give the fallback.
int Integer(const json& args, const char* key, int fallback)
{
    auto it = args.find(key);
    return it != args.end() && it->is_number_integer() ? it->get<int>() : fallback;
}

std::string Text(const json& args, const char* key)
{
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

LuaDebugger::LuaDebugger(DebugSettings settings) : m_Settings(std::move(settings))
{
    auto [host, port] = KWLiveView::ParseEndpoint(m_Settings.endpoint);
    m_Server = std::make_unique<DapServer>(host, port);
    m_SourceRoot = m_Settings.sourceRoot;
    Engine::Log::Info(fmt::format("kwgame: the Lua debugger listens at {}:{} (Debug Adapter Protocol)", host,
                                  m_Server->Port()));
    g_Debugger = this;
    // The log reaches the client as output events.
    DapServer* server = m_Server.get();
    // The sink keeps a plain pointer to the server, so it must be removed before m_Server is
    // destroyed; the destructor does so first.
    m_LogSink = Engine::Log::AddSink([server](Engine::LogLevel level, std::string_view text) {
        server->Send({{"type", "event"},
                      {"event", "output"},
                      {"body",
                       {{"category", level == Engine::LogLevel::Error ? "stderr" : "stdout"},
                        {"output", std::string(text) + "\n"}}}});
    });
}

LuaDebugger::~LuaDebugger()
{
    Engine::Log::RemoveSink(m_LogSink);
    if (m_L)
        lua_sethook(m_L, nullptr, 0, 0);
    g_Debugger = nullptr;
}

void LuaDebugger::Attach(LuaRT::State& state)
{
    m_State = &state;
    m_L = state.L();
    // No real mask is -1, so the next UpdateHook sets the hook even when the new mask is 0.
    m_HookMask = -1;
    m_ThreadIds.clear();
    // The main thread has id 1 for each attached state; ThreadId numbers the coroutines as they
    // are met.
    m_ThreadIds[m_L] = 1;
    // Kept in the registry as a compiled chunk: Variables reads a bound object's property through
    // it under lua_pcall, so an error from the getter is caught.
    luaL_loadstring(m_L, "local o, k = ... return o[k]");
    m_IndexRef = luaL_ref(m_L, LUA_REGISTRYINDEX);
    LuaRT::ObserveUncaughtErrors(state, [this](lua_State* L, int idx, int level) { OnError(L, idx, level); });
    for (auto& fb : m_FunctionBreakpoints)
        fb.ref = LUA_NOREF;
    Poll();
    // With wait set, Attach does not return before configurationDone, so breakpoints the client
    // sends first are in place by then. m_Configured is not reset, and a later Attach does not
    // wait again.
    if (m_Settings.wait && !m_Configured) {
        Engine::Log::Info("kwgame: waiting for a debugger to attach before the scripts start");
        while (!m_Configured)
            if (auto in = m_Server->Take(std::chrono::milliseconds(200)))
                Handle(*in);
    }
    UpdateHook();
}

void LuaDebugger::Detach(LuaRT::State& state)
{
    if (m_State != &state)
        return;
    // References are given back while m_L is still valid; after this method nothing may touch the
    // registry of the old state.
    ReleaseRefs();
    for (auto& fb : m_FunctionBreakpoints)
        if (fb.ref != LUA_NOREF)
            luaL_unref(m_L, LUA_REGISTRYINDEX, fb.ref), fb.ref = LUA_NOREF;
    luaL_unref(m_L, LUA_REGISTRYINDEX, m_IndexRef);
    lua_sethook(m_L, nullptr, 0, 0);
    LuaRT::ObserveUncaughtErrors(state, nullptr);
    m_State = nullptr;
    m_L = nullptr;
    m_ThreadIds.clear();
    m_Tables.clear();
    m_Properties.clear();
}

// Empties the queue without waiting. Function breakpoints without a function are looked up again
// on each call, since scripts may have defined them meanwhile.
void LuaDebugger::Poll()
{
    while (auto in = m_Server->Take())
        Handle(*in);
    if (m_L && !m_FunctionBreakpoints.empty())
        ResolveFunctionBreakpoints(Work());
    if (m_L)
        UpdateHook();
}

void LuaDebugger::Finish(int exitCode)
{
    Poll();
    Event("exited", {{"exitCode", exitCode}});
    Event("terminated");
}

// -- the hook -----------------------------------------------------------------

void LuaDebugger::UpdateHook()
{
    if (!m_L)
        return;
    int mask = 0;
    bool anyLine = std::find(m_LineMask.begin(), m_LineMask.end(), char(1)) != m_LineMask.end();
    if (anyLine || m_Step != Step::None || m_PauseRequested)
        mask |= LUA_MASKLINE;
    // Also while a name is not bound yet: a call under that name binds it.
    if (!m_FunctionBreakpoints.empty())
        mask |= LUA_MASKCALL;
    // Off while nothing is asked for: the JIT compiles no hooked code. Set
    // only on a change, since setting it updates the VM's dispatch.
    if (mask == m_HookMask)
        return;
    m_HookMask = mask;
    // In LuaJIT the hook belongs to the whole VM, so setting it through the main thread covers the
    // coroutines too.
    lua_sethook(m_L, mask ? &LuaDebugger::Hook : nullptr, mask, 0);
}

// m_InHook is set while the debugger itself runs Lua code, and m_Stopped while the client inspects
// a stop. Hooks from such code are dropped, or an evaluated expression could stop inside the stop.
void LuaDebugger::Hook(lua_State* L, lua_Debug* ar)
{
    LuaDebugger* self = g_Debugger;
    if (!self || self->m_InHook || self->m_Stopped)
        return;
    if (ar->event == LUA_HOOKLINE)
        self->OnLine(L, ar);
    else if (ar->event == LUA_HOOKCALL)
        self->OnCall(L);
}

int LuaDebugger::Depth(lua_State* L) const
{
    lua_Debug ar;
    int depth = 0;
    while (lua_getstack(L, depth, &ar))
        ++depth;
    return depth;
}

void LuaDebugger::OnLine(lua_State* L, lua_Debug* ar)
{
    const int line = ar->currentline;
    const bool masked = line >= 0 && std::size_t(line) < m_LineMask.size() && m_LineMask[std::size_t(line)];
    if (m_PauseRequested) {
        // Cleared before Stop, so the UpdateHook at its end can turn the line hook off again.
        m_PauseRequested = false;
        Stop(L, "pause");
        return;
    }
    if (m_Step != Step::None) {
        bool stop = m_Step == Step::In;
        // Over and Out only look at the thread the step began in, so lines of other coroutines are
        // passed. From depth 3, Over stops at depth 3 or less and skips the lines of a called
        // function at 4; Out needs 2 or less.
        if (!stop && L == m_StepThread) {
            const int depth = Depth(L);
            stop = m_Step == Step::Over ? depth <= m_StepDepth : depth < m_StepDepth;
        }
        if (stop) {
            const std::string reason = m_StepReason;
            // Reset before Stop, whose loop may already store the client's next step; a reset
            // after it would lose that step.
            m_Step = Step::None;
            m_StepReason = "step";
            Stop(L, reason);
            return;
        }
    }
    if (!masked)
        return;
    lua_Debug info;
    if (!lua_getstack(L, 0, &info) || !lua_getinfo(L, "S", &info))
        return;
    const std::string file = FileOf(info.source);
    if (file.empty())
        return;
    for (auto& [path, list] : m_Breakpoints) {
        if (!Matches(path, file))
            continue;
        for (Breakpoint& bp : list) {
            if (bp.line != line || !CheckHit(L, bp))
                continue;
            if (!bp.logMessage.empty()) {
                Event("output", {{"category", "console"}, {"output", Interpolate(L, bp.logMessage) + "\n"}});
                // A log point prints and lets the script run on; further breakpoints on the line
                // still get their turn.
                continue;
            }
            Stop(L, "breakpoint", {{"hitBreakpointIds", {bp.id}}});
            // Return at once: while stopped, the client can replace m_Breakpoints, which ends the
            // life of list and bp.
            return;
        }
    }
}

void LuaDebugger::OnCall(lua_State* L)
{
    lua_Debug ar;
    if (!lua_getstack(L, 0, &ar))
        return;
    // A function defined since the last look (a module loading in this
    // frame) is bound when it is first called under the name's last part.
    bool unbound = false;
    for (const auto& fb : m_FunctionBreakpoints)
        unbound = unbound || fb.ref == LUA_NOREF;
    if (unbound && lua_getinfo(L, "n", &ar) && ar.name) {
        for (const auto& fb : m_FunctionBreakpoints) {
            const std::size_t cut = fb.name.find_last_of(".:");
            // Compares the last part only: "GameMain.main" is cut after the dot at 8 and "main" is
            // set against the called name. A match merely triggers the full lookup.
            if (fb.ref == LUA_NOREF && fb.name.compare(cut == std::string::npos ? 0 : cut + 1, std::string::npos, ar.name) == 0) {
                ResolveFunctionBreakpoints(L);
                break;
            }
        }
    }
    // Pushes the running function; each bound one is compared with it by identity, so a call under
    // another name is found too.
    if (!lua_getinfo(L, "f", &ar))
        return;
    for (const auto& fb : m_FunctionBreakpoints) {
        if (fb.ref == LUA_NOREF)
            continue;
        lua_rawgeti(L, LUA_REGISTRYINDEX, fb.ref);
        const bool same = lua_rawequal(L, -1, -2);
        lua_pop(L, 1);
        if (same) {
            // Stops at the function's first line.
            m_Step = Step::In;
            // The step reports the next line event under this reason. UpdateHook adds the line
            // hook, which may have been off so far.
            m_StepReason = "function breakpoint";
            UpdateHook();
            break;
        }
    }
    lua_pop(L, 1);
}

// level is the first frame to look at. Nothing happens without a configured client that asked for
// uncaught errors, nor for errors in code the debugger itself runs.
void LuaDebugger::OnError(lua_State* L, int valueIdx, int level)
{
    if (!m_BreakOnError || !m_Configured || !m_Server->Connected() || m_Stopped || m_InHook)
        return;
    m_Exception = lua_isstring(L, valueIdx) ? lua_tostring(L, valueIdx)
                                            : fmt::format("(error object is a {} value)", luaL_typename(L, valueIdx));
    luaL_traceback(L, L, nullptr, level);
    m_ExceptionTrace = lua_tostring(L, -1);
    lua_pop(L, 1);
    // The code that raised, not the error function.
    lua_Debug ar;
    while (lua_getstack(L, level, &ar) && lua_getinfo(L, "S", &ar) && std::string_view(ar.what) == "C")
        ++level;
    // StackTrace starts at this level and Resume subtracts it; it is reset after the stop, as
    // other stops show the stack from the top.
    m_StopLevel = level;
    Stop(L, "exception", {{"description", "Uncaught error"}, {"text", m_Exception}});
    m_StopLevel = 0;
    m_Exception.clear();
}

// Decides whether this arrival counts. A condition that is false neither counts nor stops; one
// that fails to run is reported and treated as true.
bool LuaDebugger::CheckHit(lua_State* L, Breakpoint& bp)
{
    if (!bp.condition.empty()) {
        FrameRef frame{L, 0};
        m_InHook = true;
        const bool ok = EvaluateIn(bp.condition, &frame);
        m_InHook = false;
        // EvaluateIn leaves exactly one value, the result or the error text, hence the single pop
        // below.
        lua_State* W = Work();
        const bool truth = ok && lua_toboolean(W, -1);
        if (!ok)
            Event("output", {{"category", "stderr"},
                             {"output", fmt::format("kwgame: breakpoint condition '{}' failed: {}\n", bp.condition,
                                                    lua_tostring(W, -1) ? lua_tostring(W, -1) : "?")}});
        lua_pop(W, 1);
        if (ok && !truth)
            return false;
    }
    ++bp.hits;
    if (bp.hitCondition.empty())
        return true;
    // Split into operator and number: ">= 5" becomes ">=5", then op ">=" and n 5. A bare "5" stops
    // at the fifth hit only, and "%3" at hits 3, 6, 9.
    std::string h = bp.hitCondition;
    h.erase(std::remove(h.begin(), h.end(), ' '), h.end());
    std::string op;
    while (!h.empty() && std::string("<>=%!").find(h.front()) != std::string::npos)
        op += h.front(), h.erase(h.begin());
    int n = 0;
    try {
        n = std::stoi(h);
    } catch (const std::exception&) {
        return true; // told to the client when it was set
    }
    if (op.empty() || op == "=" || op == "==")
        return bp.hits == n;
    if (op == ">")
        return bp.hits > n;
    if (op == ">=")
        return bp.hits >= n;
    if (op == "<")
        return bp.hits < n;
    if (op == "<=")
        return bp.hits <= n;
    if (op == "%")
        return n > 0 && bp.hits % n == 0;
    return true;
}

// In "x={x}!" the text up to the brace is copied, the expression x is evaluated and shown as
// Display shows it, and "!" follows. A brace without its closing partner is copied as it stands,
// with all that follows.
std::string LuaDebugger::Interpolate(lua_State* L, const std::string& message)
{
    std::string out;
    std::size_t i = 0;
    while (i < message.size()) {
        std::size_t open = message.find('{', i);
        std::size_t close = open == std::string::npos ? open : message.find('}', open);
        if (close == std::string::npos) {
            out += message.substr(i);
            break;
        }
        out += message.substr(i, open - i);
        FrameRef frame{L, 0};
        m_InHook = true;
        // The outcome is not tested: on an error the message sits on the stack in the value's
        // place and is printed.
        EvaluateIn(message.substr(open + 1, close - open - 1), &frame);
        m_InHook = false;
        lua_State* W = Work();
        out += Display(lua_gettop(W));
        lua_pop(W, 1);
        i = close + 1;
    }
    return out;
}

// Blocks the game's thread where the script stands, so the Lua stack stays as it was while the
// client looks. Without a client nobody could resume, so it returns at once.
void LuaDebugger::Stop(lua_State* L, const std::string& reason, json extra)
{
    if (!m_Server->Connected())
        return;
    m_Stopped = L;
    m_Resume = false;
    json body = {{"reason", reason}, {"threadId", ThreadId(L)}, {"allThreadsStopped", true}};
    body.update(extra);
    Event("stopped", body);
    while (!m_Resume)
        if (auto in = m_Server->Take(std::chrono::milliseconds(200)))
            Handle(*in);
    // Frame levels are no longer right once the script runs on, and the kept values would
    // otherwise stay alive.
    ReleaseRefs();
    m_Stopped = nullptr;
    UpdateHook();
}

// Only sets state; the loop in Stop ends when the current Handle returns. With Step::None the
// script runs on to the next breakpoint, pause or error.
void LuaDebugger::Resume(Step step)
{
    m_Step = step;
    m_StepReason = "step";
    if (step != Step::None && m_Stopped) {
        m_StepThread = m_Stopped;
        // The depth of the frame shown at the top (an error's frames above
        // it are not the script's).
        m_StepDepth = Depth(m_Stopped) - m_StopLevel;
    }
    m_Resume = true;
}

// Locals and Upvalues entries own nothing; only Value entries hold a registry reference to free.
// The registry is shared by all threads of a state, so m_L can free what was made on a coroutine.
void LuaDebugger::ReleaseRefs()
{
    if (m_L)
        for (const VarRef& v : m_Vars)
            if (v.kind == VarRef::Value)
                luaL_unref(m_L, LUA_REGISTRYINDEX, v.ref);
    m_Vars.clear();
    m_Frames.clear();
}

void LuaDebugger::ClientGone()
{
    // The game goes on as if no debugger had come.
    m_Breakpoints.clear();
    m_LineMask.clear();
    if (m_L)
        for (auto& fb : m_FunctionBreakpoints)
            if (fb.ref != LUA_NOREF)
                luaL_unref(m_L, LUA_REGISTRYINDEX, fb.ref);
    m_FunctionBreakpoints.clear();
    m_Step = Step::None;
    m_PauseRequested = false;
    m_Initialized = false;
    // Lets Stop leave its loop when the client goes while the game is stopped.
    m_Resume = true;
    UpdateHook();
}

// -- messages -----------------------------------------------------------------

void LuaDebugger::Handle(const DapServer::Incoming& in)
{
    switch (in.kind) {
    case DapServer::Incoming::Connected: Engine::Log::Info("kwgame: a debugger connected"); break;
    case DapServer::Incoming::Disconnected:
        Engine::Log::Info("kwgame: the debugger disconnected; the game goes on");
        ClientGone();
        break;
    case DapServer::Incoming::Message:
        // The request methods report a problem by throwing, and the client gets the text as a
        // failed response.
        try {
            Request(in.message);
        } catch (const std::exception& e) {
            Fail(in.message, std::string("kwgame: ") + e.what());
        }
        break;
    }
}

void LuaDebugger::Event(const std::string& name, json body)
{
    m_Server->Send({{"type", "event"}, {"event", name}, {"body", std::move(body)}});
}

void LuaDebugger::Respond(const json& request, json body)
{
    m_Server->Send({{"type", "response"},
                    {"request_seq", request.value("seq", 0)},
                    {"success", true},
                    {"command", request.value("command", "")},
                    {"body", std::move(body)}});
}

void LuaDebugger::Fail(const json& request, const std::string& message)
{
    const auto seq = request.is_object() && request.contains("seq") && request["seq"].is_number_integer()
                         ? request["seq"].get<long>()
                         : 0L;
    const auto command = request.is_object() && request.contains("command") && request["command"].is_string()
                             ? request["command"].get<std::string>()
                             : std::string();
    m_Server->Send({{"type", "response"},
                    {"request_seq", seq},
                    {"success", false},
                    {"command", command},
                    {"message", message},
                    {"body", {{"error", {{"id", 1}, {"format", message}}}}}});
}

void LuaDebugger::Request(const json& request)
{
    if (Text(request, "type") != "request" || Text(request, "command").empty() || !request.contains("seq") ||
        !request["seq"].is_number_integer()) {
        Fail(request, "kwgame: not a request (a JSON object with type \"request\", an integer seq and a command)");
        return;
    }
    const std::string command = request["command"];
    const json empty = json::object();
    const json& args = request.contains("arguments") && request["arguments"].is_object() ? request["arguments"] : empty;
    const bool needsState = command == "stackTrace" || command == "scopes" || command == "variables" ||
                            command == "evaluate" || command == "setVariable";
    // Refused without a state, as these work on its stacks and registry. Breakpoints need no state
    // and may be set earlier.
    if (needsState && !m_L) {
        Fail(request, "kwgame: the scripts are not running");
        return;
    }
    if (command == "initialize") {
        Respond(request, {{"supportsConfigurationDoneRequest", true},
                          {"supportsFunctionBreakpoints", true},
                          {"supportsConditionalBreakpoints", true},
                          {"supportsHitConditionalBreakpoints", true},
                          {"supportsLogPoints", true},
                          {"supportsEvaluateForHovers", true},
                          {"supportsSetVariable", true},
                          {"supportsExceptionInfoRequest", true},
                          {"supportsTerminateRequest", false},
                          {"exceptionBreakpointFilters",
                           {{{"filter", "uncaught"}, {"label", "Uncaught script errors"}, {"default", true}}}}});
        m_Initialized = true;
        Event("initialized");
    } else if (command == "launch" || command == "attach") {
        if (std::string root = Text(args, "sourceRoot"); !root.empty())
            m_SourceRoot = root;
        Respond(request);
    } else if (command == "configurationDone") {
        // Ends the wait in Attach and lets OnError stop from now on.
        m_Configured = true;
        Respond(request);
    } else if (command == "setBreakpoints") {
        Respond(request, SetBreakpoints(args));
    } else if (command == "setFunctionBreakpoints") {
        Respond(request, SetFunctionBreakpoints(args));
    } else if (command == "setExceptionBreakpoints") {
        // Each request replaces the whole choice, so a list without "uncaught" turns the stop off.
        m_BreakOnError = false;
        if (args.contains("filters") && args["filters"].is_array())
            for (const auto& f : args["filters"])
                m_BreakOnError = m_BreakOnError || (f.is_string() && f == "uncaught");
        Respond(request);
    } else if (command == "threads") {
        Respond(request, Threads());
    } else if (command == "stackTrace") {
        Respond(request, StackTrace(args));
    } else if (command == "scopes") {
        Respond(request, Scopes(args));
    } else if (command == "variables") {
        Respond(request, Variables(args));
    } else if (command == "evaluate") {
        Respond(request, Evaluate(args));
    } else if (command == "setVariable") {
        Respond(request, SetVariable(args));
    } else if (command == "exceptionInfo") {
        if (m_Exception.empty())
            return Fail(request, "kwgame: not stopped on an error");
        Respond(request, {{"exceptionId", "error"},
                          {"description", m_Exception},
                          {"breakMode", "unhandled"},
                          {"details", {{"message", m_Exception}, {"stackTrace", m_ExceptionTrace}}}});
    } else if (command == "continue" || command == "next" || command == "stepIn" || command == "stepOut") {
        if (command == "continue")
            Respond(request, {{"allThreadsContinued", true}});
        else
            Respond(request);
        // The response goes out first; after it the loop in Stop sees m_Resume and the game moves.
        // A request that comes while the game runs is answered and changes nothing.
        if (m_Stopped)
            Resume(command == "continue" ? Step::None
                   : command == "next"   ? Step::Over
                   : command == "stepIn" ? Step::In
                                         : Step::Out);
    } else if (command == "pause") {
        Respond(request);
        // Takes effect at the next line event, for which UpdateHook switches the line hook on.
        // Already stopped, there is nothing to pause.
        m_PauseRequested = !m_Stopped;
        UpdateHook();
    } else if (command == "disconnect") {
        Respond(request);
        ClientGone();
    } else if (command == "source") {
        Fail(request, "kwgame: sources are the project's script files; set sourceRoot in the launch arguments");
    } else {
        Fail(request, fmt::format("kwgame: unknown request '{}'", command));
    }
}

// -- breakpoints --------------------------------------------------------------

bool LuaDebugger::Matches(const std::string& bpPath, const std::string& file) const
{
    if (fs::path(file).is_absolute())
        return Normal(file) == bpPath;
    // bpPath was normalised by SetBreakpoints. A relative chunk path matches as a tail:
    // "/game/scripts/example/flow.lua" ends with "/example/flow.lua", and the added slash keeps
    // "myexample/flow.lua" out.
    return bpPath == file || bpPath.ends_with("/" + file);
}

// Replaces the breakpoints of one file; those of other files stay, and hit counts start anew. Each
// breakpoint object gets an entry in the reply in the order asked, which is how the client matches
// them up.
json LuaDebugger::SetBreakpoints(const json& args)
{
    std::string path;
    if (args.contains("source") && args["source"].is_object())
        path = Text(args["source"], "path");
    if (path.empty())
        throw std::runtime_error("setBreakpoints needs source.path");
    path = Normal(path);
    std::error_code ec;
    const bool exists = fs::is_regular_file(path, ec);
    std::vector<Breakpoint> list;
    json out = json::array();
    if (args.contains("breakpoints") && args["breakpoints"].is_array()) {
        for (const auto& b : args["breakpoints"]) {
            if (!b.is_object())
                continue;
            Breakpoint bp;
            bp.id = m_NextBreakpointId++;
            bp.line = Integer(b, "line", 0);
            bp.condition = Text(b, "condition");
            bp.hitCondition = Text(b, "hitCondition");
            bp.logMessage = Text(b, "logMessage");
            json reply = {{"id", bp.id}, {"line", bp.line}, {"verified", exists && bp.line > 0}};
            if (!exists)
                reply["message"] = "kwgame: no script file at " + path;
            else if (bp.line <= 0 || bp.line > 10'000'000)
                reply["message"] = "kwgame: no such line";
            // The mask is indexed by line, so the upper bound keeps it at about 10 MB.
            if (exists && bp.line > 0 && bp.line <= 10'000'000)
                list.push_back(bp);
            out.push_back(reply);
        }
    }
    if (list.empty())
        m_Breakpoints.erase(path);
    else
        m_Breakpoints[path] = std::move(list);
    // Built anew from all files, as a line cleared in one may still be in use by another.
    m_LineMask.clear();
    for (const auto& [p, l] : m_Breakpoints)
        for (const Breakpoint& bp : l) {
            if (m_LineMask.size() <= std::size_t(bp.line))
                m_LineMask.resize(std::size_t(bp.line) + 1, 0);
            m_LineMask[std::size_t(bp.line)] = 1;
        }
    UpdateHook();
    return {{"breakpoints", out}};
}

// Replaces the whole list. References of the old entries are freed first; a name that has no
// function yet is kept with LUA_NOREF and answered as unverified.
json LuaDebugger::SetFunctionBreakpoints(const json& args)
{
    if (m_L)
        for (auto& fb : m_FunctionBreakpoints)
            if (fb.ref != LUA_NOREF)
                luaL_unref(m_L, LUA_REGISTRYINDEX, fb.ref);
    m_FunctionBreakpoints.clear();
    if (args.contains("breakpoints") && args["breakpoints"].is_array())
        for (const auto& b : args["breakpoints"])
            if (b.is_object() && !Text(b, "name").empty())
                m_FunctionBreakpoints.push_back({m_NextBreakpointId++, Text(b, "name"), Text(b, "condition"), LUA_NOREF});
    if (m_L)
        ResolveFunctionBreakpoints(Work());
    json out = json::array();
    for (const auto& fb : m_FunctionBreakpoints) {
        json reply = {{"id", fb.id}, {"verified", fb.ref != LUA_NOREF}};
        if (fb.ref == LUA_NOREF)
            reply["message"] = "kwgame: no function " + fb.name + " yet; it binds once the name holds one";
        out.push_back(reply);
    }
    UpdateHook();
    return {{"breakpoints", out}};
}

// "GameMain.main" from the globals, or "example.flow.Start" from the module
// example.flow in package.loaded.
void LuaDebugger::ResolveFunctionBreakpoints(lua_State* L)
{
    // Entries already bound are left alone, so a script that later puts another function under the
    // name does not move the breakpoint.
    for (auto& fb : m_FunctionBreakpoints) {
        if (fb.ref != LUA_NOREF)
            continue;
        std::vector<std::string> parts;
        for (std::size_t start = 0;;) {
            std::size_t dot = fb.name.find_first_of(".:", start);
            parts.push_back(fb.name.substr(start, dot - start));
            if (dot == std::string::npos)
                break;
            start = dot + 1;
        }
        // Tries each split into module and fields until one ends in a function. For
        // "example.flow.Start", 0 looks from the globals through all three names, 1 looks in
        // module "example" for flow.Start, and 2 in module "example.flow" for Start.
        for (std::size_t modulePart = 0; modulePart < parts.size() && fb.ref == LUA_NOREF; ++modulePart) {
            const int top = lua_gettop(L);
            if (modulePart == 0) {
                lua_pushvalue(L, LUA_GLOBALSINDEX);
            } else {
                std::string module;
                for (std::size_t i = 0; i < modulePart; ++i)
                    module += (i ? "." : "") + parts[i];
                lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
                if (!lua_istable(L, -1)) {
                    lua_settop(L, top);
                    continue;
                }
                lua_getfield(L, -1, module.c_str());
                lua_remove(L, -2);
            }
            // Raw reads, so no __index metamethod of a script runs while the names are followed.
            for (std::size_t i = modulePart; i < parts.size() && lua_istable(L, -1); ++i) {
                lua_pushlstring(L, parts[i].data(), parts[i].size());
                lua_rawget(L, -2);
                lua_remove(L, -2);
            }
            if (lua_isfunction(L, -1))
                fb.ref = luaL_ref(L, LUA_REGISTRYINDEX);
            lua_settop(L, top);
        }
    }
}

// -- inspection ---------------------------------------------------------------

// A coroutine that died of an error keeps its stack to look at, but runs no
// more code: evaluation then goes on the main thread, which is at rest.
lua_State* LuaDebugger::Work() const { return m_Stopped && lua_status(m_Stopped) == 0 ? m_Stopped : m_L; }

int LuaDebugger::ThreadId(lua_State* L)
{
    auto [it, added] = m_ThreadIds.emplace(L, m_NextThreadId);
    if (added)
        ++m_NextThreadId;
    return it->second;
}

// Keys in m_ThreadIds may outlive their coroutine, so a pointer is returned only after it is found
// among the threads known to live.
lua_State* LuaDebugger::ThreadById(int id) const
{
    for (const auto& [L, tid] : m_ThreadIds)
        if (tid == id) {
            if (L == m_L || L == m_Stopped)
                return L;
            // A coroutine only while it still runs on the host.
            for (lua_State* co : LuaRT::HostedCoroutines(*m_State))
                if (co == L)
                    return L;
        }
    return nullptr;
}

json LuaDebugger::Threads()
{
    json threads = json::array();
    if (!m_L)
        return {{"threads", {{{"id", 1}, {"name", "main"}}}}};
    threads.push_back({{"id", 1}, {"name", "main"}});
    std::vector<lua_State*> cos = LuaRT::HostedCoroutines(*m_State);
    // The stopped coroutine is listed even if the host no longer runs it, so its stack can be
    // opened.
    if (m_Stopped && m_Stopped != m_L && std::find(cos.begin(), cos.end(), m_Stopped) == cos.end())
        cos.push_back(m_Stopped);
    for (lua_State* co : cos) {
        const int id = ThreadId(co);
        threads.push_back({{"id", id}, {"name", fmt::format("coroutine {}", id)}});
    }
    return {{"threads", threads}};
}

std::string LuaDebugger::ScriptPath(const std::string& file) const
{
    if (fs::path(file).is_absolute() || m_SourceRoot.empty())
        return file;
    return Normal((fs::path(m_SourceRoot) / file).string());
}

json LuaDebugger::Source(const char* source, const char* shortSrc) const
{
    const std::string file = FileOf(source);
    // A chunk without a script file has no path to open and is shown toned down.
    if (file.empty())
        return {{"name", shortSrc ? shortSrc : "?"}, {"presentationHint", "deemphasize"}};
    return {{"name", fs::path(file).filename().string()}, {"path", ScriptPath(file)}};
}

json LuaDebugger::StackTrace(const json& args)
{
    lua_State* T = ThreadById(Integer(args, "threadId", 1));
    if (!T)
        throw std::runtime_error("no such thread");
    const int start = std::max(0, Integer(args, "startFrame", 0));
    int levels = Integer(args, "levels", 0);
    if (levels <= 0 || levels > MAX_FRAMES)
        levels = MAX_FRAMES;
    json frames = json::array();
    int total = 0;
    const int first = T == m_Stopped ? m_StopLevel : 0;
    lua_Debug ar;
    for (int level = first; lua_getstack(T, level, &ar); ++level, ++total) {
        // Frames outside the requested window are only counted, so totalFrames covers all frames
        // from first on. With start 20 and levels 20, those counted 20 to 39 are sent.
        if (total < start || total >= start + levels)
            continue;
        lua_getinfo(T, "Sln", &ar);
        m_Frames.push_back({T, level});
        // Position plus one, so that Scopes can refuse 0 as no frame.
        const int id = int(m_Frames.size());
        std::string name = ar.name ? ar.name : std::string_view(ar.what) == "main" ? "(main chunk)" : "(anonymous)";
        int line = ar.currentline;
        // A coroutine that died of an error has no current line left; the
        // error's "chunk:line:" position tells it.
        const std::string at = std::string(ar.short_src) + ":";
        if (line < 0 && level == first && T == m_Stopped && m_Exception.starts_with(at)) {
            try {
                // stoi stops at the colon: "12: attempt" gives 12. Text that is no number leaves
                // the line unknown.
                line = std::stoi(m_Exception.substr(at.size()));
            } catch (const std::exception&) {
            }
        }
        json frame = {{"id", id}, {"name", name}, {"line", std::max(0, line)}, {"column", 1}};
        if (std::string_view(ar.what) == "C") {
            frame["name"] = "[C] " + name;
            frame["presentationHint"] = "subtle";
        } else {
            frame["source"] = Source(ar.source, ar.short_src);
        }
        frames.push_back(frame);
    }
    return {{"stackFrames", frames}, {"totalFrames", total}};
}

json LuaDebugger::Scopes(const json& args)
{
    const int id = Integer(args, "frameId", 0);
    if (id <= 0 || std::size_t(id) > m_Frames.size())
        throw std::runtime_error("no such frame");
    const FrameRef frame = m_Frames[std::size_t(id - 1)];
    // Locals and upvalues are only noted as thread and level here; Variables reads them when the
    // client opens the scope. The globals table is kept as a value.
    m_Vars.push_back({VarRef::Locals, frame.thread, frame.level});
    const int locals = int(m_Vars.size());
    m_Vars.push_back({VarRef::Upvalues, frame.thread, frame.level});
    const int upvalues = int(m_Vars.size());
    lua_State* W = Work();
    lua_pushvalue(W, LUA_GLOBALSINDEX);
    const int globals = KeepValue(lua_gettop(W));
    lua_pop(W, 1);
    return {{"scopes",
             {{{"name", "Locals"}, {"presentationHint", "locals"}, {"variablesReference", locals}, {"expensive", false}},
              {{"name", "Upvalues"}, {"variablesReference", upvalues}, {"expensive", false}},
              {{"name", "Globals"}, {"variablesReference", globals}, {"expensive", true}}}}};
}

// Holds the value in the registry, so it is not collected while the client can ask for its
// children; ReleaseRefs gives it back. The returned id is above 0, which the protocol keeps for
// "no children".
int LuaDebugger::KeepValue(int idx)
{
    lua_State* W = Work();
    lua_pushvalue(W, idx);
    m_Vars.push_back({VarRef::Value, nullptr, 0, luaL_ref(W, LUA_REGISTRYINDEX)});
    return int(m_Vars.size());
}

std::string LuaDebugger::Display(int idx)
{
    lua_State* W = Work();
    // Made absolute, as the pushes below would shift a negative index.
    idx = idx < 0 ? lua_gettop(W) + idx + 1 : idx;
    switch (lua_type(W, idx)) {
    case LUA_TNIL: return "nil";
    case LUA_TBOOLEAN: return lua_toboolean(W, idx) ? "true" : "false";
    case LUA_TNUMBER: {
        // lua_tostring turns a number into a string in place; on a key this would break a running
        // lua_next, so a copy is converted.
        lua_pushvalue(W, idx);
        std::string s = lua_tostring(W, -1);
        lua_pop(W, 1);
        return s;
    }
    case LUA_TSTRING: {
        std::size_t n = 0;
        const char* s = lua_tolstring(W, idx, &n);
        std::string text(s, std::min(n, MAX_SHOWN));
        return "\"" + text + (n > MAX_SHOWN ? "...\"" : "\"");
    }
    case LUA_TFUNCTION: {
        lua_Debug ar;
        lua_pushvalue(W, idx);
        lua_getinfo(W, ">S", &ar);
        const std::string file = FileOf(ar.source);
        if (std::string_view(ar.what) == "C")
            return fmt::format("function: builtin {}", lua_topointer(W, idx));
        return fmt::format("function ({}:{})", file.empty() ? ar.short_src : file, ar.linedefined);
    }
    case LUA_TTABLE: {
        int n = 0;
        lua_pushnil(W);
        while (lua_next(W, idx) != 0 && n <= MAX_CHILDREN)
            lua_pop(W, 1), ++n;
        if (n > MAX_CHILDREN)
            lua_pop(W, 2);
        return fmt::format("table: {} [{}{} entries]", lua_topointer(W, idx), n > MAX_CHILDREN ? "over " : "",
                           std::min(n, MAX_CHILDREN));
    }
    default: {
        // tostring, protected: a destroyed object's __tostring still answers.
        lua_getglobal(W, "tostring");
        lua_pushvalue(W, idx);
        std::string s = lua_pcall(W, 1, 1, 0) == 0 && lua_isstring(W, -1) ? lua_tostring(W, -1) : luaL_typename(W, idx);
        lua_pop(W, 1);
        return s.substr(0, MAX_SHOWN);
    }
    }
}

// Finds the property names of a bound object by its metatable's __name and the API tables, walking
// from the class to its bases. Empty when the value has no such class.
std::vector<std::string> LuaDebugger::ObjectProperties(int idx)
{
    std::vector<std::string> out;
    lua_State* W = Work();
    if (!lua_getmetatable(W, idx))
        return out;
    lua_getfield(W, -1, "__name");
    const std::string cls = lua_isstring(W, -1) ? lua_tostring(W, -1) : "";
    lua_pop(W, 2);
    if (cls.empty() || !m_State)
        return out;
    // The answer is the same for all objects of a class and is kept until Detach.
    if (auto it = m_Properties.find(cls); it != m_Properties.end())
        return it->second;
    if (m_Tables.empty())
        m_Tables = LuaRT::ApiTables(*m_State);
    const std::vector<LuaRT::ApiTable>& tables = m_Tables;
    std::set<std::string> seen;
    // seen ends the walk should the base names form a circle.
    for (std::string name = cls; !name.empty() && seen.insert(name).second;) {
        std::string base;
        for (const auto& t : tables) {
            if (t.path != name)
                continue;
            for (const auto& m : t.members)
                if (m.kind == "property" && !m.isStatic)
                    out.push_back(m.name);
            base = t.base;
        }
        name = base;
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    m_Properties[cls] = out;
    return out;
}

// Builds one entry of the protocol's variable list. A nonzero variablesReference lets the client
// open the value: tables and bound objects with properties get one, by KeepValue.
json LuaDebugger::Variable(const std::string& name, int idx)
{
    lua_State* W = Work();
    idx = idx < 0 ? lua_gettop(W) + idx + 1 : idx;
    json v = {{"name", name}, {"value", Display(idx)}, {"type", luaL_typename(W, idx)}, {"variablesReference", 0}};
    if (lua_istable(W, idx) || (lua_type(W, idx) == LUA_TUSERDATA && !ObjectProperties(idx).empty()))
        v["variablesReference"] = KeepValue(idx);
    if (lua_type(W, idx) == LUA_TUSERDATA && lua_getmetatable(W, idx)) {
        lua_getfield(W, -1, "__name");
        if (lua_isstring(W, -1))
            v["type"] = lua_tostring(W, -1);
        lua_pop(W, 2);
    }
    return v;
}

json LuaDebugger::Variables(const json& args)
{
    const int id = Integer(args, "variablesReference", 0);
    if (id <= 0 || std::size_t(id) > m_Vars.size())
        throw std::runtime_error("no such variables reference (they last while the game is stopped)");
    // Copied, because Variable may append to m_Vars and move its elements.
    const VarRef ref = m_Vars[std::size_t(id - 1)];
    lua_State* W = Work();
    const int top = lua_gettop(W);
    json vars = json::array();
    lua_Debug ar;
    if (ref.kind == VarRef::Locals) {
        if (lua_getstack(ref.thread, ref.level, &ar))
            for (int i = 1; const char* name = lua_getlocal(ref.thread, &ar, i); ++i) {
                // Variable reads from W, so a value taken from another thread's stack is moved
                // over first.
                if (ref.thread != W)
                    lua_xmove(ref.thread, W, 1);
                // Names such as "(*temporary)" are Lua's own slots, not the script's variables.
                if (name[0] != '(')
                    vars.push_back(Variable(name, -1));
                lua_settop(W, top);
            }
    } else if (ref.kind == VarRef::Upvalues) {
        if (lua_getstack(ref.thread, ref.level, &ar) && lua_getinfo(ref.thread, "f", &ar)) {
            if (ref.thread != W)
                lua_xmove(ref.thread, W, 1);
            const int fn = lua_gettop(W);
            for (int i = 1; const char* name = lua_getupvalue(W, fn, i); ++i) {
                vars.push_back(Variable(*name ? name : fmt::format("upvalue {}", i), -1));
                lua_settop(W, fn);
            }
        }
    } else {
        lua_rawgeti(W, LUA_REGISTRYINDEX, ref.ref);
        const int value = lua_gettop(W);
        if (lua_istable(W, value)) {
            lua_pushnil(W);
            int n = 0;
            while (lua_next(W, value) != 0 && n++ < MAX_CHILDREN) {
                // A string key is shown bare, others in brackets, as [3]; SetVariable reads a
                // number back from that form.
                std::string key = lua_type(W, -2) == LUA_TSTRING ? lua_tostring(W, -2) : "[" + Display(-2) + "]";
                vars.push_back(Variable(key, -1));
                lua_pop(W, 1);
            }
        } else {
            // A bound object: its properties, each read as a script would.
            for (const std::string& prop : ObjectProperties(value)) {
                lua_rawgeti(W, LUA_REGISTRYINDEX, m_IndexRef);
                lua_pushvalue(W, value);
                lua_pushstring(W, prop.c_str());
                // Keeps breakpoints in the getter from stopping the game again.
                m_InHook = true;
                const int rc = lua_pcall(W, 2, 1, 0);
                m_InHook = false;
                if (rc == 0)
                    vars.push_back(Variable(prop, -1));
                else
                    vars.push_back({{"name", prop},
                                    {"value", lua_isstring(W, -1) ? lua_tostring(W, -1) : "(error)"},
                                    {"variablesReference", 0}});
                lua_settop(W, value);
            }
        }
    }
    lua_settop(W, top);
    return {{"variables", vars}};
}

// Compiles and runs expr and leaves one value on the stack of Work(): the result, or the error
// text when it returns false. With a frame the code sees that frame's variables, without one just
// the globals.
bool LuaDebugger::EvaluateIn(const std::string& expr, const FrameRef* frame)
{
    lua_State* W = Work();
    const std::string ret = "return " + expr;
    // Tried first as an expression: "hp" compiles as "return hp". "hp = 5" does not, and is
    // compiled as a statement, whose result is nil.
    if (luaL_loadbuffer(W, ret.data(), ret.size(), "=evaluate") != 0) {
        lua_pop(W, 1);
        if (luaL_loadbuffer(W, expr.data(), expr.size(), "=evaluate") != 0)
            return false;
    }
    const int fn = lua_gettop(W);
    if (frame) {
        // The frame's upvalues, then its locals over them, then the globals.
        lua_newtable(W);
        const int env = lua_gettop(W);
        lua_Debug ar;
        // The frame is read before lua_pcall; while the code runs, its own frames would shift the
        // levels.
        if (lua_getstack(frame->thread, frame->level, &ar)) {
            if (lua_getinfo(frame->thread, "f", &ar)) {
                if (frame->thread != W)
                    lua_xmove(frame->thread, W, 1);
                const int f = lua_gettop(W);
                for (int i = 1; const char* name = lua_getupvalue(W, f, i); ++i)
                    if (*name)
                        lua_setfield(W, env, name);
                    else
                        lua_pop(W, 1);
                lua_settop(W, env);
            }
            // Locals come in slot order, so an inner local overwrites an outer one of the same
            // name.
            for (int i = 1; const char* name = lua_getlocal(frame->thread, &ar, i); ++i) {
                if (frame->thread != W)
                    lua_xmove(frame->thread, W, 1);
                if (name[0] != '(')
                    lua_setfield(W, env, name);
                else
                    lua_pop(W, 1);
            }
        }
        // A name not found in the table is read from the globals, and a new name is written there.
        // The table holds copies, so an assignment to a local's name does not reach the frame;
        // SetVariable writes the real one.
        lua_newtable(W);
        lua_pushvalue(W, LUA_GLOBALSINDEX);
        lua_setfield(W, -2, "__index");
        lua_pushvalue(W, LUA_GLOBALSINDEX);
        lua_setfield(W, -2, "__newindex");
        lua_setmetatable(W, env);
        lua_setfenv(W, fn);
    }
    // Put back rather than cleared, as CheckHit and Interpolate have it set already.
    const bool wasInHook = m_InHook;
    m_InHook = true;
    const int rc = lua_pcall(W, 0, 1, 0);
    m_InHook = wasInHook;
    return rc == 0;
}

json LuaDebugger::Evaluate(const json& args)
{
    const std::string expr = Text(args, "expression");
    const int id = Integer(args, "frameId", 0);
    // No frame id, or one out of range, evaluates against the globals alone.
    const FrameRef* frame = id > 0 && std::size_t(id) <= m_Frames.size() ? &m_Frames[std::size_t(id - 1)] : nullptr;
    lua_State* W = Work();
    const int top = lua_gettop(W);
    if (!EvaluateIn(expr, frame)) {
        // Copied before settop, after which Lua may free the string.
        std::string error = lua_isstring(W, -1) ? lua_tostring(W, -1) : "error";
        lua_settop(W, top);
        throw std::runtime_error(error);
    }
    json v = Variable("result", -1);
    lua_settop(W, top);
    return {{"result", v["value"]}, {"type", v["type"]}, {"variablesReference", v["variablesReference"]}};
}

// Evaluates the new value first, in the scope of the variable being changed, so "count + 1" may
// use the frame's own count. Then it writes by the kind of the reference and answers with the
// value as Variable shows it.
json LuaDebugger::SetVariable(const json& args)
{
    const int id = Integer(args, "variablesReference", 0);
    if (id <= 0 || std::size_t(id) > m_Vars.size())
        throw std::runtime_error("no such variables reference");
    const VarRef ref = m_Vars[std::size_t(id - 1)];
    const std::string name = Text(args, "name");
    lua_State* W = Work();
    const int top = lua_gettop(W);
    FrameRef frame{ref.thread ? ref.thread : W, ref.level};
    const bool inFrame = ref.kind != VarRef::Value;
    if (!EvaluateIn(Text(args, "value"), inFrame ? &frame : nullptr)) {
        std::string error = lua_isstring(W, -1) ? lua_tostring(W, -1) : "error";
        lua_settop(W, top);
        throw std::runtime_error(error);
    }
    const int value = lua_gettop(W);
    bool done = false;
    lua_Debug ar;
    if (ref.kind == VarRef::Locals && lua_getstack(ref.thread, ref.level, &ar)) {
        int found = 0;
        for (int i = 1; const char* n = lua_getlocal(ref.thread, &ar, i); ++i) {
            lua_pop(ref.thread, 1);
            // No break: with two locals of one name the later, inner one wins, as in EvaluateIn.
            if (name == n)
                found = i;
        }
        if (found) {
            lua_pushvalue(W, value);
            if (ref.thread != W)
                lua_xmove(W, ref.thread, 1);
            lua_setlocal(ref.thread, &ar, found);
            done = true;
        }
    } else if (ref.kind == VarRef::Upvalues && lua_getstack(ref.thread, ref.level, &ar) &&
               lua_getinfo(ref.thread, "f", &ar)) {
        if (ref.thread != W)
            lua_xmove(ref.thread, W, 1);
        const int fn = lua_gettop(W);
        for (int i = 1; const char* n = lua_getupvalue(W, fn, i); ++i) {
            lua_pop(W, 1);
            if (name == n) {
                lua_pushvalue(W, value);
                // Other closures that share the upvalue see the change too.
                lua_setupvalue(W, fn, i);
                done = true;
                break;
            }
        }
    } else if (ref.kind == VarRef::Value) {
        lua_rawgeti(W, LUA_REGISTRYINDEX, ref.ref);
        if (lua_istable(W, -1)) {
            // "[3]" from Variables becomes the number 3 again; a bare name is a string key.
            if (name.size() > 2 && name.front() == '[' && name.back() == ']')
                lua_pushnumber(W, std::stod(name.substr(1, name.size() - 2)));
            else
                lua_pushstring(W, name.c_str());
            lua_pushvalue(W, value);
            // Raw, so no __newindex runs. The stack holds table, key, value, which puts the table
            // at -3.
            lua_rawset(W, -3);
            done = true;
        } else {
            // A bound property, set as a script would.
            luaL_loadstring(W, "local o, k, v = ... o[k] = v");
            // The chunk now lies on top of the object, so the object is at -2. It runs under
            // lua_pcall, since a setter may raise an error.
            lua_pushvalue(W, -2);
            lua_pushstring(W, name.c_str());
            lua_pushvalue(W, value);
            m_InHook = true;
            const int rc = lua_pcall(W, 3, 0, 0);
            m_InHook = false;
            if (rc != 0) {
                std::string error = lua_isstring(W, -1) ? lua_tostring(W, -1) : "error";
                lua_settop(W, top);
                throw std::runtime_error(error);
            }
            done = true;
        }
    }
    if (!done) {
        lua_settop(W, top);
        throw std::runtime_error("no variable " + name + " there");
    }
    // The slot at value is still in place, so the shown text is that of the evaluated value, not
    // read back from the variable.
    json v = Variable(name, value);
    lua_settop(W, top);
    return {{"value", v["value"]}, {"type", v["type"]}, {"variablesReference", v["variablesReference"]}};
}

} // namespace KWGame
