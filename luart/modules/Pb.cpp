// "pb": protocol buffers for scripts, on libprotobuf's descriptors and
// dynamic messages.
//
//   local pb = require "pb"
//   assert(pb.load(descriptorSetBytes))           -- a binary FileDescriptorSet
//   local bytes = pb.encode("game.Login", {name = "kestrel", level = 3})
//   local msg = pb.decode(".game.Login", bytes)  -- names with or without "."
//   for name, basename, kind in pb.types() do ... end
//   for name, number, type, default, label in pb.fields("game.Login") do ... end
//   pb.type("game.Login")  --> ".game.Login", "Login", "message"
//   pb.enum("game.Kind", "KNIGHT") --> 2 ; pb.enum("game.Kind", 2) --> "KNIGHT"
//   pb.clear("game.Login") ; pb.clear()
//
// Repeated fields are arrays, maps are tables, nested messages are tables,
// enums are given by name or number and decoded as names, 64-bit integers
// are Lua numbers (exact up to 2^53; encode also takes decimal strings), bytes
// and strings are Lua strings. Decoding yields the fields present in the
// bytes. Field names the type does not have are ignored by encode.
#include "luart/LuaState.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/descriptor_database.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace LuaRT::detail {

namespace {

namespace gp = google::protobuf;

// The message handed to pb.encode is depth 0 and each nested message adds one, so depth 100 is
// still filled and depth 101 throws.
constexpr int MAX_DEPTH = 100;

// Thrown for script mistakes found here. FillMessage's errors know only the field path, so Encode
// catches this type to add the message type, and Guarded turns whatever is left into a Lua error.
class PbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Gives Build a readable reason when the pool rejects a file. Only the first error is kept, since
// one bad definition can set off further errors that merely follow from it.
class CollectErrors final : public gp::DescriptorPool::ErrorCollector {
public:
    void AddError(const std::string& filename, const std::string& element, const gp::Message*, ErrorLocation,
                  const std::string& message) override
    {
        if (text.empty())
            text = filename + ": " + (element.empty() ? "" : element + ": ") + message;
    }
    std::string text;
};

// One per Lua state. Every load rebuilds the pool from all files loaded so
// far, so a file loaded again replaces its earlier version.
class Registry {
public:
    // Returns an error text, empty on success.
    std::string Load(const std::string& bytes)
    {
        // A load is all or nothing: the new files are merged into a copy of m_Files, which
        // replaces the original only after Build has succeeded. A rejected set leaves the earlier
        // types, and the hidden names, as they were.
        gp::FileDescriptorSet set;
        if (!set.ParseFromString(bytes))
            return "not a binary FileDescriptorSet";
        auto files = m_Files;
        // Files are keyed by name, so when one set holds the same name twice the later one wins.
        for (const auto& file : set.file())
            files[file.name()] = file;
        std::string error = Build(files);
        if (!error.empty())
            return error;
        m_Files = std::move(files);
        // Loading a file makes its types known again, even those a script had dropped with
        // pb.clear(name). Files from earlier loads keep their hidden names.
        for (const auto& file : set.file()) {
            const gp::FileDescriptor* fd = m_Pool->FindFileByName(file.name());
            for (int i = 0; fd && i < fd->message_type_count(); ++i)
                Unhide(fd->message_type(i));
            for (int i = 0; fd && i < fd->enum_type_count(); ++i)
                m_Hidden.erase(fd->enum_type(i)->full_name());
        }
        return {};
    }

    // Tears down in order of dependence: the factory uses the pool's descriptors and the pool
    // reads from the database, so each goes before what it relies on. With m_Pool null, the
    // lookups then report every type as unknown.
    void Clear()
    {
        m_Factory.reset();
        m_Pool.reset();
        m_Database.reset();
        m_Files.clear();
        m_Hidden.clear();
    }
    // Expects the name without a leading dot, as Strip gives it, because the lookups compare
    // against full_name(). Only this exact name is hidden: nested types stay visible, and messages
    // with a field of the hidden type still encode and decode, as they reach it through their own
    // descriptor.
    void Hide(const std::string& name) { m_Hidden.insert(name); }

