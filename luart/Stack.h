#pragma once
// Included by luart/LuaState.h; include that header, not this one.
//
// Conversions between C++ values and Lua values: Stack<T> for every type
// that crosses the border. Each has
//   Check(L, idx)  the value at idx can become a T (no side effects),
//   Get(L, idx)    the T (only after Check said yes; may throw LuaError),
//   Push(L, v)     pushes v,
//   Name()         the type's name in error messages.
// Checks are strict (a number is not a string, nil is not false), so that
// overloads are told apart by the Lua types of their arguments.
#include "luart/detail/Object.h"
#include "luart/ValueTypes.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace LuaRT {

// Objects of bound classes: a class type without a conversion of its own is a
// bound class. By value it crosses as a copy owned by Lua; see also the
// pointer and shared_ptr forms below.
template <class T, class Enable = void>
struct Stack {
    static_assert(std::is_class_v<T>, "no Lua conversion for this type");
    static constexpr bool isObject = true;
    static bool Check(lua_State* L, int idx) { return detail::CheckObject(L, idx, detail::ClassOf<T>()); }
    static T& Get(lua_State* L, int idx)
    {
        return *detail::BoxedObject<T>(static_cast<const detail::BoxHeader*>(lua_touserdata(L, idx)));
    }
    // Check and Get in one look at the box, for names with one overload.
    static T& GetLenient(lua_State* L, int idx)
    {
        const detail::BoxHeader* header = detail::ObjectHeader(L, idx, detail::ClassOf<T>());
        if (!header)
            throw detail::ArgumentMismatch{};
        return *detail::BoxedObject<T>(header);
    }
    static void Push(lua_State* L, const T& v) { detail::PushShared<T>(L, std::make_shared<T>(v)); }
    static void Push(lua_State* L, T&& v) { detail::PushShared<T>(L, std::make_shared<T>(std::move(v))); }
    static const char* Name() { return detail::ClassOf<T>().Name(); }
};

template <class T>
struct Stack<T*, std::enable_if_t<std::is_class_v<T>>> {
    using U = std::remove_const_t<T>;
    // nil is a null pointer, as scripts pass nil for "none".
    static bool Check(lua_State* L, int idx) { return lua_isnil(L, idx) || detail::CheckObject(L, idx, detail::ClassOf<U>()); }
    static T* Get(lua_State* L, int idx)
    {
        return lua_isnil(L, idx) ? nullptr
                                 : detail::BoxedObject<U>(static_cast<const detail::BoxHeader*>(lua_touserdata(L, idx)));
    }
    static T* GetLenient(lua_State* L, int idx)
    {
        if (const detail::BoxHeader* header = detail::ObjectHeader(L, idx, detail::ClassOf<U>()))
            return detail::BoxedObject<U>(header);
        if (!lua_isnil(L, idx))
            throw detail::ArgumentMismatch{};
        return nullptr;
    }
    static void Push(lua_State* L, T* p) { detail::PushPointer<U>(L, const_cast<U*>(p)); }
    static const char* Name() { return detail::ClassOf<U>().Name(); }
};

template <class T>
struct Stack<std::shared_ptr<T>> {
    static bool Check(lua_State* L, int idx) { return lua_isnil(L, idx) || detail::CheckObject(L, idx, detail::ClassOf<T>()); }
    static std::shared_ptr<T> Get(lua_State* L, int idx)
    {
        if (lua_isnil(L, idx))
            return nullptr;
        void* p = detail::GetObject(L, idx, detail::ClassOf<T>());
        return std::shared_ptr<T>(detail::SharedOwner(L, idx), static_cast<T*>(p));
    }
    static void Push(lua_State* L, const std::shared_ptr<T>& p) { detail::PushShared<T>(L, p); }
    static const char* Name() { return detail::ClassOf<T>().Name(); }
};

template <>
struct Stack<bool> {
    static bool Check(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TBOOLEAN; }
    static bool Get(lua_State* L, int idx) { return lua_toboolean(L, idx) != 0; }
    static void Push(lua_State* L, bool v) { lua_pushboolean(L, v); }
    static const char* Name() { return "boolean"; }
};

namespace detail {
// One API call for the usual case: a number other than 0. Like
// luaL_checknumber it takes numeric strings; the binder uses it only where
// no overload has to be told apart by argument types.
inline lua_Number LenientNumber(lua_State* L, int idx)
{
    lua_Number d = lua_tonumber(L, idx);
    if (d == 0 && !lua_isnumber(L, idx))
        throw ArgumentMismatch{};
    return d;
}
} // namespace detail

