/*
 * Runs an embedded Lua chunk that builds one class table per value type, then keeps those tables
 * in the registry so that C++ can turn float arrays into Lua values and back. OpenValueTypes has
 * to run on a state first, because PushValue and PushValueKeys look up what it stored there.
 * PushValue finds its field names by text, while PushValueKeys hands out names and metatables
 * ready to become closure upvalues. Reading goes by the number fields alone and never looks at the
 * metatable. On the Lua side, constants such as Vector3.up are built anew on each access, so
 * calling Set on one changes no other use.
 */
#include "luart/LuaState.h"

namespace LuaRT::detail {

namespace {

// Only the addresses count; the bytes are never read. Each address, pushed as light userdata, is a
// registry key that no string or number key can collide with. The index is the ValueKind as an
// int, so the array must grow with that enum. All Lua states share the addresses, but each state's
// registry holds its own tables under them.
char kValueKeys[5];
// Registry key of the array that OpenValueTypes fills once and PushValueKeys unpacks: eight field
// names, then five metatables.
char kBoundKeysKey;

// The class tables double as the instances' metatables. Results are new
// tables (value semantics, as in C++); Set changes a value in place. ==
// allows for float rounding: values cross from C++ as single precision.
// Euler angles are degrees, applied about z, then x, then y.
const char* VALUE_TYPES = R"LUA(
local type, setmetatable, error, format = type, setmetatable, error, string.format
local sqrt, sin, cos, asin, atan2, min, max = math.sqrt, math.sin, math.cos, math.asin, math.atan2, math.min, math.max
local DEG, RAD = 180 / math.pi, math.pi / 180

local function clamp01(t) return t < 0 and 0 or (t > 1 and 1 or t) end

local function class(name, statics)
  local c = {__name = name}
  c.__index = c
  setmetatable(c, {
    __call = function(_, ...) return c.New(...) end,
    __index = function(_, k) local f = statics[k] if f then return f() end end,
  })
  return c
end

local function scalar(name, op, k)
  if type(k) ~= "number" then error(name .. " can only be " .. op .. " by a number", 3) end
  return k
end

-- Vector2
local V2
local function v2(x, y) return setmetatable({x = x, y = y}, V2) end
V2 = class("Vector2", {
  zero = function() return v2(0, 0) end, one = function() return v2(1, 1) end,
  up = function() return v2(0, 1) end, down = function() return v2(0, -1) end,
  left = function() return v2(-1, 0) end, right = function() return v2(1, 0) end,
})
function V2.New(x, y) return v2(x or 0, y or 0) end
function V2.__add(a, b) return v2(a.x + b.x, a.y + b.y) end
function V2.__sub(a, b) return v2(a.x - b.x, a.y - b.y) end
function V2.__mul(a, b)
  if type(a) == "number" then return v2(a * b.x, a * b.y) end
  local k = scalar("Vector2", "multiplied", b)
  return v2(a.x * k, a.y * k)
end
function V2.__div(a, b) local k = scalar("Vector2", "divided", b) return v2(a.x / k, a.y / k) end
function V2.__unm(a) return v2(-a.x, -a.y) end
function V2.__eq(a, b) local dx, dy = a.x - b.x, a.y - b.y return dx * dx + dy * dy < 1e-10 end
function V2.__tostring(a) return format("(%.2f, %.2f)", a.x, a.y) end
function V2.Set(a, x, y) a.x, a.y = x, y return a end
function V2.Clone(a) return v2(a.x, a.y) end
function V2.SqrMagnitude(a) return a.x * a.x + a.y * a.y end
function V2.Magnitude(a) return sqrt(a.x * a.x + a.y * a.y) end
function V2.Normalize(a)
  local m = sqrt(a.x * a.x + a.y * a.y)
  if m > 1e-5 then return v2(a.x / m, a.y / m) end
  return v2(0, 0)
end
function V2.Dot(a, b) return a.x * b.x + a.y * b.y end
function V2.Distance(a, b) local dx, dy = a.x - b.x, a.y - b.y return sqrt(dx * dx + dy * dy) end
function V2.Lerp(a, b, t) t = clamp01(t) return v2(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t) end
function V2.Scale(a, b) return v2(a.x * b.x, a.y * b.y) end

-- Vector3
local V3
local function v3(x, y, z) return setmetatable({x = x, y = y, z = z}, V3) end
V3 = class("Vector3", {
  zero = function() return v3(0, 0, 0) end, one = function() return v3(1, 1, 1) end,
  up = function() return v3(0, 1, 0) end, down = function() return v3(0, -1, 0) end,
  left = function() return v3(-1, 0, 0) end, right = function() return v3(1, 0, 0) end,
  forward = function() return v3(0, 0, 1) end, back = function() return v3(0, 0, -1) end,
})
function V3.New(x, y, z) return v3(x or 0, y or 0, z or 0) end
function V3.__add(a, b) return v3(a.x + b.x, a.y + b.y, a.z + b.z) end
function V3.__sub(a, b) return v3(a.x - b.x, a.y - b.y, a.z - b.z) end
function V3.__mul(a, b)
  if type(a) == "number" then return v3(a * b.x, a * b.y, a * b.z) end
  local k = scalar("Vector3", "multiplied", b)
  return v3(a.x * k, a.y * k, a.z * k)
end
function V3.__div(a, b) local k = scalar("Vector3", "divided", b) return v3(a.x / k, a.y / k, a.z / k) end
function V3.__unm(a) return v3(-a.x, -a.y, -a.z) end
function V3.__eq(a, b)
  local dx, dy, dz = a.x - b.x, a.y - b.y, a.z - b.z
  return dx * dx + dy * dy + dz * dz < 1e-10
end
function V3.__tostring(a) return format("(%.2f, %.2f, %.2f)", a.x, a.y, a.z) end
function V3.Set(a, x, y, z) a.x, a.y, a.z = x, y, z return a end
function V3.Clone(a) return v3(a.x, a.y, a.z) end
function V3.SqrMagnitude(a) return a.x * a.x + a.y * a.y + a.z * a.z end
function V3.Magnitude(a) return sqrt(a.x * a.x + a.y * a.y + a.z * a.z) end
function V3.Normalize(a)
  local m = sqrt(a.x * a.x + a.y * a.y + a.z * a.z)
  if m > 1e-5 then return v3(a.x / m, a.y / m, a.z / m) end
  return v3(0, 0, 0)
end
function V3.Dot(a, b) return a.x * b.x + a.y * b.y + a.z * b.z end
function V3.Cross(a, b) return v3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x) end
function V3.Distance(a, b)
  local dx, dy, dz = a.x - b.x, a.y - b.y, a.z - b.z
  return sqrt(dx * dx + dy * dy + dz * dz)
end
function V3.Lerp(a, b, t)
  t = clamp01(t)
  return v3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t)
