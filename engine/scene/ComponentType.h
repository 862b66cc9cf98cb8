#pragma once
// What the engine knows about a kind of component: its name, how to make one,
// its declared fields and its message methods. A component class declares its
// fields once, in a static Declare function; templates set them by name,
// cloning copies them, and the script bindings reach them by name too.
//
//   class Slider : public Component {
//   public:
//       static constexpr const char* TYPE_NAME = "Slider";
//       static void Declare(ComponentDeclaration<Slider>& d)
//       {
//           d.Field("minValue", &Slider::minValue);
//           d.Property("value", &Slider::Value, &Slider::SetValue);
//       }
//       float minValue = 0.0f;
//       ...
//   };
//
// A field's default is the value a freshly constructed component has, read
// once from a prototype instance, so the member initialiser stays the one
// place that states it. The prototype is never added to an object, so a
// component's constructor must not reach for its scene object; that work
// belongs in Awake.
#include "engine/core/Math.h"
#include "engine/scene/Object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <variant>
#include <vector>

namespace Engine {

class Component;
class ComponentType;
class SceneObject;

enum class FieldType { Bool, Int, Float, String, Vector2, Vector3, Vector4, Color, ObjectRef };

const char* FieldTypeName(FieldType type);

// A reference to a scene object held in a field. Inside a template it names a
// path below the template's root; cloning a tree points references into the
// tree at the matching copies.
using ObjectRef = Handle<SceneObject>;

// One alternative per FieldType, in the same order.
using FieldValue = std::variant<bool, int, float, std::string, Vector2, Vector3, Vector4, Color, ObjectRef>;

inline FieldType FieldTypeOfValue(const FieldValue& v) { return FieldType(v.index()); }

struct FieldInfo {
    std::string name;
    FieldType type;
    FieldValue defaultValue;
    std::function<FieldValue(const Component&)> get;
    std::function<void(Component&, const FieldValue&)> set;
};

// A method that messages and persistent calls reach by name: with one text
// argument (call), or with one scene object (callWithObject; messages, which
// carry text, do not reach these).
struct MethodInfo {
    std::string name;
    std::function<void(Component&, const std::string&)> call;
    std::function<void(Component&, SceneObject*)> callWithObject;
};

// A call that an event (a button's click) makes to a declared method of a
// component, stored with the event rather than made by code: a template
// wires it, cloning copies it (its references into the cloned tree follow
// the copies).
struct PersistentCall {
    ObjectRef target;                   // the object whose component is called
    const ComponentType* type = nullptr; // the first component of this type on target
    std::string method;
    bool objectArgument = false; // passes object (callWithObject), else argument (call)
    std::string argument;
    ObjectRef object;
};

// Makes the call. Nothing when the target object is gone; an error (thrown)
// when it has no such component or the method is not declared.
void InvokePersistentCall(const PersistentCall& call);

// An event a component declares, so that templates can wire persistent calls
// to it.
struct EventInfo {
    std::string name;
    std::function<std::vector<PersistentCall>&(Component&)> calls;
};

class ComponentType {
public:
    const std::string& Name() const { return m_Name; }
    // Types without a TYPE_NAME are usable from code but cannot be named in a
    // template file.
    bool IsNamed() const { return m_Named; }
    bool CanCreate() const { return bool(m_Create); }
    std::unique_ptr<Component> Create() const;

    const std::vector<FieldInfo>& Fields() const { return m_Fields; }
    const FieldInfo* FindField(std::string_view name) const;
    const MethodInfo* FindMethod(std::string_view name) const;
    const std::vector<EventInfo>& Events() const { return m_Events; }
    const EventInfo* FindEvent(std::string_view name) const;

private:
    template <typename T>
    friend class ComponentDeclaration;
    template <typename T>
    friend const ComponentType& ComponentTypeOf();
    friend class ComponentRegistry;

    std::string m_Name;
    std::uint32_t m_Index = 0; // in the registry, which never drops a type
    bool m_Named = false;
    std::function<std::unique_ptr<Component>()> m_Create;
    std::vector<FieldInfo> m_Fields;
    std::vector<MethodInfo> m_Methods;
    std::vector<EventInfo> m_Events;
};

namespace detail {
// "Engine::Slider" rather than the compiler's mangled form, for log lines.
std::string ReadableTypeName(const std::type_info& type);

template <typename V>
constexpr bool IS_FIELD_VALUE = std::is_same_v<V, bool> || std::is_same_v<V, int> || std::is_same_v<V, float> ||
    std::is_same_v<V, std::string> || std::is_same_v<V, Vector2> || std::is_same_v<V, Vector3> ||
    std::is_same_v<V, Vector4> || std::is_same_v<V, Color> || std::is_same_v<V, ObjectRef>;
}

template <typename T>
class ComponentDeclaration {
public:
    ComponentDeclaration(ComponentType& type, const T* prototype) : m_Type(type), m_Prototype(prototype) {}

