// First-run extraction of a data file of 5,000 files and 200 MiB, through the
// game manager's boot, against a plain loop that streams the same data file
// through a buffer of the same size as the project's and writes the same
// files (making each folder once) and the digest file beside them. Both sides' files are checked: every
// file's name and contents, after the rounds.
#include "kwbench.h"

#include "engine/core/Log.h"
#include "engine/io/Application.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/scene/SceneObject.h"
#include "framework/boot/AppConst.h"
#include "framework/boot/GameManager.h"
#include "framework/boot/Main.h"
#include "framework/boot/PackedResources.h"
#include "framework/boot/RuntimeEnv.h"
#include "framework/lua/LuaBehaviour.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The payload is split evenly, so each file gets 209,715,200 / 5,000 = 41,943 whole bytes and the
// files together hold 209,715,000, 200 bytes short of the nominal total.
constexpr int FILE_COUNT = 5000;
constexpr std::size_t TOTAL_BYTES = 200u << 20;

struct Fixture {
    // The process id keeps two runs at the same time out of each other's folders. The two paths
    // below are built from root, so root has to stay declared first.
    fs::path root = fs::temp_directory_path() / ("kwbench-unpack-" + std::to_string(::getpid()));
    fs::path content = root / "content";
    // Both sides write here and both clear it before a round. The boot is only told of the sibling
    // folder Assets.
    fs::path dataPath = root / "project" / "Game";

    Fixture()
    {
        fs::remove_all(root);
        fs::create_directories(content);
        fs::create_directories(root / "project" / "Assets");
        std::ofstream out(content / "data.kestrowin", std::ios::binary);
        // Writes the low n bytes of v, lowest first, whatever the host's byte order: put(5000, 4)
        // gives 88 13 00 00 in hex. Stream::Little is its inverse.
        auto put = [&](std::uint32_t v, int n) {
            char b[4];
            for (int i = 0; i < n; ++i)
                b[i] = char(v >> (8 * i));
            out.write(b, n);
        };
        put(FILE_COUNT, 4);
        std::vector<char> data(TOTAL_BYTES / FILE_COUNT);
        // 131 is odd, so the pattern runs through all 256 byte values before it repeats. Every
        // file carries these same bytes; only the names differ.
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = char(i * 131);
        for (int i = 0; i < FILE_COUNT; ++i) {
            // Spreads the files over 50 folders of 100 each: file 123 becomes res/b23/f123.bin.
            const std::string name = "res/b" + std::to_string(i % 50) + "/f" + std::to_string(i) + ".bin";
            // One record is a two-byte name length, the name, a four-byte size and the contents,
            // with no padding. BM_PlainUnpack reads the fields in exactly this order.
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
    // Built on the first call and shared by both benchmarks, which call Shared before their loops,
    // so writing the data file is never timed. The folder goes when the process ends normally.
    static Fixture fixture;
    return fixture;
}

// Every file below folder, by its path from there, with its contents: the
// same for both sides when they wrote the same files.
std::uint64_t FilesSum(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            files.push_back(e.path());
    // Directory iteration has no fixed order, and the sum depends on order, so the paths are
    // sorted first.
    std::sort(files.begin(), files.end());
    std::uint64_t sum = KwChecksum(nullptr, 0);
    std::vector<char> bytes;
    for (const fs::path& file : files) {
        const std::string name = fs::relative(file, folder).generic_string();
        sum = KwChecksum(name.data(), name.size(), sum);
        bytes.resize(fs::file_size(file));
        std::FILE* in = std::fopen(file.c_str(), "rb");
        // A file that cannot be opened counts as zero bytes read, which gives a different sum from
        // a complete one instead of stopping the check.
        const std::size_t got = in ? std::fread(bytes.data(), 1, bytes.size(), in) : 0;
        if (in)
            std::fclose(in);
        // Eight bytes a step: 200 MiB take a moment, not seconds.
        std::uint64_t words = got;
        for (std::size_t i = 0; i + 8 <= got; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, bytes.data() + i, 8);
            words = (words ^ w) * 1099511628211ull;
        }
        // The bytes left after the last full word: for 41,943 bytes the loop above takes 5,242
        // words, or 41,936 bytes, and this one the final 7.
        for (std::size_t i = got - got % 8; i < got; ++i)
            words = (words ^ std::uint8_t(bytes[i])) * 1099511628211ull;
        sum = KwChecksum(&words, sizeof words, sum);
    }
    return sum;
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
        state.PauseTiming();
        // Without this a later round would find the files of the one before and would no longer be
        // a first run.
        fs::remove_all(f.dataPath);
        Engine::FrameLoop::Reset();
        Engine::Application::Reset();
        Engine::Application::SetPlatform(Engine::Platform::MacEditor);
        Engine::Application::SetDataPath((f.root / "project" / "Assets").string());
        KWFramework::RuntimeEnv::SetStreamingAssetsPath(f.content.string() + "/");
        KWFramework::RuntimeEnv::patchRoot.clear();
        KWFramework::AppConst::ResetForTests();
        KWFramework::Main::ResetStatics();
        // The timed loop below waits for this flag. Left true by the previous round, it would end
        // that loop before a single frame had run.
        KWFramework::LuaBehaviour::initialize = false;
        // The idle size is read before the boot creates anything, and the peak is reset after it,
        // so the difference belongs to this round alone.
        const double idle = KwResidentBytes();
        KwResetPeakMemory();
        state.ResumeTiming();

        // Creating the component counts towards the round's time but not towards the longest
        // frame, which is measured around Step only.
        Engine::SceneObject::Create("Main")->AddComponent<KWFramework::GameManager>();
        while (!KWFramework::LuaBehaviour::initialize) {
            const auto start = std::chrono::steady_clock::now();
            // The argument is the frame's nominal length in seconds; the clock around the call
            // measures what the frame really took.
            Engine::FrameLoop::Step(1.0 / 30);
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            longest = std::max(longest, took.count());
        }
        peakAbove = std::max(peakAbove, KwPeakMemoryBytes() - idle);
    }
    Engine::FrameLoop::Reset();
    Engine::Log::SetConsoleEnabled(true);
    // Looks at what the last round left. The digest file lies in the same folder, so it is part of
    // the sum too.
    KwCheck(state, "Unpack5000Files200MiB", FilesSum(f.dataPath));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(TOTAL_BYTES));
    KwFigure(state, "unpack_200MiB_longest_frame", longest, "ms");
    KwFigure(state, "unpack_200MiB_peak_memory_above_idle", peakAbove / double(1 << 20), "MiB");
}

