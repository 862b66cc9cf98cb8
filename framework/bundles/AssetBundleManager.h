#pragma once
// Loads asset bundles on demand, with their dependencies and reference
// counts, and the assets, sprites and scenes in them.
//
// The manager is a component (the root object carries one) whose per-frame
// step advances every pending load operation; all of its state is static, so
// any code calls it directly:
//
//   AssetBundleManager::Initialize("PublishAssets");   // the manifest first
//   AssetBundleManager::LoadAsyncPrefab(bundle, "LoginPanel", [](std::shared_ptr<Engine::Object> asset) {
//       if (auto panel = std::dynamic_pointer_cast<Engine::Template>(asset))
//           panel->Instantiate();
//   });
//   ...
//   AssetBundleManager::UnloadAssetBundle(bundle);      // each load, once
//
// Bundle names are file names below the build folder (PatchDataPath); a
// bundle found there is used, otherwise the one packed in the app
// (AppContentPath). The public loads and unloads lower-case the names they
// are given. Every load of a bundle adds one reference to it and one to each
// of its dependencies (direct and indirect, from the manifest); every
// UnloadAssetBundle takes one from each; a bundle is released, with every
// asset loaded from it, when its count reaches zero. The manager never
// releases a bundle on its own.
//
// A failed download is recorded for the rest of the run: the bundle, and
// every bundle depending on it, never counts as available, and operations
// waiting for it end with its message in the error log.
//
// Every asset, sub-asset, scene or manifest load that fails (its bundle or
// a dependency failed, the bundle has no such asset, no manifest is coming)
// raises GameEvent::ASSET_LOAD_FAILED on the framework event bus once, with
// an AssetLoadFailure naming the bundle folder as the game project names it.
// A load asked for before the manifest is installed waits while Initialize
// is loading the manifest, then goes on; with no manifest coming it fails.
//
// Lines the manager logs start with "[AssetBundleManager] "; with the log mode
// JustErrors only errors are written.
#include "engine/assets/AssetBundle.h"
#include "engine/runtime/Routine.h"
#include "engine/scene/Component.h"
#include "framework/bundles/AssetBundleLoadOperation.h"
#include "framework/bundles/AssetLoadFailure.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace KWFramework {

// Callbacks that any number of subscribers join and leave, called in the
// order they subscribed. A callback may leave while it is being called.
template <typename... Args>
class MulticastCallback {
public:
    using Function = std::function<void(Args...)>;

    // Returns the id to remove it with.
    int Add(Function function)
    {
        m_Functions.emplace_back(++m_LastId, std::move(function));
        return m_LastId;
    }
    void Remove(int id)
    {
        std::erase_if(m_Functions, [id](const auto& entry) { return entry.first == id; });
    }
    bool Empty() const { return m_Functions.empty(); }
    void operator()(Args... args) const
    {
        const auto functions = m_Functions;
        for (const auto& [id, function] : functions)
            if (function)
                function(args...);
    }

private:
    std::vector<std::pair<int, Function>> m_Functions;
    int m_LastId = 0;
};

// A bundle in the manager's tables: loaded, or (without a bundle yet) being
// downloaded.
class LoadedAssetBundle {
public:
    explicit LoadedAssetBundle(std::shared_ptr<Engine::AssetBundle> assetBundle)
        : m_AssetBundle(std::move(assetBundle))
    {
    }

    // Unloads the bundle with every asset loaded from it, then calls unload.
    void OnUnload();

    std::shared_ptr<Engine::AssetBundle> m_AssetBundle; // null while downloading
    std::int32_t m_ReferencedCount = 1;
    MulticastCallback<> unload;
};

