/*
 * Reads, serves and writes asset bundles: a header, tables and one data section. Opening a bundle
 * checks its tables and leaves the data in memory or on disk; a typed load finds an entry, builds
 * its object and keeps the result by entry index for later loads. An asynchronous load has a
 * worker read, and for textures decode, into a Prepared, from which its operation then builds the
 * same object through the same path. A template also waits for the assets it references, possibly
 * in other bundles. The writer lays out the format that the table reader checks.
 */
#include "engine/assets/AssetBundle.h"
#include "engine/anim/AnimationClip.h"
#include "engine/audio/AudioClip.h"
#include "engine/render/Font.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/Shader.h"

#include "engine/core/Json.h"

#include "engine/assets/Template.h"
#include "engine/assets/Texture.h"
#include "engine/core/Log.h"
#include "engine/io/detail/IoWorker.h"
#include "engine/runtime/Time.h"
#include "engine/scene/Scene.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace Engine {

namespace {

// Header: magic, version, flags, asset count, dependency count, data offset,
// data size; version 2 adds the sprite count. All integers little-endian.
constexpr std::size_t HEADER_SIZE_V1 = 8 + 4 + 4 + 4 + 4 + 8 + 8;
// The sizes come to 40 and 44 bytes. The data offset lies at byte 24 in either form, where
// OpenFile picks it out before the tables are read.
constexpr std::size_t HEADER_SIZE_V2 = HEADER_SIZE_V1 + 4;
// The longest name a two-byte length can state. The writer checks names against it, since PutName
// would otherwise write a length cut to its low 16 bits.
constexpr std::size_t MAX_NAME = 0xFFFF;

// A cursor over little-endian bytes that throws BundleError instead of reading past m_End, which
// may lie before the end of the bytes, as it does for the tables. The bytes and the bundle's name
// are only referred to, so both must outlive the reader.
class Reader {
public:
    Reader(std::span<const std::uint8_t> bytes, std::size_t end, const std::string& bundle)
        : m_Bytes(bytes), m_End(end), m_Bundle(bundle)
    {
    }
    // Puts n bytes together, lowest first, whatever the byte order of the machine: 2C 01 00 00
    // gives 300. n must be at most 8, the width of the result.
    std::uint64_t Uint(std::size_t n, const char* what)
    {
        Need(n, what);
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i)
            v |= std::uint64_t(m_Bytes[m_Pos + i]) << (8 * i);
        m_Pos += n;
        return v;
    }
    float Float(const char* what) { return std::bit_cast<float>(std::uint32_t(Uint(4, what))); }
    // The length and the text are checked separately, so a length that promises more than is left
    // throws before anything is copied. The string is a copy and does not depend on the buffer
    // afterwards.
    std::string Name(const char* what)
    {
        std::size_t n = std::size_t(Uint(2, what));
        Need(n, what);
        std::string s(reinterpret_cast<const char*>(m_Bytes.data() + m_Pos), n);
        m_Pos += n;
        return s;
    }
    std::size_t Position() const { return m_Pos; }
    // Not checked here: pos must not lie past m_End, because Need subtracts the two as unsigned
    // numbers.
    void Seek(std::size_t pos) { m_Pos = pos; }

private:
    // Compares with what is left instead of adding n to the position, so a very large n cannot
    // wrap around and pass.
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

// The counterpart of Reader::Uint. Bits above the n bytes are dropped without notice, so the
// caller must know that the value fits.
void PutUint(std::vector<std::uint8_t>& out, std::uint64_t v, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

void PutFloat(std::vector<std::uint8_t>& out, float v) { PutUint(out, std::bit_cast<std::uint32_t>(v), 4); }

void PutName(std::vector<std::uint8_t>& out, const std::string& name)
{
    PutUint(out, name.size(), 2);
    out.insert(out.end(), name.begin(), name.end());
}

// Folds only A to Z; other bytes, those of UTF-8 letters among them, must match exactly. The
// result therefore does not depend on the locale.
bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

bool Finite(Rect r, Vector2 p)
{
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) &&
           std::isfinite(p.x) && std::isfinite(p.y);
}

} // namespace

// The table reader turns any byte other than 0 into an AssetKind, so a value outside the
// enumerators can arrive here and gets the name after the switch.
const char* AssetKindName(AssetKind kind)
{
    switch (kind) {
    case AssetKind::Text: return "text";
    case AssetKind::Texture: return "texture";
    case AssetKind::Sprite: return "sprite";
    case AssetKind::Template: return "template";
    case AssetKind::Scene: return "scene";
    case AssetKind::Manifest: return "manifest";
    case AssetKind::Shader: return "shader";
    case AssetKind::Material: return "material";
    case AssetKind::Font: return "font";
    case AssetKind::Mesh: return "mesh";
    case AssetKind::Audio: return "audio";
    case AssetKind::Animation: return "animation clip";
    }
    return "unknown";
}

const char* AssetTypeName(AssetType type)
{
    switch (type) {
    case AssetType::Object: return "Object";
    case AssetType::Text: return "TextAsset";
    case AssetType::Texture: return "Texture";
    case AssetType::Sprite: return "Sprite";
    case AssetType::Template: return "Template";
    case AssetType::Manifest: return "AssetBundleManifest";
    case AssetType::Shader: return "Shader";
    case AssetType::Material: return "Material";
    case AssetType::Font: return "Font";
    case AssetType::Mesh: return "Mesh";
    case AssetType::AudioClip: return "AudioClip";
    case AssetType::AnimationClip: return "AnimationClip";
    }
    return "unknown";
}

// Tests the object itself and not the kind of the entry it came from, so an instance of a derived
// class counts as its base type too. Object accepts everything.
bool IsAssetOfType(const Object& object, AssetType type)
{
    switch (type) {
    case AssetType::Object: return true;
    case AssetType::Text: return dynamic_cast<const TextAsset*>(&object) != nullptr;
    case AssetType::Texture: return dynamic_cast<const Texture*>(&object) != nullptr;
    case AssetType::Sprite: return dynamic_cast<const Sprite*>(&object) != nullptr;
    case AssetType::Template: return dynamic_cast<const Template*>(&object) != nullptr;
    case AssetType::Manifest: return dynamic_cast<const AssetBundleManifest*>(&object) != nullptr;
    case AssetType::Shader: return dynamic_cast<const Shader*>(&object) != nullptr;
    case AssetType::Material: return dynamic_cast<const Material*>(&object) != nullptr;
    case AssetType::Font: return dynamic_cast<const Font*>(&object) != nullptr;
    case AssetType::Mesh: return dynamic_cast<const Mesh*>(&object) != nullptr;
    case AssetType::AudioClip: return dynamic_cast<const AudioClip*>(&object) != nullptr;
    case AssetType::AnimationClip: return dynamic_cast<const AnimationClip*>(&object) != nullptr;
    }
    return false;
}

// Swapping with an empty vector gives the memory back at once; clear() would keep the capacity.
void BundleAsset::Unload()
{
    m_Loaded = false;
    std::vector<std::uint8_t>().swap(m_Bytes);
}

// ---- manifest ---------------------------------------------------------------

AssetBundleManifest::AssetBundleManifest(std::vector<Bundle> bundles, std::string name)
    : Resource(std::move(name)), m_Bundles(std::move(bundles))
{
    m_ByName.reserve(m_Bundles.size());
    for (std::size_t i = 0; i < m_Bundles.size(); ++i) {
        const Bundle& b = m_Bundles[i];
        if (b.name.empty())
            throw BundleError("a manifest entry needs a bundle name");
        // The keys view the names in m_Bundles, which never change after this.
        if (!m_ByName.emplace(b.name, i).second)
            throw BundleError("bundle '" + b.name + "' appears twice in the manifest");
        for (const auto& d : b.dependencies)
            if (d.empty())
                throw BundleError("bundle '" + b.name + "' has an empty dependency name");
    }
}

// Strict on purpose of form: an unknown key, a wrong type or anything beside "bundles" refuses the
// whole manifest. Faults of the text come back as null with the reason in error, never as a partly
// filled manifest.
std::shared_ptr<AssetBundleManifest> AssetBundleManifest::Parse(std::string_view text, std::string name,
                                                                std::string* error)
{
    using nlohmann::json;
    const auto fail = [&](const std::string& what) -> std::shared_ptr<AssetBundleManifest> {
        if (error)
            *error = "manifest " + name + ": " + what;
        return nullptr;
    };
    // A manifest is a flat list: four levels of nesting are all it has.
    json doc;
    try {
        doc = ParseJson(text, JsonLimits{std::size_t(64) << 20, 8});
    } catch (const JsonError& e) {
        return fail(e.what());
    }
    if (!doc.is_object() || doc.size() != 1 || !doc.contains("bundles") || !doc["bundles"].is_array())
        return fail("expected {\"bundles\": [...]} and nothing else");
    std::vector<Bundle> bundles;
    for (const auto& item : doc["bundles"]) {
        const std::string at = "bundle " + std::to_string(bundles.size());
        if (!item.is_object())
            return fail(at + ": expected an object");
        Bundle b;
        for (const auto& [key, value] : item.items()) {
            if (key == "name") {
                if (!value.is_string())
                    return fail(at + ": \"name\" must be a text");
                b.name = value.get<std::string>();
            } else if (key == "dependencies") {
                if (!value.is_array())
                    return fail(at + ": \"dependencies\" must be an array of texts");
                for (const auto& d : value) {
                    if (!d.is_string())
                        return fail(at + ": \"dependencies\" must be an array of texts");
                    b.dependencies.push_back(d.get<std::string>());
                }
            } else {
                return fail(at + ": unknown key '" + key + "'");
            }
        }
        bundles.push_back(std::move(b));
    }
    // An entry without a name, a repeated name and an empty dependency name are found by the
    // constructor; its exception is turned into the same null result. name is passed as a copy
    // because fail still needs it then.
    try {
        return std::make_shared<AssetBundleManifest>(std::move(bundles), name);
    } catch (const BundleError& e) {
        return fail(e.what());
    }
}

