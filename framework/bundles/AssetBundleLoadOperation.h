#pragma once
// The load operations of the asset bundle manager. Each load from a bundle
// takes several frames: the manager downloads the bundle and its
// dependencies, then the engine loads the asset. The manager polls every
// operation once per frame through Update (true while it still needs polling);
// whoever waits for the result watches IsDone, for instance from a routine:
//
//   auto op = AssetBundleManager::LoadAssetAsync("ui.kbundle", "loginpanel", Engine::AssetType::Template);
//   co_await op->WaitDone();
//   if (auto panel = op->GetAsset<Engine::Template>())
//       panel->Instantiate();
//
// An operation that fails says why (Error); one asked for before the
// manifest is installed waits for the manifest while Initialize is loading
// it, and fails when none is coming. The manager raises
// GameEvent::ASSET_LOAD_FAILED for every asset, sub-asset or scene load that
// fails.
//
// Operations are created, polled and watched on the main thread only.
#include "engine/assets/AssetBundle.h"
#include "engine/runtime/Routine.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Engine {
class BundleRequest;
class SceneLoadOperation;
} // namespace Engine

namespace KWFramework {

class LoadedAssetBundle;

class AssetBundleLoadOperation : public std::enable_shared_from_this<AssetBundleLoadOperation> {
public:
    virtual ~AssetBundleLoadOperation() = default;

    // True while the operation still needs the manager's per-frame poll.
    virtual bool Update() = 0;
    // The result is ready, or the load has failed.
    virtual bool IsDone() = 0;
    // Why the load failed: empty while it runs and once it succeeded.
    virtual std::string Error() const { return {}; }
    // How far the load has come, from 0 to 1 (1 once it ended, failed or not).
    virtual float Progress() const { return 0.0f; }

    // As an enumerator: the current value is always none, advancing answers
    // whether the operation is still running, reset does nothing.
    std::nullptr_t Current() const { return nullptr; }
    bool MoveNext() { return !IsDone(); }
    void Reset() {}

    // What a routine awaits to resume in the first frame in which IsDone is
    // true. It keeps the operation alive while it waits.
    Engine::WaitUntil WaitDone();

    // The waiter handles a failure itself (a script's failure callback): a
    // failed download is then written to the log as a warning, not an error.
    void HandleFailure() { m_FailureHandled = true; }

protected:
    bool m_FailureHandled = false;
};

// ---- single assets ----------------------------------------------------------

class AssetBundleLoadAssetOperation : public AssetBundleLoadOperation {
public:
    // The loaded asset, or null (not loaded yet, failed, missing, another type).
    virtual std::shared_ptr<Engine::Object> GetAssetObject() const = 0;
    template <typename T>
    std::shared_ptr<T> GetAsset() const
    {
        return std::dynamic_pointer_cast<T>(GetAssetObject());
    }
};

class AssetBundleLoadAssetOperationSimulation : public AssetBundleLoadAssetOperation {
public:
    explicit AssetBundleLoadAssetOperationSimulation(std::shared_ptr<Engine::Object> simulatedObject)
        : m_SimulatedObject(std::move(simulatedObject))
    {
    }
    bool Update() override { return false; }
    bool IsDone() override { return true; }
    float Progress() const override { return 1.0f; }
    std::shared_ptr<Engine::Object> GetAssetObject() const override { return m_SimulatedObject; }

private:
    std::shared_ptr<Engine::Object> m_SimulatedObject;
};

class AssetBundleLoadAssetOperationFull : public AssetBundleLoadAssetOperation {
public:
    // waitsForManifest: asked for before the manifest was installed, so the
    // bundle is loaded once it is.
    AssetBundleLoadAssetOperationFull(std::string bundleName, std::string assetName, Engine::AssetType type,
                                      bool waitsForManifest = false);

    // Waits for the bundle and its dependencies, then starts the engine's
    // asynchronous load; false (polled no more) once the bundle failed.
    bool Update() override;
    // Once the bundle failed: answers true, writing the download error to
    // the error log the first time.
    bool IsDone() override;
    // The bundle's failure, or, once the asset load ended, that it gave no
    // asset of the type.
    std::string Error() const override;
    float Progress() const override;
    std::shared_ptr<Engine::Object> GetAssetObject() const override;

protected:
    std::string m_AssetBundleName;
    std::string m_AssetName;
    std::string m_DownloadingError; // empty: none
    Engine::AssetType m_Type;
    std::shared_ptr<Engine::AssetLoadOperation> m_Request;
    bool m_WaitsForManifest;
    bool m_ErrorLogged = false;
};

// Loads the manifest asset of the manifest bundle and installs it in the
// manager.
class AssetBundleLoadManifestOperation : public AssetBundleLoadAssetOperationFull {
public:
    using AssetBundleLoadAssetOperationFull::AssetBundleLoadAssetOperationFull;

