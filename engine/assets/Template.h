#pragma once
// Templates: scene object trees described in a file (docs/formats.md,
// "Templates and scene files") and instantiated as a whole. A file is read
// and checked completely when it is parsed: bad JSON, an unknown component
// type, an unknown field or a value of the wrong type is an error that names
// the file and the place in it, and no template results.
#include "engine/assets/Resource.h"
#include "engine/core/Json.h"
#include "engine/scene/ComponentType.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

class SceneObject;
class Transform;

namespace detail {
struct TemplateNode;
struct TemplateField;
}

// An asset that a field of a template names: "ui/icons/sheet:star" is the
// sprite "star" of the texture "sheet" in the bundle "ui/icons" (as the game
// project names its bundle folders); a name without a slash is an asset of
// the template's own bundle. A template read from a file outside any
// bundle has no bundle to resolve names in: its asset fields stay empty.
struct AssetReference {
    AssetRefKind kind = AssetRefKind::Sprite;
    std::string text;   // as written
    std::string bundle; // "" for the template's own bundle
    std::string asset;
    std::string sprite; // sprites only; "" for the sheet's first sprite
    std::string where;  // the first field naming it: "Row/Icon: component Image: field 'sprite'"
};

// The references of one template, each once.
struct TemplateAssets {
    std::vector<AssetReference> refs;
    std::map<std::pair<AssetRefKind, std::string>, std::size_t, std::less<>> index;
    void Add(AssetReference r)
    {
        if (index.emplace(std::make_pair(r.kind, r.text), refs.size()).second)
            refs.push_back(std::move(r));
    }
};

class Template : public Resource {
public:
    // A template or scene file may be at most 64 MiB and nest arrays and
    // objects 256 deep (about 125 levels of scene objects); beyond that it is
    // refused with an error naming the file.
    static constexpr JsonLimits TEMPLATE_JSON{std::size_t(64) << 20, 256};
    // A list field, a curve or a gradient holds at most this many items or
    // keys; a longer one is refused with an error naming its field.
    static constexpr std::size_t MAX_LIST_ITEMS = 65536;

    // source names the text in errors (a file path, "bundle ui/menu").
    // Returns null and, if error is given, fills it; the error is also
    // logged.
    static std::shared_ptr<Template> Parse(std::string_view text, std::string name, std::string source,
                                           std::string* error = nullptr);
    // The template's name is the file name without ".template.json" (or
    // without its extension).
    static std::shared_ptr<Template> LoadFile(const std::filesystem::path& path, std::string* error = nullptr);

    ~Template() override;

    // The assets its fields name, each once, in the order they appear.
    const std::vector<AssetReference>& AssetReferences() const { return m_Assets.refs; }
    // The bundles they name (not the template's own), each once.
    std::vector<std::string> ReferencedBundles() const;
    // Gives the asset a reference resolved to (null: it stays empty and
    // instances get an empty field). A resolved template builds its
    // instances with the assets; resolving again replaces them.
    void SetResolvedAsset(std::size_t index, std::shared_ptr<Object> asset);
    const std::shared_ptr<Object>& ResolvedAsset(std::size_t index) const { return m_Resolved.at(index); }
    bool AssetsResolved() const { return m_AssetsResolved; }
    void MarkAssetsResolved() { m_AssetsResolved = true; }
    // Whether an object answers a reference of that kind.
    static bool IsOfKind(const Object& object, AssetRefKind kind);
    // Finds an asset for a reference: null with error set when it cannot.
    using AssetFinder = std::function<std::shared_ptr<Object>(const AssetReference&, std::string& error)>;
    // Resolves every reference at once through find, logging each that
    // fails ("Template NAME: WHERE: ..."); true when all were found.
    bool ResolveAssets(const AssetFinder& find);

    // Root objects described: one for a template, any number for a scene;
    // none once unloaded.
    std::size_t RootCount() const;

    // Builds every root (under parent, keeping the described local values,
    // or as roots of the scene being built or the active scene) and returns
    // the first. Awake and OnEnable run once the whole tree and all its fields
    // are in place. An unloaded template builds nothing and logs an error.
    SceneObject* Instantiate(Transform* parent = nullptr) const;

protected:
    void ReleaseContent() override;

private:
    Template(std::string name, std::shared_ptr<const std::vector<detail::TemplateNode>> roots, TemplateAssets assets);
    FieldValue WithAssets(const detail::TemplateField& field) const;
    std::shared_ptr<Object> AssetFor(const AssetRef& ref) const;

    std::shared_ptr<const std::vector<detail::TemplateNode>> m_Roots;
    TemplateAssets m_Assets;
    std::vector<std::shared_ptr<Object>> m_Resolved;
    bool m_AssetsResolved = false;
};

} // namespace Engine
