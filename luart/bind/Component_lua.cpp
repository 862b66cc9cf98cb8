// Component: behaviour on a scene object. Every field a component type
// declares (the fields templates set) is readable and writable by name,
// with the type it declares, whether or not its class is bound:
//   c.enabled = false
//   local t = c.transform ; local go = c.gameObject
//   label.text = "Ready" ; slider.value = 0.5 ; button.interactable = false
//   go:GetComponent("Button"):Click()
#include "luart/Binder.h"
#include "luart/bind/Bindings.h"

#include "engine/scene/ComponentType.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Selectable.h"

#include <string>
#include <type_traits>
#include <variant>

namespace LuaRT::bind {

namespace {

using Engine::Component;
using Engine::FieldInfo;
using Engine::FieldValue;

// Shared first step of GetField and SetField: the component is at stack index 1 and the field name
// at 2. A non-null result implies that component is set, so callers test the field alone before
// using either.
const FieldInfo* FindField(lua_State* L, Component*& component)
{
    component = Stack<Component*>::Get(L, 1);
    // Tests for a real string, because lua_tostring would turn a number key into text in place;
    // c[1] simply finds no field.
    if (!component || lua_type(L, 2) != LUA_TSTRING)
        return nullptr;
    return component->Type().FindField(lua_tostring(L, 2));
}

int GetField(lua_State* L)
{
    Component* c = nullptr;
    const FieldInfo* field = FindField(L, c);
    if (!field) {
        lua_pushnil(L);
        return 1;
    }
    // The type held in the variant picks the Stack that pushes the value, so a field reaches Lua
    // as the type it is stored as.
    std::visit(
        [L](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            // A reference is unwrapped to the object it points at, so scripts get the scene object
            // and not the ObjectRef.
            if constexpr (std::is_same_v<V, Engine::ObjectRef>)
                Stack<Engine::SceneObject*>::Push(L, v.Get());
            else
                Stack<V>::Push(L, v);
        },
        field->get(*c));
    return 1;
}

// Converts the value at stack index 3 to V and stores it. Check comes before Get, so a value of
// the wrong type returns false and leaves the field as it was.
template <class V>
bool Assign(lua_State* L, Component& c, const FieldInfo& field)
{
    if constexpr (std::is_same_v<V, Engine::ObjectRef>) {
        if (!Stack<Engine::SceneObject*>::Check(L, 3))
            return false;
        field.set(c, FieldValue(Engine::ObjectRef(Stack<Engine::SceneObject*>::Get(L, 3))));
    } else {
        if (!Stack<V>::Check(L, 3))
            return false;
        // Naming the alternative keeps the variant from choosing one by conversion, so the field
        // receives exactly type V.
        field.set(c, FieldValue(std::in_place_type<V>, Stack<V>::Get(L, 3)));
    }
    return true;
}

// Has two ways to fail: an unknown field returns false to Lua, while a known field given an
// unsuitable value throws an error naming the field and both types.
int SetField(lua_State* L)
{
    Component* c = nullptr;
    const FieldInfo* field = FindField(L, c);
    if (!field) {
        lua_pushboolean(L, 0);
        return 1;
    }
    // Only the type of the default value is used, never its content: a float default selects
    // Assign<float>. Every field's default must therefore hold its declared type.
    const bool ok = std::visit([&](const auto& v) { return Assign<std::decay_t<decltype(v)>>(L, *c, *field); },
                               field->defaultValue);
    if (!ok)
        throw LuaError("invalid value for field " + c->Type().Name() + "." + field->name + " (" +
                       Engine::FieldTypeName(field->type) + " expected, got " + luaL_typename(L, 3) + ")");
    lua_pushboolean(L, 1);
    return 1;
}

} // namespace

void BindComponent(State& state)
{
    // The transform and gameObject lambdas spell out their reference return types; without them
    // the lambda would return a copy instead of the component's own object.
    Class<Component>(state, "Component",
                     "Behaviour attached to a scene object; a component's declared fields are readable and writable "
                     "by name.")
        .Base<Engine::Object>()
        .Property("enabled", "The component takes part in the frame.", &Component::Enabled, &Component::SetEnabled)
        .Property("isActiveAndEnabled", "Enabled and its object active.", &Component::IsActiveAndEnabled)
        .Property("name", "The object's name.", &Component::Name)
        .Property("transform", "The object's transform.",
                  [](const Component& c) -> Engine::Transform& { return c.GetTransform(); })
        .Property("gameObject", "The scene object.",
                  [](const Component& c) -> Engine::SceneObject& { return c.GetSceneObject(); })
        .Property("typeName", "The component type's name.", [](const Component& c) { return c.Type().Name(); })
        .Method("GetComponent", "Another component of the same object by type name, or nil.",
                [](const Component& c, std::string_view type) { return c.GetSceneObject().GetComponent(type); })
        .Fallback(GetField, SetField)
        .Note("(declared fields)", "field", ": (as declared)",
              "Every field the component's type declares (text, value, interactable, ...), by name.");
    // Bound for the sake of Click; the declared fields go by name through GetField and SetField,
    // registered on Component.
    Class<Engine::Button>(state, "Button", "A UI button; its declared fields (interactable, ...) by name.")
        .Base<Component>()
        .Method("Click", "Clicks it: its click listeners run while it is interactable and active; false otherwise.",
                &Engine::Button::Click);
}

} // namespace LuaRT::bind
