/*
 * Runs Lua coroutines as engine routines, so a script can wait for time, frames, operations or
 * other coroutines. StartCoroutine moves a function onto a new Lua thread and hands it to Run,
 * which loops: resume the thread, let ReadWait translate what it yielded, co_await the engine's
 * counterpart, resume again. Scripts yield through the small functions in WAITS, which tag their
 * request with the address of a marker. One Coroutines object per opened state is shared by the
 * script functions, the running routines and HostedCoroutines. OpenCoroutines must have run on a
 * state before scripts can use any of this.
 */
#include "luart/Coroutines.h"

#include "luart/Binder.h"

#include "engine/runtime/AsyncOperation.h"
#include "engine/runtime/Routine.h"
#include "engine/scene/Component.h"

#include <unordered_map>
#include <unordered_set>

namespace LuaRT {

namespace {

// What a coroutine yields: one of these markers, then the wait's argument.
char kSeconds, kFixedStep, kEndOfFrame, kValue;
// The registry key of the state's coroutine host data.
char kCoroutinesKey;

// Loaded once with the four markers as its varargs, kept as upvalues so scripts never see them as
// globals. The error level 2 blames the script line that called WaitForSeconds.
const char* WAITS = R"LUA(
local SECONDS, FIXED, END, VALUE = ...
local yield, type, error = coroutine.yield, type, error
function WaitForSeconds(seconds)
  if type(seconds) ~= "number" then error("WaitForSeconds: number of seconds expected", 2) end
  return yield(SECONDS, seconds)
end
function WaitForFixedUpdate() return yield(FIXED) end
function WaitForEndOfFrame() return yield(END) end
function Yield(value) return yield(VALUE, value) end
)LUA";

struct Coroutines {
    // Weak because the core owns this object through its owned list; a strong pointer would make a
    // cycle that keeps both alive.
    std::weak_ptr<detail::StateCore> core;
    Engine::Handle<Engine::Component> host;
    // Running coroutines by thread, with their routine on the host.
    std::unordered_map<lua_State*, std::pair<Engine::Handle<Engine::Component>, Engine::RoutineId>> routines;
    // Threads asked to stop. Run tests this before and after each resume, and Forget clears the
    // entry, so a later thread at the same address doesn't inherit the request.
    std::unordered_set<lua_State*> stopRequested;
};

// A yield translated for Run. Only the field matching kind is meaningful, and the default,
// NextFrame, is what any unrecognised yield becomes.
struct Wait {
    enum Kind { NextFrame, Seconds, FixedStep, EndOfFrame, Operation, Coroutine, Until } kind = NextFrame;
    double seconds = 0;
    std::shared_ptr<Engine::AsyncOperation> operation;
    Engine::RoutineId routine = 0;
    std::function<bool()> until;
};

// A function-local static is built on first use, so readers can be added during static
// initialisation. The list is shared by all states.
std::vector<detail::AwaitableReader>& Awaitables()
{
    static std::vector<detail::AwaitableReader> readers;
    return readers;
}

// Reads the values the coroutine left on its own stack, without removing them. A plain
// coroutine.yield(x) has no marker and is treated like Yield(x).
Wait ReadWait(const Coroutines& data, lua_State* co)
{
    Wait w;
    int n = lua_gettop(co);
    void* marker = n >= 1 && lua_type(co, 1) == LUA_TLIGHTUSERDATA ? lua_touserdata(co, 1) : nullptr;
    // Yield(op) leaves the marker in slot 1 and op in slot 2, so arg is 2; coroutine.yield(op)
    // leaves op in slot 1, so arg is 1.
    int arg = marker ? 2 : 1;
    if (marker == &kSeconds) {
        w.kind = Wait::Seconds;
        w.seconds = lua_tonumber(co, 2);
    } else if (marker == &kFixedStep) {
        w.kind = Wait::FixedStep;
    } else if (marker == &kEndOfFrame) {
        w.kind = Wait::EndOfFrame;
    } else if (arg <= n && lua_type(co, arg) == LUA_TTHREAD) {
        auto it = data.routines.find(lua_tothread(co, arg));
        // A thread that has finished, or was never hosted here, isn't in the map; the wait then
        // stays NextFrame.
        if (it != data.routines.end()) {
            w.kind = Wait::Coroutine;
            w.routine = it->second.second;
        }
    } else if (arg <= n && Stack<std::shared_ptr<Engine::AsyncOperation>>::Check(co, arg) && !lua_isnil(co, arg)) {
        w.kind = Wait::Operation;
        w.operation = Stack<std::shared_ptr<Engine::AsyncOperation>>::Get(co, arg);
    } else if (arg <= n && lua_type(co, arg) == LUA_TUSERDATA) {
        // Readers are tried in the order they were added, and the first to return a non-empty
        // function wins.
        for (detail::AwaitableReader read : Awaitables()) {
            if (auto done = read(co, arg)) {
                w.kind = Wait::Until;
                w.until = std::move(done);
                break;
            }
        }
    }
    return w;
}

std::string ErrorText(lua_State* co)
{
    // Numbers pass lua_isstring too. Raising a table gives "(error object is a table value)".
    std::string message = lua_isstring(co, -1) ? lua_tostring(co, -1) : std::string("(error object is a ") + luaL_typename(co, -1) + " value)";
    luaL_traceback(co, co, nullptr, 0);
    // Copied into a std::string before the pop, after which Lua may collect the original.
    std::string traceback = lua_tostring(co, -1);
    lua_pop(co, 1);
    return LuaError(message, traceback).what();
}

// One Lua coroutine as a routine. The thread is kept alive by its handle;
// once the state closes the routine ends without touching it.
Engine::Routine Run(std::shared_ptr<Coroutines> data, Reference thread, lua_State* co, int nargs)
{
    // However the routine ends (done, failed, stopped, its host destroyed),
    // the coroutine is forgotten.
    struct Forget {
        Coroutines& data;
        lua_State* co;
        ~Forget()
        {
            data.routines.erase(co);
            data.stopRequested.erase(co);
        }
    } forget{*data, co};
    for (;;) {
        auto core = data->core.lock();
        if (!core || !core->L || data->stopRequested.count(co))
            break;
        // Resumes can nest, as when a coroutine calls StartCoroutine, so the outer thread is put
        // back rather than cleared.
        lua_State* previous = core->current;
        core->current = co;
        int status = lua_resume(co, nargs);
        core->current = previous;
        // Only the first resume passes the function's arguments; later ones pass nothing, so a
        // wait returns no values to the script.
        nargs = 0;
        if (status == 0)
            break;
        if (status != LUA_YIELD) {
            // A dead coroutine keeps its stack: the error can be looked at
            // where it was raised.
            if (core->onUncaughtError)
                core->onUncaughtError(co, lua_gettop(co), 0);
            throw LuaError("coroutine: " + ErrorText(co));
        }
        // Catches a coroutine that was asked to stop during this very step, before it begins
        // another wait.
        if (data->stopRequested.count(co))
            break;
        // The wait must be read before the stack is cleared, since the yielded values live there.
        Wait w = ReadWait(*data, co);
        lua_settop(co, 0);
        switch (w.kind) {
        case Wait::NextFrame: co_await Engine::NextFrame{}; break;
        case Wait::Seconds: co_await Engine::WaitSeconds{w.seconds}; break;
        case Wait::FixedStep: co_await Engine::WaitFixedStep{}; break;
        case Wait::EndOfFrame: co_await Engine::WaitEndOfFrame{}; break;
        case Wait::Operation: co_await w.operation; break;
        case Wait::Coroutine: co_await Engine::WaitRoutine{w.routine}; break;
        case Wait::Until: {
            // Awaited as a named value: GCC destroys a non-trivial temporary
            // of a co_await expression twice.
            Engine::WaitUntil until{std::move(w.until)};
            co_await until;
            break;
        }
        }
    }
}

} // namespace

