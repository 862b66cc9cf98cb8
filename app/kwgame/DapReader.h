#pragma once
// The message framing of the Debug Adapter Protocol, read from a byte stream
// that is outside input: header lines ("Content-Length: N") up to an empty
// line, then N bytes of JSON. Headers, the body and the JSON's nesting have
// limits; what breaks them is an error for the client, not a crash. A bad
// body (not JSON, nested too deep, not an object) costs only that message;
// a bad header or a body over the limit loses the framing, and the
// connection must close.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace KWGame {

struct DapLimits {
    std::size_t maxHeaderBytes = 8 * 1024;
    std::size_t maxBodyBytes = 16 * 1024 * 1024;
    int maxDepth = 64;
};

// A JSON text nested deeper than maxDepth (arrays and objects; strings
// skipped); outside input is checked with it before it is parsed.
bool NestedDeeperThan(std::string_view text, int maxDepth);

class DapReader {
public:
    struct Item {
        enum Kind { Message, BadMessage, Fatal } kind = Message;
        nlohmann::json message; // Message: an object
        std::string error;      // BadMessage, Fatal: what was wrong
    };

    explicit DapReader(DapLimits limits = {}) : m_Limits(limits) {}
    void Feed(std::string_view bytes);
    // The next message or error, when the bytes fed so far hold one. After
    // a Fatal item nothing more is read.
    std::optional<Item> Next();

private:
    std::optional<Item> ReadHeader();

    DapLimits m_Limits;
    std::string m_Buffer;
    std::optional<std::size_t> m_BodyLength;
    bool m_Failed = false;
};

} // namespace KWGame
