// The example game's peak resident memory: the game packed as an app once,
// then booted headless until it quits (its rendered frames included), the
// most resident memory the process ever had taken from the kernel's account
// of it. A figure, not a comparison: there is no second program doing the
// same work to set it against.
#include "kwbench.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Runs the program with its arguments, its output discarded; its peak
// resident memory in bytes, or a negative number when it did not end well.
double PeakOf(const char* program, const std::vector<std::string>& args)
{
    const pid_t child = fork();
    if (child == 0) {
        std::vector<char*> argv{const_cast<char*>(program)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (std::freopen("/dev/null", "w", stdout) && std::freopen("/dev/null", "w", stderr))
            execv(program, argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1.0;
    return double(usage.ru_maxrss) * 1024.0;
}

void ExamplePeakMemory(benchmark::State& state)
{
    const auto folder = std::filesystem::temp_directory_path() / ("kw-example-memory-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string app = (folder / "example.zip").string();
    if (PeakOf(KW_KWPACK, {"app", KW_SOURCE_DIR "/examples/game", app}) < 0) {
        state.SkipWithError("kwpack could not pack the example");
        std::filesystem::remove_all(folder);
        return;
    }
    double peak = 0;
    for (auto _ : state) {
        peak = PeakOf(KW_KWGAME, {"run", app});
        if (peak < 0) {
            state.SkipWithError("the example did not run to its end");
            break;
        }
    }
    KwFigure(state, "example_peak_resident_memory", peak / double(1 << 20), "MiB");
    std::filesystem::remove_all(folder);
}

BENCHMARK(ExamplePeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
