// LuaBehaviour: gives a scene object behaviour written in Lua.
//   local Panel = {}
//   function Panel:Awake() end
//   function Panel:Start() end
//   function Panel:OnEnable() end
//   function Panel:OnDisable() end
//   function Panel:OnDestroy() end
//   function Panel:OnClick() end
//   function Panel:Update() self.t = (self.t or 0) + Time.deltaTime end   -- optional
//
//   local b = go:AddComponent("LuaBehaviour")
//   b:OnInit(Panel)                  -- binds, caches Update & co., calls Awake
//   b:AddClick(button.gameObject, function(go) print("clicked", go.name) end)
//   b:RemoveClick(button.gameObject) -- the function is never called again
//   b:ClearClick()
//   local t = b:getLuaScript()       -- also b.luaTableObject
//   LuaBehaviour.initialize = true   -- forwarding on for every behaviour
#include "framework/lua/bind/Bindings.h"

#include "engine/scene/SceneObject.h"
#include "framework/lua/LuaBehaviour.h"
#include "luart/Binder.h"

#include <optional>
#include <string>

namespace KWFramework::bind {

void BindLuaBehaviour(LuaRT::State& state)
{
    // Known by name, so that scripts and templates can add it.
    Engine::ComponentRegistry::Register<LuaBehaviour>();
    LuaRT::Class<LuaBehaviour>(state, "LuaBehaviour")
        .Base<Engine::Component>()
        .StaticProperty(
            "initialize", [] { return LuaBehaviour::initialize; },
            [](bool on) {
                LuaBehaviour::initialize = on;
                LuaBehaviour::ApplyInitialize();
            })
        .Property(
            "luaTableObject", [](const LuaBehaviour& b) { return b.luaTableObject; },
            [](LuaBehaviour& b, LuaRT::Table t) { b.setLuaScript(t); })
        .Method("OnInit", [](LuaBehaviour& b, LuaRT::Table luatable, std::optional<std::string> text) {
            b.OnInit(luatable, text.value_or(""));
        })
        .Method("setLuaScript", &LuaBehaviour::setLuaScript)
        .Method("getLuaScript", &LuaBehaviour::getLuaScript)
        .Method("AddClick", &LuaBehaviour::AddClick)
        .Method("RemoveClick", &LuaBehaviour::RemoveClick)
        .Method("ClearClick", &LuaBehaviour::ClearClick);
}

} // namespace KWFramework::bind
