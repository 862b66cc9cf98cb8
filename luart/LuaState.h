#pragma once
// The Lua binding runtime's state: one LuaJIT state with its chunk source,
// search folders, function and table handles and the calls C++ makes into
// Lua.
//
// Lifetime across the border: C++ holds Lua values only through handles
// (Reference and its kinds). A handle keeps one registry reference and
// releases it exactly once, when the last copy of that reference goes. A
// handle that outlives its state is inert: destroying it does nothing, using
// it throws LuaError ("the Lua state is closed").
//
// Errors: every Lua error that reaches C++ is a LuaError with the Lua message
// and the traceback taken where the error was raised. Every C++ exception
// that reaches Lua becomes a Lua error at the one binding edge (detail::Raise
// in Binder.h); nothing else converts between the two.
#include <lua.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace LuaRT {

class State;
class Function;
class Table;
class Value;

class LuaError : public std::runtime_error {
public:
    explicit LuaError(std::string message, std::string traceback = {});
    const std::string& Message() const { return m_Message; }
    const std::string& Traceback() const { return m_Traceback; }

private:
    std::string m_Message;
    std::string m_Traceback;
};

namespace detail {

inline bool SameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    const char* p = a.data();
    const char* q = b.data();
    const std::size_t n = a.size();
    auto same = [p, q]<class W>(std::size_t at, W) {
        W x, y;
        std::memcpy(&x, p + at, sizeof x);
        std::memcpy(&y, q + at, sizeof y);
        return x == y;
    };
    // Whole words, the last one overlapping the one before where the length
    // is no multiple of the word: no byte loop for the tail of a name.
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8)
            if (!same(i, std::uint64_t{}))
                return false;
        return same(n - 8, std::uint64_t{});
    }
    if (n >= 4)
        return same(0, std::uint32_t{}) && same(n - 4, std::uint32_t{});
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != q[i])
            return false;
    return true;
}

struct TransparentHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// What every handle and bound closure of one state shares. It outlives the
// lua_State: L becomes null when the state closes, so late handles see it.
struct StateCore : std::enable_shared_from_this<StateCore> {
    lua_State* L = nullptr;
    // The thread running the innermost call from Lua into C++ (a coroutine or
    // the main thread), the main thread at rest, null once closed. Calls from
    // C++ into Lua go on that thread's stack, so a callback fired from inside
    // a coroutine runs there and not on a thread that is suspended in a
    // resume. Every call reads it, so it is never null while the state is
    // open: no test and no choice on the way.
    lua_State* current = nullptr;
    int tracebackRef = LUA_NOREF;
    // The handler itself (lua_topointer), to recognise it at the main
    // thread's first slot (see CallFrame).
    const void* tracebackPtr = nullptr;
    // The standard library's xpcall and error as the state opened, for the
    // callers of function handles (scripts may replace the globals).
    int xpcallRef = LUA_NOREF;
    int errorRef = LUA_NOREF;
    std::string lastTraceback;
    std::size_t liveReferences = 0;
    // Function handles that have a caller of their own (see Function::Call).
    std::size_t liveCallers = 0;
    // Calls in progress between C++ and Lua, either way. The state cannot
    // close under one: Close refuses, and a State destroyed during a call
    // leaves its lua_State to be closed by the next State made once the call
    // has returned (the code after the call still stands on its stack).
    int callDepth = 0;
    State* owner = nullptr;
    // Run and freed right after the state closes: what bound closures point
    // into (overload sets, class data) lives exactly as long as the closures.
    std::vector<std::function<void()>> onClose;
    std::vector<std::shared_ptr<void>> owned;
    // Told of every error that no script caught, before its stack unwinds
    // (a debugger stops there): the thread, the index of the error value on
    // it, and the stack level of the code that raised it.
    std::function<void(lua_State* L, int valueIdx, int level)> onUncaughtError;
    // The bytecode of a function handle's caller, by call shape (see
    // Function::Call), made at the first need.
    std::array<std::string, 18> callerCode;

    lua_State* Thread() const { return current; }
};

