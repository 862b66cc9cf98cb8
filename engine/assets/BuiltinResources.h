#pragma once
// Resources by name, from what the host provides: resources added in memory
// and resource folders. Names have no extension and may have folders
// ("UI/PanelLoading"); in a folder the name is looked up as
//   NAME.template.json   a template
//   NAME.txt, NAME.json, NAME.bytes   a text asset
// Folders are searched in the order they were added, after the resources
// added in memory. A resource loads once and is shared from then on.
#include "engine/assets/Resource.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace Engine {

class BuiltinResources {
public:
    static void AddFolder(std::filesystem::path folder);
    static void Add(std::string name, std::shared_ptr<Resource> resource);
    // Null if no resource has the name; a file that exists but does not
    // load logs an error naming it and gives null too.
    static std::shared_ptr<Resource> Load(std::string_view name);
    // Null as above, and when the resource is of another type.
    template <typename T>
    static std::shared_ptr<T> Load(std::string_view name)
    {
        return std::dynamic_pointer_cast<T>(Load(name));
    }
    // Forgets folders, added resources and what was loaded.
    static void Clear();
};

} // namespace Engine
