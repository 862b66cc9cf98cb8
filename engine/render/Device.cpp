/*
 * Keeps the device that the engine draws with in a single slot, and implements the one that needs
 * no graphics hardware. Current() hands out what the slot holds and fills an empty slot with a
 * null device, so drawing code can run before SetCurrent was ever called. SetCurrent swaps the
 * slot and raises the generation number, which tells holders of handles that theirs belong to an
 * earlier device. The null device still gives out nonzero handles and counts draws, so its callers
 * see success.
 */
#include "engine/render/Device.h"

#include <algorithm>

namespace Engine {

namespace {

// Accepts everything and draws nothing, so the engine above it runs on a
// machine without graphics; read-backs give black.
class NullDevice final : public GraphicsDevice {
public:
    NullDevice(int width, int height) { SetScreenSize(width, height); }

    bool IsNull() const override { return true; }
    std::string Description() const override { return "null"; }
    int MaxTextureSize() const override { return 16384; }
    void SetScreenSize(int width, int height) override
    {
        // Each side is at least 1: a 0x0 request is reported as 1x1, so a ratio of the two cannot
        // divide by zero.
        m_Width = std::max(width, 1);
        m_Height = std::max(height, 1);
    }
    int ScreenWidth() const override { return m_Width; }
    int ScreenHeight() const override { return m_Height; }

    TextureHandle CreateTexture(int width, int height, const Color32*, bool, std::string* error) override
    {
        if (width <= 0 || height <= 0 || width > MaxTextureSize() || height > MaxTextureSize()) {
            if (error)
                *error = "a " + std::to_string(width) + "x" + std::to_string(height) +
                    " texture is beyond the device's limit";
            return 0;
        }
        return m_Next++;
    }
    void UpdateTexture(TextureHandle, PixelRect, const Color32*) override {}
    void SetSampler(TextureHandle, SamplerState) override {}
    void DestroyTexture(TextureHandle) override {}
    TargetHandle CreateTarget(TextureHandle color, int, int, int) override { return color ? m_Next++ : 0; }
    void DestroyTarget(TargetHandle) override {}
    BufferHandle CreateBuffer(bool, std::size_t, const void*, bool) override { return m_Next++; }
    void UpdateBuffer(BufferHandle, std::size_t, const void*) override {}
    void DestroyBuffer(BufferHandle) override {}
    ProgramHandle CreateProgram(std::string_view, std::string_view, std::string&) override { return m_Next++; }
    void DestroyProgram(ProgramHandle) override {}
    std::vector<UniformInfo> ProgramUniforms(ProgramHandle) override { return {}; }
    void BeginTarget(TargetHandle, PixelRect, const ClearRequest&) override {}
    void SetScissor(const PixelRect*) override {}
    void SetRenderState(const RenderState&) override {}
    void UseProgram(ProgramHandle) override {}
    void SetUniform(int, UniformType, const float*, int) override {}
    void SetUniformInt(int, int) override {}
    void BindTexture(int, TextureHandle) override {}
    void Draw(BufferHandle, const VertexLayout&, BufferHandle, bool, std::uint32_t, std::uint32_t count) override
    {
        ++m_Stats.drawCalls;
        // Count is in vertices or indices, three to a triangle: 36 adds 12.
        m_Stats.triangles += count / 3;
    }
    void Finish() override {}
    bool ReadPixels(TargetHandle, PixelRect area, std::vector<Color32>& pixels) override
    {
        if (area.width <= 0 || area.height <= 0)
            return false;
        // Opaque black. The sides are widened before multiplying, so the product is not computed
        // in int.
        pixels.assign(std::size_t(area.width) * std::size_t(area.height), Color32(0, 0, 0, 255));
        return true;
    }
    bool Present() override { return true; }

private:
    int m_Width = 1, m_Height = 1;
    // One counter serves textures, targets, buffers and programs; it starts at 1 because 0 means
    // none.
    std::uint32_t m_Next = 1;
};

// Never destroyed: resources held by other statics may give their device
// objects back during the program's exit.
std::unique_ptr<GraphicsDevice>& CurrentSlot()
{
    static auto* device = new std::unique_ptr<GraphicsDevice>();
    return *device;
}

std::uint64_t g_Generation = 1;

} // namespace

std::unique_ptr<GraphicsDevice> GraphicsDevice::CreateNull(int width, int height)
{
    return std::make_unique<NullDevice>(width, height);
}

std::uint64_t GraphicsDevice::Generation() { return g_Generation; }

void GraphicsDevice::SetCurrent(std::unique_ptr<GraphicsDevice> device)
{
    // The old device deletes its objects in its own context; the new one is
    // made current afterwards.
    auto old = std::move(CurrentSlot());
    // The slot and the generation already describe the new device while the old one is being
    // destroyed. MakeCurrent comes last, since that destruction may switch contexts.
    CurrentSlot() = std::move(device);
    ++g_Generation;
    old.reset();
    if (CurrentSlot())
        CurrentSlot()->MakeCurrent();
}

void GraphicsDevice::Reset() { SetCurrent(nullptr); }

GraphicsDevice& GraphicsDevice::Current()
{
    auto& slot = CurrentSlot();
    // The generation stays as it is here: the slot is empty only before first use or after
    // SetCurrent(nullptr), which raised it already.
    if (!slot)
        slot = CreateNull(720, 1280);
    return *slot;
}

} // namespace Engine
