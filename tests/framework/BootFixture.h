/*
 * Gives a test its own project folder and puts the static state of the engine and the framework
 * back to a known start. SetUp creates the folders, points the path settings at them, clears the
 * statics and begins capturing the log; TearDown clears the same state again, so nothing passes on
 * to the next test. A derived fixture has to call both, SetUp before its own work and TearDown
 * after it. Time moves only when a test calls Frames.
 */
#pragma once
// A fresh engine world and framework state per test, on the macOS-editor
// platform so every path lands in a temporary project folder:
//   <root>/project/Assets     application data folder
//   <root>/project/Game/      DataPath
//   <root>/content/           the packed content (AppContentPath), holding an
//                             empty manifest bundle "PublishAssets"
#include "engine/assets/BuiltinResources.h"
#include "engine/core/Log.h"
#include "engine/io/Application.h"
#include "engine/runtime/FrameLoop.h"
#include "framework/boot/AppConst.h"
#include "framework/boot/Main.h"
#include "framework/boot/RuntimeEnv.h"
#include "framework/boot/SignedFiles.h"
#include "framework/bundles/AssetBundleManager.h"
#include "framework/lua/ByteBuffer.h"
#include "framework/lua/LuaBehaviour.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

class BootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Engine::Log::SetConsoleEnabled(false);
        Engine::FrameLoop::Reset();
        namespace fs = std::filesystem;
        // The process id and the test name keep test processes that run side by side out of each
        // other's files.
        root = fs::temp_directory_path() /
               ("kwboot-" + std::to_string(::getpid()) + "-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that ended early may have left a folder of the same name.
        fs::remove_all(root);
        fs::create_directories(root / "project" / "Assets");
        fs::create_directories(root / "content");
        // Every packed app carries the manifest bundle; this one lists no bundles.
        Engine::AssetBundleWriter manifest;
        manifest.AddManifest(Engine::AssetBundleManifest(std::vector<Engine::AssetBundleManifest::Bundle>{}));
        manifest.WriteFile(root / "content" / "PublishAssets");
        // Reset comes before the platform and data path are set, as it would otherwise undo them.
        Engine::Application::Reset();
        Engine::Application::SetPlatform(Engine::Platform::MacEditor);
        Engine::Application::SetDataPath((root / "project" / "Assets").string());
        // The path is handed over with its closing slash, as DataPath() also gives it.
        KWFramework::RuntimeEnv::SetStreamingAssetsPath((root / "content").string() + "/");
        KWFramework::RuntimeEnv::patchRoot.clear();
        KWFramework::AppConst::ResetForTests();
        KWFramework::SignedFiles::ResetForTests();
        KWFramework::Main::ResetStatics();
        KWFramework::AssetBundleManager::ResetStatics();
        KWFramework::LuaBehaviour::initialize = false;
        Engine::BuiltinResources::Clear();
        Engine::BuiltinResources::AddFolder(std::filesystem::path(KW_SOURCE_DIR) / "app" / "kwgame" / "resources");
        // Started last, so the messages of the steps above do not count in a test's log checks.
        log = std::make_unique<Engine::LogCapture>();
    }

    void TearDown() override
    {
        Engine::FrameLoop::Reset();
        Engine::BuiltinResources::Clear();
        KWFramework::Main::ResetStatics();
        KWFramework::AssetBundleManager::ResetStatics();
        KWFramework::RuntimeEnv::patchRoot.clear();
        KWFramework::RuntimeEnv::SetStreamingAssetsPath({});
        KWFramework::AppConst::ResetForTests();
        KWFramework::SignedFiles::ResetForTests();
        Engine::Application::Reset();
        log.reset();
        Engine::Log::SetConsoleEnabled(true);
        // Removed last, after the resets above have dropped the paths that point into it.
        std::filesystem::remove_all(root);
    }

    static void Frames(int n)
    {
        // Each step is a thirtieth of a second, so Frames(30) stands for one second of game time.
        for (int i = 0; i < n; ++i)
            Engine::FrameLoop::Step(1.0 / 30);
    }

    std::string DataPath() const { return (root / "project" / "Game").string() + "/"; }
    std::filesystem::path Content() const { return root / "content"; }

    // Creates missing parent folders and replaces an existing file. Binary mode keeps line breaks
    // as given.
    static void WriteFile(const std::filesystem::path& path, const std::string& text)
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // The bytes of a packed data file (data.kestrowin) of these files.
    static std::string PackedData(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& entries)
    {
        KWFramework::ByteBuffer buffer;
        // The number of entries comes first, then a name and its bytes for each, in the order
        // given.
        buffer.WriteInt(int(entries.size()));
        for (const auto& [name, data] : entries) {
            buffer.WriteString(name);
            buffer.WriteBytes(data);
        }
        const auto bytes = buffer.ToBytes();
        return std::string(bytes.begin(), bytes.end());
    }
    static std::string ReadFile(const std::filesystem::path& path)
    {
        // A file that cannot be opened reads as an empty string, the same as an empty file.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path root;
    // Exists from the end of SetUp until TearDown; it is null outside that span.
    std::unique_ptr<Engine::LogCapture> log;
};