end
function V3.Scale(a, b) return v3(a.x * b.x, a.y * b.y, a.z * b.z) end
function V3.Angle(a, b)
  local d = sqrt(V3.SqrMagnitude(a) * V3.SqrMagnitude(b))
  if d < 1e-15 then return 0 end
  return math.acos(max(-1, min(1, V3.Dot(a, b) / d))) * DEG
end

-- Vector4
local V4
local function v4(x, y, z, w) return setmetatable({x = x, y = y, z = z, w = w}, V4) end
V4 = class("Vector4", {
  zero = function() return v4(0, 0, 0, 0) end, one = function() return v4(1, 1, 1, 1) end,
})
function V4.New(x, y, z, w) return v4(x or 0, y or 0, z or 0, w or 0) end
function V4.__add(a, b) return v4(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w) end
function V4.__sub(a, b) return v4(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w) end
function V4.__mul(a, b)
  if type(a) == "number" then return v4(a * b.x, a * b.y, a * b.z, a * b.w) end
  local k = scalar("Vector4", "multiplied", b)
  return v4(a.x * k, a.y * k, a.z * k, a.w * k)
end
function V4.__div(a, b) local k = scalar("Vector4", "divided", b) return v4(a.x / k, a.y / k, a.z / k, a.w / k) end
function V4.__unm(a) return v4(-a.x, -a.y, -a.z, -a.w) end
function V4.__eq(a, b)
  local dx, dy, dz, dw = a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w
  return dx * dx + dy * dy + dz * dz + dw * dw < 1e-10
