#pragma once
// Asset bundles: named assets packed into one file of the engine's own
// container format (docs/formats.md, "Asset bundle"). A bundle is opened from
// a file's bytes, which it checks completely before anything is read from
// it. Assets are read from it in two ways:
//
//   raw      LoadAsset / LoadTextAsset give the stored bytes as a BundleAsset
//            (the script bundle's chunks are read this way);
//   typed    Load / LoadWithSubAssets / LoadAsync give engine objects: text
//            assets, textures (decoded PNG or JPEG) with their sprites,
//            templates and the bundle manifest. A typed asset is built once
//            and shared by every later load of it.
//
// Scenes stored in a bundle are loaded through the scene manager
// (LoadSceneAsync). Releasing a bundle with its loaded objects unloads every
// asset it handed out, raw or typed.
#include "engine/assets/Resource.h"
#include "engine/render/Device.h"
#include "engine/core/Math.h"
#include "engine/runtime/AsyncOperation.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Engine {

class Sprite;
class Template;
class ClipBytes;
class SceneLoadOperation;
enum class LoadSceneMode;

// What an asset entry holds. Kinds this reader does not know are kept: their
// bytes load raw like any other's, so older readers open newer bundles.
enum class AssetKind : std::uint8_t {
    Text = 1,     // a text asset (script chunks, JSON, CSV)
    Texture = 2,  // PNG or JPEG image bytes; its sprites sit in the sprite table
    Sprite = 3,   // reserved: sprites are sub-assets of a texture, not entries
    Template = 4, // a scene object tree
    Scene = 5,    // a template file whose roots make up a scene
    Manifest = 6, // the dependencies of every bundle (AssetBundleManifest)
    Shader = 7,   // a shader (docs/formats.md, "Shader")
    Material = 8, // a material naming its shader and textures
    Font = 9,     // a TrueType or OpenType font file
    Mesh = 10,    // a mesh in the project's binary form
    Audio = 11,   // a WAV, Ogg Vorbis or Opus file (an AudioClip)
    Animation = 12, // an animation clip in the project's binary form
};

const char* AssetKindName(AssetKind kind);

// What a typed load asks for. Object takes any asset.
enum class AssetType : std::uint8_t { Object, Text, Texture, Sprite, Template, Manifest, Shader, Material, Font, Mesh, AudioClip, AnimationClip };

const char* AssetTypeName(AssetType type);
// Whether an engine object answers a load of that type (a derived texture is
// a texture too).
bool IsAssetOfType(const Object& object, AssetType type);

class BundleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct BundleEntry {
    std::string name;
    AssetKind kind;
    std::uint64_t offset; // within the data section
    std::uint64_t size;
};

// A sprite of a texture entry. Names need not be unique, not even within one
// texture.
struct SpriteEntry {
    std::uint32_t texture; // index of the texture in Entries()
    std::string name;
    Rect rect;     // in the texture's pixels, from its bottom-left corner
    Vector2 pivot; // as a fraction of the rectangle
};

// How a texture asset is drawn and kept (docs/formats.md, "Texture
// settings"). A texture without settings in its bundle is kept readable,
// repeats and filters bilinearly, as textures did before bundles held them.
struct TextureSettings {
    std::uint32_t texture = 0; // index of the texture in Entries()
    WrapMode wrapMode = WrapMode::Repeat;
    FilterMode filterMode = FilterMode::Bilinear;
    bool mipmaps = false;
    bool readable = true;
    // The mipmap levels below the full image that the packer made (PNG
    // images in the data section: offset and size), level 1 first; none:
    // the device makes them.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> levels;
};

// An asset's bytes as stored, loaded from a bundle.
class BundleAsset {
public:
    BundleAsset(std::string name, AssetKind kind, std::vector<std::uint8_t> bytes)
        : m_Name(std::move(name)), m_Kind(kind), m_Bytes(std::move(bytes))
    {
    }

