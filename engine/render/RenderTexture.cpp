/*
 * Gives textures their copy on the graphics device and manages images drawn there. DeviceTexture
 * turns a resource into a handle to sample, uploading pixels when the version has moved on or the
 * device has been replaced. Handles are kept with the generation of the device that made them, and
 * one from an earlier generation is not used again. Render textures are made on first use through
 * Create, and a pool lends them out for work inside a frame.
 */
#include "engine/render/RenderTexture.h"

#include "engine/render/HalfTexture.h"

#include "engine/assets/Texture.h"
#include "engine/core/Log.h"
#include "engine/render/Font.h"
#include "engine/render/detail/Textures.h"
#include "engine/runtime/Time.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace Engine {

// ---- textures from the assets -------------------------------------------------

Texture::~Texture()
{
    // The current device did not make a handle of an earlier generation, so such a handle is left
    // alone.
    if (m_DeviceCopy.handle && m_DeviceCopy.generation == GraphicsDevice::Generation())
        GraphicsDevice::Current().DestroyTexture(m_DeviceCopy.handle);
}

// An unloaded texture gives up its device copy with its pixels: what still
// holds it draws the shader's default texture.
void Texture::ReleaseContent()
{
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<Color32>().swap(m_Pixels);
    std::vector<Image>().swap(m_MipLevels);
    m_Reload = nullptr;
    m_OnDeviceOnly = false;
    DropDeviceCopy();
}

void Texture::DropDeviceCopy()
{
    if (m_DeviceCopy.handle && m_DeviceCopy.generation == GraphicsDevice::Generation())
        GraphicsDevice::Current().DestroyTexture(m_DeviceCopy.handle);
    m_DeviceCopy = DeviceCopy{};
}

namespace detail {

TextureHandle DeviceTexture(const Resource* resource)
{
    if (!resource)
        return {};
    if (auto* rt = dynamic_cast<const RenderTexture*>(resource))
        return const_cast<RenderTexture*>(rt)->ColorHandle();
    if (auto* page = dynamic_cast<const GlyphPage*>(resource))
        return const_cast<GlyphPage*>(page)->DeviceTexture();
    if (auto* half = dynamic_cast<const HalfTexture*>(resource))
        return const_cast<HalfTexture*>(half)->DeviceTexture();
    auto* texture = const_cast<Texture*>(dynamic_cast<const Texture*>(resource));
    if (!texture)
        return {};
    Texture::DeviceCopy& copy = texture->GetDeviceCopy();
    GraphicsDevice& device = GraphicsDevice::Current();
    const std::uint64_t generation = GraphicsDevice::Generation();
    const SamplerState sampler{texture->filterMode, texture->wrapMode};
    // A texture whose pixels live on the device only has them again for a
    // new device, or is not drawn.
    if (texture->PixelsOnDeviceOnly() && copy.generation != generation && !texture->ReloadPixels())
        return {};
    // Without pixels there is nothing to upload, so only a copy the current device already holds
    // can serve.
    if (texture->Pixels().empty() && !(copy.handle && copy.generation == generation))
        return {};
    // An empty handle can come back here too: a failed creation is recorded with its generation
    // and version below, so it is neither retried nor logged again until one of them changes.
    if (copy.generation == generation && (copy.version == texture->Version() || texture->PixelsOnDeviceOnly())) {
        if (copy.handle && !(copy.sampler == sampler)) {
            device.SetSampler(copy.handle, sampler);
            copy.sampler = sampler;
        }
        return copy.handle;
    }
    if (copy.handle && copy.generation == generation) {
        device.UpdateTexture(copy.handle, {0, 0, texture->Width(), texture->Height()}, texture->Pixels().data());
    } else {
        std::string error;
        copy.handle = device.CreateTexture(texture->Width(), texture->Height(), texture->Pixels().data(),
                                           texture->mipmaps, &error);
        if (!copy.handle)
            Log::Errorf("Texture '{}' cannot be drawn: {}", texture->Name(), error);
        // Levels the packer made replace the device's.
        if (copy.handle && texture->mipmaps)
            for (std::size_t i = 0; i < texture->MipLevels().size(); ++i) {
                // Level 0 is the full image, so entry 0 of MipLevels goes to level 1.
                const Texture::Image& level = texture->MipLevels()[i];
                device.SetTextureLevel(copy.handle, int(i) + 1, level.width, level.height, level.pixels.data());
            }
        // A new texture counts as having the default sampler, so the check below calls SetSampler
        // only for other settings.
        copy.sampler = SamplerState{};
    }
    copy.generation = generation;
    copy.version = texture->Version();
    if (copy.handle && !(copy.sampler == sampler)) {
        device.SetSampler(copy.handle, sampler);
        copy.sampler = sampler;
    }
    if (copy.handle)
        texture->DeviceHoldsPixels();
    return copy.handle;
}

// A kind other than black, gray or bump gives white. The 1x1 textures are made on first request
// and kept between calls. Read as a normal by v / 255 * 2 - 1, bump's (128, 128, 255) is about (0,
// 0, 1), a flat surface.
TextureHandle DefaultTexture(std::string_view kind)
{
    static std::shared_ptr<Texture> white, black, gray, bump;
    auto make = [](std::shared_ptr<Texture>& t, const char* name, Color32 c) -> const Texture* {
        if (!t)
            t = std::make_shared<Texture>(name, 1, 1, std::vector<Color32>{c});
        return t.get();
    };
    if (kind == "black")
        return DeviceTexture(make(black, "black", {0, 0, 0, 255}));
    if (kind == "gray")
        return DeviceTexture(make(gray, "gray", {128, 128, 128, 255}));
    if (kind == "bump")
        return DeviceTexture(make(bump, "bump", {128, 128, 255, 255}));
    return DeviceTexture(make(white, "white", {255, 255, 255, 255}));
}

} // namespace detail

