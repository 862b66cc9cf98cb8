#pragma once
// kwgame run --size WxH, --screenshot FRAME:FILE.png, --window: the screen
// the game draws on, pictures of chosen frames, and a real window.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace KWGame {

struct DisplaySettings {
    std::string size = "720x1280";
    // [game:]FRAME:FILE.png, FRAME a number from 1 or "last"; game: counts
    // as input files do, from the frame in which GameMain.main ran.
    std::vector<std::string> screenshots;
    bool window = false;
};

void AddDisplayOptions(CLI::App& run, DisplaySettings& settings);

// The graphics device of a run. Without EGL (or a window) the run goes on
// without pictures, said in one line; screenshots then cannot be taken.
class Display {
public:
    // Checks the options (CLI::ValidationError for a bad size or
    // screenshot), opens the device and draws every frame from then on.
    // False, with the error logged, when screenshots are asked for and there
    // is no device to take them.
    bool Start(const DisplaySettings& settings);
    // After frame number frame (from 1), game frame gameFrame (0 before
    // GameMain.main ran): the screenshots of that frame.
    void AfterFrame(std::uint64_t frame, std::uint64_t gameFrame);
    // The window was closed: the run should end.
    bool Closed() const;
    // The "last" screenshots; false when any screenshot was not written
    // (those of frames the run never reached included).
    bool Finish(std::uint64_t lastFrame, std::uint64_t lastGameFrame);
    // Back to the null device once the run is over.
    void Stop();
};

} // namespace KWGame
