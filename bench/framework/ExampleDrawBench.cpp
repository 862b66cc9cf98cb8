// The draw calls of the example game's screen, as figures: the runner and
// the packer built beside this benchmark play the example to its end on the
// headless device and say what the last frame drew (the graphics frame
// statistics). The goal is one draw per texture and material on the screen.
#include "kwbench.h"

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path Bin()
{
    // build/bench/framework/kw_bench_framework -> build/bin
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path() / "bin";
}

void ExampleScreenDraws(benchmark::State& state)
{
    const fs::path work = fs::temp_directory_path() / ("kwbench-draws-" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    const std::string app = (work / "example.zip").string();
    const std::string pack = (Bin() / "kwpack").string() + " app " KW_SOURCE_DIR "/examples/game " + app + " >/dev/null";
    if (std::system(pack.c_str()) != 0) {
        state.SkipWithError("kwpack app failed");
        return;
    }
    const std::regex line(R"(kwgame: the last frame drew (\d+) draw calls, (\d+) triangles)");
    double draws = -1, triangles = 0;
    for (auto _ : state) {
        const std::string run = (Bin() / "kwgame").string() + " run " + app + " --persistent " +
            (work / "persistent").string() + " --seconds 60 2>&1";
        std::FILE* out = ::popen(run.c_str(), "r");
        if (!out)
            break;
        char text[4096];
        std::smatch m;
        while (std::fgets(text, sizeof text, out)) {
            const std::string s(text);
            if (std::regex_search(s, m, line)) {
                draws = std::stod(m[1]);
                triangles = std::stod(m[2]);
            }
        }
        ::pclose(out);
    }
    fs::remove_all(work);
    if (draws < 0) {
        state.SkipWithError("the run said nothing of its last frame (no graphics device?)");
        return;
    }
    KwFigure(state, "example_screen_draw_calls", draws, "draws");
    KwFigure(state, "example_screen_triangles", triangles, "triangles");
}

} // namespace

static auto* const EXAMPLE_DRAWS =
    benchmark::RegisterBenchmark("ExampleScreenDraws", ExampleScreenDraws)->Iterations(1)->Unit(benchmark::kMillisecond);