    // Returns null for an unknown or hidden name and before the first load. The descriptor belongs
    // to the current pool, so it must not be kept across a Load or Clear.
    const gp::Descriptor* Message(std::string_view name) const
    {
        if (!m_Pool)
            return nullptr;
        std::string n = Strip(name);
        if (m_Hidden.count(n))
            return nullptr;
        return m_Pool->FindMessageTypeByName(n);
    }
    const gp::EnumDescriptor* Enum(std::string_view name) const
    {
        if (!m_Pool)
            return nullptr;
        std::string n = Strip(name);
        if (m_Hidden.count(n))
            return nullptr;
        return m_Pool->FindEnumTypeByName(n);
    }
    // d must come from Message() on this registry, which also ensures that m_Factory exists. The
    // prototype stays with the factory, while the new message belongs to the caller and has to be
    // destroyed before the factory is.
    std::unique_ptr<gp::Message> New(const gp::Descriptor* d) const
    {
        return std::unique_ptr<gp::Message>(m_Factory->GetPrototype(d)->New());
    }

    // Every visible type, in file order: messages (nested ones after their
    // parent) and enums.
    template <class F>
    void ForEachType(F&& fn) const
    {
        if (!m_Pool)
            return;
        // m_Files is a sorted map, so file order means by file name and not by load order: a.proto
        // comes before b.proto even when it was loaded second.
        for (const auto& [name, proto] : m_Files) {
            const gp::FileDescriptor* fd = m_Pool->FindFileByName(name);
            if (!fd)
                continue;
            for (int i = 0; i < fd->message_type_count(); ++i)
                VisitMessage(fd->message_type(i), fn);
            for (int i = 0; i < fd->enum_type_count(); ++i)
                if (!m_Hidden.count(fd->enum_type(i)->full_name()))
                    fn(fd->enum_type(i)->full_name(), fd->enum_type(i)->name(), "enum");
        }
    }

    // Descriptors store full names without a leading dot, while scripts may pass either form. One
    // dot is removed, so ".game.Login" and "game.Login" both become "game.Login"; an empty name
    // stays empty.
    static std::string Strip(std::string_view name)
    {
        if (!name.empty() && name.front() == '.')
            name.remove_prefix(1);
        return std::string(name);
    }

private:
    std::string Build(const std::map<std::string, gp::FileDescriptorProto>& files)
    {
        // Everything is built in locals first, so each early return below leaves the registry's
        // current pool in use.
        auto database = std::make_unique<gp::SimpleDescriptorDatabase>();
        // The database refuses a file that clashes with one already added, for instance when two
        // files define the same symbol.
        for (const auto& [name, proto] : files)
            if (!database->Add(proto))
                return "cannot add " + name;
        CollectErrors errors;
        auto pool = std::make_unique<gp::DescriptorPool>(database.get(), &errors);
        // A pool backed by a database builds a file only when asked for it. Asking for each one
        // here brings a missing import or a bad type reference to light during pb.load, and not at
        // some later encode.
        for (const auto& [name, proto] : files) {
            if (!pool->FindFileByName(name))
                return errors.text.empty() ? "cannot build " + name : errors.text;
        }
        // Messages made by the old factory are gone by now: none outlives a call.
        m_Factory.reset();
        // The old pool is destroyed by this assignment while the old database still exists, and
        // the old factory went just before. The order of these lines keeps anything from outliving
        // what it points into.
        m_Pool = std::move(pool);
        m_Database = std::move(database);
        m_Factory = std::make_unique<gp::DynamicMessageFactory>(m_Pool.get());
        return {};
    }

    // Walks down the nested types because each hidden name is stored on its own: a nested message
    // or enum may be hidden while its parent is not.
    void Unhide(const gp::Descriptor* d)
    {
        m_Hidden.erase(d->full_name());
        for (int i = 0; i < d->nested_type_count(); ++i)
            Unhide(d->nested_type(i));
        for (int i = 0; i < d->enum_type_count(); ++i)
            m_Hidden.erase(d->enum_type(i)->full_name());
    }

    // A hidden message is left out, but its nested types are still visited, since hiding covers
    // one name only. The entry type that protoc generates for a map field is a nested message too
    // and is reported as "map".
    template <class F>
    void VisitMessage(const gp::Descriptor* d, F& fn) const
    {
        if (!m_Hidden.count(d->full_name()))
            fn(d->full_name(), d->name(), d->options().map_entry() ? "map" : "message");
        for (int i = 0; i < d->nested_type_count(); ++i)
            VisitMessage(d->nested_type(i), fn);
        for (int i = 0; i < d->enum_type_count(); ++i)
            if (!m_Hidden.count(d->enum_type(i)->full_name()))
                fn(d->enum_type(i)->full_name(), d->enum_type(i)->name(), "enum");
    }

