// The build numbers of "patch_info.json" and the patch record "patch_info.r".
#include "framework/boot/PackedResources.h"

#include <cstdint>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    struct Form {
        const char* file;
        const char* first;
        const char* second;
    };
    for (const Form& f : {Form{"patch_info.json", "B_ID", "P_ID"}, Form{"patch_info.r", "bid", "pid"}}) {
        // The try sits inside the loop, so an input refused in the first form is still read in the
        // second. A refusal by exception is an expected outcome, not a finding.
        try {
            KWFramework::ReadBuildNumbers(text, f.file, f.first, f.second);
        } catch (const std::exception&) {
        }
    }
    return 0;
}