// Lists the unfinished coroutines in no particular order, or nothing if the state is closed or was
// never opened for coroutines. The pointers don't keep their threads alive.
std::vector<lua_State*> HostedCoroutines(State& state)
{
    std::vector<lua_State*> out;
    lua_State* L = state.L();
    if (!L)
        return out;
    lua_pushlightuserdata(L, &kCoroutinesKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* data = static_cast<Coroutines*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (data)
        for (const auto& [co, routine] : data->routines)
            out.push_back(co);
    return out;
}

void detail::AddAwaitable(AwaitableReader reader) { Awaitables().push_back(reader); }

void OpenCoroutines(State& state, Engine::Component& host)
{
    lua_State* L = state.L();
    if (!L)
        throw LuaError("the Lua state is closed");
    auto data = std::make_shared<Coroutines>();
    data->core = state.Core();
    data->host = &host;
    // The core keeps the data alive, which lets the registry and the script functions hold it as a
    // raw pointer.
    state.Core()->owned.push_back(data);

    detail::StackGuard guard(L);
    if (luaL_loadbuffer(L, WAITS, std::char_traits<char>::length(WAITS), "=coroutines") != 0)
        throw LuaError(std::string("coroutines: ") + lua_tostring(L, -1));
    // The order must match the local names on the first line of WAITS, or the waits would be
    // swapped.
    for (char* marker : {&kSeconds, &kFixedStep, &kEndOfFrame, &kValue})
        lua_pushlightuserdata(L, marker);
    detail::ProtectedCall(*state.Core(), L, 4, 0);

    Coroutines* raw = data.get();
    lua_pushlightuserdata(L, &kCoroutinesKey);
    lua_pushlightuserdata(L, raw);
    lua_rawset(L, LUA_REGISTRYINDEX);
    Library(state, "_G", "Functions in the global table.")
        .Note("WaitForSeconds", "function", "(number)", "Inside a coroutine: waits that many seconds of scaled time.")
        .Note("WaitForFixedUpdate", "function", "()", "Inside a coroutine: waits for the next physics step.")
        .Note("WaitForEndOfFrame", "function", "()", "Inside a coroutine: waits for the end of the frame.")
        .Note("Yield", "function", "(value?)", "Inside a coroutine: waits a frame, or until the operation or coroutine given is done.")
        .Raw("StartCoroutine", "(function, ...): thread", "Runs fn(...) as a coroutine hosted by the Lua manager; returns the coroutine.",
             [raw, weak = std::weak_ptr<Coroutines>(data)](lua_State* L) -> int {
                 // Run gets a shared pointer because Forget still needs the data when a suspended
                 // routine is destroyed after the core.
                 auto self = weak.lock();
                 if (!lua_isfunction(L, 1))
                     throw LuaError("function expected, got " + std::string(luaL_typename(L, 1)));
                 Engine::Component* host = raw->host.Get();
                 if (!host)
                     throw LuaError("the coroutine host has been destroyed");
                 int nargs = lua_gettop(L) - 1;
                 lua_State* co = lua_newthread(L);
                 Reference thread = Reference::FromStack(L, -1);
                 // For StartCoroutine(f, 1, 2) nargs is 2 and the stack is f, 1, 2, thread. The
                 // insert makes it thread, f, 1, 2, and the move takes the top three to the new
                 // thread, leaving the thread as the result.
                 lua_insert(L, 1);
                 lua_xmove(L, co, nargs + 1);
                 // Known before its first step runs, so that it can stop itself.
                 raw->routines[co] = {raw->host, 0};
                 Engine::RoutineId id = host->StartRoutine(Run(self, std::move(thread), co, nargs));
                 // Looked up again because the coroutine may already have ended in its first step,
                 // in which case Forget has erased the entry.
                 auto it = raw->routines.find(co);
                 // An id of 0 means the host didn't start the routine: the early entry is dropped
                 // and the script gets nil.
                 if (id == 0) {
                     if (it != raw->routines.end())
                         raw->routines.erase(it);
                     lua_pushnil(L);
                     return 1;
                 }
                 if (it != raw->routines.end())
                     it->second.second = id;
                 lua_settop(L, 1);
                 return 1;
             })
        .Raw("StopCoroutine", "(thread)", "Stops a coroutine at its next wait.", [raw](lua_State* L) -> int {
            if (lua_type(L, 1) != LUA_TTHREAD)
                throw LuaError("coroutine expected, got " + std::string(luaL_typename(L, 1)));
            lua_State* co = lua_tothread(L, 1);
            auto it = raw->routines.find(co);
            if (it == raw->routines.end())
                return 0;
            // Copied out of the map, because stopping the routine can erase the entry while owner
            // and id are still in use.
            auto [owner, id] = it->second;
            // A coroutine that is running (it stops itself, or it resumed the
            // one asking) ends at its next wait instead of waiting.
            raw->stopRequested.insert(co);
            // An id of 0 means the coroutine is still in its first step, before StartRoutine has
            // returned; the request recorded above is then what ends it.
            if (Engine::Component* host = owner.Get(); host && id != 0)
                host->StopRoutine(id);
            return 0;
        });
}

} // namespace LuaRT