end
function V4.__tostring(a) return format("(%.2f, %.2f, %.2f, %.2f)", a.x, a.y, a.z, a.w) end
function V4.Set(a, x, y, z, w) a.x, a.y, a.z, a.w = x, y, z, w return a end
function V4.Clone(a) return v4(a.x, a.y, a.z, a.w) end
function V4.SqrMagnitude(a) return a.x * a.x + a.y * a.y + a.z * a.z + a.w * a.w end
function V4.Magnitude(a) return sqrt(V4.SqrMagnitude(a)) end
function V4.Normalize(a)
  local m = sqrt(V4.SqrMagnitude(a))
  if m > 1e-5 then return v4(a.x / m, a.y / m, a.z / m, a.w / m) end
  return v4(0, 0, 0, 0)
end
function V4.Dot(a, b) return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w end
function V4.Lerp(a, b, t)
  t = clamp01(t)
  return v4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t)
end

-- Quaternion
local Q
local function q(x, y, z, w) return setmetatable({x = x, y = y, z = z, w = w}, Q) end
Q = class("Quaternion", {identity = function() return q(0, 0, 0, 1) end})
function Q.New(x, y, z, w) return q(x or 0, y or 0, z or 0, w or 1) end
function Q.Euler(x, y, z)
  if type(x) == "table" then x, y, z = x.x, x.y, x.z end
  x, y, z = x * RAD * 0.5, y * RAD * 0.5, z * RAD * 0.5
  local sx, cx, sy, cy, sz, cz = sin(x), cos(x), sin(y), cos(y), sin(z), cos(z)
  return q(cy * sx * cz + sy * cx * sz, sy * cx * cz - cy * sx * sz,
           cy * cx * sz - sy * sx * cz, cy * cx * cz + sy * sx * sz)
end
function Q.AngleAxis(angle, axis)
  local n = V3.Normalize(axis)
  local h = angle * RAD * 0.5
  local s = sin(h)
  return q(n.x * s, n.y * s, n.z * s, cos(h))
end
function Q.__mul(a, b)
  if type(b) ~= "table" then error("Quaternion can only be multiplied by a Quaternion or a Vector3", 2) end
  if b.w ~= nil then
    return q(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
             a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
             a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
             a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z)
  end
  -- v' = v + w t + q.xyz x t, with t = 2 q.xyz x v
  local tx = 2 * (a.y * b.z - a.z * b.y)
  local ty = 2 * (a.z * b.x - a.x * b.z)
  local tz = 2 * (a.x * b.y - a.y * b.x)
  return v3(b.x + a.w * tx + a.y * tz - a.z * ty,
            b.y + a.w * ty + a.z * tx - a.x * tz,
            b.z + a.w * tz + a.x * ty - a.y * tx)
end
function Q.__eq(a, b) return math.abs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w) > 1 - 1e-6 end
function Q.__tostring(a) return format("(%.5f, %.5f, %.5f, %.5f)", a.x, a.y, a.z, a.w) end
function Q.Set(a, x, y, z, w) a.x, a.y, a.z, a.w = x, y, z, w return a end
function Q.Clone(a) return q(a.x, a.y, a.z, a.w) end
function Q.Dot(a, b) return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w end
function Q.Inverse(a)
  local n = a.x * a.x + a.y * a.y + a.z * a.z + a.w * a.w
  if n < 1e-15 then return q(0, 0, 0, 1) end
  return q(-a.x / n, -a.y / n, -a.z / n, a.w / n)
end
function Q.Normalize(a)
  local m = sqrt(a.x * a.x + a.y * a.y + a.z * a.z + a.w * a.w)
  if m < 1e-15 then return q(0, 0, 0, 1) end
  return q(a.x / m, a.y / m, a.z / m, a.w / m)
end
function Q.EulerAngles(a)
  local x, y, z, w = a.x, a.y, a.z, a.w
  local s = max(-1, min(1, 2 * (w * x - y * z)))
  local ex, ey, ez
  if s > 0.99999 or s < -0.99999 then
    ex = (s > 0 and 90 or -90)
    ey = atan2(2 * (w * y - x * z), 1 - 2 * (y * y + z * z)) * DEG
    ez = 0
  else
    ex = asin(s) * DEG
    ey = atan2(2 * (x * z + w * y), 1 - 2 * (x * x + y * y)) * DEG
    ez = atan2(2 * (x * y + w * z), 1 - 2 * (x * x + z * z)) * DEG
  end
  local function wrap(d) d = d % 360 if d >= 359.9999 then d = 0 end return d end
  return v3(wrap(ex), wrap(ey), wrap(ez))
