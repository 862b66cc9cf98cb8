// The bundle manager: where bundles come from, reference counts with
// dependencies, recorded failures, the log mode and the manifest's lifecycle.
#include "BundleFixture.h"

#include "framework/boot/AppConst.h"
#include "framework/lua/bind/Bindings.h"
#include "luart/EngineBindings.h"
#include "luart/LuaState.h"

#include <gmock/gmock.h>

using namespace KWFramework;
using Engine::LogLevel;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

using AssetBundleManagerTest = BundleTest;

// The text as the log shows it. An operation's Error() carries the same message without the
// bracketed prefix, which is why NO_MANIFEST below cuts it off.
constexpr const char* NOT_INITIALIZED =
    "[AssetBundleManager] Please initialize AssetBundleManifest by calling AssetBundleManager.Initialize()";
// What an operation that waited for a manifest in vain reports.
const std::string NO_MANIFEST = std::string(NOT_INITIALIZED).substr(std::string("[AssetBundleManager] ").size());

} // namespace

TEST_F(AssetBundleManagerTest, PrefersTheCopyInTheBuildFolder)
{
    Initialize({{"ui.kbundle", {}}, {"broken.kbundle", {}}});
    // Both copies have the same name and differ only in this text, so reading it back tells which
    // file was opened.
    WriteBundle(Content() / "ui.kbundle", {{"where", "packed"}});
    WriteBundle(BuildFolder() / "ui.kbundle", {{"where", "patched"}});

    Manager::LoadAssetBundle("ui.kbundle");
    Frames(2);
    EXPECT_EQ(Text("ui.kbundle", "where"), "patched");

    // Released, and the patched copy gone: the next load takes the packed one.
    Manager::UnloadAssetBundle("ui.kbundle");
    // The entry has to be gone before the next load: while a bundle is held, a further load only
    // raises its count and no file is read again.
    EXPECT_FALSE(Manager::IsAssetBundleDownloaded("ui.kbundle"));
    fs::remove(BuildFolder() / "ui.kbundle");
    Manager::LoadAssetBundle("ui.kbundle");
    Frames(2);
    EXPECT_EQ(Text("ui.kbundle", "where"), "packed");

    // The build folder's copy is read through "file:///" and its path.
    WriteFile(BuildFolder() / "broken.kbundle", "not a bundle");
    Manager::LoadAssetBundle("broken.kbundle");
    Frames(2);
    std::string error;
    // A failed download yields no bundle, and the reason comes back through the out parameter.
    EXPECT_FALSE(Manager::GetLoadedAssetBundle("broken.kbundle", error));
    EXPECT_EQ(error, "Failed downloading bundle broken.kbundle from file:///" + DataPath() +
                         "broken.kbundle: broken.kbundle is not a valid asset bundle.");
}

TEST_F(AssetBundleManagerTest, TwoLoadsInOneFrameStartOneDownloadAndCountTwo)
{
    Initialize({{"ui.kbundle", {}}});
    WriteBundle(Content() / "ui.kbundle");
    const auto pending = Engine::AsyncOperation::PendingCount();
    Manager::LoadAssetBundle("ui.kbundle");
    Manager::LoadAssetBundle("ui.kbundle");
    EXPECT_EQ(Engine::AsyncOperation::PendingCount(), pending + 1) << "one request";
    Frames(2);
    // One file was read, but both calls took a reference, so it takes two unloads to release the
    // bundle.
    EXPECT_EQ(Count("ui.kbundle"), 2);

    Manager::UnloadAssetBundle("ui.kbundle");
    EXPECT_EQ(Count("ui.kbundle"), 1);
    Manager::UnloadAssetBundle("ui.kbundle");
    EXPECT_FALSE(Manager::IsAssetBundleDownloaded("ui.kbundle"));
}

