// Loads from a bundle that take frames: assets on a later frame, scenes
// through the scene manager, and bundles fetched by the bundle request.
#include "EngineFixture.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/Texture.h"
#include "engine/io/BundleRequest.h"
#include "engine/io/FileJob.h"
#include "engine/runtime/Time.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

using namespace Engine;
using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Builds a fresh bundle on each call, so a test can release one without touching another. Its
// name, "levels", comes back in the scene error text checked further down.
std::shared_ptr<AssetBundle> LevelsBundle()
{
    AssetBundleWriter w;
    w.AddText("notes", "hello");
    w.AddAsset("Arena", AssetKind::Scene, Bytes(R"({"objects": [{"name": "Floor"}, {"name": "Sky"}]})"));
    // The layer is a string where an int is expected. The JSON itself parses, so the bundle still
    // opens and lists this scene, and the error appears when the scene is loaded.
    w.AddAsset("Broken", AssetKind::Scene, Bytes(R"({"objects": [{"name": "X", "layer": "five"}]})"));
    return AssetBundle::LoadFromMemory(w.Write(), "levels");
}

// Asks for an asset from inside a frame's update, before the frame polls.
class Requester : public Component {
public:
    std::shared_ptr<AssetBundle> bundle;
    std::shared_ptr<AssetLoadOperation> request;
    // Starts as true so that the test's EXPECT_FALSE also fails if LateUpdate never took its
    // sample.
    bool doneInSameFrame = true;

protected:
    void Update() override
    {
        // The operation is kept in the member, so later frames look at the first request instead
        // of starting another.
        if (!request)
            request = bundle->LoadAsync("notes", AssetType::Text);
    }
    void LateUpdate() override
    {
        // Samples in frame 1 alone. The load is done by the end of frame 2, and a later sample
        // could overwrite the answer the test is after.
        if (request && Time::FrameCount() == 1)
            doneInSameFrame = request->IsDone();
    }
};

class AssetLoadTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // Pending operations are counted for the whole process, so leftovers from an earlier test
        // would otherwise complete inside this test's frames. It loops because a single poll need
        // not finish them all.
        while (AsyncOperation::PendingCount() > 0)
            AsyncOperation::PollAll();
        // The process id keeps test processes running at the same time out of each other's files.
        // Tests within one process get the same path, which TearDown empties between them.
        dir = fs::temp_directory_path() / ("kwassetload-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        fs::remove_all(dir);
        EngineTest::TearDown();
    }
    fs::path dir;
};

} // namespace

TEST_F(AssetLoadTest, AnAssetLoadCompletesOnALaterFrame)
{
    auto bundle = LevelsBundle();
    auto* requester = SceneObject::Create("Requester")->AddComponent<Requester>();
    // Must be set before the first frame, because Update dereferences it without a check.
    requester->bundle = bundle;
    Frames(1);
    ASSERT_TRUE(requester->request);
    EXPECT_FALSE(requester->doneInSameFrame) << "asked for and polled in frame 1, yet not done in it";
    Frames(1);
    ASSERT_TRUE(requester->request->IsDone());
    auto notes = std::dynamic_pointer_cast<TextAsset>(requester->request->Asset());
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->Text(), "hello");

    // Missing, of another type, or released before the load ran: done, no asset.
    auto missing = bundle->LoadAsync("nothing");
    // "notes" exists but is a text, so asking for it as a texture ends like a missing name: done,
    // with no asset and no exception.
    auto wrongType = bundle->LoadAsync("notes", AssetType::Texture);
    // A second bundle, so that releasing it cannot be the reason the two requests above come back
    // empty.
    auto released = LevelsBundle();
    auto late = released->LoadAsync("notes");
    released->Unload(true);
    Frames(1);
    for (const auto& op : {missing, wrongType, late}) {
        EXPECT_TRUE(op->IsDone());
        EXPECT_FALSE(op->Asset());
    }
}