// Keeps the order of bundles and dependencies and writes the form that Parse accepts. The names
// must be valid UTF-8, since the JSON library's dump throws on other bytes.
std::string AssetBundleManifest::ToText() const
{
    nlohmann::json bundles = nlohmann::json::array();
    for (const auto& b : m_Bundles)
        bundles.push_back({{"name", b.name}, {"dependencies", b.dependencies}});
    return nlohmann::json{{"bundles", std::move(bundles)}}.dump(2);
}

const AssetBundleManifest::Bundle* AssetBundleManifest::Find(std::string_view name) const
{
    auto found = m_ByName.find(name);
    return found == m_ByName.end() ? nullptr : &m_Bundles[found->second];
}

std::vector<std::string> AssetBundleManifest::GetAllAssetBundles() const
{
    std::vector<std::string> names;
    for (const auto& b : m_Bundles)
        names.push_back(b.name);
    return names;
}

std::vector<std::string> AssetBundleManifest::GetDirectDependencies(std::string_view assetBundleName) const
{
    const Bundle* b = Find(assetBundleName);
    return b ? b->dependencies : std::vector<std::string>();
}

// Walks the dependencies breadth first and lists each name once. If A needs B and C, both need D,
// and D needs A again, the answer for A is B, C, D: seen starts with the bundle asked about, so a
// cycle neither lists it nor runs on. A name the manifest does not know is listed but adds nothing
// further.
std::vector<std::string> AssetBundleManifest::GetAllDependencies(std::string_view assetBundleName) const
{
    std::vector<std::string> all;
    std::unordered_set<std::string> seen{std::string(assetBundleName)};
    if (const Bundle* b = Find(assetBundleName))
        for (const auto& d : b->dependencies)
            if (seen.insert(d).second)
                all.push_back(d);
    // all grows while it is walked: each dependency's own come after it.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (const Bundle* b = Find(all[i]))
            for (const auto& d : b->dependencies)
                if (seen.insert(d).second)
                    all.push_back(d);
    return all;
}

// ---- the decoded texture budget ---------------------------------------------

namespace {

// 0 stands for not set: a new bundle budget then keeps its built-in limit. Since MakeTextureBudget
// copies the value, a change reaches only budgets made after it.
std::atomic<std::uint64_t> g_TextureBudget{0};

// Takes an image's pixels out of the bundle's budget before it is decoded;
// false, with the reason, when they do not fit. An image whose header cannot
// be read costs nothing here: its decode fails.
template <typename Budget>
bool AdmitTexture(Budget& budget, std::span<const std::uint8_t> bytes, std::uint64_t& cost, std::string& why)
{
    int width = 0, height = 0;
    cost = 0;
    if (!Texture::PeekSize(bytes, width, height))
        return true;
    // Four bytes per pixel, widened to 64 bits before multiplying so that large sizes do not
    // overflow an int. A 4096x4096 image needs 67108864 bytes, which is 64 MiB.
    const std::uint64_t need = std::uint64_t(width) * std::uint64_t(height) * 4;
    // Workers and the main thread may draw on one budget together. When another thread changed
    // used in between, the exchange fails, reloads used and the limit is tested again, so two
    // images cannot both take the last room. With a limit of 256 MiB and 200 taken, an image of 64
    // is refused, as 200 exceeds 192. Testing need first keeps the subtraction from wrapping.
    std::uint64_t used = budget.used.load();
    do {
        if (need > budget.limit || used > budget.limit - need) {
            why = fmt::format("its {}x{} pixels would take the textures decoded from this bundle past {} MiB "
                              "({} MiB are taken)",
                              width, height, budget.limit >> 20, used >> 20);
            return false;
        }
    } while (!budget.used.compare_exchange_weak(used, used + need));
    // Set only once the room is taken, so a caller whose decode fails can give back exactly cost,
    // which is 0 for an image whose size could not be read.
    cost = need;
    return true;
}

} // namespace

void AssetBundle::SetDecodedTextureBudget(std::uint64_t bytes) { g_TextureBudget = bytes; }

std::shared_ptr<AssetBundle::TextureBudget> AssetBundle::MakeTextureBudget()
{
    auto budget = std::make_shared<TextureBudget>();
    if (const std::uint64_t set = g_TextureBudget.load())
        budget->limit = set;
    return budget;
}

// ---- asynchronous asset loads -----------------------------------------------

struct AssetBundle::Prepared {
    // The worker fills these fields, and they are read only after its job has finished, so they
    // need no lock.
    std::vector<std::uint8_t> bytes;     // the entry as stored, for the kinds parsed on the main thread
    std::string text;                    // a text asset's text
    std::optional<Texture::Image> image; // a texture's pixels, when they decode
    std::vector<Texture::Image> levels;  // its packed mipmap levels, when they all decode
    std::string levelError;              // why they did not (the device then makes them)
    std::string decodeError;             // why the image did not
    std::string readError;               // the whole message of a read that failed
    std::optional<AudioClip::Prepared> clip; // a clip's header, and its frames unless it streams
};

struct AssetLoadOperation::Read {
    AssetBundle::Prepared prepared;
};

AssetLoadOperation::AssetLoadOperation(std::shared_ptr<AssetBundle> bundle, std::string assetName, AssetType type,
                                       bool withSubAssets)
    : m_Bundle(std::move(bundle)), m_AssetName(std::move(assetName)), m_Type(type), m_WithSubAssets(withSubAssets),
      m_Frame(Time::FrameCount())
{
}

AssetLoadOperation::~AssetLoadOperation() = default;

// Starting no job is not a failure: with no entry, an entry already built or a kind without a
// typed form, Update goes on without prepared data and gets its answer from the bundle.
void AssetLoadOperation::OnStart()
{
    if (!m_Bundle)
        return;
    const BundleEntry* entry = m_Bundle->FindTyped(m_AssetName);
    if (!entry)
        return;
    auto read = std::make_shared<Read>();
    // The pointer aims at the member but shares ownership of the whole Read, so the job can finish
    // its writing even if the operation is dropped first.
    auto work = m_Bundle->PrepareWork(*entry, std::shared_ptr<AssetBundle::Prepared>(read, &read->prepared));
    if (!work)
        return;
    m_Read = std::move(read);
    m_Job = detail::IoWorker::Submit(entry->size, std::move(work));
}

namespace {

AssetType TypeOfKind(AssetRefKind kind)
{
    switch (kind) {
    case AssetRefKind::Sprite: return AssetType::Sprite;
    case AssetRefKind::Texture: return AssetType::Texture;
    case AssetRefKind::Material: return AssetType::Material;
    case AssetRefKind::Font: return AssetType::Font;
    case AssetRefKind::Mesh: return AssetType::Mesh;
    case AssetRefKind::Text: return AssetType::Text;
    case AssetRefKind::Template: return AssetType::Template;
    case AssetRefKind::AudioClip: return AssetType::AudioClip;
    case AssetRefKind::AnimationClip: return AssetType::AnimationClip;
    }
    // A kind outside the enumerators ends up as Object, the type that accepts any asset.
    return AssetType::Object;
}

// A static inside the function exists from its first use on, whatever the order in which other
// statics are set up. It is empty until SetReferencedBundleFinder gives one.
AssetBundle::BundleFinder& ReferencedBundles()
{
    static AssetBundle::BundleFinder finder;
    return finder;
}

// The sprite a reference names among a sheet's sprites: the last one named
// exactly so, as sprite loads pick; the first for a reference naming none.
std::shared_ptr<Object> PickSprite(const std::vector<std::shared_ptr<Object>>& sprites, const AssetReference& r)
{
    std::shared_ptr<Object> found;
    for (const auto& s : sprites) {
        auto* sprite = dynamic_cast<const Sprite*>(s.get());
        if (!sprite)
            continue;
        if (r.sprite.empty())
            return s;
        // The loop does not stop at a match, so a later sprite of the same name takes its place:
        // among a, b, a the name a picks the third.
        if (sprite->Name() == r.sprite)
            found = s;
    }
    return found;
}

std::string MissingAsset(const AssetReference& r, const std::string& bundle)
{
    if (r.kind == AssetRefKind::Sprite && !r.sprite.empty())
        return "bundle " + bundle + " has no sprite '" + r.sprite + "' in '" + r.asset + "'";
    return "bundle " + bundle + " has no " + AssetRefKindName(r.kind) + " '" + r.asset + "'";
}

} // namespace

bool Template::IsOfKind(const Object& object, AssetRefKind kind) { return IsAssetOfType(object, TypeOfKind(kind)); }

void AssetBundle::SetReferencedBundleFinder(BundleFinder finder) { ReferencedBundles() = std::move(finder); }

