#pragma once
// The engine's value types cross as plain Lua tables ({x=, y=, z=} and so on)
// that share one metatable per type, the global class tables "Vector2",
// "Vector3", "Vector4", "Quaternion" and "Color". Their arithmetic lives on
// the Lua side (ValueTypes.cpp), so scripts add and scale vectors without
// crossing into C++.
#include "engine/core/Math.h"

#include <lua.hpp>

namespace LuaRT {

template <class T, class Enable>
struct Stack;

namespace detail {

// Thrown by the binder's lenient reads when the value does not convert.
struct ArgumentMismatch {};

enum class ValueKind { Vector2, Vector3, Vector4, Quaternion, Color };

// Installs the class tables; done once by every State.
void OpenValueTypes(lua_State* L);

// Reads n number fields of the table at idx into out; false when idx is not a
// table or a field is not a number.
bool ReadNumberFields(lua_State* L, int idx, const char* const* names, int n, float* out);
void PushValue(lua_State* L, ValueKind kind, const char* const* names, const float* values, int n);

// The binder's closures carry, as their first upvalues, the field names
// interned once per state ("x" "y" "z" "w" at 1..4, "r" "g" "b" "a" at 5..8)
// and the value types' metatables (9.. in ValueKind order). Reads and pushes
// under such a closure take the names from there instead of hashing the text
// on every use; only the binder calls these, from its own closures.
inline constexpr int XYZW_KEYS = 1;
inline constexpr int RGBA_KEYS = 5;
inline constexpr int VALUE_METATABLES = 9;
inline constexpr int VALUE_UPVALUES = VALUE_METATABLES + 5 - 1;
// Pushes those VALUE_UPVALUES values (kept by OpenValueTypes).
void PushValueKeys(lua_State* L);
// The fields are fetched first, then checked: a value type is a table of
// numbers nearly always, and every API call here is on the path of every
// bound vector.
template <int FIRST, int N>
bool ReadBoundFields(lua_State* L, int idx, float* out)
{
    if (lua_type(L, idx) != LUA_TTABLE)
        return false;
    if (idx < 0 && idx > LUA_REGISTRYINDEX)
        idx = lua_gettop(L) + idx + 1;
    for (int i = 0; i < N; ++i) {
        lua_pushvalue(L, lua_upvalueindex(FIRST + i));
        lua_rawget(L, idx);
    }
    bool ok = true;
    for (int i = 0; i < N && ok; ++i) {
        ok = lua_type(L, i - N) == LUA_TNUMBER;
        out[i] = float(lua_tonumber(L, i - N));
    }
    lua_settop(L, -N - 1);
    return ok;
}
template <ValueKind K, int FIRST, int N>
void PushBoundValue(lua_State* L, const float* values)
{
    lua_createtable(L, 0, N);
    for (int i = 0; i < N; ++i) {
        lua_pushvalue(L, lua_upvalueindex(FIRST + i));
        lua_pushnumber(L, values[i]);
        lua_rawset(L, -3);
    }
    lua_pushvalue(L, lua_upvalueindex(VALUE_METATABLES + int(K)));
    lua_setmetatable(L, -2);
}

// Every name is one letter: the readers push them with that length.
inline constexpr const char* XYZW[] = {"x", "y", "z", "w"};
inline constexpr const char* RGBA[] = {"r", "g", "b", "a"};

template <class T, ValueKind K, int N, const char* const* Names>
struct ValueStack {
    static bool Check(lua_State* L, int idx)
    {
        float tmp[N];
        return ReadNumberFields(L, idx, Names, N, tmp);
    }
    static T Get(lua_State* L, int idx)
    {
        float f[N];
        ReadNumberFields(L, idx, Names, N, f);
        return Make(f);
    }
    // Check and Get in one read of the fields, for names with one overload.
    static T GetLenient(lua_State* L, int idx)
    {
        float f[N];
        if (!ReadNumberFields(L, idx, Names, N, f))
            throw ArgumentMismatch{};
        return Make(f);
    }
    static void Push(lua_State* L, const T& v)
    {
        float f[N];
        Split(v, f);
        PushValue(L, K, Names, f, N);
    }
    // The same under a binder closure (see VALUE_UPVALUES): every field
    // read once, the names not hashed.
    static constexpr int FIRST_KEY = K == ValueKind::Color ? RGBA_KEYS : XYZW_KEYS;
    static bool CheckBound(lua_State* L, int idx)
    {
        float tmp[N];
        return ReadBoundFields<FIRST_KEY, N>(L, idx, tmp);
    }
    static T GetBound(lua_State* L, int idx)
    {
        float f[N];
        if (!ReadBoundFields<FIRST_KEY, N>(L, idx, f))
            throw ArgumentMismatch{};
        return Make(f);
    }
    static void PushBound(lua_State* L, const T& v)
    {
        float f[N];
        Split(v, f);
        PushBoundValue<K, FIRST_KEY, N>(L, f);
    }
    static T Make(const float* f)
    {
        if constexpr (K == ValueKind::Quaternion)
            return T(f[3], f[0], f[1], f[2]);
        else if constexpr (K == ValueKind::Color)
            return T(f[0], f[1], f[2], f[3]);
        else if constexpr (N == 2)
            return T(f[0], f[1]);
        else if constexpr (N == 3)
            return T(f[0], f[1], f[2]);
        else
            return T(f[0], f[1], f[2], f[3]);
    }
    static void Split(const T& v, float* f)
    {
        if constexpr (K == ValueKind::Color) {
            f[0] = v.r, f[1] = v.g, f[2] = v.b, f[3] = v.a;
        } else if constexpr (K == ValueKind::Quaternion) {
            f[0] = v.x, f[1] = v.y, f[2] = v.z, f[3] = v.w;
        } else {
            for (int i = 0; i < N; ++i)
                f[i] = v[i];
        }
    }
};

} // namespace detail

template <>
struct Stack<Engine::Vector2, void>
    : detail::ValueStack<Engine::Vector2, detail::ValueKind::Vector2, 2, detail::XYZW> {
    static const char* Name() { return "Vector2"; }
};
template <>
struct Stack<Engine::Vector3, void>
    : detail::ValueStack<Engine::Vector3, detail::ValueKind::Vector3, 3, detail::XYZW> {
    static const char* Name() { return "Vector3"; }
};
template <>
struct Stack<Engine::Vector4, void>
    : detail::ValueStack<Engine::Vector4, detail::ValueKind::Vector4, 4, detail::XYZW> {
    static const char* Name() { return "Vector4"; }
};
template <>
struct Stack<Engine::Quaternion, void>
    : detail::ValueStack<Engine::Quaternion, detail::ValueKind::Quaternion, 4, detail::XYZW> {
    static const char* Name() { return "Quaternion"; }
};
template <>
struct Stack<Engine::Color, void> : detail::ValueStack<Engine::Color, detail::ValueKind::Color, 4, detail::RGBA> {
    static const char* Name() { return "Color"; }
};

} // namespace LuaRT
