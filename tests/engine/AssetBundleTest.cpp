// The bundle container: what the writer writes the reader opens, raw and as
// engine objects; anything that is not a whole bundle is refused with an
// error naming the bundle.
#include "EngineFixture.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/Template.h"
#include "engine/assets/Texture.h"
#include "engine/scene/SceneObject.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

using namespace Engine;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

using Bundles = std::vector<AssetBundleManifest::Bundle>;

// Builds one bundle with a bit of everything: dependencies, text, an empty asset, a texture with a
// sprite, and a kind with no name. The refusal test computes byte offsets from these exact names
// and their order, so a change here must be carried over there.
std::vector<std::uint8_t> SampleBundle()
{
    AssetBundleWriter w;
    w.AddDependency("shared_ui");
    w.AddDependency("fonts");
    w.AddText("ui_login.lua.bytes", "return {name = 'login'}");
    w.AddText("empty.txt", "");
    w.AddAsset("icon.png", AssetKind::Texture, {0x89, 'P', 'N', 'G'});
    w.AddAsset("future", AssetKind(42), {1, 2, 3});
    // The texture has to be in the writer already, because AddSprite refuses a name it does not
    // find there.
    w.AddSprite("icon.png", "badge", Rect{1, 2, 3, 4}, Vector2(0, 1));
    return w.Write();
}

// The process id and the test's name keep parallel runs and different tests apart. Calls within
// one test return the same folder, since creating one that already exists is not an error.
std::filesystem::path ScratchFolder()
{
    auto dir = std::filesystem::temp_directory_path() /
               ("assetbundle-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    return dir;
}

// The stream is a temporary, so it is flushed and closed by the end of the statement and the file
// is complete when the caller opens it.
void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The error of opening the bytes from memory; opening them in place from a
// file must give the same one.
std::string ErrorOf(std::vector<std::uint8_t> bytes)
{
    const auto file = ScratchFolder() / "sample.kbundle";
    WriteBytes(file, bytes);
    // The marker stays in place when nothing is thrown, so a bundle wrongly accepted shows up as
    // "(opened)" in the result.
    std::string inPlace = "(opened)", inMemory = "(opened)";
    try {
        // Both routes are given the same name, because the error text begins with it and the two
        // texts are compared whole.
        AssetBundle::OpenFile(file, "sample.kbundle");
    } catch (const BundleError& e) {
        inPlace = e.what();
    }
    try {
        // The bytes are moved here, which is possible only because the file has already been
        // written from them.
        AssetBundle::LoadFromMemory(std::move(bytes), "sample.kbundle");
    } catch (const BundleError& e) {
        inMemory = e.what();
    }
    EXPECT_EQ(inPlace, inMemory);
    return inMemory;
}

// Makes a real encoded image of one colour, so that tests can exercise decoding without image
// files on disk.
std::vector<std::uint8_t> Png(int width, int height, Color32 fill)
{
    return Texture("image", width, height, std::vector<Color32>(std::size_t(width * height), fill)).EncodeToPNG();
}

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

const char* LOGIN_TEMPLATE = R"({"name": "LoginPanel", "children": [{"name": "Title"}]})";

} // namespace

