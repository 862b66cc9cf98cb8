#pragma once
// A render texture: an image on the device that cameras and blits draw into
// and materials sample. Its contents live only on the device; ReadPixels
// copies them back.
#include "engine/assets/Resource.h"
#include "engine/render/Device.h"

#include <memory>
#include <string>

namespace Engine {

class Texture;

class RenderTexture : public Resource {
public:
    // depth: 0 for none, otherwise bits of the depth buffer (16, 24, 32).
    RenderTexture(int width, int height, int depth = 24, std::string name = "RenderTexture");
    ~RenderTexture() override;

    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    int Depth() const { return m_Depth; }

    FilterMode filterMode = FilterMode::Bilinear;
    WrapMode wrapMode = WrapMode::Clamp;

    // Made on the device on first use; false (with an error logged once)
    // when the device cannot hold it.
    bool Create();
    bool IsCreated() const;
    // Frees the device's copy; the next use makes it again, empty.
    void Release();

    TextureHandle ColorHandle();
    TargetHandle Target();

    // The current contents as a texture (bottom row first); null without
    // contents.
    std::shared_ptr<Texture> ReadPixels(std::string name = {});

    // A texture from the pool for work inside a frame (effects): give it
    // back with ReleaseTemporary in the same frame. Pooled textures not used
    // for a few frames are freed.
    static std::shared_ptr<RenderTexture> GetTemporary(int width, int height, int depth = 0);
    static void ReleaseTemporary(const std::shared_ptr<RenderTexture>& texture);
    // Frees pooled textures unused for a while; the renderer calls it once
    // per frame.
    static void CollectTemporaries();

protected:
    void ReleaseContent() override { Release(); }

private:
    int m_Width, m_Height, m_Depth;
    TextureHandle m_Color = 0;
    TargetHandle m_Target = 0;
    std::uint64_t m_Generation = 0;
    SamplerState m_Sampler;
    bool m_Failed = false;
};

} // namespace Engine
