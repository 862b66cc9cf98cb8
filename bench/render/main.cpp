#include <benchmark/benchmark.h>

#include <cstdlib>

// Mesa's software rasterizer draws on the calling thread: a frame's work is
// then the work timed, on both sides, and not how a busy machine schedules
// the rasterizer's own threads. Both sides share the one process and setting.
int main(int argc, char** argv)
{
    setenv("LP_NUM_THREADS", "0", 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
