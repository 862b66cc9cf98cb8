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
//   b:OnClick()                      -- Panel:OnClick()
//   b:OnClickEvent(button.gameObject) -- Panel:OnClick(button.gameObject)
//   b:CallSelfMethod("Refresh", 3)   -- Panel:Refresh(3); an error when Panel has no Refresh
//   b:OnOccurCollider(a.transform, b.transform) -- the cached Panel:OnOccurCollider(a, b)
//   LuaBehaviour.initialize = true   -- forwarding on for every behaviour
#include "framework/lua/bind/Bindings.h"

#include "engine/scene/SceneObject.h"
#include "engine/scene/Transform.h"
#include "framework/lua/LuaBehaviour.h"
#include "luart/Binder.h"

#include <optional>
#include <string>

namespace KWFramework::bind {

void BindLuaBehaviour(LuaRT::State& state)
{
    // Known by name, so that scripts and templates can add it.
    Engine::ComponentRegistry::Register<LuaBehaviour>();
    LuaRT::Class<LuaBehaviour>(state, "LuaBehaviour", "A component whose behaviour is a Lua table (Awake, Start, OnEnable, OnDisable, OnDestroy, Update, ...).")
        .Base<Engine::Component>()
        .StaticProperty(
            "initialize", "Forwarding of the per-frame functions on for every behaviour.", [] { return LuaBehaviour::initialize; },
            [](bool on) {
                LuaBehaviour::initialize = on;
                LuaBehaviour::ApplyInitialize();
            })
        .Property(
            "luaTableObject", "The Lua table the behaviour forwards to.", [](const LuaBehaviour& b) { return b.luaTableObject; },
            [](LuaBehaviour& b, LuaRT::Table t) { b.setLuaScript(t); })
        .Method("OnInit", "Binds the table, caches its per-frame functions and calls its Awake.", [](LuaBehaviour& b, LuaRT::Table luatable, std::optional<std::string> text) {
            b.OnInit(luatable, text.value_or(""));
        })
        .Method("setLuaScript", "Binds the table without calling Awake.", &LuaBehaviour::setLuaScript)
        .Method("getLuaScript", "The bound table.", &LuaBehaviour::getLuaScript)
        .Method("AddClick", "Calls fn(go) on each click of the button on go.", &LuaBehaviour::AddClick)
        .Method("RemoveClick", "Removes the click function of go.", &LuaBehaviour::RemoveClick)
        .Method("ClearClick", "Removes every click function.", &LuaBehaviour::ClearClick)
        .Method("OnClick", "Calls the table's OnClick with the table only.", &LuaBehaviour::OnClick)
        .Method("OnClickEvent", "Calls the table's OnClick with the table and go.", &LuaBehaviour::OnClickEvent)
        .Method("OnOccurCollider", "Calls the cached OnOccurCollider with the table and the two transforms.",
                &LuaBehaviour::OnOccurCollider)
        // One overload taking an optional value: a script's nil for t1 is
        // passed on as nil, as the two-argument form would.
        .Method("CallSelfMethod", "Calls the table's function func with the table (and t1); an error when it has none.",
                [](LuaBehaviour& b, const std::string& func, std::optional<LuaRT::Value> t1) {
                    if (t1)
                        b.CallSelfMethod(func, *t1);
                    else
                        b.CallSelfMethod(func);
                });
}

} // namespace KWFramework::bind
