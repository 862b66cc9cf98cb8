// AssetBundleManager as scripts see it. Bundle names are the stored names the
// manifest lists: AppConst.GetABName(folder) .. AppConst.ResExtName.
//   local name = AppConst.GetABName("ui/main") .. AppConst.ResExtName
//   AssetBundleManager.LoadAsyncPrefab(name, "PanelMain", function(prefab)
//       prefab:Instantiate(SceneObject.FindWithTag("Canvas").transform)
//   end, function(folder, err) print("cannot load " .. folder .. ": " .. err) end)
//   AssetBundleManager.LoadAsyncSprite(atlas, "atlas", "icon_star", function(sprite) ... end)
//   AssetBundleManager.AsyncCallBack(function() ... end)   -- next frame
//   AssetBundleManager.UnloadAssetBundle(name)
//
// The operations the asset-level requests return are awaited in a coroutine:
//   StartCoroutine(function()
//       local op = AssetBundleManager.LoadAssetAsync(name, "Intro", AssetType.Text)
//       Yield(op)
//       if op.error == "" then print(op:GetAsset().text) end
//   end)
//
// What a script subscribes here (overrideBaseDownloadingURL, a bundle's
// unload) leaves with the state: a reboot's new scripts do not inherit the
// old ones' functions.
#include "luart/Binder.h"
#include "luart/Coroutines.h"

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/assets/AssetBundle.h"
#include "engine/assets/Resource.h"
#include "engine/scene/Scene.h"
#include "framework/bundles/AssetBundleManager.h"
#include "framework/lua/bind/Bindings.h"

namespace KWFramework::bind {

namespace {

using M = AssetBundleManager;
using UnloadCallbacks = MulticastCallback<>;

// overrideBaseDownloadingURL as scripts hold it: the subscriptions are the
// manager's, this is only the handle to them.
struct DownloadingURLSubscribers {};

// The ids this script state got back from its Add calls. The manager's tables are static and
// shared by all states, so closing one state has to take out its own subscriptions by id and leave
// the rest in place. BindAssetBundleManager makes one of these for the state it binds.
struct StateSubscriptions {
    std::vector<int> overrides;
    // Weak, so a subscription does not keep a bundle's record alive. The id means something only
    // together with its own callback list, since each list counts from 1 by itself: two bundles
    // can both hand out id 1.
    std::vector<std::pair<std::weak_ptr<UnloadCallbacks>, int>> unloads;