TEST(AssetBundle, OpensWhatTheWriterWrote)
{
    auto bundle = AssetBundle::LoadFromMemory(SampleBundle(), "sample.kbundle");
    EXPECT_EQ(bundle->Name(), "sample.kbundle");
    EXPECT_EQ(bundle->Dependencies(), (std::vector<std::string>{"shared_ui", "fonts"}));
    EXPECT_EQ(bundle->AssetNames(), (std::vector<std::string>{"ui_login.lua.bytes", "empty.txt", "icon.png", "future"}));
    ASSERT_EQ(bundle->Sprites().size(), 1u);
    // A sprite refers to its texture by position in the asset list; "icon.png" was added third, so
    // its index is 2.
    EXPECT_EQ(bundle->Sprites()[0].texture, 2u);
    EXPECT_EQ(bundle->Sprites()[0].name, "badge");
    EXPECT_EQ(bundle->Sprites()[0].rect, (Rect{1, 2, 3, 4}));
    EXPECT_EQ(bundle->Sprites()[0].pivot, Vector2(0, 1));

    auto script = bundle->LoadTextAsset("ui_login.lua.bytes");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->Text(), "return {name = 'login'}");
    // Compares the byte count with the text's, so a terminator or padding slipping into the stored
    // data would be noticed.
    EXPECT_EQ(script->Bytes().size(), script->Text().size());
    EXPECT_EQ(bundle->LoadTextAsset("empty.txt")->Text(), "");
    // Not there, or there but not text.
    EXPECT_FALSE(bundle->LoadTextAsset("ui_missing.lua.bytes"));
    // Asking for an asset as text when it has another kind gives null, the same answer as for a
    // name that is not there.
    EXPECT_FALSE(bundle->LoadTextAsset("icon.png"));
    EXPECT_EQ(bundle->LoadAsset("icon.png")->Bytes(), (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'}));
    // A kind this reader does not know still loads as bytes.
    auto future = bundle->LoadAsset("future");
    ASSERT_TRUE(future);
    // The unknown kind keeps its raw number, so a caller can still tell what it was given.
    EXPECT_EQ(std::uint8_t(future->Kind()), 42);
    EXPECT_EQ(future->Bytes().size(), 3u);
}

TEST(AssetBundle, OpensVersionOneBundles)
{
    // Version 1 is version 2 without the sprite count after the data size.
    AssetBundleWriter w;
    w.AddDependency("fonts");
    w.AddText("a.txt", "one");
    std::vector<std::uint8_t> v1 = w.Write();
    // The sprite count takes four bytes at 40. Dropping it loses nothing, as this bundle has no
    // sprites.
    v1.erase(v1.begin() + 40, v1.begin() + 44);
    // Byte 8 is the low byte of the version number.
    v1[8] = 1;
    v1[24] -= 4; // the data offset moves up with the tables
    auto bundle = AssetBundle::LoadFromMemory(v1, "old.kbundle");
    EXPECT_EQ(bundle->Dependencies(), std::vector<std::string>{"fonts"});
    EXPECT_EQ(bundle->LoadTextAsset("a.txt")->Text(), "one");
    // A version 1 bundle has no sprite table, and that must read as an empty list rather than as
    // an error.
    EXPECT_TRUE(bundle->Sprites().empty());
}

TEST(AssetBundle, RefusesEverythingThatIsNotAWholeBundle)
{
    std::vector<std::uint8_t> good = SampleBundle();
    // Every truncation of a good bundle is refused, none crashes.
    for (std::size_t n = 0; n < good.size(); ++n) {
        std::string error = ErrorOf(std::vector<std::uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(n)));
        EXPECT_TRUE(error.starts_with("sample.kbundle: ")) << n << ": " << error;
        EXPECT_NE(error, "(opened)") << n;
    }
    // Thirty bytes keep the start of the header whole, so the refusal must be for truncation and
    // not for an unrecognised file.
    EXPECT_NE(ErrorOf(std::vector<std::uint8_t>(good.begin(), good.begin() + 30)).find("truncated bundle"),
              std::string::npos);

    // Writes a value in little-endian order into a copy, with one byte by default. With width 4,
    // 0x7F800000 becomes 00 00 80 7F, which as a float is infinity.
    auto patched = [&](std::size_t at, std::uint32_t value, std::size_t width = 1) {
        auto b = good;
        for (std::size_t i = 0; i < width; ++i)
            b[at + i] = std::uint8_t(value >> (8 * i));
        return b;
    };
    // Header, then the dependencies "shared_ui" and "fonts", then the first
    // asset "ui_login.lua.bytes".
    const std::size_t firstAsset = 44 + 2 + 9 + 2 + 5;
    // The first asset starts at 62; its 2-byte name length and 18-byte name put the kind at 82.
    const std::size_t firstKind = firstAsset + 2 + 18;
    // After the four assets (names of 18, 9, 8 and 6 bytes, 20 bytes of
    // name length, kind, offset and size each) comes the sprite: texture
    // index, name "badge", then x, y, width, height, pivot.
    const std::size_t sprite = firstAsset + 4 * 20 + 18 + 9 + 8 + 6;
    // The sprite starts at 62 + 80 + 41 = 183. Its texture index, the name "badge" with its
    // length, and x and y come before the width, which is therefore at 202.
    const std::size_t spriteWidth = sprite + 4 + 2 + 5 + 8;
    std::string text = "PK\x03\x04 this is a zip file, not a bundle";
    // Apart from the zip text, each case changes one field of a good bundle, so the message must
    // name that fault. The size case sets the top byte of an eight-byte number, making the asset
    // far larger than its section.
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* error;
    } cases[] = {
        {Bytes(text), "not an asset bundle"},
        {patched(0, 'X'), "not an asset bundle"},
        {patched(8, 4), "bundle version 4 is not supported"},
        // The data size byte: the data section now runs past the file's end.
        {patched(32, 0xFF), "truncated bundle"},
        {patched(firstKind, 0), "asset 'ui_login.lua.bytes' has no kind"},
        // The first asset's size: past the data section.
        {patched(firstKind + 2 + 8 + 7, 0x7F), "lies outside the data section"},
        // The sprite names the text asset, or no asset at all, as its texture.
        {patched(sprite, 0), "sprite 'badge' does not belong to a texture"},
        {patched(sprite, 9), "sprite 'badge' does not belong to a texture"},
        {patched(spriteWidth, 0x7F800000, 4), "sprite 'badge' has a rectangle or pivot that is not a number"},
    };
    for (const auto& c : cases) {
        // ErrorOf opens the bytes both from a file and from memory, so every case here covers both
        // routes.
        std::string error = ErrorOf(c.bytes);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.error << " -> " << error;
    }
    // HasMagic is a cheap test of what the bytes are; it says nothing about whether the rest can
    // be read.
    EXPECT_TRUE(AssetBundle::HasMagic(good));
    EXPECT_FALSE(AssetBundle::HasMagic(Bytes(text)));
}

