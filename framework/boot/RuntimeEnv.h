#pragma once
// Where things are on the device, the editor switches the bundle manager
// consults, and the text digests.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Engine {
class Object;
class AsyncOperation;
} // namespace Engine

namespace KWFramework {

class RuntimeEnv {
public:
    // Editor hooks: asset loads that bypass bundles while simulating assets.
    using GetAssetPathsHook = std::function<std::vector<std::string>(const std::string& assetBundleName, const std::string& assetName)>;
    using LoadAssetHook = std::function<std::shared_ptr<Engine::Object>(const std::string& assetPath)>;
    using LoadLevelHook = std::function<std::shared_ptr<Engine::AsyncOperation>(const std::string& path)>;

    static const std::string& AppName() { return m_AppName; }
    static bool IsEditorMode() { return m_IsEditorMode; }
    static bool IsSimulateAsset() { return m_IsSimulateAsset; }
    static bool IsAssetNameMD5Mode() { return m_IsAssetNameMD5Mode; }
    static const std::string& Md5Key() { return m_Md5Key; }

    static void SetAppName(const std::string& name) { m_AppName = name; }
    static void SetEditorMode(bool value) { m_IsEditorMode = value; }
    static void SetSimulateMode(bool value) { m_IsSimulateAsset = value; }
    static void SetAssetNameMd5Mode(bool value) { m_IsAssetNameMD5Mode = value; }
    static void SetMd5Key(const std::string& key) { m_Md5Key = key; }

    static void SetEditorFunction(GetAssetPathsHook geter, LoadAssetHook resLoader, LoadLevelHook levelAddLoader,
                                  LoadLevelHook levelLoader);
    static std::vector<std::string> GetAssetPathsFromAssetBundleAndAssetName(const std::string& assetBundleName,
                                                                             const std::string& assetName);
    static std::shared_ptr<Engine::Object> LoadMainAssetAtPath(const std::string& assetPath);
    static std::shared_ptr<Engine::AsyncOperation> LoadLevelAdditiveAsyncInPlayMode(const std::string& path);
    static std::shared_ptr<Engine::AsyncOperation> LoadLevelAsyncInPlayMode(const std::string& path);

    // Computed on every read.
    static std::string DataPath();
    static std::string PatchDataPath() { return DataPath() + patchRoot; }
    static std::string AppContentPath(bool async);

    static std::string GetMD5(const std::string& msg);
    static std::string md5Byte(std::span<const std::uint8_t> bytes);

    // The current build's sub-folder ("<build>/"), written by the patch check.
    static inline std::string patchRoot;
    // Content location on platforms other than iOS and Android: the
    // application data folder + "/StreamingAssets/" unless set (an empty
    // path goes back to that).
    static std::string StreamingAssetsPath();
    static void SetStreamingAssetsPath(const std::string& path);

private:
    static inline std::string m_AppName = "Game";
    static inline bool m_IsEditorMode = false;
    static inline bool m_IsSimulateAsset = false;
    static inline bool m_IsAssetNameMD5Mode = false;
    static inline std::string m_Md5Key = "00000000";
    static inline GetAssetPathsHook m_GetAssetPathsFromAssetBundleAndAssetName;
    static inline LoadAssetHook m_LoadMainAssetAtPath;
    static inline LoadLevelHook m_DelegateLoadLevelAdditiveAsyncInPlayMode;
    static inline LoadLevelHook m_DelegateLoadLevelAsyncInPlayMode;
};

} // namespace KWFramework