TEST_F(AssetBundleManagerTest, ASharedDependencyIsReleasedWithItsLastUser)
{
    Initialize({{"a.kbundle", {"d.kbundle"}}, {"b.kbundle", {"d.kbundle"}}, {"d.kbundle", {}}});
    WriteBundle(Content() / "a.kbundle");
    WriteBundle(Content() / "b.kbundle");
    WriteBundle(Content() / "d.kbundle", {{"shared", "text"}});
    Manager::LoadAssetBundle("a.kbundle");
    Manager::LoadAssetBundle("b.kbundle");
    Frames(2);
    EXPECT_EQ(Count("a.kbundle"), 1);
    // Loading a and loading b each took a reference on d, though nobody asked for d directly.
    EXPECT_EQ(Count("d.kbundle"), 2);
    std::string error;
    // This pointer keeps the asset object alive after its bundle has gone, so that IsUnloaded can
    // still be asked at the end.
    auto shared = std::dynamic_pointer_cast<Engine::TextAsset>(
        Manager::GetLoadedAssetBundle("d.kbundle", error)->m_AssetBundle->Load("shared"));
    ASSERT_TRUE(shared);
    int unloaded = 0;
    // Counts how often the bundle reports its release, which must be once, with the last user and
    // not with the first.
    Manager::GetLoadedAssetBundle("d.kbundle", error)->unload.Add([&] { ++unloaded; });

    Manager::UnloadAssetBundle("A.kbundle"); // the public unload lower-cases
    EXPECT_FALSE(Manager::IsAssetBundleDownloaded("a.kbundle"));
    // Unloading a passes on to its dependency and takes d from 2 to 1, which keeps the shared text
    // loaded.
    EXPECT_EQ(Count("d.kbundle"), 1);
    EXPECT_FALSE(shared->IsUnloaded());

    Manager::UnloadAssetBundle("b.kbundle");
    EXPECT_FALSE(Manager::IsAssetBundleDownloaded("d.kbundle"));
    EXPECT_EQ(unloaded, 1);
    EXPECT_TRUE(shared->IsUnloaded()) << "released with its bundle";
}

TEST_F(AssetBundleManagerTest, UnloadingTwiceOrADependencyFirst)
{
    Initialize({{"a.kbundle", {"d.kbundle"}}, {"d.kbundle", {}}});
    WriteBundle(Content() / "a.kbundle");
    WriteBundle(Content() / "d.kbundle");
    Manager::LoadAssetBundle("a.kbundle");
    Frames(2);
    Manager::UnloadAssetBundle("a.kbundle");
    EXPECT_FALSE(Manager::IsAssetBundleDownloaded("a.kbundle"));
    EXPECT_FALSE(Manager::IsAssetBundleDownloaded("d.kbundle"));
    Manager::UnloadAssetBundle("a.kbundle");
    EXPECT_TRUE(log->Entries().empty()) << "the second unload finds nothing and does nothing";

    // The dependency released on its own leaves its user impossible to
    // release: it no longer counts as available.
    Manager::LoadAssetBundle("a.kbundle");
    Frames(2);
    // The load of a gave d its only reference, so this single call releases it while a is still
    // held.
    Manager::Unload("d.kbundle");
    EXPECT_FALSE(Manager::IsAssetBundleDownloaded("d.kbundle"));
    Manager::UnloadAssetBundle("a.kbundle");
    EXPECT_TRUE(Manager::IsAssetBundleDownloaded("a.kbundle"));
    // The 0 does not mean that a was released, as the line above shows: a bundle whose dependency
    // is not loaded is not handed out, so neither the count nor the unload can reach it.
    EXPECT_EQ(Count("a.kbundle"), 0);
}

TEST_F(AssetBundleManagerTest, TheLogModeFiltersAllButErrors)
{
    struct Case {
        Manager::LogMode mode;
        // The expected numbers of info and warning entries in this mode. The errors need no field,
        // since their number is the same in both modes.
        int infos, warnings;
    } cases[] = {{Manager::LogMode::All, 1, 1}, {Manager::LogMode::JustErrors, 0, 0}};
    for (const auto& c : cases) {
        // Without this the second case would also count the entries of the first.
        log->Clear();
        Manager::SetLogMode(c.mode);
        Manager::Log(Manager::LogType::Info, "info");
        Manager::Log(Manager::LogType::Warning, "warning");
        Manager::Log(Manager::LogType::Error, "error");
        Manager::LoadAssetBundle("x.kbundle"); // refused: no manifest yet
        EXPECT_EQ(log->Count(LogLevel::Info), c.infos);
        EXPECT_EQ(log->Count(LogLevel::Warning), c.warnings);
        // One error is logged directly and the other comes from the refused load, so both must get
        // through even with JustErrors.
        EXPECT_EQ(log->Count(LogLevel::Error), 2);
        EXPECT_TRUE(log->Contains(LogLevel::Error, "[AssetBundleManager] error"));
        EXPECT_TRUE(log->Contains(LogLevel::Error, NOT_INITIALIZED));
        if (c.infos) {
            EXPECT_TRUE(log->Contains(LogLevel::Info, "[AssetBundleManager] info"));
        }
    }
}

