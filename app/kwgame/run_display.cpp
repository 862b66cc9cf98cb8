/*
 * Turns the display options into a graphics device, a render hook and a list of screenshots to
 * take. Display has no fields: the shots, the failure mark and the closed mark live at file level,
 * so two Display objects would share them. A run calls Start, then AfterFrame once per frame, then
 * Finish, then Stop; Finish has to precede Stop, because it captures the "last" pictures and needs
 * the device still in place. A failed or missed picture does not end the run but makes Finish
 * return false.
 */
#include "run_display.h"

#include "engine/core/Log.h"
#include "engine/render/Camera.h"
#include "engine/render/Device.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/runtime/Time.h"

#include <fmt/format.h>

#include <atomic>
#include <filesystem>
#include <string_view>

namespace KWGame {

namespace {

struct Shot {
    // Start refuses numbers below 1, so 0 cannot collide with a frame that was asked for.
    std::uint64_t frame = 0; // 0: the last
    // frame counts as an input file does, from the frame in which
    // GameMain.main ran, rather than from the run's first frame.
    bool gameFrame = false;
    std::string file;
    bool taken = false;
};

std::vector<Shot> g_Shots;
bool g_Failed = false;
std::atomic<bool> g_Closed{false};

// w and h may already be overwritten when the result is false.
bool ParseSize(const std::string& text, int& w, int& h)
{
    const auto x = text.find('x');
    if (x == std::string::npos)
        return false;
    try {
        std::size_t a = 0, b = 0;
        w = std::stoi(text.substr(0, x), &a);
        h = std::stoi(text.substr(x + 1), &b);
        // Both numbers must use up their whole part: in "720x1280" the x is at 3, so a must be 3
        // and b must be 8 - 3 - 1 = 4. "720x12a" gives b = 2 instead of 3 and is refused.
        return a == x && b == text.size() - x - 1 && w > 0 && h > 0 && w <= 8192 && h <= 8192;
    } catch (...) {
        // std::stoi throws on a part without a number, as in "720x", and on one too big for an
        // int; both count as a bad size.
        return false;
    }
}

void Take(Shot& shot)
{
    // Marked before the attempt, so that Finish does not try a failed picture again; the failure
    // itself is kept in g_Failed.
    shot.taken = true;
    const std::filesystem::path file(shot.file);
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path());
    if (Engine::Screen::CaptureToFile(shot.file)) {
        if (shot.gameFrame)
            Engine::Log::Info(fmt::format("kwgame: screenshot of frame {} (game frame {}) in {}",
                                          Engine::Time::FrameCount(), shot.frame, shot.file));
        else
            Engine::Log::Info(fmt::format("kwgame: screenshot of frame {} in {}", Engine::Time::FrameCount(), shot.file));
    } else {
        g_Failed = true;
    }
}

} // namespace

void AddDisplayOptions(CLI::App& run, DisplaySettings& settings)
{
    run.add_option("--size", settings.size, "the screen in pixels, WIDTHxHEIGHT")->capture_default_str();
    run.add_option("--screenshot", settings.screenshots,
                   "FRAME:FILE.png: a PNG picture of the screen after that frame (from 1, or 'last'); "
                   "game:FRAME:FILE.png counts FRAME as an --input file does, from the frame in which "
                   "GameMain.main ran; repeatable");
    run.add_flag("--window", settings.window, "show the game in a window; closing it ends the run");
}

