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

void BindNativeBridge(LuaRT::State& state)
{
    Engine::ComponentRegistry::Register<KWNativeBridge>();
    LuaRT::Class<KWNativeBridge>(state, "KWNativeBridge")
        .Base<Engine::Component>()
        .Constant("NAME", std::string(KWNativeBridge::NAME))
        .Static("Init", [](LuaRT::Function onResult) { KWNativeBridge::Init(std::move(onResult)); })
        .Static("SendToSdk", [](const std::string& param) { KWNativeBridge::SendToSdk(param); })
        .Static("SetGameCallback",
                [](std::function<void(std::string)> callback) { KWNativeBridge::SetGameCallback({}); })
        .Static("SendToGame", [](const std::string& data) { KWNativeBridge::SendToGame(data); })
        .Method("OnResult", &KWNativeBridge::OnResult);
    LuaRT::Library(state, "NativeAdvHelper")
        .Function("GetTextureFromLocal", [](const std::string& url) { return NativeAdvHelper::GetTextureFromLocal(url); })
        .Function("SaveTextureToLocal", [](const std::string& url, const Engine::Texture& tex) {
            NativeAdvHelper::SaveTextureToLocal(url, &tex);
        });
}

} // namespace KWFramework::bind