TEST(AssetBundle, WriterRefusesWhatItCannotStoreAndFilesRoundTrip)
{
    AssetBundleWriter w;
    w.AddText("a.txt", "one");
    // Names must be unique, because assets are found by name.
    EXPECT_THROW(w.AddText("a.txt", "two"), BundleError);
    EXPECT_THROW(w.AddText("", "x"), BundleError);
    // Name lengths are stored in two bytes, so 65535 is the longest that fits and 70000 cannot be
    // written.
    EXPECT_THROW(w.AddText(std::string(70000, 'n'), "x"), BundleError);
    // Kind 0 is refused on writing just as it is on reading, so the writer cannot produce a bundle
    // that would not open.
    EXPECT_THROW(w.AddAsset("k", AssetKind(0), {}), BundleError);
    EXPECT_THROW(w.AddSprite("a.txt", "s", Rect{0, 0, 1, 1}), BundleError) << "a sprite needs a texture";
    EXPECT_THROW(w.AddSprite("missing", "s", Rect{0, 0, 1, 1}), BundleError);

    const auto dir = std::filesystem::temp_directory_path() / ("assetbundle-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto path = dir / "assetbundle_test.kbundle";
    // The refused calls above left the writer usable; the file holds only "a.txt" with its first
    // text.
    w.WriteFile(path);
    auto bundle = AssetBundle::LoadFromFile(path);
    // With no name given, LoadFromFile uses the file's own name without its folder.
    EXPECT_EQ(bundle->Name(), "assetbundle_test.kbundle");
    EXPECT_EQ(bundle->LoadTextAsset("a.txt")->Text(), "one");
    std::filesystem::remove(path);
    // A missing file is reported as a BundleError too, so callers can handle both failures in one
    // place.
    EXPECT_THROW(AssetBundle::LoadFromFile(path), BundleError);
    std::filesystem::remove_all(dir);
}

// These tests need the engine fixture for its log and its frames, which the plain tests above do
// without.
class AssetBundleTypedTest : public EngineTest {};

TEST_F(AssetBundleTypedTest, OpenedInPlaceItReadsEachAssetFromItsFileWhenItLoads)
{
    const auto dir = ScratchFolder();
    const auto path = dir / "big.kbundle";
    AssetBundleWriter w;
    w.AddText("small.txt", "small");
    w.AddText("large.txt", std::string(3u << 20, 'x'));
    w.WriteFile(path);

    // OpenFile leaves the asset data in the file and reads each asset as it is asked for, unlike
    // LoadFromMemory, which is handed all the bytes.
    auto bundle = AssetBundle::OpenFile(path, "big.kbundle");
    EXPECT_TRUE(bundle->IsOpenedInPlace());
    EXPECT_EQ(bundle->Name(), "big.kbundle");
    EXPECT_EQ(bundle->LoadTextAsset("small.txt")->Text(), "small");
    EXPECT_EQ(bundle->LoadAsset("large.txt")->Bytes().size(), 3u << 20);
    // Load ignores letter case and returns a general resource, hence the cast to the expected
    // type.
    EXPECT_EQ(std::dynamic_pointer_cast<TextAsset>(bundle->Load("SMALL.TXT"))->Text(), "small");

    // A file replaced on disk: the open bundle still reads the one it opened.
    AssetBundleWriter other;
    other.AddText("small.txt", "other");
    other.WriteFile(dir / "new.kbundle");
    // Renaming over the path gives it a new file, while the open bundle keeps its hold on the old
    // one. Writing into the existing file instead would change the bytes under the bundle.
    std::filesystem::rename(dir / "new.kbundle", path);
    EXPECT_EQ(bundle->LoadTextAsset("small.txt")->Text(), "small");
    // A fresh open goes by the path and so sees the replacement.
    EXPECT_EQ(AssetBundle::OpenFile(path)->LoadTextAsset("small.txt")->Text(), "other");

    // A file cut short after it was opened: the asset past the end is
    // reported, not read as garbage.
    w.WriteFile(path);
    auto cut = AssetBundle::OpenFile(path, "cut.kbundle");
    // "large.txt" was added last, so losing ten bytes at the end damages it and leaves "small.txt"
    // readable.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 10);
    // A failed read gives null and a log entry, not an exception, since the bundle itself was
    // opened successfully.
    EXPECT_EQ(cut->LoadAsset("large.txt"), nullptr);
    EXPECT_TRUE(log->Contains(LogLevel::Error, "cut.kbundle: cannot read asset 'large.txt' from its file"));
    EXPECT_EQ(cut->LoadTextAsset("small.txt")->Text(), "small");

    // Tables larger than a bundle may have are refused before they are read
    // (a sparse file: the size is there, the bytes are not).
    auto huge = SampleBundle();
    // One byte past the limit. The tables fill everything before the data section, so a data
    // offset this large claims tables of that size.
    const std::uint64_t offset = AssetBundle::MAX_TABLE_BYTES + 1;
    // Bytes 24 to 31 hold the data offset as a little-endian 64-bit number.
    for (int i = 0; i < 8; ++i)
        huge[24 + std::size_t(i)] = std::uint8_t(offset >> (8 * i));
    // A data size of zero keeps the data section inside the file, so the size of the tables is the
    // only thing left to refuse.
    for (int i = 0; i < 8; ++i)
        huge[32 + std::size_t(i)] = 0;
    WriteBytes(dir / "huge.kbundle", huge);
    // The file must really be longer than the offset, or it would be refused as truncated before
    // the limit came into play.
    std::filesystem::resize_file(dir / "huge.kbundle", offset + 16);
    try {
        AssetBundle::OpenFile(dir / "huge.kbundle");
        // Reached only when OpenFile did not throw, which would otherwise let the test pass
        // unnoticed.
        ADD_FAILURE() << "opened";
    } catch (const BundleError& e) {
        EXPECT_THAT(e.what(), HasSubstr("more than the"));
    }
    EXPECT_THROW(AssetBundle::OpenFile(dir / "missing.kbundle"), std::runtime_error);
    // Both bundles are released before their folder is removed, so neither still holds a file in
    // it.
    bundle.reset();
    cut.reset();
    std::filesystem::remove_all(dir);
}

TEST_F(AssetBundleTypedTest, LoadsEachKindAsItsEngineObject)
{
    AssetBundleWriter w;
    w.AddText("notes", "some text");
    w.AddAsset("Sheet", AssetKind::Texture, Png(8, 4, Color32(10, 20, 30, 255)));
    w.AddSprite("Sheet", "left", Rect{0, 0, 4, 4});
    w.AddSprite("Sheet", "right", Rect{4, 0, 4, 4}, Vector2(0, 0));
    w.AddAsset("LoginPanel", AssetKind::Template, Bytes(LOGIN_TEMPLATE));
    w.AddAsset("Arena", AssetKind::Scene, Bytes(R"({"objects": [{"name": "Floor"}]})"));
    // AddManifest takes no name; the manifest is stored under AssetBundleManifest::ASSET_NAME,
    // which is used to load it below.
    w.AddManifest(AssetBundleManifest(Bundles{{"a", {"b"}}, {"b", {}}}));
    auto bundle = AssetBundle::LoadFromMemory(w.Write(), "kinds");

    auto notes = std::dynamic_pointer_cast<TextAsset>(bundle->Load("notes", AssetType::Text));
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->Text(), "some text");

    // Any letter case finds the asset; every load shares the one object.
    auto sheet = std::dynamic_pointer_cast<Texture>(bundle->Load("sheet"));
    ASSERT_TRUE(sheet);
    // Comparing the pointers shows that the second load returned the same object and did not
    // decode the image again.
    EXPECT_EQ(bundle->Load("SHEET", AssetType::Texture), sheet);
    EXPECT_EQ(sheet->Width(), 8);
    // The last pixel in both directions, so a wrong width or height would show.
    EXPECT_EQ(sheet->GetPixel(7, 3), Color32(10, 20, 30, 255));

    // Asking for sprites leaves out the texture itself and returns them in the order they were
    // added, so index 1 is "right".
    const auto sprites = bundle->LoadWithSubAssets("Sheet", AssetType::Sprite);
    ASSERT_EQ(sprites.size(), 2u);
    auto right = std::dynamic_pointer_cast<Sprite>(sprites[1]);
    EXPECT_EQ(right->Name(), "right");
    EXPECT_EQ(right->GetRect(), (Rect{4, 0, 4, 4}));
    EXPECT_EQ(right->GetPivot(), Vector2(0, 0));
    // A sprite shares the texture object already loaded from the bundle instead of holding its own
    // copy.
    EXPECT_EQ(right->GetTexture(), sheet);
    EXPECT_EQ(bundle->LoadWithSubAssets("Sheet").size(), 3u) << "the texture, then its sprites";
    EXPECT_EQ(bundle->Load("Sheet", AssetType::Sprite), sprites[0]) << "a texture asked for as a sprite";

    auto panel = std::dynamic_pointer_cast<Template>(bundle->Load("loginpanel", AssetType::Template));
    ASSERT_TRUE(panel);
    // The stored template has one child, "Title", so the count shows that the hierarchy was built
    // and not just the root.
    EXPECT_EQ(panel->Instantiate()->GetTransform().ChildCount(), 1u);

    auto manifest = std::dynamic_pointer_cast<AssetBundleManifest>(
        bundle->Load(AssetBundleManifest::ASSET_NAME, AssetType::Manifest));
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->GetAllAssetBundles(), (std::vector<std::string>{"a", "b"}));

    // The wrong type, a scene (loaded as a scene only) and a missing name.
    EXPECT_FALSE(bundle->Load("notes", AssetType::Texture));
    EXPECT_TRUE(bundle->LoadWithSubAssets("notes", AssetType::Sprite).empty());
    // A scene asset is in the bundle, yet Load gives null for it.
    EXPECT_FALSE(bundle->Load("Arena"));
    EXPECT_FALSE(bundle->Load("nothing"));
    // A wrong type or a missing name is an ordinary null answer and must not log an error; that is
    // kept for assets that fail to load.
    EXPECT_EQ(log->Count(LogLevel::Error), 0);
}

