/*
 * Cuts a growing byte buffer into messages. Feed appends raw bytes; Next takes at most one message
 * or error off the front, so a caller loops on Next after each Feed until it returns nothing.
 * m_BodyLength is the state between calls: empty while a header is awaited, set once ReadHeader
 * has removed the header and the body is still due. A Fatal item empties the buffer and sets
 * m_Failed, after which Feed and Next do nothing.
 */
#include "app/kwgame/DapReader.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>

namespace KWGame {

// Counts brackets in the raw text in one pass, without checking that they pair up. Brackets inside
// strings are skipped, so {"a":"[["} has depth 1.
bool NestedDeeperThan(std::string_view text, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            // The character after a backslash is passed over, so an escaped quote does not end the
            // string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

void DapReader::Feed(std::string_view bytes)
{
    if (!m_Failed)
        m_Buffer.append(bytes);
}

std::optional<DapReader::Item> DapReader::ReadHeader()
{
    const std::size_t end = m_Buffer.find("\r\n\r\n");
    // No end of header yet: wait for more, unless the bytes so far already exceed the limit.
    if (end == std::string::npos) {
        if (m_Buffer.size() > m_Limits.maxHeaderBytes)
            return Item{Item::Fatal, {}, fmt::format("a message header longer than {} bytes", m_Limits.maxHeaderBytes)};
        return std::nullopt;
    }
    if (end > m_Limits.maxHeaderBytes)
        return Item{Item::Fatal, {}, fmt::format("a message header longer than {} bytes", m_Limits.maxHeaderBytes)};
    std::optional<std::size_t> length;
    std::size_t start = 0;
    while (start < end) {
        std::size_t eol = m_Buffer.find("\r\n", start);
        if (eol == std::string::npos || eol > end)
            eol = end;
        std::string_view line(m_Buffer.data() + start, eol - start);
        start = eol + 2;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return Item{Item::Fatal, {}, "a header line without ':'"};
        std::string name(line.substr(0, colon));
        for (char& c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (name != "content-length")
            continue; // Content-Type and the like
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        while (!value.empty() && value.back() == ' ')
            value.remove_suffix(1);
        std::size_t n = 0;
        auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        if (value.empty() || ec == std::errc::result_out_of_range)
            return Item{Item::Fatal, {}, fmt::format("a Content-Length of '{}', beyond the {}-byte limit",
                                                     std::string(value), m_Limits.maxBodyBytes)};
        // from_chars stops at the first non-digit, so '12x' leaves ptr short of the end and is
        // refused.
        if (ec != std::errc() || ptr != value.data() + value.size())
            return Item{Item::Fatal, {}, fmt::format("a Content-Length of '{}', not a number", std::string(value))};
        length = n;
    }
    if (!length)
        return Item{Item::Fatal, {}, "a message header without Content-Length"};
    if (*length > m_Limits.maxBodyBytes)
        return Item{Item::Fatal, {}, fmt::format("a message of {} bytes, beyond the {}-byte limit", *length,
                                                 m_Limits.maxBodyBytes)};
    m_Buffer.erase(0, end + 4);
    // Both outcomes without an error return nullopt; Next tells a finished header from a partial
    // one by this field.
    m_BodyLength = length;
    return std::nullopt;
}

std::optional<DapReader::Item> DapReader::Next()
{
    if (m_Failed)
        return std::nullopt;
    if (!m_BodyLength) {
        if (auto fatal = ReadHeader()) {
            m_Failed = true;
            m_Buffer.clear();
            return fatal;
        }
        if (!m_BodyLength)
            return std::nullopt;
    }
    if (m_Buffer.size() < *m_BodyLength)
        return std::nullopt;
    const std::string body = m_Buffer.substr(0, *m_BodyLength);
    m_Buffer.erase(0, *m_BodyLength);
    // Consumed before the checks below, so a bad body leaves the reader at the next header.
    m_BodyLength.reset();
    if (NestedDeeperThan(body, m_Limits.maxDepth))
        return Item{Item::BadMessage, {}, fmt::format("a message nested deeper than {} levels", m_Limits.maxDepth)};
    // The false turns off exceptions; bad JSON comes back as a discarded value.
    nlohmann::json message = nlohmann::json::parse(body, nullptr, false);
    if (message.is_discarded())
        return Item{Item::BadMessage, {}, "a message that is not JSON"};
    if (!message.is_object())
        return Item{Item::BadMessage, {}, "a message that is not a JSON object"};
    return Item{Item::Message, std::move(message), {}};
}

} // namespace KWGame
