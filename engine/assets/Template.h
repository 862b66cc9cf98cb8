#pragma once
// Templates: scene object trees described in a file (docs/formats.md,
// "Templates and scene files") and instantiated as a whole. A file is read
// and checked completely when it is parsed: bad JSON, an unknown component
// type, an unknown field or a value of the wrong type is an error that names
// the file and the place in it, and no template results.
#include "engine/assets/Resource.h"
#include "engine/core/Json.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

class SceneObject;
class Transform;

namespace detail {
struct TemplateNode;
}

class Template : public Resource {
public:
    // A template or scene file may be at most 64 MiB and nest arrays and
    // objects 256 deep (about 125 levels of scene objects); beyond that it is
    // refused with an error naming the file.
    static constexpr JsonLimits TEMPLATE_JSON{std::size_t(64) << 20, 256};

    // source names the text in errors (a file path, "bundle ui/menu").
    // Returns null and, if error is given, fills it; the error is also
    // logged.
    static std::shared_ptr<Template> Parse(std::string_view text, std::string name, std::string source,
                                           std::string* error = nullptr);
    // The template's name is the file name without ".template.json" (or
    // without its extension).
    static std::shared_ptr<Template> LoadFile(const std::filesystem::path& path, std::string* error = nullptr);

    ~Template() override;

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
    Template(std::string name, std::shared_ptr<const std::vector<detail::TemplateNode>> roots);

    std::shared_ptr<const std::vector<detail::TemplateNode>> m_Roots;
};

} // namespace Engine
