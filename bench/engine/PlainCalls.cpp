/*
 * Supplies the baseline object, whose Update does nothing but act as a memory barrier.
 */
#include "PlainCalls.h"

#include <benchmark/benchmark.h>

namespace kwbench_frame {

namespace {
struct Empty : PlainBase {
    void Update() override { benchmark::ClobberMemory(); }
};
} // namespace

std::unique_ptr<PlainBase> MakeEmpty() { return std::make_unique<Empty>(); }

} // namespace kwbench_frame
