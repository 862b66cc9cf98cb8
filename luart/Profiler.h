#pragma once
// A sampling profiler of the Lua stacks, on LuaJIT's own profiler: every
// interval it takes the running coroutine's stack (function names, script
// files, the lines where the functions start) and counts it. The result
// opens in flame-graph viewers: folded stacks ("a (f.lua:1);b (f.lua:9) 12",
// one line per stack, root first) or the speedscope JSON.
//
// LuaJIT has one profiler per process, so one Profiler samples at a time.
// Start it on a state and stop it before that state closes; the counts add
// up over several states (a game's reboots).
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

struct lua_State;

namespace LuaRT {

class State;

// The script file of a chunk name: "@example/flow" (a module loaded by
// require, a path with '/') is "example/flow.lua", "@/abs/main.lua" stays a
// path; "" for code that is no file ("=stdin", a string chunk).
std::string ScriptFileOfChunk(std::string_view source);

class Profiler {
public:
    explicit Profiler(int intervalMs = 1);
    ~Profiler();
    Profiler(const Profiler&) = delete;
    Profiler& operator=(const Profiler&) = delete;

    // Samples this state's coroutines from now on (stops an earlier one).
    void Start(State& state);
    void Stop();
    bool Running() const { return m_L != nullptr; }

    std::uint64_t SampleCount() const { return m_Samples; }
    // The folded stacks, sorted.
    std::string Folded() const;
    // The speedscope file format: one sampled profile named name, weights
    // in milliseconds.
    std::string Speedscope(const std::string& name) const;
    // Writes Folded(), or Speedscope() when the path ends in ".json".
    // Throws std::runtime_error when the file cannot be written.
    void Write(const std::string& path) const;

private:
    static void Sample(void* data, lua_State* L, int samples, int vmstate);

    int m_IntervalMs;
    lua_State* m_L = nullptr;
    std::uint64_t m_Samples = 0;
    // A stack's frames joined by ';' (root first) and its sample count.
    std::map<std::string, std::uint64_t> m_Stacks;
};

} // namespace LuaRT
