#include "framework/bundles/AssetBundleManager.h"

#include "engine/core/Log.h"
#include "engine/runtime/AsyncOperation.h"

namespace KWFramework {

std::shared_ptr<Engine::AsyncOperation> AssetBundleManager::Initialize(const std::string& manifestAssetBundleName)
{
    Engine::Log::Info("[AssetBundleManager] Initialize " + manifestAssetBundleName);
    return nullptr;
}

void AssetBundleManager::UnloadAssetBundle(const std::string& assetBundleName)
{
    Engine::Log::Info("[AssetBundleManager] Unload " + assetBundleName);
}

} // namespace KWFramework
