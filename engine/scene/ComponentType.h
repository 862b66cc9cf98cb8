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
#include "engine/core/Gradient.h"
#include "engine/core/KeyedCurve.h"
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
class Sprite;
class Texture;
class Material;
class Font;
class Mesh;
class TextAsset;
class AudioClip;
class AnimationClip;
class Template;

enum class FieldType {
    Bool, Int, Float, String, Vector2, Vector3, Vector4, Color, ObjectRef,
    Asset,    // an asset of a bundle (or a built-in resource) by name, of one kind
    Curve,    // a KeyedCurve
    Gradient, // a Gradient
    List,     // a list of values of one other type (not of lists)
    Record,   // a plain record of named members (a RecordType)
};

const char* FieldTypeName(FieldType type);

// The kinds of asset a reference field may hold.
enum class AssetRefKind { Sprite, Texture, Material, Font, Mesh, Text, Template, AudioClip, AnimationClip };

const char* AssetRefKindName(AssetRefKind kind);

// A reference to a scene object held in a field. Inside a template it names a
// path below the template's root; cloning a tree points references into the
// tree at the matching copies.
using ObjectRef = Handle<SceneObject>;

// An asset held in a field. A template names it by text ("ui/icons/sheet:star",
// docs/formats.md) and the asset is found when the template loads; code and
// scripts set the asset itself. Two references are equal when they hold the
// same asset (or, both unresolved, name the same one).
struct AssetRef {
    AssetRefKind kind = AssetRefKind::Sprite;
    std::string name; // as a template names it; "" when code set it
    std::shared_ptr<Object> asset;
    friend bool operator==(const AssetRef& a, const AssetRef& b)
    {
        return a.kind == b.kind && a.asset == b.asset && (a.asset || a.name == b.name);
    }
};

struct FieldValue;
class RecordType;

// The value of a list field: items all of elementType (and assetKind for
// asset references, record for records).
struct FieldList {
    FieldType elementType = FieldType::Int;
    AssetRefKind assetKind = AssetRefKind::Sprite;
    std::vector<FieldValue> items;
    const RecordType* record = nullptr;
    friend bool operator==(const FieldList&, const FieldList&);
};

// The value of a record field: one value per member of type, in its
// declaration order.
struct FieldRecord {
    const RecordType* type = nullptr;
    std::vector<FieldValue> members;
    friend bool operator==(const FieldRecord&, const FieldRecord&);
};

using FieldVariant = std::variant<bool, int, float, std::string, Vector2, Vector3, Vector4, Color, ObjectRef, AssetRef,
                                  KeyedCurve, Gradient, FieldList, FieldRecord>;

// One alternative per FieldType, in the same order.
struct FieldValue : FieldVariant {
    using FieldVariant::FieldVariant;
    FieldValue() = default;
    const FieldVariant& Variant() const { return *this; }
    FieldVariant& Variant() { return *this; }
};

inline bool operator==(const FieldList& a, const FieldList& b)
{
    return a.elementType == b.elementType && a.assetKind == b.assetKind && a.record == b.record && a.items == b.items;
}

inline bool operator==(const FieldRecord& a, const FieldRecord& b)
{
    return a.type == b.type && a.members == b.members;
}

inline FieldType FieldTypeOfValue(const FieldValue& v) { return FieldType(v.index()); }

// Calls fn(FieldValue&) on value and on every value inside it (list items,
// record members), outer values first.
template <typename Fn>
void ForEachNestedValue(FieldValue& value, Fn&& fn)
{
    fn(value);
    if (auto* list = std::get_if<FieldList>(&value.Variant()))
        for (FieldValue& item : list->items)
            ForEachNestedValue(item, fn);
    else if (auto* record = std::get_if<FieldRecord>(&value.Variant()))
        for (FieldValue& member : record->members)
            ForEachNestedValue(member, fn);
}

// The names an enum field takes in templates and scripts, with their values.
using EnumNames = std::vector<std::pair<std::string, int>>;

// What kind of value a field or a record member holds.
struct FieldShape {
    FieldType type = FieldType::Int;
    // For lists: the items' type; for asset references (and lists of them):
    // the kind; for records (and lists of them): the record type.
    FieldType elementType = FieldType::Int;
    AssetRefKind assetKind = AssetRefKind::Sprite;
    const RecordType* record = nullptr;
    // For enum fields (type Int): the named values; null otherwise.
    std::shared_ptr<const EnumNames> enumNames;
    // The type as docs and errors write it: "int", "sprite", "list of Vector3",
    // "list of CurveConfig".
    std::string TypeText() const;
    // The value a template writes for an enum value: its name, or the number.
    std::string EnumName(int value) const;
    // Whether a value of this shape can hold object references or assets
    // anywhere inside it.
    bool CanHold(FieldType type) const;
};