end

-- Color
local C
local function c(r, g, b, a) return setmetatable({r = r, g = g, b = b, a = a}, C) end
C = class("Color", {
  red = function() return c(1, 0, 0, 1) end, green = function() return c(0, 1, 0, 1) end,
  blue = function() return c(0, 0, 1, 1) end, white = function() return c(1, 1, 1, 1) end,
  black = function() return c(0, 0, 0, 1) end, yellow = function() return c(1, 1, 0, 1) end,
  cyan = function() return c(0, 1, 1, 1) end, magenta = function() return c(1, 0, 1, 1) end,
  gray = function() return c(0.5, 0.5, 0.5, 1) end, grey = function() return c(0.5, 0.5, 0.5, 1) end,
  clear = function() return c(0, 0, 0, 0) end,
})
function C.New(r, g, b, a) return c(r or 0, g or 0, b or 0, a or 1) end
function C.__add(x, y) return c(x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a) end
function C.__sub(x, y) return c(x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a) end
function C.__mul(x, y)
  if type(x) == "number" then return c(x * y.r, x * y.g, x * y.b, x * y.a) end
  if type(y) == "table" then return c(x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a) end
  local k = scalar("Color", "multiplied", y)
  return c(x.r * k, x.g * k, x.b * k, x.a * k)
end
function C.__div(x, y) local k = scalar("Color", "divided", y) return c(x.r / k, x.g / k, x.b / k, x.a / k) end
function C.__eq(x, y)
  local dr, dg, db, da = x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a
  return dr * dr + dg * dg + db * db + da * da < 1e-10
end
function C.__tostring(x) return format("RGBA(%.3f, %.3f, %.3f, %.3f)", x.r, x.g, x.b, x.a) end
function C.Set(x, r, g, b, a) x.r, x.g, x.b, x.a = r, g, b, a or 1 return x end
function C.Clone(x) return c(x.r, x.g, x.b, x.a) end
function C.Lerp(x, y, t)
  t = clamp01(t)
  return c(x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t)
end

Vector2, Vector3, Vector4, Quaternion, Color = V2, V3, V4, Q, C
return V2, V3, V4, Q, C
)LUA";

} // namespace

