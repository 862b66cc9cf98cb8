#pragma once
// Every benchmark here is a comparison: the project's code against a plain
// baseline doing the same work in the same run. KW_COMPARE registers the pair
// as "NAME/project" and "NAME/baseline"; bench/run divides their times.
// A benchmark reports any other figure through KwFigure, which becomes the
// counter "figure:NAME:UNIT" and the line "figure NAME VALUE UNIT".
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>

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
