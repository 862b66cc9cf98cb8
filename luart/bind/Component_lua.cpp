// Component: behaviour on a scene object. Every field a component type
// declares (the fields templates set) is readable and writable by name,
// with the type it declares, whether or not its class is bound:
//   c.enabled = false
//   local t = c.transform ; local go = c.gameObject
//   label.text = "Ready" ; slider.value = 0.5 ; button.interactable = false
//   go:GetComponent("Button"):Click()
// Lists are arrays; a record is a table of its members by name (read as a
// copy, written whole; members left out keep their defaults); an enum takes
// its value's name or number; an object field takes a scene object, or a
// component or transform for its object:
//   follow.curveConfigs = {{curve = path:GetComponent("Curve"), time = 2}, {time = 1}}
//   scroll.m_MovementType = "Clamped"
#include "luart/Binder.h"
#include "luart/bind/Bindings.h"

#include "engine/assets/Resource.h"
#include "engine/anim/AnimationClip.h"
#include "engine/audio/AudioClip.h"
#include "engine/assets/Template.h"
#include "engine/assets/Texture.h"
#include "engine/render/Font.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/scene/ComponentType.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Transform.h"
#include "engine/ui/Selectable.h"

#include <string>
#include <type_traits>
#include <variant>

namespace LuaRT::bind {

namespace {

using Engine::Component;
using Engine::FieldInfo;
using Engine::FieldValue;

// Reads the component from stack slot 1 and the key from slot 2. The component is handed back even
// when no field is found, so that GetField can go on to look for a method. The result is null for
// a missing component, a key that is not a string, or an undeclared name. lua_type is used because
// lua_isstring would accept numbers as well.
const FieldInfo* FindField(lua_State* L, Component*& component)
{
    component = Stack<Component*>::Get(L, 1);
    if (!component || lua_type(L, 2) != LUA_TSTRING)
        return nullptr;
    return component->Type().FindField(lua_tostring(L, 2));
}

// Leaves exactly one value on the stack on every path, as PushValue's loops rely on when they
// store the value into a table.
void PushAsset(lua_State* L, const Engine::AssetRef& ref)
{
    using namespace Engine;
    const std::shared_ptr<Object>& a = ref.asset;
    if (!a) {
        lua_pushnil(L);
        return;
    }
    // The kind picks the type the script sees, so a sprite arrives with Sprite's members and not
    // just Object's. An object that is not of its stated kind becomes an empty pointer in the
    // cast. A kind without a case here reads as nil, and one without a case in ToAsset cannot be
    // assigned, so a new kind needs both.
    switch (ref.kind) {
    case AssetRefKind::Sprite: Stack<std::shared_ptr<Sprite>>::Push(L, std::dynamic_pointer_cast<Sprite>(a)); return;
    case AssetRefKind::Texture: Stack<std::shared_ptr<Texture>>::Push(L, std::dynamic_pointer_cast<Texture>(a)); return;
    case AssetRefKind::Material: Stack<std::shared_ptr<Material>>::Push(L, std::dynamic_pointer_cast<Material>(a)); return;
    case AssetRefKind::Font: Stack<std::shared_ptr<Font>>::Push(L, std::dynamic_pointer_cast<Font>(a)); return;
    case AssetRefKind::Mesh: Stack<std::shared_ptr<Mesh>>::Push(L, std::dynamic_pointer_cast<Mesh>(a)); return;
    case AssetRefKind::Text: Stack<std::shared_ptr<TextAsset>>::Push(L, std::dynamic_pointer_cast<TextAsset>(a)); return;
    case AssetRefKind::Template:
        Stack<std::shared_ptr<Template>>::Push(L, std::dynamic_pointer_cast<Template>(a));
        return;
    case AssetRefKind::AudioClip:
        Stack<std::shared_ptr<AudioClip>>::Push(L, std::dynamic_pointer_cast<AudioClip>(a));
        return;
    case AssetRefKind::AnimationClip:
        Stack<std::shared_ptr<AnimationClip>>::Push(L, std::dynamic_pointer_cast<AnimationClip>(a));
        return;
    }
    lua_pushnil(L);
}

// Writes out.asset only after the type check has passed; the kind beside it was already set by
// ToAsset.
template <class A>
bool GetAsset(lua_State* L, int idx, Engine::AssetRef& out)
{
    if (!Stack<std::shared_ptr<A>>::Check(L, idx))
        return false;
    out.asset = Stack<std::shared_ptr<A>>::Get(L, idx);
    return true;
}

bool ToAsset(lua_State* L, int idx, Engine::AssetRefKind kind, Engine::AssetRef& out)
{
    using namespace Engine;
    // The kind comes from the field's declaration, not from the value, and PushAsset later relies
    // on it to choose the type when the field is read back.
    out = AssetRef{kind, {}, nullptr};
    switch (kind) {
    case AssetRefKind::Sprite: return GetAsset<Sprite>(L, idx, out);
    case AssetRefKind::Texture: return GetAsset<Texture>(L, idx, out);
    case AssetRefKind::Material: return GetAsset<Material>(L, idx, out);
    case AssetRefKind::Font: return GetAsset<Font>(L, idx, out);
    case AssetRefKind::Mesh: return GetAsset<Mesh>(L, idx, out);
    case AssetRefKind::Text: return GetAsset<TextAsset>(L, idx, out);
    case AssetRefKind::Template: return GetAsset<Template>(L, idx, out);
    case AssetRefKind::AudioClip: return GetAsset<AudioClip>(L, idx, out);
    case AssetRefKind::AnimationClip: return GetAsset<AnimationClip>(L, idx, out);
    }
    return false;
}

// Turns one field value into one Lua value, calling itself for the items of lists and the members
// of records, so nested data comes out as nested tables. The type is chosen at compile time: an
// alternative without a branch of its own needs a Stack specialization.
void PushValue(lua_State* L, const FieldValue& value)
{
    std::visit(
        [L](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, Engine::ObjectRef>) {
                Stack<Engine::SceneObject*>::Push(L, v.Get());
            } else if constexpr (std::is_same_v<V, Engine::AssetRef>) {
                PushAsset(L, v);
            } else if constexpr (std::is_same_v<V, Engine::FieldList>) {
                lua_createtable(L, int(v.items.size()), 0);
                for (std::size_t i = 0; i < v.items.size(); ++i) {
                    PushValue(L, v.items[i]);
                    // The item lies above the table, hence -2, and the call pops it again. Item 0
                    // goes to index 1, where Lua arrays begin.
                    lua_rawseti(L, -2, int(i + 1));
                }
            } else if constexpr (std::is_same_v<V, Engine::FieldRecord>) {
                // A copy as a table of its members by name: writing the table
                // changes nothing until it is assigned back.
                lua_createtable(L, 0, int(v.members.size()));
                // Values and names are matched by position, so the loop stops at the shorter of
                // the two lists. A record without a type has no names to use and gives an empty
                // table.
                for (std::size_t i = 0; i < v.members.size() && v.type && i < v.type->Members().size(); ++i) {
                    PushValue(L, v.members[i]);
                    lua_setfield(L, -2, v.type->Members()[i].name.c_str());
                }
            } else {
                Stack<V>::Push(L, v);
            }
        },
        value.Variant());
}

// The Lua value at idx as a value of that type (of shape's kind, enum and
// record); false when it is not one.
bool ToValue(lua_State* L, int idx, Engine::FieldType type, const Engine::FieldShape& shape, FieldValue& out);

// Naming the variant's alternative outright keeps an int from ending up as a float or bool through
// a conversion. On a mismatch out is left as it was.
template <class V>
bool ToDirect(lua_State* L, int idx, FieldValue& out)
{
    if (!Stack<V>::Check(L, idx))
        return false;
    out = FieldValue(std::in_place_type<V>, Stack<V>::Get(L, idx));
    return true;
}

// A table of member values by name; members it does not name keep their
// defaults. A name the record lacks is an error naming it.
bool ToRecord(lua_State* L, int idx, const Engine::RecordType& type, FieldValue& out)
{
    if (!lua_istable(L, idx))
        return false;
    // The loop below pushes a key and a value, after which a negative index would point at
    // something else. With five values on the stack, -1 becomes 5 and goes on meaning the table.
    if (idx < 0)
        idx = lua_gettop(L) + idx + 1;
    Engine::FieldRecord record = type.Defaults();
    lua_pushnil(L);
    while (lua_next(L, idx)) {
        // The type is tested before lua_tostring because that call turns a number key into a
        // string in place, which would confuse lua_next.
        const Engine::RecordMember* m = lua_type(L, -2) == LUA_TSTRING ? type.FindMember(lua_tostring(L, -2)) : nullptr;
        // An unknown key throws instead of returning false, so that the message can name it. A
        // plain array such as {1, 2} ends here too, as keyed by a number.
        if (!m)
            throw LuaError(type.Name() + " has no member " +
                           (lua_type(L, -2) == LUA_TSTRING ? "'" + std::string(lua_tostring(L, -2)) + "'"
                                                           : std::string("keyed by a ") + luaL_typename(L, -2)));
        // FindMember's pointer has to lie inside Members(), since the subtraction yields the
        // member's position: the third member gives 2. The same position holds its value in
        // record.members.
        const std::size_t i = std::size_t(m - type.Members().data());
        // The member itself serves as the shape for its value, which may be another record. In
        // that case the inner call throws first, so the message names the innermost wrong member.
        if (!ToValue(L, -1, m->type, *m, record.members[i]))
            throw LuaError("invalid value for " + type.Name() + "." + m->name + " (" + m->TypeText() + " expected, got " +
                           luaL_typename(L, -1) + ")");
        // Removes the value and leaves the key, which lua_next needs to find the next pair.
        lua_pop(L, 1);
    }
    out = FieldValue(std::move(record));
    return true;
}

// Returns false for a value of the wrong type, leaving it to the caller to word the error, but a
// wrong member inside a record throws from ToRecord. A list answers false here: only Assign builds
// lists, so a list inside a list or a record cannot be written.
bool ToValue(lua_State* L, int idx, Engine::FieldType type, const Engine::FieldShape& shape, FieldValue& out)
{
    using Engine::FieldType;
    switch (type) {
    case FieldType::Bool: return ToDirect<bool>(L, idx, out);
    case FieldType::Int:
        // An enum takes its value's name as well as its number.
        if (shape.enumNames && lua_type(L, idx) == LUA_TSTRING) {
            // The name has to match exactly, case included. An unknown name is refused at once and
            // does not go on to be tried as a number. A number takes the path below and is not
            // compared with the enum's values.
            for (const auto& [name, value] : *shape.enumNames)
                if (name == lua_tostring(L, idx)) {
                    out = FieldValue(value);
                    return true;
                }
            return false;
        }
        return ToDirect<int>(L, idx, out);
    case FieldType::Float: return ToDirect<float>(L, idx, out);
    case FieldType::String: return ToDirect<std::string>(L, idx, out);
    case FieldType::Vector2: return ToDirect<Engine::Vector2>(L, idx, out);
    case FieldType::Vector3: return ToDirect<Engine::Vector3>(L, idx, out);
    case FieldType::Vector4: return ToDirect<Engine::Vector4>(L, idx, out);
    case FieldType::Color: return ToDirect<Engine::Color>(L, idx, out);
    case FieldType::ObjectRef:
        // A component or a transform stands for its scene object.
        if (Stack<Engine::SceneObject*>::Check(L, idx)) {
            out = FieldValue(Engine::ObjectRef(Stack<Engine::SceneObject*>::Get(L, idx)));
        } else if (Stack<Component*>::Check(L, idx)) {
            const Component* c = Stack<Component*>::Get(L, idx);
            // The getter returns a reference, so the pointer has to be tested before it is used. A
            // null component gives an empty reference, which clears the field.
            out = FieldValue(Engine::ObjectRef(c ? &c->GetSceneObject() : nullptr));
        } else if (Stack<Engine::Transform*>::Check(L, idx)) {
            const Engine::Transform* t = Stack<Engine::Transform*>::Get(L, idx);
            out = FieldValue(Engine::ObjectRef(t ? &t->GetSceneObject() : nullptr));
        } else {
            return false;
        }
        return true;
    case FieldType::Asset: {
        Engine::AssetRef ref;
        if (!ToAsset(L, idx, shape.assetKind, ref))
            return false;
        out = FieldValue(std::move(ref));
        return true;
    }
    case FieldType::Curve: return ToDirect<Engine::KeyedCurve>(L, idx, out);
    case FieldType::Gradient: return ToDirect<Engine::Gradient>(L, idx, out);
    case FieldType::List: break;
    case FieldType::Record: return shape.record && ToRecord(L, idx, *shape.record, out);
    }
    return false;
}

// A declared method reached by name: c:SwitchImage(2) calls it with the
// argument as text (nil: ""), as a message would.
int CallDeclaredMethodUnguarded(lua_State* L, void*)
{
    // Slot 1 is the object before the colon. It is checked first because everything after it,
    // error messages included, uses the component's type.
    Component* c = Stack<Component*>::Get(L, 1);
    if (!c)
        throw LuaError("a declared method needs its component: call it with ':'");
    // The name travels as the closure's upvalue, put there by GetField. It is looked up again on
    // the component given now, since a script may keep the function and call it on a component of
    // another type.
    const Engine::MethodInfo* m = c->Type().FindMethod(lua_tostring(L, lua_upvalueindex(1)));
    if (!m || !m->call)
        throw LuaError(c->Type().Name() + " has no method " + lua_tostring(L, lua_upvalueindex(1)) + " taking a text");
    std::string argument;
    if (!lua_isnoneornil(L, 2)) {
        // Booleans are handled first because lua_tostring returns null for them. So true is passed
        // as "true", 2 as "2", and a table raises the error below.
        if (lua_type(L, 2) == LUA_TBOOLEAN)
            argument = lua_toboolean(L, 2) ? "true" : "false";
        else if (const char* text = lua_tostring(L, 2))
            argument = text;
        else
            throw LuaError(c->Type().Name() + "." + m->name + ": the argument must be a text, a number or a boolean");
    }
    m->call(*c, argument);
    return 0;
}

int CallDeclaredMethod(lua_State* L)
{
    // The work runs behind a border that catches C++ exceptions, which must not travel through
    // Lua's C code. A negative result means failure, and lua_error is raised only here, after the
    // inner function's strings have been destroyed, since its jump may skip destructors.
    const int results = LuaRT::detail::ErrorBorder(L, nullptr, &CallDeclaredMethodUnguarded, nullptr);
    return results < 0 ? lua_error(L) : results;
}

// Answers reads of names the class does not bind. A declared field comes first, then a declared
// method, and any other name reads as nil without an error. A field therefore hides a method of
// the same name.
int GetField(lua_State* L)
{
    Component* c = nullptr;
    const FieldInfo* field = FindField(L, c);
    if (!field) {
        // FindField also returns null when there is no component, so c is tested again before its
        // type is used.
        if (c && lua_type(L, 2) == LUA_TSTRING && c->Type().FindMethod(lua_tostring(L, 2))) {
            lua_pushvalue(L, 2);
            lua_pushcclosure(L, &CallDeclaredMethod, 1);
            return 1;
        }
        lua_pushnil(L);
        return 1;
    }
    PushValue(L, field->get(*c));
    return 1;
}

// Converts the value in stack slot 3 completely before calling the field's setter, so a value that
// is refused leaves the field as it was. The field doubles as the shape that carries its enum,
// record and asset kind.
bool Assign(lua_State* L, Component& c, const FieldInfo& field)
{
    FieldValue value;
    if (field.type != Engine::FieldType::List) {
        if (!ToValue(L, 3, field.type, field, value))
            return false;
        field.set(c, value);
        return true;
    }
    if (!lua_istable(L, 3))
        return false;
    Engine::FieldList list{field.elementType, field.assetKind, {}, field.record};
    // Only the array part counts: string keys in the table are ignored, and an empty table gives n
    // = 0 and so empties the list.
    const int n = int(lua_objlen(L, 3));
    list.items.reserve(std::size_t(n));
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, 3, i);
        FieldValue item;
        const bool ok = ToValue(L, -1, field.elementType, field, item);
        // The element is popped before the result is looked at, so the stack is level on both ways
        // out.
        lua_pop(L, 1);
        if (!ok)
            return false;
        list.items.push_back(std::move(item));
    }
    field.set(c, FieldValue(std::move(list)));
    return true;
}

