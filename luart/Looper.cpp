/*
 * Runs the scripts' frame functions from the engine's loop and turns what the walk returns into
 * log lines or trace spans. A Lua chunk, loaded once per state, owns the lists and the code that
 * walks them; the C++ class keeps handles to those lists and functions and calls them with a list
 * as self. A run takes the plain walk, or the timed one while the trace records, and both hand
 * back a table of error strings, or nil when no call failed. The timed walk prefers a clock that
 * has to be prepared while the state is being opened, before the FFI is taken away from scripts.
 */
#include "luart/Looper.h"

#include "engine/core/Log.h"
#include "engine/core/Trace.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace LuaRT {

namespace {

// Only the address counts: it is the registry key under which Of finds the state's FrameEvents
// again.
char kEventsKey;

// Indexed by int(FramePhase), so the order has to match the enum, as must the order in which the
// LISTS chunk returns its three lists.
const char* PHASE_NAMES[] = {"Update", "LateUpdate", "FixedUpdate"};

// The lists: parallel arrays (function, owner, enabled, id, and the source
// of the function once a traced walk asked for it) walked by index.
// Removal leaves a hole that later compaction closes, so removing many
// entries stays linear and a run never sees its arrays move. For the traced
// walk a list also keeps its runs: where each stretch of entries of one
// script starts, up to entry `covered`; entries added later extend them,
// compaction (which moves entries) drops them.
const char* LISTS = R"LUA(
local xpcall, type, error, setmetatable = xpcall, type, error, setmetatable
local dtraceback = debug.traceback
local _, observe = ...

-- The walks' message handler: an error no script caught is told to the
-- state's observer (a debugger stops there) while its stack still stands.
local function traceback(m)
  observe(m)
  return dtraceback(m, 2)
end

local List = {}
List.__index = List

local function compact(list)
  local fns, owners, on, ids, srcs, slot = list.fns, list.owners, list.on, list.ids, list.srcs, list.slot
  local n, j = list.n, 0
  for i = 1, n do
    local id = ids[i]
    if id then
      j = j + 1
      if j ~= i then
        fns[j], owners[j], on[j], ids[j], srcs[j] = fns[i], owners[i], on[i], id, srcs[i]
        slot[id] = j
      end
    end
  end
  for i = j + 1, n do fns[i], owners[i], on[i], ids[i], srcs[i] = nil, nil, nil, nil, nil end
  list.n, list.holes = j, 0
  list.runs, list.covered = 0, 0
end

function List:Add(fn, owner)
  if type(fn) ~= "function" then error(self.name .. ":Add: function expected, got " .. type(fn), 2) end
  local n, id = self.n + 1, self.last + 1
  self.n, self.last = n, id
  self.fns[n], self.owners[n], self.on[n], self.ids[n], self.srcs[n] = fn, owner, true, id, false
  self.slot[id] = n
  return id
end

function List:Remove(id)
  local i = self.slot[id]
  if not i then return false end
  self.slot[id] = nil
  self.fns[i], self.owners[i], self.on[i], self.ids[i], self.srcs[i] = false, false, false, false, false
  self.holes = self.holes + 1
  if not self.running and self.holes * 2 >= self.n then compact(self) end
  return true
end

function List:SetEnabled(id, enabled)
  local i = self.slot[id]
  if i then self.on[i] = enabled and true or false end
end

function List:Count() return self.n - self.holes end

function List:Run()
  local fns, owners, on = self.fns, self.owners, self.on
  local errors
  self.running = true
  for i = 1, self.n do
    if on[i] then
      local ok, err = xpcall(fns[i], traceback, owners[i])
      if not ok then
        errors = errors or {}
        errors[#errors + 1] = tostring(err)
      end
    end
  end
  self.running = false
  if self.holes > 0 and self.holes * 4 >= self.n then compact(self) end
  return errors
end

-- The same walk, timed: per script (the source of each function) the time
-- spent and the number of calls. now() is the trace clock in microseconds.
-- The walk goes run by run, each run the untraced walk's loop over its
-- stretch: the clock is read where the script changes, not around every
-- call, and nothing is looked up per call (a run of 10,000 behaviours of
-- one script costs two readings).
local getinfo = debug.getinfo
local gcArmed = false
local function armGc(mark)
  local sentinel = newproxy(true)
  -- Collected at the end of each garbage collection cycle, and re-armed.
  getmetatable(sentinel).__gc = function() mark(collectgarbage("count")) armGc(mark) end
end

-- The runs over the entries added since the last call. Each entry's source
-- is asked once and kept beside it; a hole joins the run before it.
local function extend(list)
  local fns, srcs, runAt, runSrc = list.fns, list.srcs, list.runAt, list.runSrc
  local r, n = list.runs, list.n
  for i = list.covered + 1, n do
    local fn = fns[i]
    if fn then
      local src = srcs[i]
      if not src then
        src = getinfo(fn, "S").short_src
        srcs[i] = src
      end
      if r == 0 or runSrc[r] ~= src then
        r = r + 1
        runAt[r], runSrc[r] = i, src
      end
    end
  end
  list.runs, list.covered = r, n
end

-- A clock the JIT compiles into the loop (a C function call would stop it):
-- monotonic microseconds through the FFI where there is one, made with the
-- state.
local fastNow = ...

function List:RunTraced(now, markGc)
  if not gcArmed then gcArmed = true armGc(markGc) end
  now = fastNow or now
  if self.covered < self.n then extend(self) end
  local fns, owners, on, runAt, runSrc = self.fns, self.owners, self.on, self.runAt, self.runSrc
  local runs, covered = self.runs, self.covered
  local errors
  local spent, calls = {}, {}
  self.running = true
  local t = now()
  for r = 1, runs do
    local last = r < runs and runAt[r + 1] - 1 or covered
    local c = 0
    for i = runAt[r], last do
      if on[i] then
        c = c + 1
        local ok, err = xpcall(fns[i], traceback, owners[i])
        if not ok then
          errors = errors or {}
          errors[#errors + 1] = tostring(err)
        end
      end
    end
    local t1 = now()
    if c > 0 then
      local src = runSrc[r]
      spent[src] = (spent[src] or 0) + (t1 - t)
      calls[src] = (calls[src] or 0) + c
    end
    t = t1
  end
  self.running = false
  if self.holes > 0 and self.holes * 4 >= self.n then compact(self) end
  return errors, spent, calls
end

local function new(name)
  return setmetatable({name = "FrameEvents." .. name, fns = {}, owners = {}, on = {}, ids = {}, srcs = {}, slot = {},
                       runAt = {}, runSrc = {}, runs = 0, covered = 0, n = 0, last = 0, holes = 0,
                       running = false}, List)
end

FrameEvents = {Update = new("Update"), LateUpdate = new("LateUpdate"), FixedUpdate = new("FixedUpdate")}
return FrameEvents.Update, FrameEvents.LateUpdate, FrameEvents.FixedUpdate, List.Add, List.Remove,
       List.SetEnabled, List.Run, List.RunTraced
)LUA";

// Registry key, by address, of the clock function that PrepareClock stores and PushClock reads.
char kClockKey;

// Gives a function returning microseconds, or nil on Windows, without the FFI, or when the struct
// or the function cannot be reached; the trial call finds that out before a walk depends on it.
// One struct is allocated up front and refilled at each reading. A reading of 2 s and 500000 ns
// becomes 2000500.
const char* CLOCK = R"LUA(
local ok, ffi = pcall(require, "ffi")
if ok and ffi.os ~= "Windows" then
  pcall(ffi.cdef, "typedef struct { long tv_sec; long tv_nsec; } kw_trace_timespec;"
               .. "int clock_gettime(int clock, kw_trace_timespec* out);")
  local fine, ts = pcall(ffi.new, "kw_trace_timespec")
  if fine and pcall(ffi.C.clock_gettime, 1, ts) then
    local C, tonumber = ffi.C, tonumber
    return function()
      C.clock_gettime(1, ts)
      return tonumber(ts.tv_sec) * 1e6 + tonumber(ts.tv_nsec) * 1e-3
    end
  end
end
return nil
)LUA";

} // namespace