TEST_F(AssetBundleTypedTest, ReleasingTheBundleReleasesItsAssetsWhenAsked)
{
    AssetBundleWriter w;
    w.AddText("notes", "some text");
    w.AddAsset("Sheet", AssetKind::Texture, Png(2, 2, Color32(1, 2, 3, 4)));
    w.AddSprite("Sheet", "dot", Rect{0, 0, 1, 1});
    w.AddAsset("Panel", AssetKind::Template, Bytes(LOGIN_TEMPLATE));
    // One set of bytes serves two separate bundles, so the two ways of unloading can be compared
    // on equal content.
    const auto bytes = w.Write();

    auto kept = AssetBundle::LoadFromMemory(bytes);
    // LoadTextAsset and Load hand out different objects for the same asset, and both must follow
    // the unload rule.
    auto raw = kept->LoadTextAsset("notes");
    auto notes = std::dynamic_pointer_cast<TextAsset>(kept->Load("notes"));
    // With false, the bundle closes but the objects already loaded stay usable. Later loads from
    // it give null.
    kept->Unload(false);
    EXPECT_TRUE(kept->IsUnloaded());
    EXPECT_TRUE(raw->IsLoaded());
    EXPECT_FALSE(notes->IsUnloaded());
    EXPECT_EQ(notes->Text(), "some text");
    EXPECT_FALSE(kept->LoadTextAsset("notes"));
    EXPECT_FALSE(kept->Load("notes"));

    auto released = AssetBundle::LoadFromMemory(bytes);
    raw = released->LoadTextAsset("notes");
    notes = std::dynamic_pointer_cast<TextAsset>(released->Load("notes"));
    auto sheet = std::dynamic_pointer_cast<Texture>(released->Load("Sheet"));
    auto dot = std::dynamic_pointer_cast<Sprite>(released->Load("Sheet", AssetType::Sprite));
    auto panel = std::dynamic_pointer_cast<Template>(released->Load("Panel"));
    // With true, everything loaded from the bundle is emptied as well. The pointers held here stay
    // valid, so the checks below can still call the objects and find them without content.
    released->Unload(true);
    EXPECT_FALSE(raw->IsLoaded());
    EXPECT_TRUE(raw->Bytes().empty());
    for (Resource* r : std::initializer_list<Resource*>{notes.get(), sheet.get(), dot.get(), panel.get()})
        EXPECT_TRUE(r->IsUnloaded()) << r->Name();
    EXPECT_TRUE(notes->Text().empty());
    EXPECT_TRUE(sheet->Pixels().empty());
    // The sprite lets go of its texture too, so one surviving sprite does not keep the pixels
    // alive.
    EXPECT_FALSE(dot->GetTexture());
    // An unloaded template gives null and logs an error instead of building an empty object.
    EXPECT_EQ(panel->Instantiate(), nullptr);
    EXPECT_TRUE(log->Contains(LogLevel::Error, "Template Panel cannot be instantiated"));
}