    bool Update() override;
    // Done once the manifest is installed (or its bundle failed): the boot
    // starts the scripts the moment this turns true, and they must find the
    // manifest in place.
    bool IsDone() override;

private:
    bool TryInstall();
    bool m_Installed = false;
};

// ---- an asset with its sub-assets -------------------------------------------

class AssetBundleLoadAssetOperationSubAssets : public AssetBundleLoadOperation {
public:
    using Assets = std::vector<std::shared_ptr<Engine::Object>>;
    // The asset and its sub-assets of the type, or none (not loaded yet, or
    // the bundle failed).
    virtual const std::optional<Assets>& GetAsset() const = 0;
};

class AssetBundleLoadAssetOperationSubAssetsSimulation : public AssetBundleLoadAssetOperationSubAssets {
public:
    explicit AssetBundleLoadAssetOperationSubAssetsSimulation(Assets simulatedObjects)
        : m_SimulatedObjects(std::move(simulatedObjects))
    {
    }
    bool Update() override { return false; }
    bool IsDone() override { return true; }
    float Progress() const override { return 1.0f; }
    const std::optional<Assets>& GetAsset() const override { return m_SimulatedObjects; }

private:
    std::optional<Assets> m_SimulatedObjects;
};

class AssetBundleLoadAssetOperationSubAssetsFull : public AssetBundleLoadAssetOperationSubAssets {
public:
    AssetBundleLoadAssetOperationSubAssetsFull(std::string bundleName, std::string assetName, Engine::AssetType type,
                                               bool waitsForManifest = false);

    // Waits for the bundle, then starts the engine's asynchronous load of
    // the asset with its sub-assets (read on the file worker like any asset).
    bool Update() override;
    bool IsDone() override;
    // The bundle's failure, or that the bundle has no such asset with
    // sub-assets of the type (the list is empty).
    std::string Error() const override;
    float Progress() const override;
    // The list once the load completed.
    const std::optional<Assets>& GetAsset() const override;

private:
    std::string m_AssetBundleName;
    std::string m_AssetName;
    std::string m_DownloadingError;
    Engine::AssetType m_Type;
    std::shared_ptr<Engine::AssetLoadOperation> m_Load;
    mutable std::optional<Assets> m_Request; // taken from m_Load once it is done
    bool m_WaitsForManifest;
    bool m_ErrorLogged = false;
};

// ---- scenes -----------------------------------------------------------------

class AssetBundleLoadLevelSimulationOperation : public AssetBundleLoadOperation {
public:
    explicit AssetBundleLoadLevelSimulationOperation(std::shared_ptr<Engine::AsyncOperation> operation)
        : m_Operation(std::move(operation))
    {
    }
    bool Update() override { return false; }
    bool IsDone() override;
    float Progress() const override;

private:
    std::shared_ptr<Engine::AsyncOperation> m_Operation;
};

class AssetBundleLoadLevelOperation : public AssetBundleLoadOperation {
public:
    AssetBundleLoadLevelOperation(std::string assetbundleName, std::string levelName, bool isAdditive,
                                  bool waitsForManifest = false);

    // Waits for the bundle, then starts loading the scene, added to the open
    // scenes or replacing them.
    bool Update() override;
    bool IsDone() override;
    // The bundle's failure, or the scene load's.
    std::string Error() const override;
    float Progress() const override;
    // The pending scene load once started.
    const std::shared_ptr<Engine::SceneLoadOperation>& Request() const { return m_Request; }

private:
    std::string m_AssetBundleName;
    std::string m_LevelName;
    bool m_IsAdditive;
    std::string m_DownloadingError;
    std::shared_ptr<Engine::SceneLoadOperation> m_Request;
    bool m_WaitsForManifest;
    bool m_ErrorLogged = false;
};

// ---- bundle downloads -------------------------------------------------------

class AssetBundleDownloadOperation : public AssetBundleLoadOperation {
public:
    explicit AssetBundleDownloadOperation(std::string bundleName) : assetBundleName(std::move(bundleName)) {}

    bool Update() override;
    bool IsDone() override { return done; }
    std::string Error() const override { return done ? error : std::string(); }
    // The source, for messages.
    virtual std::string GetSourceURL() const = 0;

    bool done = false;
    std::string assetBundleName;
    std::shared_ptr<LoadedAssetBundle> assetBundle; // set on success
    std::string error;                              // empty: none

protected:
    virtual bool downloadIsDone() const = 0;
    virtual void FinishDownload() = 0;
};

class AssetBundleDownloadFromWebOperation : public AssetBundleDownloadOperation {
public:
    // Throws std::invalid_argument without a request.
    AssetBundleDownloadFromWebOperation(std::string assetBundleName, std::shared_ptr<Engine::BundleRequest> www);

    std::string GetSourceURL() const override { return m_Url; }

protected:
    bool downloadIsDone() const override;
    void FinishDownload() override;

private:
    std::shared_ptr<Engine::BundleRequest> m_WWW; // null once released
    std::string m_Url;
};

} // namespace KWFramework
