/*
 * Cuts a byte stream into HTTP/1.0 and 1.1 requests, however the bytes are split on arrival. Feed
 * appends to a buffer; Next has ReadHead parse the request line and headers, keeps them in m_Head
 * until the whole body has come, and hands out one item per call. One Feed may complete several
 * requests, so a caller repeats Next until it returns nothing. The first error is final: it is
 * reported once, and later bytes are dropped. The query stays undecoded in the request, in the
 * form QueryValue takes.
 */
#include "app/liveview/HttpReader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

namespace KWLiveView {

namespace {

// Takes an unsigned char because std::isalnum is undefined for negative values, which a plain char
// may hold.
bool IsTokenChar(unsigned char c)
{
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos;
}

bool IsToken(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return IsTokenChar(static_cast<unsigned char>(c)); });
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Whether a comma-separated header value lists the token (any case).
bool ListsToken(const std::string& value, std::string_view token)
{
    std::size_t from = 0;
    while (from <= value.size()) {
        const std::size_t comma = std::min(value.find(',', from), value.size());
        // Only the list entry is lowered, so token must be given in lower case. For "Keep-Alive,
        // Upgrade" the entries compared are "keep-alive" and "upgrade".
        if (Lower(Trim(std::string_view(value).substr(from, comma - from))) == token)
            return true;
        from = comma + 1;
    }
    return false;
}

} // namespace

std::string HttpRequest::Header(const std::string& lowerName) const
{
    const auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both hex digits must be there: "%41" has size 3 and passes at i = 0, while "%4" is
            // refused.
            if (i + 2 >= text.size())
                return std::nullopt;
            unsigned value = 0;
            const auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
            // from_chars may stop early, as after the 4 in "%4g", so the end is checked too.
            if (ec != std::errc() || end != text.data() + i + 3)
                return std::nullopt;
            const char decoded = char(value);
            if (decoded == '\0')
                return std::nullopt;
            out += decoded;
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else if (c == '\0') {
            return std::nullopt;
        } else {
            out += c;
        }
    }
    return out;
}

// The first pair with the name wins. A pair whose name has a bad escape is passed over, but a bad
// escape in the wanted value gives nullopt, the same as a missing name; a name without '=' gives
// an empty string.
std::optional<std::string> QueryValue(std::string_view query, std::string_view name)
{
    std::size_t from = 0;
    while (from <= query.size()) {
        // The pair is cut out before it is decoded, so an escaped "%26" in a value does not split
        // it.
        const std::size_t amp = std::min(query.find('&', from), query.size());
        const std::string_view pair = query.substr(from, amp - from);
        const std::size_t eq = pair.find('=');
        const auto key = PercentDecode(pair.substr(0, eq), true);
        if (key && *key == name)
            return PercentDecode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
        from = amp + 1;
    }
    return std::nullopt;
}

void HttpReader::Feed(std::string_view bytes)
{
    if (!m_Failed)
        m_Buffer.append(bytes);
}

// error is taken by value, so a message built from views into m_Buffer is already a copy when the
// buffer is cleared.
HttpReader::Item HttpReader::Fail(int status, std::string error)
{
    m_Failed = true;
    m_Buffer.clear();
    m_Head.reset();
    Item item;
    item.kind = Item::Error;
    item.status = status;
    item.error = std::move(error);
    return item;
}

