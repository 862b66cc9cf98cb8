/*
 * Resolves a named string at each call and caches nothing from the environment. Overrides live in
 * a single map that Get, Set and Clear reach only under its mutex.
 */
#include "engine/core/Settings.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>

namespace Engine {

namespace {
struct SettingsState {
    std::mutex mutex;
    // The transparent comparator lets find take a string_view without building a string.
    std::map<std::string, std::string, std::less<>> values;
};
SettingsState& State()
{
    // Built on first use, so it is ready even for calls made during static initialisation.
    static SettingsState state;
    return state;
}
} // namespace

std::string Settings::EnvironmentName(std::string_view name)
{
    std::string env = "KW_";
    // toupper is undefined for negative values, hence the cast to unsigned char.
    for (char c : name)
        env += (c == '.' || c == '-') ? '_' : char(std::toupper(static_cast<unsigned char>(c)));
    return env;
}

std::string Settings::Get(std::string_view name, std::string_view fallback)
{
    {
        auto& state = State();
        std::lock_guard lock(state.mutex);
        // An override set to an empty string still counts as found and hides the environment; use
        // Clear to uncover it.
        if (auto it = state.values.find(name); it != state.values.end())
            return it->second;
    }
    // The lock is already released here, as it guards only the map.
    if (const char* env = std::getenv(EnvironmentName(name).c_str()))
        return env;
    return std::string(fallback);
}

void Settings::Set(std::string_view name, std::string_view value)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.values.insert_or_assign(std::string(name), std::string(value));
}

void Settings::Clear(std::string_view name)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    if (auto it = state.values.find(name); it != state.values.end())
        state.values.erase(it);
}

} // namespace Engine
