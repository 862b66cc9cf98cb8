/*
 * Works out the folder and URL prefixes for the current platform, forwards the editor's asset and
 * level loads to installed hooks, and turns bytes into MD5 hex text. The path methods build their
 * string anew at each call from the application's folders, the app name and the streaming
 * override, so a string kept by a caller does not follow a later change. SetEditorFunction has to
 * run before one of the four forwarded loads, which otherwise throw.
 */
#include "framework/boot/RuntimeEnv.h"

#include "engine/io/Application.h"
#include "util/Tools.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <optional>
#include <stdexcept>

namespace KWFramework {

namespace {
// The tool library sits below the framework, so it learns here where the
// packed content of the app is.
const bool CONTENT_URL_INSTALLED = [] {
    // Hands over a function instead of a finished string, so an override set after static
    // initialisation still counts when the path is asked for.
    Tools::SetContentUrlProvider([] { return RuntimeEnv::AppContentPath(true); });
    return true;
}();

// A function-local static is built at first use, so it is ready even for a caller running during
// static initialisation. No value means no override.
std::optional<std::string>& StreamingOverride()
{
    static std::optional<std::string> path;
    return path;
}

[[noreturn]] void Md5Failed()
{
    char text[256] = "unknown";
    // Takes the oldest entry off OpenSSL's error queue; a zero code means the queue is empty and
    // "unknown" stays.
    if (unsigned long code = ERR_get_error())
        ERR_error_string_n(code, text, sizeof text);
    throw std::runtime_error(std::string("md5file() fail, error:") + text);
}
} // namespace

// The additive level loader comes before the plain one. Both have the same type, so swapped
// arguments would compile unnoticed.
void RuntimeEnv::SetEditorFunction(GetAssetPathsHook geter, LoadAssetHook resLoader, LoadLevelHook levelAddLoader,
                                   LoadLevelHook levelLoader)
{
    m_GetAssetPathsFromAssetBundleAndAssetName = std::move(geter);
    m_LoadMainAssetAtPath = std::move(resLoader);
    m_DelegateLoadLevelAdditiveAsyncInPlayMode = std::move(levelAddLoader);
    m_DelegateLoadLevelAsyncInPlayMode = std::move(levelLoader);
}

namespace {
template <typename Hook>
const Hook& Require(const Hook& hook, const char* name)
{
    // Player builds never set the hooks and never reach here; an editor tool
    // that forgot one gets told which.
    if (!hook)
        throw std::logic_error(std::string("RuntimeEnv editor hook not set: ") + name);
    return hook;
}
} // namespace

std::vector<std::string> RuntimeEnv::GetAssetPathsFromAssetBundleAndAssetName(const std::string& assetBundleName,
                                                                              const std::string& assetName)
{
    return Require(m_GetAssetPathsFromAssetBundleAndAssetName, "GetAssetPathsFromAssetBundleAndAssetName")(
        assetBundleName, assetName);
}

std::shared_ptr<Engine::Object> RuntimeEnv::LoadMainAssetAtPath(const std::string& assetPath)
{
    return Require(m_LoadMainAssetAtPath, "LoadMainAssetAtPath")(assetPath);
}

std::shared_ptr<Engine::AsyncOperation> RuntimeEnv::LoadLevelAdditiveAsyncInPlayMode(const std::string& path)
{
    return Require(m_DelegateLoadLevelAdditiveAsyncInPlayMode, "LoadLevelAdditiveAsyncInPlayMode")(path);
}

std::shared_ptr<Engine::AsyncOperation> RuntimeEnv::LoadLevelAsyncInPlayMode(const std::string& path)
{
    return Require(m_DelegateLoadLevelAsyncInPlayMode, "LoadLevelAsyncInPlayMode")(path);
}

// Each result ends in "/" because PatchDataPath appends patchRoot directly: on the last branch
// "Game" and "7/" give "c:/Game/7/".
std::string RuntimeEnv::DataPath()
{
    using Engine::Application;
    if (Application::IsMobile())
        return Application::PersistentDataPath() + "/" + AppName() + "/";
    if (Application::GetPlatform() == Engine::Platform::MacEditor) {
        const std::string dataFolder = Application::DataPath();
        // The project folder: the data folder cut after its last separator.
        const auto slash = dataFolder.rfind('/');
        // "/work/proj/Assets" becomes "/work/proj/"; without a separator the project is empty and
        // the result is a relative path.
        const std::string project = slash == std::string::npos ? std::string() : dataFolder.substr(0, slash + 1);
        return project + AppName() + "/";
    }
    return "c:/" + AppName() + "/";
}

std::string RuntimeEnv::StreamingAssetsPath()
{
    // Returned as it was set, with no separator added; callers append file names directly, so the
    // override needs its own trailing "/".
    if (auto& path = StreamingOverride())
        return *path;
    return Engine::Application::DataPath() + "/StreamingAssets/";
}

void RuntimeEnv::SetStreamingAssetsPath(const std::string& path)
{
    if (path.empty())
        StreamingOverride().reset();
    else
        StreamingOverride() = path;
}

std::string RuntimeEnv::AppContentPath(bool async)
{
    using Engine::Application;
    // Only the default branch heeds async, which picks the URL form over the plain path; the two
    // player platforms give a URL either way.
    switch (Application::GetPlatform()) {
    case Engine::Platform::IOSPlayer:
        return "file://" + Application::DataPath() + "/Raw/";
    case Engine::Platform::AndroidPlayer:
        return "jar:file://" + Application::DataPath() + "!/assets/";
    default:
        return async ? "file://" + StreamingAssetsPath() : StreamingAssetsPath();
    }
}

std::string RuntimeEnv::GetMD5(const std::string& msg)
{
    return md5Byte({reinterpret_cast<const std::uint8_t*>(msg.data()), msg.size()});
}

std::string RuntimeEnv::md5Byte(std::span<const std::uint8_t> bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1)
        Md5Failed();
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: 0xa7 gives 'a' then '7', so the 16 bytes of an MD5 become 32
        // characters.
        text += HEX[digest[i] >> 4];
        text += HEX[digest[i] & 15];
    }
    return text;
}

} // namespace KWFramework