    const std::string& Name() const { return m_Name; }
    AssetKind Kind() const { return m_Kind; }
    // False once released, by Unload or with its bundle.
    bool IsLoaded() const { return m_Loaded; }
    // Empty once released.
    const std::vector<std::uint8_t>& Bytes() const { return m_Bytes; }
    std::string Text() const { return std::string(m_Bytes.begin(), m_Bytes.end()); }
    // Frees the bytes; the asset stays as an unloaded husk.
    void Unload();

private:
    std::string m_Name;
    AssetKind m_Kind;
    std::vector<std::uint8_t> m_Bytes;
    bool m_Loaded = true;
};

// The dependencies of every bundle of a build, stored as the asset
// "AssetBundleManifest" of the manifest bundle. Each bundle lists its direct
// dependencies; the indirect ones follow from them.
class AssetBundleManifest : public Resource {
public:
    static constexpr const char* ASSET_NAME = "AssetBundleManifest";

    struct Bundle {
        std::string name;
        std::vector<std::string> dependencies; // direct ones, in order
    };

    // Throws BundleError for an empty or repeated bundle name.
    explicit AssetBundleManifest(std::vector<Bundle> bundles, std::string name = ASSET_NAME);
    // Its index views its own names.
    AssetBundleManifest(const AssetBundleManifest&) = delete;
    AssetBundleManifest& operator=(const AssetBundleManifest&) = delete;
    // The stored text (docs/formats.md, "Bundle manifest"). Returns null and
    // fills error, if given, for text that is not a manifest.
    static std::shared_ptr<AssetBundleManifest> Parse(std::string_view text, std::string name = ASSET_NAME,
                                                      std::string* error = nullptr);
    std::string ToText() const;

    std::vector<std::string> GetAllAssetBundles() const;
    // Empty for a bundle the manifest does not list.
    std::vector<std::string> GetDirectDependencies(std::string_view assetBundleName) const;
    // Direct and indirect dependencies, each once and never the bundle
    // itself: the direct ones in order, then theirs, breadth first. Cycles
    // are tolerated.
    std::vector<std::string> GetAllDependencies(std::string_view assetBundleName) const;

protected:
    void ReleaseContent() override
    {
        std::vector<Bundle>().swap(m_Bundles);
        decltype(m_ByName)().swap(m_ByName);
    }

private:
    const Bundle* Find(std::string_view name) const;
    std::vector<Bundle> m_Bundles;
    // Bundle name -> its place in m_Bundles: dependency lookups of a large
    // build stay constant-time per name.
    std::unordered_map<std::string_view, std::size_t> m_ByName;
};

class AssetBundle;

namespace detail {
class IoJob;
}

// A typed asset load that completes on a later frame than the one it was
// asked for in, as loads from a bundle do. The asset's bytes are read, and an
// image decoded, on the engine's file worker (engine/io/detail/IoWorker.h),
// which hands them over in the frame its per-frame byte budget sets for the
// asset's size; the asset is built from them on the main thread when the
// operation completes. An asset already built is not read again.
class AssetLoadOperation : public AsyncOperation {
public:
    // withSubAssets: the asset and its sub-assets, as LoadWithSubAssets.
    AssetLoadOperation(std::shared_ptr<AssetBundle> bundle, std::string assetName, AssetType type,
                       bool withSubAssets = false);
    ~AssetLoadOperation() override;

