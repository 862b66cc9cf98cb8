// NAME.sprites.json (and, when the first byte is odd, NAME.texture.json)
// beside the texture it cuts, packed.
#include "PackFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 0)
        PackFolderWith(data[0] & 1 ? "t.texture.json" : "t.sprites.json", data + 1, size - 1);
    return 0;
}
