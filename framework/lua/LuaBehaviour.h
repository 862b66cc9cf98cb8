#pragma once
// A scene object's behaviour written in Lua: the component holds a Lua table
// and forwards its object's lifecycle and input events to the table's
// functions, always with the table itself as the first argument (self).
//
//   component starts         "Start"                 looked up each time
//   component enabled        "OnEnable"              looked up each time
//   component disabled       "OnDisable"             looked up each time
//   component destroyed      "OnDestroy"             looked up each time
//   every frame              "Update"                cached by OnInit
//   every physics step       "FixedUpdate"           cached by OnInit
//   after all updates        "LateUpdate"            cached by OnInit
//   trigger entered / left   "OnTriggerEnter"/"OnTriggerExit" (other collider), cached
//   focus gained or lost     "OnApplicationFocus" (has focus), cached; heard while
//                            enabled on an active object (Application::ReportFocus)
//   OnOccurCollider(a, b)    "OnOccurCollider" (the two transforms), cached
//
// Nothing is forwarded until the static switch `initialize` is on; the boot
// turns it on just before Lua starts.
//
// The per-frame forwards do not cross into Lua once per behaviour: the cached
// functions join the state's frame event lists (luart's FrameEvents) with the
// table as owner, and the looper walks each list in one crossing per phase.
// An entry runs while the component is enabled on an active object; a table
// without "Update" has no entry and costs nothing per frame.
//
// Click handlers (AddClick) are kept by the name of the button's scene
// object. RemoveClick and ClearClick release the function and take the
// listener off the button, and a click already under way when that happens
// does not reach the released function either.
#include "engine/io/Application.h"
#include "engine/physics/Collider.h"
#include "engine/scene/Component.h"
#include "luart/LuaState.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace LuaRT {
class FrameEvents;
}

namespace KWFramework {

class LuaBehaviour : public Engine::Component, public Engine::TriggerListener, public Engine::FocusListener {
public:
    static constexpr const char* TYPE_NAME = "LuaBehaviour";
    // OnClick, OnClickEvent (an object) and CallSelfMethod (a function name)
    // as methods that a button's click wired in a template can call.
    static void Declare(Engine::ComponentDeclaration<LuaBehaviour>& d);

    // Forwarding is on for every instance. Off until the boot is about to
    // start Lua: objects made before then forward nothing.
    static inline bool initialize = false;

    LuaBehaviour();
    ~LuaBehaviour() override;

    // Click handlers by the name of the button's scene object.
    std::map<std::string, std::shared_ptr<LuaRT::Function>> buttons;
    // The bound table, or an empty handle.
    LuaRT::Table luaTableObject;
    LuaRT::Function updateFun;
    LuaRT::Function fixedUpdateFun;
    LuaRT::Function lateUpdateFun;
    LuaRT::Function appFocusFun;
    LuaRT::Function colliderFun;
    LuaRT::Function funcTrgExit;
    LuaRT::Function funcCollider;

    // Binds the table (unless it is empty), and with the Lua manager present
    // and `initialize` on writes its "transform" and "gameObject" fields and
    // caches its functions; then calls its "Awake". `text` is not used.
    void OnInit(const LuaRT::Table& luatable, const std::string& text = {});
    // Binds the table without caching anything and without "Awake". The
    // cached functions, if any, are called with the new table from now on.
    void setLuaScript(const LuaRT::Table& luaTable);
    const LuaRT::Table& getLuaScript() const { return luaTableObject; }

    // Calls luafunc(go) on each click of the button on go. Nothing happens
    // when either is none; a name already present, or an object without a
    // button, is an error (in the second case the handler stays entered).
    void AddClick(Engine::SceneObject* go, const LuaRT::Function& luafunc);
    void RemoveClick(Engine::SceneObject* go);
    void ClearClick();

    // The table's "OnClick" with the table only (for a button wired in a
    // scene), or with the table and go.
    void OnClick();
    void OnClickEvent(Engine::SceneObject* go);
    void OnOccurCollider(Engine::Transform* occur, Engine::Transform* source);
    // The physics step's and the application's events.
    void OnTriggerEnter(Engine::Component* other) override;
    void OnTriggerExit(Engine::Component* other) override;
    void OnApplicationFocus(bool hasFocus) override;

    // Calls the table's function `func` with the table (and t1). Nothing when
    // `initialize` is off or no table is bound; a table without the function
    // is an error naming it.
    void CallSelfMethod(std::string_view func);
    template <class T>
    void CallSelfMethod(std::string_view func, const T& t1)
    {
        if (!initialize || !luaTableObject)
            return;
        SelfMethod(func).Call(luaTableObject, t1);
    }

    // Brings every behaviour's per-frame entries in line with `initialize`
    // (for code that switches it while behaviours run; scripts writing
    // LuaBehaviour.initialize get this by themselves).
    static void ApplyInitialize();

protected:
    void OnEnable() override;
    void Start() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    struct Entries;
    LuaRT::Function SelfMethod(std::string_view func) const;
    void CacheFunctions();
    void ForgetCached();
    // Registers the cached per-frame functions with the frame events, with
    // the bound table as owner, replacing what was registered before.
    void Register();
    void Unregister();
    void SyncEnabled();
    void ReleaseClick(std::string name);

    std::unique_ptr<Entries> m_Entries;
    bool m_Live = false; // between OnEnable and OnDisable
};

} // namespace KWFramework