class AssetBundleManager : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "AssetBundleManager";

    enum class LogMode { All = 0, JustErrors = 1 };
    enum class LogType { Info = 0, Warning = 1, Error = 2 };

    // A script callback taking the loaded asset (null when nothing matched).
    using LoadAction = std::function<void(std::shared_ptr<Engine::Object> asset)>;
    // Called instead when the load fails: the bundle folder as the game
    // project names it (AppConst::BundleFolderOf) and the error.
    using FailedAction = std::function<void(const std::string& folder, const std::string& error)>;
    using CallBackAction = std::function<void()>;
    // Bundle name -> URL. Subscribers are kept but never consulted.
    using OverrideBaseDownloadingURLDelegate = std::function<std::string(const std::string& bundleName)>;

    static LogMode logMode() { return m_LogMode; }
    static void SetLogMode(LogMode mode) { m_LogMode = mode; }
    // Kept for scripts; bundles are found without consulting them.
    static const std::vector<std::string>& ActiveVariants() { return m_ActiveVariants; }
    static void SetActiveVariants(std::vector<std::string> variants) { m_ActiveVariants = std::move(variants); }
    // Installs the manifest (the manifest operation does this).
    static void AssetBundleManifestObject(std::shared_ptr<Engine::AssetBundleManifest> manifest);
    // The manifest in force, null when none is (a released one is none).
    static std::shared_ptr<Engine::AssetBundleManifest> GetAssetBundleManifestObject();
    // Safe from any thread.
    static int AddOverrideBaseDownloadingURL(OverrideBaseDownloadingURLDelegate callback);
    static void RemoveOverrideBaseDownloadingURL(int id);
    static std::size_t OverrideBaseDownloadingURLCount();

    // Loads the manifest bundle and returns the operation that installs its
    // manifest; null while simulating assets in the editor.
    static std::shared_ptr<AssetBundleLoadManifestOperation> Initialize();
    static std::shared_ptr<AssetBundleLoadManifestOperation> Initialize(const std::string& manifestAssetBundleName);

    // Names as given (not lower-cased).
    static void LoadAssetBundle(const std::string& assetBundleName, bool isLoadingAssetBundleManifest = false);
    // The record when the bundle and every dependency recorded for it are
    // loaded; null otherwise, with error set to the download error of the
    // bundle or of a dependency if there is one (empty otherwise).
    static std::shared_ptr<LoadedAssetBundle> GetLoadedAssetBundle(const std::string& assetBundleName,
                                                                   std::string& error);
    static bool IsAssetBundleDownloaded(const std::string& assetBundleName);
    // Releases one reference of the bundle and one of each of its
    // dependencies.
    static void UnloadAssetBundle(const std::string& assetBundleName);
    // Releases one reference of that bundle only, name as given.
    static void Unload(const std::string& assetBundleName);
    static std::string RemapVariantName(const std::string& assetBundleName);
    static void SetSourceAssetBundleURL(const std::string& absolutePath);
    static void SetDevelopmentAssetBundleServer();
    static void Log(LogType logType, std::string_view text);

    // Asset-level requests; each loads the bundle (one reference to it and
    // its dependencies) and returns the operation, or null while simulating
    // when the editor finds no such asset.
    static std::shared_ptr<AssetBundleLoadAssetOperation> LoadAssetAsync(const std::string& assetBundleName,
                                                                         const std::string& assetName,
                                                                         Engine::AssetType type);
    static std::shared_ptr<AssetBundleLoadAssetOperationSubAssets> LoadSubAssetAsync(const std::string& assetBundleName,
                                                                                     const std::string& assetName,
                                                                                     Engine::AssetType type);
    static std::shared_ptr<AssetBundleLoadOperation> LoadLevelAsync(const std::string& assetBundleName,
                                                                    const std::string& levelName, bool isAdditive);

    // Loads and calls back, through routines on the manager component. The
    // callback is not called when the load fails; failed is, when given.
    static void LoadAsyncPrefab(const std::string& assetBundleName, const std::string& assetName, LoadAction action,
                                FailedAction failed = {});
    // Calls back with the last sprite named exactly spriteName, or null (also
    // when the sheet is missing from the bundle, after failed).
    static void LoadAsyncSprite(const std::string& assetBundleName, const std::string& assetName,
                                const std::string& spriteName, LoadAction action, FailedAction failed = {});
    static void LoadPrefab(const std::string& assetBundleName, const std::string& assetName);
    // Calls action in the next frame.
    static void AsyncCallBack(CallBackAction action);

    // The routines behind the four above, not started.
    static Engine::Routine OnLoadAssetBundle(std::string assetBundleName, std::string assetName, LoadAction action,
                                             Engine::AssetType type, FailedAction failed = {});
    static Engine::Routine OnLoadAssetBundleMultipleSprite(std::string assetBundleName, std::string assetName,
                                                           std::string spriteName, LoadAction action,
                                                           Engine::AssetType type, FailedAction failed = {});

    // For the full operations: the bundle once it and its recorded
    // dependencies are available, else null with error set when the load
    // can no longer succeed (the bundle or a dependency failed or was
    // released, or no manifest is coming for a load that waits for it).
    // waitsForManifest is cleared, and the bundle loaded, once the manifest
    // is in place.
    static std::shared_ptr<LoadedAssetBundle> GetBundleForOperation(const std::string& assetBundleName,
                                                                    bool& waitsForManifest, std::string& error);
    static Engine::Routine OnCallBack(CallBackAction action);

    // Back to the state of a fresh process (tests): every table emptied, the
    // bundles let go without unloading assets anyone still holds.
    static void ResetStatics();

protected:
    void Awake() override;
    // The per-frame step: advances every pending operation.
    void Update() override;
    void OnDestroy() override;

private:
    static bool IsSimulating();
    static bool HasManifest();
    static bool LoadAssetBundleInternal(const std::string& assetBundleName);
    static void LoadDependencies(const std::string& assetBundleName, bool isAlreadyProcessed);
    static void UnloadAssetBundleInternal(const std::string& assetBundleName);
    static void ProcessFinishedOperation(AssetBundleLoadOperation& operation);
    // Initialize's operation is still loading the manifest.
    static bool IsManifestLoading();
    // Loads the bundle of a new asset-level request, or, before the manifest
    // is installed, leaves that to the operation; true when it waits.
    static bool LoadForRequest(const std::string& assetBundleName);
    // Watches the operation until it ends, to report a failure.
    static void Watch(std::shared_ptr<AssetBundleLoadOperation> operation, const std::string& assetBundleName,
                      const std::string& assetName);
    static void ReportEndedOperations();
    // The manager component routines run on; null (with an error logged)
    // when there is none.
    static AssetBundleManager* Host();

    static inline LogMode m_LogMode = LogMode::All;
    static inline std::vector<std::string> m_ActiveVariants;
    static inline std::shared_ptr<Engine::AssetBundleManifest> m_AssetBundleManifest;
    static inline std::string m_DownloadingPath;
    static inline std::string m_BaseResPath;
    static inline std::map<std::string, std::shared_ptr<LoadedAssetBundle>> m_LoadedAssetBundles;
    static inline std::map<std::string, std::shared_ptr<LoadedAssetBundle>> m_LoadingAssetBundles;
    static inline std::map<std::string, std::string> m_DownloadingErrors;
    static inline std::vector<std::shared_ptr<AssetBundleLoadOperation>> m_InProgressOperations;
    static inline std::map<std::string, std::vector<std::string>> m_Dependencies;
    static inline Engine::Handle<AssetBundleManager> m_Host;
    struct WatchedOperation {
        std::shared_ptr<AssetBundleLoadOperation> operation;
        std::string assetBundleName;
        std::string assetName;
    };
    // Asset-level operations that have not ended yet.
    static inline std::vector<WatchedOperation> m_WatchedOperations;
};

} // namespace KWFramework
