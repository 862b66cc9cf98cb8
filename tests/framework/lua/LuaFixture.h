#pragma once
// Script bundles for the Lua tests, and a client Lua state made the way the
// root component makes it: a LuaManager added to a scene object, reachable
// through Main::luaMgr.
#include "../BootFixture.h"

#include "engine/assets/AssetBundle.h"
#include "engine/scene/SceneObject.h"
#include "framework/lua/LuaManager.h"
#include "util/Cipher.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// A script bundle: each script a text asset under the name given
// ("ui_login.lua.bytes"), enciphered with the chunk cipher unless plain.
inline std::vector<uint8_t> ScriptBundle(const std::map<std::string, std::string>& assets, bool plain = false)
{
    Engine::AssetBundleWriter writer;
    for (const auto& [name, source] : assets) {
        std::vector<uint8_t> bytes(source.begin(), source.end());
        writer.AddAsset(name, Engine::AssetKind::Text, plain ? bytes : KWFramework::XXT::Encrypt(bytes));
    }
    return writer.Write();
}

inline std::filesystem::path LuaFixtures()
{
    return std::filesystem::path(KW_SOURCE_DIR) / "tests" / "framework" / "lua";
}

// The .lua files of a fixture folder under the names the packer gives them:
// ui/login.lua is the asset ui_login.lua.bytes.
inline std::map<std::string, std::string> FixtureScripts(const std::string& folder)
{
    const auto root = LuaFixtures() / folder;
    std::map<std::string, std::string> assets;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".lua")
            continue;
        std::string name = std::filesystem::relative(entry.path(), root).generic_string();
        std::replace(name.begin(), name.end(), '/', '_');
        std::ifstream in(entry.path(), std::ios::binary);
        assets[name + ".bytes"] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return assets;
}

class LuaTest : public BootTest {
protected:
    void TearDown() override
    {
        manager = nullptr;
        BootTest::TearDown();
        KWFramework::AppConst::LuaByteMode = false;
        KWFramework::AppConst::LuaBundleMode = true;
        KWFramework::RuntimeEnv::SetEditorMode(false);
        KWFramework::RuntimeEnv::SetSimulateMode(false);
    }

    // The script bundle where the loader looks for it: PatchDataPath.
    void InstallBundle(const std::vector<uint8_t>& bytes)
    {
        WriteFile(KWFramework::RuntimeEnv::PatchDataPath() + KWFramework::AppConst::LuaBundleName,
                  std::string(bytes.begin(), bytes.end()));
    }

    KWFramework::LuaManager& CreateManager()
    {
        auto* object = Engine::SceneObject::Create("Main");
        manager = object->AddComponent<KWFramework::LuaManager>();
        KWFramework::Main::luaMgr = manager;
        return *manager;
    }

    LuaRT::State& Lua() { return *manager->lua; }
    // Runs a piece of test script in the manager's state.
    std::vector<LuaRT::Value> Run(const std::string& code) { return Lua().DoString(code, "test"); }
    template <class T>
    T Global(const char* name)
    {
        return Lua().Globals().Get<T>(name);
    }

    KWFramework::LuaManager* manager = nullptr;
};
