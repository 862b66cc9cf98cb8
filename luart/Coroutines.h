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
//                              -- AsyncOperation, Yield(co2) for another coroutine
//   end, "intro")
//   StopCoroutine(co)
//
// StartCoroutine runs the function at once up to its first wait and returns
// the coroutine (nil when the host's object is inactive). An error inside a
// coroutine ends it and is logged with its traceback; the others go on.
#include "luart/LuaState.h"

namespace Engine {
class Component;
}

namespace LuaRT {

// Installs the globals "WaitForSeconds", "WaitForFixedUpdate",
// "WaitForEndOfFrame", "Yield", "StartCoroutine" and "StopCoroutine".
// Installing again (a new host) replaces the host for coroutines started
// from then on.
void OpenCoroutines(State& state, Engine::Component& host);

} // namespace LuaRT
