// kwpack luabundle writes chunks that a state reads back through a chunk
// source doing the loader's lookup: asset naming, then deciphering.
#include "engine/assets/AssetBundle.h"
#include "luart/LuaState.h"
#include "tools/CommandTable.h"
#include "util/Cipher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs the command inside the test process, so its failures arrive as CLI exceptions. CLI11 takes
// a vector of arguments in reverse order: src and out become out, src, luabundle.
void Pack(std::vector<std::string> args)
{
    CLI::App app;
    for (auto& setup : KWTools::Commands())
        setup(app);
    args.insert(args.begin(), "luabundle");
    std::reverse(args.begin(), args.end());
    app.parse(args);
}

struct Scripts {
    // The process id keeps test processes that run at the same time out of each other's folder.
    fs::path root = fs::temp_directory_path() / ("luart_scripts-" + std::to_string(::getpid()));
    Scripts()
    {
        // Clears what an earlier process with the same id may have left. The folders must exist
        // before Write, which creates none and does not report a failed open.
        fs::remove_all(root);
        fs::create_directories(root / "src" / "ui");
        Write("src/GameMain.lua", "local login = require('ui.login')\nGameMain = {}\n"
                                  "function GameMain.main() return login.name end\n");
        Write("src/ui/login.lua", "return {name = 'login'}\n");
        // Must not reach the bundle; the list of asset names checked below has the two scripts
        // only.
        Write("src/ui/readme.txt", "not a script");
    }
    ~Scripts() { fs::remove_all(root); }
    void Write(const std::string& rel, const std::string& text) { std::ofstream(root / rel) << text; }
};

// The loader's lookup: chunk ui/login -> asset ui_login.lua.bytes.
LuaRT::State::ChunkSource BundleSource(std::shared_ptr<Engine::AssetBundle> bundle, bool plain)
{
    // Holds the bundle by shared pointer, so it lives as long as the source does.
    return [bundle, plain](const std::string& name) -> std::optional<std::string> {
        std::string asset = name;
        std::replace(asset.begin(), asset.end(), '/', '_');
        // Added only when absent, so ui/login and ui/login.lua both lead to ui_login.lua.bytes.
        if (!asset.ends_with(".lua"))
            asset += ".lua";
        auto text = bundle->LoadTextAsset(asset + ".bytes");
        if (!text)
            return std::nullopt;
        // Copied into a vector of its own, because the asset is unloaded on the next line.
        std::vector<uint8_t> bytes = text->Bytes();
        text->Unload();
        if (!plain)
            bytes = KWFramework::XXT::Decrypt(bytes);
        return std::string(bytes.begin(), bytes.end());
    };
}

} // namespace

TEST(ScriptBundle, PackedChunksRunEncipheredAndPlain)
{
    Scripts scripts;
    // Each mode packs into its own folder, and the source must be told the same mode, since plain
    // text must not be deciphered.
    for (bool plain : {false, true}) {
        fs::path out = scripts.root / (plain ? "plain" : "enciphered");
        if (plain)
            Pack({"--plain", (scripts.root / "src").string(), out.string()});
        else
            Pack({(scripts.root / "src").string(), out.string()});
        auto bundle = Engine::AssetBundle::LoadFromFile(out / "lua.kbundle");
        EXPECT_EQ(bundle->AssetNames(), (std::vector<std::string>{"GameMain.lua.bytes", "ui_login.lua.bytes"}));
        std::string stored = bundle->LoadTextAsset("ui_login.lua.bytes")->Text();
        // Checks both modes at once: the stored text equals the source exactly when packed plain.
        EXPECT_EQ(stored == "return {name = 'login'}\n", plain);

        LuaRT::State s;
        s.SetChunkSource(BundleSource(bundle, plain));
        // Running GameMain also requires ui.login, so the nested lookup goes through the chunk
        // source too.
        s.DoFile("GameMain");
        auto results = s.CallFunctionResults("GameMain.main");
        ASSERT_TRUE(results);
        EXPECT_EQ((*results)[0].As<std::string>(), "login");
        EXPECT_EQ(s.DoFile("ui/login.lua")[0].As<LuaRT::Table>().Get<std::string>("name"), "login");
    }
}

TEST(ScriptBundle, ScriptsWhoseAssetNamesCollideAreRefused)
{
    Scripts scripts;
    // Takes the asset name ui_login.lua.bytes, which src/ui/login.lua already maps to.
    scripts.Write("src/ui_login.lua", "return 1");
    fs::path out = scripts.root / "out.kbundle";
    EXPECT_THROW(Pack({(scripts.root / "src").string(), out.string()}), CLI::RuntimeError);
    // A refused pack leaves no output file behind.
    EXPECT_FALSE(fs::exists(out));
    // A source folder that does not exist is refused with the same exception type.
    EXPECT_THROW(Pack({(scripts.root / "none").string(), out.string()}), CLI::RuntimeError);
}