// ---- render textures ----------------------------------------------------------

RenderTexture::RenderTexture(int width, int height, int depth, std::string name)
    : Resource(std::move(name)), m_Width(std::max(width, 1)), m_Height(std::max(height, 1)), m_Depth(depth)
{
}

RenderTexture::~RenderTexture() { Release(); }

// A negative count means no depth, like 0, and the steps round up: 17 bits give the 24-bit format,
// 25 the 32-bit float one.
std::optional<TextureFormat> RenderTexture::DepthFormat(int depthBits)
{
    if (depthBits <= 0)
        return std::nullopt;
    if (depthBits <= 16)
        return TextureFormat::Depth16;
    if (depthBits <= 24)
        return TextureFormat::Depth24Stencil8;
    return TextureFormat::Depth32FStencil8;
}

// Setting the same format keeps the contents. A new one clears m_Failed, as a device that refused
// the old format may take this one.
void RenderTexture::SetFormat(TextureFormat format)
{
    if (format == m_Format)
        return;
    Release();
    m_Format = format;
    m_Failed = false;
}

bool RenderTexture::Create()
{
    if (IsCreated())
        return true;
    // A failure is remembered so that using the texture every frame does not repeat the attempt
    // and the error. Release leaves the mark in place.
    if (m_Failed || IsUnloaded())
        return false;
    GraphicsDevice& device = GraphicsDevice::Current();
    std::string error;
    const bool depthOnly = IsDepthFormat(m_Format);
    bool made = true;
    if (!depthOnly) {
        m_Color = device.CreateTexture(TextureDesc{m_Width, m_Height, m_Format, false}, nullptr, &error);
        made = bool(m_Color);
    }
    const std::optional<TextureFormat> depth = depthOnly ? std::optional(m_Format) : DepthFormat(m_Depth);
    if (made && depth) {
        m_DepthTexture = device.CreateTexture(TextureDesc{m_Width, m_Height, *depth, false}, nullptr, &error);
        made = bool(m_DepthTexture);
    }
    if (made)
        m_Target = device.CreateTarget(m_Color, m_DepthTexture);
    if (!made || !m_Target) {
        Log::Errorf("Render texture '{}' ({}x{}) cannot be made: {}", Name(), m_Width, m_Height,
                    error.empty() ? "the device refused the frame buffer" : error);
        device.DestroyTexture(m_Color);
        device.DestroyTexture(m_DepthTexture);
        m_Color = {};
        m_DepthTexture = {};
        m_Target = {};
        m_Failed = true;
        return false;
    }
    m_Generation = GraphicsDevice::Generation();
    m_Sampler = {};
    return true;
}

