#pragma once
// A fresh engine world per test, with the log captured and kept off the
// console.
#include "engine/core/Log.h"
#include "engine/runtime/FrameLoop.h"

#include <gtest/gtest.h>

#include <memory>

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Engine::Log::SetConsoleEnabled(false);
        Engine::FrameLoop::Reset();
        log = std::make_unique<Engine::LogCapture>();
    }
    void TearDown() override
    {
        Engine::FrameLoop::Reset();
        log.reset();
        Engine::Log::SetConsoleEnabled(true);
    }
    // Frames of one physics step each (0.02 s) unless told otherwise.
    static void Frames(int n, double dt = 0.02)
    {
        for (int i = 0; i < n; ++i)
            Engine::FrameLoop::Step(dt);
    }

    std::unique_ptr<Engine::LogCapture> log;
};
