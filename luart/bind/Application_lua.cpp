// Application: the running program.
//   Application.Quit()   -- the frame loop ends after the current frame
#include "luart/Binder.h"
#include "luart/bind/Bindings.h"

#include "engine/runtime/FrameLoop.h"

namespace LuaRT::bind {

void BindApplication(State& state)
{
    Library(state, "Application").Function("Quit", [] { Engine::FrameLoop::RequestQuit(); });
}

} // namespace LuaRT::bind
