// The patch list a server hands the scripts (Util.ReadPatchList) and the
// signed list of a build folder.
#include "framework/boot/SignedFiles.h"

#include <cstdint>
#include <exception>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        KWFramework::SignedFiles::ReadPatchList(text);
    } catch (const std::exception&) {
    }
    try {
        // What is read back is what would be written again.
        const auto list = KWFramework::SignedFiles::ReadBuildList(text);
        const auto again = KWFramework::SignedFiles::ReadBuildList(KWFramework::SignedFiles::WriteBuildList(list));
        if (again.files.size() != list.files.size() || again.patch != list.patch || again.build != list.build)
            __builtin_trap();
    } catch (const std::exception&) {
    }
    return 0;
}
