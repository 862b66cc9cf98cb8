/*
 * Collects timed events in one process-wide recording and writes them out as JSON. Start empties
 * the recording, resets the clock and sets the flag; Complete, Async, Instant and Counter test
 * that flag and pass their data to Recording::Add, which stores a fixed-size event and keeps texts
 * and arguments in side tables. Stop clears only the flag, so the events stay readable through
 * SpanAt and Write until the next Start. Nothing here locks, so recording and reading belong on
 * one thread.
 */
#include "engine/core/Trace.h"

#include <nlohmann/json.hpp>

#include <bit>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <unordered_map>

namespace Engine {

namespace {

using Clock = std::chrono::steady_clock;

// One event, small and of one size: its name and category are indices into
// the recording's table of texts (a frame's events repeat the same few), its
// arguments, which few events have, are kept apart.
struct Event {
    std::uint64_t ts;
    std::uint64_t extra; // 'X': the duration; 'b', 'e': the id; 'C': the value's bits
    std::uint32_t name;
    std::uint32_t category;
    std::uint32_t args; // 1 + the index of its arguments; 0: none
    char phase;
};

// Together with std::equal_to<> this lets textIds be searched with a string_view, so a text
// already known costs no temporary std::string.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Recording {
    // Events are kept in blocks that never move, so a long trace grows
    // without copying (and touching anew) what it already holds.
    static constexpr std::size_t BLOCK_EVENTS = 4096;

    Clock::time_point start = Clock::now();
    std::vector<std::unique_ptr<Event[]>> blocks;
    std::size_t count = 0;
    std::deque<std::string> texts; // which never move: spans hand out views of them
    std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> textIds;
    std::vector<std::vector<std::pair<std::string, std::string>>> args;
    std::uint64_t nextId = 1;
    bool full = false;

    // Returns the text's index, adding it on first sight; the index is the size before the
    // insertion, so the first text gets 0, the next 1.
    std::uint32_t Text(std::string_view text)
    {
        if (auto it = textIds.find(text); it != textIds.end())
            return it->second;
        const auto id = std::uint32_t(texts.size());
        texts.emplace_back(text);
        textIds.emplace(texts.back(), id);
        return id;
    }

    // Event 5000 is slot 904 of block 1. The caller keeps i below count, since slots past it are
    // uninitialised memory.
    const Event& At(std::size_t i) const { return blocks[i / BLOCK_EVENTS][i % BLOCK_EVENTS]; }

    void Add(char phase, std::string_view name, std::string_view category, std::uint64_t ts, std::uint64_t extra,
             std::vector<std::pair<std::string, std::string>>&& eventArgs = {})
    {
        // Past the limit an event is dropped before its texts or arguments are stored, so nothing
        // grows any more; full becomes "truncated" in the file.
        if (count >= Trace::MAX_EVENTS) {
            full = true;
            return;
        }
        // True at 0, 4096, 8192 and so on, just when the last block has no free slot.
        if (count == blocks.size() * BLOCK_EVENTS)
            blocks.push_back(std::make_unique_for_overwrite<Event[]>(BLOCK_EVENTS));
        std::uint32_t argsIndex = 0;
        if (!eventArgs.empty()) {
            args.push_back(std::move(eventArgs));
            // Taken after the push, so the size is already the index plus one and 0 stays free to
            // mean no arguments.
            argsIndex = std::uint32_t(args.size());
        }
        blocks[count / BLOCK_EVENTS][count % BLOCK_EVENTS] = {ts, extra, Text(name), Text(category), argsIndex, phase};
        ++count;
    }

    void Clear()
    {
        blocks.clear();
        count = 0;
        texts.clear();
        textIds.clear();
        args.clear();
        nextId = 1;
        full = false;
    }
};

Recording& TheRecording()
{
    static Recording recording;
    return recording;
}

} // namespace

void Trace::Start()
{
    auto& r = TheRecording();
    // Clearing frees the texts, so views that SpanAt handed out earlier dangle from here on.
    r.Clear();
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
    // Tested again although Phase has tested it: the work in between may have stopped the trace.
    if (s_On)
        TheRecording().Add('X', name, category, start, duration, std::move(args));
}

void Trace::Async(std::string_view name, std::string_view category, std::uint64_t start, std::uint64_t end,
                  std::vector<std::pair<std::string, std::string>> args)
{
    if (!s_On)
        return;
    auto& r = TheRecording();
    // Both events carry this id, which is how a viewer pairs them when several async spans
    // overlap.
    const std::uint64_t id = r.nextId++;
    r.Add('b', name, category, start, id, std::move(args));
    // An end before the start is raised to it, giving a span of length zero instead of a negative
    // one.
    r.Add('e', name, category, std::max(start, end), id);
}

void Trace::Instant(std::string_view name, std::string_view category,
                    std::vector<std::pair<std::string, std::string>> args)
{
    if (s_On)
        TheRecording().Add('i', name, category, Now(), 0, std::move(args));
}

void Trace::Counter(std::string_view name, double value)
{
    // The double travels bit for bit in the integer field; Write casts it back.
    if (s_On)
        TheRecording().Add('C', name, "counter", Now(), std::bit_cast<std::uint64_t>(value));
}

std::size_t Trace::EventCount() { return TheRecording().count; }

const Trace::Span* Trace::SpanAt(std::size_t index)
{
    const auto& r = TheRecording();
    if (index >= r.count || r.At(index).phase != 'X')
        return nullptr;
    static thread_local Span span;
    const Event& e = r.At(index);
    span = {r.texts[e.name], r.texts[e.category], e.ts, e.extra};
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
    out << "{\"displayTimeUnit\":\"ms\",\"otherData\":{\"events\":" << r.count
        << ",\"truncated\":" << (r.full ? "true" : "false") << "},\"traceEvents\":[\n";
    // This entry has no comma before it and each later one brings its own, so the array is valid
    // JSON even with no events.
    out << R"({"ph":"M","name":"process_name","pid":1,"tid":1,"args":{"name":"kwgame"}})";
    out << ",\n" << R"({"ph":"M","name":"thread_name","pid":1,"tid":1,"args":{"name":"frame loop"}})";
    for (std::size_t i = 0; i < r.count; ++i) {
        const Event& e = r.At(i);
        nlohmann::json j = {{"ph", std::string(1, e.phase)}, {"name", r.texts[e.name]}, {"cat", r.texts[e.category]},
                            {"ts", e.ts},                    {"pid", 1},                {"tid", 1}};
        if (e.phase == 'X')
            j["dur"] = e.extra;
        if (e.phase == 'b' || e.phase == 'e')
            j["id"] = e.extra;
        if (e.phase == 'i')
            j["s"] = "t";
        if (e.phase == 'C') {
            j["args"] = {{"value", std::bit_cast<double>(e.extra)}};
        } else if (e.args != 0) {
            nlohmann::json args = nlohmann::json::object();
            for (const auto& [key, value] : r.args[e.args - 1])
                args[key] = value;
            j["args"] = std::move(args);
        }
        // A text may hold bytes that are not UTF-8; replace puts U+FFFD there, where the default
        // handler would throw and leave half a file.
        out << ",\n" << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    out << "\n]}\n";
    // Closing flushes what is still buffered, so a full disk shows up in the test below.
    out.close();
    if (!out) {
        if (error)
            *error = "cannot write '" + path + "'";
        return false;
    }
    return true;
}

} // namespace Engine