namespace detail {

// Has to run before CloseNativeAccess, since the chunk's require("ffi") finds nothing once the
// module has been removed. The function it returns keeps ffi.C as an upvalue and so goes on
// working afterwards.
void PrepareClock(lua_State* L)
{
    // The key goes first so that the stack reads key, value for lua_rawset, whichever way the next
    // lines end.
    lua_pushlightuserdata(L, &kClockKey);
    if (luaL_loadbuffer(L, CLOCK, std::strlen(CLOCK), "=trace clock") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        // On failure the error message sits where the clock would be. Replacing it with nil keeps
        // the stack in shape, and setting nil leaves the registry without an entry.
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// Pushes exactly one value: the clock, or nil when there is none. Nil makes the timed walk fall
// back on the now function passed to it.
void PushClock(lua_State* L)
{
    lua_pushlightuserdata(L, &kClockKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
}

} // namespace detail

// Runs the LISTS chunk and sorts its eight results by position. The handles are taken once, so a
// script that later assigns something else to the FrameEvents global does not change what C++
// calls.
FrameEvents::FrameEvents(State& state) : m_Core(state.Core())
{
    lua_State* L = state.Thread();
    std::vector<Value> results;
    {
        detail::StackGuard guard(L);
        state.LoadChunk(LISTS, "=frame events");
        // The chunk reads its arguments by position, the clock first and the error observer
        // second; a nil clock still has to fill its place.
        detail::PushClock(L);
        detail::PushUncaughtErrorObserver(L, *m_Core);
        detail::ProtectedCall(*m_Core, L, 2, LUA_MULTRET);
        for (int i = guard.Top() + 1; i <= lua_gettop(L); ++i)
            results.push_back(Value::FromStack(L, i));
    }
    // Results 0 to 2 are the lists in FramePhase order, 3 to 7 the functions. A change to the
    // chunk's return statement has to be matched here.
    for (int i = 0; i < 3; ++i)
        m_Lists[i] = results[std::size_t(i)].As<Table>();
    m_Add = results[3].As<Function>();
    m_Remove = results[4].As<Function>();
    m_SetEnabled = results[5].As<Function>();
    m_Run = results[6].As<Function>();
    m_RunTraced = results[7].As<Function>();
}

// One instance per state: the first call builds it, later ones find it through the registry. The
// instance holds the core and the core's owned list holds the instance, a cycle that closing the
// state ends by clearing that list.
std::shared_ptr<FrameEvents> FrameEvents::Of(State& state)
{
    lua_State* L = state.L();
    if (!L)
        throw LuaError("the Lua state is closed");
    lua_pushlightuserdata(L, &kEventsKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    // With no entry yet the value is nil, for which lua_touserdata gives a null pointer, and the
    // code goes on to build the instance.
    auto* known = static_cast<std::shared_ptr<FrameEvents>*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (known)
        return *known;
    auto events = std::make_shared<FrameEvents>(state);
    // The registry stores a raw pointer to this inner shared_ptr. It lives in its own allocation,
    // so its address holds when the owned vector grows, and it must stay in that vector as long as
    // the registry can be read.
    auto holder = std::make_shared<std::shared_ptr<FrameEvents>>(events);
    state.Core()->owned.push_back(holder);
    lua_pushlightuserdata(L, &kEventsKey);
    lua_pushlightuserdata(L, holder.get());
    lua_rawset(L, LUA_REGISTRYINDEX);
    return events;
}

// Ids count up from 1 within a phase and are not reused after a removal, so a stale id cannot hit
// a newer entry. An id means nothing without its phase.
int FrameEvents::Add(FramePhase phase, const Function& fn, const Table& owner)
{
    return m_Add.Call<int>(m_Lists[int(phase)], fn, owner);
}

// On a closed state this answers false without touching Lua, so an owner may still remove its
// entries during teardown. With eight entries outside a run, the fourth removal compacts the list
// (4 * 2 >= 8); during a run compaction waits for the end, where two holes are enough (2 * 4 >=
// 8).
bool FrameEvents::Remove(FramePhase phase, int id)
{
    if (!m_Core->L)
        return false;
    return m_Remove.Call<bool>(m_Lists[int(phase)], id);
}

// The walk reads the flag as it reaches an entry, so disabling one that lies further on skips it
// in the same run. An unknown id is ignored.
void FrameEvents::SetEnabled(FramePhase phase, int id, bool enabled)
{
    m_SetEnabled.Call(m_Lists[int(phase)], id, enabled);
}

// Counts disabled entries too, but not removed ones: n is 10 with 3 holes gives 7.
std::size_t FrameEvents::Count(FramePhase phase) const
{
    const Table& list = m_Lists[int(phase)];
    return std::size_t(list.Get<int>("n") - list.Get<int>("holes"));
}

namespace {

int TraceNow(lua_State* L)
{
    lua_pushnumber(L, lua_Number(Engine::Trace::Now()));
    return 1;
}

// Called from the sentinel's finalizer, which is armed by the first timed walk and then re-arms
// itself. It therefore keeps firing after recording stops, hence the test. Argument 1 is Lua's
// memory in KB.
int TraceGcCycle(lua_State* L)
{
    if (Engine::Trace::IsOn())
        Engine::Trace::Instant("Lua GC cycle", "lua", {{"memoryKB", std::to_string(lua_tonumber(L, 1))}});
    return 0;
}

// Anything but a table, such as the nil of a run without failures, adds nothing. A negative idx
// works because each round pops what it pushed before the index is used again.
void ReadErrors(lua_State* L, int idx, std::vector<std::string>& errors)
{
    if (!lua_istable(L, idx))
        return;
    int n = int(lua_objlen(L, idx));
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, idx, i);
        errors.emplace_back(lua_isstring(L, -1) ? lua_tostring(L, -1) : "(error)");
        lua_pop(L, 1);
    }
}

} // namespace

std::vector<std::string> FrameEvents::RunTraced(FramePhase phase)
{
    std::vector<std::string> errors;
    lua_State* L = m_Core->Thread();
    detail::StackGuard guard(L);
    // Read before the walk to place the spans on the trace's own time line. The Lua clock may
    // count from another origin, which does no harm because only differences between its readings
    // come back.
    const std::uint64_t start = Engine::Trace::Now();
    m_RunTraced.Push(L);
    m_Lists[int(phase)].Push(L);
    lua_pushcfunction(L, TraceNow);
    lua_pushcfunction(L, TraceGcCycle);
    detail::ProtectedCall(*m_Core, L, 3, 3);
    ReadErrors(L, -3, errors);
    // One span per script, laid end to end from the phase's start: their
    // lengths are the sums, their order the scripts' names.
    std::map<std::string, std::pair<double, double>> perScript;
    // Absolute positions, because the traversal below pushes values and would shift negative ones.
    const int spentIdx = lua_gettop(L) - 1, callsIdx = lua_gettop(L);
    if (lua_istable(L, spentIdx) && lua_istable(L, callsIdx)) {
        lua_pushnil(L);
        while (lua_next(L, spentIdx) != 0) {
            // key at -2, time spent at -1
            if (lua_type(L, -2) == LUA_TSTRING) {
                // A copy of the key, as lua_rawget replaces it with the call count while lua_next
                // still needs the original. The stack is then key at -3, time at -2, count at -1.
                lua_pushvalue(L, -2);
                lua_rawget(L, callsIdx);
                perScript[lua_tostring(L, -3)] = {lua_tonumber(L, -2), lua_tonumber(L, -1)};
                lua_pop(L, 1);
            }
            // Drops the time and leaves the key, from which lua_next continues.
            lua_pop(L, 1);
        }
    }
    std::uint64_t at = start;
    const std::string prefix = std::string("Lua ") + PHASE_NAMES[int(phase)] + ": ";
    for (const auto& [script, spentAndCalls] : perScript) {
        // A negative double has no defined conversion to an unsigned integer, so it is raised to
        // zero first. Fractions are cut: 12.7 becomes 12.
        const auto spent = std::uint64_t(std::max(0.0, spentAndCalls.first));
        Engine::Trace::Complete(prefix + script, "lua", at, spent,
                                {{"calls", std::to_string(std::uint64_t(spentAndCalls.second))}});
        // Starting at 1000, scripts that took 30 and 20 get spans at 1000 and 1030. A span's
        // length is measured; its position does not tell when the script ran.
        at += spent;
    }
    // Lua reports whole kilobytes and the remaining bytes separately: 2048 and 512 give 2048.5.
    Engine::Trace::Counter("Lua memory KB", double(lua_gc(L, LUA_GCCOUNT, 0)) + lua_gc(L, LUA_GCCOUNTB, 0) / 1024.0);
    return errors;
}

std::vector<std::string> FrameEvents::Run(FramePhase phase)
{
    std::vector<std::string> errors;
    if (!m_Core->L)
        return errors;
    // Comes after the test for a closed state, which RunTraced does not repeat.
    if (Engine::Trace::IsOn()) [[unlikely]]
        return RunTraced(phase);
    lua_State* L = m_Core->Thread();
    detail::StackGuard guard(L);
    m_Run.Push(L);
    m_Lists[int(phase)].Push(L);
    detail::ProtectedCall(*m_Core, L, 1, 1);
    if (lua_istable(L, -1)) {
        int n = int(lua_objlen(L, -1));
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, -1, i);
            // The text is copied before the pop, since Lua may free a string that is no longer on
            // the stack.
            errors.emplace_back(lua_isstring(L, -1) ? lua_tostring(L, -1) : "(error)");
            lua_pop(L, 1);
        }
    }
    return errors;
}

// Script errors arrive as strings in the result; the catch is for a LuaError thrown by the
// crossing itself, which is logged here so that it does not pass into the engine's frame loop.
// Without a state the phase does nothing.
void LuaLooper::Run(FramePhase phase)
{
    if (!m_Events)
        return;
    try {
        for (const std::string& error : m_Events->Run(phase))
            Engine::Log::Errorf("LuaLooper {}: {}", PHASE_NAMES[int(phase)], error);
    } catch (const LuaError& e) {
        Engine::Log::Errorf("LuaLooper {}: {}", PHASE_NAMES[int(phase)], e.what());
    }
}

} // namespace LuaRT
