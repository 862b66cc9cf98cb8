#include "net/L.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace OrrinFramework {

namespace {

struct LogState {
    std::mutex mutex;
    std::shared_ptr<const L::Sink> sink;
};

// Never destroyed: completion threads may still log while the process exits.
LogState& State()
{
    static LogState* state = new LogState;
    return *state;
}

std::shared_ptr<const L::Sink> CurrentSink()
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    return state.sink;
}

} // namespace

const char* LogLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Info: return "Info";
    case LogLevel::Warning: return "Warning";
    case LogLevel::Error: return "Error";
    }
    return "?";
}

void L::SetSink(Sink sink)
{
    std::shared_ptr<const Sink> next;
    if (sink)
        next = std::make_shared<const Sink>(std::move(sink));
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.sink = std::move(next);
}

void L::Write(LogLevel level, std::string_view text)
{
    // The sink is called outside the lock so that a slow sink never holds up
    // a thread that only swaps sinks.
    if (auto sink = CurrentSink()) {
        (*sink)(level, text);
        return;
    }
    std::fprintf(stderr, "[%s] %.*s\n", LogLevelName(level), int(text.size()), text.data());
}

void L::Debug(std::string_view msg)
{
    Write(LogLevel::Info, msg);
}

void L::Info(std::string_view msg)
{
    std::string line;
    line.reserve(6 + msg.size());
    line.append("[info]").append(msg);
    Write(LogLevel::Info, line);
}

void L::Warn(std::string_view msg)
{
    Write(LogLevel::Warning, msg);
}

void L::Error(std::string_view msg)
{
    Write(LogLevel::Error, msg);
}

} // namespace OrrinFramework