// State::Protected on the core itself (also while a closing state's owner
// is gone).
// After a failed load: replaces LuaJIT's "attempt to load chunk with wrong
// mode" on top of the stack with one naming the chunk and BYTECODE_REFUSED.
void ClarifyModeError(lua_State* L, const char* chunkName);
// Made while a new state still has the FFI, before scripts run: the helpers
// of boxed 64-bit integers and the trace clock (PushClock: the function, or
// nil where the FFI has none).
void PrepareInt64(lua_State* L);
void PrepareClock(lua_State* L);
void PushClock(lua_State* L);

void ProtectedRaw(StateCore& core, void (*fn)(lua_State*, void*), void* ctx);
template <class F>
void Protected(StateCore& core, F&& fn)
{
    ProtectedRaw(
        core, [](lua_State* L, void* ctx) { (*static_cast<std::remove_reference_t<F>*>(ctx))(L); }, &fn);
}

// Finds the core of any thread of a state opened by State.
StateCore* CoreOf(lua_State* L);

// Runs the function on top of the stack (below it nargs arguments) with the
// traceback handler; on error pops everything it pushed and throws LuaError.
// Leaves nresults values on the stack (LUA_MULTRET: all of them).
void ProtectedCall(StateCore& core, lua_State* L, int nargs, int nresults);
// The same with the traceback handler already on the stack, at index handler
// below the function (0: the function takes its traceback itself), so there
// is no stack shuffling around the call. On error the error value is popped;
// the caller restores the stack top.
[[noreturn]] void ThrowCallError(StateCore& core, lua_State* L);
inline void HandledCall(StateCore& core, lua_State* L, int handler, int nargs, int nresults)
{
    ++core.callDepth;
    const int status = lua_pcall(L, nargs, nresults, handler);
    --core.callDepth;
    if (status != 0) [[unlikely]]
        ThrowCallError(core, L);
}
// Argument types whose Push cannot throw.
template <class T>
inline constexpr bool PLAIN_PUSH = std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, std::string> ||
                                   std::is_same_v<T, std::string_view> || std::is_same_v<T, const char*> ||
                                   std::is_same_v<T, char*> || std::is_array_v<T>;

// One call from C++ into Lua on L: its traceback handler and what is put
// back when it ends. The state keeps the handler in the main thread's first
// slot, so a call made outside any Lua call finds it there with one API call
// and pushes nothing; anywhere else (or once something took the slot) it is
// pushed on top. The stack top is only read where something may have to be
// put back: a pushed handler, or arguments whose Push may throw.
class CallFrame {
public:
    // A call through a caller that takes the traceback itself: nothing to
    // find or push.
    CallFrame(lua_State* L, bool plainArgs) : m_L(L), m_Handler(0)
    {
        if (!plainArgs)
            m_Top = lua_gettop(L);
    }
    CallFrame(StateCore& core, lua_State* L, bool plainArgs) : m_L(L)
    {
        if (lua_topointer(L, 1) != core.tracebackPtr) [[unlikely]] {
            m_Top = lua_gettop(L);
            lua_rawgeti(L, LUA_REGISTRYINDEX, core.tracebackRef);
            m_Handler = m_Top + 1;
        } else if (!plainArgs) {
            m_Top = lua_gettop(L);
        }
    }
    ~CallFrame()
    {
        if (m_Top >= 0)
            lua_settop(m_L, m_Top);
        else if (m_Results > 0)
            lua_pop(m_L, m_Results);
    }
    CallFrame(const CallFrame&) = delete;
    CallFrame& operator=(const CallFrame&) = delete;
    int Handler() const { return m_Handler; }
    // The call returned leaving n results on top.
    void Returned(int n)
    {
        if (m_Handler <= 1) {
            m_Top = -1;
            m_Results = n;
        }
    }

private:
    lua_State* m_L;
    int m_Top = -1;
    int m_Handler = 1;
    int m_Results = 0;
};

// Builds the LuaError for the error value on top of the stack and pops it.
LuaError PopError(StateCore& core, lua_State* L, const char* context);