// Returns an item only for an error. nullopt stands both for a head still incomplete and for one
// parsed, and Next tells them apart by m_Head.
std::optional<HttpReader::Item> HttpReader::ReadHead()
{
    // Empty lines before a request line are skipped, as a client may send
    // one after a body.
    std::size_t start = 0;
    while (start < m_Buffer.size() && (m_Buffer[start] == '\r' || m_Buffer[start] == '\n'))
        ++start;
    if (start > 0) {
        m_Buffer.erase(0, start);
    }
    const std::size_t firstEnd = m_Buffer.find('\n');
    // Checked even before the line has ended, so an endless request line is refused without
    // waiting for its newline. A trailing '\r' counts towards the length.
    if ((firstEnd == std::string::npos ? m_Buffer.size() : firstEnd) > m_Limits.maxRequestLine)
        return Fail(414, fmt::format("a request line longer than {} bytes", m_Limits.maxRequestLine));
    // The head ends at the first empty line.
    std::size_t end = std::string::npos;
    // Lines may end in "\r\n" or a bare "\n". For "GET / HTTP/1.1\r\n\r\n" the first '\n' is at
    // 15, next is 16, and end becomes 18, just past the empty line.
    for (std::size_t at = firstEnd; at != std::string::npos && end == std::string::npos;
         at = m_Buffer.find('\n', at + 1)) {
        const std::size_t next = at + 1;
        if (next < m_Buffer.size() && m_Buffer[next] == '\n')
            end = next + 1;
        else if (next + 1 < m_Buffer.size() && m_Buffer[next] == '\r' && m_Buffer[next + 1] == '\n')
            end = next + 2;
    }
    if (end == std::string::npos ? m_Buffer.size() > m_Limits.maxHeaderBytes : end > m_Limits.maxHeaderBytes)
        return Fail(431, fmt::format("request headers longer than {} bytes", m_Limits.maxHeaderBytes));
    if (end == std::string::npos)
        return std::nullopt;

    std::vector<std::string_view> lines;
    for (std::size_t from = 0; from < end;) {
        std::size_t eol = m_Buffer.find('\n', from);
        std::string_view line(m_Buffer.data() + from, eol - from);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        from = eol + 1;
        if (line.empty())
            break;
        lines.push_back(line);
    }
    // lines is not empty here: the skipping above leaves a first character that is neither '\r'
    // nor '\n'. The request line is not counted as a header.
    if (lines.size() - 1 > m_Limits.maxHeaderLines)
        return Fail(431, fmt::format("more than {} header lines", m_Limits.maxHeaderLines));

    HttpRequest request;
    const std::string_view requestLine = lines[0];
    const std::size_t sp1 = requestLine.find(' ');
    // When there is no first space, sp2 takes over npos, so the one test below covers too few
    // spaces as well as too many.
    const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : requestLine.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || requestLine.find(' ', sp2 + 1) != std::string_view::npos)
        return Fail(400, "a request line that is not METHOD TARGET VERSION");
    const std::string_view method = requestLine.substr(0, sp1);
    const std::string_view target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string_view version = requestLine.substr(sp2 + 1);
    if (!IsToken(method))
        return Fail(400, "a request method that is not a token");
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        // A well-formed but unserved version such as "HTTP/2.0" gets 505; "HTTP/2" does not fit
        // the pattern and gets 400.
        if (version.size() == 8 && version.starts_with("HTTP/") && std::isdigit(static_cast<unsigned char>(version[5])) &&
            version[6] == '.' && std::isdigit(static_cast<unsigned char>(version[7])))
            return Fail(505, fmt::format("HTTP version {} (only 1.0 and 1.1 are served)", version));
        return Fail(400, "a request line without an HTTP version");
    }
    if (method != "GET" && method != "HEAD" && method != "POST")
        return Fail(501, fmt::format("the method {} (GET, HEAD and POST are served)", method));
    if (target.empty() || target.front() != '/')
        return Fail(400, "a request target that is not a path from '/'");
    for (char c : target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return Fail(400, "a request target with a control character");
    const std::size_t question = target.find('?');
    // Decoded after the split at '?', so "/a%3Fb?x=1" gives the path "/a?b" and the query "x=1". A
    // '+' in the path stays a '+'.
    const auto path = PercentDecode(target.substr(0, question), false);
    if (!path)
        return Fail(400, "a request path with a bad percent escape");
    request.method = std::string(method);
    request.path = *path;
    if (question != std::string_view::npos)
        request.query = std::string(target.substr(question + 1));

    std::optional<std::size_t> length;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        // front() is valid because the loop above stops at the first empty line and stores none.
        if (line.front() == ' ' || line.front() == '\t')
            return Fail(400, "a folded header line");
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !IsToken(line.substr(0, colon)))
            return Fail(400, "a header line that is not NAME: VALUE");
        const std::string name = Lower(line.substr(0, colon));
        const std::string_view value = Trim(line.substr(colon + 1));
        for (char c : value)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
                return Fail(400, "a header value with a control character");
        // The body's end is found by Content-Length alone; if such a request were let through, its
        // chunks would be read as the next request.
        if (name == "transfer-encoding")
            return Fail(501, "a body with a transfer coding (send Content-Length)");
        if (name == "content-length") {
            std::size_t n = 0;
            const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (value.empty() || ec == std::errc::result_out_of_range)
                return Fail(413, fmt::format("a body beyond the {}-byte limit", m_Limits.maxBodyBytes));
            if (ec != std::errc() || ptr != value.data() + value.size() || value.front() == '+' || value.front() == '-')
                return Fail(400, fmt::format("a Content-Length of '{}', not a number", value));
            // A repeated header with the same number is accepted.
            if (length && *length != n)
                return Fail(400, "two different Content-Length headers");
            length = n;
        }
        // Repeated headers are joined in order with ", ", which lets ListsToken search them as one
        // list.
        auto [it, added] = request.headers.try_emplace(name, value);
        if (!added)
            it->second += ", " + std::string(value);
    }
    // Refused on the announced length, before waiting for the body.
    if (length && *length > m_Limits.maxBodyBytes)
        return Fail(413, fmt::format("a body of {} bytes, beyond the {}-byte limit", *length, m_Limits.maxBodyBytes));
    const std::string connection = request.Header("connection");
    // HTTP/1.1 keeps the connection unless "close" is listed; HTTP/1.0 closes it unless
    // "keep-alive" is listed.
    request.keepAlive = version == "HTTP/1.1" ? !ListsToken(connection, "close") : ListsToken(connection, "keep-alive");
    // lines, method, target and version are views into m_Buffer, so the erase must come after
    // their last use. What request holds are copies.
    m_Buffer.erase(0, end);
    m_BodyLength = length.value_or(0);
    m_Head = std::move(request);
    return std::nullopt;
}

std::optional<HttpReader::Item> HttpReader::Next()
{
    if (m_Failed)
        return std::nullopt;
    // A head parsed by an earlier call is still here while its body arrives, so it is not read
    // twice.
    if (!m_Head) {
        if (auto error = ReadHead())
            return error;
        if (!m_Head)
            return std::nullopt;
    }
    if (m_Buffer.size() < m_BodyLength)
        return std::nullopt;
    Item item;
    item.request = std::move(*m_Head);
    m_Head.reset();
    item.request.body = m_Buffer.substr(0, m_BodyLength);
    // Bytes after the body stay in the buffer as the start of the next request.
    m_Buffer.erase(0, m_BodyLength);
    return item;
}

} // namespace KWLiveView
