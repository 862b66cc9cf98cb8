// Files of the build folder under an app's signing key: a file the build
// folder's signed list names is used; one of an unsigned folder, a tampered
// one or one under a list signed with another key is refused with one error
// naming it and the app's own copy runs; an app without a key uses what it
// finds, as before. Script bundles, asset bundles, the manifest bundle, the
// bytecode rule of script bundles, and detached signatures of downloads.
#include "BundleFixture.h"
#include "lua/LuaFixture.h"

#include "framework/boot/SignedFiles.h"
#include "util/Signing.h"

#include <cstring>
#include <future>
#include <map>
#include <optional>

using namespace KWFramework;
using Engine::LogLevel;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks which copy of a file runs when the build folder and the app each have one, over the ways
// a copy can be signed. The table CASES drives most tests: for each row Signer::App sets up the
// app's key, Signer::Patch or Signer::Detached writes the file and its signature, and a new
// manager then loads it. The two copies differ in content, so what was loaded tells which one was
// used, and the log tells why. App must come before Patch, which loads the key App has written.
// The final test needs no fixture: it reads file lists from strings.
std::string Str(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Creates the folders on the way and replaces an old file whole, so a case can write over the
// files of the one before.
void Put(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// How the build folder's copy comes, against the app that carries `key`.
struct Case {
    const char* what;
    // KEY puts a valid public key in the app, NO_KEY no key file at all, UNUSABLE_KEY a file that
    // has the PEM frame but no key in it. The last must refuse patches, not count as having no
    // key.
    enum { KEY, NO_KEY, UNUSABLE_KEY } app;
    // SIGNED and TAMPERED carry a correct signature, but the tampered file holds other bytes than
    // were signed. OTHER_KEY is signed with a key the app does not have, SHORT with a signature
    // cut to 40 bytes, and UNSIGNED has none.
    enum { SIGNED, UNSIGNED, TAMPERED, OTHER_KEY, SHORT } patch;
    bool patchRuns;
    // Null when the patch runs; the tests then expect no error line at all.
    const char* refusal;  // in the error line, after the file's name
    // Null stands for two outcomes: the signature verifies, or the app has no key, which the
    // download test handles before it looks here.
    const char* detached; // what Util.CheckSignature says of a download signed that way
};

// Other tests pick rows by position: 0 signed, 1 unsigned, 2 tampered, 5 an app without a key. Add
// new rows at the end, or adjust those numbers.
const Case CASES[] = {
    {"a signed patch", Case::KEY, Case::SIGNED, true, nullptr, nullptr},
    {"an unsigned patch", Case::KEY, Case::UNSIGNED, false,
     "is refused: the build folder has no signed list (build_files.json is missing)",
     "it has no signature (lua.kbundle.sig is missing)"},
    {"a tampered patch", Case::KEY, Case::TAMPERED, false,
     "is refused: it differs from its entry in the signed list of build 1 patch 0", "its signature does not verify"},
    {"a wrongly signed patch", Case::KEY, Case::OTHER_KEY, false,
     "is refused: the signature of build_files.json does not verify", "its signature does not verify"},
    {"a cut signature", Case::KEY, Case::SHORT, false,
     "is refused: build_files.json.sig is not a signature of 64 bytes", "lua.kbundle.sig is not a signature of 64 bytes"},
    {"an app without a key", Case::NO_KEY, Case::UNSIGNED, true, nullptr, nullptr},
    {"an app whose key is unusable", Case::UNUSABLE_KEY, Case::SIGNED, false,
     "is refused: the app's signing_key.pem is unusable", "the app's signing_key.pem is unusable"},
};

// Every line logged, for a failure's message.
std::string Lines(const Engine::LogCapture& log)
{
    std::string text;
    for (const auto& entry : log.Entries())
        text += entry.text + "\n";
    return text;
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    // The search goes on after the inserted text, so a replacement that contains the searched text
    // cannot loop: replacing a by ab in aa gives abab.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Writes the app's key file and the build folder's copy of each file, with
// the build folder's signed list as the case says; `tampered` is what a
// tampered copy holds. Detached writes a file with its own NAME.sig instead.
struct Signer {
    SigningKey key = SigningKey::Generate();
    // A second, equally valid key pair that the app never learns of; its signatures are well
    // formed but must not verify.
    SigningKey other = SigningKey::Generate();
    // Grows with each Patch call, because the build folder has one list for all its files:
    // rewriting it with only the newest file would leave the earlier ones unlisted. Mutable, since
    // the tests hold their Signer as const.
    mutable std::map<std::string, SignedFiles::BuildList::Entry> listed;

    void App(const fs::path& content, const Case& c) const
    {
        const fs::path file = content / AppConst::SigningKeyFile;
        // Removed first, so that NO_KEY leaves no key file behind from an earlier case.
        fs::remove(file);
        if (c.app == Case::KEY)
            Put(file, key.PublicPem());
        else if (c.app == Case::UNUSABLE_KEY)
            Put(file, "-----BEGIN PUBLIC KEY-----\nnot a key\n-----END PUBLIC KEY-----\n");
        // The cases share one process. Without the reset, a case could be judged by the key state
        // of the one before.
        SignedFiles::ResetForTests();
    }
    Bytes Signature(const Case& c, const Bytes& bytes) const
    {
        Bytes signature = (c.patch == Case::OTHER_KEY ? other : key).Sign(bytes);
        // A full signature has 64 bytes. At 40 it must be refused for its length, with a message
        // of its own, and not as one that fails to verify.
        if (c.patch == Case::SHORT)
            signature.resize(40);
        return signature;
    }
    void Patch(const fs::path& file, const Case& c, const Bytes& bytes, const Bytes& tampered) const
    {
        // A tampered copy goes to disk while the entry below is made from the genuine bytes. The
        // list's signature is then valid, and the file fails against its entry.
        Put(file, Str(c.patch == Case::TAMPERED ? tampered : bytes));
        const fs::path folder = RuntimeEnv::PatchDataPath();
        const fs::path list = folder / AppConst::BuildListFile;
        // Entries are named relative to the build folder and with forward slashes on each
        // platform, for example lua/GameMain.lua.
        listed[fs::relative(file, folder).generic_string()] = {bytes.size(), Sha256Hex(bytes)};
        // Both go before the case is looked at, so an unsigned case ends with neither. The last
        // Patch call therefore settles the state of the list for the whole folder.
        fs::remove(list);
        fs::remove(SignaturePath(list));
        if (c.patch == Case::UNSIGNED)
            return;
        SignedFiles::BuildList l;
        l.build = 1;
        l.files = listed;
        const std::string text = SignedFiles::WriteBuildList(l);
        Put(list, text);
        // The signature covers the exact text that was written, so even a change of white space in
        // the list afterwards would break it.
        Put(SignaturePath(list), Str(Signature(c, Bytes(text.begin(), text.end()))));
        SignedFiles::LoadKey();
    }
    void Detached(const fs::path& file, const Case& c, const Bytes& bytes, const Bytes& tampered) const
    {
        // As in Patch, the signature is made over the genuine bytes whatever the file holds. Here
        // it covers the file itself, and no list is involved.
        Put(file, Str(c.patch == Case::TAMPERED ? tampered : bytes));
        fs::remove(SignaturePath(file));
        if (c.patch != Case::UNSIGNED)
            Put(SignaturePath(file), Str(Signature(c, bytes)));
    }
};

// Both add nothing to their base; they give these tests group names of their own on top of the
// script fixture and the bundle fixture.
class SignedScriptBundleTest : public LuaTest {};
class SignedAssetBundleTest : public BundleTest {};

// A script bundle whose start script leaves its origin in a global table, so a test can ask the
// running state which copy was used.
Bytes Scripts(const std::string& from)
{
    return ScriptBundle({{"GameMain.lua.bytes", "GameMain = {from = '" + from + "'}"}});
}

} // namespace

TEST_F(SignedScriptBundleTest, TheScriptBundleRunsOnlySignedUnderTheAppsKey)
{
    const Signer signer;
    const std::string file = RuntimeEnv::PatchDataPath() + AppConst::LuaBundleName;
    // The app's own copy sits in the packed data file and stays the same for the whole loop; only
    // the key and the build folder change.
    WriteFile(Content() / AppConst::FinalSingleFile, PackedData({{AppConst::LuaBundleName, Scripts("app")}}));
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        signer.App(Content(), c);
        signer.Patch(file, c, Scripts("patch"), Scripts("tampered"));
        // Cleared after the files are set up and before the manager exists, so the lines checked
        // below belong to this case's start alone.
        log->Clear();
        CreateManager();
        manager->InitStart();
        EXPECT_EQ(Global<LuaRT::Table>("GameMain").Get<std::string>("from"), c.patchRuns ? "patch" : "app");
        if (c.refusal) {
            EXPECT_TRUE(log->Contains(LogLevel::Error, "Signature check failed: " + file + " " +
                                                           Replace(c.refusal, "NAME", AppConst::LuaBundleName)))
                << Lines(*log);
            EXPECT_TRUE(log->Contains(LogLevel::Error, "; the app's own copy is used instead"));
        } else {
            EXPECT_EQ(log->Count(LogLevel::Error), 0) << Lines(*log);
        }
        // Each case needs a manager with a fresh script state; otherwise GameMain from the last
        // case could answer for this one.
        Engine::DestroyImmediate(&manager->GetSceneObject());
    }

    // Refused, and the app packed no script bundle: nothing runs, and the
    // error says so.
    WriteFile(Content() / AppConst::FinalSingleFile, PackedData({}));
    signer.App(Content(), CASES[1]);
    signer.Patch(file, CASES[1], Scripts("patch"), {});
    log->Clear();
    CreateManager();
    // With neither copy usable the start must throw, not go on quietly without scripts.
    EXPECT_THROW(manager->InitStart(), LuaRT::LuaError);
    EXPECT_TRUE(log->Contains(LogLevel::Error, file + " is refused: the build folder has no signed list "
                                                      "(build_files.json is missing); the app has no copy of its own"));
}

TEST_F(SignedScriptBundleTest, ABundleCheckedAheadOnAnotherThreadIsLoggedAndEnteredWhenTheScriptsStart)
{
    // What the boot does on the file worker: the check runs there and writes
    // nothing; the refusal is logged, once, when the scripts start, and the
    // app's own copy runs, as when the start reads the file itself. One
    // prepared for another build folder is read again.
    const Signer signer;
    const std::string file = RuntimeEnv::PatchDataPath() + AppConst::LuaBundleName;
    WriteFile(Content() / AppConst::FinalSingleFile, PackedData({{AppConst::LuaBundleName, Scripts("app")}}));
    signer.App(Content(), CASES[2]);
    signer.Patch(file, CASES[2], Scripts("patch"), Scripts("tampered"));
    log->Clear();
    // get() waits for the worker, so the check is finished before anything else happens on this
    // thread.
    auto prepared = std::async(std::launch::async, [] { return LuaLoader::PrepareBundle(AppConst::LuaBundleName); }).get();
    // The tampered file has been refused by now, but the refusal is only kept in the result. It
    // must reach the log when the scripts start.
    EXPECT_EQ(log->Entries().size(), 0u) << Lines(*log);
    CreateManager();
    // From here the manager owns the prepared bundle, including the reason for its refusal.
    manager->UsePreparedScriptBundle(std::move(prepared));
    fs::remove(file); // entered as it was checked, not read again
    manager->InitStart();
    EXPECT_EQ(Global<LuaRT::Table>("GameMain").Get<std::string>("from"), "app");
    // Exactly one line: a second would mean that the start had checked the file again or logged
    // the kept refusal twice.
    EXPECT_EQ(log->Count(LogLevel::Error), 1) << Lines(*log);
    EXPECT_TRUE(log->Contains(LogLevel::Error, "Signature check failed: " + file + " is refused: it differs from its "
                                                   "entry in the signed list"));
    Engine::DestroyImmediate(&manager->GetSceneObject());

    signer.App(Content(), CASES[0]);
    signer.Patch(file, CASES[0], Scripts("patch"), {});
    auto stale = LuaLoader::PrepareBundle(AppConst::LuaBundleName);
    // Makes the result look as if it was prepared for another folder, and takes its bundle away.
    // If the start used it all the same, there would be nothing to run, so getting the patch
    // proves the file was read again.
    stale.path = std::string("/elsewhere/") + AppConst::LuaBundleName;
    stale.bundle.reset();
    log->Clear();
    CreateManager();
    manager->UsePreparedScriptBundle(std::move(stale));
    manager->InitStart();
    EXPECT_EQ(Global<LuaRT::Table>("GameMain").Get<std::string>("from"), "patch");
    EXPECT_EQ(log->Count(LogLevel::Error), 0) << Lines(*log);
}

TEST_F(SignedScriptBundleTest, LooseScriptsOfTheBuildFolderRunOnlySigned)
{
    // With bundle mode off, GameMain is looked up as a single file under lua/, in the build folder
    // and in the app's packed data.
    AppConst::LuaBundleMode = false;
    const Signer signer;
    const std::string file = RuntimeEnv::PatchDataPath() + "lua/GameMain.lua";
    auto source = [](const char* from) {
        const std::string text = std::string("GameMain = {from = '") + from + "'}";
        return Bytes(text.begin(), text.end());
    };
    WriteFile(Content() / AppConst::FinalSingleFile, PackedData({{"lua/GameMain.lua", source("app")}}));
    // The ways of damaging a signature are covered by the bundle test; here it is enough that a
    // loose script follows the same rule when signed, unsigned, tampered with, or used by an app
    // without a key.
    for (const Case& c : {CASES[0], CASES[1], CASES[2], CASES[5]}) {
        SCOPED_TRACE(c.what);
        signer.App(Content(), c);
        signer.Patch(file, c, source("patch"), source("tampered"));
        log->Clear();
        CreateManager();
        manager->InitStart();
        EXPECT_EQ(Global<LuaRT::Table>("GameMain").Get<std::string>("from"), c.patchRuns ? "patch" : "app");
        if (c.refusal)
            EXPECT_TRUE(log->Contains(LogLevel::Error, "Signature check failed: " + file + " " +
                                                           Replace(c.refusal, "NAME", "GameMain.lua")))
                << Lines(*log);
        else
            EXPECT_EQ(log->Count(LogLevel::Error), 0) << Lines(*log);
        Engine::DestroyImmediate(&manager->GetSceneObject());
    }
}

TEST_F(SignedScriptBundleTest, BytecodeRunsOnlyFromTheAppsOwnBundleOrASignedOne)
{
    std::string bytecode;
    {
        // A state of its own compiles the chunk. loadstring only compiles and string.dump turns
        // the result into bytecode, so GameMain is not set by this step.
        LuaRT::State compiler;
        bytecode = compiler.DoString("return string.dump(loadstring('GameMain = {compiled = true}'))")[0].As<std::string>();
    }
    AppConst::LuaByteMode = true;
    const Bytes compiled = ScriptBundle({{"GameMain.lua.bytes", bytecode}}, true);
    // The same start script with one more file beside it: it would run alike, but its bytes differ
    // from the other bundle's, and that difference is what the cases need.
    const Bytes other = ScriptBundle({{"GameMain.lua.bytes", bytecode}, {"x.lua.bytes", "return 1"}}, true);
    const Signer signer;
    const std::string file = RuntimeEnv::PatchDataPath() + AppConst::LuaBundleName;
    struct {
        const char* what;
        bool key;
        // Compare the first two rows: neither has a key and the build folder holds the same bundle
        // in both. Only whether the app packed those same bytes decides if the bytecode runs.
        Bytes app;     // packed in the app
        Bytes build;   // in the build folder, signed when the app has a key
        bool runs;
    } cases[] = {
        {"the app's own copy, no key", false, compiled, compiled, true},
        {"a patch, no key", false, other, compiled, false},
        {"a signed patch", true, other, compiled, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(Content() / AppConst::FinalSingleFile, PackedData({{AppConst::LuaBundleName, c.app}}));
        // Rows 0 and 5 of CASES: a signed patch under a key, or an unsigned one in an app without
        // a key.
        signer.App(Content(), c.key ? CASES[0] : CASES[5]);
        signer.Patch(file, c.key ? CASES[0] : CASES[5], c.build, {});
        CreateManager();
        if (c.runs) {
            manager->InitStart();
            EXPECT_TRUE(Global<LuaRT::Table>("GameMain").Get<bool>("compiled"));
        } else {
            try {
                // Bytecode that is not allowed stops the start with an error; unlike a refused
                // signature, it does not lead to the app's own copy.
                manager->InitStart();
                ADD_FAILURE() << "ran";
            } catch (const LuaRT::LuaError& e) {
                EXPECT_NE(std::string(e.what()).find("is bytecode from a script bundle that is neither the app's own "
                                                     "nor signed with its key"),
                          std::string::npos)
                    << e.what();
            }
        }
        Engine::DestroyImmediate(&manager->GetSceneObject());
    }
}

TEST_F(SignedScriptBundleTest, ScriptsCheckADownloadedFileAgainstItsSignature)
{
    const Signer signer;
    // Lies outside the build folder, so the signed list has no say and only the .sig file beside
    // it counts. The file name also appears in the messages of CASES.
    const fs::path file = root / "download" / "lua.kbundle";
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        signer.App(Content(), c);
        signer.Detached(file, c, Scripts("patch"), Scripts("tampered"));
        CreateManager();
        auto r = Run("return Util.HasSigningKey(), Util.CheckSignature('" + file.string() + "')");
        // An unusable key still counts as a key, so scripts are told that the app has one and the
        // check then reports why it fails.
        EXPECT_EQ(r[0].As<bool>(), c.app != Case::NO_KEY);
        // Has to come first: this row has no detached text either, and would otherwise be taken
        // for one whose signature verifies.
        if (c.app == Case::NO_KEY)
            EXPECT_EQ(r[1].As<std::string>(), "the app carries no signing key");
        else if (c.detached)
            EXPECT_NE(r[1].As<std::string>().find(c.detached), std::string::npos) << r[1].As<std::string>();
        else
            EXPECT_TRUE(r[1].IsNil());
        Engine::DestroyImmediate(&manager->GetSceneObject());
    }
}

TEST_F(SignedAssetBundleTest, BundlesAndTheManifestLoadOnlySignedUnderTheAppsKey)
{
    const Signer signer;
    // The dependency gets an entry of its own, without dependencies, because the manifest must
    // know each bundle it names.
    auto manifest = [](const char* dependency) {
        Engine::AssetBundleWriter w;
        w.AddManifest(Engine::AssetBundleManifest(Bundles{{"ui.kbundle", {dependency}}, {dependency, {}}}));
        return w.Write();
    };
    // The text asset tells which copy was loaded. The dependencies carry just a dash, since only
    // whether they are loaded matters.
    auto bundle = [](const char* where) {
        Engine::AssetBundleWriter w;
        w.AddText("where", where);
        return w.Write();
    };
    // The app's manifest gives ui.kbundle the dependency app.kbundle, the
    // patched one patch.kbundle: the dependency loaded tells which was used.
    WriteFile(Content() / AppConst::FinalSingleFile,
              PackedData({{MANIFEST, manifest("app.kbundle")}, {"app.kbundle", bundle("-")}, {"ui.kbundle", bundle("app")}}));
    WriteFile(BuildFolder() / "app.kbundle", Str(bundle("-")));
    WriteFile(BuildFolder() / "patch.kbundle", Str(bundle("-")));
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        // The manager keeps its state in statics, so a bundle or manifest from the last case would
        // still be there and the new files would not be read.
        Manager::ResetStatics();
        Engine::SceneObject::Create("Bundles")->AddComponent<Manager>();
        signer.App(Content(), c);
        // Both dependencies are genuine and listed in each case, so that where a signed list
        // remains, the refusals looked for come from the manifest and ui.kbundle.
        for (const char* dependency : {"app.kbundle", "patch.kbundle"})
            signer.Patch(BuildFolder() / dependency, Case{"", c.app, Case::SIGNED, true, nullptr, nullptr}, bundle("-"), {});
        // These two must be patched after the dependencies. Were a signed dependency last, it
        // would write a signed list again with the entries of these files in it, and the unsigned
        // case would load them.
        signer.Patch(BuildFolder() / MANIFEST, c, manifest("patch.kbundle"), manifest("tampered.kbundle"));
        signer.Patch(BuildFolder() / "ui.kbundle", c, bundle("patch"), bundle("tampered"));
        log->Clear();
        auto op = Manager::Initialize(MANIFEST);
        RunUntilDone(*op);
        Manager::LoadAssetBundle("ui.kbundle");
        Frames(3);
        EXPECT_EQ(Text("ui.kbundle", "where"), c.patchRuns ? "patch" : "app");
        // A second witness: the dependency that came along shows which manifest was read, apart
        // from which ui.kbundle was.
        EXPECT_EQ(Count(c.patchRuns ? "patch.kbundle" : "app.kbundle"), 1) << "the manifest used";
        if (c.refusal) {
            // The manifest bundle and the ordinary bundle are checked separately, so each must
            // have its own error line with its full path.
            for (const std::string name : {MANIFEST, "ui.kbundle"})
                EXPECT_TRUE(log->Contains(LogLevel::Error, "Signature check failed: " + DataPath() + name + " " +
                                                               Replace(c.refusal, "NAME", name)))
                    << name << "\n" << Lines(*log);
            EXPECT_TRUE(log->Contains(LogLevel::Error, "ui.kbundle is refused: "));
            EXPECT_TRUE(log->Contains(LogLevel::Error, "; the app's own copy is used instead"));
        } else {
            EXPECT_EQ(log->Count(LogLevel::Error), 0) << Lines(*log);
        }
    }

    // Refused, and the app packed no such bundle: the load fails with the
    // reason.
    signer.App(Content(), CASES[2]);
    signer.Patch(BuildFolder() / "new.kbundle", CASES[2], bundle("patch"), bundle("tampered"));
    Manager::LoadAssetBundle("new.kbundle");
    Frames(3);
    std::string error;
    // The load itself returns no error. The reason is kept with the bundle's name and handed out
    // when someone asks for it.
    EXPECT_FALSE(Manager::GetLoadedAssetBundle("new.kbundle", error));
    EXPECT_NE(error.find(DataPath() + "new.kbundle is refused: it differs from its entry in the signed list of build 1 "
                                      "patch 0 (the file was changed, or is another file under its name); the app has "
                                      "no copy of its own"),
              std::string::npos)
        << error;
}