TEST_F(AssetBundleTypedTest, MoreBundlesThanMayKeepTheirFilesOpenReadByOpeningThemAgain)
{
    // Twelve bundles opened in place under a limit of four open files: each
    // still reads its own assets, and the process never holds more than
    // four of their files. A bundle whose file was closed and then replaced
    // on disk fails its read saying so; one still open reads what it opened.
    const auto dir = ScratchFolder();
    // The limit applies to the whole process, so it is remembered here and put back at the end for
    // the tests that follow.
    const std::size_t limit = AssetBundle::OpenFileLimit();
    AssetBundle::SetOpenFileLimit(4);
    // Counts the entries Linux lists for this process's open files. Listing the folder opens a
    // descriptor itself, but that happens on every call, so it cancels out when two counts are
    // subtracted.
    const auto openDescriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
    };
    const auto before = openDescriptors();
    // Writes to a second name and renames it into place, so a rewrite puts a different file at the
    // path rather than changing the one a bundle may hold open. The filler letter differs for each
    // bundle, from 'a' to 'l', which would expose a read from the wrong file.
    const auto write = [&](int i, const std::string& text) {
        AssetBundleWriter w;
        w.AddText("name", text);
        w.AddText("filler", std::string(5000, char('a' + i)));
        w.WriteFile(dir / ("b" + std::to_string(i) + ".new"));
        std::filesystem::rename(dir / ("b" + std::to_string(i) + ".new"), dir / ("b" + std::to_string(i)));
    };
    std::vector<std::shared_ptr<AssetBundle>> bundles;
    for (int i = 0; i < 12; ++i) {
        write(i, "bundle " + std::to_string(i));
        bundles.push_back(AssetBundle::OpenFile(dir / ("b" + std::to_string(i)), "b" + std::to_string(i)));
    }
    // Opening alone must respect the limit, even before any asset is read.
    EXPECT_LE(AssetBundle::OpenFileCount(), 4u);
    // Going round twelve bundles with room for four files means each one's file has been closed
    // again by the time its turn comes, so every visit must reopen it.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 12; ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(bundles[std::size_t(i)]->LoadTextAsset("name"));
            EXPECT_EQ(bundles[std::size_t(i)]->LoadTextAsset("name")->Text(), "bundle " + std::to_string(i));
            // The last byte of the filler shows that the read reached the end of the right
            // bundle's data.
            EXPECT_EQ(bundles[std::size_t(i)]->LoadAsset("filler")->Bytes().back(), std::uint8_t('a' + i));
            // Checks the real descriptors as well as the bundle's own count, so a file left open
            // but no longer counted would be seen.
            EXPECT_LE(openDescriptors() - before, 4);
        }
    EXPECT_EQ(AssetBundle::OpenFileCount(), 4u);

    write(0, "replaced");  // closed: bundle 0 was read longest ago
    write(11, "replaced"); // still open
    EXPECT_FALSE(bundles[0]->LoadTextAsset("name"));
    EXPECT_TRUE(log->Contains(LogLevel::Error, "b0: cannot read asset 'name' from its file: the file was replaced on "
                                               "disk since the bundle was opened"));
    // After the rounds, bundles 8 to 11 hold the four open files, so bundle 11 still reads its old
    // file and does not see the replacement.
    EXPECT_EQ(bundles[11]->LoadTextAsset("name")->Text(), "bundle 11");

    for (auto& b : bundles)
        b->Unload(true);
    EXPECT_EQ(AssetBundle::OpenFileCount(), 0u);
    // Unloading must close the files themselves, leaving as many descriptors as before the first
    // bundle was opened.
    EXPECT_EQ(openDescriptors(), before);
    AssetBundle::SetOpenFileLimit(limit);
    std::filesystem::remove_all(dir);
}

