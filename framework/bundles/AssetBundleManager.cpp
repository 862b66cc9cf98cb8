/*
 * Loads named asset bundles together with the bundles they depend on, counts references to them,
 * and serves asset, sub-asset and scene requests out of them. A request queues a download and an
 * operation; Update polls the queue once a frame, moves finished downloads into the loaded or
 * failed table, and waiting operations then find their bundle through GetLoadedAssetBundle. The
 * tables are static and shared by all callers, and DependencyIndex mirrors them, so both must
 * change together. Initialize has to run first, because ordinary loads need the manifest it
 * fetches. In simulation mode the bundle tables are bypassed.
 */
#include "framework/bundles/AssetBundleManager.h"

#include "engine/assets/BuiltinResources.h"
#include "engine/assets/Texture.h"
#include "engine/core/Log.h"
#include "engine/core/Trace.h"
#include "engine/io/BundleRequest.h"
#include "framework/boot/AppConst.h"
#include "framework/boot/EventDispatcher.h"
#include "framework/boot/GameEvent.h"
#include "framework/boot/RuntimeEnv.h"
#include "framework/boot/SignedFiles.h"

#include <fmt/format.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

namespace KWFramework {

namespace {

// For every recorded dependency list, how many of its bundles are not loaded
// and how many have failed, and for every bundle the lists that name it; and
// by name, a bundle's record while loaded and whether it failed. Whether a
// bundle counts as available is then one look-up, without walking its list
// or the ordered tables: releasing a bundle with a long chain below it costs
// that list once, not the lists of every bundle of the chain again.
struct DependencyIndex {
    // A failed bundle is normally counted in both fields, since it is not loaded either. A list of
    // three with one loaded, one still downloading and one failed gives missing 2 and failed 1.
    struct Counts {
        int missing = 0;
        int failed = 0;
    };
    struct Name {
        std::shared_ptr<LoadedAssetBundle> loaded; // as in m_LoadedAssetBundles
        bool failed = false;                       // in m_DownloadingErrors
        bool listed = false;                       // in m_Dependencies, with these counts
        std::uint64_t recording = 0;               // which recording of its list
        Counts counts;
    };
    // Entries are created on first mention and stay after a release, so a name absent here has
    // never been loaded, failed or recorded. GetLoadedAssetBundle relies on that to answer null at
    // once.
    std::unordered_map<std::string, Name> names;
    // Dependency -> the bundles whose list named it, each with the number of
    // that recording. Dropping a list only marks it: the entries of an older
    // recording are passed over and cleared when their dependency is next
    // looked at, so a release touches the released bundle's list only.
    std::unordered_map<std::string, std::unordered_map<std::string, std::uint64_t>> listedBy;
    // Only ever counts up, so a number identifies one recording. The first recording gets 1, and
    // the default 0 in Name therefore matches no entry in listedBy.
    std::uint64_t recordings = 0;

