/*
 * Parses JSON text only after two cheap checks, and reports each refusal as a JsonError. ParseJson
 * compares the size first, then has JsonDepth scan the brackets, and only then calls the nlohmann
 * parser, whose own exceptions it converts.
 */
#include "engine/core/Json.h"

#include <string>

namespace Engine {

int JsonDepth(std::string_view text, int limit)
{
    int depth = 0, deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so the quote in \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '[':
        case '{':
            if (++depth > deepest) {
                deepest = depth;
                if (deepest > limit)
                    return deepest;
            }
            break;
        case ']':
        case '}':
            // A stray closing bracket leaves the depth at 0, so it cannot hide later nesting from
            // the limit.
            if (depth > 0)
                --depth;
            break;
        default: break;
        }
    }
    return deepest;
}

nlohmann::json ParseJson(std::string_view text, const JsonLimits& limits)
{
    if (text.size() > limits.maxBytes)
        throw JsonError("larger than " + std::to_string(limits.maxBytes) + " bytes (" + std::to_string(text.size()) +
                        ")");
    if (JsonDepth(text, limits.maxDepth) > limits.maxDepth)
        throw JsonError("nested deeper than " + std::to_string(limits.maxDepth) + " levels");
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        throw JsonError(std::string("not valid JSON: ") + e.what());
    }
}

} // namespace Engine
