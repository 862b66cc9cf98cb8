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
    LuaRT::Enum(state, "AssetBundleLogMode", "How much the bundle manager logs.").Value("All", "Log every load.", int(M::LogMode::All)).Value("JustErrors", "Log only failures.", int(M::LogMode::JustErrors));
    LuaRT::Library(state, "AssetBundleManager", "Loads asset bundles and their assets asynchronously; bundle names are the stored names the manifest lists.")
        .Property(
            "logMode", "How much the manager logs (AssetBundleLogMode).", [] { return int(M::logMode()); }, [](int mode) { M::SetLogMode(M::LogMode(mode)); })
        .Function("LoadAsyncPrefab", "Loads a template from a bundle and calls back with it (nil when it failed).",
                  [](const std::string& bundle, const std::string& asset, M::LoadAction action) {
                      M::LoadAsyncPrefab(bundle, asset, std::move(action));
                  })
        .Function("LoadAsyncSprite", "Loads a sprite of an atlas from a bundle and calls back with it.",
                  [](const std::string& bundle, const std::string& asset, const std::string& sprite,
                     M::LoadAction action) { M::LoadAsyncSprite(bundle, asset, sprite, std::move(action)); })
        .Function("LoadPrefab", "The template of a bundle that is already loaded, or nil.", &M::LoadPrefab)
        .Function("AsyncCallBack", "Calls back on the next frame.", [](M::CallBackAction action) { M::AsyncCallBack(std::move(action)); })
        .Function("LoadAssetBundle", "Starts loading a bundle and its dependencies.", [](const std::string& bundle) { M::LoadAssetBundle(bundle); })
        .Function("IsAssetBundleDownloaded", "The bundle is loaded.", &M::IsAssetBundleDownloaded)
        .Function("UnloadAssetBundle", "Unloads a bundle and the dependencies nothing else needs.", &M::UnloadAssetBundle)
        .Function("Unload", "Unloads every bundle.", &M::Unload)
        .Function("RemapVariantName", "The bundle name with the active variant chosen.", &M::RemapVariantName);
}

} // namespace KWFramework::bind
