#include "framework/bundles/AssetBundleLoadOperation.h"

#include "engine/core/Log.h"
#include "engine/io/BundleRequest.h"
#include "engine/scene/Scene.h"
#include "framework/bundles/AssetBundleManager.h"

#include <fmt/format.h>

#include <stdexcept>

namespace KWFramework {

Engine::WaitUntil AssetBundleLoadOperation::WaitDone()
{
    return Engine::WaitUntil{[self = shared_from_this()] { return self->IsDone(); }};
}

// ---- single assets ----------------------------------------------------------

AssetBundleLoadAssetOperationFull::AssetBundleLoadAssetOperationFull(std::string bundleName, std::string assetName,
                                                                     Engine::AssetType type)
    : m_AssetBundleName(std::move(bundleName)), m_AssetName(std::move(assetName)), m_Type(type)
{
}

bool AssetBundleLoadAssetOperationFull::Update()
{
    if (m_Request)
        return false;
    auto bundle = AssetBundleManager::GetLoadedAssetBundle(m_AssetBundleName, m_DownloadingError);
    if (!bundle)
        return true;
    m_Request = bundle->m_AssetBundle->LoadAsync(m_AssetName, m_Type);
    return false;
}

bool AssetBundleLoadAssetOperationFull::IsDone()
{
    if (!m_Request) {
        if (!m_DownloadingError.empty()) {
            Engine::Log::Error(m_DownloadingError);
            return true;
        }
        return false;
    }
    return m_Request->IsDone();
}

std::shared_ptr<Engine::Object> AssetBundleLoadAssetOperationFull::GetAssetObject() const
{
    return m_Request && m_Request->IsDone() ? m_Request->Asset() : nullptr;
}

bool AssetBundleLoadManifestOperation::Update()
{
    AssetBundleLoadAssetOperationFull::Update();
    return !TryInstall();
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
                                                                                       Engine::AssetType type)
    : m_AssetBundleName(std::move(bundleName)), m_AssetName(std::move(assetName)), m_Type(type)
{
}

bool AssetBundleLoadAssetOperationSubAssetsFull::Update()
{
    if (m_Request)
        return false;
    auto bundle = AssetBundleManager::GetLoadedAssetBundle(m_AssetBundleName, m_DownloadingError);
    if (!bundle)
        return true;
    m_Request = bundle->m_AssetBundle->LoadWithSubAssets(m_AssetName, m_Type);
    return false;
}

bool AssetBundleLoadAssetOperationSubAssetsFull::IsDone()
{
    if (m_Request)
        return true;
    if (!m_DownloadingError.empty()) {
        Engine::Log::Error(m_DownloadingError);
        return true;
    }
    return false;
}

// ---- scenes -----------------------------------------------------------------

bool AssetBundleLoadLevelSimulationOperation::IsDone() { return !m_Operation || m_Operation->IsDone(); }

AssetBundleLoadLevelOperation::AssetBundleLoadLevelOperation(std::string assetbundleName, std::string levelName,
                                                             bool isAdditive)
    : m_AssetBundleName(std::move(assetbundleName)), m_LevelName(std::move(levelName)), m_IsAdditive(isAdditive)
{
}

bool AssetBundleLoadLevelOperation::Update()
{
    if (m_Request)
        return false;
    auto bundle = AssetBundleManager::GetLoadedAssetBundle(m_AssetBundleName, m_DownloadingError);
    if (!bundle)
        return true;
    m_Request = bundle->m_AssetBundle->LoadSceneAsync(
        m_LevelName, m_IsAdditive ? Engine::LoadSceneMode::Additive : Engine::LoadSceneMode::Replace);
    return false;
}

bool AssetBundleLoadLevelOperation::IsDone()
{
    if (!m_Request) {
        if (!m_DownloadingError.empty()) {
            Engine::Log::Error(m_DownloadingError);
            return true;
        }
        return false;
    }
    return m_Request->IsDone();
}

// ---- bundle downloads -------------------------------------------------------

bool AssetBundleDownloadOperation::Update()
{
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
    if (error.empty()) {
        if (auto bundle = m_WWW->Bundle())
            assetBundle = std::make_shared<LoadedAssetBundle>(std::move(bundle));
        else
            error = fmt::format("{0} is not a valid asset bundle.", assetBundleName);
    }
    m_WWW.reset();
}

} // namespace KWFramework
