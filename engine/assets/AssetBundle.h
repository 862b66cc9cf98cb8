#pragma once
// Asset bundles: named assets packed into one file of the engine's own
// container format (docs/formats.md, "Asset bundle"). A bundle is opened from
// a file's bytes, which it checks completely before anything is read from
// it; assets are loaded from it by name and hold their own copy of their
// bytes, so the bundle can be released while they live, or together with
// them.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

// What an asset holds. Kinds this reader does not know are kept: their bytes
// load like any other asset's, so older readers open newer bundles.
enum class AssetKind : std::uint8_t {
    Text = 1,     // a text asset (script chunks, JSON, CSV)
    Texture = 2,  // PNG or JPEG image bytes
    Sprite = 3,
    Template = 4, // a scene object tree
    Scene = 5,
};

const char* AssetKindName(AssetKind kind);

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

// An asset loaded from a bundle.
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

class AssetBundle {
public:
    static constexpr char MAGIC[8] = {'K', 'W', 'B', 'U', 'N', 'D', 'L', 'E'};
    static constexpr std::uint32_t VERSION = 1;

    // Only the magic: a quick test whether bytes are meant to be a bundle.
    static bool HasMagic(std::span<const std::uint8_t> bytes);
    // Opens a bundle from a whole file's bytes. Throws BundleError, naming
    // the bundle, for anything that is not a complete, consistent bundle.
    static std::shared_ptr<AssetBundle> LoadFromMemory(std::vector<std::uint8_t> bytes, std::string name = {});
    // Reads the file and opens it; an unreadable file is a BundleError too.
    static std::shared_ptr<AssetBundle> LoadFromFile(const std::filesystem::path& path);

    const std::string& Name() const { return m_Name; }
    const std::vector<std::string>& Dependencies() const { return m_Dependencies; }
    const std::vector<BundleEntry>& Entries() const { return m_Entries; }
    std::vector<std::string> AssetNames() const;
    const BundleEntry* Find(std::string_view name) const;
    bool Contains(std::string_view name) const { return Find(name) != nullptr; }

    // Null when the bundle has no asset of that name or is unloaded.
    std::shared_ptr<BundleAsset> LoadAsset(std::string_view name);
    // Null as above, and when the asset is not a text asset.
    std::shared_ptr<BundleAsset> LoadTextAsset(std::string_view name);

    // Frees the bundle's bytes; with unloadAllLoadedObjects every asset
    // loaded from it is released as well.
    void Unload(bool unloadAllLoadedObjects);
    bool IsUnloaded() const { return m_Unloaded; }

private:
    AssetBundle() = default;

    std::string m_Name;
    std::vector<std::uint8_t> m_Bytes;
    std::uint64_t m_DataOffset = 0;
    std::vector<std::string> m_Dependencies;
    std::vector<BundleEntry> m_Entries;
    std::vector<std::weak_ptr<BundleAsset>> m_Loaded;
    bool m_Unloaded = false;
};

// Writes bundles; the packer's side of the format.
class AssetBundleWriter {
public:
    void AddDependency(std::string name);
    // Throws BundleError for an empty or over-long name or one already added.
    void AddAsset(std::string name, AssetKind kind, std::vector<std::uint8_t> bytes);
    void AddText(std::string name, std::string_view text);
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
};

} // namespace Engine
