#pragma once
// The client's static tool library: file and folder operations, zip packing,
// platform queries, Base64 text and small operations on scene objects and
// materials. The scripts reach all of it; the boot reads the patch record and
// packed texts through it.
//
// Failures: ReadAllText, ReadContentFileText, CopyDirectory, Decompress and
// GetAnimClipLenght report trouble through their result or the log and never
// throw. The other file operations throw std::filesystem::filesystem_error or
// std::runtime_error with the platform's reason (missing file, access denied,
// existing target).
//
// Packed content: ReadContentFileText reads ContentUrl() + fileName through
// the engine's web request. util/ sits below the framework, so the framework
// supplies the content URL (its RuntimeEnv.AppContentPath(true)) through
// SetContentUrlProvider when it starts. Until then the URL is the engine's
// streaming-assets location (Engine::Application) in URL form, ending in "/":
// "jar:file://DATA!/assets/" on Android, "file://DATA/Raw/" on iOS,
// "file://DATA/StreamingAssets/" elsewhere.
#include "engine/core/Math.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {
class Animation;
class Animator;
class BundleAsset;
class Material;
class SceneObject;
class Shader;
class Transform;
} // namespace Engine

namespace KWFramework {

class Tools {
public:
    using Includer = std::function<bool(const std::string&)>;
    using ContentUrlProvider = std::function<std::string()>;

    // Paths of the files under `path`: with `deep`, those of every subfolder
    // first (recursively, folders in name order), then the folder's own
    // files in name order. `includer` sees each path as listed; the result has
    // every "\" turned into "/". Nothing when `path` is not a folder.
    static std::vector<std::string> FindAllFile(const std::string& path, const Includer& includer = nullptr,
                                                bool deep = true);
    static void FindAllFile(std::vector<std::string>& list, const std::string& path, const Includer& includer,
                            bool deep);

    static bool ExistsFile(const std::string& file);
    // Nothing happens when the file is already gone.
    static void DeleteFile(const std::string& file);
    static void CopyFile(const std::string& resFile, const std::string& destFile, bool overwrite);
    static std::string GetFileName(const std::string& path);
    static std::string GetDirectoryName(const std::string& file);
    static bool ExistsDirectory(const std::string& path);
    static void DeleteDirectory(const std::string& path);
    static void CreateDirectory(const std::string& path);
    // Copies the tree, replacing existing files; with `clearOld` each source
    // file is deleted once copied (the source folders stay, empty of files).
    // A failure stops the copying and is logged as an error.
    static void CopyDirectory(const std::string& srcPath, std::string destPath, bool clearOld);
    // The file's text (a leading UTF-8 byte-order mark dropped), or the empty
    // text when it does not exist or cannot be read.
    static std::string ReadAllText(const std::string& fileName);
    // Writes UTF-8, replacing the file; the folder must exist.
    static void WriteAllText(const std::string& file, std::string_view text);
    // Creates the file's folder when missing, then writes, replacing the file.
    static void WriteAllBytes(const std::string& path, std::span<const uint8_t> bytes);
    // A text file packed inside the app, fetched at once (the calling thread
    // waits). The empty text when it is missing or empty; a failure is logged
    // at information level.
    static std::string ReadContentFileText(const std::string& fileName);

    // An empty provider restores the default described above.
    static void SetContentUrlProvider(ContentUrlProvider provider);
    static std::string ContentUrl();

    // ZIP2.compress at level 6, ZIP2.decompress.
    static void Compress(const std::string& scrPath, const std::string& destZipFile);
    static bool Decompress(const std::string& zipFile, const std::string& pathRoot);

    // The platform the engine runs as (Engine::Application, set by the host).
    static bool isApplePlatform();
    static bool isAndroidPlatform();
    // The editor on Windows or on macOS.
    static bool isEditorPlatform();

    // Local date and time in 100-nanosecond units since 0001-01-01 00:00.
    static int64_t getNowTicks();
    // "yyMMdd_HHmm" of the local time: 5 March 2024, 09:07 gives "240305_0907".
    static std::string GetDataString();
    // The device's identifier: the setting device.uid when the host gives
    // one, else 32 hexadecimal digits derived from the machine's id (the
    // system's machine-id, digested with an application tag so the raw id is
    // not handed out); empty when the machine has none.
    static std::string getUID();
    static std::string GetDataString(const std::tm& localTime);

    // Base64 (RFC 4648, standard alphabet, padded) of the UTF-8 bytes.
    static std::string Encode(std::string_view message);
    // The decoded bytes as text. White space is skipped; anything else that
    // is not Base64 throws std::invalid_argument.
    static std::string Decode(std::string_view message);

    // Scene objects and materials. The subtree of an object is the object and
    // all its descendants; searches for components see active objects only,
    // as the engine's own component searches do. Absent arguments do nothing.

    // Every skinned-mesh renderer, then every mesh renderer, of the subtree
    // gets its own material copies with the shader set to `defaultShader`.
    static void setShaderInChildren(Engine::Transform* tr, const std::shared_ptr<Engine::Shader>& defaultShader);
    static void resetMat(Engine::Material* mat, const std::shared_ptr<Engine::Shader>& defaultShader);
    // Gives `mat` as the material of every skinned-mesh renderer of the subtree.
    static void setSkinnedMeshRendererMatieralInChildren(Engine::SceneObject* obj,
                                                          const std::shared_ptr<Engine::Material>& mat);
    // The object and every descendant, active or not.
    static void setLayerInChildren(Engine::Transform* transform, int layer);
    // The text of a loaded text asset; nothing for any other asset.
    static std::optional<std::string> getStringFromAsset(const Engine::BundleAsset* obj);
    // Debug drawing shows only in an editor's scene view; the headless engine
    // has none, so these draw nothing.
    static void DrawLine(Engine::Vector3 p1, Engine::Vector3 p2);
    static void DrawRay(Engine::Vector3 start, Engine::Vector3 dir);
    // Seconds of the first clip named `name` among the clips of the
    // animator's controller; -1 when there is none (no animator, no
    // controller or no such clip).
    static float GetAnimClipLenght(const Engine::Animator* anim, std::string_view name);
    // The same among the clips of a legacy animation.
    static float GetAnimClipLenght(const Engine::Animation* anim, std::string_view name);

    static void SetLocalPosition(Engine::SceneObject* go, float x, float y, float z);
    static void GetLocalPosition(Engine::SceneObject* go, float& x, float& y, float& z);
    static void SetPosition(Engine::SceneObject* go, float x, float y, float z);
    static void GetPosition(Engine::SceneObject* go, float& x, float& y, float& z);
    static void SetLocalScale(Engine::SceneObject* go, float x, float y, float z);

    // The colour property `nameId` of the first renderer of the subtree:
    // written to the renderer's own material copy, read from its shared
    // material. Without a renderer: the warning "can't find render in
    // transform." (and 0, 0, 0, 0 read).
    static void ChangeMaterialColor(Engine::Transform* t, int nameId, float r, float g, float b, float a);
    static void GetMaterialColor(Engine::Transform* t, int nameId, float& r, float& g, float& b, float& a);
};

} // namespace KWFramework
