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

#include <cctype>
#include <optional>
#include <string>

#include "engine/assets/Resource.h"
#include "framework/bundles/AssetBundleManager.h"
#include "framework/lua/bind/Bindings.h"

namespace KWFramework::bind {

namespace {

// The Part's callbacks are never called for a failed load, so a script that
// asks is told: once a frame the bundle is looked at until it is loaded or
// its download failed, and then failed(folder, error) runs, the folder as
// the game project names it.
void WatchForFailure(const std::string& bundle, const std::optional<LuaRT::Function>& failed)
{
    if (!failed || !*failed)
        return;
    std::string lower = bundle;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    AssetBundleManager::AsyncCallBack([bundle, lower, fn = *failed] {
        if (!fn.IsStateOpen())
            return;
        std::string error;
        if (AssetBundleManager::GetLoadedAssetBundle(lower, error))
            return;
        if (!error.empty())
            fn.Call(BundleFolderOf(bundle), error);
        else
            WatchForFailure(bundle, fn);
    });
}

} // namespace

void BindAssetBundleManager(LuaRT::State& state)
{
    using M = AssetBundleManager;
    LuaRT::Enum(state, "AssetBundleLogMode", "How much the bundle manager logs.").Value("All", "Log every load.", int(M::LogMode::All)).Value("JustErrors", "Log only failures.", int(M::LogMode::JustErrors));
    LuaRT::Library(state, "AssetBundleManager", "Loads asset bundles and their assets asynchronously; bundle names are the stored names the manifest lists.")
        .Property(
            "logMode", "How much the manager logs (AssetBundleLogMode).", [] { return int(M::logMode()); }, [](int mode) { M::SetLogMode(M::LogMode(mode)); })
        .Function("LoadAsyncPrefab",
                  "Loads a template from a bundle and calls back with it; when the bundle fails, calls "
                  "failed(folder, error) if given.",
                  [](const std::string& bundle, const std::string& asset, M::LoadAction action,
                     std::optional<LuaRT::Function> failed) {
                      M::LoadAsyncPrefab(bundle, asset, std::move(action));
                      WatchForFailure(bundle, failed);
                  })
        .Function("LoadAsyncSprite",
                  "Loads a sprite of an atlas from a bundle and calls back with it; when the bundle fails, calls "
                  "failed(folder, error) if given.",
                  [](const std::string& bundle, const std::string& asset, const std::string& sprite,
                     M::LoadAction action, std::optional<LuaRT::Function> failed) {
                      M::LoadAsyncSprite(bundle, asset, sprite, std::move(action));
                      WatchForFailure(bundle, failed);
                  })
        .Function("LoadPrefab", "The template of a bundle that is already loaded, or nil.", &M::LoadPrefab)
        .Function("AsyncCallBack", "Calls back on the next frame.", [](M::CallBackAction action) { M::AsyncCallBack(std::move(action)); })
        .Function("LoadAssetBundle", "Starts loading a bundle and its dependencies.", [](const std::string& bundle) { M::LoadAssetBundle(bundle); })
        .Function("IsAssetBundleDownloaded", "The bundle is loaded.", &M::IsAssetBundleDownloaded)
        .Function("UnloadAssetBundle", "Unloads a bundle and the dependencies nothing else needs.", &M::UnloadAssetBundle)
        .Function("Unload", "Unloads every bundle.", &M::Unload)
        .Function("RemapVariantName", "The bundle name with the active variant chosen.", &M::RemapVariantName);
}

} // namespace KWFramework::bind
