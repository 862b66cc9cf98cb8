#pragma once
// Every benchmark here is a comparison: the project's code against a plain
// baseline doing the same work in the same run. KW_COMPARE registers the pair
// as "NAME/project" and "NAME/baseline"; bench/run divides their times.
// A benchmark reports any other figure through KwFigure, which becomes the
// counter "figure:NAME:UNIT" and the line "figure NAME VALUE UNIT".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#define KW_BENCH_CAT2(a, b) a##b
#define KW_BENCH_CAT(a, b) KW_BENCH_CAT2(a, b)

#define KW_COMPARE(NAME, PROJECT_FN, BASELINE_FN)                                       \
    static auto* KW_BENCH_CAT(kw_bench_p_, __LINE__) =                                  \
        ::benchmark::RegisterBenchmark(NAME "/project", PROJECT_FN)->UseRealTime();     \
    static auto* KW_BENCH_CAT(kw_bench_b_, __LINE__) =                                  \
        ::benchmark::RegisterBenchmark(NAME "/baseline", BASELINE_FN)->UseRealTime()

// A scaling benchmark: the same work at size N ("NAME/n/N") and at 8N
// ("NAME/8n/8N"); bench/run prints "scale NAME n=TIME 8n=TIME ratio=X". Work
// that grows linearly gives a ratio near 8. The function times only the work
// itself, through KwTimed, so the set-up of each round stays out.
#define KW_SCALE(NAME, FN, N)                                                                          \
    static auto* KW_BENCH_CAT(kw_bench_n_, __LINE__) =                                                \
        ::benchmark::RegisterBenchmark(NAME "/n", FN)->Arg(N)->UseManualTime()->Unit(benchmark::kMillisecond); \
    static auto* KW_BENCH_CAT(kw_bench_8n_, __LINE__) =                                               \
        ::benchmark::RegisterBenchmark(NAME "/8n", FN)->Arg(8 * (N))->UseManualTime()->Unit(benchmark::kMillisecond)

// Runs work once and reports its wall time as the iteration's time.
template <typename Work>
void KwTimed(benchmark::State& state, Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
}

// FNV-1a over bytes: what the two sides of a comparison made, in one number.
inline std::uint64_t KwChecksum(const void* data, std::size_t bytes, std::uint64_t sum = 14695981039346656037ull)
{
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < bytes; ++i)
        sum = (sum ^ p[i]) * 1099511628211ull;
    return sum;
}

// Every side of a comparison reports what it produced under the
// comparison's name (a checksum of its outputs, pixels, bytes written or
// counts); a report that differs from the first one made under that name
// fails the benchmark, and bench/run with it. Both sides run more than once
// in every run of bench/run, so whichever reports second catches a
// difference.
inline bool KwCheck(benchmark::State& state, const std::string& name, std::uint64_t value)
{
    static std::mutex lock;
    static std::map<std::string, std::uint64_t> first;
    std::lock_guard guard(lock);
    const auto [at, made] = first.emplace(name, value);
    if (!made && at->second != value) {
        state.SkipWithError(("the result differs from the other side's: " + name).c_str());
        return false;
    }
    return true;
}

// The same for results that two ways of computing round differently: each
// value of the second report is within tolerance (relative to the larger
// magnitude, or absolute below 1) of the first's.
inline bool KwCheckClose(benchmark::State& state, const std::string& name, const std::vector<double>& values,
                         double tolerance)
{
    static std::mutex lock;
    static std::map<std::string, std::vector<double>> first;
    std::lock_guard guard(lock);
    const auto [at, made] = first.emplace(name, values);
    if (made)
        return true;
    bool same = at->second.size() == values.size();
    for (std::size_t i = 0; same && i < values.size(); ++i) {
        const double a = at->second[i], b = values[i];
        same = std::fabs(a - b) <= tolerance * std::max({1.0, std::fabs(a), std::fabs(b)});
    }
    if (!same)
        state.SkipWithError(("the result differs from the other side's: " + name).c_str());
    return same;
}

inline void KwFigure(benchmark::State& state, const std::string& name, double value,
                     const std::string& unit)
{
    state.counters["figure:" + name + ":" + unit] = value;
}

// The process's peak resident memory in bytes since the last reset (Linux:
// VmHWM, reset through /proc/self/clear_refs), for figures of peak memory
// during one piece of work.
inline void KwResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
inline double KwPeakMemoryBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) * 1024.0;
    return 0.0;
}
inline double KwResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) * 1024.0;
    return 0.0;
}
