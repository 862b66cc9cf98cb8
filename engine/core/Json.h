#pragma once
// JSON from outside the program (app packages, bundles, records the client
// keeps) parsed within a size and a nesting limit. The nesting is measured by
// one flat scan before anything is built, so text nested far deeper than any
// real file (200,000 levels) is refused without a deep structure ever existing
// and without recursion in the readers that walk the result.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace Engine {

struct JsonLimits {
    std::size_t maxBytes;
    int maxDepth; // arrays and objects inside one another, the outermost counting 1
};

// What a small file of settings or records needs.
inline constexpr JsonLimits SMALL_JSON{1u << 20, 32};

// Thrown for text over a limit or text that is not JSON; the message says
// which ("nested deeper than 32 levels", "larger than 1048576 bytes",
// "not valid JSON: ...").
class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The deepest nesting of arrays and objects in text, strings skipped; stops
// counting once past limit. Text that is not JSON still gets a number.
int JsonDepth(std::string_view text, int limit);

nlohmann::json ParseJson(std::string_view text, const JsonLimits& limits);

} // namespace Engine