// The one place where C++ errors become Lua errors. Runs fn(L, ctx) and
// returns its result count; when it throws, leaves "context: what" on the
// stack and returns -1 for the caller to raise once its own C++ objects are
// gone. A LuaError gives its message, any other std::exception its what(),
// anything else its type's name. Lua's own errors (which unwind through C++
// frames as foreign exceptions) pass on untouched.
int ErrorBorder(lua_State* L, const char* context, int (*fn)(lua_State*, void*), void* ctx);

// Counts a call across the border for as long as it lives.
class CallScope {
public:
    explicit CallScope(StateCore& core) : m_Core(core) { ++m_Core.callDepth; }
    ~CallScope() { --m_Core.callDepth; }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    StateCore& m_Core;
};

} // namespace detail

// Restores a thread's stack top when a scope ends, however it ends.
class StackGuard {
public:
    explicit StackGuard(lua_State* L) : m_L(L), m_Top(lua_gettop(L)) {}
    StackGuard(lua_State* L, int top) : m_L(L), m_Top(top) {}
    ~StackGuard()
    {
        if (lua_gettop(m_L) != m_Top)
            lua_settop(m_L, m_Top);
    }
    StackGuard(const StackGuard&) = delete;
    StackGuard& operator=(const StackGuard&) = delete;
    int Top() const { return m_Top; }

private:
    lua_State* m_L;
    int m_Top;
};

namespace detail {
using LuaRT::StackGuard;

} // namespace detail

// Tells whether a state is still open, without keeping it open.
class StateWatch {
public:
    StateWatch() = default;
    explicit StateWatch(const State& state);
    bool IsOpen() const { return m_Core && m_Core->L; }
    bool Watches(const State& state) const;

private:
    std::shared_ptr<detail::StateCore> m_Core;
};

// A registry reference to one Lua value. Copies take their own reference;
// each reference is released exactly once, by Reset or the destructor.
class Reference {
public:
    Reference() = default;
    Reference(const Reference& other);
    Reference(Reference&& other) noexcept;
    Reference& operator=(const Reference& other);
    Reference& operator=(Reference&& other) noexcept;
    ~Reference() { Reset(); }

    // Takes a reference to the value at idx of L (any thread of a state
    // opened by State); nil gives an empty handle.
    static Reference FromStack(lua_State* L, int idx);

    // Holds a value and its state is still open.
    bool IsValid() const { return m_Core && m_Core->L && m_Ref != LUA_NOREF && m_Ref != LUA_REFNIL; }
    explicit operator bool() const { return IsValid(); }
    bool IsStateOpen() const { return m_Core && m_Core->L; }
    void Reset();

    // Pushes the value (nil for an empty handle); throws LuaError once the
    // state is closed.
    void Push(lua_State* L) const;
    // The Lua type (LUA_TNIL for an empty handle).
    int Type() const;
    // The thread calls should run on; throws once the state is closed.
    lua_State* Thread() const;
    detail::StateCore* Core() const { return m_Core.get(); }
    // The state the value lives in; null once it has closed.
    State* OwnerState() const { return m_Core && m_Core->L ? m_Core->owner : nullptr; }
    // Both values live in the same state.
    bool SameState(const Reference& other) const { return m_Core && m_Core == other.m_Core; }

    friend bool operator==(const Reference& a, const Reference& b);

protected:
    Reference(std::shared_ptr<detail::StateCore> core, int ref) : m_Core(std::move(core)), m_Ref(ref) {}
    // Pops the value on top of L (a thread of core's state) into a new
    // reference.
    static Reference Take(detail::StateCore& core, lua_State* L);
    detail::StateCore& CheckedCore() const
    {
        if (m_Core && m_Core->L) [[likely]]
            return *m_Core;
        ThrowUnusable();
    }
    [[noreturn]] void ThrowUnusable() const;

    // A function handle's own caller (Function::Call): a registry reference
    // with the call shape it serves, or how often the handle was called
    // before it had one. It lives here, in what would be the handle's
    // padding, so that every way of resetting, copying or reassigning a
    // handle deals with it; only Function sets it.
    static constexpr int NO_CALLER = -1;
    static constexpr int CALLED_ONCE = -2;
    static constexpr int NEVER_CALLER = -3;
    static constexpr int CALLER_LIMIT = (1 << 26) - 1;
    // At most this many handles of one state have a caller at a time: each
    // is a prototype of its own and becomes a trace of its own once hot, and
    // thousands of them (a method handle per behaviour) would fill the trace
    // cache, whose overflow throws away the game's traces too. The handles
    // past the limit call with the state's handler, as before a caller.
    static constexpr std::size_t MAX_CALLERS = 256;
    void ReleaseCaller();

