/*
 * Answers a name with a shared resource by trying three sources in turn: the resources handed in
 * from memory, those read from disk earlier, and the registered folders. A file found in a folder
 * becomes a template or a text asset and is then remembered under the name asked for. The tables
 * and the folder list are one process-wide state without a lock, so callers must not use them from
 * several threads at once.
 */
#include "engine/assets/BuiltinResources.h"

#include "engine/assets/Template.h"
#include "engine/core/Log.h"

#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace Engine {

namespace {

struct ResourceState {
    std::vector<std::filesystem::path> folders;
    std::map<std::string, std::shared_ptr<Resource>, std::less<>> added;
    std::map<std::string, std::shared_ptr<Resource>, std::less<>> loaded;
};

ResourceState& State()
{
    // Allocated once and never freed, so it stays usable while static objects are destroyed at
    // exit.
    static ResourceState* state = new ResourceState;
    return *state;
}

// A name must stay inside its folder: no absolute paths, no "..".
bool SafeName(std::string_view name)
{
    if (name.empty() || name.front() == '/' || name.front() == '\\')
        return false;
    const std::filesystem::path p{std::string(name)};
    if (p.has_root_name())
        return false;
    // Whole path parts are compared: "a..b/c" passes, "a/../b" does not.
    for (auto& part : p)
        if (part == "..")
            return false;
    return true;
}

std::shared_ptr<Resource> LoadText(const std::filesystem::path& file, std::string name)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        Log::Errorf("Resource {} cannot be read", file.generic_string());
        return nullptr;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::make_shared<TextAsset>(std::move(name), bytes.str());
}

} // namespace

void BuiltinResources::AddFolder(std::filesystem::path folder) { State().folders.push_back(std::move(folder)); }

void BuiltinResources::Add(std::string name, std::shared_ptr<Resource> resource)
{
    auto& s = State();
    // Drops the copy read from a folder, which the added resource now hides. This has to come
    // before name is moved away.
    s.loaded.erase(name);
    s.added[std::move(name)] = std::move(resource);
}

std::shared_ptr<Resource> BuiltinResources::Load(std::string_view name)
{
    auto& s = State();
    if (auto it = s.added.find(name); it != s.added.end())
        return it->second;
    if (auto it = s.loaded.find(name); it != s.loaded.end())
        return it->second;
    if (!SafeName(name))
        return nullptr;
    const std::string key(name);
    // The first folder holding a matching file decides: if that file fails to load, later folders
    // are not tried.
    for (const auto& folder : s.folders) {
        std::error_code ec;
        const auto templateFile = folder / (key + ".template.json");
        std::shared_ptr<Resource> resource;
        bool found = false;
        if (std::filesystem::is_regular_file(templateFile, ec)) {
            found = true;
            resource = Template::LoadFile(templateFile);
        } else {
            for (const char* ext : {".txt", ".json", ".bytes"}) {
                const auto file = folder / (key + ext);
                if (std::filesystem::is_regular_file(file, ec)) {
                    found = true;
                    // "UI/Intro" gives an asset named "Intro", while the cache key stays the full
                    // name.
                    resource = LoadText(file, std::filesystem::path(key).filename().string());
                    break;
                }
            }
        }
        if (found) {
            // A file that failed to load is not cached: fixed, it loads next time.
            if (resource)
                s.loaded.emplace(key, resource);
            return resource;
        }
    }
    return nullptr;
}

void BuiltinResources::Clear()
{
    auto& s = State();
    s.folders.clear();
    s.added.clear();
    s.loaded.clear();
}

} // namespace Engine
