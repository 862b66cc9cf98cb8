/*
 * Keeps half-float texels in memory and a device copy that DeviceTexture makes on demand. Edits
 * reach only the memory side; once m_Version has moved past m_Uploaded, the next DeviceTexture
 * call sends the whole grid again. m_Generation ties the handle to the device generation it was
 * made under.
 */
#include "engine/render/HalfTexture.h"

#include "engine/core/Log.h"

#include <glm/gtc/packing.hpp>

#include <algorithm>

namespace Engine {

HalfTexture::HalfTexture(std::string name, int width, int height)
    : Resource(std::move(name)), m_Width(std::max(width, 0)), m_Height(std::max(height, 0)),
      m_Texels(std::size_t(m_Width) * std::size_t(m_Height) * 4, 0)
{
}

HalfTexture::~HalfTexture() { FreeDevice(); }

void HalfTexture::SetTexel(int x, int y, Vector4 value)
{
    if (x < 0 || y < 0 || x >= m_Width || y >= m_Height)
        return;
    // In a texture 4 wide, texel (1, 2) starts at (2 * 4 + 1) * 4 = 36.
    const std::size_t at = (std::size_t(y) * std::size_t(m_Width) + std::size_t(x)) * 4;
    for (int c = 0; c < 4; ++c)
        m_Texels[at + std::size_t(c)] = glm::packHalf1x16(value[c]);
}

Vector4 HalfTexture::GetTexel(int x, int y) const
{
    // ReleaseContent empties the texels but leaves the size, so the range test alone is not
    // enough.
    if (x < 0 || y < 0 || x >= m_Width || y >= m_Height || m_Texels.empty())
        return Vector4(0.0f);
    const std::size_t at = (std::size_t(y) * std::size_t(m_Width) + std::size_t(x)) * 4;
    Vector4 v;
    for (int c = 0; c < 4; ++c)
        v[c] = glm::unpackHalf1x16(m_Texels[at + std::size_t(c)]);
    return v;
}

void HalfTexture::FreeDevice()
{
    // A handle from another generation is forgotten without asking the current device to destroy
    // it.
    if (m_Handle && m_Generation == GraphicsDevice::Generation())
        GraphicsDevice::Current().DestroyTexture(m_Handle);
    m_Handle = {};
}

void HalfTexture::ReleaseContent()
{
    FreeDevice();
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<std::uint16_t>().swap(m_Texels);
}

TextureHandle HalfTexture::DeviceTexture()
{
    if (m_Texels.empty() || m_Width == 0 || m_Height == 0)
        return {};
    GraphicsDevice& device = GraphicsDevice::Current();
    const std::uint64_t generation = GraphicsDevice::Generation();
    if (!m_Handle || m_Generation != generation) {
        m_Handle = {};
        // After a failure, creation is tried again only under a new generation, not on every call.
        if (m_Failed && m_Generation == generation)
            return {};
        std::string error;
        m_Handle = device.CreateTexture(TextureDesc{m_Width, m_Height, TextureFormat::RGBA16F, false},
                                        m_Texels.data(), &error);
        m_Generation = generation;
        m_Uploaded = m_Version;
        // Start from the default state, so the comparison below calls SetSampler only when
        // filterMode or wrapMode differs from it.
        m_Sampler = SamplerState{};
        if (!m_Handle) {
            if (!m_Failed)
                Log::Errorf("HalfTexture '{}' ({} x {}) cannot be drawn: {}", Name(), m_Width, m_Height, error);
            m_Failed = true;
            return {};
        }
    } else if (m_Uploaded != m_Version) {
        device.UpdateTexture(m_Handle, {0, 0, m_Width, m_Height}, m_Texels.data());
        m_Uploaded = m_Version;
    }
    const SamplerState sampler{filterMode, wrapMode};
    if (!(m_Sampler == sampler)) {
        device.SetSampler(m_Handle, sampler);
        m_Sampler = sampler;
    }
    return m_Handle;
}

} // namespace Engine