    std::shared_ptr<detail::StateCore> m_Core;
    int m_Ref = LUA_NOREF;
    mutable int m_Caller : 27 = NO_CALLER;
    mutable unsigned m_CallerShape : 5 = 0;
};

// Any Lua value held from C++ (results of calls, table entries).
class Value : public Reference {
public:
    Value() = default;
    explicit Value(Reference r) : Reference(std::move(r)) {}
    static Value FromStack(lua_State* L, int idx) { return Value(Reference::FromStack(L, idx)); }

    bool IsNil() const { return Type() == LUA_TNIL; }
    // Converts with the same rules as bound arguments; throws LuaError when
    // the value is not a T.
    template <class T>
    T As() const;
};

// A handle to a Lua function.
//
// A handle called a second time gets a caller of its own: a small Lua
// function, loaded from bytecode made once per state and call shape, that
// runs the function under xpcall with the traceback handler and raises its
// error again. The call from C++ then finds no message handler and pushes
// none. Each caller is a prototype of its own, so LuaJIT compiles a trace
// per called function instead of one trace for all of them that would test
// for each function in turn. Calls of another shape, and a handle's first
// call, take the state's handler from the main thread's first slot.
class Function : public Reference {
public:
    Function() = default;
    // Fails with LuaError unless the value at idx is a function (nil gives an
    // empty handle).
    static Function FromStack(lua_State* L, int idx);

    // Calls the function with the arguments; with R void the results are
    // dropped, otherwise the first result is converted to R. A Lua error
    // surfaces as LuaError.
    template <class R = void, class... A>
    R Call(A&&... args) const;
    // Calls and returns every result.
    template <class... A>
    std::vector<Value> CallResults(A&&... args) const;

private:
    explicit Function(Reference r) : Reference(std::move(r)) {}
    // The shape of a call with nargs arguments (up to 8) and 0 or 1 results;
    // -1 for one that gets no caller.
    static constexpr int CallShape(int nargs, int nresults) { return nargs <= 8 ? nargs * 2 + nresults : -1; }
    // Counts a call of the shape without a caller and makes one on the
    // second; whether there is one now.
    bool MakeCaller(detail::StateCore& core, int shape) const;
    template <class R, class... A>
    R CallHandled(detail::StateCore& core, lua_State* L, A&&... args) const;
    friend class State;
    friend class Table;
};

// A handle to a Lua table. Get and Set honour metamethods and run protected,
// so an erroring __index surfaces as LuaError, never as a panic.
class Table : public Reference {
public:
    Table() = default;
    static Table FromStack(lua_State* L, int idx);

    template <class T, class K>
    T Get(const K& key) const;
    template <class K, class V>
    void Set(const K& key, const V& value) const;
    // The function stored under name, or an empty handle when the field is
    // not a function.
    Function GetFunction(std::string_view name) const;
    // The functions stored under each of names, into the handles of out (an
    // empty handle where the field is no function), in one protected call.
    void GetFunctions(std::span<const char* const> names, std::span<Function* const> out) const;
    // The table stored under name, or an empty handle.
    Table GetTable(std::string_view name) const;
    std::size_t Length() const;

private:
    explicit Table(Reference r) : Reference(std::move(r)) {}
    friend class State;
};

// What a state opens besides plain Lua: each lets a script run native code
// or commands of the system, so each is off unless the game asks for it
// (its game.json, "native").
struct NativeAccess {
    bool ffi = false;     // require "ffi"
    bool loadlib = false; // package.loadlib
    bool execute = false; // os.execute
    bool popen = false;   // io.popen
};

// Turns on the access a game names ("ffi", "package.loadlib",
// "os.execute", "io.popen"); false for any other name.
bool AllowNative(NativeAccess& access, std::string_view name);
inline constexpr const char* NATIVE_NAMES = "\"ffi\", \"package.loadlib\", \"os.execute\" and \"io.popen\"";

