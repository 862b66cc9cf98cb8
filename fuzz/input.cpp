// Input files (kwgame run --input): parsed, and when accepted fed to the
// input service frame by frame.
#include "engine/core/Log.h"
#include "engine/input/Input.h"
#include "engine/input/InputReplay.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = (Engine::Log::SetConsoleEnabled(false), true);
    (void)quiet;
    try {
        Engine::InputReplay replay =
            Engine::InputReplay::Parse(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.input");
        Engine::Input::Reset();
        // A file can name a very large last frame, so at most frames 1 to 64 are stepped singly.
        // With a last frame of 1000 the loop makes 64 steps, and frame 1000 is then fed once after
        // it.
        const std::uint64_t last = std::min<std::uint64_t>(replay.LastFrame(), 64);
        for (std::uint64_t frame = 1; frame <= last; ++frame) {
            replay.Feed(frame);
            Engine::Input::NewFrame();
        }
        replay.Feed(replay.LastFrame());
        Engine::Input::NewFrame();
    } catch (const Engine::InputFileError&) {
    }
    // Outside the try block, so a rejected file also ends here and no input state carries into the
    // next run.
    Engine::Input::Reset();
    return 0;
}