// An empty name means this very bundle, which must be owned by a shared_ptr for shared_from_this
// to work; the functions that open bundles return one. A reason given by the finder is kept, and
// the general one is filled in only when there is none.
std::shared_ptr<AssetBundle> AssetBundle::FindReferencedBundle(const std::string& name, std::string& error)
{
    if (name.empty())
        return shared_from_this();
    std::shared_ptr<AssetBundle> found;
    if (ReferencedBundles())
        found = ReferencedBundles()(name, error);
    if (!found && error.empty())
        error = "the bundle '" + name + "' is not loaded";
    return found;
}

struct AssetLoadOperation::References {
    struct Load {
        std::shared_ptr<AssetLoadOperation> op; // null when its bundle was not found
        std::string error;
    };
    std::vector<Load> loads; // one per reference of the template
};

// Called again from Update until it returns true. The first call starts the loads of all
// references together; later calls only look whether each is done, and fields are filled in once
// none is outstanding. A reference that fails does not hold up the others: its error is passed on
// with a null asset.
bool AssetLoadOperation::ResolveReferences(const std::shared_ptr<Template>& loaded)
{
    const auto& refs = loaded->AssetReferences();
    if (!m_References) {
        m_References = std::make_shared<References>();
        for (const AssetReference& r : refs) {
            References::Load load;
            if (auto bundle = m_Bundle->FindReferencedBundle(r.bundle, load.error)) {
                // A sprite is named within its sheet, so the sheet's sprites are all loaded and
                // PickSprite chooses among them at the end.
                load.op = r.kind == AssetRefKind::Sprite ? bundle->LoadWithSubAssetsAsync(r.asset, AssetType::Sprite)
                                                         : bundle->LoadAsync(r.asset, TypeOfKind(r.kind));
                // Written ahead of the outcome, while the reference is at hand; it is used only if
                // the load ends without a matching asset.
                load.error = MissingAsset(r, r.bundle.empty() ? m_Bundle->Name() : r.bundle);
            }
            // A reference whose bundle was not found gets an entry as well, without an operation,
            // because the entries are matched to references by position.
            m_References->loads.push_back(std::move(load));
        }
    }
    for (const auto& load : m_References->loads)
        if (load.op && !load.op->IsDone())
            return false;
    // Pairs the callback's references with m_References->loads by counting, so ResolveAssets has
    // to ask once for each reference and in the order of AssetReferences().
    std::size_t i = 0;
    loaded->ResolveAssets([&](const AssetReference& r, std::string& error) -> std::shared_ptr<Object> {
        const References::Load& load = m_References->loads[i++];
        std::shared_ptr<Object> asset;
        if (load.op)
            asset = r.kind == AssetRefKind::Sprite ? PickSprite(load.op->Assets(), r) : load.op->Asset();
        if (!asset)
            error = load.error;
        return asset;
    });
    m_References.reset();
    return true;
}

namespace {

// Keeps the first error this thread logs while it lives.
class FirstError {
public:
    // The string must outlive this object and start out empty, because a text already in it is
    // taken for the first error. The thread is compared since workers may log at the same time,
    // and their errors belong to other loads.
    explicit FirstError(std::string& into) : m_Into(into), m_Thread(std::this_thread::get_id())
    {
        m_Sink = Log::AddSink([this](LogLevel level, std::string_view text) {
            if (level == LogLevel::Error && m_Into.empty() && std::this_thread::get_id() == m_Thread)
                m_Into = text;
        });
    }
    // The sink refers to this object, so it has to be gone before the object is; for the same
    // reason the object cannot be copied.
    ~FirstError() { Log::RemoveSink(m_Sink); }
    FirstError(const FirstError&) = delete;
    FirstError& operator=(const FirstError&) = delete;

private:
    std::string& m_Into;
    const std::thread::id m_Thread;
    int m_Sink = 0;
};

} // namespace

// Returns true once the operation is over, whether or not an asset came of it. Each stage that
// must wait returns false, and the members tell the next call where to go on: m_References set
// means the template is built and only its references are awaited, m_Job set means that the worker
// may still be busy. Otherwise the asset is built now, in this call.
bool AssetLoadOperation::Update()
{
    if (m_References) {
        if (!ResolveReferences(std::static_pointer_cast<Template>(m_Pending)))
            return false;
        m_Asset = std::move(m_Pending);
        m_Bundle.reset();
        return true;
    }
    // Never in the frame it was asked for, even when asked before the poll.
    if (Time::FrameCount() == m_Frame)
        return false;
    if (m_Job) {
        if (!detail::IoWorker::Ready(*m_Job))
            return false;
        m_Job.reset();
    }
    // Null when no job was started; the bundle then returns what it has built already, or reads
    // the entry in this call.
    AssetBundle::Prepared* prepared = m_Read ? &m_Read->prepared : nullptr;
    {
        // Lives only for the block, so m_Error receives the first error of this build and not
        // those logged later while references are filled in.
        const FirstError first(m_Error);
        if (m_Bundle && m_WithSubAssets)
            m_Assets = m_Bundle->LoadTypedWithSubAssets(m_AssetName, m_Type, prepared);
        else if (m_Bundle)
            m_Asset = m_Bundle->LoadTyped(m_AssetName, m_Type, prepared);
    }
    m_Read.reset();
    // A template is handed out once the assets its fields name are loaded.
    if (auto t = std::dynamic_pointer_cast<Template>(m_Asset); t && !t->AssetsResolved() && m_Bundle) {
        // Held apart until its references are filled in, so m_Asset does not hold the template
        // while it still lacks them.
        m_Pending = std::move(m_Asset);
        m_Asset.reset();
        if (!ResolveReferences(t))
            return false;
        m_Asset = std::move(m_Pending);
    }
    // The operation keeps its bundle alive only while it is working; a finished one that is still
    // held does not hold the bundle too.
    m_Bundle.reset();
    return true;
}

// ---- reading ----------------------------------------------------------------

