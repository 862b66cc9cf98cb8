#pragma once
// Loads asset bundles with their dependencies. Bundle loading is not wired in
// yet: without a manifest the manager answers that there is nothing to wait
// for, which is what the boot does with a missing manifest too.
#include "engine/scene/Component.h"

#include <memory>
#include <string>

namespace Engine {
class AsyncOperation;
}

namespace KWFramework {

class AssetBundleManager : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "AssetBundleManager";

    // The operation that loads and installs the manifest bundle, or null when
    // there is nothing to wait for.
    std::shared_ptr<Engine::AsyncOperation> Initialize(const std::string& manifestAssetBundleName);
    void UnloadAssetBundle(const std::string& assetBundleName);
};

} // namespace KWFramework