struct FieldInfo : FieldShape {
    std::string name;
    FieldValue defaultValue;
    std::function<FieldValue(const Component&)> get;
    std::function<void(Component&, const FieldValue&)> set;
};

// A member of a record type. get and set take the record (the C++ struct the
// type was declared for).
struct RecordMember : FieldShape {
    std::string name;
    FieldValue defaultValue;
    std::function<FieldValue(const void*)> get;
    std::function<void(void*, const FieldValue&)> set;
};

// A plain record that fields hold by value, alone or in lists (a follower's
// presets): named members of any field type but lists and records, declared
// once in a static Declare function like a component's fields.
//
//   struct Preset {
//       static constexpr const char* TYPE_NAME = "Preset";
//       static void Declare(RecordDeclaration<Preset>& d) { d.Field("time", &Preset::time); }
//       float time = 1.0f;
//   };
class RecordType {
public:
    const std::string& Name() const { return m_Name; }
    const std::vector<RecordMember>& Members() const { return m_Members; }
    const RecordMember* FindMember(std::string_view name) const;
    // Every member at its default.
    FieldRecord Defaults() const;

private:
    template <typename R>
    friend class RecordDeclaration;
    template <typename R>
    friend const RecordType& RecordTypeOf();

    std::string m_Name;
    std::vector<RecordMember> m_Members;
};

template <typename R>
class RecordDeclaration;

// The one RecordType of R, made on first use.
template <typename R>
const RecordType& RecordTypeOf();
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

// A message's text read as the argument of a method taking a number or a
// flag: a whole number in decimal; "true"/"1" or "false"/"0" (empty: the
// given default). Anything else throws std::invalid_argument naming what.
int MessageInt(const std::string& text, std::string_view what);
bool MessageBool(const std::string& text, bool empty, std::string_view what);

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
    const std::vector<MethodInfo>& Methods() const { return m_Methods; }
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

// How a member's C++ type is held in a FieldValue.
template <typename V>
struct FieldTraits {
    static constexpr bool SUPPORTED = false;
};

template <typename R>
concept DeclaredRecord = requires(RecordDeclaration<R>& d) {
    R::TYPE_NAME;
    R::Declare(d);
};

template <typename V>
constexpr bool IS_DIRECT_FIELD = std::is_same_v<V, bool> || std::is_same_v<V, int> || std::is_same_v<V, float> ||
    std::is_same_v<V, std::string> || std::is_same_v<V, Vector2> || std::is_same_v<V, Vector3> ||
    std::is_same_v<V, Vector4> || std::is_same_v<V, Color> || std::is_same_v<V, ObjectRef> ||
    std::is_same_v<V, AssetRef> || std::is_same_v<V, KeyedCurve> || std::is_same_v<V, Gradient>;

// The place of V among the alternatives, without making a value (a text's
// constructor is not a constant expression everywhere).
template <typename V, typename... Ts>
constexpr std::size_t AlternativeIndex(const std::variant<Ts...>*)
{
    std::size_t i = 0;
    bool found = false;
    ((found = found || std::is_same_v<V, Ts>, i += found ? 0 : 1), ...);
    return i;
}

template <typename V>
    requires IS_DIRECT_FIELD<V>
struct FieldTraits<V> {
    static constexpr bool SUPPORTED = true;
    static constexpr FieldType TYPE = FieldType(AlternativeIndex<V>(static_cast<const FieldVariant*>(nullptr)));
    static constexpr AssetRefKind KIND = AssetRefKind::Sprite;
    static const RecordType* Record() { return nullptr; }
    static FieldValue To(const V& v) { return FieldValue(std::in_place_type<V>, v); }
    static V From(const FieldValue& v) { return std::get<V>(v.Variant()); }
};

// The asset classes a reference field may hold, by kind.
template <typename A>
struct AssetKindOf;
template <> struct AssetKindOf<Sprite> { static constexpr AssetRefKind KIND = AssetRefKind::Sprite; };
template <> struct AssetKindOf<Texture> { static constexpr AssetRefKind KIND = AssetRefKind::Texture; };
template <> struct AssetKindOf<Material> { static constexpr AssetRefKind KIND = AssetRefKind::Material; };
template <> struct AssetKindOf<Font> { static constexpr AssetRefKind KIND = AssetRefKind::Font; };
template <> struct AssetKindOf<Mesh> { static constexpr AssetRefKind KIND = AssetRefKind::Mesh; };
template <> struct AssetKindOf<TextAsset> { static constexpr AssetRefKind KIND = AssetRefKind::Text; };
template <> struct AssetKindOf<Template> { static constexpr AssetRefKind KIND = AssetRefKind::Template; };
template <> struct AssetKindOf<AudioClip> { static constexpr AssetRefKind KIND = AssetRefKind::AudioClip; };
template <> struct AssetKindOf<AnimationClip> { static constexpr AssetRefKind KIND = AssetRefKind::AnimationClip; };