bool Display::Start(const DisplaySettings& settings)
{
    int width = 0, height = 0;
    if (!ParseSize(settings.size, width, height))
        throw CLI::ValidationError("--size", "expected WIDTHxHEIGHT (1 to 8192 each), got '" + settings.size + "'");
    g_Shots.clear();
    for (const std::string& option : settings.screenshots) {
        Shot shot;
        constexpr std::string_view GAME = "game:";
        shot.gameFrame = option.starts_with(GAME);
        // "game:3:out/a.png" becomes "3:out/a.png". Only the first colon left splits it, so the
        // file name may hold colons of its own.
        const std::string s = shot.gameFrame ? option.substr(GAME.size()) : option;
        const auto colon = s.find(':');
        if (colon == std::string::npos || colon + 1 >= s.size())
            throw CLI::ValidationError("--screenshot", "expected [game:]FRAME:FILE.png, got '" + option + "'");
        const std::string frame = s.substr(0, colon);
        shot.file = s.substr(colon + 1);
        if (frame == "last" && shot.gameFrame)
            throw CLI::ValidationError("--screenshot", "game:last is the same as last; write last");
        if (frame != "last") {
            try {
                std::size_t used = 0;
                const long long n = std::stoll(frame, &used);
                // std::stoll stops at the first character it cannot use, so "12a" leaves used at 2
                // against a size of 3. This throw lands in the catch below together with those of
                // stoll itself.
                if (used != frame.size() || n < 1)
                    throw std::invalid_argument(frame);
                shot.frame = std::uint64_t(n);
            } catch (...) {
                throw CLI::ValidationError("--screenshot", "the frame must be a number from 1 or 'last', got '" +
                                                               frame + "'");
            }
        }
        g_Shots.push_back(shot);
    }

    Engine::Screen::SetResolution(width, height);
    std::string why;
    auto device = settings.window
        ? Engine::GraphicsDevice::CreateWindowed(width, height, "kwgame", why)
        : Engine::GraphicsDevice::CreateHeadless(width, height, why);
    if (!device) {
        Engine::Log::Warning(fmt::format("kwgame: no graphics device ({}): running without pictures", why));
        if (!g_Shots.empty()) {
            Engine::Log::Error("kwgame: --screenshot needs a graphics device, and there is none");
            return false;
        }
        return true;
    }
    // Logged before the move below, which gives the device away.
    Engine::Log::Info(fmt::format("kwgame: drawing {}x{} on {}", width, height, device->Description()));
    Engine::GraphicsDevice::SetCurrent(std::move(device));
    // The hook outlives the run that added it, and a second one would render and present each
    // frame twice. It captures nothing and works on whichever device is current, so after Stop it
    // returns at once.
    static bool hooked = false;
    if (!hooked) {
        hooked = true;
        Engine::FrameLoop::AddHook(Engine::FrameHook::Render, [] {
            if (Engine::GraphicsDevice::Current().IsNull())
                return;
            Engine::Graphics::RenderFrame();
            if (!Engine::GraphicsDevice::Current().Present() && !g_Closed) {
                g_Closed = true;
                Engine::Log::Info("kwgame: the window was closed");
                Engine::FrameLoop::RequestQuit();
            }
        });
    }
    return true;
}

void Display::AfterFrame(std::uint64_t frame, std::uint64_t gameFrame)
{
    // A shot is compared with the count it was written in: "game:1:a.png" waits while gameFrame is
    // 0 and is taken when it becomes 1. Shots with frame 0 are left for Finish.
    for (Shot& shot : g_Shots)
        if (!shot.taken && shot.frame == (shot.gameFrame ? gameFrame : frame) && shot.frame != 0)
            Take(shot);
}

bool Display::Closed() const { return g_Closed; }

void Display::Stop() { Engine::GraphicsDevice::Reset(); }

bool Display::Finish(std::uint64_t lastFrame, std::uint64_t lastGameFrame)
{
    if (!Engine::GraphicsDevice::Current().IsNull()) {
        const Engine::DeviceStats last = Engine::Graphics::LastFrameStats();
        Engine::Log::Info(fmt::format("kwgame: the last frame drew {} draw calls, {} triangles", last.drawCalls,
                                      last.triangles));
    }
    for (Shot& shot : g_Shots) {
        if (shot.taken)
            continue;
        if (shot.frame == 0) {
            Take(shot);
        } else if (shot.gameFrame) {
            Engine::Log::Error(fmt::format(
                "kwgame: no screenshot {}: the run ended after game frame {}, before game frame {}", shot.file,
                lastGameFrame, shot.frame));
            g_Failed = true;
        } else {
            Engine::Log::Error(fmt::format("kwgame: no screenshot {}: the run ended after frame {}, before frame {}",
                                           shot.file, lastFrame, shot.frame));
            g_Failed = true;
        }
    }
    // Read before the reset, which keeps one run's shots and failures out of the next.
    const bool ok = !g_Failed;
    g_Shots.clear();
    g_Failed = false;
    return ok;
}

} // namespace KWGame