bool AssetBundle::HasMagic(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= sizeof(MAGIC) && std::memcmp(bytes.data(), MAGIC, sizeof(MAGIC)) == 0;
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromMemory(std::vector<std::uint8_t> bytes, std::string name)
{
    std::shared_ptr<AssetBundle> bundle(new AssetBundle());
    bundle->m_Name = name.empty() ? "bundle" : std::move(name);
    // The tables are read before the bytes are moved away, as the view passed here refers to the
    // local vector. If they are refused, the exception drops the new bundle and the caller gets
    // none.
    bundle->ReadTables(bytes, bytes.size());
    // Shared and constant, so that a running job or a streaming clip can go on reading after
    // Unload has reset the bundle's own pointer.
    bundle->m_Bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    return bundle;
}

namespace {

// The open descriptors of bundles opened in place. A game may hold more
// bundles than a process may have open files (about a thousand), so at most
// a bounded number stay open, the least recently read closed first, and a
// bundle whose file was closed opens it again on its next read. A read holds
// its descriptor for its own length, so a close never cuts one short.
struct Descriptor {
    int fd;
    explicit Descriptor(int d) : fd(d) {}
    ~Descriptor() { ::close(fd); }
};

// Keeps owners in order of use in a list, and in a map each owner's descriptor with its place in
// that list. List iterators stay valid when other elements move or go, which is what lets the map
// store them. The instance's public methods take the mutex themselves; Trim expects its caller to
// hold it.
class OpenFiles {
public:
    static OpenFiles& Get()
    {
        static auto* files = new OpenFiles(); // never destroyed: bundles may outlive the statics
        return *files;
    }

    void SetLimit(std::size_t limit)
    {
        std::lock_guard lock(m_Mutex);
        // A limit of 0 is raised to 1, so the file Keep has just put in front is not closed again
        // by its own Trim.
        m_Limit = std::max<std::size_t>(limit, 1);
        Trim();
    }
    std::size_t Limit()
    {
        std::lock_guard lock(m_Mutex);
        return m_Limit;
    }
    std::size_t OpenCount()
    {
        std::lock_guard lock(m_Mutex);
        return m_Open.size();
    }

    void Keep(const void* owner, std::shared_ptr<Descriptor> fd)
    {
        std::lock_guard lock(m_Mutex);
        m_Recent.push_front(owner);
        m_Open[owner] = {std::move(fd), m_Recent.begin()};
        Trim();
    }
    void Forget(const void* owner)
    {
        std::lock_guard lock(m_Mutex);
        if (auto it = m_Open.find(owner); it != m_Open.end()) {
            m_Recent.erase(it->second.place);
            m_Open.erase(it);
        }
    }
    // The owner's descriptor if it is open (now the most recent), else null.
    std::shared_ptr<Descriptor> Find(const void* owner)
    {
        std::lock_guard lock(m_Mutex);
        auto it = m_Open.find(owner);
        if (it == m_Open.end())
            return nullptr;
        // Moves the list node itself: nothing is allocated, and the place stored in the map stays
        // right.
        m_Recent.splice(m_Recent.begin(), m_Recent, it->second.place);
        return it->second.fd;
    }

private:
    void Trim()
    {
        // With a limit of 2 and the owners C, B, A from newest to oldest, A goes. Erasing gives up
        // only this table's share of the descriptor; it closes when a read still holding it ends.
        while (m_Open.size() > m_Limit) {
            m_Open.erase(m_Recent.back());
            m_Recent.pop_back();
        }
    }
    struct Entry {
        std::shared_ptr<Descriptor> fd;
        std::list<const void*>::iterator place;
    };
    std::mutex m_Mutex;
    std::size_t m_Limit = AssetBundle::DEFAULT_OPEN_FILES;
    std::list<const void*> m_Recent; // most recently read first
    std::unordered_map<const void*, Entry> m_Open;
};

} // namespace

// Describes the file without owning a descriptor, which it borrows from OpenFiles for each read.
// Device and inode identify the file whose tables were read, whatever the path leads to later.
struct AssetBundle::File {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;

    // The table is keyed by this object's address. An entry left behind would hold its descriptor
    // open and could be found by a later File at the same address.
    ~File() { OpenFiles::Get().Forget(this); }

    // Reads exactly size bytes at offset; false at a short file or an error
    // (errno tells), or with reason set when the file had to be opened again
    // and is another one now.
    bool ReadAt(std::uint64_t offset, void* out, std::size_t size, std::string* reason = nullptr) const
    {
        std::shared_ptr<Descriptor> fd = OpenFiles::Get().Find(this);
        if (!fd) {
            const int opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (opened < 0)
                return false;
            fd = std::make_shared<Descriptor>(opened);
            struct stat st {};
            if (::fstat(fd->fd, &st) != 0)
                return false;
            // Offsets from the old tables mean nothing in another file, so the new descriptor is
            // dropped and not kept. errno is cleared because no system call failed; the reason
            // says what happened.
            if (st.st_dev != device || st.st_ino != inode) {
                errno = 0;
                if (reason)
                    *reason = "the file was replaced on disk since the bundle was opened";
                return false;
            }
            OpenFiles::Get().Keep(this, fd);
        }
        auto* at = static_cast<char*>(out);
        // pread may deliver less than was asked for, so the loop goes on from where it stopped,
        // and it starts over when a signal interrupted it. At the end of the file pread returns 0
        // and leaves errno alone. That is why callers set errno to 0 first: if it is still 0 after
        // a failure without a reason, the file was too short.
        while (size > 0) {
            // pread takes its position as an argument, so threads sharing a descriptor do not move
            // each other's place in the file.
            const ssize_t n = ::pread(fd->fd, at, size, off_t(offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            at += n;
            size -= std::size_t(n);
            offset += std::uint64_t(n);
        }
        return true;
    }
};

namespace {

// An audio entry read in place: from the bundle's file (through its kept
// descriptor) or from the bundle's bytes in memory.
class EntryClipBytes final : public ClipBytes {
public:
    // Shares ownership of the file or the bytes, so a clip can still be read after its bundle was
    // unloaded. at counts from the start of the bundle, with the data offset already added. A null
    // file means that the bytes are the source.
    EntryClipBytes(std::shared_ptr<const AssetBundle::File> file, std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                   std::uint64_t at, std::uint64_t size)
        : m_File(std::move(file)), m_Bytes(std::move(bytes)), m_At(at), m_Size(size)
    {
    }
    std::uint64_t Size() const override { return m_Size; }
    bool ReadAt(std::uint64_t offset, void* out, std::size_t size, std::string& reason) const override
    {
        // The first test keeps the subtraction from wrapping. For an asset of 100 bytes, reading
        // 20 at offset 90 is refused because only 10 are left; reading 0 at offset 100 passes.
        // Without this, a read could run on into the next asset's bytes.
        if (offset > m_Size || m_Size - offset < size) {
            reason = "read past the end of the asset";
            return false;
        }
        if (!m_File) {
            std::memcpy(out, m_Bytes->data() + m_At + offset, size);
            return true;
        }
        errno = 0;
        if (m_File->ReadAt(m_At + offset, out, size, &reason))
            return true;
        if (reason.empty())
            reason = errno ? std::strerror(errno) : "the file is shorter than its tables say";
        return false;
    }

private:
    std::shared_ptr<const AssetBundle::File> m_File;
    std::shared_ptr<const std::vector<std::uint8_t>> m_Bytes;
    std::uint64_t m_At, m_Size;
};

} // namespace

std::shared_ptr<const ClipBytes> AssetBundle::ClipSource(const BundleEntry& entry) const
{
    return std::make_shared<EntryClipBytes>(m_File, m_Bytes, m_DataOffset + entry.offset, entry.size);
}

void AssetBundle::SetOpenFileLimit(std::size_t limit) { OpenFiles::Get().SetLimit(limit); }

std::size_t AssetBundle::OpenFileLimit() { return OpenFiles::Get().Limit(); }

std::size_t AssetBundle::OpenFileCount() { return OpenFiles::Get().OpenCount(); }

// Opens a bundle in place: only the header and tables are read, and entries are read when they are
// loaded. Trouble in opening the file throws std::runtime_error; a failed read or malformed
// content throws BundleError.
std::shared_ptr<AssetBundle> AssetBundle::OpenFile(const std::filesystem::path& path, std::string name)
{
    const int opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (opened < 0)
        throw std::runtime_error("cannot read '" + path.string() + "': " + std::strerror(errno));
    // Owned from here on, so each throw below closes the descriptor.
    auto fd = std::make_shared<Descriptor>(opened);
    struct stat st {};
    if (::fstat(fd->fd, &st) != 0)
        throw std::runtime_error("cannot read '" + path.string() + "': " + std::strerror(errno));
    // Opening a folder read-only succeeds on Linux and only reading it fails, hence the test of
    // its own with a clear message.
    if (S_ISDIR(st.st_mode))
        throw std::runtime_error("cannot read '" + path.string() + "': it is a folder");
    auto file = std::make_shared<File>();
    // Opened again by its full name if it is closed for the limit, whatever
    // the working folder is by then.
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    file->path = ec ? path.string() : absolute.string();
    file->device = st.st_dev;
    file->inode = st.st_ino;
    // Registered under the address that ReadAt looks up, and before the first read, so the reads
    // below use this descriptor instead of opening the path again.
    OpenFiles::Get().Keep(file.get(), std::move(fd));
    std::shared_ptr<AssetBundle> bundle(new AssetBundle());
    bundle->m_Name = name.empty() ? path.filename().string() : std::move(name);
    const std::uint64_t size = std::uint64_t(st.st_size);
    const auto readFailed = [&] {
        return BundleError(bundle->m_Name + ": cannot read '" + path.string() + "': " + std::strerror(errno));
    };

    // The header says where the data section begins; everything before it
    // (the header and the tables) is read, the data are left on disk.
    std::vector<std::uint8_t> prefix(std::size_t(std::min<std::uint64_t>(size, HEADER_SIZE_V2)));
    if (!file->ReadAt(0, prefix.data(), prefix.size()))
        throw readFailed();
    // Looks at the header just far enough to learn how much to read. With a data offset of 300 and
    // 44 bytes at hand, the buffer grows to 300 and the other 256 are read from byte 44 on. An
    // offset past the end of the file allocates nothing here; ReadTables refuses it.
    if (prefix.size() >= HEADER_SIZE_V1 && std::memcmp(prefix.data(), MAGIC, sizeof(MAGIC)) == 0) {
        std::uint64_t dataOffset = 0;
        for (std::size_t i = 0; i < 8; ++i)
            dataOffset |= std::uint64_t(prefix[24 + i]) << (8 * i);
        if (dataOffset <= size && dataOffset > prefix.size()) {
            if (dataOffset > MAX_TABLE_BYTES)
                throw BundleError(bundle->m_Name + ": its tables take " + std::to_string(dataOffset) +
                                  " bytes, more than the " + std::to_string(MAX_TABLE_BYTES) + " a bundle may have");
            const std::size_t had = prefix.size();
            prefix.resize(std::size_t(dataOffset));
            if (!file->ReadAt(had, prefix.data() + had, prefix.size() - had))
                throw readFailed();
        }
    }
    // Names and numbers are all copied out of the prefix, which ends with this function.
    bundle->ReadTables(prefix, size);
    bundle->m_File = std::move(file);
    return bundle;
}

// Fills the bundle from the start of the file. view needs to reach only to the data section, while
// fileSize is the length of the whole, against which the ranges are checked. Later reads rely on
// these checks and mostly do not repeat them. A throw leaves the tables half filled, so the
// callers hand out the bundle only after this returns.
void AssetBundle::ReadTables(std::span<const std::uint8_t> view, std::uint64_t fileSize)
{
    AssetBundle* bundle = this;
    const std::string& label = m_Name;

    // Compares only the bytes there are: a file cut off within the magic passes here and is then
    // reported as truncated, while an empty or different one is reported as no bundle.
    std::size_t prefix = std::min(view.size(), sizeof(MAGIC));
    if (view.empty() || std::memcmp(view.data(), MAGIC, prefix) != 0)
        throw BundleError(label + ": not an asset bundle (no KWBUNDLE magic)");
    if (fileSize < HEADER_SIZE_V1)
        throw BundleError(label + ": truncated bundle (" + std::to_string(fileSize) + " bytes, the header alone is " +
                          std::to_string(HEADER_SIZE_V1) + ")");

    Reader header(view, view.size(), label);
    header.Seek(sizeof(MAGIC));
    auto version = header.Uint(4, "header");
    if (version < 1 || version > VERSION)
        throw BundleError(label + ": bundle version " + std::to_string(version) +
                          " is not supported (this reader knows 1 to " + std::to_string(VERSION) + ")");
    header.Uint(4, "header"); // flags, none defined yet
    std::uint64_t assetCount = header.Uint(4, "header");
    std::uint64_t dependencyCount = header.Uint(4, "header");
    std::uint64_t dataOffset = header.Uint(8, "header");
    std::uint64_t dataSize = header.Uint(8, "header");
    std::uint64_t spriteCount = version >= 2 ? header.Uint(4, "header") : 0;
    const std::size_t headerSize = version >= 2 ? HEADER_SIZE_V2 : HEADER_SIZE_V1;
    // The comparisons are ordered so that fileSize - dataOffset cannot wrap. In a file of 1000
    // bytes with data from 300 on, dataSize may be at most 700. The last test makes sure that the
    // view holds the tables completely.
    if (dataOffset < headerSize || dataOffset > fileSize || dataSize > fileSize - dataOffset ||
        dataOffset > view.size())
        throw BundleError(label + ": truncated bundle (the data section ends past the end of the file)");

    // The tables lie between the header and the data section.
    Reader table(view, std::size_t(dataOffset), label);
    table.Seek(headerSize);
    // The count comes from the file, so nothing is reserved for it. Each name takes at least its
    // two length bytes, so a count that is too high soon meets the end of the tables and throws.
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
        // Only 0 is refused. An entry of a kind this reader does not know stays listed and can be
        // loaded as raw bytes, but has no typed form.
        if (std::uint8_t(e.kind) == 0)
            throw BundleError(label + ": asset '" + e.name + "' has no kind");
        // Offsets count from the start of the data section. An empty asset may lie at its very
        // end, with offset equal to dataSize and size 0.
        if (e.offset > dataSize || e.size > dataSize - e.offset)
            throw BundleError(label + ": asset '" + e.name + "' lies outside the data section");
        // Uniqueness is exact, so Icon and icon may both be in one bundle; FindTyped then prefers
        // the exact spelling.
        if (!names.insert(e.name).second)
            throw BundleError(label + ": asset name '" + e.name + "' appears twice");
        bundle->m_Entries.push_back(std::move(e));
    }
    for (std::uint64_t i = 0; i < spriteCount; ++i) {
        SpriteEntry s;
        s.texture = std::uint32_t(table.Uint(4, "the sprite table"));
        s.name = table.Name("the sprite table");
        s.rect.x = table.Float("the sprite table");
        s.rect.y = table.Float("the sprite table");
        s.rect.width = table.Float("the sprite table");
        s.rect.height = table.Float("the sprite table");
        s.pivot.x = table.Float("the sprite table");
        s.pivot.y = table.Float("the sprite table");
        if (s.name.empty())
            throw BundleError(label + ": sprite " + std::to_string(i) + " has no name");
        // The sprite refers to its texture by position in the asset table, which is why that table
        // is read first. The bound is tested before the index is used.
        if (s.texture >= bundle->m_Entries.size() || bundle->m_Entries[s.texture].kind != AssetKind::Texture)
            throw BundleError(label + ": sprite '" + s.name + "' does not belong to a texture of the bundle");
        if (!Finite(s.rect, s.pivot))
            throw BundleError(label + ": sprite '" + s.name + "' has a rectangle or pivot that is not a number");
        bundle->m_Sprites.push_back(std::move(s));
    }
    // A bundle below version 3 ends its tables here. Its settings stay empty, and Build leaves
    // such a texture with the values it was made with.
    if (version >= 3) {
        const std::uint64_t count = table.Uint(4, "the texture settings table");
        for (std::uint64_t i = 0; i < count; ++i) {
            TextureSettings t;
            t.texture = std::uint32_t(table.Uint(4, "the texture settings table"));
            const auto wrap = table.Uint(1, "the texture settings table");
            const auto filter = table.Uint(1, "the texture settings table");
            const auto flags = table.Uint(1, "the texture settings table");
            const auto levels = table.Uint(1, "the texture settings table");
            // Each range counts from the start of the data section, like an asset's offset, but is
            // stored as it stands; the checks follow below, once the texture's name can be given
            // in the message. The one-byte count allows at most 255 ranges before that.
            for (std::uint64_t l = 0; l < levels; ++l) {
                const std::uint64_t at = table.Uint(8, "the texture settings table");
                const std::uint64_t size = table.Uint(8, "the texture settings table");
                t.levels.emplace_back(at, size);
            }
            if (t.texture >= bundle->m_Entries.size() || bundle->m_Entries[t.texture].kind != AssetKind::Texture)
                throw BundleError(label + ": texture settings " + std::to_string(i) +
                                  " do not belong to a texture of the bundle");
            const std::string& name = bundle->m_Entries[t.texture].name;
            // Flag bit 0 stands for mipmaps and bit 1 for readable, so 3 means both and anything
            // higher has an undefined bit. The casts to the enums below depend on this test.
            if (wrap > 2 || filter > 2 || flags > 3)
                throw BundleError(label + ": texture settings of '" + name +
                                  "' hold an unknown wrap mode, filter or flag");
            if (levels > AssetBundleWriter::MAX_MIP_LEVELS || (levels > 0 && !(flags & 1)))
                throw BundleError(label + ": texture '" + name + "' has " + std::to_string(levels) +
                                  " mipmap levels, more than " + std::to_string(AssetBundleWriter::MAX_MIP_LEVELS) +
                                  " or without mipmaps set");
            for (const auto& [at, size] : t.levels)
                if (at > dataSize || size > dataSize - at)
                    throw BundleError(label + ": a mipmap level of texture '" + name +
                                      "' lies outside the data section");
            t.wrapMode = WrapMode(wrap);
            t.filterMode = FilterMode(filter);
            t.mipmaps = (flags & 1) != 0;
            t.readable = (flags & 2) != 0;
            bundle->m_TextureSettings.push_back(t);
        }
    }
    bundle->m_DataOffset = dataOffset;
}

// Reads the whole file into memory, unlike OpenFile. The bundle does not need the file afterwards,
// and its memory grows with the file's full size.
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

// Returns a pointer into m_Entries, not a copy. PrepareWork and Build work out an entry's index
// from its address, so they must be given such an element itself.
const BundleEntry* AssetBundle::Find(std::string_view name) const
{
    for (const auto& e : m_Entries)
        if (e.name == name)
            return &e;
    return nullptr;
}

// Returns a copy of one entry's bytes. The range was checked when the tables were read and is not
// checked again here. The bundle must not be unloaded, for then it has neither file nor bytes;
// LoadAsset, the typed loads and the scene source test that first.
std::vector<std::uint8_t> AssetBundle::EntryBytes(const BundleEntry& e) const
{
    if (m_File) {
        std::vector<std::uint8_t> bytes(std::size_t(e.size));
        errno = 0;
        std::string reason;
        if (!m_File->ReadAt(m_DataOffset + e.offset, bytes.data(), bytes.size(), &reason))
            throw BundleError(m_Name + ": cannot read asset '" + e.name + "' from its file: " +
                              (!reason.empty() ? reason
                               : errno         ? std::strerror(errno)
                                               : "the file is shorter than its tables say"));
        return bytes;
    }
    auto first = m_Bytes->begin() + std::ptrdiff_t(m_DataOffset + e.offset);
    return std::vector<std::uint8_t>(first, first + std::ptrdiff_t(e.size));
}

namespace {

// The packed mipmap levels of a width x height texture, read by read(offset,
// size, bytes) at the data section's offsets: each level half the one above
// (at least 1), level 1 first. False, with the reason, when one does not
// read, decode or have its size.
template <typename Read>
bool DecodeLevels(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges, int width, int height,
                  const Read& read, std::vector<Texture::Image>& levels, std::string& error)
{
    levels.clear();
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const int level = int(i) + 1;
        // Each side halves by itself and stops at 1. For a 256x64 texture level 1 is 128x32, level
        // 7 is 2x1, as 64 >> 7 is 0, and level 8 is 1x1.
        const int w = std::max(1, width >> level), h = std::max(1, height >> level);
        Texture::Image image;
        bytes.resize(std::size_t(ranges[i].second));
        if (!read(ranges[i].first, bytes) || !Texture::DecodeImage(bytes, image, &error)) {
            error = "mipmap level " + std::to_string(level) + (error.empty() ? " cannot be read" : ": " + error);
            // All or nothing: one bad level drops the good ones before it, so the texture never
            // gets a chain that breaks off in the middle.
            levels.clear();
            return false;
        }
        if (image.width != w || image.height != h) {
            error = "mipmap level " + std::to_string(level) + " is " + std::to_string(image.width) + "x" +
                std::to_string(image.height) + ", not " + std::to_string(w) + "x" + std::to_string(h);
            levels.clear();
            return false;
        }
        levels.push_back(std::move(image));
    }
    return true;
}

} // namespace

std::vector<std::pair<std::uint64_t, std::uint64_t>> AssetBundle::LevelsOf(std::size_t index) const
{
    for (const auto& t : m_TextureSettings)
        if (t.texture == index)
            return t.levels;
    return {};
}

// Fills out to the size it already has; at counts from the start of the data section. A bundle
// whose bytes were dropped, or a range past their end, gives false.
bool AssetBundle::ReadData(std::uint64_t at, std::vector<std::uint8_t>& out) const
{
    if (m_File)
        return m_File->ReadAt(m_DataOffset + at, out.data(), out.size());
    if (!m_Bytes || m_DataOffset + at + out.size() > m_Bytes->size())
        return false;
    std::memcpy(out.data(), m_Bytes->data() + m_DataOffset + at, out.size());
    return true;
}

// Makes the job that a worker runs, or an empty function when there is nothing to prepare. The job
// captures copies and shared pointers and not the bundle itself, so the bundle may be unloaded or
// destroyed meanwhile. raw asks for the stored bytes whatever the kind, and also when a typed
// object exists already.
std::function<void()> AssetBundle::PrepareWork(const BundleEntry& entry, const std::shared_ptr<Prepared>& into,
                                               bool raw) const
{
    const std::size_t index = std::size_t(&entry - m_Entries.data());
    if (m_Unloaded || (!raw && m_Built.count(index)))
        return {};
    switch (entry.kind) {
    case AssetKind::Text:
    case AssetKind::Texture:
    case AssetKind::Template:
    case AssetKind::Manifest:
    case AssetKind::Shader:
    case AssetKind::Material:
    case AssetKind::Font:
    case AssetKind::Mesh:
    case AssetKind::Animation: break;
    case AssetKind::Audio:
        if (!raw) {
            // Only the header is read, and the frames of a short clip:
            // a long one streams from where its bytes are.
            return [source = ClipSource(entry), into] { into->clip = AudioClip::Prepare(source); };
        }
        break;
    default:
        if (!raw)
            return {}; // no typed form: nothing is read for it
    }
    // A raw read passes itself off as a scene, a kind the job gives no treatment of its own, so
    // the bytes come back undecoded and no mipmap ranges are looked up.
    return [file = m_File, bytes = m_Bytes, at = m_DataOffset + entry.offset, size = std::size_t(entry.size),
            kind = raw ? AssetKind::Scene : entry.kind, what = m_Name + ": cannot read asset '" + entry.name + "' from its file: ", into,
            data = m_DataOffset, levels = raw ? decltype(LevelsOf(0)){} : LevelsOf(index), budget = m_TextureBudget] {
        Prepared& p = *into;
        const auto read = [&](void* out) {
            if (!file) {
                std::memcpy(out, bytes->data() + at, size);
                return true;
            }
            errno = 0;
            std::string reason;
            if (file->ReadAt(at, out, size, &reason))
                return true;
            p.readError = what + (!reason.empty() ? reason
                                  : errno         ? std::strerror(errno)
                                                  : "the file is shorter than its tables say");
            return false;
        };
        // Exceptions, a failed allocation for one, end here and become readError. Build then logs
        // them on its own thread, and a scene load throws them from there.
        try {
            if (kind == AssetKind::Text) {
                // Text is read straight into its final string, which saves a second copy in Build.
                p.text.resize(size);
                read(p.text.data());
                return;
            }
            p.bytes.resize(size);
            // The other kinds stop with their bytes, which Build parses. Only textures go on here,
            // because decoding needs nothing of the engine's scene or device.
            if (!read(p.bytes.data()) || kind != AssetKind::Texture)
                return;
            Texture::Image image;
            std::uint64_t cost = 0;
            // The room is taken before the pixels are allocated, so several workers decoding at
            // once cannot together pass the limit. A decode that fails gives its share back.
            if (AdmitTexture(*budget, p.bytes, cost, p.decodeError)) {
                if (Texture::DecodeImage(p.bytes, image, &p.decodeError)) {
                    const auto readLevel = [&](std::uint64_t offset, std::vector<std::uint8_t>& out) {
                        if (file)
                            return file->ReadAt(data + offset, out.data(), out.size());
                        if (data + offset + out.size() > bytes->size())
                            return false;
                        std::memcpy(out.data(), bytes->data() + data + offset, out.size());
                        return true;
                    };
                    // A bad level does not fail the texture: levelError is set and the image is
                    // kept without packed levels.
                    if (!levels.empty())
                        DecodeLevels(levels, image.width, image.height, readLevel, p.levels, p.levelError);
                    p.image = std::move(image);
                } else {
                    budget->used -= cost;
                }
            }
            // Releases the encoded bytes now, so they do not wait beside the much larger pixels
            // until the main thread comes for them.
            std::vector<std::uint8_t>().swap(p.bytes);
        } catch (const std::exception& e) {
            p.readError = what + e.what();
        }
    };
}

// Gives out stored bytes by exact name, for any kind. Nothing is cached: each call reads again and
// returns an object with its own copy. A missing name gives null in silence, a failed read logs an
// error as well.
std::shared_ptr<BundleAsset> AssetBundle::LoadAsset(std::string_view name)
{
    if (m_Unloaded)
        return nullptr;
    const BundleEntry* e = Find(name);
    if (!e)
        return nullptr;
    std::vector<std::uint8_t> bytes;
    try {
        bytes = EntryBytes(*e);
    } catch (const BundleError& error) {
        Log::Error(error.what());
        return nullptr;
    }
    auto asset = std::make_shared<BundleAsset>(e->name, e->kind, std::move(bytes));
    // Only weak references are held, so that Unload can reach the assets still in use. Dropping
    // the expired ones at each load keeps the list from growing with every asset ever loaded.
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

// ---- typed loads ------------------------------------------------------------

const BundleEntry* AssetBundle::FindTyped(std::string_view name) const
{
    // An exact match wins wherever it stands; otherwise the first entry in table order that
    // differs only in ASCII case. With Icon before icon, asking for ICON gives Icon.
    if (const BundleEntry* exact = Find(name))
        return exact;
    for (const auto& e : m_Entries)
        if (SameIgnoringCase(e.name, name))
            return &e;
    return nullptr;
}

// Turns an entry into its object once and returns the kept result from then on. A failure is kept
// too, with a null asset, so it is logged once and not tried again at each load. A null return is
// different: the kind has no typed form, and nothing is kept. What prepared holds is moved out, so
// it serves for one build only.
const AssetBundle::Built* AssetBundle::Build(const BundleEntry& entry, Prepared* prepared)
{
    const std::size_t index = std::size_t(&entry - m_Entries.data());
    if (auto it = m_Built.find(index); it != m_Built.end())
        return &it->second;

    Built built;
    std::string error;
    std::vector<std::uint8_t> bytes;
    if (prepared && !prepared->readError.empty()) {
        Log::Error(prepared->readError);
        return &m_Built.emplace(index, std::move(built)).first->second;
    }
    if (prepared) {
        bytes = std::move(prepared->bytes);
    } else if (entry.kind == AssetKind::Audio) {
        // A clip reads what it needs of its bytes itself.
    } else {
        try {
            bytes = EntryBytes(entry);
        } catch (const BundleError& e) {
            Log::Error(e.what());
            return &m_Built.emplace(index, std::move(built)).first->second;
        }
    }
    // A view into the local bytes, for the parsers below; a text asset gets a string of its own
    // instead.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    switch (entry.kind) {
    case AssetKind::Text:
        built.asset = std::make_shared<TextAsset>(entry.name, prepared ? std::move(prepared->text) : std::string(text));
        break;
    case AssetKind::Texture: {
        std::shared_ptr<Texture> texture;
        std::uint64_t cost = 0;
        // The budget is drawn on here only for a texture read in this call. For a prepared one the
        // worker has done so already, and counting again would charge it twice.
        if (!prepared) {
            if (AdmitTexture(*m_TextureBudget, bytes, cost, error)) {
                texture = Texture::Decode(entry.name, bytes, &error);
                if (!texture)
                    m_TextureBudget->used -= cost;
            }
        } else if (prepared->image)
            texture = std::make_shared<Texture>(entry.name, prepared->image->width, prepared->image->height,
                                                std::move(prepared->image->pixels));
        else
            error = prepared->decodeError;
        if (texture) {
            for (const auto& t : m_TextureSettings)
                if (t.texture == index) {
                    texture->wrapMode = t.wrapMode;
                    texture->filterMode = t.filterMode;
                    texture->mipmaps = t.mipmaps;
                    texture->isReadable = t.readable;
                }
            std::vector<Texture::Image> levels;
            std::string levelError;
            if (prepared) {
                levels = std::move(prepared->levels);
                levelError = std::move(prepared->levelError);
            } else if (const auto ranges = LevelsOf(index); !ranges.empty()) {
                DecodeLevels(ranges, texture->Width(), texture->Height(),
                             [this](std::uint64_t at, std::vector<std::uint8_t>& out) { return ReadData(at, out); },
                             levels, levelError);
            }
            // Only a warning, as the texture itself is whole. Were it logged as an error, an
            // asynchronous load would report it as its own failure through FirstError.
            if (!levelError.empty())
                Log::Warningf("{}: texture '{}': {}; the device makes its mipmaps instead", m_Name, entry.name,
                              levelError);
            texture->SetMipLevels(std::move(levels));
            if (!texture->isReadable) {
                // The device may lose its copy: the asset is read and decoded
                // again from the bundle's file, or from its own encoded bytes
                // kept for a bundle held in memory (not the whole bundle's).
                std::shared_ptr<const std::vector<std::uint8_t>> encoded;
                if (!m_File && m_Bytes && m_DataOffset + entry.offset + entry.size <= m_Bytes->size()) {
                    const auto first = m_Bytes->begin() + std::ptrdiff_t(m_DataOffset + entry.offset);
                    encoded = std::make_shared<const std::vector<std::uint8_t>>(first,
                                                                                first + std::ptrdiff_t(entry.size));
                }
                // The reloader owns the file record or its own encoded copy and does not refer to
                // the bundle, so it still works after the bundle has been unloaded.
                texture->SetReloader([file = m_File, encoded, at = m_DataOffset + entry.offset,
                                      size = std::size_t(entry.size)](Texture::Image& image) {
                    if (encoded)
                        return Texture::DecodeImage(*encoded, image);
                    std::vector<std::uint8_t> bytes(size);
                    if (!file || !file->ReadAt(at, bytes.data(), size))
                        return false;
                    return Texture::DecodeImage(bytes, image);
                });
            }
            for (const auto& s : m_Sprites)
                if (s.texture == index)
                    built.sprites.push_back(std::make_shared<Sprite>(s.name, texture, s.rect, s.pivot));
        }
        // Moved last, since the sprites above each take a share of the texture; a sprite therefore
        // keeps its texture alive by itself.
        built.asset = std::move(texture);
        break;
    }
    case AssetKind::Template:
        // Parse logs its own error, naming the bundle and the asset.
        built.asset = Template::Parse(text, entry.name, "bundle " + m_Name + "/" + entry.name);
        break;
    case AssetKind::Manifest: built.asset = AssetBundleManifest::Parse(text, entry.name, &error); break;
    case AssetKind::Shader: {
        auto shader = Shader::Parse(text, entry.name, &error);
        // Built now where there is a device, so a shader that does not
        // compile is reported as it loads (it draws magenta from then on).
        if (shader && GraphicsDevice::HasRealDevice())
            shader->Prepare();
        built.asset = std::move(shader);
        break;
    }
    case AssetKind::Material: {
        // The material's shader and textures come from this bundle, then
        // from the built-in shaders.
        Material::Finder find = [this](std::string_view name, bool shader) -> std::shared_ptr<Object> {
            // The first pass goes by entry name. A match ends the search even if that entry failed
            // to build, and the material then gets null from here. The nested Build goes no
            // deeper, because neither a shader nor a texture looks up other entries.
            const AssetKind wanted = shader ? AssetKind::Shader : AssetKind::Texture;
            for (const auto& e : m_Entries)
                if (e.kind == wanted && e.name == name)
                    if (const Built* b = Build(e))
                        return b->asset;
            // The second pass goes by the name a shader gives itself, known only once it is built,
            // so each shader entry is built until one fits. The cast relies on Shader::Parse being
            // the only source of assets for this kind.
            if (shader)
                for (const auto& e : m_Entries)
                    if (e.kind == AssetKind::Shader)
                        if (const Built* b = Build(e); b && b->asset)
                            if (static_cast<const Shader&>(*b->asset).Name() == name)
                                return b->asset;
            return nullptr;
        };
        built.asset = Material::Parse(text, entry.name, find, &error);
        break;
    }
    case AssetKind::Font: built.asset = Font::Load(bytes, entry.name, &error); break;
    case AssetKind::Mesh: built.asset = Mesh::Parse(bytes, entry.name, &error); break;
    case AssetKind::Animation: built.asset = AnimationClip::Parse(bytes, entry.name, &error); break;
    case AssetKind::Audio:
        // Without a prepared clip the header is read now, by the same Prepare the worker would
        // have run.
        built.asset = AudioClip::FromPrepared(entry.name, prepared && prepared->clip ? std::move(*prepared->clip)
                                                                                  : AudioClip::Prepare(ClipSource(entry)),
                                              &error);
        break;
    default:
        // Scenes load through the scene manager; other kinds have no typed form.
        return nullptr;
    }
    // Kinds whose parser already logged its own error leave error empty and are not reported a
    // second time.
    if (!built.asset && !error.empty())
        Log::Errorf("Asset bundle {}: asset '{}' ({}) cannot be loaded: {}", m_Name, entry.name,
                    AssetKindName(entry.kind), error);
    return &m_Built.emplace(index, std::move(built)).first->second;
}

std::shared_ptr<Object> AssetBundle::Load(std::string_view name, AssetType type)
{
    std::shared_ptr<Object> asset = LoadTyped(name, type, nullptr);
    // Templates are kept and handed out again, so the references are filled in only the first
    // time. Each goes through Load of its own bundle, which does the same for a template found
    // there, all before this call returns. An asset that is not found leaves a message in error
    // and null for the field.
    if (auto t = std::dynamic_pointer_cast<Template>(asset); t && !t->AssetsResolved())
        t->ResolveAssets([this](const AssetReference& r, std::string& error) -> std::shared_ptr<Object> {
            auto bundle = FindReferencedBundle(r.bundle, error);
            if (!bundle)
                return nullptr;
            std::shared_ptr<Object> found = r.kind == AssetRefKind::Sprite
                ? PickSprite(bundle->LoadWithSubAssets(r.asset, AssetType::Sprite), r)
                : bundle->Load(r.asset, TypeOfKind(r.kind));
            if (!found)
                error = MissingAsset(r, r.bundle.empty() ? Name() : r.bundle);
            return found;
        });
    return asset;
}

std::shared_ptr<Object> AssetBundle::LoadTyped(std::string_view name, AssetType type, Prepared* prepared)
{
    if (m_Unloaded)
        return nullptr;
    const BundleEntry* e = FindTyped(name);
    const Built* built = e ? Build(*e, prepared) : nullptr;
    if (!built || !built->asset)
        return nullptr;
    if (IsAssetOfType(*built->asset, type))
        return built->asset;
    // Asking for a sprite by the name of its texture gives the first sprite in table order. Any
    // other mismatch of type gives null, although the object stays built for later loads.
    if (type == AssetType::Sprite && !built->sprites.empty())
        return built->sprites.front();
    return nullptr;
}

std::vector<std::shared_ptr<Object>> AssetBundle::LoadWithSubAssets(std::string_view name, AssetType type)
{
    return LoadTypedWithSubAssets(name, type, nullptr);
}

// Lists the entry's own asset first and then its sprites, each only if it is of the type: for a
// texture with three sprites, Object gives four objects, Sprite three and Texture one.
std::vector<std::shared_ptr<Object>> AssetBundle::LoadTypedWithSubAssets(std::string_view name, AssetType type,
                                                                         Prepared* prepared)
{
    std::vector<std::shared_ptr<Object>> all;
    if (m_Unloaded)
        return all;
    const BundleEntry* e = FindTyped(name);
    const Built* built = e ? Build(*e, prepared) : nullptr;
    if (!built || !built->asset)
        return all;
    if (IsAssetOfType(*built->asset, type))
        all.push_back(built->asset);
    for (const auto& s : built->sprites)
        if (IsAssetOfType(*s, type))
            all.push_back(s);
    return all;
}

std::shared_ptr<AssetLoadOperation> AssetBundle::LoadAsync(std::string name, AssetType type)
{
    // The operation takes a share of the bundle, so the caller may let go of its own before the
    // load is over.
    auto op = std::make_shared<AssetLoadOperation>(shared_from_this(), std::move(name), type);
    op->Start();
    return op;
}

std::shared_ptr<AssetLoadOperation> AssetBundle::LoadWithSubAssetsAsync(std::string name, AssetType type)
{
    auto op = std::make_shared<AssetLoadOperation>(shared_from_this(), std::move(name), type, true);
    op->Start();
    return op;
}

// ---- scenes -----------------------------------------------------------------

std::vector<std::string> AssetBundle::SceneNames() const
{
    std::vector<std::string> names;
    for (const auto& e : m_Entries)
        if (e.kind == AssetKind::Scene)
            names.push_back(e.name);
    return names;
}

std::shared_ptr<SceneLoadOperation> AssetBundle::LoadSceneAsync(const std::string& sceneName, LoadSceneMode mode)
{
    // As with typed loads, the exact spelling is tried over all scenes before case is ignored. If
    // neither finds one, nothing is registered and the scene manager gets the name as it was asked
    // for.
    const BundleEntry* scene = nullptr;
    for (const auto& e : m_Entries)
        if (e.kind == AssetKind::Scene && e.name == sceneName)
            scene = &e;
    for (const auto& e : m_Entries)
        if (!scene && e.kind == AssetKind::Scene && SameIgnoringCase(e.name, sceneName))
            scene = &e;
    if (scene && !m_Unloaded) {
        // The source holds the bundle weakly: a scene source must not keep a
        // released bundle's bytes alive. The scene's bytes are read on the
        // file worker from now on; the load (at the next poll) takes them,
        // waiting only for what is left of that read, and a later load from
        // the same source reads them itself.
        std::weak_ptr<AssetBundle> weak = weak_from_this();
        // Copied, because the entry belongs to a bundle that may be gone when the scene source
        // runs.
        const std::string entryName = scene->name;
        auto prepared = std::make_shared<Prepared>();
        std::shared_ptr<detail::IoJob> read;
        if (auto work = PrepareWork(*scene, prepared, true))
            read = detail::IoWorker::Submit(scene->size, std::move(work));
        // Registered under the name the caller used, even where the entry is spelt otherwise,
        // because the load at the end asks for that name. The lambda is mutable since its first
        // run uses up the prepared bytes.
        SceneManager::RegisterScene(sceneName, [weak, entryName, read, prepared](Scene&) mutable {
            auto bundle = weak.lock();
            if (!bundle || bundle->m_Unloaded)
                throw std::runtime_error("the bundle holding it was released before the load began");
            const BundleEntry* e = bundle->Find(entryName);
            std::vector<std::uint8_t> bytes;
            // Waiting comes first: the worker may still be writing to prepared. Resetting read
            // marks the bytes as taken, so the next run goes to the branch that reads the entry
            // anew.
            if (read) {
                read->WaitFinished();
                read.reset();
                auto taken = std::move(prepared);
                if (!taken->readError.empty())
                    throw BundleError(taken->readError);
                bytes = std::move(taken->bytes);
            } else {
                bytes = bundle->EntryBytes(*e);
            }
            std::string error;
            auto tree = Template::Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                        entryName, "bundle " + bundle->m_Name + "/" + entryName, &error);
            if (!tree)
                throw std::runtime_error(error);
            tree->Instantiate();
        });
    }
    return SceneManager::LoadSceneAsync(sceneName, mode);
}