    // The source for every rebuild, keyed by file name. It matches the current pool because Load
    // replaces it only after a successful Build.
    std::map<std::string, gp::FileDescriptorProto> m_Files;
    // Members are destroyed in reverse order of declaration, so the factory goes before the pool
    // and the pool before the database. Keep these three in this order.
    std::unique_ptr<gp::SimpleDescriptorDatabase> m_Database;
    std::unique_ptr<gp::DescriptorPool> m_Pool;
    std::unique_ptr<gp::DynamicMessageFactory> m_Factory;
    // Full names without a leading dot. The types themselves remain in the pool; the lookups and
    // ForEachType filter them out.
    std::set<std::string> m_Hidden;
};

// Works only inside a closure made by OpenPb, which stores the registry userdata as upvalue 1.
// RowIterator's upvalue 1 is a table of rows, so it must not call this.
Registry& RegistryOf(lua_State* L)
{
    return **static_cast<Registry**>(lua_touserdata(L, lua_upvalueindex(1)));
}

// Builds the path shown in error texts: "name" at the top level, and "items[2].id" for field id
// inside the second element of items.
std::string FieldPath(const std::string& path, const gp::FieldDescriptor* f)
{
    return path.empty() ? f->name() : path + "." + f->name();
}

[[noreturn]] void Expected(lua_State* L, int idx, const char* what, const std::string& path)
{
    throw PbError("field '" + path + "': " + what + " expected, got " + luaL_typename(L, idx));
}

// Accepts a whole number or a decimal string and checks it against the range of T before
// converting, because converting an out-of-range floating-point value is undefined in C++. For
// int32, 3000000000 is refused; for uint32, -1 is.
template <class T>
T ToInteger(lua_State* L, int idx, const std::string& path)
{
    long double v = 0;
    if (lua_type(L, idx) == LUA_TNUMBER) {
        double d = lua_tonumber(L, idx);
        // This also stops NaN, which is unequal to itself. Infinity equals its own floor and is
        // caught by the range test instead.
        if (d != std::floor(d))
            throw PbError("field '" + path + "': integer expected, got a fraction");
        v = d;
    } else if (lua_type(L, idx) == LUA_TSTRING) {
        // Decimal strings carry 64-bit values that a double cannot hold.
        const char* s = lua_tostring(L, idx);
        char* end = nullptr;
        // strtoll and strtoull report overflow only through errno and never reset it, so an old
        // value would look like a failure. The tests after each call also refuse an empty string
        // and trailing text: "0x10" in base 10 stops at the x.
        errno = 0;
        if constexpr (std::is_signed_v<T>) {
            long long x = std::strtoll(s, &end, 10);
            if (errno || end == s || *end)
                throw PbError("field '" + path + "': integer expected, got \"" + s + "\"");
            v = x;
        } else {
            unsigned long long x = std::strtoull(s, &end, 10);
            // strtoull accepts a minus sign and wraps the result, so "-1" would turn into
            // 18446744073709551615 without the test on the first character.
            if (errno || end == s || *end || *s == '-')
                throw PbError("field '" + path + "': integer expected, got \"" + s + "\"");
            v = x;
        }
    } else {
        Expected(L, idx, "integer", path);
    }
    if (v < (long double)std::numeric_limits<T>::min() || v > (long double)std::numeric_limits<T>::max())
        throw PbError("field '" + path + "': integer out of range");
    return T(v);
}

void FillMessage(lua_State* L, int idx, gp::Message* msg, const std::string& path, int depth);

// Stores the Lua value at idx into field f of msg (added to it when repeated).
void SetField(lua_State* L, int idx, gp::Message* msg, const gp::FieldDescriptor* f, const std::string& path,
              int depth)
{
    // Each call stores one value. For a repeated field the caller loops over the elements and
    // every call appends; the key and value of a map entry are singular fields of the entry
    // message, so they are set.
    const gp::Reflection* r = msg->GetReflection();
    bool add = f->is_repeated();
    switch (f->cpp_type()) {
    case gp::FieldDescriptor::CPPTYPE_INT32: {
        auto v = ToInteger<int32_t>(L, idx, path);
        add ? r->AddInt32(msg, f, v) : r->SetInt32(msg, f, v);
        break;
    }
    case gp::FieldDescriptor::CPPTYPE_INT64: {
        auto v = ToInteger<int64_t>(L, idx, path);
        add ? r->AddInt64(msg, f, v) : r->SetInt64(msg, f, v);
        break;
    }
    case gp::FieldDescriptor::CPPTYPE_UINT32: {
        auto v = ToInteger<uint32_t>(L, idx, path);
        add ? r->AddUInt32(msg, f, v) : r->SetUInt32(msg, f, v);
        break;
    }
    case gp::FieldDescriptor::CPPTYPE_UINT64: {
        auto v = ToInteger<uint64_t>(L, idx, path);
        add ? r->AddUInt64(msg, f, v) : r->SetUInt64(msg, f, v);
        break;
    }
    case gp::FieldDescriptor::CPPTYPE_DOUBLE: {
        if (lua_type(L, idx) != LUA_TNUMBER)
            Expected(L, idx, "number", path);
        double v = lua_tonumber(L, idx);
        add ? r->AddDouble(msg, f, v) : r->SetDouble(msg, f, v);
        break;
    }
    case gp::FieldDescriptor::CPPTYPE_FLOAT: {
        if (lua_type(L, idx) != LUA_TNUMBER)
            Expected(L, idx, "number", path);
        // Narrowing rounds to the nearest float, so 0.1 is decoded later as about 0.10000000149.
        float v = float(lua_tonumber(L, idx));
        add ? r->AddFloat(msg, f, v) : r->SetFloat(msg, f, v);
        break;
    }
    case gp::FieldDescriptor::CPPTYPE_BOOL: {
        // Lua truthiness is not applied: 0, 1 and "true" are errors here.
        if (lua_type(L, idx) != LUA_TBOOLEAN)
            Expected(L, idx, "boolean", path);
        bool v = lua_toboolean(L, idx) != 0;
        add ? r->AddBool(msg, f, v) : r->SetBool(msg, f, v);
        break;
    }
    case gp::FieldDescriptor::CPPTYPE_ENUM: {
        const gp::EnumDescriptor* e = f->enum_type();
        int number = 0;
        if (lua_type(L, idx) == LUA_TSTRING) {
            const gp::EnumValueDescriptor* ev = e->FindValueByName(lua_tostring(L, idx));
            if (!ev)
                throw PbError("field '" + path + "': " + e->full_name() + " has no value '" + lua_tostring(L, idx) + "'");
            number = ev->number();
        } else if (lua_type(L, idx) == LUA_TNUMBER) {
            number = ToInteger<int32_t>(L, idx, path);
            // Proto3 enums are open, so a number without a name is stored as it is. For other
            // syntaxes it is an error, as a receiver would not accept it as a value of the enum.
            if (!e->FindValueByNumber(number) && e->file()->syntax() != gp::FileDescriptor::SYNTAX_PROTO3)
                throw PbError("field '" + path + "': " + e->full_name() + " has no value " + std::to_string(number));
        } else {
            Expected(L, idx, "enum name or number", path);
        }
        add ? r->AddEnumValue(msg, f, number) : r->SetEnumValue(msg, f, number);
        break;
    }
    case gp::FieldDescriptor::CPPTYPE_STRING: {
        // Numbers are not turned into strings, so {name = 5} fails for a string field. The length
        // is passed along below, which lets bytes fields contain zero bytes.
        if (lua_type(L, idx) != LUA_TSTRING)
            Expected(L, idx, "string", path);
        std::size_t n = 0;
        const char* s = lua_tolstring(L, idx, &n);
        std::string v(s, n);
        add ? r->AddString(msg, f, std::move(v)) : r->SetString(msg, f, std::move(v));
        break;
    }
    case gp::FieldDescriptor::CPPTYPE_MESSAGE: {
        if (!lua_istable(L, idx))
            Expected(L, idx, "table", path);
        // Both calls create the submessage before its table is read, so an empty table still
        // yields a message that is present but empty.
        gp::Message* sub = add ? r->AddMessage(msg, f) : r->MutableMessage(msg, f);
        FillMessage(L, idx, sub, path, depth + 1);
        break;
    }
    }
}

// Walks the table and not the descriptor, so fields missing from the table stay unset. When a
// table names two members of one oneof, the one visited last remains, and lua_next gives no fixed
// order.
void FillMessage(lua_State* L, int idx, gp::Message* msg, const std::string& path, int depth)
{
    if (depth > MAX_DEPTH)
        throw PbError("message '" + path + "' nests too deep (a table that contains itself?)");
    // SetField may pass -1, which would mean another slot once the loop pushes its keys. With five
    // values on the stack, -1 becomes 5.
    idx = AbsIndex(L, idx);
    const gp::Descriptor* d = msg->GetDescriptor();
    const gp::Reflection* r = msg->GetReflection();
    lua_pushnil(L);
    while (lua_next(L, idx) != 0) {
        // Non-string keys are skipped before lua_tostring sees them: on a number it would convert
        // the key in place and confuse lua_next.
        if (lua_type(L, -2) != LUA_TSTRING) {
            lua_pop(L, 1);
            continue;
        }
        const gp::FieldDescriptor* f = d->FindFieldByName(lua_tostring(L, -2));
        if (!f) {
            lua_pop(L, 1);
            continue;
        }
        std::string fpath = FieldPath(path, f);
        int value = lua_gettop(L);
        // Map fields also answer true to is_repeated(), so this test has to come first.
        if (f->is_map()) {
            if (!lua_istable(L, value))
                Expected(L, value, "table", fpath);
            const gp::FieldDescriptor* kf = f->message_type()->map_key();
            const gp::FieldDescriptor* vf = f->message_type()->map_value();
            lua_pushnil(L);
            while (lua_next(L, value) != 0) {
                // The entry joins the message before its key and value are checked. If either
                // throws, the half-filled message is discarded by Encode.
                gp::Message* entry = r->AddMessage(msg, f);
                // Map keys arrive as Lua keys: numbers for integer keys.
                SetField(L, -2, entry, kf, fpath + "[key]", depth);
                SetField(L, -1, entry, vf, fpath + "[value]", depth);
                lua_pop(L, 1);
            }
        } else if (f->is_repeated()) {
            if (!lua_istable(L, value))
                Expected(L, value, "table (array)", fpath);
            // Only elements 1 to n are read and other keys are ignored. A nil within that range is
            // an error that names its position, such as "ids[3]".
            int n = int(lua_objlen(L, value));
            for (int i = 1; i <= n; ++i) {
                lua_rawgeti(L, value, i);
                SetField(L, -1, msg, f, fpath + "[" + std::to_string(i) + "]", depth);
                lua_pop(L, 1);
            }
        } else {
            SetField(L, value, msg, f, fpath, depth);
        }
        // Drops the value but leaves the key, which lua_next needs to find the next pair.
        lua_pop(L, 1);
    }
}

void PushMessage(lua_State* L, const gp::Message& msg);

// Pushes exactly one Lua value. An index of 0 or more picks an element of a repeated field; -1
// reads a singular field, including the key and value of a map entry.
void PushValue(lua_State* L, const gp::Message& msg, const gp::FieldDescriptor* f, int index)
{
    const gp::Reflection* r = msg.GetReflection();
    bool rep = index >= 0;
    switch (f->cpp_type()) {
    case gp::FieldDescriptor::CPPTYPE_INT32:
        lua_pushnumber(L, rep ? r->GetRepeatedInt32(msg, f, index) : r->GetInt32(msg, f));
        break;
    case gp::FieldDescriptor::CPPTYPE_INT64:
        // The conversion to double is exact up to 2^53; 9007199254740993 arrives in Lua as
        // 9007199254740992.
        lua_pushnumber(L, lua_Number(rep ? r->GetRepeatedInt64(msg, f, index) : r->GetInt64(msg, f)));
        break;
    case gp::FieldDescriptor::CPPTYPE_UINT32:
        lua_pushnumber(L, rep ? r->GetRepeatedUInt32(msg, f, index) : r->GetUInt32(msg, f));
        break;
    case gp::FieldDescriptor::CPPTYPE_UINT64:
        lua_pushnumber(L, lua_Number(rep ? r->GetRepeatedUInt64(msg, f, index) : r->GetUInt64(msg, f)));
        break;
    case gp::FieldDescriptor::CPPTYPE_DOUBLE:
        lua_pushnumber(L, rep ? r->GetRepeatedDouble(msg, f, index) : r->GetDouble(msg, f));
        break;
    case gp::FieldDescriptor::CPPTYPE_FLOAT:
        lua_pushnumber(L, rep ? r->GetRepeatedFloat(msg, f, index) : r->GetFloat(msg, f));
        break;
    case gp::FieldDescriptor::CPPTYPE_BOOL:
        lua_pushboolean(L, rep ? r->GetRepeatedBool(msg, f, index) : r->GetBool(msg, f));
        break;
    case gp::FieldDescriptor::CPPTYPE_ENUM: {
        int number = rep ? r->GetRepeatedEnumValue(msg, f, index) : r->GetEnumValue(msg, f);
        // A number the enum has no name for is pushed as a number, so the value is not lost, and
        // for a proto3 enum encode takes it back in that form.
        if (const gp::EnumValueDescriptor* ev = f->enum_type()->FindValueByNumber(number))
            lua_pushstring(L, ev->name().c_str());
        else
            lua_pushnumber(L, number);
        break;
    }
    case gp::FieldDescriptor::CPPTYPE_STRING: {
        // The reference below may point into scratch, so scratch has to live until lua_pushlstring
        // has copied the bytes.
        std::string scratch;
        const std::string& s =
            rep ? r->GetRepeatedStringReference(msg, f, index, &scratch) : r->GetStringReference(msg, f, &scratch);
        lua_pushlstring(L, s.data(), s.size());
        break;
    }
    case gp::FieldDescriptor::CPPTYPE_MESSAGE:
        PushMessage(L, rep ? r->GetRepeatedMessage(msg, f, index) : r->GetMessage(msg, f));
        break;
    }
}

void PushMessage(lua_State* L, const gp::Message& msg)
{
    const gp::Reflection* r = msg.GetReflection();
    std::vector<const gp::FieldDescriptor*> fields;
    // ListFields returns only fields that are set, so an empty repeated field, or a proto3 scalar
    // without explicit presence that equals its default, has no key in the result: a script sees
    // nil, not 0.
    r->ListFields(msg, &fields);
    lua_createtable(L, 0, int(fields.size()));
    for (const gp::FieldDescriptor* f : fields) {
        lua_pushstring(L, f->name().c_str());
        if (f->is_map()) {
            const gp::FieldDescriptor* kf = f->message_type()->map_key();
            const gp::FieldDescriptor* vf = f->message_type()->map_value();
            int n = r->FieldSize(msg, f);
            lua_createtable(L, 0, n);
            for (int i = 0; i < n; ++i) {
                const gp::Message& entry = r->GetRepeatedMessage(msg, f, i);
                PushValue(L, entry, kf, -1);
                PushValue(L, entry, vf, -1);
                // Should two entries yield the same Lua key, the later one overwrites the earlier.
                lua_rawset(L, -3);
            }
        } else if (f->is_repeated()) {
            int n = r->FieldSize(msg, f);
            lua_createtable(L, n, 0);
            for (int i = 0; i < n; ++i) {
                PushValue(L, msg, f, i);
                // Protobuf counts elements from 0 and Lua from 1.
                lua_rawseti(L, -2, i + 1);
            }
        } else {
            PushValue(L, msg, f, -1);
        }
        lua_rawset(L, -3);
    }
}

const gp::Descriptor* CheckMessage(lua_State* L, const char* fn)
{
    const char* name = luaL_checkstring(L, 1);
    const gp::Descriptor* d = RegistryOf(L).Message(name);
    if (!d)
        throw PbError(std::string(fn) + ": type '" + name + "' does not exist");
    return d;
}

// pb.load(bytes) -> true, size | false, error text
int Load(lua_State* L)
{
    // A descriptor set that cannot be used is reported through the return values, which suits
    // assert(pb.load(...)), while an argument that is not a string raises a Lua error.
    std::size_t n = 0;
    const char* s = luaL_checklstring(L, 1, &n);
    std::string error = RegistryOf(L).Load(std::string(s, n));
    if (!error.empty()) {
        lua_pushboolean(L, 0);
        lua_pushstring(L, ("pb.load: " + error).c_str());
        return 2;
    }
    lua_pushboolean(L, 1);
    lua_pushnumber(L, lua_Number(n));
    return 2;
}

// pb.encode(type, table) -> bytes
int Encode(lua_State* L)
{
    const gp::Descriptor* d = CheckMessage(L, "pb.encode");
    // Checked before the message is created, since a Lua error may leave the function by a long
    // jump that runs no destructors. Decode reads its bytes argument before New for the same
    // reason.
    luaL_checktype(L, 2, LUA_TTABLE);
    auto msg = RegistryOf(L).New(d);
    // FillMessage knows the field path but not the type being encoded. Adding it here gives texts
    // such as "pb.encode game.Login: field 'level': integer expected, got a fraction".
    try {
        FillMessage(L, 2, msg.get(), "", 0);
    } catch (const PbError& e) {
        throw PbError("pb.encode " + d->full_name() + ": " + e.what());
    }
    std::string out;
    // The partial form does not fail when proto2 required fields are unset. Decode parses the same
    // way, so neither direction enforces them.
    if (!msg->SerializePartialToString(&out))
        throw PbError("pb.encode " + d->full_name() + ": cannot serialise");
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

// pb.decode(type, bytes) -> table
int Decode(lua_State* L)
{
    const gp::Descriptor* d = CheckMessage(L, "pb.decode");
    std::size_t n = 0;
    const char* s = luaL_checklstring(L, 2, &n);
    auto msg = RegistryOf(L).New(d);
    if (!msg->ParsePartialFromArray(s, int(n)))
        throw PbError("pb.decode " + d->full_name() + ": the bytes are not a valid message of this type");
    PushMessage(L, *msg);
    return 1;
}

// pb.type(name) -> full name, basename, "message" | "map" | "enum"; nothing
// when unknown.
int Type(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    Registry& reg = RegistryOf(L);
    if (const gp::Descriptor* d = reg.Message(name)) {
        // The leading dot is accepted by the lookups, so a script can pass this name straight back
        // to the other functions.
        lua_pushstring(L, ("." + d->full_name()).c_str());
        lua_pushstring(L, d->name().c_str());
        lua_pushstring(L, d->options().map_entry() ? "map" : "message");
        return 3;
    }
    if (const gp::EnumDescriptor* e = reg.Enum(name)) {
        lua_pushstring(L, ("." + e->full_name()).c_str());
        lua_pushstring(L, e->name().c_str());
        lua_pushstring(L, "enum");
        return 3;
    }
    return 0;
}

// Iterates the rows of a table of arrays: upvalue 1 the rows, 2 the position.
int RowIterator(lua_State* L)
{
    // The position lives in an upvalue, so the arguments a generic for passes are ignored. It
    // moves on only when a row was found, which means a finished iterator keeps returning nothing.
    int i = int(lua_tonumber(L, lua_upvalueindex(2))) + 1;
    lua_rawgeti(L, lua_upvalueindex(1), i);
    if (lua_isnil(L, -1))
        return 0;
    lua_pushnumber(L, i);
    lua_replace(L, lua_upvalueindex(2));
    int row = lua_gettop(L);
    int n = int(lua_objlen(L, row));
    for (int k = 1; k <= n; ++k)
        lua_rawgeti(L, row, k);
    return n;
}

// Expects the table of rows on top of the stack and turns it into the iterator's upvalue 1. The
// position starts at 0, so the first call reads row 1.
void PushRows(lua_State* L)
{
    lua_pushnumber(L, 0);
    lua_pushcclosure(L, RowIterator, 2);
}

// pb.types() -> iterator of full name, basename, kind
int Types(lua_State* L)
{
    // All rows are gathered before the loop in the script starts. The iterator then holds only Lua
    // values, so a pb.load or pb.clear inside the loop cannot pull descriptors from under it.
    lua_newtable(L);
    int rows = lua_gettop(L);
    int i = 0;
    RegistryOf(L).ForEachType([&](const std::string& full, const std::string& base, const char* kind) {
        lua_createtable(L, 3, 0);
        lua_pushstring(L, ("." + full).c_str());
        lua_rawseti(L, -2, 1);
        lua_pushstring(L, base.c_str());
        lua_rawseti(L, -2, 2);
        lua_pushstring(L, kind);
        lua_rawseti(L, -2, 3);
        lua_rawseti(L, rows, ++i);
    });
    PushRows(L);
    return 1;
}

// pb.fields(type) -> iterator of name, number, type, default, label; the
// fields of a message or the values of an enum (name, number).
int Fields(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    Registry& reg = RegistryOf(L);
    lua_newtable(L);
    int rows = lua_gettop(L);
    if (const gp::Descriptor* d = reg.Message(name)) {
        for (int i = 0; i < d->field_count(); ++i) {
            const gp::FieldDescriptor* f = d->field(i);
            lua_createtable(L, 5, 0);
            lua_pushstring(L, f->name().c_str());
            lua_rawseti(L, -2, 1);
            lua_pushnumber(L, f->number());
            lua_rawseti(L, -2, 2);
            // A map field reports its generated entry type, and passing that name to pb.fields
            // lists the key and value fields.
            std::string type = f->message_type() ? "." + f->message_type()->full_name()
                               : f->enum_type()  ? "." + f->enum_type()->full_name()
                                                 : std::string(f->type_name());
            lua_pushstring(L, type.c_str());
            lua_rawseti(L, -2, 3);
            // True only for a default written in the schema. It is returned as text whatever the
            // field's type, so a default of 5 arrives as "5"; without one, slot 4 stays nil and
            // the label keeps slot 5.
            if (f->has_default_value() && !f->is_repeated() &&
                f->cpp_type() != gp::FieldDescriptor::CPPTYPE_MESSAGE) {
                // The default as written in the descriptor.
                gp::FieldDescriptorProto proto;
                f->CopyTo(&proto);
                lua_pushstring(L, proto.default_value().c_str());
                lua_rawseti(L, -2, 4);
            }
            // Packed fields are repeated as well, so packed is tested before the plain repeated
            // case.
            const char* label = f->is_map()                 ? "repeated"
                                : f->is_packed()            ? "packed"
                                : f->is_repeated()          ? "repeated"
                                : f->is_required()          ? "required"
                                                            : "optional";
            lua_pushstring(L, label);
            lua_rawseti(L, -2, 5);
            lua_rawseti(L, rows, i + 1);
        }
    } else if (const gp::EnumDescriptor* e = reg.Enum(name)) {
        for (int i = 0; i < e->value_count(); ++i) {
            lua_createtable(L, 2, 0);
            lua_pushstring(L, e->value(i)->name().c_str());
            lua_rawseti(L, -2, 1);
            lua_pushnumber(L, e->value(i)->number());
            lua_rawseti(L, -2, 2);
            lua_rawseti(L, rows, i + 1);
        }
    } else {
        throw PbError(std::string("pb.fields: type '") + name + "' does not exist");
    }
    PushRows(L);
    return 1;
}

// pb.enum(type, name) -> number ; pb.enum(type, number) -> name
int EnumValue(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    const gp::EnumDescriptor* e = RegistryOf(L).Enum(name);
    if (!e)
        throw PbError(std::string("pb.enum: type '") + name + "' does not exist");
    // Tests the actual Lua type, so the string "2" is looked up as a name. An unknown value
    // returns nothing, while an unknown enum type raises an error.
    if (lua_type(L, 2) == LUA_TNUMBER) {
        const gp::EnumValueDescriptor* v = e->FindValueByNumber(int(lua_tonumber(L, 2)));
        if (!v)
            return 0;
        lua_pushstring(L, v->name().c_str());
        return 1;
    }
    const gp::EnumValueDescriptor* v = e->FindValueByName(luaL_checkstring(L, 2));
    if (!v)
        return 0;
    lua_pushnumber(L, v->number());
    return 1;
}

// pb.clear() drops every type; pb.clear(name) makes one type unknown.
int Clear(lua_State* L)
{
    Registry& reg = RegistryOf(L);
    // An explicit nil counts as no argument, so pb.clear(name) with an unset variable drops every
    // type.
    if (lua_isnoneornil(L, 1))
        reg.Clear();
    else
        reg.Hide(Registry::Strip(luaL_checkstring(L, 1)));
    return 0;
}

// Runs as __gc of the registry userdata, which can be collected only once no pb function refers to
// it any more.
int Collect(lua_State* L)
{
    auto** reg = static_cast<Registry**>(lua_touserdata(L, 1));
    delete *reg;
    *reg = nullptr;
    return 0;
}

// The module's one edge between C++ errors and Lua errors: the message is
// pushed in the catch and raised after every C++ object is gone.
template <lua_CFunction F>
int Guarded(lua_State* L)
{
    // F is a template argument, so every wrapper is a plain lua_CFunction. F is called directly
    // within the wrapper's closure, which is why RegistryOf still finds the registry in upvalue 1.
    bool failed = false;
    try {
        return F(L);
    } catch (const std::exception& e) {
        lua_pushstring(L, e.what());
        failed = true;
    }
    if (failed)
        return lua_error(L);
    return 0;
}

} // namespace

// Each call creates a fresh registry, and all functions of the returned table share it through
// their upvalue.
int OpenPb(lua_State* L)
{
    auto** reg = static_cast<Registry**>(lua_newuserdata(L, sizeof(Registry*)));
    *reg = new Registry();
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, Collect);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    int registry = lua_gettop(L);

    const luaL_Reg functions[] = {
        {"load", Guarded<Load>},     {"encode", Guarded<Encode>}, {"decode", Guarded<Decode>},
        {"type", Guarded<Type>},     {"types", Guarded<Types>},   {"fields", Guarded<Fields>},
        {"enum", Guarded<EnumValue>}, {"clear", Guarded<Clear>},
    };
    lua_createtable(L, 0, int(std::size(functions)));
    for (const luaL_Reg& f : functions) {
        lua_pushvalue(L, registry);
        lua_pushcclosure(L, f.func, 1);
        lua_setfield(L, -2, f.name);
    }
    // The closures keep the userdata alive from here on, so it can leave the stack and the module
    // table is what gets returned.
    lua_remove(L, registry);
    return 1;
}

} // namespace LuaRT::detail
