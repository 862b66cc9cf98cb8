#pragma once
// Coroutine support for scripts, hosted by a component: each coroutine a
// script starts runs as one of the host's routines, so it advances in the
// engine's frame loop and ends when the host is destroyed.
//
//   local co = StartCoroutine(function(name)
//     WaitForSeconds(0.5)      -- scaled game time
//     WaitForFixedUpdate()     -- the next physics step
//     WaitForEndOfFrame()      -- the end of this frame
//     Yield(0)                 -- the next frame; Yield(op) waits for an
//                              -- AsyncOperation (or an Awaitable class, below),
//                              -- Yield(co2) for another coroutine
//   end, "intro")
//   StopCoroutine(co)
//
// StartCoroutine runs the function at once up to its first wait and returns
// the coroutine (nil when the host's object is inactive). An error inside a
// coroutine ends it and is logged with its traceback; the others go on.
#include "luart/LuaState.h"

#include <functional>
#include <memory>

namespace Engine {
class Component;
}

namespace LuaRT {

// Installs the globals "WaitForSeconds", "WaitForFixedUpdate",
// "WaitForEndOfFrame", "Yield", "StartCoroutine" and "StopCoroutine".
// Installing again (a new host) replaces the host for coroutines started
// from then on.
void OpenCoroutines(State& state, Engine::Component& host);
// The coroutines running on the state's host now (started and not ended),
// for a debugger's list of threads.
std::vector<lua_State*> HostedCoroutines(State& state);

namespace detail {
// Reads the value at idx as something to wait for: the test that says it is
// done, or an empty function when the value is not of that kind.
using AwaitableReader = std::function<bool()> (*)(lua_State* L, int idx);
void AddAwaitable(AwaitableReader reader);
} // namespace detail

// Lets coroutines Yield(x) on objects of the bound class T (and the classes
// derived from it) as they do on an AsyncOperation: the coroutine resumes in
// the first frame in which done(x) is true. The latest done given for T
// counts; it applies to every state.
template <class T>
void Awaitable(bool (*done)(T&))
{
    static bool (*s_Done)(T&) = nullptr;
    const bool known = s_Done != nullptr;
    s_Done = done;
    if (known)
        return;
    detail::AddAwaitable([](lua_State* L, int idx) -> std::function<bool()> {
        if (lua_isnil(L, idx) || !Stack<std::shared_ptr<T>>::Check(L, idx))
            return {};
        std::shared_ptr<T> object = Stack<std::shared_ptr<T>>::Get(L, idx);
        return [object] { return s_Done(*object); };
    });
}

} // namespace LuaRT
