// The inspector's requests: bytes cut into pieces at places the first byte
// chooses, as a socket delivers them, read with small limits so their edges
// are reached, and every request read answered by the inspector's calls
// (with its token put in front of the path, so the calls themselves are
// reached) on an empty scene with no Lua state.
#include "app/liveview/HttpReader.h"
#include "app/liveview/LiveView.h"

#include "engine/core/Log.h"

#include <cstdint>
#include <memory>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto view = [] {
        Engine::Log::SetConsoleEnabled(false);
        return std::make_unique<KWLiveView::LiveView>("127.0.0.1:0");
    }();
    static const std::string token = [] {
        const std::string& url = view->Url();
        const std::size_t start = url.find('/', 7);
        return url.substr(start, url.size() - start - 1);
    }();
    if (size < 1)
        return 0;
    KWLiveView::HttpLimits limits;
    limits.maxRequestLine = 256;
    limits.maxHeaderBytes = 1024;
    limits.maxHeaderLines = 8;
    limits.maxBodyBytes = 4096;
    KWLiveView::HttpReader reader(limits);
    const std::size_t step = 1 + data[0] % 64;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        reader.Feed(bytes.substr(at, step));
        while (auto item = reader.Next()) {
            if (item->kind == KWLiveView::HttpReader::Item::Error) {
                if (item->status < 400 || item->error.empty())
                    __builtin_trap();
                continue;
            }
            KWLiveView::HttpRequest request = std::move(item->request);
            if (request.body.size() > limits.maxBodyBytes)
                __builtin_trap();
            request.path = token + request.path;
            const KWLiveView::HttpResponse response = view->Handle(request);
            if (response.status < 200 || response.status > 599)
                __builtin_trap();
        }
    }
    return 0;
}
