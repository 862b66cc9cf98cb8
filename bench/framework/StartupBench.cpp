// The time from starting the runner to the example game's "GameMain.main",
// as a figure: a first start (the resources unpack) and a later start (the
// digest is equal). The runner and the packer are the ones built beside this
// benchmark.
#include "kwbench.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

fs::path BinFolder()
{
    // build/bench/framework/kw_bench_framework -> build/bin
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path() / "bin";
}

// Runs the command to its end; returns the seconds until a line of its output
// held marker, or a negative number when none did or it failed.
double SecondsUntil(const std::vector<std::string>& command, const std::string& marker)
{
    int out[2];
    if (::pipe(out) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (auto& arg : command)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    double seconds = -1;
    if (spawned == 0) {
        std::FILE* stream = ::fdopen(out[0], "r");
        char line[4096];
        while (std::fgets(line, sizeof line, stream)) {
            if (seconds < 0 && std::string(line).find(marker) != std::string::npos)
                seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        std::fclose(stream);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            seconds = -1;
    } else {
        ::close(out[0]);
    }
    return seconds;
}

void BM_StartToGameMain(benchmark::State& state)
{
    const fs::path bin = BinFolder();
    const fs::path work = fs::temp_directory_path() / ("kwbench-start-" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    const std::string app = (work / "example.zip").string();
    const std::string pack = (bin / "kwpack").string() + " app " + KW_SOURCE_DIR "/examples/game " + app + " >/dev/null";
    if (std::system(pack.c_str()) != 0) {
        state.SkipWithError("kwpack app failed");
        return;
    }
    double first = 0, later = 0;
    int rounds = 0;
    for (auto _ : state) {
        const std::string persistent = (work / ("p" + std::to_string(rounds))).string();
        const std::vector<std::string> run = {(bin / "kwgame").string(), "run", app, "--persistent", persistent};
        const double a = SecondsUntil(run, "GameMain.main");
        const double b = SecondsUntil(run, "GameMain.main");
        if (a < 0 || b < 0) {
            state.SkipWithError("the example did not reach GameMain.main");
            break;
        }
        first += a;
        later += b;
        ++rounds;
    }
    fs::remove_all(work);
    if (rounds > 0) {
        KwFigure(state, "start_to_GameMain.main_first_run", first / rounds * 1000, "ms");
        KwFigure(state, "start_to_GameMain.main_later_run", later / rounds * 1000, "ms");
    }
}

} // namespace

static auto* const START_TO_MAIN =
    benchmark::RegisterBenchmark("StartToGameMain", BM_StartToGameMain)->Iterations(5)->Unit(benchmark::kMillisecond);
