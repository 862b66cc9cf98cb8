#pragma once
// The frame trace: what a frame spent its time on, written in the trace
// event format (a JSON object with "traceEvents") that common trace viewers
// open. Off unless a host starts it; while off, every place that would record
// costs one test of a flag:
//
//   if (Trace::IsOn()) [[unlikely]] { ... record ... }
//
// or, around a piece of work, Trace::Phase("Update", [&] { ... }).
//
// Recording happens on the frame loop's thread only (web requests report
// from the poll, not from their worker). Times are microseconds since Start.
// A trace keeps at most MAX_EVENTS events; past that it stops recording and
// says so in the file.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Engine {

class Trace {
public:
    static constexpr std::size_t MAX_EVENTS = 4'000'000;

    static bool IsOn() { return s_On; }
    // Forgets what an earlier trace recorded and starts a new one.
    static void Start();
    static void Stop();

    static std::uint64_t Now();

    // A span on the frame loop's thread; spans nest by time.
    static void Complete(std::string_view name, std::string_view category, std::uint64_t start, std::uint64_t duration,
                         std::vector<std::pair<std::string, std::string>> args = {});
    // Something that took its time apart from the frame's spans (a web
    // request, a bundle load): a begin and an end on its own track.
    static void Async(std::string_view name, std::string_view category, std::uint64_t start, std::uint64_t end,
                      std::vector<std::pair<std::string, std::string>> args = {});
    static void Instant(std::string_view name, std::string_view category,
                        std::vector<std::pair<std::string, std::string>> args = {});
    static void Counter(std::string_view name, double value);

    template <class F>
    static void Phase(std::string_view name, F&& work)
    {
        if (IsOn()) [[unlikely]] {
            const std::uint64_t start = Now();
            work();
            Complete(name, "frame", start, Now() - start);
        } else {
            work();
        }
    }

    // The recorded events as a trace file; false with a reason when it
    // cannot be written.
    static bool Write(const std::string& path, std::string* error = nullptr);
    static std::size_t EventCount();

    // A span as recorded; the texts live until the trace starts again.
    struct Span {
        std::string_view name;
        std::string_view category;
        std::uint64_t start;
        std::uint64_t duration;
    };
    // The spans among the events recorded from the first-th on, in the order
    // they ended, for a tool that shows the last frames as they run.
    template <class F>
    static void ForEachSpan(std::size_t first, F&& visit)
    {
        for (std::size_t i = first, n = EventCount(); i < n; ++i)
            if (const Span* span = SpanAt(i))
                visit(*span);
    }

private:
    // Null for an event that is no span; valid until the next call.
    static const Span* SpanAt(std::size_t index);
    static inline bool s_On = false;
};

} // namespace Engine