// The lists a server hands the scripts and the signed list of a build
// folder: well-formed ones are read whole, anything else is refused with
// what is wrong, never taken in part.
TEST(SignedFilesLists, ListsAreReadWholeOrRefusedWithTheReason)
{
    const std::string md5 = "dc908c447981155a5030226014510aa4";
    const auto patch = [&](const std::string& files) {
        return R"({"format": 1, "build": 1, "patch": 2, "files": [)" + files + "]}";
    };
    // Name and size go in as raw JSON, so the name is passed with its quotes and a size can be a
    // number that no integer type holds, such as 1e300.
    const auto file = [&](const std::string& name, const std::string& size = "3") {
        return R"({"name": )" + name + R"(, "size": )" + size + R"(, "md5": ")" + md5 + R"("})";
    };
    const auto good = SignedFiles::ReadPatchList(patch(file("\"ui/a.kbundle\"")));
    ASSERT_EQ(good.files.size(), 1u);
    EXPECT_EQ(good.files[0].name, "ui/a.kbundle");
    EXPECT_EQ(good.patch, 2);
    // Names that climb out of the folder, are absolute or have an empty part must be refused, as
    // must sizes below zero or too large. The patch number 4294967297 is 2^32 + 1: cut to 32 bits
    // it would pass as 1, so the range has to be checked on the full value. The nested brackets
    // check the limit on depth.
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {patch(file("\"../evil\"")), "a file entry is malformed"},
        {patch(file("\"/etc/passwd\"")), "a file entry is malformed"},
        {patch(file("\"a//b\"")), "a file entry is malformed"},
        {patch(file("\"a\"", "-1")), "a file entry is malformed"},
        {patch(file("\"a\"", "1e300")), "a file entry is malformed"},
        {R"({"format": 1, "build": 1, "patch": 4294967297, "files": []})", "\"patch\" is not a number from 0"},
        {R"({"format": 2, "build": 1, "patch": 1, "files": []})", "not a patch list of format 1"},
        {std::string(100, '[') + std::string(100, ']'), "nested deeper than 4 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            SignedFiles::ReadPatchList(c.text);
            ADD_FAILURE() << "read";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }

    SignedFiles::BuildList list;
    list.build = 1;
    list.patch = 2;
    list.files["lua.kbundle"] = {3, Sha256Hex(Bytes{'a', 'b', 'c'})};
    // A list that is written and read back must keep its hashes, or good files would be refused
    // afterwards.
    const auto again = SignedFiles::ReadBuildList(SignedFiles::WriteBuildList(list));
    EXPECT_EQ(again.files.at("lua.kbundle").sha256, list.files["lua.kbundle"].sha256);
    // Each text is used as a format. The first takes a valid hash, so its name is the only fault;
    // the second has a hash of two characters and the third none. Arguments without a place in the
    // format are ignored.
    for (const char* bad : {R"({"name": "a/../b", "size": 1, "sha256": "%s"})", R"({"name": "a", "size": 1, "sha256": "AB"})",
                            R"({"name": "a", "size": 1})"}) {
        char entry[512];
        std::snprintf(entry, sizeof entry, bad, list.files["lua.kbundle"].sha256.c_str());
        EXPECT_THROW(SignedFiles::ReadBuildList(std::string(R"({"format": 1, "build": 1, "patch": 2, "files": [)") + entry + "]}"),
                     std::runtime_error)
            << entry;
    }
}