// The reason a chunk that is LuaJIT bytecode is refused where only text loads.
inline constexpr const char* BYTECODE_REFUSED =
    "it is precompiled bytecode, which is refused: scripts load Lua source text only";

class State {
public:
    // Where chunks come from: given a chunk name ("GameMain", "ui/login", or
    // with ".lua"), the whole chunk or nothing. Without a source the state
    // reads from its search folders.
    using ChunkSource = std::function<std::optional<std::string>(const std::string& name)>;

    // Opens a state with Lua's standard libraries (LuaJIT's "bit" and "jit"
    // among them). Its main thread keeps one value at rest, the traceback
    // handler of calls from C++, in its first slot (code that clears the
    // stack makes those calls push it again, nothing worse). require finds modules in package.preload and then through
    // the chunk source only: the file and C-library searchers are removed, so
    // no module loads from the working folder or the system's Lua paths.
    // load, loadstring, loadfile and dofile take text only; the FFI,
    // package.loadlib, os.execute and io.popen are there only as access
    // allows.
    explicit State(NativeAccess access = {});
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Closes the Lua state; every handle into it turns inert. Idempotent.
    // Refused with a LuaError while a call between C++ and Lua is running
    // (a bound function, a callback): the running code still stands on the
    // state's stack. Close it after the call returns.
    void Close();
    // A call between C++ and Lua is running.
    bool IsInCall() const { return m_Core->callDepth > 0; }
    bool IsOpen() const { return m_Core->L != nullptr; }
    // The main thread; null once closed.
    lua_State* L() const { return m_Core->L; }
    const std::shared_ptr<detail::StateCore>& Core() const { return m_Core; }

    // "pb", "lpeg", "bit", "socket.core", then "cjson" and "cjson.safe": each
    // opened and entered into package.loaded (and package.preload, so a
    // script that drops one from package.loaded can require it again).
    void OpenNativeModules();

    // The thread calls from C++ run on: the one running the innermost call
    // from Lua into C++, else the main thread.
    lua_State* Thread() const { return m_Core->Thread(); }
    // Loads a chunk and pushes it as a function on the current thread; a
    // syntax error is a LuaError. chunkName as Lua writes it ("@file",
    // "=name").
    void LoadChunk(std::string_view code, const std::string& chunkName);
    // The same with a load mode: "t" text only, "bt" text or bytecode.
    void LoadChunk(std::string_view code, const std::string& chunkName, const char* mode);
    // Whether chunks read through ReadChunk (require, DoFile) may be LuaJIT
    // bytecode; off unless the chunk source vouches for its chunks (the
    // client's loader does, for a script bundle declared as bytecode). Text
    // handed to LoadChunk, DoString and the scripts' own load, loadstring,
    // loadfile and dofile is always text only: bytecode is not checked by
    // LuaJIT and a damaged chunk crashes it.
    void SetBinaryChunks(bool allowed);
    const char* ChunkMode() const { return m_BinaryChunks ? "bt" : "t"; }
    // Calls the function below nargs arguments on top of the current
    // thread's stack, with the traceback handler; a Lua error pops them and
    // surfaces as LuaError. Leaves nresults values (LUA_MULTRET: all).
    void Call(int nargs, int nresults);
    // Runs fn right after the state has closed (or is destroyed): for what
    // C++ keeps on behalf of its scripts (handlers on an event bus).
    void OnClose(std::function<void()> fn);

    void SetChunkSource(ChunkSource source);
    // Adds a search folder; a path that is not absolute is refused with a
    // LuaError saying so.
    void AddSearchPath(const std::string& path);
    const std::vector<std::string>& SearchPaths() const { return m_SearchPaths; }
    // The state's own file lookup: NAME (".lua" appended unless present) in
    // each search folder, in the order they were added.
    std::optional<std::string> FindFile(std::string_view name) const;
    // The chunk source when one is set, the search folders otherwise.
    std::optional<std::string> ReadChunk(const std::string& name) const;

