#pragma once
// A texture of four half-precision floats per texel (the device's RGBA16F),
// for data that shaders read as numbers rather than colours: positions of a
// baked vertex animation, for one. No mipmaps; sampled with point filtering
// and clamped unless told otherwise. The texels live here as IEEE 754 half
// floats, bottom row first; code that edits them calls MarkChanged.
#include "engine/assets/Resource.h"
#include "engine/core/Math.h"
#include "engine/render/Device.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Engine {

class HalfTexture : public Resource {
public:
    // All texels zero; sizes below zero count as zero.
    HalfTexture(std::string name, int width, int height);
    ~HalfTexture() override;

    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    // Four halves per texel (r, g, b, a), row by row from the bottom.
    const std::vector<std::uint16_t>& Texels() const { return m_Texels; }
    std::vector<std::uint16_t>& Texels() { return m_Texels; }
    // Outside the texture: nothing happens, or zero.
    void SetTexel(int x, int y, Vector4 value);
    Vector4 GetTexel(int x, int y) const;
    void MarkChanged() { ++m_Version; }

    FilterMode filterMode = FilterMode::Point;
    WrapMode wrapMode = WrapMode::Clamp;

    // For the renderer: the device's copy, uploaded as needed; none when the
    // device cannot hold it (logged once).
    TextureHandle DeviceTexture();

protected:
    void ReleaseContent() override;

private:
    void FreeDevice();

    int m_Width, m_Height;
    std::vector<std::uint16_t> m_Texels;
    std::uint64_t m_Version = 1;
    TextureHandle m_Handle;
    std::uint64_t m_Generation = 0, m_Uploaded = 0;
    SamplerState m_Sampler;
    bool m_Failed = false;
};

} // namespace Engine