// Works in three steps: run the chunk, file its five results under kValueKeys, then build the
// array for the binder's closures from the names and those same tables. On success the stack ends
// at the height it started with. A chunk that does not compile or run ends in a LuaError, before
// anything is stored in the registry.
void OpenValueTypes(lua_State* L)
{
    // The call runs only if the load succeeded, and either failure leaves its message on top of
    // the stack, so one throw serves both. The message is copied into a std::string while the Lua
    // string is still on the stack. The "=" makes Lua show the chunk name as written in its error
    // messages.
    if (luaL_loadbuffer(L, VALUE_TYPES, std::char_traits<char>::length(VALUE_TYPES), "=value types") != 0 ||
        lua_pcall(L, 0, 5, 0) != 0)
        throw LuaError(std::string("value types: ") + lua_tostring(L, -1));
    // Results are Vector2 .. Color, in ValueKind order.
    for (int i = 4; i >= 0; --i) {
        // The last result is on top, so the loop counts down: i = 4 files Color, i = 3 Quaternion,
        // and so on to Vector2 at 0. Counting up would file Color under the key of Vector2.
        lua_pushlightuserdata(L, &kValueKeys[i]);
        // lua_rawset wants the key below the value, but the class table was there first; the
        // insert swaps the two.
        lua_insert(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    // This key stays below the array while the array is filled, ready for the lua_rawset that ends
    // the function.
    lua_pushlightuserdata(L, &kBoundKeysKey);
    lua_createtable(L, VALUE_UPVALUES, 0);
    // The order is a contract with XYZW_KEYS and RGBA_KEYS: bound readers add a field's number to
    // those bases and never compare the text.
    const char* names[] = {"x", "y", "z", "w", "r", "g", "b", "a"};
    for (int i = 0; i < 8; ++i) {
        lua_pushstring(L, names[i]);
        // Lua slots count from 1: "x" (i = 0) goes to slot 1 and "r" (i = 4) to slot 5, which is
        // RGBA_KEYS.
        lua_rawseti(L, -2, XYZW_KEYS + i);
    }
    // The first loop popped the class tables, so they are fetched back by key. Quaternion (i = 3)
    // lands in slot 12, where PushBoundValue finds it as VALUE_METATABLES + 3.
    for (int i = 0; i < 5; ++i) {
        lua_pushlightuserdata(L, &kValueKeys[i]);
        lua_rawget(L, LUA_REGISTRYINDEX);
        lua_rawseti(L, -2, VALUE_METATABLES + i);
    }
    // Takes the array and the key left below it, which also brings the stack back to its starting
    // height.
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// Leaves slot 1 deepest and slot 13 on top. lua_pushcclosure numbers upvalues from the deepest
// value, so these become upvalues 1 to 13 only if the caller pushes them before its own. For a
// moment the stack holds 14 new entries, the array included.
void PushValueKeys(lua_State* L)
{
    lua_pushlightuserdata(L, &kBoundKeysKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    // The array sinks by one with each push, so its index follows the counter: at -1 when i = 1,
    // at -2 when i = 2, and at -13 for the last.
    for (int i = 1; i <= VALUE_UPVALUES; ++i)
        lua_rawgeti(L, -i, i);
    // With 13 values above it the array is at -14; taking it out leaves just the values.
    lua_remove(L, -VALUE_UPVALUES - 1);
}

// Accepts a table by its fields: a plain {x=1, y=2} passes as a Vector2, and so does a Vector3,
// whose z is not looked at. On false, out may already hold the fields before the one that failed,
// so callers must not use it. The stack height is the same after either result.
bool ReadNumberFields(lua_State* L, int idx, const char* const* names, int n, float* out)
{
    if (!lua_istable(L, idx))
        return false;
    // Each key pushed below shifts negative indices: with idx = -1, the lookup would address the
    // key itself instead of the table.
    idx = AbsIndex(L, idx);
    for (int i = 0; i < n; ++i) {
        // Field names are one letter each (XYZW, RGBA): no strlen on the
        // path every bound vector takes.
        lua_pushlstring(L, names[i], 1);
        // The raw read skips the metatable, so a missing field comes back as nil and is not
        // searched for in the class table or its constants.
        lua_rawget(L, idx);
        // Tests the exact type, since lua_isnumber would also accept a numeric string: {x="1",
        // y=2} is refused.
        if (lua_type(L, -1) != LUA_TNUMBER) {
            // The early exit has to drop the fetched field too, or every failed read would leave a
            // value behind.
            lua_pop(L, 1);
            return false;
        }
        // Lua numbers are doubles by default, so precision beyond a float is lost here.
        out[i] = float(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    return true;
}

// Leaves one new table on the stack, with values[i] under names[i] and the class table of kind as
// its metatable. names and values must both hold n entries, in the same order; a quaternion
// therefore arrives as x, y, z, w. On a state where OpenValueTypes has not run, the lookup gives
// nil and the table goes out without a metatable.
void PushValue(lua_State* L, ValueKind kind, const char* const* names, const float* values, int n)
{
    // Room for n hash entries is reserved up front, so filling in the fields does not make the
    // table grow.
    lua_createtable(L, 0, n);
    for (int i = 0; i < n; ++i) {
        // The length is fixed at one, as in ReadNumberFields; a longer name would be cut to its
        // first letter.
        lua_pushlstring(L, names[i], 1);
        // Widening keeps the float's value exactly, so 0.1f reads in Lua as about 0.100000001, not
        // 0.1. The tolerant == of the class tables absorbs such differences.
        lua_pushnumber(L, values[i]);
        lua_rawset(L, -3);
    }
    // The metatable comes from the registry, not from the global, so a script that assigns
    // something else to Vector3 does not change what is pushed here. Functions a script adds to
    // the class table itself do reach every value of that type.
    lua_pushlightuserdata(L, &kValueKeys[int(kind)]);
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_setmetatable(L, -2);
}

} // namespace LuaRT::detail