    const std::string& AssetName() const { return m_AssetName; }
    AssetType Type() const { return m_Type; }
    // Null until done, and when the bundle has no asset of that name and
    // type (or was released first).
    const std::shared_ptr<Object>& Asset() const { return m_Asset; }
    // A load with sub-assets: what LoadWithSubAssets gives, once done.
    const std::vector<std::shared_ptr<Object>>& Assets() const { return m_Assets; }
    // Why a load gave nothing: the first error logged while it built the
    // asset (a template that does not parse, an entry that cannot be read);
    // empty when none was.
    const std::string& Error() const { return m_Error; }

protected:
    void OnStart() override;
    bool Update() override;

private:
    struct Read;
    struct References;
    // A template's references: starts their loads, or with them all done
    // resolves the template; true once it is resolved.
    bool ResolveReferences(const std::shared_ptr<Template>& loaded);
    std::shared_ptr<References> m_References;
    std::shared_ptr<AssetBundle> m_Bundle;
    std::string m_AssetName;
    AssetType m_Type;
    bool m_WithSubAssets;
    std::uint64_t m_Frame;
    std::shared_ptr<Read> m_Read;
    std::shared_ptr<detail::IoJob> m_Job;
    std::shared_ptr<Object> m_Asset;
    std::shared_ptr<Object> m_Pending; // a template waiting for its references
    std::vector<std::shared_ptr<Object>> m_Assets;
    std::string m_Error;
};

class AssetBundle : public std::enable_shared_from_this<AssetBundle> {
public:
    static constexpr char MAGIC[8] = {'K', 'W', 'B', 'U', 'N', 'D', 'L', 'E'};
    // Written by the writer; the reader opens this version and versions 1
    // and 2.
    static constexpr std::uint32_t VERSION = 3;

    // Only the magic: a quick test whether bytes are meant to be a bundle.
    static bool HasMagic(std::span<const std::uint8_t> bytes);
    // Opens a bundle from a whole file's bytes. Throws BundleError, naming
    // the bundle, for anything that is not a complete, consistent bundle.
    static std::shared_ptr<AssetBundle> LoadFromMemory(std::vector<std::uint8_t> bytes, std::string name = {});
    // Reads the file and opens it; an unreadable file is a BundleError too.
    static std::shared_ptr<AssetBundle> LoadFromFile(const std::filesystem::path& path);
    // Opens the file in place: its header and tables are read and checked as
    // LoadFromMemory checks them (against the file's size), and each asset's
    // bytes are read from the file when it loads, so an open bundle holds
    // none of its data in memory. The file is read until Unload; a file
    // replaced on disk meanwhile is still read as it was while it stays open
    // (see DEFAULT_OPEN_FILES). Throws BundleError for what is not a bundle
    // or holds tables larger than MAX_TABLE_BYTES, std::runtime_error
    // ("cannot read 'PATH': REASON") for a file that cannot be opened.
    static std::shared_ptr<AssetBundle> OpenFile(const std::filesystem::path& path, std::string name = {});
    static constexpr std::uint64_t MAX_TABLE_BYTES = 64ull << 20;
    // What the textures decoded from one bundle may take together (RGBA, 4
    // bytes a pixel), counted from each image's header before it is decoded:
    // a small bundle of huge images must not take the memory of many.
    // Textures past it are refused, naming the bundle and the asset.
    static constexpr std::uint64_t MAX_DECODED_TEXTURE_BYTES = 256ull << 20;
    // Another budget for the bundles opened from now on (tests and tools); 0
    // sets the default again.
    static void SetDecodedTextureBudget(std::uint64_t bytes);
    // Bundles opened in place keep at most this many files open together
    // (a process may have about a thousand), the least recently read
    // closed first; a bundle whose file was closed opens it again by name
    // when it next reads, and one that finds another file there then (a
    // patch replaced it) fails that read with an error saying so.
    static constexpr std::size_t DEFAULT_OPEN_FILES = 256;
    static void SetOpenFileLimit(std::size_t limit);
    static std::size_t OpenFileLimit();
    // How many bundle files are open now.
    static std::size_t OpenFileCount();
    // A bundle read from its file, not held in memory.
    bool IsOpenedInPlace() const { return m_File != nullptr; }
    // The open file of a bundle opened in place (opaque outside the bundle's code).
    struct File;

