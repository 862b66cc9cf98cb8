// The bundle container: what the writer writes the reader opens; anything
// that is not a whole bundle is refused with an error naming the bundle.
#include "engine/assets/AssetBundle.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

using Engine::AssetBundle;
using Engine::AssetBundleWriter;
using Engine::AssetKind;
using Engine::BundleError;

namespace {

std::vector<std::uint8_t> SampleBundle()
{
    AssetBundleWriter w;
    w.AddDependency("shared_ui");
    w.AddDependency("fonts");
    w.AddText("ui_login.lua.bytes", "return {name = 'login'}");
    w.AddText("empty.txt", "");
    w.AddAsset("icon.png", AssetKind::Texture, {0x89, 'P', 'N', 'G'});
    w.AddAsset("future", AssetKind(42), {1, 2, 3});
    return w.Write();
}

std::string ErrorOf(std::vector<std::uint8_t> bytes)
{
    try {
        AssetBundle::LoadFromMemory(std::move(bytes), "sample.kbundle");
    } catch (const BundleError& e) {
        return e.what();
    }
    return "(opened)";
}

} // namespace

TEST(AssetBundle, OpensWhatTheWriterWrote)
{
    auto bundle = AssetBundle::LoadFromMemory(SampleBundle(), "sample.kbundle");
    EXPECT_EQ(bundle->Name(), "sample.kbundle");
    EXPECT_EQ(bundle->Dependencies(), (std::vector<std::string>{"shared_ui", "fonts"}));
    EXPECT_EQ(bundle->AssetNames(), (std::vector<std::string>{"ui_login.lua.bytes", "empty.txt", "icon.png", "future"}));

    auto script = bundle->LoadTextAsset("ui_login.lua.bytes");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->Text(), "return {name = 'login'}");
    EXPECT_EQ(script->Bytes().size(), script->Text().size());
    EXPECT_EQ(bundle->LoadTextAsset("empty.txt")->Text(), "");
    // Not there, or there but not text.
    EXPECT_FALSE(bundle->LoadTextAsset("ui_missing.lua.bytes"));
    EXPECT_FALSE(bundle->LoadTextAsset("icon.png"));
    EXPECT_EQ(bundle->LoadAsset("icon.png")->Bytes(), (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'}));
    // A kind this reader does not know still loads as bytes.
    auto future = bundle->LoadAsset("future");
    ASSERT_TRUE(future);
    EXPECT_EQ(std::uint8_t(future->Kind()), 42);
    EXPECT_EQ(future->Bytes().size(), 3u);
}

TEST(AssetBundle, ReleasingTheBundleReleasesItsAssetsWhenAsked)
{
    auto bundle = AssetBundle::LoadFromMemory(SampleBundle());
    auto kept = bundle->LoadTextAsset("ui_login.lua.bytes");
    bundle->Unload(false);
    EXPECT_TRUE(bundle->IsUnloaded());
    EXPECT_TRUE(kept->IsLoaded());
    EXPECT_FALSE(kept->Text().empty());
    EXPECT_FALSE(bundle->LoadTextAsset("ui_login.lua.bytes"));

    auto again = AssetBundle::LoadFromMemory(SampleBundle());
    auto a = again->LoadTextAsset("ui_login.lua.bytes");
    auto b = again->LoadAsset("icon.png");
    auto released = again->LoadTextAsset("empty.txt");
    released->Unload();
    released.reset();
    again->Unload(true);
    EXPECT_FALSE(a->IsLoaded());
    EXPECT_FALSE(b->IsLoaded());
    EXPECT_TRUE(a->Bytes().empty());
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
    EXPECT_NE(ErrorOf(std::vector<std::uint8_t>(good.begin(), good.begin() + 30)).find("truncated bundle"),
              std::string::npos);

    auto patched = [&](std::size_t at, std::uint8_t value) {
        auto b = good;
        b[at] = value;
        return b;
    };
    std::string text = "PK\x03\x04 this is a zip file, not a bundle";
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* error;
    } cases[] = {
        {std::vector<std::uint8_t>(text.begin(), text.end()), "not an asset bundle"},
        {patched(0, 'X'), "not an asset bundle"},
        {patched(8, 2), "bundle version 2 is not supported"},
        // The data size byte: the data section now runs past the file's end.
        {patched(32, 0xFF), "truncated bundle"},
        // The first asset's kind byte, after the dependency table.
        {patched(40 + 2 + 9 + 2 + 5 + 2 + 18, 0), "asset 'ui_login.lua.bytes' has no kind"},
        // The first asset's size: past the data section.
        {patched(40 + 2 + 9 + 2 + 5 + 2 + 18 + 2 + 8 + 7, 0x7F), "lies outside the data section"},
    };
    for (const auto& c : cases) {
        std::string error = ErrorOf(c.bytes);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.error << " -> " << error;
    }
    EXPECT_TRUE(AssetBundle::HasMagic(good));
    EXPECT_FALSE(AssetBundle::HasMagic(std::vector<std::uint8_t>(text.begin(), text.end())));
}

TEST(AssetBundle, WriterRefusesNamesItCannotStoreAndFilesRoundTrip)
{
    AssetBundleWriter w;
    w.AddText("a.txt", "one");
    EXPECT_THROW(w.AddText("a.txt", "two"), BundleError);
    EXPECT_THROW(w.AddText("", "x"), BundleError);
    EXPECT_THROW(w.AddText(std::string(70000, 'n'), "x"), BundleError);
    EXPECT_THROW(w.AddAsset("k", AssetKind(0), {}), BundleError);

    const auto folder = std::filesystem::temp_directory_path() / ("assetbundle_test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto path = folder / "assetbundle_test.kbundle";
    w.WriteFile(path);
    auto bundle = AssetBundle::LoadFromFile(path);
    EXPECT_EQ(bundle->Name(), "assetbundle_test.kbundle");
    EXPECT_EQ(bundle->LoadTextAsset("a.txt")->Text(), "one");
    std::filesystem::remove_all(folder);
    EXPECT_THROW(AssetBundle::LoadFromFile(path), BundleError);
}
