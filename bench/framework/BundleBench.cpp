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

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using KWFramework::AssetBundleManager;

std::string ChainName(int i) { return "chain/b" + std::to_string(i); }

struct ChainFixture {
    fs::path root;
    int size;

    explicit ChainFixture(int n) : size(n)
    {
        root = fs::temp_directory_path() / ("kwbench-chain-" + std::to_string(::getpid()) + "-" + std::to_string(n));
        fs::remove_all(root);
        fs::create_directories(root / "project" / "Assets");
        fs::create_directories(root / "content" / "chain");
        std::vector<Engine::AssetBundleManifest::Bundle> bundles;
        Engine::AssetBundleWriter empty;
        empty.AddText("note", "x");
        for (int i = 0; i < n; ++i) {
            bundles.push_back({ChainName(i), i + 1 < n ? std::vector<std::string>{ChainName(i + 1)}
                                                       : std::vector<std::string>{}});
            empty.WriteFile(root / "content" / ChainName(i));
        }
        Engine::AssetBundleWriter manifest;
        manifest.AddManifest(Engine::AssetBundleManifest(std::move(bundles)));
        manifest.WriteFile(root / "content" / "PublishAssets");
    }
    ~ChainFixture() { fs::remove_all(root); }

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

void BM_ChainLoadAndRelease(benchmark::State& state)
{
    Engine::Log::SetConsoleEnabled(false);
    const int n = int(state.range(0));
    ChainFixture fixture(n);
    const std::string top = ChainName(0), bottom = ChainName(n - 1);
    for (auto _ : state) {
        fixture.Boot();
        using Clock = std::chrono::steady_clock;
        auto start = Clock::now();
        AssetBundleManager::LoadAssetBundle(top);
        Clock::duration took = Clock::now() - start;
        while (!AssetBundleManager::IsAssetBundleDownloaded(bottom) ||
               !AssetBundleManager::IsAssetBundleDownloaded(top))
            Engine::FrameLoop::Step(1.0 / 30);
        start = Clock::now();
        AssetBundleManager::UnloadAssetBundle(top);
        took += Clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        if (AssetBundleManager::IsAssetBundleDownloaded(bottom))
            state.SkipWithError("the bottom of the chain was not released");
    }
    Engine::FrameLoop::Reset();
    AssetBundleManager::ResetStatics();
    Engine::Application::Reset();
    Engine::Log::SetConsoleEnabled(true);
}

} // namespace

KW_SCALE("framework.BundleChainLoadAndRelease", BM_ChainLoadAndRelease, 400);
