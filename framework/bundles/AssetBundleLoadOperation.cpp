#include "framework/bundles/AssetBundleLoadOperation.h"

#include "engine/core/Log.h"
#include "engine/io/BundleRequest.h"
#include "engine/scene/Scene.h"
#include "framework/boot/AppConst.h"
#include "framework/bundles/AssetBundleManager.h"

#include <fmt/format.h>

#include <stdexcept>

namespace KWFramework {

// The lambda owns a reference to the operation, so the operation must already be held by a
// shared_ptr. On one created on the stack, shared_from_this throws std::bad_weak_ptr.
Engine::WaitUntil AssetBundleLoadOperation::WaitDone()
{
    return Engine::WaitUntil{[self = shared_from_this()] { return self->IsDone(); }};
}

// ---- single assets ----------------------------------------------------------

namespace {

// Done without a request: the bundle failed. The waiter that first sees it
// writes the message to the error log (a warning when the waiter handles
// the failure).
bool FailedBundle(const std::string& error, bool& logged, bool handled)
{
    if (error.empty())
        return false;
    if (!logged) {
        if (handled)
            Engine::Log::Warning(error);
        else
            Engine::Log::Error(error);
        logged = true;
    }
    return true;
}

// The asset load's first reason, after the message.
std::string WithReason(std::string message, const std::string& reason)
{
    return reason.empty() ? message : message + ": " + reason;
}

} // namespace

AssetBundleLoadAssetOperationFull::AssetBundleLoadAssetOperationFull(std::string bundleName, std::string assetName,
                                                                     Engine::AssetType type, bool waitsForManifest)
    : m_AssetBundleName(std::move(bundleName)), m_AssetName(std::move(assetName)), m_Type(type),
      m_WaitsForManifest(waitsForManifest)
{
}

bool AssetBundleLoadAssetOperationFull::Update()
{
    // Once the request exists the manager need not poll again: the engine advances the load and
    // IsDone reads it directly.
    if (m_Request)
        return false;
    auto bundle = AssetBundleManager::GetBundleForOperation(m_AssetBundleName, m_WaitsForManifest, m_DownloadingError);
    // Null without an error means the bundle or a dependency is still on its way, so true asks for
    // another poll. Null with an error ends the polling.
    if (!bundle)
        return m_DownloadingError.empty();
    m_Request = bundle->m_AssetBundle->LoadAsync(m_AssetName, m_Type);
    return false;
}

bool AssetBundleLoadAssetOperationFull::IsDone()
{
    if (!m_Request)
        return FailedBundle(m_DownloadingError, m_ErrorLogged, m_FailureHandled);
    return m_Request->IsDone();
}

std::string AssetBundleLoadAssetOperationFull::Error() const
{
    if (!m_Request)
        return m_DownloadingError;
    // The bundle as the game project names it, and why, in one line.
    if (m_Request->IsDone() && !m_Request->Asset())
        return WithReason(fmt::format("No asset {} of type {} was loaded from {}", m_AssetName,
                                      Engine::AssetTypeName(m_Type), AppConst::BundleFolderOf(m_AssetBundleName)),
                          m_Request->Error());
    return {};
}

float AssetBundleLoadAssetOperationFull::Progress() const
{
    // The download is not part of the figure: it stays 0 while the bundle is on its way, then
    // follows the asset request from its start. A failed bundle counts as ended, hence 1.
    if (!m_Request)
        return m_DownloadingError.empty() ? 0.0f : 1.0f;
    return m_Request->Progress();
}

std::shared_ptr<Engine::Object> AssetBundleLoadAssetOperationFull::GetAssetObject() const
{
    return m_Request && m_Request->IsDone() ? m_Request->Asset() : nullptr;
}

bool AssetBundleLoadManifestOperation::Update()
{
    // The base's answer is ignored: it turns false as soon as the request starts. This operation
    // must stay in the manager's list until the manifest is installed, because IsManifestLoading
    // looks for it there.
    AssetBundleLoadAssetOperationFull::Update();
    // A manifest bundle that failed is polled no more: loads waiting for the
    // manifest learn that none is coming.
    return !TryInstall() && m_DownloadingError.empty();
}

bool AssetBundleLoadManifestOperation::IsDone()
{
    if (!m_Request)
        return AssetBundleLoadAssetOperationFull::IsDone();
    // The asset load completes between the manager's steps; installing here
    // too means a waiter never sees the operation done before the manifest.
    return TryInstall();
}

bool AssetBundleLoadManifestOperation::TryInstall()
{
    // Update and IsDone both come here, in either order; the flag makes the second caller leave
    // the installed manifest alone.
    if (m_Installed)
        return true;
    if (!m_Request || !m_Request->IsDone())
        return false;
    AssetBundleManager::AssetBundleManifestObject(GetAsset<Engine::AssetBundleManifest>());
    Engine::Log::Info("set AssetBundleManifestObject");
    m_Installed = true;
    return true;
}

// ---- an asset with its sub-assets -------------------------------------------

AssetBundleLoadAssetOperationSubAssetsFull::AssetBundleLoadAssetOperationSubAssetsFull(std::string bundleName,
                                                                                       std::string assetName,
                                                                                       Engine::AssetType type,
                                                                                       bool waitsForManifest)
    : m_AssetBundleName(std::move(bundleName)), m_AssetName(std::move(assetName)), m_Type(type),
      m_WaitsForManifest(waitsForManifest)
{
}

bool AssetBundleLoadAssetOperationSubAssetsFull::Update()
{
    if (m_Load)
        return false;
    auto bundle = AssetBundleManager::GetBundleForOperation(m_AssetBundleName, m_WaitsForManifest, m_DownloadingError);
    if (!bundle)
        return m_DownloadingError.empty();
    m_Load = bundle->m_AssetBundle->LoadWithSubAssetsAsync(m_AssetName, m_Type);
    return false;
}

const std::optional<AssetBundleLoadAssetOperationSubAssets::Assets>& AssetBundleLoadAssetOperationSubAssetsFull::
    GetAsset() const
{
    // The list is taken once, on the first look after the load ended, and kept. That is why a
    // const method writes the mutable m_Request, and why the returned reference stays valid as
    // long as the operation.
    if (!m_Request && m_Load && m_Load->IsDone())
        m_Request = m_Load->Assets();
    return m_Request;
}

bool AssetBundleLoadAssetOperationSubAssetsFull::IsDone()
{
    if (m_Load)
        return GetAsset().has_value();
    return FailedBundle(m_DownloadingError, m_ErrorLogged, m_FailureHandled);
}

std::string AssetBundleLoadAssetOperationSubAssetsFull::Error() const
{
    if (!m_Load)
        return m_DownloadingError;
    if (GetAsset() && m_Request->empty())
        return WithReason(fmt::format("No asset {} with sub-assets of type {} was loaded from {}", m_AssetName,
                                      Engine::AssetTypeName(m_Type), AppConst::BundleFolderOf(m_AssetBundleName)),
                          m_Load->Error());
    return {};
}

float AssetBundleLoadAssetOperationSubAssetsFull::Progress() const
{
    if (!m_Load)
        return m_DownloadingError.empty() ? 0.0f : 1.0f;
    return m_Load->Progress();
}

// ---- scenes -----------------------------------------------------------------

bool AssetBundleLoadLevelSimulationOperation::IsDone() { return !m_Operation || m_Operation->IsDone(); }

// Without an operation, as when the scene was not found, the load counts as ended: IsDone is true
// and progress is 1.
float AssetBundleLoadLevelSimulationOperation::Progress() const { return m_Operation ? m_Operation->Progress() : 1.0f; }

AssetBundleLoadLevelOperation::AssetBundleLoadLevelOperation(std::string assetbundleName, std::string levelName,
                                                             bool isAdditive, bool waitsForManifest)
    : m_AssetBundleName(std::move(assetbundleName)), m_LevelName(std::move(levelName)), m_IsAdditive(isAdditive),
      m_WaitsForManifest(waitsForManifest)
{
}

bool AssetBundleLoadLevelOperation::Update()
{
    if (m_Request)
        return false;
    auto bundle = AssetBundleManager::GetBundleForOperation(m_AssetBundleName, m_WaitsForManifest, m_DownloadingError);
    if (!bundle)
        return m_DownloadingError.empty();
    // As with assets, the request is started once and then watched through IsDone; Replace closes
    // the open scenes, Additive keeps them.
    m_Request = bundle->m_AssetBundle->LoadSceneAsync(
        m_LevelName, m_IsAdditive ? Engine::LoadSceneMode::Additive : Engine::LoadSceneMode::Replace);
    return false;
}

bool AssetBundleLoadLevelOperation::IsDone()
{
    if (!m_Request)
        return FailedBundle(m_DownloadingError, m_ErrorLogged, m_FailureHandled);
    return m_Request->IsDone();
}

std::string AssetBundleLoadLevelOperation::Error() const
{
    if (!m_Request)
        return m_DownloadingError;
    return m_Request->IsDone() ? m_Request->Error() : std::string();
}

float AssetBundleLoadLevelOperation::Progress() const
{
    if (!m_Request)
        return m_DownloadingError.empty() ? 0.0f : 1.0f;
    return m_Request->Progress();
}

// ---- bundle downloads -------------------------------------------------------

bool AssetBundleDownloadOperation::Update()
{
    // The results are written before done turns true, and done then keeps FinishDownload from
    // running a second time.
    if (!done && downloadIsDone()) {
        FinishDownload();
        done = true;
    }
    return !done;
}

AssetBundleDownloadFromWebOperation::AssetBundleDownloadFromWebOperation(std::string assetBundleName,
                                                                         std::shared_ptr<Engine::BundleRequest> www)
    : AssetBundleDownloadOperation(std::move(assetBundleName)), m_WWW(std::move(www))
{
    if (!m_WWW)
        throw std::invalid_argument("www");
    // The address is copied because FinishDownload lets go of the request, while the manager still
    // needs GetSourceURL for its failure message.
    m_Url = m_WWW->Url();
}

bool AssetBundleDownloadFromWebOperation::downloadIsDone() const { return !m_WWW || m_WWW->IsDone(); }

void AssetBundleDownloadFromWebOperation::FinishDownload()
{
    if (!m_WWW)
        return;
    // Bytes that arrived but are not a bundle count as "not a valid asset
    // bundle", not as a failed fetch; the container's reason stays with the
    // request.
    if (m_WWW->IsNotABundle())
        error = fmt::format("{0} is not a valid asset bundle.", assetBundleName);
    else
        error = m_WWW->Error();
    // On leaving, either error has text or assetBundle is set. ProcessFinishedOperation relies on
    // this and uses assetBundle without a test when error is empty.
    if (error.empty()) {
        if (auto bundle = m_WWW->Bundle())
            assetBundle = std::make_shared<LoadedAssetBundle>(std::move(bundle));
        else
            error = fmt::format("{0} is not a valid asset bundle.", assetBundleName);
    }
    // The record now owns the bundle, so the request and what it still holds can go.
    m_WWW.reset();
}

} // namespace KWFramework
