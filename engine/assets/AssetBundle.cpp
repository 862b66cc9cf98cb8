#include "engine/assets/AssetBundle.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unordered_set>

namespace Engine {

namespace {

// Header: magic, version, flags, asset count, dependency count, data offset,
// data size. All integers little-endian.
constexpr std::size_t HEADER_SIZE = 8 + 4 + 4 + 4 + 4 + 8 + 8;
constexpr std::size_t MAX_NAME = 0xFFFF;

class Reader {
public:
    Reader(std::span<const std::uint8_t> bytes, std::size_t end, const std::string& bundle)
        : m_Bytes(bytes), m_End(end), m_Bundle(bundle)
    {
    }
    std::uint64_t Uint(std::size_t n, const char* what)
    {
        Need(n, what);
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i)
            v |= std::uint64_t(m_Bytes[m_Pos + i]) << (8 * i);
        m_Pos += n;
        return v;
    }
    std::string Name(const char* what)
    {
        std::size_t n = std::size_t(Uint(2, what));
        Need(n, what);
        std::string s(reinterpret_cast<const char*>(m_Bytes.data() + m_Pos), n);
        m_Pos += n;
        return s;
    }
    std::size_t Position() const { return m_Pos; }
    void Seek(std::size_t pos) { m_Pos = pos; }

private:
    void Need(std::size_t n, const char* what)
    {
        if (m_End - m_Pos < n)
            throw BundleError(m_Bundle + ": truncated bundle (" + what + " ends past byte " + std::to_string(m_End) + ")");
    }
    std::span<const std::uint8_t> m_Bytes;
    std::size_t m_End;
    std::size_t m_Pos = 0;
    const std::string& m_Bundle;
};

void PutUint(std::vector<std::uint8_t>& out, std::uint64_t v, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

void PutName(std::vector<std::uint8_t>& out, const std::string& name)
{
    PutUint(out, name.size(), 2);
    out.insert(out.end(), name.begin(), name.end());
}

} // namespace

const char* AssetKindName(AssetKind kind)
{
    switch (kind) {
    case AssetKind::Text: return "text";
    case AssetKind::Texture: return "texture";
    case AssetKind::Sprite: return "sprite";
    case AssetKind::Template: return "template";
    case AssetKind::Scene: return "scene";
    }
    return "unknown";
}

void BundleAsset::Unload()
{
    m_Loaded = false;
    std::vector<std::uint8_t>().swap(m_Bytes);
}

bool AssetBundle::HasMagic(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= sizeof(MAGIC) && std::memcmp(bytes.data(), MAGIC, sizeof(MAGIC)) == 0;
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromMemory(std::vector<std::uint8_t> bytes, std::string name)
{
    std::shared_ptr<AssetBundle> bundle(new AssetBundle());
    bundle->m_Name = name.empty() ? "bundle" : std::move(name);
    const std::string& label = bundle->m_Name;
    std::span<const std::uint8_t> view(bytes);

    std::size_t prefix = std::min(view.size(), sizeof(MAGIC));
    if (std::memcmp(view.data(), MAGIC, prefix) != 0 || view.empty())
        throw BundleError(label + ": not an asset bundle (no KWBUNDLE magic)");
    if (view.size() < HEADER_SIZE)
        throw BundleError(label + ": truncated bundle (" + std::to_string(view.size()) + " bytes, the header alone is " +
                          std::to_string(HEADER_SIZE) + ")");

    Reader header(view, view.size(), label);
    header.Seek(sizeof(MAGIC));
    auto version = header.Uint(4, "header");
    if (version != VERSION)
        throw BundleError(label + ": bundle version " + std::to_string(version) + " is not supported (this reader knows " +
                          std::to_string(VERSION) + ")");
    header.Uint(4, "header"); // flags, none defined yet
    std::uint64_t assetCount = header.Uint(4, "header");
    std::uint64_t dependencyCount = header.Uint(4, "header");
    std::uint64_t dataOffset = header.Uint(8, "header");
    std::uint64_t dataSize = header.Uint(8, "header");
    if (dataOffset < HEADER_SIZE || dataOffset > view.size() || dataSize > view.size() - dataOffset)
        throw BundleError(label + ": truncated bundle (the data section ends past the end of the file)");

    // The tables lie between the header and the data section.
    Reader table(view, std::size_t(dataOffset), label);
    table.Seek(HEADER_SIZE);
    for (std::uint64_t i = 0; i < dependencyCount; ++i)
        bundle->m_Dependencies.push_back(table.Name("the dependency table"));
    std::unordered_set<std::string> names;
    for (std::uint64_t i = 0; i < assetCount; ++i) {
        BundleEntry e;
        e.name = table.Name("the asset table");
        e.kind = AssetKind(table.Uint(1, "the asset table"));
        table.Uint(1, "the asset table"); // reserved
        e.offset = table.Uint(8, "the asset table");
        e.size = table.Uint(8, "the asset table");
        if (e.name.empty())
            throw BundleError(label + ": asset " + std::to_string(i) + " has no name");
        if (std::uint8_t(e.kind) == 0)
            throw BundleError(label + ": asset '" + e.name + "' has no kind");
        if (e.offset > dataSize || e.size > dataSize - e.offset)
            throw BundleError(label + ": asset '" + e.name + "' lies outside the data section");
        if (!names.insert(e.name).second)
            throw BundleError(label + ": asset name '" + e.name + "' appears twice");
        bundle->m_Entries.push_back(std::move(e));
    }
    bundle->m_DataOffset = dataOffset;
    bundle->m_Bytes = std::move(bytes);
    return bundle;
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw BundleError(path.string() + ": cannot open the bundle file");
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return LoadFromMemory(std::move(bytes), path.filename().string());
}

std::vector<std::string> AssetBundle::AssetNames() const
{
    std::vector<std::string> names;
    names.reserve(m_Entries.size());
    for (const auto& e : m_Entries)
        names.push_back(e.name);
    return names;
}

const BundleEntry* AssetBundle::Find(std::string_view name) const
{
    for (const auto& e : m_Entries)
        if (e.name == name)
            return &e;
    return nullptr;
}

std::shared_ptr<BundleAsset> AssetBundle::LoadAsset(std::string_view name)
{
    if (m_Unloaded)
        return nullptr;
    const BundleEntry* e = Find(name);
    if (!e)
        return nullptr;
    auto first = m_Bytes.begin() + std::ptrdiff_t(m_DataOffset + e->offset);
    auto asset = std::make_shared<BundleAsset>(e->name, e->kind,
                                               std::vector<std::uint8_t>(first, first + std::ptrdiff_t(e->size)));
    std::erase_if(m_Loaded, [](const std::weak_ptr<BundleAsset>& w) { return w.expired(); });
    m_Loaded.push_back(asset);
    return asset;
}

std::shared_ptr<BundleAsset> AssetBundle::LoadTextAsset(std::string_view name)
{
    const BundleEntry* e = Find(name);
    if (!e || e->kind != AssetKind::Text)
        return nullptr;
    return LoadAsset(name);
}

void AssetBundle::Unload(bool unloadAllLoadedObjects)
{
    m_Unloaded = true;
    std::vector<std::uint8_t>().swap(m_Bytes);
    if (unloadAllLoadedObjects) {
        for (auto& weak : m_Loaded)
            if (auto asset = weak.lock())
                asset->Unload();
    }
    m_Loaded.clear();
}

void AssetBundleWriter::AddDependency(std::string name)
{
    if (name.empty() || name.size() > MAX_NAME)
        throw BundleError("dependency name must have 1 to 65535 bytes");
    if (std::find(m_Dependencies.begin(), m_Dependencies.end(), name) == m_Dependencies.end())
        m_Dependencies.push_back(std::move(name));
}

void AssetBundleWriter::AddAsset(std::string name, AssetKind kind, std::vector<std::uint8_t> bytes)
{
    if (name.empty() || name.size() > MAX_NAME)
        throw BundleError("asset name must have 1 to 65535 bytes");
    if (std::uint8_t(kind) == 0)
        throw BundleError("asset '" + name + "' needs a kind");
    for (const auto& a : m_Assets)
        if (a.name == name)
            throw BundleError("asset name '" + name + "' added twice");
    m_Assets.push_back({std::move(name), kind, std::move(bytes)});
}

void AssetBundleWriter::AddText(std::string name, std::string_view text)
{
    AddAsset(std::move(name), AssetKind::Text, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::uint8_t> AssetBundleWriter::Write() const
{
    std::vector<std::uint8_t> tables;
    for (const auto& d : m_Dependencies)
        PutName(tables, d);
    std::uint64_t offset = 0;
    for (const auto& a : m_Assets) {
        PutName(tables, a.name);
        PutUint(tables, std::uint8_t(a.kind), 1);
        PutUint(tables, 0, 1);
        PutUint(tables, offset, 8);
        PutUint(tables, a.bytes.size(), 8);
        offset += a.bytes.size();
    }
    std::vector<std::uint8_t> out(std::begin(AssetBundle::MAGIC), std::end(AssetBundle::MAGIC));
    PutUint(out, AssetBundle::VERSION, 4);
    PutUint(out, 0, 4);
    PutUint(out, m_Assets.size(), 4);
    PutUint(out, m_Dependencies.size(), 4);
    PutUint(out, HEADER_SIZE + tables.size(), 8);
    PutUint(out, offset, 8);
    out.insert(out.end(), tables.begin(), tables.end());
    for (const auto& a : m_Assets)
        out.insert(out.end(), a.bytes.begin(), a.bytes.end());
    return out;
}

void AssetBundleWriter::WriteFile(const std::filesystem::path& path) const
{
    std::vector<std::uint8_t> bytes = Write();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw BundleError(path.string() + ": cannot write the bundle file");
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw BundleError(path.string() + ": cannot write the bundle file");
}

} // namespace Engine