    // Loads the chunk by name through ReadChunk and runs it; "cannot open
    // NAME" when no chunk has that name. Returns the chunk's results.
    std::vector<Value> DoFile(const std::string& name);
    std::vector<Value> DoString(std::string_view code, const std::string& chunkName = "chunk");

    // The function at a dotted path from the global table ("GameMain.main",
    // "_G.sendMsg"), or an empty handle. A function once found is kept with
    // the tables on its path, so a later lookup of the same name checks that
    // path with raw reads and takes no new reference; a function replaced or
    // removed since (or a table on its path) is looked up again, so a stale
    // one is never called. A miss is not kept.
    Function GetFunction(std::string_view path);
    // The table at a dotted path, or an empty handle.
    Table GetTable(std::string_view path);
    // Forgets the kept functions (after scripts replaced them).
    void ForgetFunctions() { m_Functions.clear(); }

    // Calls the function at the dotted path; nothing happens when there is
    // none. The path is looked up at every call, as GetFunction's first walk
    // does it (metamethods honoured), so a function replaced or removed is
    // never called stale; the lookup runs in Lua, in the same protected call
    // as the function, through a caller kept per path. A Lua error surfaces
    // as LuaError.
    template <class... A>
    void CallFunction(std::string_view path, A&&... args);
    // The same, returning every result; nothing when there is no function.
    template <class... A>
    std::optional<std::vector<Value>> CallFunctionResults(std::string_view path, A&&... args);
    // Pushes on L the caller of the path that CallFunctionResults uses:
    // called with nargs arguments (RunCaller), it calls the function at the
    // path with them and returns its results, or returns only a marker
    // (IsMissing) when there is none.
    void PushCaller(lua_State* L, std::string_view path, int nargs) { PushCallerOf(L, path, nargs, RESULTS); }
    // Runs the caller below nargs arguments on top of L, leaving nresults
    // values (LUA_MULTRET: all). A caller takes the traceback of an error
    // itself, so no message handler goes with it; a Lua error pops the
    // caller and its arguments and surfaces as LuaError.
    void RunCaller(lua_State* L, int nargs, int nresults) { detail::HandledCall(*m_Core, L, 0, nargs, nresults); }
    static bool IsMissing(lua_State* L, int idx);

    Table Globals() const;
    Table NewTable() const;
    template <class T>
    void SetGlobal(const char* name, const T& value);

    // A full garbage collection cycle.
    void Collect();
    std::size_t MemoryBytes() const;
    // Registry references held by live handles (Reference and its kinds).
    std::size_t LiveReferences() const { return m_Core->liveReferences; }
    // Entries of the registry table, free slots of the reference list aside.
    std::size_t RegistrySize() const;

    // Runs fn inside a protected call on the current thread: a Lua error
    // raised by any API call in it (a metamethod, a memory error) surfaces as
    // LuaError. fn must leave the stack as it found it.
    template <class F>
    void Protected(F&& fn) const
    {
        ProtectedRaw(
            [](lua_State* L, void* ctx) { (*static_cast<std::remove_reference_t<F>*>(ctx))(L); }, &fn);
    }
    void ProtectedRaw(void (*fn)(lua_State*, void*), void* ctx) const;

private:
    struct KeptFunction {
        Function fn;
        // The path's parts and the tables found under all but the last.
        std::vector<std::string> parts;
        // The parts as Lua strings, interned once: the check before each call
        // pushes them from the registry instead of hashing the text again.
        std::vector<Reference> keys;
        std::vector<Reference> chain;
    };
    const Function* FindFunction(std::string_view path);
    // A path's callers: one that drops the results (CallFunction) and one
    // that returns them (CallFunctionResults, PushCaller).
    static constexpr int DROPS = 0;
    static constexpr int RESULTS = 1;
    struct Callers {
        int refs[2] = {LUA_NOREF, LUA_NOREF};
    };
    // Callers take a fixed number of arguments up to 8 (vararg functions
    // cost LuaJIT a frame copy on every call); -1 is any number.
    static int CallerArity(int nargs) { return nargs <= 8 ? nargs : -1; }
    static constexpr int NO_ARITY = -2;
    // The thread a call runs on: the main thread, read first, unless the
    // core says another one runs. The other case is a call, not a choice the
    // compiler could fold into a dependency on the core.
    lua_State* CallThread() const
    {
        lua_State* L = m_Main;
        if (m_Core->current != L) [[unlikely]]
            L = RunningThread();
        return L;
    }
    [[gnu::noinline]] lua_State* RunningThread() const;
    void PushCallerOf(lua_State* L, std::string_view path, int nargs, int kind)
    {
        // The same name as the last call (one called every frame) skips the
        // hash: compared word by word, no library call for a short name.
        if (m_LastCallerArity == CallerArity(nargs) && detail::SameText(path, m_LastCallerPath)) [[likely]] {
            lua_rawgeti(L, LUA_REGISTRYINDEX, m_LastCallerRefs[kind]);
            return;
        }
        PushNewCaller(L, path, nargs, kind);
    }
    void PushNewCaller(lua_State* L, std::string_view path, int nargs, int kind);
    bool StillThere(const KeptFunction& kept) const;
    static int Searcher(lua_State* L);

