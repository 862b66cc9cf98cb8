#pragma once
// Process-wide settings: values that must not be compiled in (keys, server
// addresses), each with a default the code supplies at the point of use.
// Lookup order: a value the host set (a runner option), then the environment
// variable KW_<NAME> (name upper-cased, '.' and '-' as '_'), then the default.
#include <string>
#include <string_view>

namespace Engine {

class Settings {
public:
    static std::string Get(std::string_view name, std::string_view fallback);
    static void Set(std::string_view name, std::string_view value);
    static void Clear(std::string_view name);
    // "cipher.key" -> "KW_CIPHER_KEY"
    static std::string EnvironmentName(std::string_view name);
};

} // namespace Engine
