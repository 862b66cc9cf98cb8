#pragma once
// Every benchmark here is a comparison: the project's code against a plain
// baseline doing the same work in the same run. KW_COMPARE registers the pair
// as "NAME/project" and "NAME/baseline"; bench/run divides their times.
// A benchmark reports any other figure through KwFigure, which becomes the
// counter "figure:NAME:UNIT" and the line "figure NAME VALUE UNIT".
#include <benchmark/benchmark.h>

#include <string>

#define KW_BENCH_CAT2(a, b) a##b
#define KW_BENCH_CAT(a, b) KW_BENCH_CAT2(a, b)

#define KW_COMPARE(NAME, PROJECT_FN, BASELINE_FN)                                       \
    static auto* KW_BENCH_CAT(kw_bench_p_, __LINE__) =                                  \
        ::benchmark::RegisterBenchmark(NAME "/project", PROJECT_FN)->UseRealTime();     \
    static auto* KW_BENCH_CAT(kw_bench_b_, __LINE__) =                                  \
        ::benchmark::RegisterBenchmark(NAME "/baseline", BASELINE_FN)->UseRealTime()

inline void KwFigure(benchmark::State& state, const std::string& name, double value,
                     const std::string& unit)
{
    state.counters["figure:" + name + ":" + unit] = value;
}
