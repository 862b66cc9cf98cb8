// KWNativeBridge: texts to and from the app's native side.
//   KWNativeBridge.Init(function(text) print("native says", text) end)
//   KWNativeBridge.SendToSdk(cjson.encode({cmd = "login"}))
//   print(KWNativeBridge.NAME)                    -- "NativeBridge"
// NativeAdvHelper: the ad image cache.
//   local tex = NativeAdvHelper.GetTextureFromLocal(url)    -- nil when not cached
//   NativeAdvHelper.SaveTextureToLocal(url, tex)
#include "framework/lua/bind/Bindings.h"

#include "engine/scene/SceneObject.h"
#include "framework/bridge/KWNativeBridge.h"
#include "framework/bridge/NativeAdvHelper.h"
#include "luart/Binder.h"

#include <functional>

namespace KWFramework::bind {

// The two names get different shapes: KWNativeBridge becomes a class derived from
// Engine::Component, NativeAdvHelper a plain function library without instances. The lambdas
// capture nothing, so whatever state there is stays on the C++ side.
void BindNativeBridge(LuaRT::State& state)
{
    Engine::ComponentRegistry::Register<KWNativeBridge>();
    // The Static entries need no instance and are called with a dot. OnResult is bound as a member
    // pointer, so it runs on one particular component. Init moves the script function on, which
    // leaves the C++ side to decide how long it lives.
    LuaRT::Class<KWNativeBridge>(state, "KWNativeBridge", "Texts to and from the app's native side.")
        .Base<Engine::Component>()
        .Constant("NAME", "Name of the scene object that receives the native side's texts.", std::string(KWNativeBridge::NAME))
        .Static("Init", "Connects to the native side; onResult(text) receives its texts.", [](LuaRT::Function onResult) { KWNativeBridge::Init(std::move(onResult)); })
        .Static("Connected", "Whether Init reached the native side.", [] { return KWNativeBridge::Connected(); })
        .Static("SendToSdk", "Sends one text to the native side.", [](const std::string& param) { KWNativeBridge::SendToSdk(param); })
        .Static("SetGameCallback", "Accepted from the host API and dropped.",
                [](std::function<void(std::string)> callback) { KWNativeBridge::SetGameCallback({}); })
        .Static("SendToGame", "Accepted from the host API and dropped.", [](const std::string& data) { KWNativeBridge::SendToGame(data); })
        .Method("OnResult", "Hands a text from the native side to the receiver.", &KWNativeBridge::OnResult);
    // A null image from GetTextureFromLocal reaches the script as nil, so a script has to test the
    // answer before using it.
    LuaRT::Library(state, "NativeAdvHelper", "The advertisement image cache under the persistent folder.")
        .Function("GetTextureFromLocal", "The cached image of url, or nil.", [](const std::string& url) { return NativeAdvHelper::GetTextureFromLocal(url); })
        .Function("SaveTextureToLocal", "Stores tex as PNG under url's cache name.", [](const std::string& url, const Engine::Texture& tex) {
            // The pointer comes from a reference, so the helper gets no null from here. It is
            // borrowed from the script for the call and hands over no ownership.
            NativeAdvHelper::SaveTextureToLocal(url, &tex);
        });
}

} // namespace KWFramework::bind