template <typename A>
    requires requires { AssetKindOf<A>::KIND; }
struct FieldTraits<std::shared_ptr<A>> {
    static constexpr bool SUPPORTED = true;
    static constexpr FieldType TYPE = FieldType::Asset;
    static constexpr AssetRefKind KIND = AssetKindOf<A>::KIND;
    static const RecordType* Record() { return nullptr; }
    static FieldValue To(const std::shared_ptr<A>& v) { return FieldValue(AssetRef{KIND, {}, v}); }
    static std::shared_ptr<A> From(const FieldValue& v)
    {
        return std::dynamic_pointer_cast<A>(std::get<AssetRef>(v.Variant()).asset);
    }
};

template <DeclaredRecord R>
struct FieldTraits<R> {
    static constexpr bool SUPPORTED = true;
    static constexpr FieldType TYPE = FieldType::Record;
    static constexpr AssetRefKind KIND = AssetRefKind::Sprite;
    static const RecordType* Record() { return &RecordTypeOf<R>(); }
    static FieldValue To(const R& r)
    {
        const RecordType& type = RecordTypeOf<R>();
        FieldRecord out{&type, {}};
        out.members.reserve(type.Members().size());
        for (const RecordMember& m : type.Members())
            out.members.push_back(m.get(&r));
        return FieldValue(std::move(out));
    }
    static R From(const FieldValue& v)
    {
        const RecordType& type = RecordTypeOf<R>();
        const FieldRecord& record = std::get<FieldRecord>(v.Variant());
        R r{};
        for (std::size_t i = 0; i < type.Members().size() && i < record.members.size(); ++i)
            type.Members()[i].set(&r, record.members[i]);
        return r;
    }
};

template <typename E>
    requires(FieldTraits<E>::SUPPORTED && FieldTraits<E>::TYPE != FieldType::List)
struct FieldTraits<std::vector<E>> {
    static constexpr bool SUPPORTED = true;
    static constexpr FieldType TYPE = FieldType::List;
    static constexpr FieldType ELEMENT = FieldTraits<E>::TYPE;
    static constexpr AssetRefKind KIND = FieldTraits<E>::KIND;
    static const RecordType* Record() { return FieldTraits<E>::Record(); }
    static FieldValue To(const std::vector<E>& v)
    {
        FieldList list{ELEMENT, KIND, {}, Record()};
        list.items.reserve(v.size());
        for (const E& e : v)
            list.items.push_back(FieldTraits<E>::To(e));
        return FieldValue(std::move(list));
    }
    static std::vector<E> From(const FieldValue& v)
    {
        const FieldList& list = std::get<FieldList>(v.Variant());
        std::vector<E> out;
        out.reserve(list.items.size());
        for (const FieldValue& item : list.items)
            out.push_back(FieldTraits<E>::From(item));
        return out;
    }
};

template <typename V>
constexpr bool IS_FIELD_VALUE = FieldTraits<V>::SUPPORTED;

