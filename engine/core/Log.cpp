/*
 * Sends each log line to standard error and to the registered sinks. One process-wide LogState
 * holds the sinks, and its mutex is held for the whole of Write, so lines do not interleave.
 * LogCapture is a sink that stores copies of the lines under a mutex of its own.
 */
#include "engine/core/Log.h"

#include <atomic>
#include <cstdio>
#include <map>

namespace Engine {

namespace {

struct LogState {
    std::mutex mutex;
    std::map<int, Log::Sink> sinks;
    int nextId = 1;
    std::atomic<bool> console{true};
};

LogState& State()
{
    // Created on first use, so logging works even from the constructors of other static objects.
    static LogState state;
    return state;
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

void Log::Write(LogLevel level, std::string_view text)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    if (state.console)
        std::fprintf(stderr, "[%s] %.*s\n", LogLevelName(level), int(text.size()), text.data());
    // Sinks run with the mutex held and it is not recursive, so a sink must not log or add or
    // remove sinks.
    for (auto& [id, sink] : state.sinks)
        sink(level, text);
}

int Log::AddSink(Sink sink)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    int id = state.nextId++;
    state.sinks.emplace(id, std::move(sink));
    return id;
}

void Log::RemoveSink(int id)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.sinks.erase(id);
}

void Log::SetConsoleEnabled(bool enabled) { State().console = enabled; }

LogCapture::LogCapture()
{
    m_SinkId = Log::AddSink([this](LogLevel level, std::string_view text) {
        std::lock_guard lock(m_Mutex);
        // The text is copied because the view is only good during the call.
        m_Entries.push_back({level, std::string(text)});
    });
}

// RemoveSink waits for a Write in progress, so no sink call can reach the members once they are
// destroyed.
LogCapture::~LogCapture() { Log::RemoveSink(m_SinkId); }

std::vector<LogEntry> LogCapture::Entries() const
{
    std::lock_guard lock(m_Mutex);
    return m_Entries;
}

bool LogCapture::Contains(LogLevel level, std::string_view text) const
{
    std::lock_guard lock(m_Mutex);
    for (auto& e : m_Entries)
        if (e.level == level && e.text.find(text) != std::string::npos)
            return true;
    return false;
}

int LogCapture::Count(LogLevel level) const
{
    std::lock_guard lock(m_Mutex);
    int n = 0;
    for (auto& e : m_Entries)
        n += e.level == level;
    return n;
}

void LogCapture::Clear()
{
    std::lock_guard lock(m_Mutex);
    m_Entries.clear();
}

} // namespace Engine
