// Application: the running program.
//   Application.Quit()   -- the frame loop ends after the current frame
//   Application.Quit(3)  -- and the runner exits with 3
//   if Application.isFocused then ... end
#include "luart/Binder.h"
#include "luart/bind/Bindings.h"

#include "engine/io/Application.h"
#include "engine/runtime/FrameLoop.h"

namespace LuaRT::bind {

void BindApplication(State& state)
{
    Library(state, "Application", "The running program.").Function("Quit", "Ends the frame loop after the current frame; kwgame run exits with the code given (0 when none).",
                  [](std::optional<int> code) { Engine::FrameLoop::RequestQuit(code.value_or(0)); })
        .Property("isFocused", "Whether the application has focus (behaviours hear changes in OnApplicationFocus).",
                  [] { return Engine::Application::IsFocused(); });
}

} // namespace LuaRT::bind
