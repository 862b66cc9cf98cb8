#pragma once
// The frame clock, as the frame loop advances it. Frame times are simulated or
// measured by the loop (FrameLoop::Step); "real time" is the wall clock.
#include <memory>
#include <string>
#include <cstdint>

namespace Engine {

class Time {
public:
    // Seconds of the current frame, capped at MaximumDeltaTime and scaled;
    // inside a physics step, the fixed step length.
    static float DeltaTime();
    static float UnscaledDeltaTime();
    // Scaled seconds since the loop started, as of the current frame.
    static double TimeSinceStart();
    // Frame seconds since the loop started, untouched by the time scale.
    static double UnscaledTimeSinceStart();
    // Wall-clock seconds since the loop started.
    static double RealtimeSinceStartup();
    // Frames begun: 0 before the first step, N during the Nth.
    static std::uint64_t FrameCount();
    static bool InFixedStep();

    static float TimeScale();
    // Negative scales are refused with an error; 0 stops scaled time.
    static void SetTimeScale(float scale);
    // Frames per second the loop aims at; 0 or less means none (a headless
    // run then simulates 60).
    static int TargetFrameRate();
    static void SetTargetFrameRate(int framesPerSecond);
    static float FixedDeltaTime();
    static void SetFixedDeltaTime(float seconds);
    // The longest frame the scaled clock and the physics steps account for.
    static float MaximumDeltaTime();
    static void SetMaximumDeltaTime(float seconds);
};

class Texture;

class Screen {
public:
    // The host keeps the display awake while this is set.
    static bool NeverSleep();
    static void SetNeverSleep(bool neverSleep);
    // The drawing surface in pixels (1280x720 until the host says otherwise).
    static int Width();
    static int Height();
    static void SetResolution(int width, int height);
    // The screen's last frame as drawn by the cameras and canvases
    // (engine/render/Camera.cpp), bottom row first, opaque.
    static std::shared_ptr<Texture> Capture();
    // Writes the last frame as a PNG file; false, with the reason logged,
    // when there is no device to read or the file cannot be written.
    static bool CaptureToFile(const std::string& path);
};

} // namespace Engine
