// The debugger's message reader: the input split into pieces at places its
// first byte chooses, fed as a socket would deliver them, with small limits
// so that the limits' edges are reached.
#include "app/kwgame/DapReader.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    KWGame::DapLimits limits;
    limits.maxHeaderBytes = 256;
    limits.maxBodyBytes = 4096;
    limits.maxDepth = 16;
    KWGame::DapReader reader(limits);
    const std::size_t step = 1 + data[0] % 64;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        reader.Feed(bytes.substr(at, step));
        while (auto item = reader.Next()) {
            if (item->kind == KWGame::DapReader::Item::Message && !item->message.is_object())
                __builtin_trap();
        }
    }
    return 0;
}
