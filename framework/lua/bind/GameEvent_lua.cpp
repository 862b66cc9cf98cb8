// GameEvent: the ids of the events the client itself knows.
//   EventDispatcher.DispatchEvent(GameEvent.LOADING_END)
#include "framework/lua/bind/Bindings.h"

#include "framework/boot/GameEvent.h"
#include "luart/Binder.h"

namespace KWFramework::bind {

// Publishes the client's event ids to scripts as the GameEvent enum. Each value comes from the C++
// constant, so a script that passes one to EventDispatcher as its integer eventId uses the same
// number as the client's code.
void BindGameEvent(LuaRT::State& state)
{
    // A constant added in C++ stays unknown to scripts until it gets its own Value line here.
    LuaRT::Enum(state, "GameEvent", "Ids of the events the client itself dispatches.")
        .Value("REBOOT_GAME", "Reboots the client (patch check, scripts again).", GameEvent::REBOOT_GAME)
        .Value("LOADING_START", "The loading view appears.", GameEvent::LOADING_START)
        .Value("LOADING_PROGRESS", "Loading progress, a number from 0 to 1.", GameEvent::LOADING_PROGRESS)
        .Value("UPDATE_MESSAGE", "A text for the loading view.", GameEvent::UPDATE_MESSAGE)
        .Value("UPDATE_PROGRESS", "Patch download progress.", GameEvent::UPDATE_PROGRESS)
        .Value("LOADING_END", "The loading view goes.", GameEvent::LOADING_END)
        .Value("ASSET_LOAD_FAILED",
               "A bundle load failed (asset, sprite sheet, scene or manifest); the data is an AssetLoadFailure.",
               GameEvent::ASSET_LOAD_FAILED);
}

} // namespace KWFramework::bind
