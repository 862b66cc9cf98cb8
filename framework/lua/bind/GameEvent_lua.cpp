// GameEvent: the ids of the events the client itself knows.
//   EventDispatcher.DispatchEvent(GameEvent.LOADING_END)
#include "framework/lua/bind/Bindings.h"

#include "framework/boot/GameEvent.h"
#include "luart/Binder.h"

namespace KWFramework::bind {

void BindGameEvent(LuaRT::State& state)
{
    LuaRT::Enum(state, "GameEvent")
        .Value("REBOOT_GAME", GameEvent::REBOOT_GAME)
        .Value("LOADING_START", GameEvent::LOADING_START)
        .Value("LOADING_PROGRESS", GameEvent::LOADING_PROGRESS)
        .Value("UPDATE_MESSAGE", GameEvent::UPDATE_MESSAGE)
        .Value("UPDATE_PROGRESS", GameEvent::UPDATE_PROGRESS)
        .Value("LOADING_END", GameEvent::LOADING_END);
}

} // namespace KWFramework::bind