    // Leaves the entries in listedBy behind on purpose. ForEachLister drops them later, because
    // listed is false or, after a new recording, because the numbers differ.
    void Forget(const std::string& name)
    {
        Name& n = names[name];
        n.listed = false;
        n.counts = {};
    }
    // Counts are taken once against the tables as they stand now; afterwards Loaded, Released and
    // Failed only adjust them. The tables passed in must therefore already agree with the index
    // when this runs.
    template <typename Loaded, typename Failed>
    void Record(const std::string& name, const std::vector<std::string>& list, const Loaded& loaded,
                const Failed& failed)
    {
        Name& n = names[name];
        n.recording = ++recordings;
        Counts c;
        for (const auto& d : list) {
            // Overwrites the number of an older recording of the same bundle, so a dependency that
            // appears in both lists is not mistaken for a stale one.
            listedBy[d][name] = n.recording;
            c.missing += loaded.contains(d) ? 0 : 1;
            c.failed += failed.contains(d) ? 1 : 0;
        }
        n.listed = true;
        n.counts = c;
    }
    // Applies the change to the counts of the bundles whose current list names the dependency. If
    // a bundle was recorded as 4, forgotten and recorded again as 7, an entry still holding 4 is
    // erased here without touching the new counts.
    template <typename Change>
    void ForEachLister(const std::string& dependency, Change&& change)
    {
        auto it = listedBy.find(dependency);
        if (it == listedBy.end())
            return;
        auto& listers = it->second;
        for (auto lister = listers.begin(); lister != listers.end();) {
            Name& n = names[lister->first];
            if (!n.listed || n.recording != lister->second) {
                lister = listers.erase(lister);
                continue;
            }
            change(n.counts);
            ++lister;
        }
        if (listers.empty())
            listedBy.erase(it);
    }
    // Must be called once per change from not loaded to loaded. A second call would lower missing
    // again, for example from 0 to -1, and the listing bundles would no longer compare equal to 0
    // and stay unavailable.
    void Loaded(const std::string& name, std::shared_ptr<LoadedAssetBundle> record)
    {
        names[name].loaded = std::move(record);
        ForEachLister(name, [](Counts& c) { --c.missing; });
    }
    // The counterpart of Loaded: bundles that list this one become unavailable again until it is
    // loaded anew. The entry itself stays, with an empty record.
    void Released(const std::string& name)
    {
        names[name].loaded.reset();
        ForEachLister(name, [](Counts& c) { ++c.missing; });
    }
    // Call it only when the name is new in m_DownloadingErrors; a repeated call would count the
    // same failure twice in the lists that name it.
    void Failed(const std::string& name)
    {
        names[name].failed = true;
        ForEachLister(name, [](Counts& c) { ++c.failed; });
    }
};

// The one index for the static tables. Code that changes m_LoadedAssetBundles, m_DownloadingErrors
// or m_Dependencies must update it in the same step, since the quick path of GetLoadedAssetBundle
// reads nothing else.
DependencyIndex& Index()
{
    static DependencyIndex index;
    return index;
}

constexpr const char* PREFIX = "[AssetBundleManager] ";
constexpr const char* NOT_INITIALIZED =
    "Please initialize AssetBundleManifest by calling AssetBundleManager.Initialize()";

// Works byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative values, which a plain char can hold for bytes above 127.
std::string ToLower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A bundle name is a path below the downloading folder (and the packed
// content): it may have folders, but it must not be absolute or climb out.
bool StaysInside(std::string_view name)
{
    if (!name.empty() && (name.front() == '/' || name.front() == '\\'))
        return false;
    if (name.size() >= 2 && name[1] == ':')
        return false;
    std::size_t start = 0;
    // The comparison includes size() because a name ending in a slash leaves start there: "ui/"
    // continues with start 3, sees an empty last part and ends through the break.
    while (start <= name.size()) {
        const std::size_t end = name.find_first_of("/\\", start);
        const std::string_view part = name.substr(start, end == std::string_view::npos ? end : end - start);
        if (part == "..")
            return false;
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return true;
}

// Subscribers of overrideBaseDownloadingURL. The list is replaced whole, with
// a compare-and-swap, so subscribing is safe from any thread.
struct OverrideEntry {
    int id;
    AssetBundleManager::OverrideBaseDownloadingURLDelegate callback;
};
using OverrideList = std::vector<OverrideEntry>;

// The pointer held here is never null: it starts as an empty list and ResetStatics stores another
// empty one, so the callers dereference it without a check. A reader that has loaded a list keeps
// that snapshot even while others subscribe.
std::atomic<std::shared_ptr<const OverrideList>>& OverrideBaseDownloadingURL()
{
    static std::atomic<std::shared_ptr<const OverrideList>> list{std::make_shared<const OverrideList>()};
    return list;
}

// Ids start at 1 and are not reset by ResetStatics, so an id kept from before a reset cannot
// remove a later subscriber.
std::atomic<int> s_LastOverrideId{0};

} // namespace

// The bundle is unloaded before the callback runs, so a handler must not expect to use its content
// any more. UnloadAssetBundleInternal calls this after the record has left the tables.
void LoadedAssetBundle::OnUnload()
{
    if (m_AssetBundle)
        m_AssetBundle->Unload(true);
    unload();
}

// ---- settings ---------------------------------------------------------------

void AssetBundleManager::AssetBundleManifestObject(std::shared_ptr<Engine::AssetBundleManifest> manifest)
{
    m_AssetBundleManifest = std::move(manifest);
}

// Gives null for a manifest whose bundle was unloaded, even though the pointer is still held, so
// callers cannot pick up a dead one.
std::shared_ptr<Engine::AssetBundleManifest> AssetBundleManager::GetAssetBundleManifestObject()
{
    return HasManifest() ? m_AssetBundleManifest : nullptr;
}

// The returned id is what RemoveOverrideBaseDownloadingURL takes to find this subscriber again.
int AssetBundleManager::AddOverrideBaseDownloadingURL(OverrideBaseDownloadingURLDelegate callback)
{
    const int id = ++s_LastOverrideId;
    auto& list = OverrideBaseDownloadingURL();
    auto current = list.load();
    std::shared_ptr<const OverrideList> next;
    do {
        auto copy = std::make_shared<OverrideList>(*current);
        // The callback is copied, not moved, because a lost exchange runs the loop again and needs
        // it once more. The failed exchange has by then put the newer list into current, so the
        // other thread's change is kept.
        copy->push_back({id, callback});
        next = std::move(copy);
    } while (!list.compare_exchange_weak(current, next));
    return id;
}

// An id that is not in the list is no error; the list is then replaced by an equal copy.
void AssetBundleManager::RemoveOverrideBaseDownloadingURL(int id)
{
    auto& list = OverrideBaseDownloadingURL();
    auto current = list.load();
    std::shared_ptr<const OverrideList> next;
    do {
        auto copy = std::make_shared<OverrideList>(*current);
        std::erase_if(*copy, [id](const OverrideEntry& e) { return e.id == id; });
        next = std::move(copy);
    } while (!list.compare_exchange_weak(current, next));
}

std::size_t AssetBundleManager::OverrideBaseDownloadingURLCount() { return OverrideBaseDownloadingURL().load()->size(); }

// Errors are written in any mode; warnings and information only when the mode is LogMode::All.
void AssetBundleManager::Log(LogType logType, std::string_view text)
{
    const std::string line = PREFIX + std::string(text);
    switch (logType) {
    case LogType::Error: Engine::Log::Error(line); break;
    case LogType::Warning:
        if (m_LogMode == LogMode::All)
            Engine::Log::Warning(line);
        break;
    case LogType::Info:
        if (m_LogMode == LogMode::All)
            Engine::Log::Info(line);
        break;
    }
}

// Takes both settings, so a player outside the editor works with real bundles whatever the
// simulation flag says. The load and unload methods check this before they touch the tables.
bool AssetBundleManager::IsSimulating() { return RuntimeEnv::IsEditorMode() && RuntimeEnv::IsSimulateAsset(); }

// A manifest released with its bundle (the reboot unloads "PublishAssets")
// counts as none until the next Initialize installs a fresh one.
bool AssetBundleManager::HasManifest() { return m_AssetBundleManifest && !m_AssetBundleManifest->IsUnloaded(); }

std::string AssetBundleManager::RemapVariantName(const std::string& assetBundleName) { return ToLower(assetBundleName); }

void AssetBundleManager::SetSourceAssetBundleURL(const std::string& absolutePath)
{
    // Formed and dropped: bundles are found in the build folder and the app.
    const std::string url = absolutePath.ends_with('/') ? absolutePath : absolutePath + "/";
    (void)url;
}

void AssetBundleManager::SetDevelopmentAssetBundleServer()
{
    if (IsSimulating())
        return;
    auto text = Engine::BuiltinResources::Load<Engine::TextAsset>("AssetBundleServerURL");
    std::string url = text ? text->Text() : std::string();
    const auto first = url.find_first_not_of(" \t\r\n");
    // The length is last minus first plus one: for two spaces, "ab" and a newline, first is 2 and
    // last is 3, which gives 2 characters. Text of white space only has no first position and
    // becomes empty, which is reported below.
    url = first == std::string::npos ? std::string() : url.substr(first, url.find_last_not_of(" \t\r\n") - first + 1);
    if (url.empty()) {
        Log(LogType::Error, "Development Server URL could not be found.");
        return;
    }
    SetSourceAssetBundleURL(url);
}

// ---- bundles ----------------------------------------------------------------

std::shared_ptr<AssetBundleLoadManifestOperation> AssetBundleManager::Initialize()
{
    return Initialize("AssetBundleManifest");
}

// Returns null in simulation mode, where no manifest is needed. Otherwise the caller gets an
// operation that ends once the manifest has been loaded from its bundle or has failed.
std::shared_ptr<AssetBundleLoadManifestOperation> AssetBundleManager::Initialize(
    const std::string& manifestAssetBundleName)
{
    if (RuntimeEnv::IsEditorMode())
        Log(LogType::Info, std::string("Simulation Mode: ") + (IsSimulating() ? "Enabled" : "Disabled"));
    if (IsSimulating())
        return nullptr;
    // Both paths must be set before LoadAssetBundle below, because LoadAssetBundleInternal builds
    // the file path and the URL from them.
    m_DownloadingPath = RuntimeEnv::PatchDataPath();
    m_BaseResPath = RuntimeEnv::AppContentPath(true);
    // A template's fields name bundles as the game project names them; the
    // packer made each such bundle a dependency of the template's own, so it
    // is loaded (and counted) by the time the template loads.
    Engine::AssetBundle::SetReferencedBundleFinder([](const std::string& folder, std::string& error) {
        std::string ignored;
        // The finder receives a folder as the game project writes it, while the tables are keyed
        // by stored bundle names, so the name is converted first. A bundle that is loaded but
        // still lacks a dependency counts as not loaded here too.
        const std::string stored = AppConst::GetABName(folder) + AppConst::ResExtName;
        auto loaded = GetLoadedAssetBundle(stored, ignored);
        if (!loaded || !loaded->m_AssetBundle) {
            error = "the bundle '" + folder + "' is not loaded (is it a dependency of the template's bundle?)";
            return std::shared_ptr<Engine::AssetBundle>();
        }
        return loaded->m_AssetBundle;
    });
    // The flag lets this load pass without a manifest and skips the dependency step, which would
    // need one.
    LoadAssetBundle(manifestAssetBundleName, true);
    auto operation = std::make_shared<AssetBundleLoadManifestOperation>(
        manifestAssetBundleName, Engine::AssetBundleManifest::ASSET_NAME, Engine::AssetType::Manifest);
    // Queued behind the download that LoadAssetBundle may have added, so the frame that finishes
    // the download can already serve this operation.
    m_InProgressOperations.push_back(operation);
    Watch(operation, manifestAssetBundleName, Engine::AssetBundleManifest::ASSET_NAME);
    return operation;
}

// Adds one reference to the bundle and one to each dependency on the manifest's list. The name is
// used as the table key unchanged, so callers bring it into lower case themselves where that is
// needed.
void AssetBundleManager::LoadAssetBundle(const std::string& assetBundleName, bool isLoadingAssetBundleManifest)
{
    if (IsSimulating())
        return;
    if (!isLoadingAssetBundleManifest && !HasManifest()) {
        Log(LogType::Error, NOT_INITIALIZED);
        return;
    }
    const bool isAlreadyProcessed = LoadAssetBundleInternal(assetBundleName);
    if (!isLoadingAssetBundleManifest)
        LoadDependencies(assetBundleName, isAlreadyProcessed);
}

// Returns true when the bundle was already loaded or on its way and only gained a reference, and
// false when this call started the download or refused the name. It does not look up dependencies;
// LoadAssetBundle does that.
bool AssetBundleManager::LoadAssetBundleInternal(const std::string& assetBundleName)
{
    if (auto it = m_LoadedAssetBundles.find(assetBundleName); it != m_LoadedAssetBundles.end()) {
        ++it->second->m_ReferencedCount;
        return true;
    }
    if (auto it = m_LoadingAssetBundles.find(assetBundleName); it != m_LoadingAssetBundles.end()) {
        ++it->second->m_ReferencedCount;
        return true;
    }
    // Names come from scripts and from the manifest; none may reach a file
    // outside the build folder or the packed content. The refusal is
    // recorded like a failed download, so whoever waits for the bundle ends.
    if (!StaysInside(assetBundleName)) {
        const std::string message = fmt::format(
            "Bundle name {} is refused: it is absolute or climbs out of the downloading folder", assetBundleName);
        if (m_DownloadingErrors.emplace(assetBundleName, message).second)
            Index().Failed(assetBundleName);
        Log(LogType::Error, message);
        return false;
    }
    const std::string local = m_DownloadingPath + assetBundleName;
    std::error_code ec;
    // The overload with an error code does not throw. A path that cannot be examined counts as
    // absent, and the copy in the app's content is used.
    const bool fromBuildFolder = std::filesystem::exists(local, ec);
    const std::string url = fromBuildFolder ? "file:///" + local : m_BaseResPath + assetBundleName;
    // The build folder is written by downloads: with the app's signing key a
    // bundle from there opens only signed, else the app's own copy does.
    Engine::BundleRequest::BytesCheck check;
    // Without a signing key, or for the app's own copy, the check stays empty. The lambda holds
    // its own copy of the name because the request keeps the check beyond this call.
    if (fromBuildFolder && SignedFiles::HasKey())
        check = [assetBundleName](std::vector<std::uint8_t> bytes) {
            return SignedFiles::Trusted(assetBundleName, std::move(bytes));
        };
    auto request = Engine::BundleRequest::Get(url, assetBundleName, std::move(check));
    m_InProgressOperations.push_back(std::make_shared<AssetBundleDownloadFromWebOperation>(assetBundleName, request));
    // A placeholder without a bundle. It marks the download as running, so a second request does
    // not start another, and it collects the references taken meanwhile; ProcessFinishedOperation
    // copies its count to the real record.
    m_LoadingAssetBundles[assetBundleName] = std::make_shared<LoadedAssetBundle>(nullptr);
    return false;
}

// Takes the manifest's list as complete: the loop at the end loads the names on it without asking
// for their own dependencies.
void AssetBundleManager::LoadDependencies(const std::string& assetBundleName, bool isAlreadyProcessed)
{
    if (!HasManifest()) {
        Log(LogType::Error, NOT_INITIALIZED);
        return;
    }
    std::vector<std::string> dependencies = m_AssetBundleManifest->GetAllDependencies(assetBundleName);
    if (dependencies.empty())
        return;
    // The tables hold dependencies in lower case, and UnloadAssetBundle later releases them by
    // these recorded names, so they are converted before being stored.
    for (auto& d : dependencies)
        d = ToLower(std::move(d));
    if (!isAlreadyProcessed) {
        auto& recorded = m_Dependencies[assetBundleName];
        Index().Forget(assetBundleName);
        recorded = dependencies;
        // Counts before the loop below requests anything. A list of three with one bundle already
        // loaded starts at missing 2 and reaches 0 as the two downloads finish.
        Index().Record(assetBundleName, recorded, m_LoadedAssetBundles, m_DownloadingErrors);
    }
    // Every load adds a reference to each dependency, whether or not the
    // bundle itself was loaded already.
    for (const auto& d : dependencies)
        LoadAssetBundleInternal(d);
}

// A result means the bundle and its whole recorded list are loaded. Null with an error means a
// failure, and null with an empty error means not available at present. No reference is added, so
// the caller must already hold one through a load.
std::shared_ptr<LoadedAssetBundle> AssetBundleManager::GetLoadedAssetBundle(const std::string& assetBundleName,
                                                                           std::string& error)
{
    // The answer of the walk below, from the index, unless a failure is
    // involved: then which entry answers first decides the message.
    const auto& names = Index().names;
    const auto known = names.find(assetBundleName);
    if (known == names.end()) {
        error.clear();
        return nullptr;
    }
    // Taken when neither the bundle nor a listed dependency has failed. A bundle without a
    // recorded list needs only its own record; otherwise missing must be 0.
    if (const auto& n = known->second; !n.failed && (!n.listed || n.counts.failed == 0)) {
        error.clear();
        if (!n.loaded || !n.listed)
            return n.loaded;
        return n.counts.missing == 0 ? n.loaded : nullptr;
    }
    if (auto it = m_DownloadingErrors.find(assetBundleName); it != m_DownloadingErrors.end()) {
        error = it->second;
        return nullptr;
    }
    error.clear();
    auto loaded = m_LoadedAssetBundles.find(assetBundleName);
    if (loaded == m_LoadedAssetBundles.end())
        return nullptr;
    auto dependencies = m_Dependencies.find(assetBundleName);
    if (dependencies == m_Dependencies.end())
        return loaded->second;
    // With a list of x, still downloading, and y, failed, the walk stops at x and returns null
    // without an error; with y first it returns y's message. The order of the manifest's list
    // therefore matters here.
    for (const auto& d : dependencies->second) {
        if (auto failed = m_DownloadingErrors.find(d); failed != m_DownloadingErrors.end()) {
            error = failed->second;
            return nullptr;
        }
        if (!m_LoadedAssetBundles.contains(d))
            return nullptr;
    }
    return loaded->second;
}

// Looks at the bundle alone. It can be true while GetLoadedAssetBundle still returns null because
// a dependency is on its way.
bool AssetBundleManager::IsAssetBundleDownloaded(const std::string& assetBundleName)
{
    return m_LoadedAssetBundles.contains(assetBundleName);
}

void AssetBundleManager::UnloadAssetBundle(const std::string& assetBundleName)
{
    if (IsSimulating())
        return;
    const std::string name = ToLower(assetBundleName);
    // A copy, because UnloadAssetBundleInternal erases the recorded list when the bundle's last
    // reference goes.
    std::vector<std::string> dependencies;
    if (auto it = m_Dependencies.find(name); it != m_Dependencies.end())
        dependencies = it->second;
    // The bundle goes before its dependencies. Were a dependency released first,
    // GetLoadedAssetBundle would call the bundle unavailable, and its own reference would not be
    // dropped.
    UnloadAssetBundleInternal(name);
    for (const auto& d : dependencies)
        UnloadAssetBundleInternal(d);
}

// Drops one reference of this bundle only and leaves its dependencies alone. The name must match
// the table key exactly, as it is not converted to lower case here.
void AssetBundleManager::Unload(const std::string& assetBundleName)
{
    if (IsSimulating())
        return;
    UnloadAssetBundleInternal(assetBundleName);
}

// Acts only on a bundle that GetLoadedAssetBundle calls available. The shared pointer held here
// keeps the record alive after it leaves the table, so OnUnload can still run on it.
void AssetBundleManager::UnloadAssetBundleInternal(const std::string& assetBundleName)
{
    std::string error;
    auto bundle = GetLoadedAssetBundle(assetBundleName, error);
    if (!bundle)
        return;
    // With two references the first call leaves 1 and returns; the second reaches 0 and goes on to
    // release the bundle.
    if (--bundle->m_ReferencedCount > 0)
        return;
    // Out of the tables first: an unload callback that loads the bundle
    // again starts afresh instead of reviving the record being released.
    m_LoadedAssetBundles.erase(assetBundleName);
    Index().Released(assetBundleName);
    if (auto it = m_Dependencies.find(assetBundleName); it != m_Dependencies.end()) {
        Index().Forget(assetBundleName);
        m_Dependencies.erase(it);
    }
    bundle->OnUnload();
}

// ---- the per-frame step -----------------------------------------------------

void AssetBundleManager::Awake()
{
    if (!m_Host.Get())
        m_Host = this;
}

// Only the host clears the handle, so destroying a second component does not stop the operations.
void AssetBundleManager::OnDestroy()
{
    if (m_Host.Get() == this)
        m_Host = {};
}

void AssetBundleManager::Update()
{
    // The state is static: a second manager component must not advance the
    // operations twice a frame.
    if (m_Host.Get() != this)
        return;
    Engine::Trace::Phase("Bundle operations", [] {
        // Walks by index and holds its own pointer to the operation, since an operation's Update
        // can start loads through GetBundleForOperation, and that appends to this vector and may
        // move its storage.
        for (std::size_t i = 0; i < m_InProgressOperations.size();) {
            auto operation = m_InProgressOperations[i];
            if (operation->Update()) {
                ++i;
                continue;
            }
            // The index stays where it is after an erase: when B of A, B, C ends at index 1, C
            // moves to 1 and is polled next. The operation leaves the queue before its result is
            // processed.
            m_InProgressOperations.erase(m_InProgressOperations.begin() + std::ptrdiff_t(i));
            ProcessFinishedOperation(*operation);
        }
        // Comes after the polling loop, so a failure that arises in this frame is also announced
        // in it.
        ReportEndedOperations();
    });
}

bool AssetBundleManager::IsManifestLoading()
{
    for (const auto& operation : m_InProgressOperations)
        if (dynamic_cast<const AssetBundleLoadManifestOperation*>(operation.get()))
            return true;
    return false;
}

// Returns true when the operation must still make the load itself. It passes that flag to
// GetBundleForOperation, which loads the bundle once a manifest is in place; false means the
// references were taken here.
bool AssetBundleManager::LoadForRequest(const std::string& assetBundleName)
{
    if (!HasManifest() && IsManifestLoading()) {
        Log(LogType::Info, "Loading " + assetBundleName + " once the manifest is in place");
        return true;
    }
    // Without a manifest this is refused as the manager always refused it;
    // the operation then fails unless Initialize starts before its first poll.
    const bool waits = !HasManifest();
    LoadAssetBundle(assetBundleName);
    return waits;
}

// Meant to be polled. A bundle ends the wait, an error ends it as a failure, and null with no
// error means asking again later.
std::shared_ptr<LoadedAssetBundle> AssetBundleManager::GetBundleForOperation(const std::string& assetBundleName,
                                                                            bool& waitsForManifest, std::string& error)
{
    if (waitsForManifest) {
        if (!HasManifest()) {
            if (!IsManifestLoading())
                error = NOT_INITIALIZED;
            return nullptr;
        }
        // Cleared before the load so that it happens once. Otherwise each later poll would add
        // another reference to the bundle and its dependencies, and they would not be released.
        waitsForManifest = false;
        LoadAssetBundle(assetBundleName);
    }
    auto bundle = GetLoadedAssetBundle(assetBundleName, error);
    if (bundle || !error.empty())
        return bundle;
    // Neither available nor failed: it must still be on its way, or it never
    // will be (a script released it, or a dependency, before this load used it).
    const auto coming = [](const std::string& name) {
        return m_LoadedAssetBundles.contains(name) || m_LoadingAssetBundles.contains(name);
    };
    if (!coming(assetBundleName)) {
        error = fmt::format("Bundle {} was released before the load could use it", assetBundleName);
        return nullptr;
    }
    if (auto dependencies = m_Dependencies.find(assetBundleName); dependencies != m_Dependencies.end())
        for (const auto& d : dependencies->second)
            if (!coming(d)) {
                error = fmt::format("Bundle {}, which {} depends on, was released before the load could use it", d,
                                    assetBundleName);
                return nullptr;
            }
    return nullptr;
}

void AssetBundleManager::Watch(std::shared_ptr<AssetBundleLoadOperation> operation, const std::string& assetBundleName,
                               const std::string& assetName)
{
    m_WatchedOperations.push_back({std::move(operation), assetBundleName, assetName});
}

// An operation stays on the watch list until it is done or has an error. Failures are collected
// during the walk and sent as ASSET_LOAD_FAILED events afterwards.
void AssetBundleManager::ReportEndedOperations()
{
    std::vector<AssetLoadFailure> failures;
    std::erase_if(m_WatchedOperations, [&](const WatchedOperation& watched) {
        // The error first: IsDone of a failed operation writes the message
        // to the log, and that is for its waiter to do when it looks.
        std::string error = watched.operation->Error();
        if (error.empty())
            return watched.operation->IsDone();
        failures.push_back({AppConst::BundleFolderOf(watched.assetBundleName), watched.assetBundleName,
                            watched.assetName, std::move(error)});
        return true;
    });
    // Handlers run after the walk: they may well ask for loads again.
    for (auto& failure : failures) {
        // Built before the dispatch because the failure is moved into the event there, which
        // leaves its strings unspecified.
        std::string text = fmt::format("{} of {}: {}", failure.assetName, failure.folder, failure.error);
        EventDispatcher::DispatchEvent(
            GameEvent::ASSET_LOAD_FAILED,
            EventData::Opaque{std::make_shared<AssetLoadFailure>(std::move(failure)), typeid(AssetLoadFailure),
                              std::move(text)});
    }
}

// Only downloads change the tables; other finished operations need nothing more than their removal
// from the queue. The name is a reference into the operation, which Update keeps alive for the
// duration of this call.
void AssetBundleManager::ProcessFinishedOperation(AssetBundleLoadOperation& operation)
{
    auto* download = dynamic_cast<AssetBundleDownloadOperation*>(&operation);
    if (!download)
        return;
    const std::string& name = download->assetBundleName;
    if (!download->error.empty()) {
        // A repeated failure replaces the message but must not reach the index again, or the lists
        // that name this bundle would count it twice.
        auto [it, fresh] = m_DownloadingErrors.try_emplace(name);
        it->second =
            fmt::format("Failed downloading bundle {0} from {1}: {2}", name, download->GetSourceURL(), download->error);
        if (fresh)
            Index().Failed(name);
    } else {
        // Carries over the references taken during the download. If two more loads asked for the
        // bundle meanwhile, its count must include them, or the first unload could release it
        // under the others.
        if (auto placeholder = m_LoadingAssetBundles.find(name); placeholder != m_LoadingAssetBundles.end())
            download->assetBundle->m_ReferencedCount = placeholder->second->m_ReferencedCount;
        auto [it, fresh] = m_LoadedAssetBundles.insert_or_assign(name, download->assetBundle);
        // Only a new entry lowers the missing counts. Replacing an existing record leaves them
        // alone and just exchanges the pointer in the index.
        if (fresh)
            Index().Loaded(name, download->assetBundle);
        else
            Index().names[name].loaded = download->assetBundle;
    }
    // Removed after success and failure alike. After a success the loaded table takes over; after
    // a failure a later load is free to request the bundle again.
    m_LoadingAssetBundles.erase(name);
}

// Routines need a running component. Without one this logs the error and returns null, and the
// callers then start nothing, so their callbacks do not run.
AssetBundleManager* AssetBundleManager::Host()
{
    if (auto* host = m_Host.Get())
        return host;
    Log(LogType::Error, "No AssetBundleManager component is running; the load cannot start");
    return nullptr;
}

// ---- asset-level requests ---------------------------------------------------

std::shared_ptr<AssetBundleLoadAssetOperation> AssetBundleManager::LoadAssetAsync(const std::string& assetBundleName,
                                                                                  const std::string& assetName,
                                                                                  Engine::AssetType type)
{
    const std::string bundle = ToLower(assetBundleName);
    const std::string asset = ToLower(assetName);
    if (IsSimulating()) {
        auto paths = RuntimeEnv::GetAssetPathsFromAssetBundleAndAssetName(bundle, asset);
        if (paths.empty()) {
            Log(LogType::Error, "There is no asset with name \"" + asset + "\" in " + bundle);
            return nullptr;
        }
        return std::make_shared<AssetBundleLoadAssetOperationSimulation>(RuntimeEnv::LoadMainAssetAtPath(paths.front()));
    }
    const bool waits = LoadForRequest(bundle);
    auto operation = std::make_shared<AssetBundleLoadAssetOperationFull>(bundle, asset, type, waits);
    // Appended after LoadForRequest, so a download it queued comes earlier in the vector and is
    // finished before this operation is polled in the same frame.
    m_InProgressOperations.push_back(operation);
    Watch(operation, bundle, asset);
    return operation;
}

// In simulation mode this returns null even when the asset exists; the look-up only serves to log
// a missing one. Callers must handle null.
std::shared_ptr<AssetBundleLoadAssetOperationSubAssets> AssetBundleManager::LoadSubAssetAsync(
    const std::string& assetBundleName, const std::string& assetName, Engine::AssetType type)
{
    const std::string bundle = ToLower(assetBundleName);
    const std::string asset = ToLower(assetName);
    if (IsSimulating()) {
        if (RuntimeEnv::GetAssetPathsFromAssetBundleAndAssetName(bundle, asset).empty())
            Log(LogType::Error, "There is no asset with name \"" + asset + "\" in " + bundle);
        return nullptr;
    }
    const bool waits = LoadForRequest(bundle);
    auto operation = std::make_shared<AssetBundleLoadAssetOperationSubAssetsFull>(bundle, asset, type, waits);
    m_InProgressOperations.push_back(operation);
    Watch(operation, bundle, asset);
    return operation;
}

// Unlike asset names, the level name is passed on as given; only the bundle name is lowered, and
// that only outside simulation mode. In simulation a missing scene still returns an operation,
// with nothing pending.
std::shared_ptr<AssetBundleLoadOperation> AssetBundleManager::LoadLevelAsync(const std::string& assetBundleName,
                                                                            const std::string& levelName,
                                                                            bool isAdditive)
{
    Log(LogType::Info, "Loading " + levelName + " from " + assetBundleName + " bundle");
    if (IsSimulating()) {
        auto paths = RuntimeEnv::GetAssetPathsFromAssetBundleAndAssetName(assetBundleName, levelName);
        std::shared_ptr<Engine::AsyncOperation> pending;
        if (paths.empty())
            Engine::Log::Error("There is no scene with name \"" + levelName + "\" in " + assetBundleName);
        else
            pending = isAdditive ? RuntimeEnv::LoadLevelAdditiveAsyncInPlayMode(paths.front())
                                 : RuntimeEnv::LoadLevelAsyncInPlayMode(paths.front());
        return std::make_shared<AssetBundleLoadLevelSimulationOperation>(std::move(pending));
    }
    const std::string bundle = ToLower(assetBundleName);
    const bool waits = LoadForRequest(bundle);
    auto operation = std::make_shared<AssetBundleLoadLevelOperation>(bundle, levelName, isAdditive, waits);
    m_InProgressOperations.push_back(operation);
    Watch(operation, bundle, levelName);
    return operation;
}

// ---- loads that call back ---------------------------------------------------

Engine::Routine AssetBundleManager::OnLoadAssetBundle(std::string assetBundleName, std::string assetName,
                                                      LoadAction action, Engine::AssetType type, FailedAction failed)
{
    auto request = LoadAssetAsync(ToLower(assetBundleName), assetName, type);
    if (!request)
        co_return;
    // Done before the wait, since the operation may fail while this routine is suspended.
    if (failed)
        request->HandleFailure();
    co_await request->WaitDone();
    std::shared_ptr<Engine::Object> asset = request->GetAsset<Engine::Object>();
    const std::string error = request->Error();
    // A failure the script's callback handles is the script's to report;
    // without one it is an error of the routine, as the engine logs it.
    if (!error.empty() && failed) {
        failed(AppConst::BundleFolderOf(assetBundleName), error);
        co_return;
    }
    // Reached with a null asset when no failure callback was given, and also when the load
    // reported no error but found nothing; the second case throws even if a failure callback
    // exists.
    if (!asset)
        throw std::runtime_error(PREFIX + (error.empty() ? fmt::format("No asset {} of type {} was loaded from {}",
                                                                       assetName, Engine::AssetTypeName(type),
                                                                       AppConst::BundleFolderOf(ToLower(assetBundleName)))
                                                         : error));
    // A plain texture reaches scripts as a sprite of its full size; a
    // texture of a derived kind goes as it is.
    if (typeid(*asset) == typeid(Engine::Texture)) {
        auto texture = std::static_pointer_cast<Engine::Texture>(asset);
        // A texture of 256 by 128 gives the rectangle 0, 0, 256, 128, so the sprite covers all of
        // it.
        const Engine::Rect whole{0.0f, 0.0f, float(texture->Width()), float(texture->Height())};
        asset = Engine::Sprite::Create(texture, whole, Engine::Vector2(0.5f, 0.5f));
    }
    if (action)
        action(asset);
}

// Loads the sub-assets of a sheet and hands over the one called spriteName. If LoadSubAssetAsync
// returns null, as it does in simulation mode, the routine ends without calling back.
Engine::Routine AssetBundleManager::OnLoadAssetBundleMultipleSprite(std::string assetBundleName,
                                                                    std::string assetName, std::string spriteName,
                                                                    LoadAction action, Engine::AssetType type,
                                                                    FailedAction failed)
{
    auto request = LoadSubAssetAsync(ToLower(assetBundleName), assetName, type);
    if (!request)
        co_return;
    if (failed)
        request->HandleFailure();
    co_await request->WaitDone();
    const bool handled = failed && !request->Error().empty();
    // Here a failure reaches both callbacks: failed gets the error, and action then gets null if
    // there are no assets. OnLoadAssetBundle calls only failed in that case.
    if (handled)
        failed(AppConst::BundleFolderOf(assetBundleName), request->Error());
    const auto& assets = request->GetAsset();
    if (!assets && handled) {
        // Handled: the callback hears of it as of a missing sheet.
        if (action)
            action(nullptr);
        co_return;
    }
    if (!assets)
        throw std::runtime_error(fmt::format("{}No sprites of {} were loaded from {}", PREFIX, assetName,
                                             ToLower(assetBundleName)));
    std::shared_ptr<Engine::Object> found;
    // The loop does not stop at a match, so of several resources with the same name the last one
    // is used. With no match, action receives null rather than an error.
    for (const auto& asset : *assets) {
        const auto* resource = dynamic_cast<const Engine::Resource*>(asset.get());
        if (resource && resource->Name() == spriteName)
            found = asset;
    }
    if (action)
        action(found);
}

// Waits for the next frame first, so the action does not run inside the call to AsyncCallBack.
Engine::Routine AssetBundleManager::OnCallBack(CallBackAction action)
{
    co_await Engine::NextFrame{};
    if (action)
        action();
}

void AssetBundleManager::LoadAsyncPrefab(const std::string& assetBundleName, const std::string& assetName,
                                         LoadAction action, FailedAction failed)
{
    if (auto* host = Host())
        host->StartRoutine(OnLoadAssetBundle(assetBundleName, assetName, std::move(action), Engine::AssetType::Object,
                                             std::move(failed)));
}

void AssetBundleManager::LoadAsyncSprite(const std::string& assetBundleName, const std::string& assetName,
                                         const std::string& spriteName, LoadAction action, FailedAction failed)
{
    if (auto* host = Host())
        host->StartRoutine(OnLoadAssetBundleMultipleSprite(assetBundleName, assetName, spriteName, std::move(action),
                                                           Engine::AssetType::Sprite, std::move(failed)));
}

// Loads without handing the asset to anyone. With no failure callback either, a failed load ends
// as an exception in the routine.
void AssetBundleManager::LoadPrefab(const std::string& assetBundleName, const std::string& assetName)
{
    if (auto* host = Host())
        host->StartRoutine(OnLoadAssetBundle(assetBundleName, assetName, nullptr, Engine::AssetType::Template));
}

void AssetBundleManager::AsyncCallBack(CallBackAction action)
{
    if (auto* host = Host())
        host->StartRoutine(OnCallBack(std::move(action)));
}

// Returns the manager to its state before Initialize. The records are dropped without a call to
// OnUnload, so unload callbacks do not run from here.
void AssetBundleManager::ResetStatics()
{
    m_LogMode = LogMode::All;
    m_ActiveVariants.clear();
    m_AssetBundleManifest.reset();
    m_DownloadingPath.clear();
    m_BaseResPath.clear();
    m_LoadedAssetBundles.clear();
    m_LoadingAssetBundles.clear();
    m_DownloadingErrors.clear();
    m_InProgressOperations.clear();
    m_Dependencies.clear();
    m_WatchedOperations.clear();
    // Has to be emptied along with the tables it mirrors; a record left in it would still be
    // returned by GetLoadedAssetBundle.
    Index() = {};
    m_Host = {};
    OverrideBaseDownloadingURL().store(std::make_shared<const OverrideList>());
}

} // namespace KWFramework
