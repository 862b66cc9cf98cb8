#include "luart/LuaState.h"

#include <cxxabi.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace LuaRT {

namespace detail {
void OpenObjects(lua_State* L);
}

namespace {

char kCoreKey;

const char* CLOSED = "the Lua state is closed";

// The message handler of every call from C++: keeps the traceback where the
// error was raised (the stack is gone once pcall returns) and passes the
// error value through unchanged.
int TracebackHandler(lua_State* L)
{
    auto* core = static_cast<detail::StateCore*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (core->onUncaughtError) [[unlikely]]
        core->onUncaughtError(L, 1, 1);
    lua_settop(L, 1);
    luaL_traceback(L, L, nullptr, 1);
    std::size_t n = 0;
    const char* tb = lua_tolstring(L, -1, &n);
    core->lastTraceback.assign(tb ? tb : "", n);
    lua_settop(L, 1);
    return 1;
}

// LuaJIT's arm64 back end fuses a multiply and the add or subtraction after it
// into one instruction with a single rounding when it compiles a trace, so a
// script's arithmetic gives other results compiled than interpreted, and other
// results on the phone than on the machines it was tested on (0.1 * 10 - 1 is
// 0 interpreted and 5.55e-17 compiled). This LuaJIT has no switch for that
// fusion alone; it is part of operand fusion, which goes on arm64. x86-64's
// back end never fuses the two and keeps it.
void KeepScriptArithmeticRounding(lua_State* L)
{
#if defined(__aarch64__)
    lua_getglobal(L, "jit");
    lua_getfield(L, -1, "opt");
    lua_getfield(L, -1, "start");
    lua_pushliteral(L, "-fuse");
    if (lua_pcall(L, 1, 0, 0) != 0) {
        std::string message = std::string("cannot set the JIT's options: ") + lua_tostring(L, -1);
        lua_close(L);
        throw LuaError(message);
    }
    lua_pop(L, 2);
#else
    (void)L;
#endif
}

int Panic(lua_State* L)
{
    const char* msg = lua_tostring(L, -1);
    throw LuaError(std::string("unprotected Lua error: ") + (msg ? msg : "(no message)"));
}

std::string ToMessage(lua_State* L, int idx)
{
    idx = detail::AbsIndex(L, idx);
    switch (lua_type(L, idx)) {
    case LUA_TSTRING:
    case LUA_TNUMBER: {
        std::size_t n = 0;
        const char* s = lua_tolstring(L, idx, &n);
        return std::string(s, n);
    }
    case LUA_TNIL:
        return "(error object is nil)";
    default: {
        // __tostring runs protected: an error value whose __tostring fails
        // (or returns no string) still gives a message, not a second error
        // raised where nothing catches it.
        if (luaL_getmetafield(L, idx, "__tostring")) {
            lua_pushvalue(L, idx);
            int status = lua_pcall(L, 1, 1, 0);
            std::string out;
            if (status == 0 && lua_type(L, -1) == LUA_TSTRING) {
                out.assign(lua_tostring(L, -1), lua_objlen(L, -1));
            } else {
                out = std::string("(error object is a ") + luaL_typename(L, idx) + " value whose __tostring " +
                      (status == 0 ? "returned no string" : "failed");
                if (status != 0 && lua_type(L, -1) == LUA_TSTRING)
                    out += std::string(": ") + lua_tostring(L, -1);
                out += ")";
            }
            lua_pop(L, 1);
            return out;
        }
        return std::string("(error object is a ") + luaL_typename(L, idx) + " value)";
    }
    }
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

LuaError::LuaError(std::string message, std::string traceback)
    : std::runtime_error(traceback.empty() ? message : message + "\n" + traceback),
      m_Message(std::move(message)), m_Traceback(std::move(traceback))
{
}

namespace detail {

StateCore* CoreOf(lua_State* L)
{
    lua_pushlightuserdata(L, &kCoreKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* core = static_cast<StateCore*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (!core)
        throw LuaError("this Lua state was not opened by LuaRT::State");
    return core;
}

LuaError PopError(StateCore& core, lua_State* L, const char* context)
{
    std::string message = ToMessage(L, -1);
    lua_pop(L, 1);
    if (context)
        message = std::string(context) + ": " + message;
    std::string traceback = std::move(core.lastTraceback);
    core.lastTraceback.clear();
    return LuaError(std::move(message), std::move(traceback));
}

int ErrorBorder(lua_State* L, const char* context, int (*fn)(lua_State*, void*), void* ctx)
{
    std::string message;
    try {
        return fn(L, ctx);
    } catch (const LuaError& e) {
        message = e.Message();
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        // A Lua error raised inside fn unwinds as a foreign exception, which
        // has no exception_ptr: it must go on to its pcall.
        if (!std::current_exception())
            throw;
        message = "C++ exception";
        if (const std::type_info* type = abi::__cxa_current_exception_type()) {
            int status = 0;
            char* readable = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
            message += std::string(" of type ") + (status == 0 && readable ? readable : type->name());
            std::free(readable);
        }
    }
    if (context && *context)
        message = std::string(context) + ": " + message;
    lua_pushlstring(L, message.data(), message.size());
    return -1;
}

void ProtectedCall(StateCore& core, lua_State* L, int nargs, int nresults)
{
    CallScope scope(core);
    int fn = lua_gettop(L) - nargs;
    lua_rawgeti(L, LUA_REGISTRYINDEX, core.tracebackRef);
    lua_insert(L, fn);
    int status = lua_pcall(L, nargs, nresults, fn);
    if (status != 0) {
        LuaError error = PopError(core, L, nullptr);
        lua_remove(L, fn);
        throw error;
    }
    lua_remove(L, fn);
}

void ThrowCallError(StateCore& core, lua_State* L)
{
    throw PopError(core, L, nullptr);
}

} // namespace detail

// ---- Reference ----

Reference::Reference(const Reference& other) : m_Core(other.m_Core)
{
    if (other.IsValid()) {
        lua_State* L = m_Core->L;
        lua_rawgeti(L, LUA_REGISTRYINDEX, other.m_Ref);
        m_Ref = luaL_ref(L, LUA_REGISTRYINDEX);
        ++m_Core->liveReferences;
    } else {
        m_Ref = other.m_Ref == LUA_REFNIL ? LUA_REFNIL : LUA_NOREF;
    }
}

Reference::Reference(Reference&& other) noexcept
    : m_Core(std::move(other.m_Core)), m_Ref(other.m_Ref), m_Caller(other.m_Caller), m_CallerShape(other.m_CallerShape)
{
    other.m_Ref = LUA_NOREF;
    other.m_Caller = NO_CALLER;
}

Reference& Reference::operator=(const Reference& other)
{
    if (this != &other) {
        Reference copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Reference& Reference::operator=(Reference&& other) noexcept
{
    if (this != &other) {
        Reset();
        m_Core = std::move(other.m_Core);
        m_Ref = other.m_Ref;
        m_Caller = other.m_Caller;
        m_CallerShape = other.m_CallerShape;
        other.m_Ref = LUA_NOREF;
        other.m_Caller = NO_CALLER;
    }
    return *this;
}

void Reference::Reset()
{
    ReleaseCaller();
    if (m_Core && m_Core->L && m_Ref != LUA_NOREF && m_Ref != LUA_REFNIL) {
        luaL_unref(m_Core->L, LUA_REGISTRYINDEX, m_Ref);
        --m_Core->liveReferences;
    }
    m_Ref = LUA_NOREF;
    m_Core.reset();
}

void Reference::ReleaseCaller()
{
    if (m_Caller >= 0 && m_Core && m_Core->L) {
        luaL_unref(m_Core->L, LUA_REGISTRYINDEX, m_Caller);
        --m_Core->liveCallers;
    }
    m_Caller = NO_CALLER;
}

Reference Reference::FromStack(lua_State* L, int idx)
{
    if (lua_isnoneornil(L, idx))
        return Reference();
    detail::StateCore* core = detail::CoreOf(L);
    lua_pushvalue(L, idx);
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    ++core->liveReferences;
    return Reference(core->shared_from_this(), ref);
}

Reference Reference::Take(detail::StateCore& core, lua_State* L)
{
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    ++core.liveReferences;
    return Reference(core.shared_from_this(), ref);
}

void Reference::ThrowUnusable() const
{
    if (!m_Core)
        throw LuaError("empty Lua handle");
    throw LuaError(CLOSED);
}

void Reference::Push(lua_State* L) const
{
    if (!m_Core || m_Ref == LUA_NOREF || m_Ref == LUA_REFNIL) {
        lua_pushnil(L);
        return;
    }
    if (!m_Core->L)
        throw LuaError(CLOSED);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_Ref);
}

int Reference::Type() const
{
    if (!m_Core || m_Ref == LUA_NOREF || m_Ref == LUA_REFNIL)
        return LUA_TNIL;
    lua_State* L = CheckedCore().L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_Ref);
    int t = lua_type(L, -1);
    lua_pop(L, 1);
    return t;
}

lua_State* Reference::Thread() const
{
    return CheckedCore().Thread();
}

bool operator==(const Reference& a, const Reference& b)
{
    if (!a.IsValid() || !b.IsValid())
        return !a.IsValid() && !b.IsValid();
    if (a.m_Core != b.m_Core)
        return false;
    lua_State* L = a.m_Core->L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, a.m_Ref);
    lua_rawgeti(L, LUA_REGISTRYINDEX, b.m_Ref);
    bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return same;
}

Function Function::FromStack(lua_State* L, int idx)
{
    if (lua_isnoneornil(L, idx))
        return Function();
    if (!lua_isfunction(L, idx))
        throw LuaError(std::string("function expected, got ") + luaL_typename(L, idx));
    return Function(Reference::FromStack(L, idx));
}

namespace {

// "a1, a2, ..., an" for the callers' generated sources; "..." for any count.
std::string ParamList(int n)
{
    if (n < 0)
        return "...";
    std::string params;
    for (int i = 1; i <= n; ++i)
        params += (i > 1 ? ", a" : "a") + std::to_string(i);
    return params;
}

// The caller of a function handle for one call shape: the chunk takes the
// function, xpcall, error and the traceback handler, and returns a function
// of exactly nargs parameters (LuaJIT copies the frame of a vararg function
// on every call) that runs it with them under xpcall and raises an error
// again as it came, its message and the traceback already taken.
std::string HandleCallerSource(int nargs, int nresults)
{
    const std::string params = ParamList(nargs);
    // The outermost function loads one upvalue and calls the one that does
    // the work, whose upvalues are constants, for the reason the callers by
    // name give (CallerSource).
    std::string s = "local f, xpcall, error, TB = ...\nlocal function run(" + params + ")\n"
                    "  local ok, r = xpcall(f, TB" + (params.empty() ? "" : ", ") + params + ")\n"
                    "  if not ok then error(r, 0) end\n";
    if (nresults > 0)
        s += "  return r\n";
    s += "end\nlocal R = run\nR = R\nreturn function(" + params + ")\n";
    return s + (nresults > 0 ? "  return (R(" + params + "))\n" : "  R(" + params + ")\n") + "end\n";
}

int AppendBytes(lua_State*, const void* p, std::size_t n, void* out)
{
    static_cast<std::string*>(out)->append(static_cast<const char*>(p), n);
    return 0;
}

} // namespace

bool Function::MakeCaller(detail::StateCore& core, int shape) const
{
    if (shape < 0 || m_Caller >= 0 || m_Caller == NEVER_CALLER)
        return false;
    if (m_Caller == NO_CALLER) {
        // A handle called once (a lifecycle event's method looked up for
        // that one call) does not pay for a caller.
        m_Caller = CALLED_ONCE;
        return false;
    }
    if (core.liveCallers >= MAX_CALLERS)
        return false; // asked again on the next call: one may have been released
    lua_State* L = core.Thread();
    const int top = lua_gettop(L);
    std::string& code = core.callerCode[std::size_t(shape)];
    if (code.empty()) {
        // Loaded once as text, then from its bytecode: four times faster
        // than the parser for every handle.
        const std::string source = HandleCallerSource(shape / 2, shape % 2);
        if (luaL_loadbuffer(L, source.data(), source.size(), "=caller") != 0 ||
            lua_dump(L, AppendBytes, &code) != 0) {
            code.clear();
            lua_settop(L, top);
            m_Caller = NEVER_CALLER;
            return false;
        }
        lua_settop(L, top);
    }
    int made = LUA_NOREF;
    if (luaL_loadbufferx(L, code.data(), code.size(), "=caller", "b") == 0) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_Ref);
        lua_rawgeti(L, LUA_REGISTRYINDEX, core.xpcallRef);
        lua_rawgeti(L, LUA_REGISTRYINDEX, core.errorRef);
        lua_rawgeti(L, LUA_REGISTRYINDEX, core.tracebackRef);
        if (lua_pcall(L, 4, 1, 0) == 0)
            made = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    lua_settop(L, top);
    // Without a caller (out of memory, or more references than the handle
    // has room for) the handle goes on calling with the state's handler.
    if (made > CALLER_LIMIT)
        luaL_unref(L, LUA_REGISTRYINDEX, made);
    if (made < 0 || made > CALLER_LIMIT) {
        m_Caller = NEVER_CALLER;
        return false;
    }
    m_Caller = made;
    m_CallerShape = unsigned(shape);
    ++core.liveCallers;
    return true;
}

Table Table::FromStack(lua_State* L, int idx)
{
    if (lua_isnoneornil(L, idx))
        return Table();
    if (!lua_istable(L, idx))
        throw LuaError(std::string("table expected, got ") + luaL_typename(L, idx));
    return Table(Reference::FromStack(L, idx));
}

Function Table::GetFunction(std::string_view name) const
{
    auto& core = CheckedCore();
    Function out;
    detail::Protected(core, [&](lua_State* L) {
        Push(L);
        lua_pushlstring(L, name.data(), name.size());
        lua_gettable(L, -2);
        if (lua_isfunction(L, -1))
            out = Function::FromStack(L, -1);
        lua_pop(L, 2);
    });
    return out;
}

void Table::GetFunctions(std::span<const char* const> names, std::span<Function* const> out) const
{
    auto& core = CheckedCore();
    if (names.size() != out.size())
        throw LuaError("Table.GetFunctions: " + std::to_string(names.size()) + " names for " +
                       std::to_string(out.size()) + " handles");
    for (Function* f : out)
        f->Reset();
    detail::Protected(core, [&](lua_State* L) {
        Push(L);
        for (std::size_t i = 0; i < names.size(); ++i) {
            lua_getfield(L, -1, names[i]);
            if (lua_isfunction(L, -1)) {
                // The core is at hand: no lookup of it per handle.
                *out[i] = Function(Take(core, L));
            } else {
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
    });
}

Table Table::GetTable(std::string_view name) const
{
    auto& core = CheckedCore();
    Table out;
    detail::Protected(core, [&](lua_State* L) {
        Push(L);
        lua_pushlstring(L, name.data(), name.size());
        lua_gettable(L, -2);
        if (lua_istable(L, -1))
            out = Table::FromStack(L, -1);
        lua_pop(L, 2);
    });
    return out;
}

std::size_t Table::Length() const
{
    lua_State* L = CheckedCore().L;
    Push(L);
    std::size_t n = lua_objlen(L, -1);
    lua_pop(L, 1);
    return n;
}

namespace {
// Scripts load text only: LuaJIT runs bytecode unchecked, so a damaged or
// crafted chunk could crash the client or do worse. load, loadstring,
// loadfile and dofile are C functions of their own that load in mode "t"
// and hold no upvalue: LuaJIT's own loaders are dropped, so no script can
// reach one (through debug.getupvalue, the registry or an environment). The
// mode argument scripts give is overridden, not honoured.

const char* DisplayName(const char* chunkName)
{
    if (!chunkName)
        return "the chunk";
    if (chunkName[0] == '=' || chunkName[0] == '@')
        return chunkName + 1;
    return "the chunk";
}

int TextLoad(lua_State* L)
{
    const char* name = luaL_optstring(L, 2, nullptr);
    int status;
    if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER) {
        lua_settop(L, 4);
        std::size_t size = 0;
        const char* text = lua_tolstring(L, 1, &size);
        status = luaL_loadbufferx(L, text, size, name ? name : text, "t");
    } else {
        luaL_checktype(L, 1, LUA_TFUNCTION);
        // Slot 5 holds the reader's last piece while the parser reads it.
        lua_settop(L, 5);
        const auto reader = [](lua_State* R, void*, std::size_t* size) -> const char* {
            luaL_checkstack(R, 2, "too many nested functions");
            lua_pushvalue(R, 1);
            lua_call(R, 0, 1);
            if (lua_isnil(R, -1)) {
                lua_pop(R, 1);
                *size = 0;
                return nullptr;
            }
            if (!lua_isstring(R, -1))
                luaL_error(R, "reader function must return a string");
            lua_replace(R, 5);
            return lua_tolstring(R, 5, size);
        };
        status = lua_loadx(L, reader, nullptr, name ? name : "=(load)", "t");
    }
    if (status != 0) {
        detail::ClarifyModeError(L, name ? name : "=(load)");
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    if (lua_istable(L, 4)) {
        lua_pushvalue(L, 4);
        lua_setfenv(L, -2);
    }
    return 1;
}

int TextLoadFile(lua_State* L)
{
    const char* file = luaL_optstring(L, 1, nullptr);
    lua_settop(L, 3);
    if (luaL_loadfilex(L, file, "t") != 0) {
        detail::ClarifyModeError(L, file ? (std::string("@") + file).c_str() : "=stdin");
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    if (lua_istable(L, 3)) {
        lua_pushvalue(L, 3);
        lua_setfenv(L, -2);
    }
    return 1;
}

int TextDoFile(lua_State* L)
{
    const char* file = luaL_optstring(L, 1, nullptr);
    lua_settop(L, 1);
    if (luaL_loadfilex(L, file, "t") != 0) {
        detail::ClarifyModeError(L, file ? (std::string("@") + file).c_str() : "=stdin");
        return lua_error(L);
    }
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - 1;
}

void TextOnlyLoaders(lua_State* L)
{
    lua_pushcfunction(L, TextLoad);
    lua_setglobal(L, "load");
    lua_pushcfunction(L, TextLoad);
    lua_setglobal(L, "loadstring");
    lua_pushcfunction(L, TextLoadFile);
    lua_setglobal(L, "loadfile");
    lua_pushcfunction(L, TextDoFile);
    lua_setglobal(L, "dofile");
}

// Takes out what lets a script leave the Lua sandbox (C code through the
// FFI or a shared library, a shell command) unless the game asked for it.
// The functions are dropped, not hidden: nothing keeps a reference a script
// could find.
char kFfiAnchorKey;

void CloseNativeAccess(lua_State* L, const NativeAccess& access)
{
    const auto drop = [L](const char* table, const char* field) {
        lua_getglobal(L, table);
        if (lua_istable(L, -1)) {
            lua_pushnil(L);
            lua_setfield(L, -2, field);
        }
        lua_pop(L, 1);
    };
    if (!access.ffi) {
        // LuaJIT's C type state points into the FFI's module without keeping
        // it alive, so the module stays, in the registry only; and the
        // registry, which also holds the client's own references, is not
        // handed to scripts.
        lua_getglobal(L, "package");
        lua_getfield(L, -1, "loaded");
        lua_getfield(L, -1, "ffi");
        lua_pushlightuserdata(L, &kFfiAnchorKey);
        lua_insert(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
        lua_pushnil(L);
        lua_setfield(L, -2, "ffi");
        lua_getfield(L, -2, "preload");
        lua_pushnil(L);
        lua_setfield(L, -2, "ffi");
        lua_pop(L, 3);
        lua_pushnil(L);
        lua_setglobal(L, "ffi");
        drop("debug", "getregistry");
    }
    if (!access.loadlib)
        drop("package", "loadlib");
    if (!access.execute)
        drop("os", "execute");
    if (!access.popen)
        drop("io", "popen");
}
} // namespace

bool AllowNative(NativeAccess& access, std::string_view name)
{
    if (name == "ffi")
        access.ffi = true;
    else if (name == "package.loadlib")
        access.loadlib = true;
    else if (name == "os.execute")
        access.execute = true;
    else if (name == "io.popen")
        access.popen = true;
    else
        return false;
    return true;
}

namespace detail {

void ClarifyModeError(lua_State* L, const char* chunkName)
{
    // LuaJIT's own text names neither the chunk nor the reason.
    const char* message = lua_tostring(L, -1);
    if (!message || !std::strstr(message, "attempt to load chunk with wrong mode"))
        return;
    lua_pushfstring(L, "%s: %s", DisplayName(chunkName), BYTECODE_REFUSED);
    lua_remove(L, -2);
}

} // namespace detail

// ---- State ----

namespace {

// States whose State went during a call into them.
std::vector<std::shared_ptr<detail::StateCore>>& Orphans()
{
    static auto* orphans = new std::vector<std::shared_ptr<detail::StateCore>>();
    return *orphans;
}

void CloseCore(detail::StateCore& core)
{
    lua_State* L = core.L;
    // Handles released while Lua finalises its objects must not touch the
    // state being closed, so it reads as closed from here on.
    core.L = nullptr;
    core.current = nullptr;
    lua_close(L);
    auto onClose = std::move(core.onClose);
    for (auto& fn : onClose)
        fn();
    core.owned.clear();
    core.owner = nullptr;
    core.liveReferences = 0;
}

// Handles are pushed with lua_rawgeti on the registry, once per call through
// a held function: a reference in the registry's array part is one indexed
// load, one in its hash part a walk along a hash chain. The first references
// are taken while the registry is still empty: a table moves dense integer
// keys into its array part each time its hash part fills, and an empty
// registry's hash part fills at once, so all of them end up in the array
// part. Freed highest first, luaL_ref hands them out lowest first; past them
// references grow as Lua grows any table.
constexpr int RESERVED_REFERENCES = 1023;

void ReserveReferences(lua_State* L)
{
    std::vector<int> refs(RESERVED_REFERENCES);
    for (int& ref : refs) {
        lua_pushboolean(L, 0);
        ref = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    for (auto it = refs.rbegin(); it != refs.rend(); ++it)
        luaL_unref(L, LUA_REGISTRYINDEX, *it);
}

void CloseOrphans()
{
    auto& orphans = Orphans();
    for (std::size_t i = 0; i < orphans.size();) {
        if (orphans[i]->callDepth == 0) {
            auto core = std::move(orphans[i]);
            orphans.erase(orphans.begin() + std::ptrdiff_t(i));
            if (core->L)
                CloseCore(*core);
        } else {
            ++i;
        }
    }
}

} // namespace


State::State(NativeAccess access) : m_Core(std::make_shared<detail::StateCore>())
{
    CloseOrphans();
    lua_State* L = luaL_newstate();
    if (!L)
        throw LuaError("cannot create a Lua state (out of memory)");
    m_Core->L = L;
    m_Core->current = L;
    m_Main = L;
    m_Core->owner = this;
    lua_atpanic(L, Panic);
    ReserveReferences(L);
    luaL_openlibs(L);
    TextOnlyLoaders(L);
    // The runtime's own users of the FFI take what they need while it is
    // still there.
    detail::PrepareInt64(L);
    detail::PrepareClock(L);
    CloseNativeAccess(L, access);
    KeepScriptArithmeticRounding(L);

    lua_pushlightuserdata(L, &kCoreKey);
    lua_pushlightuserdata(L, m_Core.get());
    lua_rawset(L, LUA_REGISTRYINDEX);

    lua_pushlightuserdata(L, m_Core.get());
    lua_pushcclosure(L, TracebackHandler, 1);
    m_Core->tracebackRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_getglobal(L, "xpcall");
    m_Core->xpcallRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_getglobal(L, "error");
    m_Core->errorRef = luaL_ref(L, LUA_REGISTRYINDEX);

    // require: package.preload first, then the chunk source; nothing from disk.
    lua_getglobal(L, "package");
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "path");
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "cpath");
    lua_getfield(L, -1, "loaders");
    lua_rawgeti(L, -1, 1);
    lua_newtable(L);
    lua_insert(L, -2);
    lua_rawseti(L, -2, 1);
    lua_pushlightuserdata(L, m_Core.get());
    lua_pushcclosure(L, Searcher, 1);
    lua_rawseti(L, -2, 2);
    lua_setfield(L, -3, "loaders");
    lua_pop(L, 2);

    detail::OpenObjects(L);
    detail::OpenValueTypes(L);
    lua_settop(L, 0);
    // The handler of calls from C++ stays in the main thread's first slot:
    // a call made outside any Lua call uses it there instead of pushing it
    // (CallFrame checks it is still there).
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_Core->tracebackRef);
    m_Core->tracebackPtr = lua_topointer(L, 1);
}

State::~State()
{
    if (m_Core->L && m_Core->callDepth > 0) {
        // Destroyed from inside a call: the code running still stands on the
        // state's stack, so it stays open until that call has returned.
        m_Core->owner = nullptr;
        Orphans().push_back(m_Core);
        return;
    }
    Close();
}

void State::Close()
{
    if (!m_Core->L)
        return;
    if (m_Core->callDepth > 0)
        throw LuaError("State.Close: the Lua state is running a call; it can close once the call has returned");
    m_Functions.clear();
    for (auto& callers : m_Callers)
        callers.clear();
    m_LastCallerArity = NO_ARITY;
    m_Main = nullptr;
    CloseCore(*m_Core);
}

lua_State* State::RunningThread() const
{
    return m_Core->current;
}

void State::ProtectedRaw(void (*fn)(lua_State*, void*), void* ctx) const
{
    detail::ProtectedRaw(*m_Core, fn, ctx);
}

namespace detail {

void ProtectedRaw(StateCore& core, void (*fn)(lua_State*, void*), void* ctx)
{
    if (!core.L)
        throw LuaError(CLOSED);
    struct Call {
        void (*fn)(lua_State*, void*);
        void* ctx;
        std::exception_ptr error;
    } call{fn, ctx, nullptr};
    CallScope scope(core);
    lua_State* L = core.Thread();
    int status = lua_cpcall(
        L,
        [](lua_State* L) -> int {
            auto* c = static_cast<Call*>(lua_touserdata(L, 1));
            lua_pop(L, 1);
            // Only C++ exceptions are caught here; a Lua error raised by an
            // API call unwinds on to lua_cpcall as it should.
            try {
                c->fn(L, c->ctx);
            } catch (const std::exception&) {
                c->error = std::current_exception();
            }
            return 0;
        },
        &call);
    if (call.error)
        std::rethrow_exception(call.error);
    if (status != 0)
        throw PopError(core, L, nullptr);
}

} // namespace detail

void State::SetChunkSource(ChunkSource source)
{
    m_Source = std::move(source);
}

void State::AddSearchPath(const std::string& path)
{
    if (path.empty() || !std::filesystem::path(path).is_absolute())
        throw LuaError("AddSearchPath: '" + path + "' is not a full path");
    std::string folder = path;
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    for (const auto& p : m_SearchPaths)
        if (p == folder)
            return;
    m_SearchPaths.push_back(folder);
}

std::optional<std::string> State::FindFile(std::string_view name) const
{
    std::string file(name);
    if (!file.ends_with(".lua"))
        file += ".lua";
    for (const auto& folder : m_SearchPaths) {
        if (auto bytes = ReadWholeFile(std::filesystem::path(folder) / file))
            return bytes;
    }
    return std::nullopt;
}

std::optional<std::string> State::ReadChunk(const std::string& name) const
{
    if (m_Source)
        return m_Source(name);
    return FindFile(name);
}

int State::Searcher(lua_State* L)
{
    auto* core = static_cast<detail::StateCore*>(lua_touserdata(L, lua_upvalueindex(1)));
    std::string name = luaL_checkstring(L, 1);
    std::string chunk = name;
    for (char& c : chunk)
        if (c == '.')
            c = '/';
    std::optional<std::string> bytes;
    bool failed = false;
    try {
        if (!core->owner)
            throw LuaError("the Lua state is closing");
        bytes = core->owner->ReadChunk(chunk);
    } catch (const std::exception& e) {
        lua_pushfstring(L, "error loading module '%s' from chunk '%s':\n\t%s", name.c_str(), chunk.c_str(), e.what());
        failed = true;
    }
    if (failed)
        return lua_error(L);
    if (!bytes) {
        lua_pushfstring(L, "\n\tno chunk '%s' in the script source", chunk.c_str());
        return 1;
    }
    std::string chunkName = "@" + chunk;
    if (luaL_loadbufferx(L, bytes->data(), bytes->size(), chunkName.c_str(), core->owner->ChunkMode()) != 0) {
        detail::ClarifyModeError(L, chunkName.c_str());
        lua_pushfstring(L, "error loading module '%s' from chunk '%s':\n\t%s", name.c_str(), chunk.c_str(),
                        lua_tostring(L, -1));
        bytes.reset();
        return lua_error(L);
    }
    return 1;
}

void State::LoadChunk(std::string_view code, const std::string& chunkName)
{
    LoadChunk(code, chunkName, "t");
}

void State::LoadChunk(std::string_view code, const std::string& chunkName, const char* mode)
{
    if (!m_Core->L)
        throw LuaError(CLOSED);
    lua_State* L = m_Core->Thread();
    if (luaL_loadbufferx(L, code.data(), code.size(), chunkName.c_str(), mode) != 0) {
        detail::ClarifyModeError(L, chunkName.c_str());
        throw detail::PopError(*m_Core, L, nullptr);
    }
}

void State::SetBinaryChunks(bool allowed) { m_BinaryChunks = allowed; }

void State::Call(int nargs, int nresults)
{
    if (!m_Core->L)
        throw LuaError(CLOSED);
    detail::ProtectedCall(*m_Core, m_Core->Thread(), nargs, nresults);
}

namespace {

// observe(m), called by the frame-event walks' handler: level 0 is this
// function, 1 that handler, 2 the code that raised.
int ObserveFromLua(lua_State* L)
{
    auto* core = static_cast<detail::StateCore*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (core->onUncaughtError)
        core->onUncaughtError(L, 1, 2);
    return 0;
}

} // namespace

void detail::PushUncaughtErrorObserver(lua_State* L, StateCore& core)
{
    lua_pushlightuserdata(L, &core);
    lua_pushcclosure(L, ObserveFromLua, 1);
}

void ObserveUncaughtErrors(State& state, std::function<void(lua_State* L, int valueIdx, int level)> observer)
{
    if (state.L())
        state.Core()->onUncaughtError = std::move(observer);
}

void State::OnClose(std::function<void()> fn)
{
    if (!m_Core->L)
        throw LuaError(CLOSED);
    m_Core->onClose.push_back(std::move(fn));
}

StateWatch::StateWatch(const State& state) : m_Core(state.Core()) {}

bool StateWatch::Watches(const State& state) const
{
    return m_Core && m_Core == state.Core();
}

std::vector<Value> State::DoFile(const std::string& name)
{
    if (!m_Core->L)
        throw LuaError(CLOSED);
    std::optional<std::string> bytes = ReadChunk(name);
    if (!bytes)
        throw LuaError("cannot open " + name);
    lua_State* L = m_Core->Thread();
    detail::StackGuard guard(L);
    LoadChunk(*bytes, "@" + name, ChunkMode());
    bytes.reset();
    detail::ProtectedCall(*m_Core, L, 0, LUA_MULTRET);
    std::vector<Value> results;
    for (int i = guard.Top() + 1; i <= lua_gettop(L); ++i)
        results.push_back(Value::FromStack(L, i));
    return results;
}

std::vector<Value> State::DoString(std::string_view code, const std::string& chunkName)
{
    if (!m_Core->L)
        throw LuaError(CLOSED);
    lua_State* L = m_Core->Thread();
    detail::StackGuard guard(L);
    LoadChunk(code, "=" + chunkName);
    detail::ProtectedCall(*m_Core, L, 0, LUA_MULTRET);
    std::vector<Value> results;
    for (int i = guard.Top() + 1; i <= lua_gettop(L); ++i)
        results.push_back(Value::FromStack(L, i));
    return results;
}

namespace {

// Walks a dotted path from the globals, metamethods honoured; leaves the
// value (or nil) on top. seen(part, last) runs after each part's lookup,
// with the part's key under the value found.
template <class Seen>
void WalkPath(lua_State* L, std::string_view path, Seen&& seen)
{
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    std::size_t start = 0;
    while (true) {
        std::size_t dot = path.find('.', start);
        std::string_view part = path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (!lua_istable(L, -1) && !lua_isuserdata(L, -1)) {
            lua_pop(L, 1);
            lua_pushnil(L);
            return;
        }
        lua_pushlstring(L, part.data(), part.size());
        lua_pushvalue(L, -1);
        lua_gettable(L, -3);
        lua_remove(L, -3);
        seen(part, dot == std::string_view::npos);
        lua_remove(L, -2);
        if (dot == std::string_view::npos)
            return;
        start = dot + 1;
    }
}

void PushPath(lua_State* L, std::string_view path)
{
    WalkPath(L, path, [](std::string_view, bool) {});
}

char kMissingKey;

// A Lua string literal of any bytes: each one as a decimal escape, so no
// path can end the literal or become code.
std::string Literal(std::string_view text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        char escape[5] = {'\\', char('0' + c / 100), char('0' + c / 10 % 10), char('0' + c % 10), 0};
        out += escape;
    }
    return out + "\"";
}

// The source of a path's callers for `arity` arguments (-1: any). The chunk
// returns the caller that drops the results and the one that returns them.
// Both look the path up each time they run, as WalkPath does (a container
// that is neither table nor userdata, or a last value that is no function,
// is a miss: the marker), and call what they find; the parts are constants
// of the chunk, so the lookup costs a few bytecodes the JIT compiles, not a
// walk through the C API. The lookup and the call run under xpcall with the
// state's traceback handler and an error is raised again as it was, so the
// C++ side calls a caller without a message handler of its own: nothing to
// find or push for it on the thread's stack.
std::string CallerSource(const std::vector<std::string_view>& parts, int arity)
{
    const std::string params = ParamList(arity);
    const std::string comma = params.empty() ? "" : ", ";
    // LuaJIT folds the upvalues of a function it knows into constants: one
    // that a trace calls, whose identity the trace checks anyway. The
    // function C++ calls is the frame the trace returns from, though, and a
    // trace specialised to that closure writes the frame's function slot
    // back, in two halves, as it leaves, where the interpreter reads it at
    // once and stalls on the store. So the outermost function reads one
    // upvalue, written once more so that it is loaded instead, and calls
    // (not tail-calls, which would make the callee the outermost frame) the
    // function doing the work, whose upvalues are all constants. The caller
    // that returns every result tail-calls and loads its upvalues.
    std::string s = "local G, type, xpcall, error, TB, MISSING = ...\n"
                    "local function call(" + params + ")\n  local v, kind = G\n";
    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
        s += "  v = v[" + Literal(parts[i]) + "]\n  kind = type(v)\n"
             "  if kind ~= 'table' and kind ~= 'userdata' then return MISSING end\n";
    s += "  local f = v[" + Literal(parts.back()) + "]\n"
         "  if type(f) ~= 'function' then return MISSING end\n"
         "  return f(" + params + ")\n"
         "end\n"
         "local function finish(ok, ...)\n  if ok then return ... end\n  error((...), 0)\nend\n"
         "local function drop(" + params + ")\n"
         "  local ok, e = xpcall(call, TB" + comma + params + ")\n"
         "  if not ok then error(e, 0) end\n"
         "end\n"
         "local D, X, C, H, F = drop, xpcall, call, TB, finish\n"
         "D, X, C, H, F = D, X, C, H, F\n"
         "return function(" + params + ")\n"
         "  D(" + params + ")\n"
         "end, function(" + params + ")\n"
         "  return F(X(C, H" + comma + params + "))\n"
         "end\n";
    return s;
}

} // namespace

bool State::IsMissing(lua_State* L, int idx)
{
    return lua_islightuserdata(L, idx) && lua_touserdata(L, idx) == &kMissingKey;
}

void State::PushNewCaller(lua_State* L, std::string_view path, int nargs, int kind)
{
    if (!m_Core->L)
        throw LuaError(CLOSED);
    const int arity = CallerArity(nargs);
    auto& callers = m_Callers[std::size_t(arity + 1)];
    auto it = callers.find(path);
    if (it == callers.end()) {
        std::vector<std::string_view> parts;
        for (std::size_t start = 0;;) {
            std::size_t dot = path.find('.', start);
            parts.push_back(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
            if (dot == std::string_view::npos)
                break;
            start = dot + 1;
        }
        Callers made;
        Protected([&](lua_State* T) {
            const std::string source = CallerSource(parts, arity);
            if (luaL_loadbuffer(T, source.data(), source.size(), "=callers") != 0)
                lua_error(T);
            lua_pushvalue(T, LUA_GLOBALSINDEX);
            lua_getglobal(T, "type");
            lua_getglobal(T, "xpcall");
            lua_getglobal(T, "error");
            lua_rawgeti(T, LUA_REGISTRYINDEX, m_Core->tracebackRef);
            lua_pushlightuserdata(T, &kMissingKey);
            lua_call(T, 6, 2);
            made.refs[RESULTS] = luaL_ref(T, LUA_REGISTRYINDEX);
            made.refs[DROPS] = luaL_ref(T, LUA_REGISTRYINDEX);
        });
        it = callers.emplace(std::string(path), made).first;
    }
    m_LastCallerPath.assign(path.data(), path.size());
    m_LastCallerArity = arity;
    m_LastCallerRefs[DROPS] = it->second.refs[DROPS];
    m_LastCallerRefs[RESULTS] = it->second.refs[RESULTS];
    lua_rawgeti(L, LUA_REGISTRYINDEX, it->second.refs[kind]);
}

bool State::StillThere(const KeptFunction& kept) const
{
    lua_State* L = m_Core->L;
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    for (std::size_t i = 0; i < kept.parts.size(); ++i) {
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            return false;
        }
        kept.keys[i].Push(L);
        lua_rawget(L, -2);
        lua_remove(L, -2);
        (i + 1 < kept.parts.size() ? kept.chain[i] : static_cast<const Reference&>(kept.fn)).Push(L);
        bool same = lua_rawequal(L, -1, -2) != 0;
        lua_pop(L, 1);
        if (!same) {
            lua_pop(L, 1);
            return false;
        }
    }
    lua_pop(L, 1);
    return true;
}

const Function* State::FindFunction(std::string_view path)
{
    if (!m_Core->L)
        throw LuaError(CLOSED);
    auto it = m_Functions.find(path);
    if (it != m_Functions.end() && StillThere(it->second))
        return &it->second.fn;
    // Walked again with metamethods honoured; the kept chain is what raw
    // reads see, so a path through __index is walked like this every time.
    KeptFunction kept;
    Protected([&](lua_State* L) {
        WalkPath(L, path, [&](std::string_view part, bool last) {
            kept.keys.push_back(Reference::FromStack(L, -2));
            kept.parts.emplace_back(part);
            if (!last)
                kept.chain.push_back(Reference::FromStack(L, -1));
        });
        if (lua_isfunction(L, -1))
            kept.fn = Function::FromStack(L, -1);
        lua_pop(L, 1);
    });
    // Replacing or erasing the entry of a function that is running is safe:
    // the call holds the function on the Lua stack and no longer reads its
    // handle.
    if (!kept.fn.IsValid()) {
        if (it != m_Functions.end())
            m_Functions.erase(it);
        return nullptr;
    }
    if (it != m_Functions.end()) {
        it->second = std::move(kept);
        return &it->second.fn;
    }
    return &m_Functions.emplace(std::string(path), std::move(kept)).first->second.fn;
}

Function State::GetFunction(std::string_view path)
{
    const Function* f = FindFunction(path);
    return f ? *f : Function();
}

Table State::GetTable(std::string_view path)
{
    Table found;
    Protected([&](lua_State* L) {
        PushPath(L, path);
        if (lua_istable(L, -1))
            found = Table::FromStack(L, -1);
        lua_pop(L, 1);
    });
    return found;
}

Table State::Globals() const
{
    if (!m_Core->L)
        throw LuaError(CLOSED);
    lua_State* L = m_Core->L;
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    Table t = Table::FromStack(L, -1);
    lua_pop(L, 1);
    return t;
}

Table State::NewTable() const
{
    if (!m_Core->L)
        throw LuaError(CLOSED);
    lua_State* L = m_Core->L;
    lua_newtable(L);
    Table t = Table::FromStack(L, -1);
    lua_pop(L, 1);
    return t;
}

void State::Collect()
{
    if (m_Core->L)
        lua_gc(m_Core->L, LUA_GCCOLLECT, 0);
}

std::size_t State::MemoryBytes() const
{
    if (!m_Core->L)
        return 0;
    return std::size_t(lua_gc(m_Core->L, LUA_GCCOUNT, 0)) * 1024 + std::size_t(lua_gc(m_Core->L, LUA_GCCOUNTB, 0));
}

std::size_t State::RegistrySize() const
{
    lua_State* L = m_Core->L;
    if (!L)
        return 0;
    std::size_t n = 0;
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX) != 0) {
        // luaL_ref's free list: integer keys whose value is the next free slot.
        bool freeSlot = lua_type(L, -2) == LUA_TNUMBER && lua_type(L, -1) == LUA_TNUMBER;
        if (!freeSlot)
            ++n;
        lua_pop(L, 1);
    }
    return n;
}

} // namespace LuaRT
