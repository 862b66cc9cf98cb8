// EventDispatcher: the framework's event bus. Handlers are Lua functions; a
// listener is any Lua value (usually the table that owns the handlers) and
// serves only as an identity, so RemoveEvent withdraws what that value
// registered.
//   local panel = {}
//   EventDispatcher.RegisterEvent(GameEvent.UPDATE_PROGRESS, panel, function(data)
//     panel.value = tonumber(data)
//   end)
//   EventDispatcher.DispatchEvent(GameEvent.UPDATE_PROGRESS, "0.5")
//   EventDispatcher.RemoveEvent(panel)        -- its first registration per id
//   EventDispatcher.RegisterCommonEvent(1000, function(data) print(data) end)
//   EventDispatcher.RemoveCommonEvent()
//
// Data crosses as it is: nil, booleans, numbers and texts reach C++
// handlers as such (AppView shows their text form), and any other value (a
// table) comes back to Lua handlers as the very same value. What the client
// raises with an object of its own reaches Lua handlers as that object
// (GameEvent.ASSET_LOAD_FAILED: an AssetLoadFailure).
//
// Registrations belong to the state that made them: when it closes (a
// reboot makes a new one) they all leave the bus. The scripts' owner-less
// registrations are owned by one identity per state, so RemoveCommonEvent
// withdraws the scripts' own, never a closed state's or the client's.
#include "framework/lua/bind/Bindings.h"

#include "framework/boot/EventDispatcher.h"
#include "framework/bundles/AssetLoadFailure.h"
#include "luart/Binder.h"

#include <memory>
#include <string>
#include <vector>

namespace KWFramework::bind {

namespace {

char kListenersKey;
const char* LISTENER_BOX = "KWFramework.EventListener";

struct LuaListener : IEventListener {};

using ListenerPtr = std::shared_ptr<LuaListener>;

// The identities one state made, withdrawn from the bus when it closes.
struct StateListeners {
    ListenerPtr common = std::make_shared<LuaListener>();
    std::vector<std::weak_ptr<LuaListener>> made;