TEST_F(AssetBundleManagerTest, AFailedDownloadIsRecordedAndReportedToDependants)
{
    // m.kbundle is listed but not written, so a arrives and its dependency fails.
    Initialize({{"a.kbundle", {"m.kbundle"}}, {"m.kbundle", {}}});
    WriteBundle(Content() / "a.kbundle", {{"x", "1"}});
    auto op = Manager::LoadAssetAsync("a.kbundle", "x", Engine::AssetType::Object);
    Frames(3);

    std::string missing, dependant;
    EXPECT_FALSE(Manager::GetLoadedAssetBundle("m.kbundle", missing));
    EXPECT_THAT(missing, HasSubstr("Failed downloading bundle m.kbundle from file://" + Content().string() +
                                   "/m.kbundle: cannot read"));
    // This asks only about the bundle's own download, while GetLoadedAssetBundle also wants every
    // dependency and passes on the error of the failed one.
    EXPECT_TRUE(Manager::IsAssetBundleDownloaded("a.kbundle")) << "a itself loaded";
    EXPECT_FALSE(Manager::GetLoadedAssetBundle("a.kbundle", dependant));
    EXPECT_EQ(dependant, missing);

    // Cleared so that the single entry checked below can only come from the calls that follow: the
    // operation reports the error when it is polled.
    log->Clear();
    EXPECT_TRUE(op->IsDone());
    EXPECT_FALSE(op->GetAsset<Engine::Object>());
    ASSERT_EQ(log->Entries().size(), 1u);
    EXPECT_EQ(log->Entries()[0].text, missing);

    // Recorded for the rest of the run: the file turning up changes nothing.
    WriteBundle(Content() / "m.kbundle");
    // The failure is kept under the bundle's name, so this load does not try the file again and a
    // stays unavailable with the old message.
    Manager::LoadAssetBundle("m.kbundle");
    Frames(2);
    EXPECT_FALSE(Manager::GetLoadedAssetBundle("a.kbundle", dependant));
    EXPECT_EQ(dependant, missing);
}

TEST_F(AssetBundleManagerTest, LoadsBeforeTheManifestAreRefusedAndFailWhenNoneIsComing)
{
    WriteBundle(Content() / "a.kbundle", {{"x", "1"}});
    FailureLog failures;
    const auto pending = Engine::AsyncOperation::PendingCount();
    bool called = false;
    std::string failedFolder;
    Manager::LoadAssetBundle("a.kbundle");
    auto op = Manager::LoadAssetAsync("a.kbundle", "x", Engine::AssetType::Object);
    Manager::LoadAsyncPrefab(
        "a.kbundle", "x", [&](std::shared_ptr<Engine::Object>) { called = true; },
        [&](const std::string& folder, const std::string&) { failedFolder = folder; });
    // One refusal for each of the three requests above.
    EXPECT_EQ(log->Count(LogLevel::Error), 3);
    EXPECT_TRUE(log->Contains(LogLevel::Error, NOT_INITIALIZED));
    EXPECT_EQ(Engine::AsyncOperation::PendingCount(), pending) << "nothing downloaded";
    Frames(2);
    EXPECT_TRUE(op->IsDone()) << "no Initialize is loading a manifest: the load fails, it does not wait forever";
    EXPECT_EQ(op->Error(), NO_MANIFEST);
    EXPECT_FALSE(called);
    // The failure callback receives the name of the bundle in place of an asset, and the success
    // callback stays silent.
    EXPECT_EQ(failedFolder, "a.kbundle");
    // Two events against three logged errors: the plain LoadAssetBundle has no operation that
    // could fail later.
    ASSERT_EQ(failures.seen.size(), 2u) << "one event per failed load";
    EXPECT_EQ(failures.seen[0].assetName, "x");
    EXPECT_EQ(failures.seen[0].error, NO_MANIFEST);
    EXPECT_FALSE(Manager::IsAssetBundleDownloaded("a.kbundle"));
}

