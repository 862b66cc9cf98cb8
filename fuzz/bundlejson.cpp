// A bundle folder's bundle.json (its dependencies), packed.
#include "PackFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    PackFolderWith("bundle.json", data, size);
    return 0;
}