    void RemoveAll()
    {
        EventDispatcher::RemoveAllEvents(common.get());
        for (const auto& weak : made)
            if (ListenerPtr identity = weak.lock())
                EventDispatcher::RemoveAllEvents(identity.get());
        made.clear();
    }
};

int ListenerBoxGc(lua_State* L)
{
    static_cast<ListenerPtr*>(lua_touserdata(L, 1))->~ListenerPtr();
    return 0;
}

// The table from listener values to their C++ identity, weak in its keys: a
// listener the scripts dropped takes its entry along. Registrations hold the
// identity themselves, so it is not reused while the bus still names it.
void PushListeners(lua_State* L)
{
    lua_pushlightuserdata(L, &kListenersKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushlightuserdata(L, &kListenersKey);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// The identity of the listener value; made on first use when create is set,
// else null for a value that never registered.
ListenerPtr ListenerOf(lua_State* L, StateListeners* made, const LuaRT::Value& listener, bool create)
{
    LuaRT::StackGuard guard(L);
    PushListeners(L);
    int table = lua_gettop(L);
    listener.Push(L);
    lua_pushvalue(L, -1);
    lua_rawget(L, table);
    if (auto* box = static_cast<ListenerPtr*>(lua_touserdata(L, -1)))
        return *box;
    if (!create)
        return nullptr;
    lua_pop(L, 1);
    auto* box = static_cast<ListenerPtr*>(lua_newuserdata(L, sizeof(ListenerPtr)));
    new (box) ListenerPtr(std::make_shared<LuaListener>());
    if (luaL_newmetatable(L, LISTENER_BOX)) {
        lua_pushcfunction(L, ListenerBoxGc);
        lua_setfield(L, -2, "__gc");
    }
    lua_setmetatable(L, -2);
    ListenerPtr identity = *box;
    lua_rawset(L, table);
    // Identities that registered nothing expire; drop those before adding.
    std::erase_if(made->made, [](const auto& weak) { return weak.expired(); });
    made->made.push_back(identity);
    return identity;
}

std::string TextOf(lua_State* L, const LuaRT::Value& value)
{
    LuaRT::StackGuard guard(L);
    lua_getglobal(L, "tostring");
    value.Push(L);
    if (lua_pcall(L, 1, 1, 0) != 0 || !lua_isstring(L, -1))
        return luaL_typename(L, -1);
    return lua_tostring(L, -1);
}

EventData ToEventData(lua_State* L, const LuaRT::Value& data)
{
    switch (data.Type()) {
    case LUA_TNIL: return {};
    case LUA_TBOOLEAN: return data.As<bool>();
    case LUA_TNUMBER: return data.As<double>();
    case LUA_TSTRING: return data.As<std::string>();
    default:
        return EventData::Opaque{std::make_shared<LuaRT::Value>(data), typeid(LuaRT::Value), TextOf(L, data)};
    }
}

IEventHander ToHandler(LuaRT::Function handler, ListenerPtr listener)
{
    return [handler = std::move(handler), listener = std::move(listener)](const EventData& data) {
        if (!handler.IsStateOpen())
            return;
        if (data.IsEmpty())
            handler.Call(nullptr);
        else if (const bool* b = data.AsBool())
            handler.Call(*b);
        else if (const double* d = data.AsNumber())
            handler.Call(*d);
        else if (const std::string* s = data.AsString())
            handler.Call(*s);
        else if (const auto* o = data.AsOpaque()) {
            const auto* value = o->type == typeid(LuaRT::Value) ? static_cast<const LuaRT::Value*>(o->object.get()) : nullptr;
            if (value && value->SameState(handler))
                handler.Call(*value);
            else if (o->type == typeid(AssetLoadFailure))
                handler.Call(std::static_pointer_cast<AssetLoadFailure>(o->object));
            else
                handler.Call(o->text);
        }
    };
}

} // namespace

void BindEventDispatcher(LuaRT::State& state)
{
    auto listeners = std::make_shared<StateListeners>();
    state.OnClose([listeners] { listeners->RemoveAll(); });
    StateListeners* made = listeners.get();
    LuaRT::Library(state, "EventDispatcher", "The client's event bus: integer ids, handlers in registration order, "
                                              "each owned by a listener value.")
        .Function("RegisterEvent", "Adds handler under eventId, owned by listener (any value, usually a table).",
                  [made](lua_State* L, int eventId, LuaRT::Value listener, LuaRT::Function handler) {
                      if (listener.IsNil())
                          throw LuaRT::LuaError("a listener is needed (RegisterCommonEvent registers without one)");
                      if (!handler)
                          throw LuaRT::LuaError("a handler function is needed");
                      ListenerPtr identity = ListenerOf(L, made, listener, true);
                      IEventListener* owner = identity.get();
                      EventDispatcher::RegisterEvent(eventId, owner, ToHandler(std::move(handler), std::move(identity)));
                  })
        .Function("RegisterCommonEvent", "Adds handler under eventId without a listener of its own.",
                  [listeners](int eventId, LuaRT::Function handler) {
                      if (!handler)
                          throw LuaRT::LuaError("a handler function is needed");
                      EventDispatcher::RegisterEvent(eventId, listeners->common.get(),
                                                     ToHandler(std::move(handler), listeners->common));
                  })
        .Function("RemoveEvent", "Withdraws, under every id, the first registration of listener.",
                  [made](lua_State* L, LuaRT::Value listener) {
                      if (listener.IsNil())
                          return;
                      if (ListenerPtr identity = ListenerOf(L, made, listener, false))
                          EventDispatcher::RemoveEvent(identity.get());
                  })
        .Function("RemoveCommonEvent",
                  "Withdraws, under every id, the first registration these scripts made with RegisterCommonEvent.",
                  [made] { EventDispatcher::RemoveEvent(made->common.get()); })
        .Function("DispatchEvent", "Calls the handlers of eventId with data (nil, boolean, number, text or any value).",
                  [](lua_State* L, int eventId, std::optional<LuaRT::Value> data) {
                      EventDispatcher::DispatchEvent(eventId, data ? ToEventData(L, *data) : EventData());
                  });
}

} // namespace KWFramework::bind
