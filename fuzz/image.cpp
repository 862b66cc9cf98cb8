// Texture decoding of PNG and JPEG, and the PNG encoder on what decoded.
#include "engine/assets/Texture.h"

#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string error;
    auto texture = Engine::Texture::Decode("fuzz", std::span<const std::uint8_t>(data, size), &error);
    if (texture && texture->Width() * texture->Height() <= 4096)
        texture->EncodeToPNG();
    return 0;
}
