// AssetBundleManager as scripts see it. Bundle names are the stored names the
// manifest lists: AppConst.GetABName(folder) .. AppConst.ResExtName.
//   local name = AppConst.GetABName("ui/main") .. AppConst.ResExtName
//   AssetBundleManager.LoadAsyncPrefab(name, "PanelMain", function(prefab)
//       prefab:Instantiate(SceneObject.FindWithTag("Canvas").transform)
//   end)
//   AssetBundleManager.LoadAsyncSprite(atlas, "atlas", "icon_star", function(sprite) ... end)
//   AssetBundleManager.AsyncCallBack(function() ... end)   -- next frame
//   AssetBundleManager.UnloadAssetBundle(name)
#include "luart/Binder.h"

#include "engine/assets/Resource.h"
#include "framework/bundles/AssetBundleManager.h"

namespace KWFramework::bind {

void BindAssetBundleManager(LuaRT::State& state)
{
    using M = AssetBundleManager;
    LuaRT::Enum(state, "AssetBundleLogMode").Value("All", int(M::LogMode::All)).Value("JustErrors", int(M::LogMode::JustErrors));
    LuaRT::Library(state, "AssetBundleManager")
        .Property(
            "logMode", [] { return int(M::logMode()); }, [](int mode) { M::SetLogMode(M::LogMode(mode)); })
        .Function("LoadAsyncPrefab",
                  [](const std::string& bundle, const std::string& asset, M::LoadAction action) {
                      M::LoadAsyncPrefab(bundle, asset, std::move(action));
                  })
        .Function("LoadAsyncSprite",
                  [](const std::string& bundle, const std::string& asset, const std::string& sprite,
                     M::LoadAction action) { M::LoadAsyncSprite(bundle, asset, sprite, std::move(action)); })
        .Function("LoadPrefab", &M::LoadPrefab)
        .Function("AsyncCallBack", [](M::CallBackAction action) { M::AsyncCallBack(std::move(action)); })
        .Function("LoadAssetBundle", [](const std::string& bundle) { M::LoadAssetBundle(bundle); })
        .Function("IsAssetBundleDownloaded", &M::IsAssetBundleDownloaded)
        .Function("UnloadAssetBundle", &M::UnloadAssetBundle)
        .Function("Unload", &M::Unload)
        .Function("RemapVariantName", &M::RemapVariantName);
}

} // namespace KWFramework::bind