TEST_F(AssetBundleManagerTest, LoadsAskedWhileTheManifestLoadsWaitForItAndSucceed)
{
    Engine::AssetBundleWriter manifest;
    manifest.AddManifest(Engine::AssetBundleManifest(Bundles{{"a.kbundle", {"d.kbundle"}}, {"d.kbundle", {}}}));
    Write(manifest, Content() / MANIFEST);
    WriteBundle(Content() / "a.kbundle", {{"x", "1"}});
    WriteBundle(Content() / "d.kbundle");
    FailureLog failures;
    // Started but not run to its end, so that the requests below fall into the time when the
    // manifest is still loading.
    auto init = Manager::Initialize(MANIFEST);
    auto op = Manager::LoadAssetAsync("a.kbundle", "x", Engine::AssetType::Text);
    std::shared_ptr<Engine::Object> received;
    Manager::LoadAsyncPrefab("a.kbundle", "x", [&](std::shared_ptr<Engine::Object> asset) { received = asset; });
    EXPECT_EQ(log->Count(LogLevel::Error), 0) << "not refused: the manifest is on its way";
    RunUntilDone(*op);
    // The load with the callback was asked for second, so it gets one more frame in case it
    // finishes after op.
    Frames(1);
    EXPECT_TRUE(init->IsDone());
    ASSERT_TRUE(op->GetAsset<Engine::TextAsset>());
    EXPECT_EQ(op->GetAsset<Engine::TextAsset>()->Text(), "1");
    EXPECT_TRUE(received);
    EXPECT_EQ(Count("a.kbundle"), 2) << "each waiting load took its reference once the manifest came";
    // The dependency list was not known when the loads were asked for; 2 shows that the references
    // on d were also taken once it was.
    EXPECT_EQ(Count("d.kbundle"), 2);
    EXPECT_TRUE(failures.seen.empty());
    EXPECT_EQ(log->Count(LogLevel::Error), 0);
}

TEST_F(AssetBundleManagerTest, ANameThatWouldLeaveTheDownloadingFolderIsRefused)
{
    // A bundle above the build folder, and a manifest naming it as a dependency.
    WriteBundle(root / "project" / "outside.kbundle", {{"x", "1"}});
    Initialize({{"a.kbundle", {"../outside.kbundle"}}});
    WriteBundle(Content() / "a.kbundle");
    const auto pending = Engine::AsyncOperation::PendingCount();
    const std::string absolute = (root / "project" / "outside.kbundle").string();
    // The names climb out directly, climb out after going into a folder, use backslashes, start
    // with a drive letter, or are a full path. In the second, one step down and two up end one
    // level above the folder.
    for (const std::string name : {"../outside.kbundle", "ui/../../outside.kbundle", "..\\outside.kbundle",
                                   "c:/outside.kbundle", absolute.c_str()}) {
        Manager::LoadAssetBundle(name);
        EXPECT_TRUE(log->Contains(LogLevel::Error, "[AssetBundleManager] Bundle name " + name +
                                                       " is refused: it is absolute or climbs out of the downloading "
                                                       "folder"))
            << name;
    }
    // A refused name is turned away before a request is made, so the number of pending operations
    // does not change.
    EXPECT_EQ(Engine::AsyncOperation::PendingCount(), pending);

    // Whoever waits for such a bundle, or for one depending on it, ends.
    auto op = Manager::LoadAssetAsync("a.kbundle", "x", Engine::AssetType::Object);
    Frames(3);
    std::string error;
    EXPECT_FALSE(Manager::GetLoadedAssetBundle("a.kbundle", error));
    // The refusal of the dependency is recorded like a failed download, which is what lets those
    // waiting for a.kbundle end with an error.
    EXPECT_THAT(error, HasSubstr("Bundle name ../outside.kbundle is refused"));
    EXPECT_TRUE(op->IsDone());
    EXPECT_FALSE(Manager::IsAssetBundleDownloaded("../outside.kbundle"));
}