    std::shared_ptr<detail::StateCore> m_Core;
    ChunkSource m_Source;
    bool m_BinaryChunks = false;
    std::vector<std::string> m_SearchPaths;
    std::unordered_map<std::string, KeptFunction, detail::TransparentHash, std::equal_to<>> m_Functions;
    // The callers by argument count (0 to 8, then any) and path, and the
    // last ones asked for.
    std::array<std::unordered_map<std::string, Callers, detail::TransparentHash, std::equal_to<>>, 10> m_Callers;
    // (The references themselves, not the map's entry: what a call pushes
    // is then one load away from the state.)
    std::string m_LastCallerPath;
    int m_LastCallerArity = NO_ARITY;
    int m_LastCallerRefs[2] = {LUA_NOREF, LUA_NOREF};
    // The main thread while the state is open. A call from C++ runs on it
    // unless a call from Lua is under way (the core's current thread), and
    // reading it here, with the core's thread compared on the side, puts it
    // one dependent load sooner into the API calls that need it.
    lua_State* m_Main = nullptr;
};

} // namespace LuaRT

#include "luart/Stack.h"

namespace LuaRT {

template <class T>
T Value::As() const
{
    auto& core = CheckedCore();
    lua_State* L = core.Thread();
    detail::StackGuard guard(L);
    Push(L);
    if (!Stack<T>::Check(L, -1))
        throw LuaError(std::string("value is not a ") + Stack<T>::Name());
    return Stack<T>::Get(L, -1);
}

template <class R, class... A>
R Function::Call(A&&... args) const
{
    auto& core = CheckedCore();
    lua_State* L = core.Thread();
    constexpr int NRESULTS = std::is_void_v<R> ? 0 : 1;
    constexpr int SHAPE = CallShape(int(sizeof...(A)), NRESULTS);
    if (m_Caller < 0 || int(m_CallerShape) != SHAPE) [[unlikely]] {
        if (!MakeCaller(core, SHAPE))
            return CallHandled<R>(core, L, std::forward<A>(args)...);
    }
    detail::CallFrame frame(L, (detail::PLAIN_PUSH<std::decay_t<A>> && ...));
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_Caller);
    (Stack<std::decay_t<A>>::Push(L, std::forward<A>(args)), ...);
    detail::HandledCall(core, L, 0, int(sizeof...(A)), NRESULTS);
    frame.Returned(NRESULTS);
    if constexpr (!std::is_void_v<R>) {
        if (!Stack<R>::Check(L, -1))
            throw LuaError(std::string("function result is not a ") + Stack<R>::Name());
        return Stack<R>::Get(L, -1);
    }
}

template <class R, class... A>
R Function::CallHandled(detail::StateCore& core, lua_State* L, A&&... args) const
{
    detail::CallFrame frame(core, L, (detail::PLAIN_PUSH<std::decay_t<A>> && ...));
    // A live handle's reference is valid while its state is open.
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_Ref);
    (Stack<std::decay_t<A>>::Push(L, std::forward<A>(args)), ...);
    if constexpr (std::is_void_v<R>) {
        detail::HandledCall(core, L, frame.Handler(), int(sizeof...(A)), 0);
        frame.Returned(0);
    } else {
        detail::HandledCall(core, L, frame.Handler(), int(sizeof...(A)), 1);
        frame.Returned(1);
        if (!Stack<R>::Check(L, -1))
            throw LuaError(std::string("function result is not a ") + Stack<R>::Name());
        return Stack<R>::Get(L, -1);
    }
}

