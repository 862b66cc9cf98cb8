/*
 * Keeps the process-wide table of component types and answers questions about them by name, index
 * or shape. Types arrive through ComponentRegistry::Add with their fields, methods and events
 * already declared; the table owns them from then on and drops none, so references and indexes
 * stay valid. The first lookup by name also registers the engine's own components, and listing the
 * names goes through that same lookup. The remaining functions work on what was declared: they
 * word field types for messages, search members by name, parse message texts and carry out the
 * calls stored in events.
 */
#include "engine/scene/ComponentType.h"

#include "engine/core/Log.h"
#include "engine/scene/Component.h"

#include <charconv>
#include <cstdlib>
#include <cxxabi.h>
#include <map>
#include <stdexcept>

namespace Engine {

namespace detail {
// Defined with the engine's own components, so that naming one of them in a
// template always works, whatever the program links in.
void RegisterEngineComponents();
void RegisterTweenComponents();
void RegisterPhysicsComponents();
void RegisterRenderComponents();
void RegisterAnimComponents();
void RegisterAudioComponents();
} // namespace detail

namespace {
struct TypeTable {
    // Held by pointer so that a type keeps its address when the vector grows; components, events
    // and byName refer to types by address or index.
    std::vector<std::unique_ptr<ComponentType>> types;
    // The transparent comparison lets Find search with a string_view without building a string.
    std::map<std::string, const ComponentType*, std::less<>> byName;
    bool builtinsDone = false;
};

TypeTable& Table()
{
    // Allocated once and never deleted, so the table still exists while other static objects are
    // being destroyed at exit.
    static TypeTable* table = new TypeTable;
    return *table;
}
} // namespace

std::string detail::ReadableTypeName(const std::type_info& type)
{
    int status = 0;
    char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // Copied before the buffer is freed; when demangling fails, the raw name is used and free
    // receives null, which it accepts.
    std::string name = status == 0 && readable ? readable : type.name();
    std::free(readable);
    return name;
}

const char* FieldTypeName(FieldType type)
{
    switch (type) {
    case FieldType::Bool: return "bool";
    case FieldType::Int: return "int";
    case FieldType::Float: return "float";
    case FieldType::String: return "string";
    case FieldType::Vector2: return "Vector2";
    case FieldType::Vector3: return "Vector3";
    case FieldType::Vector4: return "Vector4";
    case FieldType::Color: return "Color";
    case FieldType::ObjectRef: return "object";
    case FieldType::Asset: return "asset";
    case FieldType::Curve: return "curve";
    case FieldType::Gradient: return "gradient";
    case FieldType::List: return "list";
    case FieldType::Record: return "record";
    }
    // Reached only by a value outside the enumerators.
    return "?";
}

const char* AssetRefKindName(AssetRefKind kind)
{
    switch (kind) {
    case AssetRefKind::Sprite: return "sprite";
    case AssetRefKind::Texture: return "texture";
    case AssetRefKind::Material: return "material";
    case AssetRefKind::Font: return "font";
    case AssetRefKind::Mesh: return "mesh";
    case AssetRefKind::Text: return "text asset";
    case AssetRefKind::Template: return "template";
    case AssetRefKind::AudioClip: return "audio clip";
    case AssetRefKind::AnimationClip: return "animation clip";
    }
    return "?";
}

namespace {
std::string TypeText(FieldType type, const FieldShape& shape)
{
    if (type == FieldType::Asset)
        return AssetRefKindName(shape.assetKind);
    if (type == FieldType::Record && shape.record)
        return shape.record->Name();
    return FieldTypeName(type);
}
} // namespace

std::string FieldShape::TypeText() const
{
    // Checked first because an enum field is stored as an Int and would otherwise read "int".
    if (enumNames)
        return "enum";
    // On a list, assetKind and record describe the items, so the same shape serves for the
    // element: a list of Asset with kind Sprite gives "list of sprite".
    if (type == FieldType::List)
        return "list of " + Engine::TypeText(elementType, *this);
    return Engine::TypeText(type, *this);
}

bool FieldShape::CanHold(FieldType wanted) const
{
    // A list is judged by its items, so asking a list whether it can hold FieldType::List gives
    // false.
    const FieldType own = type == FieldType::List ? elementType : type;
    if (own == wanted)
        return true;
    // Record members are never lists or records themselves, so this recursion goes one level deep.
    if (own == FieldType::Record && record)
        for (const RecordMember& m : record->Members())
            if (m.CanHold(wanted))
                return true;
    return false;
}

const RecordMember* RecordType::FindMember(std::string_view name) const
{
    for (const RecordMember& m : m_Members)
        if (m.name == name)
            return &m;
    return nullptr;
}

// Values follow the order of Members(), which readers of a FieldRecord rely on because they match
// values to members by position.
FieldRecord RecordType::Defaults() const
{
    FieldRecord r{this, {}};
    r.members.reserve(m_Members.size());
    for (const RecordMember& m : m_Members)
        r.members.push_back(m.defaultValue);
    return r;
}

// If two names share a value, the one listed first is returned; a value without a name comes back
// as its decimal digits.
std::string FieldShape::EnumName(int value) const
{
    if (enumNames)
        for (const auto& [name, v] : *enumNames)
            if (v == value)
                return name;
    return std::to_string(value);
}

// Null for a type that is not default constructible, since no creator was set for it.
std::unique_ptr<Component> ComponentType::Create() const { return m_Create ? m_Create() : nullptr; }

const FieldInfo* ComponentType::FindField(std::string_view name) const
{
    for (auto& f : m_Fields)
        if (f.name == name)
            return &f;
    return nullptr;
}

const EventInfo* ComponentType::FindEvent(std::string_view name) const
{
    for (auto& e : m_Events)
        if (e.name == name)
            return &e;
    return nullptr;
}

int MessageInt(const std::string& text, std::string_view what)
{
    int value = 0;
    const char* end = text.data() + text.size();
    auto [at, ec] = std::from_chars(text.data(), end, value);
    // Checking the end rejects trailing text: "12x" parses as 12 but stops at the x and throws. A
    // leading space or plus sign and a number too large for int fail too, while "-5" is accepted.
    if (text.empty() || ec != std::errc() || at != end)
        throw std::invalid_argument(std::string(what) + ": '" + text + "' is not a whole number");
    return value;
}

// The words are matched exactly, so "True" throws.
bool MessageBool(const std::string& text, bool empty, std::string_view what)
{
    if (text.empty())
        return empty;
    if (text == "true" || text == "1")
        return true;
    if (text == "false" || text == "0")
        return false;
    throw std::invalid_argument(std::string(what) + ": '" + text + "' is not true or false");
}

void InvokePersistentCall(const PersistentCall& call)
{
    SceneObject* target = call.target.Get();
    if (!target || !call.type)
        return;
    Component* component = nullptr;
    // Stops at the first live component whose type is exactly call.type; one of a derived class
    // has its own ComponentType and does not match.
    for (std::size_t i = 0; i < target->ComponentCount() && !component; ++i)
        if (Component* c = target->GetComponentAt(i); c && !c->IsDestroyed() && &c->Type() == call.type)
            component = c;
    if (!component)
        throw std::runtime_error("'" + target->Name() + "' has no " + call.type->Name() + " for " + call.method);
    const MethodInfo* m = call.type->FindMethod(call.method);
    // A declared method fills only one of the two functions, so the one this call needs is tested
    // before use; calling an empty std::function would throw a less helpful error.
    if (!m || !(call.objectArgument ? bool(m->callWithObject) : bool(m->call)))
        throw std::runtime_error(call.type->Name() + " has no method " + call.method +
                                 (call.objectArgument ? " taking an object" : " taking a text"));
    if (call.objectArgument)
        m->callWithObject(*component, call.object.Get());
    else
        m->call(*component, call.argument);
}

const MethodInfo* ComponentType::FindMethod(std::string_view name) const
{
    for (auto& m : m_Methods)
        if (m.name == name)
            return &m;
    return nullptr;
}

const ComponentType& ComponentRegistry::Add(std::unique_ptr<ComponentType> type)
{
    auto& table = Table();
    // Taken before the move below, which leaves type empty.
    const ComponentType* stored = type.get();
    // The index is the position the type is about to take, so At(index) finds it again: the third
    // type added gets 2.
    type->m_Index = std::uint32_t(table.types.size());
    table.types.push_back(std::move(type));
    if (stored->IsNamed()) {
        // emplace leaves an existing entry alone, so the first type under a name keeps it.
        auto [it, added] = table.byName.emplace(stored->Name(), stored);
        if (!added)
            Log::Errorf("Component type name '{}' is taken by another type; the new one cannot be named in templates",
                        stored->Name());
    }
    return *stored;
}

const ComponentType* ComponentRegistry::Find(std::string_view name)
{
    auto& table = Table();
    if (!table.builtinsDone) {
        // Set before registering, so that a lookup made during registration does not start it
        // over.
        table.builtinsDone = true;
        detail::RegisterEngineComponents();
        detail::RegisterTweenComponents();
        detail::RegisterPhysicsComponents();
        detail::RegisterRenderComponents();
        detail::RegisterAnimComponents();
        detail::RegisterAudioComponents();
    }
    auto it = table.byName.find(name);
    return it == table.byName.end() ? nullptr : it->second;
}

// The index is not checked; it must be one that Add handed out.
const ComponentType& ComponentRegistry::At(std::uint32_t index) { return *Table().types[index]; }

std::vector<std::string> ComponentRegistry::Names()
{
    // Called only for its effect of registering the engine's components; the result is ignored.
    // The names then come out sorted, in the map's order.
    Find("");
    std::vector<std::string> names;
    for (auto& [name, type] : Table().byName)
        names.push_back(name);
    return names;
}

} // namespace Engine
