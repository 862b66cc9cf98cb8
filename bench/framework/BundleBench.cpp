// A chain of N bundles (each depending on the next) asked for through its top
// and released again, at N and 8N: the manager's own bookkeeping, the reads
// of the files left out.
#include "kwbench.h"

#include "engine/assets/AssetBundle.h"
#include "engine/core/Log.h"
#include "engine/io/Application.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/scene/SceneObject.h"
#include "framework/boot/AppConst.h"
#include "framework/boot/RuntimeEnv.h"
#include "framework/bundles/AssetBundleManager.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using KWFramework::AssetBundleManager;

// Times loading and releasing through AssetBundleManager's static interface, on bundles written to
// a temporary folder. ChainFixture writes the files once, its Boot sets up a new manager over them
// in each iteration, and the benchmarks then request bundles and drive FrameLoop::Step until they
// are in. Manager and engine state is static, so two fixtures must not be in use at once, and Boot
// has to come before the first load. The chain benchmarks time the manager's calls alone, while
// the other two time the frames.
std::string ChainName(int i) { return "chain/b" + std::to_string(i); }

// Owns the folder tree under root, from construction until the destructor removes it. A benchmark
// may replace the manifest after construction, as long as it does so before Boot.
struct ChainFixture {
    fs::path root;
    int size;

    explicit ChainFixture(int n) : size(n)
    {
        Engine::Log::SetConsoleEnabled(false);
        // The process id and the size keep parallel runs and different chain lengths out of each
        // other's folders.
        root = fs::temp_directory_path() / ("kwbench-chain-" + std::to_string(::getpid()) + "-" + std::to_string(n));
        fs::remove_all(root);
        fs::create_directories(root / "project" / "Assets");
        fs::create_directories(root / "content" / "chain");
        std::vector<Engine::AssetBundleManifest::Bundle> bundles;
        Engine::AssetBundleWriter empty;
        empty.AddText("note", "x");
        for (int i = 0; i < n; ++i) {
            // Each entry names just its direct dependency. With n = 3, b0 lists b1, b1 lists b2
            // and b2 lists nothing, so reaching the bottom from the top is left to the manager.
            bundles.push_back({ChainName(i), i + 1 < n ? std::vector<std::string>{ChainName(i + 1)}
                                                       : std::vector<std::string>{}});
            empty.WriteFile(root / "content" / ChainName(i));
        }
        Engine::AssetBundleWriter manifest;
        manifest.AddManifest(Engine::AssetBundleManifest(std::move(bundles)));
        manifest.WriteFile(root / "content" / "PublishAssets");
    }
    // The static state is reset before the folder goes, so that no manager from the last Boot
    // outlives its files.
    ~ChainFixture()
    {
        Engine::FrameLoop::Reset();
        AssetBundleManager::ResetStatics();
        Engine::Application::Reset();
        Engine::Log::SetConsoleEnabled(true);
        fs::remove_all(root);
    }

    // Runs once per iteration, outside the timed sections. It clears what the previous iteration
    // left, points the paths at this fixture's folders, and only then creates the manager and
    // steps frames until its initialization is done.
    void Boot() const
    {
        Engine::FrameLoop::Reset();
        Engine::Application::Reset();
        Engine::Application::SetPlatform(Engine::Platform::MacEditor);
        Engine::Application::SetDataPath((root / "project" / "Assets").string());
        KWFramework::RuntimeEnv::SetStreamingAssetsPath((root / "content").string() + "/");
        KWFramework::RuntimeEnv::patchRoot.clear();
        KWFramework::AppConst::ResetForTests();
        AssetBundleManager::ResetStatics();
        Engine::SceneObject::Create("Bundles")->AddComponent<AssetBundleManager>();
        auto op = AssetBundleManager::Initialize("PublishAssets");
        while (!op->IsDone())
            Engine::FrameLoop::Step(1.0 / 30);
    }
};

// Tests before it steps, so names that are already in cost no frame. There is no frame limit: each
// name must be one that has been requested and can load.
void StepUntilDownloaded(std::initializer_list<std::string> names)
{
    while (!std::all_of(names.begin(), names.end(), AssetBundleManager::IsAssetBundleDownloaded))
        Engine::FrameLoop::Step(1.0 / 30);
}

