// First-run extraction of a data file of 5,000 files and 200 MiB, through the
// game manager's boot, against reading the same data file and writing the
// same files with a plain loop.
#include "kwbench.h"

#include "engine/core/Log.h"
#include "engine/io/Application.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/scene/SceneObject.h"
#include "framework/boot/AppConst.h"
#include "framework/boot/GameManager.h"
#include "framework/boot/Main.h"
#include "framework/boot/RuntimeEnv.h"
#include "framework/lua/LuaBehaviour.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int FILE_COUNT = 5000;
// 200 MiB is 209,715,200 bytes; divided among 5000 files in whole numbers, that gives 41,943 bytes
// of content for each.
constexpr std::size_t TOTAL_BYTES = 200u << 20;

// The input both benchmarks read and the folder both write to. The process id in the path keeps
// two runs at the same time apart, and the tree is removed before it is built and again at the
// end.
struct Fixture {
    fs::path root = fs::temp_directory_path() / ("kwbench-unpack-" + std::to_string(::getpid()));
    fs::path content = root / "content";
    fs::path dataPath = root / "project" / "Game";

    Fixture()
    {
        fs::remove_all(root);
        fs::create_directories(content);
        fs::create_directories(root / "project" / "Assets");
        std::ofstream out(content / "data.kestrowin", std::ios::binary);
        // Writes the low n bytes of v, lowest first, whatever the byte order of the machine:
        // put(5000, 4) writes 88 13 00 00 in hexadecimal.
        auto put = [&](std::uint32_t v, int n) {
            char b[4];
            for (int i = 0; i < n; ++i)
                b[i] = char(v >> (8 * i));
            out.write(b, n);
        };
        // The layout is a 4-byte file count, then for each file a 2-byte name length, the name, a
        // 4-byte size and the content. BM_PlainUnpack reads the fields in this same order, so a
        // change here needs the same change there.
        put(FILE_COUNT, 4);
        std::vector<char> data(TOTAL_BYTES / FILE_COUNT);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = char(i * 131);
        for (int i = 0; i < FILE_COUNT; ++i) {
            // The files are spread over 50 folders of 100 files each; file 123 is
            // res/b23/f123.bin.
            const std::string name = "res/b" + std::to_string(i % 50) + "/f" + std::to_string(i) + ".bin";
            put(std::uint32_t(name.size()), 2);
            out.write(name.data(), std::streamsize(name.size()));
            put(std::uint32_t(data.size()), 4);
            out.write(data.data(), std::streamsize(data.size()));
        }
        std::ofstream(content / "fileInfoMD5.kestrowininfo") << "bench";
    }
    ~Fixture() { fs::remove_all(root); }
};

Fixture& Shared()
{
    // Built on the first call, which both benchmarks make ahead of their timed loops, so writing
    // the input is not counted. It lives until the process exits.
    static Fixture fixture;
    return fixture;
}

// The extraction through the boot, timed as a whole; each round also
// measures its longest frame and the peak memory above the process before
// the boot began, reported as figures (the worst of the rounds).
void BM_ProjectUnpack(benchmark::State& state)
{
    auto& f = Shared();
    Engine::Log::SetConsoleEnabled(false);
    double longest = 0, peakAbove = 0;
    for (auto _ : state) {
        // Everything up to ResumeTiming puts the process back to the state before a first start.
        // The output of the round before must go, and so must the engine and framework settings it
        // left behind.
        state.PauseTiming();
        fs::remove_all(f.dataPath);
        Engine::FrameLoop::Reset();
        Engine::Application::Reset();
        Engine::Application::SetPlatform(Engine::Platform::MacEditor);
        Engine::Application::SetDataPath((f.root / "project" / "Assets").string());
        KWFramework::RuntimeEnv::SetStreamingAssetsPath(f.content.string() + "/");
        KWFramework::RuntimeEnv::patchRoot.clear();
        KWFramework::AppConst::ResetForTests();
        KWFramework::Main::ResetStatics();
        KWFramework::LuaBehaviour::initialize = false;
        // Read after the clean-up, so that the peak is measured against what the process holds
        // just before the boot. The peak is reset here too, or an earlier round's maximum would
        // count again.
        const double idle = KwResidentBytes();
        KwResetPeakMemory();
        state.ResumeTiming();

        Engine::SceneObject::Create("Main")->AddComponent<KWFramework::GameManager>();
        // The boot advances only as frames are stepped, and the initialize flag, cleared above, is
        // what ends the loop. The clock is read around Step alone, so longest holds the slowest
        // single frame of all the rounds.
        while (!KWFramework::LuaBehaviour::initialize) {
            const auto start = std::chrono::steady_clock::now();
            Engine::FrameLoop::Step(1.0 / 30);
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            longest = std::max(longest, took.count());
        }
        peakAbove = std::max(peakAbove, KwPeakMemoryBytes() - idle);
    }
    Engine::FrameLoop::Reset();
    Engine::Log::SetConsoleEnabled(true);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(TOTAL_BYTES));
    KwFigure(state, "unpack_200MiB_longest_frame", longest, "ms");
    KwFigure(state, "unpack_200MiB_peak_memory_above_idle", peakAbove / double(1 << 20), "MiB");
}

// Writes to the same folder as the project's side, so it too clears that folder outside the timed
// part.
void BM_PlainUnpack(benchmark::State& state)
{
    auto& f = Shared();
    const fs::path out = f.dataPath;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();

        const fs::path data = f.content / "data.kestrowin";
        // The whole data file is held in one buffer and p walks through it; names and contents are
        // used straight from there.
        std::vector<char> bytes(fs::file_size(data));
        std::FILE* in = std::fopen(data.c_str(), "rb");
        std::fread(bytes.data(), 1, bytes.size(), in);
        std::fclose(in);
        const char* p = bytes.data();
        // The reverse of put: the bytes 88 13 00 00 give 5000 again. The cast to an unsigned byte
        // matters, since a plain char of 0x88 may be negative and would fill the upper bits with
        // ones.
        auto take = [&](int n) {
            std::uint32_t v = 0;
            for (int i = 0; i < n; ++i)
                v |= std::uint32_t(std::uint8_t(p[i])) << (8 * i);
            p += n;
            return v;
        };
        const std::uint32_t count = take(4);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t nameLength = take(2);
            // The name has no terminating zero in the data, so its length must be passed.
            const std::string name(p, nameLength);
            p += nameLength;
            const std::uint32_t size = take(4);
            const fs::path target = out / name;
            fs::create_directories(target.parent_path());
            std::FILE* file = std::fopen(target.c_str(), "wb");
            std::fwrite(p, 1, size, file);
            std::fclose(file);
            p += size;
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(TOTAL_BYTES));
}

} // namespace

// Three rounds each: one round writes 200 MiB.
static auto* const UNPACK_PROJECT = benchmark::RegisterBenchmark("Unpack5000Files200MiB/project", BM_ProjectUnpack)
                                        ->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);
// Registered by hand and not through KW_COMPARE because the rounds are fixed; the two names must
// still end in /project and /baseline to be paired. Real time is used so that waiting for the disk
// counts.
static auto* const UNPACK_BASELINE = benchmark::RegisterBenchmark("Unpack5000Files200MiB/baseline", BM_PlainUnpack)
                                         ->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);
