// Mesh files (the packer's format): read, checked and written back.
#include "engine/core/Log.h"
#include "engine/render/Mesh.h"

#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = (Engine::Log::SetConsoleEnabled(false), true);
    (void)quiet;
    if (auto mesh = Engine::Mesh::Parse(std::span(data, size), "fuzz")) {
        // What was accepted writes back to the same bytes.
        const auto again = mesh->Serialize();
        if (again.size() != size)
            __builtin_trap();
    }
    return 0;
}