// Cuts the bundle off from its data and forgets what it built; loads give null afterwards. Objects
// already handed out live on unless unloadAllLoadedObjects is set, which also releases their
// content. The bytes or the file go only when no running job, streaming clip or texture reloader
// holds them any more.
void AssetBundle::Unload(bool unloadAllLoadedObjects)
{
    m_Unloaded = true;
    m_Bytes.reset();
    m_File.reset();
    if (unloadAllLoadedObjects) {
        for (auto& weak : m_Loaded)
            if (auto asset = weak.lock())
                asset->Unload();
        // The sprites are unloaded before the texture they were cut from. The cast also covers
        // entries that failed to build, whose asset is null.
        for (auto& [index, built] : m_Built) {
            for (auto& s : built.sprites)
                s->Unload();
            if (auto* resource = dynamic_cast<Resource*>(built.asset.get()))
                resource->Unload();
        }
    }
    m_Loaded.clear();
    m_Built.clear();
}

// ---- writing ----------------------------------------------------------------

void AssetBundleWriter::AddDependency(std::string name)
{
    if (name.empty() || name.size() > MAX_NAME)
        throw BundleError("dependency name must have 1 to 65535 bytes");
    // Naming a dependency again is harmless and changes nothing, while a repeated asset name
    // throws.
    if (std::find(m_Dependencies.begin(), m_Dependencies.end(), name) == m_Dependencies.end())
        m_Dependencies.push_back(std::move(name));
}