    const std::string& Name() const { return m_Name; }
    const std::vector<std::string>& Dependencies() const { return m_Dependencies; }
    const std::vector<BundleEntry>& Entries() const { return m_Entries; }
    const std::vector<SpriteEntry>& Sprites() const { return m_Sprites; }
    const std::vector<TextureSettings>& TextureSettingsTable() const { return m_TextureSettings; }
    std::vector<std::string> AssetNames() const;
    // The entry of exactly that name.
    const BundleEntry* Find(std::string_view name) const;
    bool Contains(std::string_view name) const { return Find(name) != nullptr; }

    // Raw loads. Null when the bundle has no asset of that name or is
    // unloaded.
    std::shared_ptr<BundleAsset> LoadAsset(std::string_view name);
    // Null as above, and when the asset is not a text asset.
    std::shared_ptr<BundleAsset> LoadTextAsset(std::string_view name);

    // Typed loads. Names match exactly or, failing that, ignoring ASCII case
    // (callers often lower-case what they ask for). Load gives the asset if
    // it is of the type; a texture asked for as a sprite gives its first
    // sprite. LoadWithSubAssets gives the asset and its sub-assets (a
    // texture's sprites, in stored order) that are of the type; empty when
    // none is. Scenes are not assets: see LoadSceneAsync. Null or empty
    // after Unload; an asset whose content does not load (a damaged image)
    // logs an error naming the bundle and the asset, once, and gives null.
    std::shared_ptr<Object> Load(std::string_view name, AssetType type = AssetType::Object);
    std::vector<std::shared_ptr<Object>> LoadWithSubAssets(std::string_view name, AssetType type = AssetType::Object);
    std::shared_ptr<AssetLoadOperation> LoadAsync(std::string name, AssetType type = AssetType::Object);
    std::shared_ptr<AssetLoadOperation> LoadWithSubAssetsAsync(std::string name, AssetType type = AssetType::Object);

    std::vector<std::string> SceneNames() const;
    // Makes the bundle's scene of that name the scene manager's source for
    // the name and starts loading it. The scene is read from the bundle when
    // the load runs: a bundle released before then fails the load with an
    // error. A name the bundle does not hold is passed on to the scene
    // manager as it is.
    std::shared_ptr<SceneLoadOperation> LoadSceneAsync(const std::string& sceneName, LoadSceneMode mode);

    // Where a template finds the bundles its fields name (as the game
    // project names them). Whoever loads bundles installs it; a template
    // naming a bundle it cannot give has those fields empty, with an error.
    // The asset loads resolve a template's references before they complete;
    // a synchronous Load resolves them at once.
    using BundleFinder = std::function<std::shared_ptr<AssetBundle>(const std::string& name, std::string& error)>;
    static void SetReferencedBundleFinder(BundleFinder finder);
    std::shared_ptr<AssetBundle> FindReferencedBundle(const std::string& name, std::string& error);

    // Frees the bundle's bytes; with unloadAllLoadedObjects every asset
    // loaded from it is released as well.
    void Unload(bool unloadAllLoadedObjects);
    bool IsUnloaded() const { return m_Unloaded; }

private:
    friend class AssetLoadOperation;
    AssetBundle() = default;

