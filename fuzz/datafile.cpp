// The packed resources "data.kestrowin": every entry checked as the boot
// checks them before unpacking.
#include "framework/boot/PackedResources.h"

#include <cstdint>
#include <exception>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    KWFramework::ByteBuffer reader(std::vector<std::uint8_t>(data, data + size));
    try {
        KWFramework::ReadPackedEntries(reader);
    } catch (const std::exception&) {
    }
    return 0;
}
