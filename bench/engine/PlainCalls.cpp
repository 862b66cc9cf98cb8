/*
 * Keeps one shared call count that the empty objects raise, handing them out only as base
 * pointers.
 */
#include "PlainCalls.h"

#include <benchmark/benchmark.h>

namespace kwbench_frame {

long calls = 0;

namespace {
struct Empty : PlainBase {
    void Update() override
    {
        ++calls;
        benchmark::ClobberMemory();
    }
};
} // namespace

std::unique_ptr<PlainBase> MakeEmpty() { return std::make_unique<Empty>(); }

} // namespace kwbench_frame