// Reads the data file a buffer at a time.
struct Stream {
    // Stream does not close this handle; whoever opened it does.
    std::FILE* in;
    std::vector<char> buffer;
    // The unread bytes are buffer[at, end). When the two are equal the buffer is used up and Next
    // refills it.
    std::size_t at = 0, end = 0;

    // On entry n is the number of bytes wanted, on return the number available at the pointer, at
    // least 1 if at least 1 was wanted. The pointer holds only until the next refill.
    const char* Next(std::size_t& n)
    {
        if (at == end) {
            at = 0;
            end = std::fread(buffer.data(), 1, buffer.size(), in);
            if (end == 0)
                throw std::runtime_error("the data file ends early");
        }
        n = std::min(n, end - at);
        const char* p = buffer.data() + at;
        at += n;
        return p;
    }
    template <typename Out>
    void Copy(std::size_t n, Out&& out)
    {
        // With n at 0 nothing is read and out is never called, so an empty file needs no special
        // case.
        while (n > 0) {
            std::size_t piece = n;
            const char* p = Next(piece);
            out(p, piece);
            n -= piece;
        }
    }
    std::uint32_t Little(int n)
    {
        std::uint8_t b[4] = {};
        std::size_t got = 0;
        // A number may straddle two buffer fills, so its bytes are gathered piece by piece. n may
        // be at most 4, the size of b.
        Copy(std::size_t(n), [&](const char* p, std::size_t k) {
            std::memcpy(b + got, p, k);
            got += k;
        });
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= std::uint32_t(b[i]) << (8 * i);
        return v;
    }
};

void BM_PlainUnpack(benchmark::State& state)
{
    auto& f = Shared();
    const fs::path out = f.dataPath;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();

        const fs::path data = f.content / "data.kestrowin";
        Stream in{std::fopen(data.c_str(), "rb"), std::vector<char>(KWFramework::PackedFileUnpacker::CHUNK_BYTES)};
        if (!in.in) {
            state.SkipWithError("no data file");
            return;
        }
        // insert reports true only for a folder not seen before, so create_directories runs 50
        // times a round and not 5,000.
        std::unordered_set<std::string> folders;
        std::string name;
        const std::uint32_t count = in.Little(4);
        for (std::uint32_t i = 0; i < count; ++i) {
            name.clear();
            // The name can arrive in two pieces when the buffer ends inside it, hence the append
            // and the clear before it.
            in.Copy(in.Little(2), [&](const char* p, std::size_t k) { name.append(p, k); });
            const std::uint32_t size = in.Little(4);
            const fs::path target = out / name;
            if (folders.insert(target.parent_path().string()).second)
                fs::create_directories(target.parent_path());
            std::FILE* file = std::fopen(target.c_str(), "wb");
            in.Copy(size, [&](const char* p, std::size_t k) { std::fwrite(p, 1, k, file); });
            std::fclose(file);
        }
        std::fclose(in.in);
        // The digest of what was unpacked, so the next start finds it equal.
        fs::copy_file(f.content / "fileInfoMD5.kestrowininfo", out / "fileInfoMD5.kestrowininfo",
                      fs::copy_options::overwrite_existing);
    }
    KwCheck(state, "Unpack5000Files200MiB", FilesSum(out));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(TOTAL_BYTES));
}

} // namespace

// Three rounds each: one round writes 200 MiB.
static auto* const UNPACK_PROJECT = benchmark::RegisterBenchmark("Unpack5000Files200MiB/project", BM_ProjectUnpack)
                                        ->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);
// Registered by hand because KW_COMPARE sets neither a number of rounds nor a unit; the "/project"
// and "/baseline" endings still make the two a pair.
static auto* const UNPACK_BASELINE = benchmark::RegisterBenchmark("Unpack5000Files200MiB/baseline", BM_PlainUnpack)
                                         ->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);
