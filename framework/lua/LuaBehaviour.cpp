#include "framework/lua/LuaBehaviour.h"

#include "engine/scene/SceneObject.h"
#include "engine/ui/Button.h"
#include "framework/boot/Main.h"
#include "framework/lua/LuaManager.h"
#include "luart/Looper.h"

#include <exception>
#include <stdexcept>
#include <unordered_set>

namespace KWFramework {

namespace {

constexpr LuaRT::FramePhase PHASES[3] = {LuaRT::FramePhase::Update, LuaRT::FramePhase::FixedUpdate,
                                         LuaRT::FramePhase::LateUpdate};

// Behaviours with frame event entries, for ApplyInitialize.
std::unordered_set<LuaBehaviour*>& WithEntries()
{
    // Never destroyed: components may outlive static destruction order.
    static auto* set = new std::unordered_set<LuaBehaviour*>();
    return *set;
}

} // namespace

struct LuaBehaviour::Entries {
    struct Click {
        Engine::Handle<Engine::Button> button;
        Engine::ListenerId id = 0;
    };
    // The state the entries live in; once it has closed they are gone with
    // it and nothing here may call into it.
    LuaRT::StateWatch state;
    std::shared_ptr<LuaRT::FrameEvents> events;
    int ids[3] = {0, 0, 0}; // in the order of PHASES; 0: none
    bool on = true;         // entries start enabled when added
    std::map<std::string, Click> clicks;

