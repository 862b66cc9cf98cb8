#pragma once
// HTTP/1.1 requests read from a byte stream that is outside input: a request
// line, header lines up to an empty line, then a body of Content-Length
// bytes. The request line, the header block, the number of header lines and
// the body have limits; what breaks them is an error answered with its status
// code, never a crash. After an error the framing is lost and nothing more is
// read: the connection must close once the error is answered.
//
// Only what a browser page and a test client send is taken: GET, HEAD and
// POST with a Content-Length body. A chunked body is refused (501), as is a
// version other than HTTP/1.0 and HTTP/1.1 (505).
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace KWLiveView {

struct HttpLimits {
    std::size_t maxRequestLine = 4 * 1024;
    std::size_t maxHeaderBytes = 16 * 1024; // the request line and the header lines
    std::size_t maxHeaderLines = 64;
    std::size_t maxBodyBytes = 1024 * 1024;
};

struct HttpRequest {
    std::string method;
    std::string path;  // percent-decoded, from '/'
    std::string query; // as sent, after '?'
    std::map<std::string, std::string> headers; // names in lower case; repeated ones joined with ", "
    std::string body;
    bool keepAlive = true;

    std::string Header(const std::string& lowerName) const;
};

// The value of name in a query ("a=1&b=x%20y"), percent-decoded ('+' is a
// space); nullopt when absent or badly encoded.
std::optional<std::string> QueryValue(std::string_view query, std::string_view name);

// Percent-decoding; nullopt for a bad escape or an encoded NUL.
std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace);

class HttpReader {
public:
    struct Item {
        enum Kind { Request, Error } kind = Request;
        HttpRequest request; // Request
        int status = 0;      // Error: the status to answer with
        std::string error;   // Error: what was wrong
    };

    explicit HttpReader(HttpLimits limits = {}) : m_Limits(limits) {}
    void Feed(std::string_view bytes);
    // The next request or error the bytes fed so far hold. After an Error
    // nothing more comes.
    std::optional<Item> Next();
    // Bytes fed and not yet taken (a request still arriving).
    std::size_t Pending() const { return m_Buffer.size(); }

private:
    std::optional<Item> ReadHead();
    Item Fail(int status, std::string error);

    HttpLimits m_Limits;
    std::string m_Buffer;
    std::optional<HttpRequest> m_Head; // its body still to come
    std::size_t m_BodyLength = 0;
    bool m_Failed = false;
};

} // namespace KWLiveView