template <typename V>
void DescribeField(FieldShape& f)
{
    f.type = FieldTraits<V>::TYPE;
    f.assetKind = FieldTraits<V>::KIND;
    f.record = FieldTraits<V>::Record();
    if constexpr (FieldTraits<V>::TYPE == FieldType::List)
        f.elementType = FieldTraits<V>::ELEMENT;
}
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
        detail::DescribeField<V>(f);
        f.defaultValue = detail::FieldTraits<V>::To(m_Prototype ? m_Prototype->*member : V());
        f.get = [member](const Component& c) { return detail::FieldTraits<V>::To(static_cast<const T&>(c).*member); };
        f.set = [member](Component& c, const FieldValue& v) {
            static_cast<T&>(c).*member = detail::FieldTraits<V>::From(v);
        };
        m_Type.m_Fields.push_back(std::move(f));
        return *this;
    }

    // An enum member (or an int member with named values): templates write
    // the names, scripts see them as constants; stored as an int field.
    template <typename V, typename B>
        requires std::is_base_of_v<B, T> && (std::is_enum_v<V> || std::is_same_v<V, int>)
    ComponentDeclaration& Enum(std::string name, V B::*member, EnumNames names)
    {
        FieldInfo f;
        f.name = std::move(name);
        f.type = FieldType::Int;
        f.enumNames = std::make_shared<const EnumNames>(std::move(names));
        f.defaultValue = FieldValue(m_Prototype ? int(m_Prototype->*member) : 0);
        f.get = [member](const Component& c) { return FieldValue(int(static_cast<const T&>(c).*member)); };
        f.set = [member](Component& c, const FieldValue& v) {
            static_cast<T&>(c).*member = V(std::get<int>(v.Variant()));
        };
        m_Type.m_Fields.push_back(std::move(f));
        return *this;
    }

    // Names for the values of the int field declared last (a property
    // holding an enum): templates write the names, scripts may use them.
    ComponentDeclaration& Named(EnumNames names)
    {
        m_Type.m_Fields.back().enumNames = std::make_shared<const EnumNames>(std::move(names));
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
        detail::DescribeField<V>(f);
        f.defaultValue = detail::FieldTraits<V>::To(m_Prototype ? V(std::invoke(getter, *m_Prototype)) : V());
        f.get = [getter](const Component& c) {
            return detail::FieldTraits<V>::To(std::invoke(getter, static_cast<const T&>(c)));
        };
        f.set = [setter](Component& c, const FieldValue& v) {
            std::invoke(setter, static_cast<T&>(c), detail::FieldTraits<V>::From(v));
        };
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

template <typename R>
class RecordDeclaration {
public:
    RecordDeclaration(RecordType& type, const R& prototype) : m_Type(type), m_Prototype(prototype) {}

    template <typename V>
        requires detail::IS_FIELD_VALUE<V> &&
        (detail::FieldTraits<V>::TYPE != FieldType::List && detail::FieldTraits<V>::TYPE != FieldType::Record)
    RecordDeclaration& Field(std::string name, V R::*member)
    {
        RecordMember m;
        m.name = std::move(name);
        detail::DescribeField<V>(m);
        m.defaultValue = detail::FieldTraits<V>::To(m_Prototype.*member);
        m.get = [member](const void* r) { return detail::FieldTraits<V>::To(static_cast<const R*>(r)->*member); };
        m.set = [member](void* r, const FieldValue& v) { static_cast<R*>(r)->*member = detail::FieldTraits<V>::From(v); };
        m_Type.m_Members.push_back(std::move(m));
        return *this;
    }

    template <typename V>
        requires std::is_enum_v<V> || std::is_same_v<V, int>
    RecordDeclaration& Enum(std::string name, V R::*member, EnumNames names)
    {
        RecordMember m;
        m.name = std::move(name);
        m.type = FieldType::Int;
        m.enumNames = std::make_shared<const EnumNames>(std::move(names));
        m.defaultValue = FieldValue(int(m_Prototype.*member));
        m.get = [member](const void* r) { return FieldValue(int(static_cast<const R*>(r)->*member)); };
        m.set = [member](void* r, const FieldValue& v) { static_cast<R*>(r)->*member = V(std::get<int>(v.Variant())); };
        m_Type.m_Members.push_back(std::move(m));
        return *this;
    }

    // A member held in another form than a field type (a component handle
    // held as its object reference).
    template <typename Getter, typename Setter>
    RecordDeclaration& Property(std::string name, Getter getter, Setter setter)
    {
        using V = std::decay_t<std::invoke_result_t<Getter, const R&>>;
        static_assert(detail::IS_FIELD_VALUE<V> && detail::FieldTraits<V>::TYPE != FieldType::List &&
                          detail::FieldTraits<V>::TYPE != FieldType::Record,
                      "a record member is of a field type other than a list or a record");
        RecordMember m;
        m.name = std::move(name);
        detail::DescribeField<V>(m);
        m.defaultValue = detail::FieldTraits<V>::To(V(std::invoke(getter, m_Prototype)));
        m.get = [getter](const void* r) {
            return detail::FieldTraits<V>::To(std::invoke(getter, *static_cast<const R*>(r)));
        };
        m.set = [setter](void* r, const FieldValue& v) {
            std::invoke(setter, *static_cast<R*>(r), detail::FieldTraits<V>::From(v));
        };
        m_Type.m_Members.push_back(std::move(m));
        return *this;
    }

private:
    RecordType& m_Type;
    const R& m_Prototype;
};

template <typename R>
const RecordType& RecordTypeOf()
{
    static const RecordType* type = [] {
        auto* t = new RecordType;
        t->m_Name = R::TYPE_NAME;
        const R prototype{};
        RecordDeclaration<R> d(*t, prototype);
        R::Declare(d);
        return t;
    }();
    return *type;
}

// A value as a template writes it (enums by name); "null" for a reference.
std::string FieldValueText(const FieldShape& shape, const FieldValue& value);
// Markdown listing every named component type's fields with their types and
// defaults, and the records they hold (docs/fields.md).
std::string FieldReferenceMarkdown();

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
