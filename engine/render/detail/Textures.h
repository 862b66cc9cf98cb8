#pragma once
// The device handle behind a texture resource, for the renderer's own use.
#include "engine/render/Device.h"

#include <string_view>

namespace Engine {
class Resource;
}

namespace Engine::detail {

// Uploads or refreshes a Texture, makes a RenderTexture; 0 for anything
// else (and for textures the device cannot hold, logged once).
TextureHandle DeviceTexture(const Resource* texture);
// The 1x1 stand-ins for an unset texture property: "white", "black", "gray",
// "bump".
TextureHandle DefaultTexture(std::string_view kind);

} // namespace Engine::detail