void BM_ChainLoadAndRelease(benchmark::State& state)
{
    const int n = int(state.range(0));
    ChainFixture fixture(n);
    const std::string top = ChainName(0), bottom = ChainName(n - 1);
    for (auto _ : state) {
        fixture.Boot();
        using Clock = std::chrono::steady_clock;
        // Only the two manager calls are added up. The frames between them, in which the files are
        // read, stay out of the result.
        auto start = Clock::now();
        AssetBundleManager::LoadAssetBundle(top);
        Clock::duration took = Clock::now() - start;
        StepUntilDownloaded({bottom, top});
        start = Clock::now();
        AssetBundleManager::UnloadAssetBundle(top);
        took += Clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        // Only the top was released by name, so the bottom going away shows that the release
        // passed down the whole chain.
        if (AssetBundleManager::IsAssetBundleDownloaded(bottom))
            state.SkipWithError("the bottom of the chain was not released");
    }
}

} // namespace

KW_SCALE("framework.BundleChainLoadAndRelease", BM_ChainLoadAndRelease, 400);

namespace {

// The same chain with every bundle of it loaded on its own (each then holds
// the list of all the bundles below it), and the top released: one
// reference of each bundle below, each of which must still be found
// available. Only the release is timed.
void BM_ChainReleaseEachLoadedAlone(benchmark::State& state)
{
    // One iteration reports the sum of these 50 releases, not their average.
    constexpr int RELEASES = 50;
    const int n = int(state.range(0));
    ChainFixture fixture(n);
    const std::string top = ChainName(0), bottom = ChainName(n - 1);
    for (auto _ : state) {
        fixture.Boot();
        // Every load also references the bundles below it, so the bottom ends with n references:
        // with n = 4, b3 is held by b0, b1, b2 and its own load.
        for (int i = 0; i < n; ++i)
            AssetBundleManager::LoadAssetBundle(ChainName(i));
        StepUntilDownloaded({bottom, top});
        // Released and loaded again a number of times, only the releases
        // timed: one release alone is too short to time well.
        std::chrono::steady_clock::duration took{};
        for (int round = 0; round < RELEASES; ++round) {
            if (round > 0) {
                // Loading the top again gives back the references the last round took, so each
                // release starts from the same counts. Round 0 uses the load made above.
                AssetBundleManager::LoadAssetBundle(top);
                StepUntilDownloaded({top});
            }
            const auto start = std::chrono::steady_clock::now();
            AssetBundleManager::UnloadAssetBundle(top);
            took += std::chrono::steady_clock::now() - start;
        }
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        std::string error;
        auto below = AssetBundleManager::GetLoadedAssetBundle(bottom, error);
        // The last round ends on a release, leaving the top gone and the bottom one reference
        // short of n: 3 of 4 in a chain of four.
        if (AssetBundleManager::IsAssetBundleDownloaded(top) || !below || below->m_ReferencedCount != n - 1)
            state.SkipWithError("the release did not take one reference of each bundle below the top");
    }
}

} // namespace

KW_SCALE("framework.BundleChainReleaseEachLoadedAlone", BM_ChainReleaseEachLoadedAlone, 100);