void AssetBundleWriter::AddAsset(std::string name, AssetKind kind, std::vector<std::uint8_t> bytes)
{
    if (name.empty() || name.size() > MAX_NAME)
        throw BundleError("asset name must have 1 to 65535 bytes");
    if (std::uint8_t(kind) == 0)
        throw BundleError("asset '" + name + "' needs a kind");
    // Refuses what the reader would refuse, so the fault shows while writing. Assets are only ever
    // appended, and sprites and texture settings can therefore refer to them by index.
    for (const auto& a : m_Assets)
        if (a.name == name)
            throw BundleError("asset name '" + name + "' added twice");
    m_Assets.push_back({std::move(name), kind, std::move(bytes)});
}

void AssetBundleWriter::AddText(std::string name, std::string_view text)
{
    AddAsset(std::move(name), AssetKind::Text, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// The texture has to be added first, as its index is stored with the sprite. Sprite names may
// repeat, even within one texture; PickSprite then takes the last.
void AssetBundleWriter::AddSprite(std::string_view textureName, std::string name, Rect rect, Vector2 pivot)
{
    if (name.empty() || name.size() > MAX_NAME)
        throw BundleError("sprite name must have 1 to 65535 bytes");
    if (!Finite(rect, pivot))
        throw BundleError("sprite '" + name + "' needs a finite rectangle and pivot");
    for (std::size_t i = 0; i < m_Assets.size(); ++i)
        if (m_Assets[i].name == textureName && m_Assets[i].kind == AssetKind::Texture) {
            m_Sprites.push_back({std::uint32_t(i), std::move(name), rect, pivot});
            return;
        }
    throw BundleError("sprite '" + name + "': no texture '" + std::string(textureName) + "' was added");
}

void AssetBundleWriter::SetTextureSettings(std::string_view textureName, TextureSettings settings)
{
    for (std::size_t i = 0; i < m_Assets.size(); ++i)
        if (m_Assets[i].name == textureName && m_Assets[i].kind == AssetKind::Texture) {
            settings.texture = std::uint32_t(i);
            settings.levels.clear(); // where they lie is the writer's to say
            // A second call for the same texture replaces its settings in place, which keeps their
            // position and with it the match to m_Levels.
            for (auto& t : m_TextureSettings)
                if (t.texture == i) {
                    t = std::move(settings);
                    return;
                }
            m_TextureSettings.push_back(std::move(settings));
            return;
        }
    throw BundleError("texture settings: no texture '" + std::string(textureName) + "' was added");
}

// Gives the encoded mipmap levels, the half-size one first. The texture must already have settings
// with mipmaps on, which is what the reader demands of a texture with levels.
void AssetBundleWriter::SetTextureLevels(std::string_view textureName, std::vector<std::vector<std::uint8_t>> levels)
{
    if (levels.size() > MAX_MIP_LEVELS)
        throw BundleError("texture '" + std::string(textureName) + "': more than " + std::to_string(MAX_MIP_LEVELS) +
                          " mipmap levels");
    for (std::size_t s = 0; s < m_TextureSettings.size(); ++s) {
        const auto i = m_TextureSettings[s].texture;
        if (m_Assets[i].name == textureName) {
            if (!m_TextureSettings[s].mipmaps)
                throw BundleError("texture '" + std::string(textureName) + "': mipmap levels without mipmaps set");
            // m_Levels runs parallel to m_TextureSettings and is brought to its length here, as
            // settings may have been added since the last call. Textures without levels keep an
            // empty place.
            m_Levels.resize(m_TextureSettings.size());
            m_Levels[s] = std::move(levels);
            return;
        }
    }
    throw BundleError("mipmap levels: texture '" + std::string(textureName) + "' has no settings");
}

void AssetBundleWriter::AddManifest(const AssetBundleManifest& manifest)
{
    const std::string text = manifest.ToText();
    AddAsset(AssetBundleManifest::ASSET_NAME, AssetKind::Manifest, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Builds the tables in a buffer of their own, because the header must state where the data begin
// and that depends on their length. Offsets are given out by a running sum in the order in which
// the bytes are appended at the end: assets of 10 and 20 bytes get 0 and 10, and the first mipmap
// level gets 30.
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
    for (const auto& s : m_Sprites) {
        PutUint(tables, s.texture, 4);
        PutName(tables, s.name);
        for (float v : {s.rect.x, s.rect.y, s.rect.width, s.rect.height, s.pivot.x, s.pivot.y})
            PutFloat(tables, v);
    }
    // The packed mipmap levels follow the assets' bytes in the data section.
    PutUint(tables, m_TextureSettings.size(), 4);
    for (std::size_t s = 0; s < m_TextureSettings.size(); ++s) {
        const auto& t = m_TextureSettings[s];
        static const std::vector<std::vector<std::uint8_t>> none;
        // m_Levels is shorter than the settings when some were added after the last
        // SetTextureLevels, or when no levels were given at all.
        const auto& levels = s < m_Levels.size() ? m_Levels[s] : none;
        PutUint(tables, t.texture, 4);
        PutUint(tables, std::uint8_t(t.wrapMode), 1);
        PutUint(tables, std::uint8_t(t.filterMode), 1);
        // The same two bits the reader tests: mipmaps and readable give 3, readable alone gives 2.
        PutUint(tables, (t.mipmaps ? 1u : 0u) | (t.readable ? 2u : 0u), 1);
        PutUint(tables, levels.size(), 1);
        for (const auto& level : levels) {
            PutUint(tables, offset, 8);
            PutUint(tables, level.size(), 8);
            offset += level.size();
        }
    }
    std::vector<std::uint8_t> out(std::begin(AssetBundle::MAGIC), std::end(AssetBundle::MAGIC));
    PutUint(out, AssetBundle::VERSION, 4);
    PutUint(out, 0, 4);
    PutUint(out, m_Assets.size(), 4);
    PutUint(out, m_Dependencies.size(), 4);
    // Header and tables together: with 256 bytes of tables the data begin at 300.
    PutUint(out, HEADER_SIZE_V2 + tables.size(), 8);
    // After both loops offset has run over all assets and levels, so it is now the size of the
    // data section.
    PutUint(out, offset, 8);
    PutUint(out, m_Sprites.size(), 4);
    out.insert(out.end(), tables.begin(), tables.end());
    // Must follow the order in which the offsets were given out, assets first and then levels by
    // settings; otherwise entries would point at each other's bytes.
    for (const auto& a : m_Assets)
        out.insert(out.end(), a.bytes.begin(), a.bytes.end());
    for (const auto& levels : m_Levels)
        for (const auto& level : levels)
            out.insert(out.end(), level.begin(), level.end());
    return out;
}

void AssetBundleWriter::WriteFile(const std::filesystem::path& path) const
{
    // Built before the file is opened, because opening truncates it: an exception while building
    // leaves an existing bundle as it was.
    std::vector<std::uint8_t> bytes = Write();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw BundleError(path.string() + ": cannot write the bundle file");
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw BundleError(path.string() + ": cannot write the bundle file");
}

} // namespace Engine
