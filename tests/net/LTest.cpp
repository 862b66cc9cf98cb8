/*
 * Tests the logging front end L, which passes each line with a level to one replaceable sink
 * shared by all threads. SetSink must not return while the previous sink is still running, because
 * callers free what that sink used right afterwards.
 */
#include "net/L.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace OrrinFramework;

TEST(L, LevelsAndTheInfoPrefix)
{
    std::vector<std::pair<LogLevel, std::string>> lines;
    L::SetSink([&](LogLevel level, std::string_view text) { lines.emplace_back(level, std::string(text)); });
    L::Debug("debug line");
    L::Info("Socket Shutdown!");
    L::Warn("warn line");
    L::Error("error line");
    L::SetSink(nullptr);
    // Debug and Info share a level, and only Info adds a prefix to its text.
    EXPECT_EQ(lines, (std::vector<std::pair<LogLevel, std::string>>{{LogLevel::Info, "debug line"},
                                                                   {LogLevel::Info, "[info]Socket Shutdown!"},
                                                                   {LogLevel::Warning, "warn line"},
                                                                   {LogLevel::Error, "error line"}}));
}

TEST(L, ASinkThatWasReplacedIsNoLongerRunning)
{
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop)
            L::Debug("from another thread");
    });
    for (int round = 0; round < 200; ++round) {
        auto seen = std::make_unique<std::vector<std::string>>();
        // The sink holds a bare pointer to the vector. If the next SetSink returned too early, the
        // writer thread could append to freed memory.
        L::SetSink([target = seen.get()](LogLevel, std::string_view text) { target->emplace_back(text); });
        L::SetSink([](LogLevel, std::string_view) {});
        // The sink that wrote into it is gone; the vector may go too.
        seen.reset();
    }
    stop = true;
    writer.join();
    L::SetSink(nullptr);
}