namespace {

// 20 bundles of 4 MiB each asked for in one frame: the longest frame until
// all are loaded, and the peak memory above the process before the loads.
void BM_TwentyBundleFrames(benchmark::State& state)
{
    Engine::Log::SetConsoleEnabled(false);
    constexpr int BUNDLES = 20;
    ChainFixture fixture(1); // the folders and an empty manifest
    std::vector<Engine::AssetBundleManifest::Bundle> listed;
    {
        // The block around this frees the text and the writers before the idle memory is measured.
        std::string text(4u << 20, 'k');
        // Mixing the index gives varied but repeatable letters instead of one long run: index 0
        // gives 'a', index 1 gives 'p'.
        for (std::size_t i = 0; i < text.size(); ++i)
            text[i] = char('a' + (i * 2654435761u >> 13) % 26);
        for (int i = 0; i < BUNDLES; ++i) {
            Engine::AssetBundleWriter w;
            w.AddText("payload", text);
            w.WriteFile(fixture.root / "content" / ("big" + std::to_string(i)));
            listed.push_back({"big" + std::to_string(i), {}});
        }
        Engine::AssetBundleWriter manifest;
        manifest.AddManifest(Engine::AssetBundleManifest(std::move(listed)));
        // Replaces the manifest the fixture wrote, before the first Boot reads it.
        manifest.WriteFile(fixture.root / "content" / "PublishAssets");
    }
    double longest = 0, peakAbove = 0;
    for (auto _ : state) {
        fixture.Boot();
        // Taken after Boot, with the peak reset right after it, so that neither the manager's
        // setup nor the writing of the files counts towards the loads.
        const double idle = KwResidentBytes();
        KwResetPeakMemory();
        for (int i = 0; i < BUNDLES; ++i)
            AssetBundleManager::LoadAssetBundle("big" + std::to_string(i));
        auto allLoaded = [&] {
            for (int i = 0; i < BUNDLES; ++i)
                if (!AssetBundleManager::IsAssetBundleDownloaded("big" + std::to_string(i)))
                    return false;
            return true;
        };
        // The limit turns a load that never finishes into a reported error instead of a hang. The
        // check for completion falls outside the timed part.
        for (int frame = 0; frame < 10000 && !allLoaded(); ++frame) {
            const auto start = std::chrono::steady_clock::now();
            Engine::FrameLoop::Step(1.0 / 30);
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            longest = std::max(longest, took.count());
        }
        peakAbove = KwPeakMemoryBytes() - idle;
        if (!allLoaded())
            state.SkipWithError("the bundles did not load");
    }
    Engine::FrameLoop::Reset();
    AssetBundleManager::ResetStatics();
    Engine::Application::Reset();
    Engine::Log::SetConsoleEnabled(true);
    KwFigure(state, "bundles_20x4MiB_longest_frame", longest, "ms");
    KwFigure(state, "bundles_20x4MiB_peak_memory_above_idle", peakAbove / double(1 << 20), "MiB");
}

} // namespace

static auto* const TWENTY_BUNDLES =
    benchmark::RegisterBenchmark("framework.TwentyBundles4MiBFrames", BM_TwentyBundleFrames)->Iterations(1);

namespace {

// An asset of 16 MiB (a text) loaded from a bundle that is already in: the
// longest frame from the request until the asset is handed over.
void BM_LargeAssetFrames(benchmark::State& state)
{
    Engine::Log::SetConsoleEnabled(false);
    ChainFixture fixture(1); // the folders and an empty manifest
    {
        std::string text(16u << 20, 'k');
        for (std::size_t i = 0; i < text.size(); ++i)
            text[i] = char('a' + (i * 2654435761u >> 13) % 26);
        Engine::AssetBundleWriter w;
        w.AddText("payload", text);
        w.WriteFile(fixture.root / "content" / "large");
        Engine::AssetBundleWriter manifest;
        manifest.AddManifest(Engine::AssetBundleManifest(std::vector<Engine::AssetBundleManifest::Bundle>{{"large", {}}}));
        manifest.WriteFile(fixture.root / "content" / "PublishAssets");
    }
    double longest = 0;
    for (auto _ : state) {
        fixture.Boot();
        AssetBundleManager::LoadAssetBundle("large");
        // The bundle is waited for first, so the frames measured below belong to the asset request
        // alone.
        StepUntilDownloaded({"large"});
        auto op = AssetBundleManager::LoadAssetAsync("large", "payload", Engine::AssetType::Text);
        for (int frame = 0; frame < 10000 && !op->IsDone(); ++frame) {
            const auto start = std::chrono::steady_clock::now();
            Engine::FrameLoop::Step(1.0 / 30);
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            // The maximum is kept across iterations, so the figure is the worst frame of all the
            // runs.
            longest = std::max(longest, took.count());
        }
        auto text = op->GetAsset<Engine::TextAsset>();
        // Compares the full 16,777,216 characters, so a missing or shortened text is reported as
        // an error.
        if (!text || text->Text().size() != 16u << 20)
            state.SkipWithError("the asset did not load");
        AssetBundleManager::UnloadAssetBundle("large");
    }
    Engine::FrameLoop::Reset();
    AssetBundleManager::ResetStatics();
    Engine::Application::Reset();
    Engine::Log::SetConsoleEnabled(true);
    KwFigure(state, "asset_16MiB_from_bundle_longest_frame", longest, "ms");
}

} // namespace

static auto* const LARGE_ASSET =
    benchmark::RegisterBenchmark("framework.LargeAsset16MiBFrames", BM_LargeAssetFrames)->Iterations(3);