TEST_F(AssetBundleManagerTest, AMissingManifestEndsItsOperationAndLaterLoadsAreRefused)
{
    fs::remove(Content() / MANIFEST);
    FailureLog failures;
    auto op = Manager::Initialize(MANIFEST);
    ASSERT_TRUE(op);
    // Asked for while the manifest is still loading, so it is accepted at first and fails only
    // when the manifest does.
    auto waiting = Manager::LoadAssetAsync("a.kbundle", "x", Engine::AssetType::Object);
    RunUntilDone(*op);
    EXPECT_TRUE(log->Contains(LogLevel::Error,
                              "Failed downloading bundle PublishAssets from file://" + Content().string() + "/PublishAssets"));
    EXPECT_FALSE(log->Contains(LogLevel::Info, "set AssetBundleManifestObject"));
    // The waiting load learns of the failure when it is next updated, hence one more frame.
    Frames(1);
    EXPECT_TRUE(waiting->IsDone()) << "the manifest it waited for is not coming";
    EXPECT_EQ(waiting->Error(), NO_MANIFEST);
    // The manifest's own failure is reported first, then that of the load that waited for it.
    ASSERT_EQ(failures.seen.size(), 2u);
    EXPECT_EQ(failures.seen[0].folder, MANIFEST);
    EXPECT_EQ(failures.seen[0].assetName, "AssetBundleManifest");
    EXPECT_THAT(failures.seen[0].error, HasSubstr("Failed downloading bundle PublishAssets"));
    EXPECT_EQ(failures.seen[1].assetName, "x");
    log->Clear();
    Manager::LoadAssetBundle("a.kbundle");
    // With the attempt over, no manifest is on its way, so a new load is refused at once and does
    // not wait.
    EXPECT_TRUE(log->Contains(LogLevel::Error, NOT_INITIALIZED));
}

TEST_F(AssetBundleManagerTest, TheRebootReleasesTheManifestAndInstallsTheCurrentOne)
{
    Initialize({{"a.kbundle", {}}});
    // The manifest comes in a bundle of its own, which stays loaded with one reference.
    EXPECT_EQ(Count(MANIFEST), 1);
    // Unload is given the name as it stands. UnloadAssetBundle lower-cases it, and the manifest's
    // name has capitals.
    Manager::Unload(MANIFEST);
    EXPECT_FALSE(Manager::IsAssetBundleDownloaded(MANIFEST));
    Manager::LoadAssetBundle("a.kbundle");
    EXPECT_TRUE(log->Contains(LogLevel::Error, NOT_INITIALIZED)) << "a released manifest counts as none";

    // A patch brought a manifest in which a depends on d.
    Engine::AssetBundleWriter patched;
    patched.AddManifest(Engine::AssetBundleManifest(Bundles{{"a.kbundle", {"d.kbundle"}}, {"d.kbundle", {}}}));
    // Written to the build folder, whose copy is preferred, as a patch would be.
    Write(patched, BuildFolder() / MANIFEST);
    WriteBundle(Content() / "a.kbundle");
    WriteBundle(Content() / "d.kbundle");
    auto op = Manager::Initialize(MANIFEST);
    RunUntilDone(*op);
    EXPECT_TRUE(log->Contains(LogLevel::Info, "set AssetBundleManifestObject"));
    Manager::LoadAssetBundle("a.kbundle");
    Frames(2);
    // Only the new manifest makes a depend on d, so this count proves that the old dependency list
    // is no longer used.
    EXPECT_EQ(Count("d.kbundle"), 1);
}

TEST_F(AssetBundleManagerTest, InitializeWhileSimulatingReturnsNoneAndDownloadsNothing)
{
    RuntimeEnv::SetEditorMode(true);
    RuntimeEnv::SetSimulateMode(true);
    const auto pending = Engine::AsyncOperation::PendingCount();
    // The result is null in this mode, so a caller has to check it before waiting on it.
    EXPECT_FALSE(Manager::Initialize(MANIFEST));
    EXPECT_EQ(Engine::AsyncOperation::PendingCount(), pending);
    EXPECT_TRUE(log->Contains(LogLevel::Info, "[AssetBundleManager] Simulation Mode: Enabled"));
}

