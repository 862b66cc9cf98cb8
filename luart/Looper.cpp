#include "luart/Looper.h"

#include "engine/core/Log.h"

namespace LuaRT {

namespace {

char kEventsKey;

const char* PHASE_NAMES[] = {"Update", "LateUpdate", "FixedUpdate"};

// The lists: parallel arrays (function, owner, enabled, id) walked by index.
// Removal leaves a hole that later compaction closes, so removing many
// entries stays linear and a run never sees its arrays move.
const char* LISTS = R"LUA(
local xpcall, traceback, type, error, setmetatable = xpcall, debug.traceback, type, error, setmetatable

local List = {}
List.__index = List

local function compact(list)
  local fns, owners, on, ids, slot = list.fns, list.owners, list.on, list.ids, list.slot
  local n, j = list.n, 0
  for i = 1, n do
    local id = ids[i]
    if id then
      j = j + 1
      if j ~= i then
        fns[j], owners[j], on[j], ids[j] = fns[i], owners[i], on[i], id
        slot[id] = j
      end
    end
  end
  for i = j + 1, n do fns[i], owners[i], on[i], ids[i] = nil, nil, nil, nil end
  list.n, list.holes = j, 0
end

function List:Add(fn, owner)
  if type(fn) ~= "function" then error(self.name .. ":Add: function expected, got " .. type(fn), 2) end
  local n, id = self.n + 1, self.last + 1
  self.n, self.last = n, id
  self.fns[n], self.owners[n], self.on[n], self.ids[n] = fn, owner, true, id
  self.slot[id] = n
  return id
end

function List:Remove(id)
  local i = self.slot[id]
  if not i then return false end
  self.slot[id] = nil
  self.fns[i], self.owners[i], self.on[i], self.ids[i] = false, false, false, false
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

local function new(name)
  return setmetatable({name = "FrameEvents." .. name, fns = {}, owners = {}, on = {}, ids = {}, slot = {},
                       n = 0, last = 0, holes = 0, running = false}, List)
end

FrameEvents = {Update = new("Update"), LateUpdate = new("LateUpdate"), FixedUpdate = new("FixedUpdate")}
return FrameEvents.Update, FrameEvents.LateUpdate, FrameEvents.FixedUpdate, List.Add, List.Remove,
       List.SetEnabled, List.Run
)LUA";

} // namespace

FrameEvents::FrameEvents(State& state) : m_Core(state.Core())
{
    auto results = state.DoString(LISTS, "frame events");
    for (int i = 0; i < 3; ++i)
        m_Lists[i] = results[std::size_t(i)].As<Table>();
    m_Add = results[3].As<Function>();
    m_Remove = results[4].As<Function>();
    m_SetEnabled = results[5].As<Function>();
    m_Run = results[6].As<Function>();
}

std::shared_ptr<FrameEvents> FrameEvents::Of(State& state)
{
    lua_State* L = state.L();
    if (!L)
        throw LuaError("the Lua state is closed");
    lua_pushlightuserdata(L, &kEventsKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* known = static_cast<std::shared_ptr<FrameEvents>*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (known)
        return *known;
    auto events = std::make_shared<FrameEvents>(state);
    auto holder = std::make_shared<std::shared_ptr<FrameEvents>>(events);
    state.Core()->owned.push_back(holder);
    lua_pushlightuserdata(L, &kEventsKey);
    lua_pushlightuserdata(L, holder.get());
    lua_rawset(L, LUA_REGISTRYINDEX);
    return events;
}

int FrameEvents::Add(FramePhase phase, const Function& fn, const Table& owner)
{
    return m_Add.Call<int>(m_Lists[int(phase)], fn, owner);
}

bool FrameEvents::Remove(FramePhase phase, int id)
{
    if (!m_Core->L)
        return false;
    return m_Remove.Call<bool>(m_Lists[int(phase)], id);
}

void FrameEvents::SetEnabled(FramePhase phase, int id, bool enabled)
{
    m_SetEnabled.Call(m_Lists[int(phase)], id, enabled);
}

std::size_t FrameEvents::Count(FramePhase phase) const
{
    const Table& list = m_Lists[int(phase)];
    return std::size_t(list.Get<int>("n") - list.Get<int>("holes"));
}

std::vector<std::string> FrameEvents::Run(FramePhase phase)
{
    std::vector<std::string> errors;
    if (!m_Core->L)
        return errors;
    lua_State* L = m_Core->Thread();
    detail::StackGuard guard(L);
    m_Run.Push(L);
    m_Lists[int(phase)].Push(L);
    detail::ProtectedCall(*m_Core, L, 1, 1);
    if (lua_istable(L, -1)) {
        int n = int(lua_objlen(L, -1));
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, -1, i);
            errors.emplace_back(lua_isstring(L, -1) ? lua_tostring(L, -1) : "(error)");
            lua_pop(L, 1);
        }
    }
    return errors;
}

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
