#pragma once
// A render texture: an image on the device that cameras and blits draw into
// and materials sample. Its contents live only on the device; ReadPixels
// copies them back.
#include "engine/assets/Resource.h"
#include "engine/render/Device.h"

#include <memory>
#include <optional>
#include <vector>
#include <string>

namespace Engine {

class Texture;

class RenderTexture : public Resource {
public:
    // depth: 0 for none, otherwise bits of the depth buffer: up to 16 a
    // 16-bit depth texture, up to 24 a 24-bit depth with an 8-bit stencil,
    // more a 32-bit float depth with an 8-bit stencil. Shaders can sample
    // the depth (DepthHandle).
    RenderTexture(int width, int height, int depth = 24, std::string name = "RenderTexture");
    ~RenderTexture() override;

    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    int Depth() const { return m_Depth; }
    // The depth attachment's format, none for a depth of 0.
    static std::optional<TextureFormat> DepthFormat(int depthBits);

    // The colour format: RGBA8 (the default), R8 or RGBA16F; a depth format
    // makes a depth-only texture whose depth is what materials sample.
    // Changing it releases the device's copy.
    TextureFormat Format() const { return m_Format; }
    void SetFormat(TextureFormat format);

    FilterMode filterMode = FilterMode::Bilinear;
    WrapMode wrapMode = WrapMode::Clamp;

    // Made on the device on first use; false (with an error logged once)
    // when the device cannot hold it.
    bool Create();
    bool IsCreated() const;
    // Frees the device's copy; the next use makes it again, empty.
    void Release();

    // What materials sample: the colour, or the depth of a depth-only
    // texture.
    TextureHandle ColorHandle();
    // The depth attachment, none without one.
    TextureHandle DepthHandle();
    TargetHandle Target();

    // The current contents as a texture (bottom row first); null without
    // contents.
    std::shared_ptr<Texture> ReadPixels(std::string name = {});
    // The current colour as four floats a pixel (RGBA16F keeps its values),
    // bottom row first; empty without contents.
    std::vector<float> ReadPixelsFloat();

    // A texture from the pool for work inside a frame (effects): give it
    // back with ReleaseTemporary in the same frame. Pooled textures not used
    // for a few frames are freed.
    static std::shared_ptr<RenderTexture> GetTemporary(int width, int height, int depth = 0,
                                                       TextureFormat format = TextureFormat::RGBA8);
    static void ReleaseTemporary(const std::shared_ptr<RenderTexture>& texture);
    // Frees pooled textures unused for a while; the renderer calls it once
    // per frame.
    static void CollectTemporaries();

protected:
    void ReleaseContent() override { Release(); }

private:
    int m_Width, m_Height, m_Depth;
    TextureFormat m_Format = TextureFormat::RGBA8;
    TextureHandle m_Color;
    TextureHandle m_DepthTexture;
    TargetHandle m_Target;
    std::uint64_t m_Generation = 0;
    SamplerState m_Sampler;
    bool m_Failed = false;
};

} // namespace Engine
