/*
 * Turns periodic callbacks from LuaJIT's profiler into counts per distinct call stack, and renders
 * those counts as text. Start registers Sample with the object itself as its data. Sample names
 * the frames through FrameName, joins them root first into one string and adds to that string's
 * count in m_Stacks. Folded prints the map as it stands, while Speedscope splits the strings apart
 * again, so both rely on the frame text FrameName builds. Stop ends sampling but keeps the counts.
 */
#include "luart/Profiler.h"

#include "luart/LuaState.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <luajit.h>

namespace LuaRT {

namespace {

// Deeper stacks keep their root-most frames: a flame graph is read from the
// root.
constexpr int MAX_DEPTH = 96;

std::string FrameName(lua_State* L, lua_Debug& ar)
{
    // A null source is read as empty, which gives an empty file name and so the short_src form
    // below.
    std::string file = ScriptFileOfChunk(ar.source ? ar.source : "");
    std::string name;
    if (ar.what && std::string_view(ar.what) == "main")
        name = "(main chunk)";
    else if (ar.name && *ar.name)
        name = ar.name;
    else
        name = "(anonymous)";
    (void)L;
    std::string out;
    if (ar.what && std::string_view(ar.what) == "C")
        out = "[C] " + name;
    else if (file.empty())
        out = name + " (" + std::string(ar.short_src) + ":" + std::to_string(ar.linedefined) + ")";
    else
        out = name + " (" + file + ":" + std::to_string(ar.linedefined) + ")";
    // ';' separates the frames of a folded stack, and a space its count.
    std::replace(out.begin(), out.end(), ';', ',');
    // Folded writes one stack per line, so a newline inside a frame would break its record in two.
    std::replace(out.begin(), out.end(), '\n', ' ');
    return out;
}

} // namespace

std::string ScriptFileOfChunk(std::string_view source)
{
    if (source.empty() || source.front() != '@')
        return "";
    // Drops the '@' and adds the extension only if it is absent: "@a/b" and "@a/b.lua" both give
    // "a/b.lua".
    std::string file(source.substr(1));
    if (!file.ends_with(".lua"))
        file += ".lua";
    return file;
}

// Zero and negative intervals become 1 ms, so the mode string and the weights in Speedscope always
// get a positive number.
Profiler::Profiler(int intervalMs) : m_IntervalMs(std::max(1, intervalMs)) {}

Profiler::~Profiler() { Stop(); }

void Profiler::Start(State& state)
{
    Stop();
    m_L = state.L();
    if (!m_L)
        return;
    const std::string mode = "li" + std::to_string(m_IntervalMs);
    // The mode asks for line granularity and the interval in milliseconds, "li5" for 5. LuaJIT
    // keeps the raw this pointer until Stop, so the object must outlive the sampling.
    luaJIT_profile_start(m_L, mode.c_str(), &Profiler::Sample, this);
}

void Profiler::Stop()
{
    if (m_L)
        luaJIT_profile_stop(m_L);
    // Clearing the pointer makes a second Stop, such as the destructor's, do nothing.
    m_L = nullptr;
}

// Called by the VM at a safe point of the sampled coroutine, so reading its
// stack through the debug interface is allowed; nothing on the stack moves.
void Profiler::Sample(void* data, lua_State* L, int samples, int vmstate)
{
    auto* self = static_cast<Profiler*>(data);
    std::vector<std::string> frames;
    lua_Debug ar;
    for (int level = 0; level < MAX_DEPTH && lua_getstack(L, level, &ar); ++level) {
        if (!lua_getinfo(L, "Sn", &ar))
            break;
        frames.push_back(FrameName(L, ar));
    }
    std::string stack;
    // Level 0 is the running function, so the walk is reversed to put callers first: f called by
    // main becomes "main;f".
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
        stack += (stack.empty() ? "" : ";") + *it;
    // The VM state is added as an extra leaf frame, which separates collector, native and compiler
    // time from the script's own under the same callers.
    if (vmstate == 'G')
        stack += (stack.empty() ? "" : ";") + std::string("(garbage collection)");
    else if (vmstate == 'C') // in C, or outside Lua until it next ran
        stack += (stack.empty() ? "" : ";") + std::string("(native code)");
    else if (vmstate == 'J')
        stack += (stack.empty() ? "" : ";") + std::string("(JIT compiler)");
    if (stack.empty())
        stack = "(no Lua code)";
    // One callback can stand for several elapsed intervals, so the count grows by samples, not by
    // one.
    self->m_Stacks[stack] += std::uint64_t(samples);
    self->m_Samples += std::uint64_t(samples);
}

std::string Profiler::Folded() const
{
    std::string out;
    for (const auto& [stack, count] : m_Stacks)
        out += stack + " " + std::to_string(count) + "\n";
    return out;
}

std::string Profiler::Speedscope(const std::string& name) const
{
    using nlohmann::json;
    json frames = json::array();
    std::map<std::string, int> index;
    json samples = json::array();
    json weights = json::array();
    double total = 0;
    for (const auto& [stack, count] : m_Stacks) {
        json sample = json::array();
        std::size_t start = 0;
        while (start <= stack.size()) {
            std::size_t end = stack.find(';', start);
            std::string frame = stack.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // The size is taken before the insertion, so a new frame's index equals its position
            // in the frames array. A repeated frame gets its earlier index.
            auto [it, added] = index.emplace(frame, int(index.size()));
            if (added) {
                json f = {{"name", frame}};
                // "name (file:line)": the file and line for viewers that open sources.
                std::size_t open = frame.rfind(" (");
                std::size_t colon = frame.rfind(':');
                // Frames without a location keep their whole text as name: "[C] (anonymous)" has "
                // (" but no colon. "f (a.lua:9)" splits into f, a.lua and 9, as stoi stops at the
                // bracket.
                if (open != std::string::npos && colon != std::string::npos && colon > open && frame.back() == ')') {
                    f["name"] = frame.substr(0, open);
                    f["file"] = frame.substr(open + 2, colon - open - 2);
                    try {
                        f["line"] = std::stoi(frame.substr(colon + 1));
                    } catch (const std::exception&) {
                    }
                }
                frames.push_back(std::move(f));
            }
            sample.push_back(it->second);
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        samples.push_back(std::move(sample));
        // Weights are estimates from the nominal interval: 12 samples at 5 ms weigh 60.
        const double ms = double(count) * m_IntervalMs;
        weights.push_back(ms);
        total += ms;
    }
    json doc = {
        {"$schema", "https://www.speedscope.app/file-format-schema.json"},
        {"shared", {{"frames", frames}}},
        {"profiles",
         json::array({{{"type", "sampled"},
                       {"name", name},
                       {"unit", "milliseconds"},
                       {"startValue", 0},
                       {"endValue", total},
                       {"samples", samples},
                       {"weights", weights}}})},
        {"name", name},
        {"exporter", "kwgame"},
    };
    return doc.dump() + "\n";
}

void Profiler::Write(const std::string& path) const
{
    // The text is complete before the file is truncated, so an exception while building it leaves
    // an old file intact. Without a '/', npos + 1 wraps to 0 and the whole path is the name.
    const std::string text =
        path.ends_with(".json") ? Speedscope(path.substr(path.find_last_of('/') + 1)) : Folded();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so the check below catches late write errors as well as a failed
    // open.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write the profile to " + path);
}

} // namespace LuaRT