    // A typed asset as built, with its sprites for a texture.
    struct Built {
        std::shared_ptr<Object> asset;
        std::vector<std::shared_ptr<Sprite>> sprites;
    };
    // What the file worker prepares for a typed load (AssetLoadOperation):
    // the entry's bytes, a text asset's text, or an image's pixels.
    struct Prepared;
    const BundleEntry* FindTyped(std::string_view name) const;
    // The packed mipmap levels of the texture at that entry index.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> LevelsOf(std::size_t index) const;
    // out.size() bytes from that offset of the data section.
    bool ReadData(std::uint64_t at, std::vector<std::uint8_t>& out) const;
    // From what was prepared, when given; else reading the entry now.
    const Built* Build(const BundleEntry& entry, Prepared* prepared = nullptr);
    std::shared_ptr<Object> LoadTyped(std::string_view name, AssetType type, Prepared* prepared);
    std::vector<std::shared_ptr<Object>> LoadTypedWithSubAssets(std::string_view name, AssetType type,
                                                                Prepared* prepared);
    // The work that prepares the entry on the file worker, or none when there
    // is nothing to read (built already, or a kind with no typed form; raw:
    // only its bytes, of any kind). It holds what it reads from, not the
    // bundle.
    std::function<void()> PrepareWork(const BundleEntry& entry, const std::shared_ptr<Prepared>& into,
                                      bool raw = false) const;
    // Throws BundleError when a bundle opened in place cannot be read.
    std::vector<std::uint8_t> EntryBytes(const BundleEntry& entry) const;
    // An audio entry's bytes where they lie (the open file or the bundle's
    // memory), for a clip to read as it decodes or streams.
    std::shared_ptr<const ClipBytes> ClipSource(const BundleEntry& entry) const;
    // Reads the header and tables from the file's first bytes (at least up
    // to the data section when that lies within the file).
    void ReadTables(std::span<const std::uint8_t> prefix, std::uint64_t fileSize);

    std::string m_Name;
    // Shared with reads on the file worker, which may outlast an Unload.
    std::shared_ptr<const std::vector<std::uint8_t>> m_Bytes;
    std::shared_ptr<File> m_File; // opened in place: the data are read from here
    std::uint64_t m_DataOffset = 0;
    std::vector<std::string> m_Dependencies;
    std::vector<BundleEntry> m_Entries;
    std::vector<SpriteEntry> m_Sprites;
    std::vector<TextureSettings> m_TextureSettings;
    std::vector<std::weak_ptr<BundleAsset>> m_Loaded;
    std::map<std::size_t, Built> m_Built; // by entry index; a null asset marks one that failed
    bool m_Unloaded = false;
    // The decoded bytes of the textures taken from the bundle so far, and
    // the most they may reach; shared with the file worker's decodes.
    struct TextureBudget {
        std::atomic<std::uint64_t> used{0};
        std::uint64_t limit = MAX_DECODED_TEXTURE_BYTES;
    };
    static std::shared_ptr<TextureBudget> MakeTextureBudget();
    std::shared_ptr<TextureBudget> m_TextureBudget = MakeTextureBudget();
};

// Writes bundles; the packer's side of the format.
class AssetBundleWriter {
public:
    void AddDependency(std::string name);
    // Throws BundleError for an empty or over-long name or one already added.
    void AddAsset(std::string name, AssetKind kind, std::vector<std::uint8_t> bytes);
    void AddText(std::string name, std::string_view text);
    // A sprite of a texture added before. Throws BundleError when there is
    // no texture of that name, for an empty or over-long name, and for a
    // rectangle or pivot that is not finite.
    void AddSprite(std::string_view textureName, std::string name, Rect rect, Vector2 pivot = Vector2(0.5f, 0.5f));
    void AddManifest(const AssetBundleManifest& manifest);
    // How a texture added before is drawn and kept (settings.texture is
    // ignored). Throws BundleError when there is no texture of that name.
    void SetTextureSettings(std::string_view textureName, TextureSettings settings);
    // The mipmap levels below the full image of a texture whose settings
    // were set, as PNG images, level 1 first (at most MAX_MIP_LEVELS).
    void SetTextureLevels(std::string_view textureName, std::vector<std::vector<std::uint8_t>> levels);
    static constexpr std::size_t MAX_MIP_LEVELS = 15;
    std::size_t AssetCount() const { return m_Assets.size(); }

    std::vector<std::uint8_t> Write() const;
    void WriteFile(const std::filesystem::path& path) const;

private:
    struct Asset {
        std::string name;
        AssetKind kind;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<std::string> m_Dependencies;
    std::vector<Asset> m_Assets;
    std::vector<SpriteEntry> m_Sprites;
    std::vector<TextureSettings> m_TextureSettings;
    std::vector<std::vector<std::vector<std::uint8_t>>> m_Levels; // parallel to m_TextureSettings
};

} // namespace Engine