    bool Open() const { return state.IsOpen(); }
};

void LuaBehaviour::Declare(Engine::ComponentDeclaration<LuaBehaviour>& d)
{
    d.Method("OnClick", [](LuaBehaviour& b, const std::string&) { b.OnClick(); });
    d.Method("OnClickEvent", [](LuaBehaviour& b, Engine::SceneObject* go) { b.OnClickEvent(go); });
    d.Method("CallSelfMethod", [](LuaBehaviour& b, const std::string& func) { b.CallSelfMethod(func); });
}

LuaBehaviour::LuaBehaviour() = default;

LuaBehaviour::~LuaBehaviour()
{
    // A component destroyed before its Awake never gets OnDestroy; its
    // entries and listeners still must not outlive it.
    try {
        Unregister();
    } catch (...) {
    }
    ClearClick();
}

void LuaBehaviour::OnInit(const LuaRT::Table& luatable, const std::string&)
{
    if (luatable)
        luaTableObject = luatable;
    if (Main::luaMgr && initialize && luaTableObject) {
        luaTableObject.Set("transform", &GetTransform());
        luaTableObject.Set("gameObject", &GetSceneObject());
        CacheFunctions();
    }
    Register();
    CallSelfMethod("Awake");
}

void LuaBehaviour::setLuaScript(const LuaRT::Table& luaTable)
{
    luaTableObject = luaTable;
    Register();
}

void LuaBehaviour::CacheFunctions()
{
    // One protected walk of the table for all of them: binding a behaviour
    // costs one crossing, not one per name.
    static constexpr const char* NAMES[] = {"Update",        "FixedUpdate",        "LateUpdate",     "OnTriggerEnter",
                                            "OnTriggerExit", "OnApplicationFocus", "OnOccurCollider"};
    LuaRT::Function* const cached[] = {&updateFun,   &fixedUpdateFun, &lateUpdateFun, &colliderFun,
                                       &funcTrgExit, &appFocusFun,    &funcCollider};
    luaTableObject.GetFunctions(NAMES, cached);
}

void LuaBehaviour::ForgetCached()
{
    for (LuaRT::Function* f :
         {&updateFun, &fixedUpdateFun, &lateUpdateFun, &appFocusFun, &colliderFun, &funcTrgExit, &funcCollider})
        f->Reset();
}

void LuaBehaviour::Register()
{
    Unregister();
    const LuaRT::Function* cached[3] = {&updateFun, &fixedUpdateFun, &lateUpdateFun};
    for (int i = 0; i < 3; ++i) {
        const LuaRT::Function& fn = *cached[i];
        if (!fn)
            continue;
        if (!m_Entries)
            m_Entries = std::make_unique<Entries>();
        if (!m_Entries->events) {
            LuaRT::State& state = *fn.OwnerState();
            m_Entries->state = LuaRT::StateWatch(state);
            m_Entries->events = LuaRT::FrameEvents::Of(state);
            m_Entries->on = true;
        }
        // The table as it is bound now, none included: the per-frame calls
        // pass whatever is bound, as they do not check it.
        m_Entries->ids[i] = m_Entries->events->Add(PHASES[i], fn, luaTableObject);
        WithEntries().insert(this);
    }
    SyncEnabled();
}

void LuaBehaviour::Unregister()
{
    if (!m_Entries)
        return;
    WithEntries().erase(this);
    const bool open = m_Entries->Open();
    for (int i = 0; i < 3; ++i) {
        const int id = m_Entries->ids[i];
        m_Entries->ids[i] = 0;
        if (id != 0 && open)
            m_Entries->events->Remove(PHASES[i], id);
    }
    m_Entries->events.reset();
    m_Entries->state = {};
}

void LuaBehaviour::SyncEnabled()
{
    if (!m_Entries || !m_Entries->Open())
        return;
    const bool wanted = m_Live && initialize;
    if (wanted == m_Entries->on)
        return;
    m_Entries->on = wanted;
    for (int i = 0; i < 3; ++i)
        if (m_Entries->ids[i] != 0)
            m_Entries->events->SetEnabled(PHASES[i], m_Entries->ids[i], wanted);
}

void LuaBehaviour::ApplyInitialize()
{
    // SyncEnabled does not change the set, so it can be walked directly.
    for (LuaBehaviour* behaviour : WithEntries())
        behaviour->SyncEnabled();
}

LuaRT::Function LuaBehaviour::SelfMethod(std::string_view func) const
{
    LuaRT::Function fn = luaTableObject.GetFunction(func);
    if (!fn)
        throw LuaRT::LuaError("the table bound to '" + Name() + "' has no function '" + std::string(func) + "'");
    return fn;
}

void LuaBehaviour::CallSelfMethod(std::string_view func)
{
    if (!initialize || !luaTableObject)
        return;
    SelfMethod(func).Call(luaTableObject);
}

void LuaBehaviour::OnEnable()
{
    m_Live = true;
    SyncEnabled();
    CallSelfMethod("OnEnable");
}

void LuaBehaviour::Start()
{
    CallSelfMethod("Start");
}

void LuaBehaviour::OnDisable()
{
    m_Live = false;
    SyncEnabled();
    CallSelfMethod("OnDisable");
}

void LuaBehaviour::OnDestroy()
{
    // The table's OnDestroy may fail (or be missing); the component is gone
    // all the same, so its handlers and entries are released before the
    // error goes on to the engine's log.
    std::exception_ptr error;
    try {
        CallSelfMethod("OnDestroy");
    } catch (...) {
        error = std::current_exception();
    }
    ClearClick();
    try {
        Unregister();
    } catch (...) {
        if (!error)
            error = std::current_exception();
    }
    luaTableObject.Reset();
    ForgetCached();
    if (error)
        std::rethrow_exception(error);
}

void LuaBehaviour::OnClick()
{
    CallSelfMethod("OnClick");
}

void LuaBehaviour::OnClickEvent(Engine::SceneObject* go)
{
    CallSelfMethod("OnClick", go);
}

void LuaBehaviour::OnOccurCollider(Engine::Transform* occur, Engine::Transform* source)
{
    if (initialize && luaTableObject && funcCollider)
        funcCollider.Call(luaTableObject, occur, source);
}

void LuaBehaviour::OnTriggerEnter(Engine::Component* other)
{
    if (initialize && colliderFun)
        colliderFun.Call(luaTableObject, other);
}

void LuaBehaviour::OnTriggerExit(Engine::Component* other)
{
    if (initialize && funcTrgExit)
        funcTrgExit.Call(luaTableObject, other);
}

void LuaBehaviour::OnApplicationFocus(bool hasFocus)
{
    if (initialize && luaTableObject && appFocusFun)
        appFocusFun.Call(luaTableObject, hasFocus);
}

void LuaBehaviour::AddClick(Engine::SceneObject* go, const LuaRT::Function& luafunc)
{
    if (!go || !luafunc)
        return;
    const std::string name = go->Name();
    if (buttons.count(name))
        throw std::runtime_error("a click handler for '" + name + "' is already added");
    auto handler = std::make_shared<LuaRT::Function>(luafunc);
    buttons.emplace(name, handler);
    auto* button = go->GetComponent<Engine::Button>();
    if (!button)
        throw std::runtime_error("'" + name + "' has no Button");
    // The listener holds the handler weakly: once RemoveClick or ClearClick
    // released it, a click (even one whose listener list was taken before)
    // calls nothing.
    const Engine::ListenerId id = button->onClick.AddListener(
        [weak = std::weak_ptr<LuaRT::Function>(handler), object = Engine::Handle<Engine::SceneObject>(go)] {
            if (auto fn = weak.lock())
                fn->Call(object.Get());
        });
    if (!m_Entries)
        m_Entries = std::make_unique<Entries>();
    m_Entries->clicks[name] = {button, id};
}

// By value: the name may be the key of the entry this erases.
void LuaBehaviour::ReleaseClick(std::string name)
{
    buttons.erase(name);
    if (!m_Entries)
        return;
    auto it = m_Entries->clicks.find(name);
    if (it == m_Entries->clicks.end())
        return;
    if (auto* button = it->second.button.Get())
        button->onClick.RemoveListener(it->second.id);
    m_Entries->clicks.erase(it);
}

void LuaBehaviour::RemoveClick(Engine::SceneObject* go)
{
    if (!go)
        return;
    const std::string name = go->Name();
    if (buttons.count(name))
        ReleaseClick(name);
}

void LuaBehaviour::ClearClick()
{
    while (!buttons.empty())
        ReleaseClick(buttons.begin()->first);
}

} // namespace KWFramework