    // Run when the state closes. It calls the manager and the callback lists directly, not the
    // script-facing Remove, so the vectors being walked do not change under the loops.
    void RemoveAll()
    {
        for (int id : overrides)
            M::RemoveOverrideBaseDownloadingURL(id);
        // A record that is gone took its callbacks with it, so a pointer that no longer locks
        // needs no work. While it is locked, the whole record stays alive until Remove returns.
        for (const auto& [weak, id] : unloads)
            if (auto callbacks = weak.lock())
                callbacks->Remove(id);
        // Both lists are emptied so that a second call would find nothing to remove.
        overrides.clear();
        unloads.clear();
    }
};

// A failure callback from a script; nothing happens once its state closed.
M::FailedAction ToFailedAction(const std::optional<LuaRT::Function>& failed)
{
    // Two cases give an empty action: the script left the argument out, or it passed a function
    // value that holds nothing. The manager tells "no failure callback" by that emptiness, so a
    // wrapper around an empty function would hide it.
    if (!failed || !*failed)
        return {};
    // The function is captured by copy because the load can fail many frames after the binding
    // call has returned. The state may have closed by then, so the check has to come before the
    // call into it.
    return [fn = *failed](const std::string& folder, const std::string& error) {
        if (fn.IsStateOpen())
            fn.Call(folder, error);
    };
}

// A free function in the form Awaitable is given at the end of BindOperations. It asks through the
// base class, so one function serves the asset, sub-asset, manifest and scene operations alike.
bool OperationIsDone(AssetBundleLoadOperation& operation) { return operation.IsDone(); }

// Binds the asset type enum and the two engine classes that scripts meet through the manager: the
// manifest, and the bundle inside a loaded record.
void BindAssets(LuaRT::State& state)
{
    using Engine::AssetType;
    // The values are the AssetType enumerators themselves, not ints, so the loads and GetAsset
    // further down can take a std::optional<AssetType> straight from a script and tell a missing
    // type from Object.
    LuaRT::Enum(state, "AssetType", "What an asset load asks for; Object takes any asset.")
        .Value("Object", "Any asset.", AssetType::Object)
        .Value("Text", "A text or binary asset (TextAsset).", AssetType::Text)
        .Value("Texture", "A texture (Texture).", AssetType::Texture)
        .Value("Sprite", "A sprite; a texture asked for as a sprite gives its first sprite.", AssetType::Sprite)
        .Value("Template", "A scene object tree (Template).", AssetType::Template)
        .Value("Manifest", "The bundle manifest (AssetBundleManifest).", AssetType::Manifest)
        .Value("Shader", "A shader.", AssetType::Shader)
        .Value("Material", "A material.", AssetType::Material)
        .Value("Font", "A font.", AssetType::Font)
        .Value("Mesh", "A mesh.", AssetType::Mesh)
        .Value("AudioClip", "A sound (AudioClip).", AssetType::AudioClip)
        .Value("AnimationClip", "An animation clip (AnimationClip).", AssetType::AnimationClip);

    using Engine::AssetBundleManifest;
    LuaRT::Class<AssetBundleManifest>(state, "AssetBundleManifest",
                                      "The dependencies of every bundle of a build, from the manifest bundle.")
        .Base<Engine::Resource>()
        .Method("GetAllAssetBundles", "Every bundle the manifest lists.", &AssetBundleManifest::GetAllAssetBundles)
        .Method("GetDirectDependencies", "The bundles a bundle names itself, in order.",
                [](const AssetBundleManifest& m, const std::string& bundle) { return m.GetDirectDependencies(bundle); })
        .Method("GetAllDependencies", "Direct and indirect dependencies of a bundle, each once.",
                [](const AssetBundleManifest& m, const std::string& bundle) { return m.GetAllDependencies(bundle); });

    using Engine::AssetBundle;
    // Reached from a record's m_AssetBundle. LoadAsset goes directly to the engine bundle and not
    // through the manager, so it adds no reference: the bundle stays loaded only as long as
    // references taken by the manager's own loads hold it.
    LuaRT::Class<AssetBundle>(state, "AssetBundle", "A loaded bundle file: named assets and scenes.")
        .Property("name", "The bundle's name.", &AssetBundle::Name)
        .Property("isUnloaded", "The bundle has been released.", &AssetBundle::IsUnloaded)
        .Method("Contains", "The bundle holds an asset of exactly that name.",
                [](const AssetBundle& b, const std::string& name) { return b.Contains(name); })
        .Method("GetAllAssetNames", "The names of its assets.", &AssetBundle::AssetNames)
        .Method("GetAllScenePaths", "The names of its scenes.", &AssetBundle::SceneNames)
        .Method("LoadAsset", "The asset of that name and type (default any) at once, or nil.",
                [](AssetBundle& b, const std::string& name, std::optional<AssetType> type) {
                    // A missing type becomes Object, so LoadAsset("Intro") takes an asset of that
                    // name whatever its kind, while LoadAsset("Intro", AssetType.Text) accepts a
                    // text asset alone.
                    return b.Load(name, type.value_or(AssetType::Object));
                });
}

// The Add and Remove lambdas keep the raw subscriptions pointer. The object is owned by the close
// handler set in BindAssetBundleManager, so it outlives this call, but the lambdas must not be
// used once that handler has been destroyed.
void BindRecords(LuaRT::State& state, StateSubscriptions* subscriptions)
{
    // Add takes self as a shared_ptr and not as a reference, because the weak pointer stored for
    // the state's close can only be made from shared ownership.
    LuaRT::Class<UnloadCallbacks>(state, "UnloadCallbacks", "Functions called after a bundle is released.")
        .Method("Add", "Adds fn(); returns the id to remove it with.",
                [subscriptions](std::shared_ptr<UnloadCallbacks> self, LuaRT::Function fn) {
                    // Checked before anything is stored, so a rejected call uses up no id and
                    // leaves no entry to clean up.
                    if (!fn)
                        throw LuaRT::LuaError("a function is needed");
                    // RemoveAll alone does not cover every case. MulticastCallback calls from a
                    // copy of its list, so if an earlier callback closes this state, a function
                    // already removed from the real list is still reached in the copy. The open
                    // check then makes that call do nothing.
                    const int id = self->Add([fn] {
                        if (fn.IsStateOpen())
                            fn.Call();
                    });
                    // This entry stays even when the script later removes the id itself. Removing
                    // it again at close matches nothing, and as ids count upwards it cannot hit a
                    // later subscriber: after Add gives 1 and 2 and Remove(1), the next Add gives
                    // 3.
                    subscriptions->unloads.emplace_back(self, id);
                    return id;
                })
        .Method("Remove", "Removes the function Add returned the id of.",
                [](UnloadCallbacks& self, int id) { self.Remove(id); })
        .Property("isEmpty", "No function is added.", &UnloadCallbacks::Empty);

    // The properties have getters alone, so scripts can watch the count but not set it. The unload
    // getter returns a shared_ptr that points at the member but shares ownership of the whole
    // record. A script that keeps the callbacks object therefore keeps the record alive too, even
    // after the manager has dropped it from its tables.
    LuaRT::Class<LoadedAssetBundle>(state, "LoadedAssetBundle",
                                    "A bundle in the manager's tables, with its reference count.")
        .Property("m_AssetBundle", "The engine bundle; nil while it downloads.",
                  [](const LoadedAssetBundle& b) { return b.m_AssetBundle; })
        .Property("m_ReferencedCount", "References held (read-only: loads and unloads change it).",
                  [](const LoadedAssetBundle& b) { return b.m_ReferencedCount; })
        .Property("unload", "The functions called after the bundle is released.",
                  [](std::shared_ptr<LoadedAssetBundle> b) { return std::shared_ptr<UnloadCallbacks>(b, &b->unload); });

    // The handle has no data, and each read of overrideBaseDownloadingURL makes a new one. Two
    // handles act on the same subscriptions, and dropping a handle unsubscribes nothing. The count
    // comes from the manager and can be larger than this state's own list.
    LuaRT::Class<DownloadingURLSubscribers>(
        state, "DownloadingURLSubscribers",
        "The subscribers of overrideBaseDownloadingURL: kept, but bundles are found without asking them.")
        .Method("Add", "Subscribes fn(bundleName) -> url; returns the id to remove it with.",
                [subscriptions](DownloadingURLSubscribers&, LuaRT::Function fn) {
                    // As with the unload callbacks, an empty function is refused before the
                    // manager hands out an id.
                    if (!fn)
                        throw LuaRT::LuaError("a function is needed");
                    // The manager stores this wrapper in static state that outlives the script
                    // state, hence the copy of fn and the open check inside.
                    const int id = M::AddOverrideBaseDownloadingURL([fn](const std::string& bundle) -> std::string {
                        // The delegate has to return a string in either case, so a closed state
                        // answers with an empty one.
                        return fn.IsStateOpen() ? fn.Call<std::string>(bundle) : std::string();
                    });
                    // Remembered so that RemoveAll can unsubscribe it when the state closes.
                    subscriptions->overrides.push_back(id);
                    return id;
                })
        .Method("Remove", "Unsubscribes the function Add returned the id of.",
                [subscriptions](DownloadingURLSubscribers&, int id) {
                    M::RemoveOverrideBaseDownloadingURL(id);
                    // The id is dropped here as well, so the close does not ask the manager to
                    // remove it a second time. An id this state did not add is not in the list,
                    // and the list then stays as it is.
                    std::erase(subscriptions->overrides, id);
                })
        .Property("count", "Subscribers, from every script state.",
                  [](const DownloadingURLSubscribers&) { return double(M::OverrideBaseDownloadingURLCount()); });

    // Each getter returns a copy of its string, so what a script reads stays good after the
    // failure object is gone, and nothing it does changes what other listeners on the event bus
    // see.
    LuaRT::Class<AssetLoadFailure>(state, "AssetLoadFailure", "What GameEvent.ASSET_LOAD_FAILED carries.")
        .Property("folder", "The bundle folder as the game project names it (the stored name when unknown).",
                  [](const AssetLoadFailure& f) { return f.folder; })
        .Property("assetBundleName", "The stored bundle name the load was asked with, lower-cased.",
                  [](const AssetLoadFailure& f) { return f.assetBundleName; })
        .Property("assetName", "The asset, sprite sheet or scene asked for.",
                  [](const AssetLoadFailure& f) { return f.assetName; })
        .Property("error", "Why it failed.", [](const AssetLoadFailure& f) { return f.error; });
}

// Repeats the C++ inheritance of the operations with Base, so that IsDone, error and progress are
// bound once on the root class and the types below it add only what is their own.
void BindOperations(LuaRT::State& state)
{
    using Op = AssetBundleLoadOperation;
    // Since error is also empty while the load runs, an empty error means success only once IsDone
    // has returned true. A script that polls has to test IsDone first and read error after it.
    LuaRT::Class<Op>(state, "AssetBundleLoadOperation",
                     "A load that takes frames; a coroutine can Yield(op) on it, or poll IsDone.")
        .Method("IsDone", "The result is ready, or the load has failed.", &Op::IsDone)
        .Method("Update", "What the manager calls once a frame; true while the operation still needs it.", &Op::Update)
        .Method("MoveNext", "As an enumerator: true while the operation is still running.", &Op::MoveNext)
        .Method("Reset", "As an enumerator: does nothing.", &Op::Reset)
        .Property("Current", "As an enumerator: always nil.", [](const Op&) { return nullptr; })
        .Property("error", "Why the load failed; empty while it runs and once it succeeded.", &Op::Error)
        .Property("progress", "How far the load has come, from 0 to 1.", &Op::Progress);

    using AssetOp = AssetBundleLoadAssetOperation;
    // The common base of the simulated and the bundle-backed load. LoadAssetAsync returns this
    // type, so a script uses the result the same way whichever of the two it got.
    LuaRT::Class<AssetOp>(state, "AssetBundleLoadAssetOperation", "The load of one asset.")
        .Base<Op>()
        .Method("GetAsset", "The loaded asset, nil until done or when none loaded; with a type, nil unless it is one.",
                [](const AssetOp& op, std::optional<Engine::AssetType> type) -> std::shared_ptr<Engine::Object> {
                    // Fetched once, so the type test and the returned value concern the same
                    // object.
                    auto asset = op.GetAssetObject();
                    // The null test comes first because IsAssetOfType is given the dereferenced
                    // asset. The type only filters what is handed back and does not reload
                    // anything: if a Template was loaded, GetAsset(AssetType.Texture) gives nil
                    // although error is empty, and a later GetAsset() still gives the template.
                    if (asset && type && !Engine::IsAssetOfType(*asset, *type))
                        return nullptr;
                    return asset;
                });
    LuaRT::Class<AssetBundleLoadAssetOperationSimulation>(state, "AssetBundleLoadAssetOperationSimulation",
                                                          "An asset the editor hands over at once.")
        .Base<AssetOp>();
    LuaRT::Class<AssetBundleLoadAssetOperationFull>(state, "AssetBundleLoadAssetOperationFull",
                                                    "An asset loaded from its bundle once the bundle is in.")
        .Base<AssetOp>();
    // Being a full asset operation, it can be awaited with Yield like any other load. Initialize
    // returns nil while the editor simulates assets, so a script has to test the result before
    // yielding on it.
    LuaRT::Class<AssetBundleLoadManifestOperation>(state, "AssetBundleLoadManifestOperation",
                                                   "Loads the manifest of the manifest bundle and installs it.")
        .Base<AssetBundleLoadAssetOperationFull>();

    using SubOp = AssetBundleLoadAssetOperationSubAssets;
    // Derives from the root operation and not from the single-asset one, because its GetAsset has
    // another shape: it returns an array and takes no type. The type is settled when
    // LoadSubAssetAsync is called.
    LuaRT::Class<SubOp>(state, "AssetBundleLoadAssetOperationSubAssets", "The load of an asset with its sub-assets.")
        .Base<Op>()
        .Method("GetAsset", "The asset and its sub-assets of the type (an array), or nil until done or when failed.",
                [](const SubOp& op) { return op.GetAsset(); });
    LuaRT::Class<AssetBundleLoadAssetOperationSubAssetsSimulation>(
        state, "AssetBundleLoadAssetOperationSubAssetsSimulation", "Sub-assets the editor hands over at once.")
        .Base<SubOp>();
    LuaRT::Class<AssetBundleLoadAssetOperationSubAssetsFull>(
        state, "AssetBundleLoadAssetOperationSubAssetsFull", "Sub-assets loaded from their bundle once it is in.")
        .Base<SubOp>();

    // The scene operations also sit directly under the root. They produce no asset object, so they
    // have no GetAsset, and a script learns the outcome from IsDone and error.
    LuaRT::Class<AssetBundleLoadLevelSimulationOperation>(state, "AssetBundleLoadLevelSimulationOperation",
                                                          "A scene the editor loads.")
        .Base<Op>();
    // Request stays nil while the bundle and its dependencies are still coming in, since the scene
    // load starts after them. Scripts have to expect nil right after LoadLevelAsync.
    LuaRT::Class<AssetBundleLoadLevelOperation>(state, "AssetBundleLoadLevelOperation",
                                                "A scene loaded from its bundle once the bundle is in.")
        .Base<Op>()
        .Property("Request", "The scene load once started, else nil.",
                  [](const AssetBundleLoadLevelOperation& op) { return op.Request(); });

    // Makes Yield(op) wait until OperationIsDone returns true. A failed load counts as done too,
    // so the coroutine resumes instead of hanging, and the script must look at op.error before it
    // uses the result.
    LuaRT::Awaitable<Op>(&OperationIsDone);
}

} // namespace

// Binds everything here into one script state. The bound functions act on the manager's static
// state, so several states, or one after another, work on the same bundles and counts. Closing a
// state takes back its subscriptions through RemoveAll, which gives back no bundle references:
// those still need their UnloadAssetBundle calls.
void BindAssetBundleManager(LuaRT::State& state)
{
    auto subscriptions = std::make_shared<StateSubscriptions>();
    // The captured shared_ptr keeps the subscriptions alive after this function returns. Without
    // it, the raw pointer passed to BindRecords would dangle at the first Add from a script.
    state.OnClose([subscriptions] { subscriptions->RemoveAll(); });

    BindAssets(state);
    BindRecords(state, subscriptions.get());
    BindOperations(state);

    // Given as ints because the logMode property below reads and writes ints. A script can then
    // compare them directly: with errors only, logMode == AssetBundleLogMode.JustErrors compares 1
    // with 1.
    LuaRT::Enum(state, "AssetBundleLogMode", "How much the bundle manager logs.")
        .Value("All", "Information, warnings and errors.", int(M::LogMode::All))
        .Value("JustErrors", "Errors only.", int(M::LogMode::JustErrors));
    // Mostly static members, so scripts call them on the class without finding the component. The
    // static properties set process-wide values: a log mode, variant list or manifest set by one
    // state is still in force for the next one.
    LuaRT::Class<M>(state, "AssetBundleManager",
                    "Loads asset bundles and their assets asynchronously; bundle names are the stored names the "
                    "manifest lists. A failed load raises GameEvent.ASSET_LOAD_FAILED.")
        .Base<Engine::Component>()
        .StaticProperty(
            "logMode", "How much the manager logs (AssetBundleLogMode).", [] { return int(M::logMode()); },
            [](int mode) { M::SetLogMode(M::LogMode(mode)); })
        .StaticProperty(
            "ActiveVariants", "Variant names, kept for scripts; bundles are found without them.",
            [] { return M::ActiveVariants(); }, [](std::vector<std::string> v) { M::SetActiveVariants(std::move(v)); })
        .StaticProperty(
            "AssetBundleManifestObject",
            "The manifest in force (nil when none); setting it installs a manifest as the manifest load does.",
            [] { return M::GetAssetBundleManifestObject(); },
            [](std::shared_ptr<Engine::AssetBundleManifest> manifest) { M::AssetBundleManifestObject(std::move(manifest)); })
        .StaticProperty(
            "overrideBaseDownloadingURL", "Subscribe with :Add(fn) and unsubscribe with :Remove(id).",
            [] { return std::make_shared<DownloadingURLSubscribers>(); }, [](LuaRT::Value) {
                // The setter exists for this message alone. It takes a plain LuaRT::Value so that
                // an assignment of any type arrives here and gets the hint, instead of failing
                // earlier on a type conversion.
                throw LuaRT::LuaError("overrideBaseDownloadingURL is subscribed to with :Add(fn), not assigned");
            })
        .Static("Initialize",
                "Loads the manifest bundle (default \"AssetBundleManifest\") and returns the operation that installs "
                "its manifest; nil while the editor simulates assets.",
                [](std::optional<std::string> name) {
                    // Without a name the overload with no parameters is called, so the default
                    // name is kept in the manager and not repeated here.
                    return name ? M::Initialize(*name) : M::Initialize();
                })
        .Static("GetLoadedAssetBundle",
                "The record of a bundle that is loaded with all its dependencies, else nil; and the download error "
                "of the bundle or a dependency, else nil. The name as stored (not lower-cased).",
                [](const std::string& bundle) {
                    // Filled in by the call below and turned into the second Lua result.
                    std::string error;
                    auto loaded = M::GetLoadedAssetBundle(bundle, error);
                    // An empty error becomes nil so that scripts can test it directly. There are
                    // three outcomes: a record and nil when all is loaded, nil and a message when
                    // a download failed, and nil with nil when the bundle is still on its way or
                    // was not asked for.
                    return std::make_tuple(loaded, error.empty() ? std::nullopt : std::optional<std::string>(error));
                })
        .Static("LoadAssetAsync",
                "Starts loading an asset of the type (default any) and returns the operation; nil while the editor "
                "simulates and finds no such asset.",
                [](const std::string& bundle, const std::string& asset, std::optional<Engine::AssetType> type) {
                    // With no type given the load asks for Object. The script can still narrow the
                    // result afterwards by passing a type to the operation's GetAsset.
                    return M::LoadAssetAsync(bundle, asset, type.value_or(Engine::AssetType::Object));
                })
        .Static("LoadSubAssetAsync",
                "Starts loading an asset with its sub-assets of the type (default any) and returns the operation; nil "
                "while the editor simulates.",
                [](const std::string& bundle, const std::string& asset, std::optional<Engine::AssetType> type) {
                    // The type matters more here than for a single asset, as the returned array
                    // has no later filter. For the sprites of a sheet a script should pass
                    // AssetType.Sprite, because the default Object lets in assets of other kinds
                    // as well.
                    return M::LoadSubAssetAsync(bundle, asset, type.value_or(Engine::AssetType::Object));
                })
        .Static("LoadLevelAsync",
                "Starts loading a scene of a bundle, beside the open scenes when isAdditive is true, replacing them "
                "otherwise; returns the operation.",
                [](const std::string& bundle, const std::string& level, std::optional<bool> isAdditive) {
                    // Leaving isAdditive out means false, so LoadLevelAsync(bundle, level)
                    // replaces the open scenes. A script that wants to keep them has to pass true.
                    return M::LoadLevelAsync(bundle, level, isAdditive.value_or(false));
                })
        .Static("LoadAsyncPrefab",
                "Loads any asset of a bundle and calls action(asset); when the load fails, calls failed(folder, "
                "error) instead if given.",
                [](const std::string& bundle, const std::string& asset, M::LoadAction action,
                   std::optional<LuaRT::Function> failed) {
                    // failed arrives as an optional Lua function and not as a FailedAction, so
                    // that scripts may leave it out and ToFailedAction can add its check for a
                    // closed state. On failure action is not called, so a script that passes no
                    // failed hears nothing through its callbacks.
                    M::LoadAsyncPrefab(bundle, asset, std::move(action), ToFailedAction(failed));
                })
        .Static("LoadAsyncSprite",
                "Loads the sprites of an asset and calls action(sprite) with the last one named spriteName (nil when "
                "none is); when the load fails, failed(folder, error) is called first if given.",
                [](const std::string& bundle, const std::string& asset, const std::string& sprite,
                   M::LoadAction action, std::optional<LuaRT::Function> failed) {
                    // Unlike LoadAsyncPrefab, both callbacks can run for one request. If the sheet
                    // is missing from the bundle, failed(folder, error) runs and then action(nil).
                    // If the sheet loads but has no sprite named "icon_star", only action(nil)
                    // runs, so action must accept nil.
                    M::LoadAsyncSprite(bundle, asset, sprite, std::move(action), ToFailedAction(failed));
                })
        .Static("LoadPrefab",
                "Loads a template without a callback; its references stay until UnloadAssetBundle.", &M::LoadPrefab)
        .Static("AsyncCallBack", "Calls action() on the next frame.",
                [](M::CallBackAction action) { M::AsyncCallBack(std::move(action)); })
        .Static("LoadAssetBundle", "Starts loading a bundle and its dependencies, one reference each; the name as stored.",
                [](const std::string& bundle) { M::LoadAssetBundle(bundle); })
        .Static("IsAssetBundleDownloaded", "The bundle is loaded (its dependencies may not be).",
                &M::IsAssetBundleDownloaded)
        .Static("UnloadAssetBundle",
                "Releases one reference of the bundle and of each of its dependencies; each is unloaded at zero.",
                &M::UnloadAssetBundle)
        .Static("Unload", "Releases one reference of that bundle only, the name as stored.", &M::Unload)
        .Static("RemapVariantName", "The bundle name lower-cased (variants are not consulted).", &M::RemapVariantName)
        .Static("SetSourceAssetBundleURL",
                "Forms the URL of a bundle server from a folder; bundles are still found in the build folder and "
                "the app.",
                &M::SetSourceAssetBundleURL)
        .Static("SetDevelopmentAssetBundleServer",
                "Reads the built-in text resource \"AssetBundleServerURL\" and passes it to SetSourceAssetBundleURL; "
                "logs an error when it is missing or empty.",
                &M::SetDevelopmentAssetBundleServer);
}

} // namespace KWFramework::bind