TEST_F(AssetBundleManagerTest, AScriptLearnsThatALoadFailedWithTheProjectsFolderName)
{
    // The bundle name is built the same way as in the script below, so that both mean one file
    // whatever GetABName makes of the folder.
    const std::string stored = KWFramework::AppConst::GetABName("ui/main") + KWFramework::AppConst::ResExtName;
    Initialize({{stored, {"missing.kbundle"}}, {"missing.kbundle", {}}});
    WriteBundle(Content() / stored, {{"PanelMain", "1"}});
    LuaRT::State lua;
    LuaRT::BindEngine(lua);
    KWFramework::bind::BindFramework(lua);
    lua.DoString(R"(
        local name = AppConst.GetABName("ui/main") .. AppConst.ResExtName
        AssetBundleManager.LoadAsyncPrefab(name, "PanelMain", function() loaded = true end,
            function(folder, err) failedFolder, failedError = folder, err end)
        -- Without a failure callback the Part's form stays as it was.
        AssetBundleManager.LoadAsyncPrefab(name, "PanelMain", function() loaded = true end)
    )");
    Frames(6);
    auto globals = lua.Globals();
    // Set by the success callbacks of both loads, so nil shows that neither ran.
    EXPECT_TRUE(globals.Get<LuaRT::Value>("loaded").IsNil());
    // The script gets back the folder it passed to GetABName, not the name of the stored bundle.
    EXPECT_EQ(globals.Get<std::string>("failedFolder"), "ui/main");
    EXPECT_THAT(globals.Get<std::string>("failedError"), HasSubstr("Failed downloading bundle missing.kbundle"));
}

TEST_F(AssetBundleManagerTest, AvailabilityFollowsEachDependencyInListOrderAsItComesAndGoes)
{
    // a needs m (there) and f (missing): the failure of f answers while m is
    // loaded; with m released, m answers first, with no error.
    Initialize({{"a.kbundle", {"m.kbundle", "f.kbundle"}}, {"b.kbundle", {"m.kbundle"}}, {"m.kbundle", {}},
                {"f.kbundle", {}}});
    WriteBundle(Content() / "a.kbundle");
    WriteBundle(Content() / "m.kbundle");
    Manager::LoadAssetBundle("a.kbundle");
    Frames(2);
    std::string error;
    // m is loaded and therefore passed over, so the first dependency that gives an answer is f
    // with its error.
    EXPECT_FALSE(Manager::GetLoadedAssetBundle("a.kbundle", error));
    EXPECT_THAT(error, HasSubstr("Failed downloading bundle f.kbundle"));

    // Only the load of a holds m, so one call takes it from 1 to 0.
    Manager::Unload("m.kbundle");
    EXPECT_FALSE(Manager::GetLoadedAssetBundle("a.kbundle", error));
    // The string still held f's error from the call before, so the empty value shows that it is
    // overwritten even when there is no error to give.
    EXPECT_EQ(error, "") << "m, not loaded, comes before f in the list";

    Manager::LoadAssetBundle("m.kbundle");
    Frames(2);
    EXPECT_FALSE(Manager::GetLoadedAssetBundle("a.kbundle", error));
    EXPECT_THAT(error, HasSubstr("Failed downloading bundle f.kbundle"));

    // Without the failed one in its list a bundle becomes available again as
    // soon as its released dependency is back.
    WriteBundle(Content() / "b.kbundle");
    Manager::LoadAssetBundle("b.kbundle");
    Frames(2);
    ASSERT_EQ(Count("b.kbundle"), 1);
    // m is held twice, by its own load and by that of b. One Unload only lowers the count, so the
    // loop goes on until the bundle is gone.
    while (Manager::IsAssetBundleDownloaded("m.kbundle"))
        Manager::Unload("m.kbundle");
    EXPECT_EQ(Count("b.kbundle"), 0);
    Manager::LoadAssetBundle("m.kbundle");
    Frames(2);
    // b was not loaded again: its reference outlasted the absence of m, and it can be reached once
    // more now that m is back.
    EXPECT_EQ(Count("b.kbundle"), 1);
}
