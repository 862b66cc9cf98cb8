#pragma once
// The boot fixture's folders with a running bundle manager:
//   <root>/project/Game/   the build folder (PatchDataPath)
//   <root>/content/        the packed content (AppContentPath)
// Bundles are written by the engine's writer; a bundle takes two frames to
// load (the request is fetched in the first, handed over in the second) and
// an asset one more.
#include "BootFixture.h"

#include "engine/assets/AssetBundle.h"
#include "engine/assets/Texture.h"
#include "engine/scene/SceneObject.h"
#include "framework/boot/EventDispatcher.h"
#include "framework/boot/GameEvent.h"
#include "framework/boot/GameManager.h"
#include "framework/bundles/AssetBundleManager.h"

#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// The failures GameEvent::ASSET_LOAD_FAILED reports while it lives.
class FailureLog : public KWFramework::IEventListener {
public:
    FailureLog()
    {
        KWFramework::EventDispatcher::RegisterEvent(
            KWFramework::GameEvent::ASSET_LOAD_FAILED, this, [this](const KWFramework::EventData& data) {
                const auto* opaque = data.AsOpaque();
                ASSERT_TRUE(opaque && opaque->type == typeid(KWFramework::AssetLoadFailure)) << data.ToString();
                seen.push_back(*static_cast<const KWFramework::AssetLoadFailure*>(opaque->object.get()));
            });
    }
    ~FailureLog() override { KWFramework::EventDispatcher::RemoveAllEvents(this); }
    FailureLog(const FailureLog&) = delete;
    FailureLog& operator=(const FailureLog&) = delete;

    std::vector<KWFramework::AssetLoadFailure> seen;
};

class BundleTest : public BootTest {
protected:
    using Manager = KWFramework::AssetBundleManager;
    using Bundles = std::vector<Engine::AssetBundleManifest::Bundle>;
    using Texts = std::vector<std::pair<std::string, std::string>>;

    void SetUp() override
    {
        BootTest::SetUp();
        // Requests other tests left behind must not count here.
        while (Engine::AsyncOperation::PendingCount() > 0)
            Engine::AsyncOperation::PollAll();
        Engine::SceneObject::Create("Bundles")->AddComponent<Manager>();
    }
    void TearDown() override
    {
        KWFramework::RuntimeEnv::SetEditorMode(false);
        KWFramework::RuntimeEnv::SetSimulateMode(false);
        KWFramework::RuntimeEnv::SetEditorFunction({}, {}, {}, {});
        BootTest::TearDown();
    }

    std::filesystem::path BuildFolder() const { return std::filesystem::path(DataPath()); }

    static void Write(const Engine::AssetBundleWriter& writer, const std::filesystem::path& file)
    {
        std::filesystem::create_directories(file.parent_path());
        writer.WriteFile(file);
    }
    static void WriteBundle(const std::filesystem::path& file, const Texts& texts = {})
    {
        Engine::AssetBundleWriter w;
        for (const auto& [name, text] : texts)
            w.AddText(name, text);
        Write(w, file);
    }
    static std::vector<std::uint8_t> Png(int width, int height)
    {
        return Engine::Texture("image", width, height).EncodeToPNG();
    }

    // Installs a manifest of these bundles from the packed content, as the
    // boot does, and waits until it is in place.
    void Initialize(const Bundles& bundles)
    {
        Engine::AssetBundleWriter manifest;
        manifest.AddManifest(Engine::AssetBundleManifest(bundles));
        Write(manifest, Content() / MANIFEST);
        auto op = Manager::Initialize(MANIFEST);
        ASSERT_TRUE(op);
        RunUntilDone(*op);
        log->Clear();
    }
    static void RunUntilDone(KWFramework::AssetBundleLoadOperation& op, int frames = 10)
    {
        for (int i = 0; i < frames && !op.IsDone(); ++i)
            Frames(1);
        ASSERT_TRUE(op.IsDone());
    }

    // The bundle's reference count, 0 when it does not count as available.
    static int Count(const std::string& bundle)
    {
        std::string error;
        auto loaded = Manager::GetLoadedAssetBundle(bundle, error);
        return loaded ? loaded->m_ReferencedCount : 0;
    }
    static std::string Text(const std::string& bundle, const std::string& asset)
    {
        std::string error;
        auto loaded = Manager::GetLoadedAssetBundle(bundle, error);
        if (!loaded)
            return "(not available: " + error + ")";
        auto text = loaded->m_AssetBundle->LoadTextAsset(asset);
        return text ? text->Text() : "(no asset)";
    }

    static constexpr const char* MANIFEST = KWFramework::GameManager::MANIFEST_BUNDLE;
};