template <class... A>
std::vector<Value> Function::CallResults(A&&... args) const
{
    auto& core = CheckedCore();
    lua_State* L = core.Thread();
    detail::StackGuard guard(L);
    Push(L);
    (Stack<std::decay_t<A>>::Push(L, std::forward<A>(args)), ...);
    detail::ProtectedCall(core, L, int(sizeof...(A)), LUA_MULTRET);
    std::vector<Value> results;
    for (int i = guard.Top() + 1; i <= lua_gettop(L); ++i)
        results.push_back(Value::FromStack(L, i));
    return results;
}

template <class T, class K>
T Table::Get(const K& key) const
{
    auto& core = CheckedCore();
    std::optional<T> out;
    detail::Protected(core, [&](lua_State* L) {
        Push(L);
        Stack<K>::Push(L, key);
        lua_gettable(L, -2);
        if (!Stack<T>::Check(L, -1)) {
            lua_pop(L, 2);
            throw LuaError(std::string("table field is not a ") + Stack<T>::Name());
        }
        out.emplace(Stack<T>::Get(L, -1));
        lua_pop(L, 2);
    });
    return std::move(*out);
}

template <class K, class V>
void Table::Set(const K& key, const V& value) const
{
    auto& core = CheckedCore();
    detail::Protected(core, [&](lua_State* L) {
        Push(L);
        Stack<K>::Push(L, key);
        Stack<V>::Push(L, value);
        lua_settable(L, -3);
        lua_pop(L, 1);
    });
}

template <class... A>
void State::CallFunction(std::string_view path, A&&... args)
{
    if (!m_Main) [[unlikely]]
        throw LuaError("the Lua state is closed");
    lua_State* L = CallThread();
    // The caller brings its own traceback handler, so nothing is pushed
    // besides it and its arguments, and the call takes them all off again:
    // the stack top is only read where a Push may throw.
    std::optional<detail::StackGuard> guard;
    if constexpr (!(detail::PLAIN_PUSH<std::decay_t<A>> && ...))
        guard.emplace(L);
    PushCallerOf(L, path, int(sizeof...(A)), DROPS);
    (Stack<std::decay_t<A>>::Push(L, std::forward<A>(args)), ...);
    RunCaller(L, int(sizeof...(A)), 0);
}

template <class... A>
std::optional<std::vector<Value>> State::CallFunctionResults(std::string_view path, A&&... args)
{
    if (!m_Core->L)
        throw LuaError("the Lua state is closed");
    lua_State* L = m_Core->Thread();
    detail::StackGuard guard(L);
    const int base = guard.Top();
    PushCaller(L, path, int(sizeof...(A)));
    (Stack<std::decay_t<A>>::Push(L, std::forward<A>(args)), ...);
    RunCaller(L, int(sizeof...(A)), LUA_MULTRET);
    if (lua_gettop(L) == base + 1 && IsMissing(L, -1))
        return std::nullopt;
    std::vector<Value> results;
    for (int i = base + 1; i <= lua_gettop(L); ++i)
        results.push_back(Value::FromStack(L, i));
    return results;
}

template <class T>
void State::SetGlobal(const char* name, const T& value)
{
    Globals().Set(name, value);
}

namespace detail {
// Pushes a function for Lua-side message handlers that tells the state's
// uncaught-error observer of the error given (and does nothing without one).
void PushUncaughtErrorObserver(lua_State* L, StateCore& core);
} // namespace detail

// Tells observer of every error no script caught (in a call from C++, a
// frame event, a hosted coroutine) before its stack unwinds; an empty
// observer stops that. The observer gets the thread, the index of the error
// value and the stack level of the code that raised it.
void ObserveUncaughtErrors(State& state, std::function<void(lua_State* L, int valueIdx, int level)> observer);

} // namespace LuaRT
