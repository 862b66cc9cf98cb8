#pragma once
// JSON of outside files (shaders, materials) read with a size and a nesting
// limit, so a hostile file cannot exhaust the stack or the memory.
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

namespace Engine::detail {

inline constexpr std::size_t RENDER_JSON_MAX_BYTES = 4u << 20;
inline constexpr int RENDER_JSON_MAX_DEPTH = 16;

// Throws std::runtime_error with a readable reason.
inline nlohmann::json ParseLimitedJson(std::string_view text)
{
    if (text.size() > RENDER_JSON_MAX_BYTES)
        throw std::runtime_error("larger than " + std::to_string(RENDER_JSON_MAX_BYTES) + " bytes");
    bool tooDeep = false;
    auto check = [&](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        if (depth > RENDER_JSON_MAX_DEPTH)
            tooDeep = true;
        return !tooDeep;
    };
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(text.begin(), text.end(), check);
    } catch (const nlohmann::json::parse_error& e) {
        throw std::runtime_error(std::string("not JSON: ") + e.what());
    }
    if (tooDeep)
        throw std::runtime_error("nested deeper than " + std::to_string(RENDER_JSON_MAX_DEPTH) + " levels");
    return doc;
}

} // namespace Engine::detail