namespace detail {
// A Lua number as an integer of width T the way a C cast of the integer
// value does it: truncated toward zero, then wrapped to T's width
// (WriteShort(-1) writes FF FF, a byte of 300 is 44). NaN, infinities and
// numbers beyond 64 bits have no integer value and do not convert.
template <class T>
bool WrapInteger(lua_Number d, T& out)
{
    d = std::trunc(d);
    if (!(d >= -9223372036854775808.0 && d < 18446744073709551616.0))
        return false;
    if (d < 9223372036854775808.0)
        out = static_cast<T>(static_cast<std::int64_t>(d));
    else
        out = static_cast<T>(static_cast<std::uint64_t>(d));
    return true;
}

// LuaJIT's boxed 64-bit integers (int64_t / uint64_t cdata, 1LL, 2ULL):
// the value when idx holds one.
bool ToBoxedInteger(lua_State* L, int idx, std::uint64_t& bits, bool& isSigned);
// Pushes v as a Lua number when that is exact (|v| <= 2^53), else boxed.
void PushInt64(lua_State* L, std::int64_t v);
void PushUInt64(lua_State* L, std::uint64_t v);
} // namespace detail

// Integers of 8, 16 and 32 bits come from Lua numbers, truncated and wrapped
// as a cast would; 64-bit ones also from LuaJIT's 64-bit integer boxes and
// go back as exact numbers up to 2^53, boxed beyond.
template <class T>
struct Stack<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static constexpr bool WIDE = sizeof(T) == 8;
    static bool Check(lua_State* L, int idx)
    {
        T out;
        if (lua_type(L, idx) == LUA_TNUMBER)
            return detail::WrapInteger(lua_tonumber(L, idx), out);
        if constexpr (WIDE) {
            std::uint64_t bits;
            bool isSigned;
            return detail::ToBoxedInteger(L, idx, bits, isSigned);
        }
        return false;
    }
    static T Get(lua_State* L, int idx)
    {
        T out{};
        if constexpr (WIDE) {
            std::uint64_t bits;
            bool isSigned;
            if (lua_type(L, idx) != LUA_TNUMBER && detail::ToBoxedInteger(L, idx, bits, isSigned))
                return static_cast<T>(bits);
        }
        detail::WrapInteger(lua_tonumber(L, idx), out);
        return out;
    }
    static T GetLenient(lua_State* L, int idx)
    {
        if constexpr (WIDE) {
            if (lua_type(L, idx) != LUA_TNUMBER && lua_type(L, idx) != LUA_TSTRING) {
                std::uint64_t bits;
                bool isSigned;
                if (!detail::ToBoxedInteger(L, idx, bits, isSigned))
                    throw detail::ArgumentMismatch{};
                return static_cast<T>(bits);
            }
        }
        T out;
        if (!detail::WrapInteger(detail::LenientNumber(L, idx), out))
            throw detail::ArgumentMismatch{};
        return out;
    }
    static void Push(lua_State* L, T v)
    {
        if constexpr (WIDE && std::is_signed_v<T>)
            detail::PushInt64(L, v);
        else if constexpr (WIDE)
            detail::PushUInt64(L, v);
        else
            lua_pushnumber(L, lua_Number(v));
    }
    static const char* Name() { return "integer"; }
};

template <class T>
struct Stack<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static bool Check(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TNUMBER; }
    static T Get(lua_State* L, int idx) { return static_cast<T>(lua_tonumber(L, idx)); }
    static T GetLenient(lua_State* L, int idx) { return static_cast<T>(detail::LenientNumber(L, idx)); }
    static void Push(lua_State* L, T v) { lua_pushnumber(L, lua_Number(v)); }
    static const char* Name() { return "number"; }
};

// Enumerations cross as their numbers, as the enum tables publish them.
template <class T>
struct Stack<T, std::enable_if_t<std::is_enum_v<T>>> {
    using U = std::underlying_type_t<T>;
    static bool Check(lua_State* L, int idx) { return Stack<U>::Check(L, idx); }
    static T Get(lua_State* L, int idx) { return static_cast<T>(Stack<U>::Get(L, idx)); }
    static void Push(lua_State* L, T v) { Stack<U>::Push(L, static_cast<U>(v)); }
    static const char* Name() { return "enum value"; }
};

template <>
struct Stack<std::string> {
    static bool Check(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TSTRING; }
    static std::string Get(lua_State* L, int idx)
    {
        std::size_t n = 0;
        const char* s = lua_tolstring(L, idx, &n);
        return std::string(s, n);
    }
    static void Push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
    static const char* Name() { return "string"; }
};

// Views stay valid while the Lua value is on the stack: fine for arguments.
template <>
struct Stack<std::string_view> {
    static bool Check(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TSTRING; }
    static std::string_view Get(lua_State* L, int idx)
    {
        std::size_t n = 0;
        const char* s = lua_tolstring(L, idx, &n);
        return std::string_view(s, n);
    }
    static void Push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
    static const char* Name() { return "string"; }
};

template <>
struct Stack<const char*> {
    static bool Check(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TSTRING; }
    static const char* Get(lua_State* L, int idx) { return lua_tostring(L, idx); }
    static void Push(lua_State* L, const char* v)
    {
        if (v)
            lua_pushstring(L, v);
        else
            lua_pushnil(L);
    }
    static const char* Name() { return "string"; }
};

