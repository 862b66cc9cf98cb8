// Templates and scene files: parsed, checked and, when accepted, built.
#include "engine/assets/Template.h"
#include "engine/core/Log.h"
#include "engine/runtime/FrameLoop.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = (Engine::Log::SetConsoleEnabled(false), true);
    (void)quiet;
    auto t = Engine::Template::Parse(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz", "fuzz");
    // Only input that parsed is built; a refused one leaves t empty.
    if (t)
        t->Instantiate();
    // Runs after refused input too, so each input ends with the same reset before the next.
    Engine::FrameLoop::Reset();
    return 0;
}