TEST_F(AssetBundleTypedTest, AnAssetThatDoesNotLoadLogsOnceAndGivesNull)
{
    AssetBundleWriter w;
    auto png = Png(4, 4, Color32(0, 0, 0, 255));
    // Half the bytes still begin like a PNG, so the error must be about damage, while the plain
    // text in the next asset is not recognised as an image at all.
    png.resize(png.size() / 2);
    w.AddAsset("half", AssetKind::Texture, png);
    w.AddAsset("text", AssetKind::Texture, Bytes("not an image"));
    w.AddAsset("panel", AssetKind::Template, Bytes(R"({"name": "P", "colour": 1})"));
    w.AddAsset("AssetBundleManifest", AssetKind::Manifest, Bytes(R"({"bundles": [{"name": ""}]})"));
    auto bundle = AssetBundle::LoadFromMemory(w.Write(), "bad.kbundle");
    // Four broken assets are each asked for twice. A failure is remembered, so eight null answers
    // leave four errors in the log.
    for (int round = 0; round < 2; ++round)
        for (const char* name : {"half", "text", "panel", "AssetBundleManifest"})
            EXPECT_FALSE(bundle->Load(name)) << name;
    EXPECT_EQ(log->Count(LogLevel::Error), 4);
    EXPECT_TRUE(log->Contains(LogLevel::Error, "Asset bundle bad.kbundle: asset 'half' (texture) cannot be loaded: "
                                               "damaged PNG image"));
    EXPECT_TRUE(log->Contains(LogLevel::Error, "asset 'text' (texture) cannot be loaded: not a PNG or JPEG image"));
    EXPECT_TRUE(log->Contains(LogLevel::Error, "Template bundle bad.kbundle/panel: P: unknown key 'colour'"));
    EXPECT_TRUE(log->Contains(LogLevel::Error, "manifest AssetBundleManifest: a manifest entry needs a bundle name"));
}