TEST_F(AssetLoadTest, AssetsAreReadAndDecodedOffTheFrameAndHandedOverInTheFrameTheirSizeSets)
{
    // A bundle opened in place: a sprite sheet, a damaged image and a text
    // of two and a half frames' share of the file worker. The small ones come
    // in the next frame, the large one in the third, from the worker's
    // reads; what failed is logged when its load completes, not before.
    const std::size_t large = std::size_t(FileJob::FRAME_BYTES * 5 / 2);
    AssetBundleWriter w;
    w.AddAsset("sheet", AssetKind::Texture,
               Texture("sheet", 4, 2, std::vector<Color32>(8, Color32(10, 20, 30, 255))).EncodeToPNG());
    // The two 2x2 sprites split the 4x2 sheet into a left and a right half, both referring to the
    // one texture asset.
    w.AddSprite("sheet", "left", Rect{0, 0, 2, 2});
    w.AddSprite("sheet", "right", Rect{2, 0, 2, 2});
    auto damaged = Texture("d", 4, 4, std::vector<Color32>(16, Color32(1, 2, 3, 255))).EncodeToPNG();
    // Half of the PNG keeps its signature but loses its end. The bundle entry is whole, so reading
    // succeeds and decoding is the step that fails.
    damaged.resize(damaged.size() / 2);
    w.AddAsset("damaged", AssetKind::Texture, damaged);
    std::string text(large, 'k');
    // A last byte that differs from the rest lets the check on back() show that the text was read
    // through to its end.
    text[large - 1] = 'z';
    w.AddText("large", text);
    w.WriteFile(dir / "big.kbundle");
    auto bundle = AssetBundle::OpenFile(dir / "big.kbundle", "big.kbundle");

    auto sheet = bundle->LoadWithSubAssetsAsync("sheet", AssetType::Sprite);
    auto broken = bundle->LoadAsync("damaged", AssetType::Texture);
    auto big = bundle->LoadAsync("large", AssetType::Text);
    Frames(1);
    EXPECT_TRUE(sheet->IsDone());
    EXPECT_TRUE(broken->IsDone());
    EXPECT_FALSE(big->IsDone());
    ASSERT_EQ(sheet->Assets().size(), 2u);
    // Sub-assets come in the order they were added, so index 1 is "right".
    auto right = std::dynamic_pointer_cast<Sprite>(sheet->Assets()[1]);
    ASSERT_TRUE(right);
    EXPECT_EQ(right->GetRect(), (Rect{2, 0, 2, 2}));
    // Pixel (3, 1) lies outside a 2x2 image, so this also shows that the sprite refers to the
    // whole sheet and not to a cut-out copy.
    EXPECT_EQ(right->GetTexture()->GetPixel(3, 1), Color32(10, 20, 30, 255));
    EXPECT_FALSE(broken->Asset());
    EXPECT_TRUE(log->Contains(LogLevel::Error, "asset 'damaged' (texture) cannot be loaded: damaged PNG image"));
    Frames(1);
    EXPECT_FALSE(big->IsDone()) << "two and a half frames' share of reading";
    Frames(1);
    // The text needs 2.5 shares of reading: one frame gives 1, two give 2, and the third covers
    // the remaining half.
    ASSERT_TRUE(big->IsDone());
    auto loaded = std::dynamic_pointer_cast<TextAsset>(big->Asset());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->Text().size(), large);
    EXPECT_EQ(loaded->Text().back(), 'z');
    EXPECT_EQ(bundle->Load("large"), big->Asset()) << "built once, shared by later loads";

    // Released while its read is under way: done, no asset. A file cut short
    // after it was opened: the read's error, logged as the load completes.
    auto again = AssetBundle::OpenFile(dir / "big.kbundle", "again.kbundle");
    auto released = again->LoadAsync("sheet");
    again->Unload(true);
    auto cut = AssetBundle::OpenFile(dir / "big.kbundle", "cut.kbundle");
    // The bundle was opened while the file was whole, so opening cannot notice the missing 10
    // bytes. The later read of "large" runs into the new end of the file.
    fs::resize_file(dir / "big.kbundle", fs::file_size(dir / "big.kbundle") - 10);
    auto past = cut->LoadAsync("large");
    EXPECT_FALSE(log->Contains(LogLevel::Error, "cut.kbundle"));
    // Three frames again, as the large read may need that many before its failure is handed over.
    Frames(3);
    EXPECT_TRUE(released->IsDone());
    EXPECT_FALSE(released->Asset());
    ASSERT_TRUE(past->IsDone());
    EXPECT_FALSE(past->Asset());
    EXPECT_TRUE(log->Contains(LogLevel::Error, "cut.kbundle: cannot read asset 'large' from its file"));
}

