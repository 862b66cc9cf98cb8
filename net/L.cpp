#include "net/L.h"

#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace OrrinFramework {

namespace {

struct LogState {
    // Writers share it while they call the sink; SetSink takes it alone, so
    // once SetSink returns the old sink is no longer running anywhere and its
    // owner may go away.
    std::shared_mutex mutex;
    L::Sink sink;
};

// Never destroyed: completion threads may still log while the process exits.
LogState& State()
{
    static LogState* state = new LogState;
    return *state;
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
    auto& state = State();
    std::unique_lock lock(state.mutex);
    state.sink = std::move(sink);
}

void L::Write(LogLevel level, std::string_view text)
{
    auto& state = State();
    std::shared_lock lock(state.mutex);
    if (state.sink) {
        state.sink(level, text);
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