TEST_F(AssetBundleTypedTest, TexturesPastTheBundlesDecodedBudgetAreRefused)
{
    // Three 64 x 64 images of 16 KiB each against a budget of 40 KiB: the
    // third is refused from its header, before it is decoded, whichever way
    // it is loaded; a failed decode gives its share back.
    AssetBundle::SetDecodedTextureBudget(40u << 10);
    AssetBundleWriter w;
    const auto png = Png(64, 64, Color32(1, 2, 3, 255));
    auto damaged = png;
    // Cutting only the end keeps the header readable, so this image claims its 16 KiB and then
    // fails while decoding.
    damaged.resize(damaged.size() - 20);
    w.AddAsset("damaged", AssetKind::Texture, damaged);
    for (const char* name : {"a", "b", "c"})
        w.AddAsset(name, AssetKind::Texture, png);
    auto bundle = AssetBundle::LoadFromMemory(w.Write(), "huge.kbundle");
    // The bundle keeps the 40 KiB in force when it was opened; this later change applies to
    // bundles opened afterwards. Zero does not refuse everything, as "other.kbundle" loads a
    // texture under it below.
    AssetBundle::SetDecodedTextureBudget(0);
    // If the failed image kept its share, "a" would bring the total to 32 KiB and "b" to 48, and
    // "b" would be refused.
    EXPECT_FALSE(bundle->Load("damaged"));
    EXPECT_TRUE(bundle->Load("a"));
    auto op = bundle->LoadAsync("b", AssetType::Texture);
    // The frames let the asynchronous load make progress, and the bound of 100 turns a load that
    // does not finish into a failure instead of a hang.
    for (int i = 0; i < 100 && !op->IsDone(); ++i)
        Frames(1);
    EXPECT_TRUE(op->Asset());
    // 32 KiB are in use, and another 16 would make 48, past the budget of 40.
    EXPECT_FALSE(bundle->Load("c"));
    EXPECT_TRUE(log->Contains(LogLevel::Error, "Asset bundle huge.kbundle: asset 'c' (texture) cannot be loaded: its "
                                               "64x64 pixels would take the textures decoded from this bundle past"));
    // Another bundle has a budget of its own.
    EXPECT_TRUE(AssetBundle::LoadFromMemory(w.Write(), "other.kbundle")->Load("c"));
}

