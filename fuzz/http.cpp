// What a server sends before the body: header lines (the status line of
// each response of a redirect chain among them), the Content-Range a resumed
// download continues from, and the URL of a redirect checked against the
// rule of the first.
#include "engine/io/detail/HttpClient.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Engine::detail::HttpTransfer t;
    t.url = "https://127.0.0.1/x";
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end + 1;
        if (!Engine::detail::HttpClient::TakeHeaderLine(t, text.substr(start, end - start)))
            break;
        start = end;
    }
    Engine::detail::HttpClient::RangeStart(t.headers);
    if (auto it = t.headers.find("location"); it != t.headers.end())
        Engine::detail::HttpClient::IsSecureUrl(it->second);
    Engine::detail::HttpClient::IsSecureUrl(std::string(text.substr(0, text.find('\n'))));
    return 0;
}
