#include "engine/core/Trace.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstring>
#include <fstream>

namespace Engine {

namespace {

using Clock = std::chrono::steady_clock;

struct Event {
    char phase;
    std::string name;
    std::string category;
    std::uint64_t ts;
    std::uint64_t duration;
    std::uint64_t id;
    double value;
    std::vector<std::pair<std::string, std::string>> args;
};

struct Recording {
    Clock::time_point start = Clock::now();
    std::vector<Event> events;
    std::uint64_t nextId = 1;
    bool full = false;
};

Recording& TheRecording()
{
    static Recording recording;
    return recording;
}

void Add(Event event)
{
    auto& r = TheRecording();
    if (r.events.size() >= Trace::MAX_EVENTS) {
        r.full = true;
        return;
    }
    r.events.push_back(std::move(event));
}

} // namespace

void Trace::Start()
{
    auto& r = TheRecording();
    r.events.clear();
    r.full = false;
    r.nextId = 1;
    r.start = Clock::now();
    s_On = true;
}

void Trace::Stop() { s_On = false; }

std::uint64_t Trace::Now()
{
    return std::uint64_t(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - TheRecording().start).count());
}

void Trace::Complete(std::string_view name, std::string_view category, std::uint64_t start, std::uint64_t duration,
                     std::vector<std::pair<std::string, std::string>> args)
{
    if (s_On)
        Add({'X', std::string(name), std::string(category), start, duration, 0, 0, std::move(args)});
}

void Trace::Async(std::string_view name, std::string_view category, std::uint64_t start, std::uint64_t end,
                  std::vector<std::pair<std::string, std::string>> args)
{
    if (!s_On)
        return;
    const std::uint64_t id = TheRecording().nextId++;
    Add({'b', std::string(name), std::string(category), start, 0, id, 0, std::move(args)});
    Add({'e', std::string(name), std::string(category), std::max(start, end), 0, id, 0, {}});
}

void Trace::Instant(std::string_view name, std::string_view category,
                    std::vector<std::pair<std::string, std::string>> args)
{
    if (s_On)
        Add({'i', std::string(name), std::string(category), Now(), 0, 0, 0, std::move(args)});
}

void Trace::Counter(std::string_view name, double value)
{
    if (s_On)
        Add({'C', std::string(name), "counter", Now(), 0, 0, value, {}});
}

std::size_t Trace::EventCount() { return TheRecording().events.size(); }

const Trace::Span* Trace::SpanAt(std::size_t index)
{
    const auto& events = TheRecording().events;
    if (index >= events.size() || events[index].phase != 'X')
        return nullptr;
    static thread_local Span span;
    const Event& e = events[index];
    span = {e.name, e.category, e.ts, e.duration};
    return &span;
}

bool Trace::Write(const std::string& path, std::string* error)
{
    const auto& r = TheRecording();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        if (error)
            *error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    // One event per line: a large trace streams out without a second copy
    // of itself in memory.
    out << "{\"displayTimeUnit\":\"ms\",\"otherData\":{\"events\":" << r.events.size()
        << ",\"truncated\":" << (r.full ? "true" : "false") << "},\"traceEvents\":[\n";
    out << R"({"ph":"M","name":"process_name","pid":1,"tid":1,"args":{"name":"kwgame"}})";
    out << ",\n" << R"({"ph":"M","name":"thread_name","pid":1,"tid":1,"args":{"name":"frame loop"}})";
    for (const Event& e : r.events) {
        nlohmann::json j = {{"ph", std::string(1, e.phase)}, {"name", e.name}, {"cat", e.category},
                            {"ts", e.ts},                    {"pid", 1},       {"tid", 1}};
        if (e.phase == 'X')
            j["dur"] = e.duration;
        if (e.phase == 'b' || e.phase == 'e')
            j["id"] = e.id;
        if (e.phase == 'i')
            j["s"] = "t";
        if (e.phase == 'C') {
            j["args"] = {{"value", e.value}};
        } else if (!e.args.empty()) {
            nlohmann::json args = nlohmann::json::object();
            for (const auto& [key, value] : e.args)
                args[key] = value;
            j["args"] = std::move(args);
        }
        out << ",\n" << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    out << "\n]}\n";
    out.close();
    if (!out) {
        if (error)
            *error = "cannot write '" + path + "'";
        return false;
    }
    return true;
}

} // namespace Engine