template <std::size_t N>
struct Stack<char[N]> {
    static void Push(lua_State* L, const char* v) { lua_pushstring(L, v); }
    static const char* Name() { return "string"; }
};

template <>
struct Stack<std::nullptr_t> {
    static bool Check(lua_State* L, int idx) { return lua_isnoneornil(L, idx); }
    static std::nullptr_t Get(lua_State*, int) { return nullptr; }
    static void Push(lua_State* L, std::nullptr_t) { lua_pushnil(L); }
    static const char* Name() { return "nil"; }
};

template <>
struct Stack<Value> {
    static bool Check(lua_State*, int) { return true; }
    static Value Get(lua_State* L, int idx) { return Value::FromStack(L, idx); }
    static void Push(lua_State* L, const Value& v) { v.Push(L); }
    static const char* Name() { return "value"; }
};

// Function and table parameters accept nil as an empty handle: the client
// checks "none" itself where the document says so.
template <>
struct Stack<Function> {
    static bool Check(lua_State* L, int idx) { return lua_isfunction(L, idx) || lua_isnil(L, idx); }
    static Function Get(lua_State* L, int idx) { return Function::FromStack(L, idx); }
    static void Push(lua_State* L, const Function& v) { v.Push(L); }
    static const char* Name() { return "function"; }
};

template <>
struct Stack<Table> {
    static bool Check(lua_State* L, int idx) { return lua_istable(L, idx) || lua_isnil(L, idx); }
    static Table Get(lua_State* L, int idx) { return Table::FromStack(L, idx); }
    static void Push(lua_State* L, const Table& v) { v.Push(L); }
    static const char* Name() { return "table"; }
};

template <class T>
struct Stack<std::optional<T>> {
    static bool Check(lua_State* L, int idx) { return lua_isnoneornil(L, idx) || Stack<T>::Check(L, idx); }
    static std::optional<T> Get(lua_State* L, int idx)
    {
        if (lua_isnoneornil(L, idx))
            return std::nullopt;
        return Stack<T>::Get(L, idx);
    }
    static void Push(lua_State* L, const std::optional<T>& v)
    {
        if (v)
            Stack<T>::Push(L, *v);
        else
            lua_pushnil(L);
    }
    static const char* Name() { return Stack<T>::Name(); }
};

// Arrays cross as Lua sequences (1-based). Check looks at every element, so
// a wrong element is reported as wrong arguments, not converted half-way.
template <class T, class A>
struct Stack<std::vector<T, A>> {
    static bool Check(lua_State* L, int idx)
    {
        if (!lua_istable(L, idx))
            return false;
        idx = detail::AbsIndex(L, idx);
        int n = int(lua_objlen(L, idx));
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, idx, i);
            bool ok = Stack<T>::Check(L, -1);
            lua_pop(L, 1);
            if (!ok)
                return false;
        }
        return true;
    }
    static std::vector<T, A> Get(lua_State* L, int idx)
    {
        idx = detail::AbsIndex(L, idx);
        int n = int(lua_objlen(L, idx));
        std::vector<T, A> out;
        out.reserve(std::size_t(n));
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, idx, i);
            out.push_back(Stack<T>::Get(L, -1));
            lua_pop(L, 1);
        }
        return out;
    }
    static void Push(lua_State* L, const std::vector<T, A>& v)
    {
        lua_createtable(L, int(v.size()), 0);
        for (std::size_t i = 0; i < v.size(); ++i) {
            Stack<T>::Push(L, v[i]);
            lua_rawseti(L, -2, int(i + 1));
        }
    }
    static const char* Name() { return "array"; }
};

// Lua functions become C++ callbacks wherever the client takes one. The
// callback keeps its own reference to the function; a Lua error inside it
// surfaces as LuaError at the C++ caller; once the state has closed, calling
// it throws LuaError instead of touching freed memory.
template <class R, class... A>
struct ScriptCallback {
    Function f;
    R operator()(A... args) const { return f.template Call<R>(std::forward<A>(args)...); }
};

// A callback read back gives the script function it was made from; one that
// C++ code set reads as true, an empty one as nil.
template <class R, class... A>
struct Stack<std::function<R(A...)>> {
    static bool Check(lua_State* L, int idx) { return lua_isfunction(L, idx) || lua_isnil(L, idx); }
    static std::function<R(A...)> Get(lua_State* L, int idx)
    {
        if (lua_isnil(L, idx))
            return {};
        return ScriptCallback<R, A...>{Function::FromStack(L, idx)};
    }
    static void Push(lua_State* L, const std::function<R(A...)>& fn)
    {
        if (const auto* script = fn.template target<ScriptCallback<R, A...>>())
            script->f.Push(L);
        else if (fn)
            lua_pushboolean(L, 1);
        else
            lua_pushnil(L);
    }
    static const char* Name() { return "function"; }
};

} // namespace LuaRT