    // A public member of T (or of a base of T).
    template <typename V, typename B>
        requires std::is_base_of_v<B, T> && detail::IS_FIELD_VALUE<V>
    ComponentDeclaration& Field(std::string name, V B::*member)
    {
        FieldInfo f;
        f.name = std::move(name);
        f.type = FieldType(FieldValue(std::in_place_type<V>).index());
        if (m_Prototype)
            f.defaultValue.template emplace<V>(m_Prototype->*member);
        else
            f.defaultValue.template emplace<V>();
        f.get = [member](const Component& c) { return FieldValue(static_cast<const T&>(c).*member); };
        f.set = [member](Component& c, const FieldValue& v) { static_cast<T&>(c).*member = std::get<V>(v); };
        m_Type.m_Fields.push_back(std::move(f));
        return *this;
    }

    // A field read and written through accessors, for values the component
    // must check or react to (a slider clamps its value and reports changes).
    template <typename Getter, typename Setter>
    ComponentDeclaration& Property(std::string name, Getter getter, Setter setter)
    {
        using V = std::decay_t<std::invoke_result_t<Getter, const T&>>;
        static_assert(detail::IS_FIELD_VALUE<V>, "property type must be one of the field types");
        FieldInfo f;
        f.name = std::move(name);
        f.type = FieldType(FieldValue(std::in_place_type<V>).index());
        if (m_Prototype)
            f.defaultValue.template emplace<V>(std::invoke(getter, *m_Prototype));
        else
            f.defaultValue.template emplace<V>();
        f.get = [getter](const Component& c) { return FieldValue(std::invoke(getter, static_cast<const T&>(c))); };
        f.set = [setter](Component& c, const FieldValue& v) { std::invoke(setter, static_cast<T&>(c), std::get<V>(v)); };
        m_Type.m_Fields.push_back(std::move(f));
        return *this;
    }

    // A method that a message to the component's scene object, or a
    // persistent call, can call: fn(T&, const std::string&) takes one text,
    // fn(T&, SceneObject*) one scene object (persistent calls only).
    template <typename Fn>
    ComponentDeclaration& Method(std::string name, Fn fn)
    {
        MethodInfo m;
        m.name = std::move(name);
        if constexpr (std::is_invocable_v<Fn, T&, SceneObject*>)
            m.callWithObject = [fn](Component& c, SceneObject* o) { std::invoke(fn, static_cast<T&>(c), o); };
        else
            m.call = [fn](Component& c, const std::string& arg) { std::invoke(fn, static_cast<T&>(c), arg); };
        m_Type.m_Methods.push_back(std::move(m));
        return *this;
    }

    // An event member holding persistent calls (a UIEvent).
    template <typename E, typename B>
        requires std::is_base_of_v<B, T>
    ComponentDeclaration& Event(std::string name, E B::*member)
    {
        EventInfo e;
        e.name = std::move(name);
        e.calls = [member](Component& c) -> std::vector<PersistentCall>& {
            return (static_cast<T&>(c).*member).persistentCalls;
        };
        m_Type.m_Events.push_back(std::move(e));
        return *this;
    }

private:
    ComponentType& m_Type;
    const T* m_Prototype;
};

class ComponentRegistry {
public:
    // Takes ownership and returns the stored type. A second type under a name
    // already taken is kept for code but logged and not found by name.
    static const ComponentType& Add(std::unique_ptr<ComponentType> type);
    // A named type, or null. The engine's own components are always known;
    // other libraries make theirs known with Register<T>() before a template
    // names them.
    static const ComponentType* Find(std::string_view name);
    template <typename T>
    static const ComponentType& Register();
    static std::vector<std::string> Names();
    // The type added as the index-th; components keep their type so.
    static const ComponentType& At(std::uint32_t index);
    static std::uint32_t IndexOf(const ComponentType& type) { return type.m_Index; }
};

// The one ComponentType of T, made on first use.
template <typename T>
const ComponentType& ComponentTypeOf()
{
    static const ComponentType& type = [] {
        auto t = std::make_unique<ComponentType>();
        if constexpr (requires { T::TYPE_NAME; }) {
            t->m_Name = T::TYPE_NAME;
            t->m_Named = true;
        } else {
            t->m_Name = detail::ReadableTypeName(typeid(T));
        }
        std::unique_ptr<T> prototype;
        if constexpr (std::is_default_constructible_v<T>) {
            t->m_Create = [] { return std::unique_ptr<Component>(std::make_unique<T>()); };
            prototype = std::make_unique<T>();
        }
        if constexpr (requires(ComponentDeclaration<T>& d) { T::Declare(d); }) {
            ComponentDeclaration<T> d(*t, prototype.get());
            T::Declare(d);
        }
        return std::ref(ComponentRegistry::Add(std::move(t)));
    }();
    return type;
}

template <typename T>
const ComponentType& ComponentRegistry::Register()
{
    return ComponentTypeOf<T>();
}

} // namespace Engine