TEST_F(AssetLoadTest, ScenesFromABundleLoadAdditivelyOrReplacing)
{
    auto bundle = LevelsBundle();
    // Lists the scene assets alone; the text "notes" is left out.
    EXPECT_EQ(bundle->SceneNames(), (std::vector<std::string>{"Arena", "Broken"}));
    Scene& main = SceneManager::CreateScene("Main");
    SceneObject::Create("Player", main);

    auto added = bundle->LoadSceneAsync("Arena", LoadSceneMode::Additive);
    EXPECT_FALSE(added->IsDone());
    Frames(1);
    ASSERT_TRUE(added->IsDone());
    ASSERT_NE(added->LoadedScene(), nullptr);
    EXPECT_EQ(SceneManager::SceneCount(), 2u);
    EXPECT_EQ(&SceneManager::ActiveScene(), &main) << "an additive load keeps the active scene";
    EXPECT_EQ(SceneObject::Find("Sky")->GetScene(), added->LoadedScene());
    EXPECT_NE(SceneObject::Find("Player"), nullptr);

    // Scene names are matched without regard to case: "arena" finds "Arena". Replacing drops both
    // Main and the Arena added before, which brings the count from 2 to 1, so `main` must not be
    // used after this load.
    auto replaced = bundle->LoadSceneAsync("arena", LoadSceneMode::Replace);
    Frames(1);
    ASSERT_NE(replaced->LoadedScene(), nullptr);
    EXPECT_EQ(SceneManager::SceneCount(), 1u);
    EXPECT_EQ(&SceneManager::ActiveScene(), replaced->LoadedScene());
    EXPECT_EQ(replaced->LoadedScene()->RootCount(), 2u);
    EXPECT_EQ(SceneObject::Find("Player"), nullptr);

    auto broken = bundle->LoadSceneAsync("Broken", LoadSceneMode::Additive);
    Frames(1);
    // Still pending when its bundle is released on the next line. Its handle is dropped, so the
    // test checks nothing about its outcome.
    bundle->LoadSceneAsync("Arena", LoadSceneMode::Additive);
    bundle->Unload(true);
    // Asked for by name through the scene manager after the release. The error has to say that the
    // bundle is gone, which tells this case from a scene name that was never known.
    auto afterRelease = SceneManager::LoadSceneAsync("Arena", LoadSceneMode::Additive);
    Frames(1);
    // The message leads from the bundle and scene to the object and then the field, so a bad value
    // can be found in the scene's data.
    EXPECT_THAT(broken->Error(), HasSubstr("bundle levels/Broken: X: layer: expected int"));
    EXPECT_THAT(afterRelease->Error(), HasSubstr("Scene 'Arena' failed to load: the bundle holding it was released"));
}

TEST_F(AssetLoadTest, TheBundleRequestOpensBundlesAndNamesWhatIsNot)
{
    AssetBundleWriter w;
    w.AddText("a.txt", "one");
    w.WriteFile(dir / "good.kbundle");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // request reads it.
    std::ofstream(dir / "plain.txt") << "just some text";

    auto good = BundleRequest::Get("file://" + (dir / "good.kbundle").string());
    // The second argument names the bundle in place of the file name, and the error below starts
    // with it. Without it the name is the last part of the path, as with "good.kbundle".
    auto plain = BundleRequest::Get("file://" + (dir / "plain.txt").string(), "plain.kbundle");
    auto missing = BundleRequest::Get("file://" + (dir / "missing.kbundle").string());
    EXPECT_FALSE(good->IsDone());
    Frames(1);
    for (const auto& r : {good, plain, missing})
        ASSERT_TRUE(r->IsDone());

    ASSERT_TRUE(good->Bundle()) << good->Error();
    EXPECT_FALSE(good->HasError());
    EXPECT_EQ(good->Bundle()->Name(), "good.kbundle");
    EXPECT_EQ(good->Bundle()->LoadTextAsset("a.txt")->Text(), "one");

    EXPECT_FALSE(plain->Bundle());
    EXPECT_TRUE(plain->IsNotABundle());
    EXPECT_EQ(plain->Error(), "plain.kbundle: not an asset bundle (no KWBUNDLE magic)");

    EXPECT_FALSE(missing->Bundle());
    // A failed read is kept apart from content that was read but is no bundle: both set an error,
    // yet the flag is true for the latter alone.
    EXPECT_FALSE(missing->IsNotABundle());
    EXPECT_THAT(missing->Error(), HasSubstr("cannot read"));
}