// Pushes false when the name is not a declared field, which tells the caller that nothing was
// written, and true after a write. A declared field given a value of the wrong type throws
// instead, naming both the expected and the actual type.
int SetField(lua_State* L)
{
    Component* c = nullptr;
    const FieldInfo* field = FindField(L, c);
    if (!field) {
        lua_pushboolean(L, 0);
        return 1;
    }
    if (!Assign(L, *c, *field))
        throw LuaError("invalid value for field " + c->Type().Name() + "." + field->name + " (" + field->TypeText() +
                       " expected, got " + luaL_typename(L, 3) + ")");
    lua_pushboolean(L, 1);
    return 1;
}

} // namespace

// Ties the pieces above to the script class: the bound properties cover what components have in
// common, and Fallback hands other names to GetField and SetField. The transform and scene object
// are returned as references because a component has both. The two notes only add help entries for
// members that have no binding of their own.
void BindComponent(State& state)
{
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
              "Every field the component's type declares (text, value, interactable, ...), by name "
              "(docs/fields.md lists them): lists as arrays, records as tables of their members (a copy; members "
              "left out keep their defaults), enums by name or number, objects as scene objects (a component "
              "or transform stands for its object).")
        .Note("(declared methods)", "method", "(argument?)",
              "Every method the component's type declares for messages (SwitchImage, PlayTween, refresh, ...), "
              "called with its argument as text, as SendMessage calls it.");
    // Only Click needs binding, as it returns a result; a declared method called by name returns
    // nothing. The button's fields still come through Component's fallback.
    Class<Engine::Button>(state, "Button", "A UI button; its declared fields (interactable, ...) by name.")
        .Base<Component>()
        .Method("Click", "Clicks it: its click listeners run while it is interactable and active; false otherwise.",
                &Engine::Button::Click);
}

} // namespace LuaRT::bind