TEST(AssetBundleManifest, GivesDirectAndIndirectDependencies)
{
    // ui -> widgets -> {fonts, atlas}; atlas -> fonts; loop <-> back.
    const AssetBundleManifest manifest(Bundles{{"ui", {"widgets"}},
                                               {"widgets", {"fonts", "atlas"}},
                                               {"atlas", {"fonts"}},
                                               {"fonts", {}},
                                               {"loop", {"back"}},
                                               {"back", {"loop"}}});
    // The full list starts with the direct dependencies and names each bundle once: "fonts" is
    // reached through both "widgets" and "atlas" but appears a single time. In the loop, "loop"
    // gets only "back" and not itself, so the search must end on circular entries. An unknown
    // bundle gives empty lists.
    struct Case {
        const char* bundle;
        std::vector<std::string> direct;
        std::vector<std::string> all;
    } cases[] = {
        {"ui", {"widgets"}, {"widgets", "fonts", "atlas"}},
        {"widgets", {"fonts", "atlas"}, {"fonts", "atlas"}},
        {"fonts", {}, {}},
        {"loop", {"back"}, {"back"}},
        {"unknown", {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(manifest.GetDirectDependencies(c.bundle), c.direct) << c.bundle;
        EXPECT_EQ(manifest.GetAllDependencies(c.bundle), c.all) << c.bundle;
    }

    // Through the stored text and back.
    auto copy = AssetBundleManifest::Parse(manifest.ToText());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetAllAssetBundles(), manifest.GetAllAssetBundles());
    // Comparing the indirect list as well shows that the dependencies and their order survived,
    // not just the bundle names.
    EXPECT_EQ(copy->GetAllDependencies("ui"), manifest.GetAllDependencies("ui"));
}

TEST(AssetBundleManifest, RefusesTextThatIsNotAManifest)
{
    // The messages place the fault by the entry's index while it has no usable name, and by its
    // name once it is a duplicate. The null text stands for the deeply nested one, which is built
    // at run time.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"{", "not valid JSON"},
        {"[]", "expected {\"bundles\": [...]}"},
        {R"({"bundles": [], "extra": 1})", "expected {\"bundles\": [...]}"},
        {R"({"bundles": [3]})", "bundle 0: expected an object"},
        {R"({"bundles": [{"name": "a", "deps": []}]})", "bundle 0: unknown key 'deps'"},
        {R"({"bundles": [{"name": "a", "dependencies": [1]}]})", "\"dependencies\" must be an array of texts"},
        {R"({"bundles": [{"name": "a"}, {"name": "a"}]})", "bundle 'a' appears twice"},
        {nullptr, "manifest m: nested deeper than 8 levels"},
    };
    // 200000 open brackets would exhaust the stack of a parser that recurses without a limit, so
    // the depth must be refused early.
    const std::string deep = R"({"bundles": )" + std::string(200000, '[') + std::string(200000, ']') + "}";
    // Each case is copied, because the loop fills in the missing text.
    for (auto c : cases) {
        if (!c.text)
            c.text = deep.c_str();
        std::string error;
        // Only the first 40 characters go into the failure message, as the nested text is some
        // 400000 characters long.
        EXPECT_FALSE(AssetBundleManifest::Parse(c.text, "m", &error)) << std::string(c.text).substr(0, 40);
        EXPECT_THAT(error, HasSubstr(c.error)) << std::string(c.text).substr(0, 40);
    }
}