bool RenderTexture::IsCreated() const
{
    return m_Target && m_Generation == GraphicsDevice::Generation();
}

void RenderTexture::Release()
{
    if (IsCreated()) {
        // The target goes before the textures attached to it. After a device change the handles
        // are only forgotten.
        GraphicsDevice::Current().DestroyTarget(m_Target);
        GraphicsDevice::Current().DestroyTexture(m_Color);
        GraphicsDevice::Current().DestroyTexture(m_DepthTexture);
    }
    m_Color = {};
    m_DepthTexture = {};
    m_Target = {};
    m_Generation = 0;
}

TextureHandle RenderTexture::ColorHandle()
{
    if (!Create())
        return {};
    const TextureHandle sampled = m_Color ? m_Color : m_DepthTexture;
    const SamplerState sampler{filterMode, wrapMode};
    // filterMode and wrapMode are plain public fields, so a change to them is noticed here, the
    // next time the handle is asked for.
    if (!(sampler == m_Sampler)) {
        GraphicsDevice::Current().SetSampler(sampled, sampler);
        m_Sampler = sampler;
    }
    return sampled;
}

TextureHandle RenderTexture::DepthHandle() { return Create() ? m_DepthTexture : TextureHandle{}; }

TargetHandle RenderTexture::Target() { return Create() ? m_Target : TargetHandle{}; }

std::vector<float> RenderTexture::ReadPixelsFloat()
{
    std::vector<float> rgba;
    if (!Create() || !m_Color || !GraphicsDevice::Current().ReadPixels(m_Target, {0, 0, m_Width, m_Height}, rgba))
        rgba.clear();
    return rgba;
}

std::shared_ptr<Texture> RenderTexture::ReadPixels(std::string name)
{
    if (!Create() || !m_Color)
        return nullptr;
    std::vector<Color32> pixels;
    if (!GraphicsDevice::Current().ReadPixels(m_Target, {0, 0, m_Width, m_Height}, pixels))
        return nullptr;
    return std::make_shared<Texture>(name.empty() ? Name() : std::move(name), m_Width, m_Height, std::move(pixels));
}

namespace {

// One pool entry. idleFrames counts the CollectTemporaries calls since the texture was given back
// and returns to 0 when it is lent again.
struct Pooled {
    std::shared_ptr<RenderTexture> texture;
    bool inUse = false;
    int idleFrames = 0;
};

std::vector<Pooled>& Pool()
{
    static std::vector<Pooled> pool;
    return pool;
}

} // namespace

std::shared_ptr<RenderTexture> RenderTexture::GetTemporary(int width, int height, int depth, TextureFormat format)
{
    // Size, depth bits and format must match exactly. The contents are not cleared: the borrower
    // gets whatever the last one drew, but with filter and wrap back at their defaults.
    for (auto& p : Pool())
        if (!p.inUse && p.texture->Width() == width && p.texture->Height() == height && p.texture->Depth() == depth &&
            p.texture->Format() == format) {
            p.inUse = true;
            p.idleFrames = 0;
            p.texture->filterMode = FilterMode::Bilinear;
            p.texture->wrapMode = WrapMode::Clamp;
            return p.texture;
        }
    auto texture = std::make_shared<RenderTexture>(width, height, depth,
                                                   fmt::format("TempBuffer {}x{}", width, height));
    texture->SetFormat(format);
    Pool().push_back({texture, true, 0});
    return texture;
}

// Only marks the entry free, so the next GetTemporary of the same shape may hand out this very
// texture; the caller must stop drawing into it. A texture from outside the pool matches nothing.
void RenderTexture::ReleaseTemporary(const std::shared_ptr<RenderTexture>& texture)
{
    for (auto& p : Pool())
        if (p.texture == texture)
            p.inUse = false;
}

void RenderTexture::CollectTemporaries()
{
    auto& pool = Pool();
    // The count is raised before the test, so a texture given back survives three calls and is
    // dropped by the fourth. One still lent out does not age.
    for (auto& p : pool)
        if (!p.inUse)
            ++p.idleFrames;
    // A texture idle for a few frames is no longer part of anyone's chain.
    std::erase_if(pool, [](const Pooled& p) { return !p.inUse && p.idleFrames > 3; });
}

} // namespace Engine
