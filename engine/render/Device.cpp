/*
 * Answers questions about texture formats, supplies a device that works without graphics, and
 * holds the one device the process draws with. The null device keeps a table per kind of object:
 * creation calls check their arguments against those tables, the IsLive calls look handles up in
 * them, and drawing only raises counters. The current device sits in a single slot that SetCurrent
 * replaces and Current fills with a null device when it is empty. Each replacement raises a
 * generation number, by which caches of handles notice that theirs belong to an earlier device.
 */
#include "engine/render/Device.h"

#include "engine/render/detail/HandleTable.h"

#include <algorithm>

namespace Engine {

// The combined depth-stencil formats count as depth too, which is what lets CreateTarget take them
// as its depth texture and refuse them as its colour one.
bool IsDepthFormat(TextureFormat format)
{
    switch (format) {
    case TextureFormat::Depth16:
    case TextureFormat::Depth24:
    case TextureFormat::Depth32F:
    case TextureFormat::Depth24Stencil8:
    case TextureFormat::Depth32FStencil8: return true;
    default: return false;
    }
}

bool HasStencil(TextureFormat format)
{
    return format == TextureFormat::Depth24Stencil8 || format == TextureFormat::Depth32FStencil8;
}

// Depth24 takes 4 bytes because its texels are padded to a whole word, and Depth32FStencil8 takes
// 8: a float, then a word holding the stencil. With rows packed, a 3x2 Depth16 upload is 3 * 2 * 2
// = 12 bytes.
int TexelBytes(TextureFormat format)
{
    switch (format) {
    case TextureFormat::RGBA8: return 4;
    case TextureFormat::R8: return 1;
    case TextureFormat::RGBA16F: return 8;
    case TextureFormat::Depth16: return 2;
    case TextureFormat::Depth24: return 4;
    case TextureFormat::Depth32F: return 4;
    case TextureFormat::Depth24Stencil8: return 4;
    case TextureFormat::Depth32FStencil8: return 8;
    }
    // Reached only by a value outside the enum, as every format has its case above.
    return 4;
}

namespace {

// Accepts everything and draws nothing, so the engine above it runs on a
// machine without graphics; read-backs give black. It keeps tables of what
// it gave out, so handles behave as on the GL device: a stale or foreign one
// is refused.
class NullDevice final : public GraphicsDevice {
public:
    NullDevice(int width, int height) { SetScreenSize(width, height); }

    bool IsNull() const override { return true; }
    std::string Description() const override { return "null"; }
    int MaxTextureSize() const override { return 16384; }
    bool CanRenderHalfFloat() const override { return true; }
    void SetScreenSize(int width, int height) override
    {
        // Sizes below 1 are raised to 1, so a 0x720 request gives a 1x720 screen and code dividing
        // by the width or height meets no zero.
        m_Width = std::max(width, 1);
        m_Height = std::max(height, 1);
    }
    int ScreenWidth() const override { return m_Width; }
    int ScreenHeight() const override { return m_Height; }

    TextureHandle CreateTexture(const TextureDesc& desc, const void*, std::string* error) override
    {
        // A side of 16384 is still accepted; 16385, 0 or a negative one gives the empty handle.
        // The reason is written only if the caller passed a string for it.
        if (desc.width <= 0 || desc.height <= 0 || desc.width > MaxTextureSize() || desc.height > MaxTextureSize()) {
            if (error)
                *error = "a " + std::to_string(desc.width) + "x" + std::to_string(desc.height) +
                    " texture is beyond the device's limit";
            return {};
        }
        return m_Textures.Add(desc);
    }
    void UpdateTexture(TextureHandle, PixelRect, const void*) override {}
    void SetTextureLevel(TextureHandle, int, int, int, const void*) override {}
    TextureHandle CreateCoverageTexture(int width, int height, const std::uint8_t* texels, std::string* error) override
    {
        return CreateTexture(TextureDesc{width, height, TextureFormat::R8, false}, texels, error);
    }
    void SetSampler(TextureHandle, SamplerState) override {}
    void DestroyTexture(TextureHandle texture) override
    {
        TextureDesc gone;
        m_Textures.Remove(texture, gone);
    }
    bool IsLive(TextureHandle texture) const override { return m_Textures.Get(texture) != nullptr; }
    TargetHandle CreateTarget(TextureHandle color, TextureHandle depth) override
    {
        const TextureDesc* c = m_Textures.Get(color);
        const TextureDesc* d = m_Textures.Get(depth);
        // A handle that is given must be live and of the right sort, colour or depth; an empty one
        // is passed over, but not both at once.
        if ((color && (!c || IsDepthFormat(c->format))) || (depth && (!d || !IsDepthFormat(d->format))) || (!c && !d))
            return {};
        // Attachments must match in size: a 256x256 colour texture with a 128x128 depth texture
        // makes no target.
        if (c && d && (c->width != d->width || c->height != d->height))
            return {};
        // A depth-only target has no colour description, so it is recorded with the depth
        // texture's.
        return m_Targets.Add(c ? *c : *d);
    }
    void DestroyTarget(TargetHandle target) override
    {
        TextureDesc gone;
        m_Targets.Remove(target, gone);
    }
    bool IsLive(TargetHandle target) const override { return m_Targets.Get(target) != nullptr; }
    BufferHandle CreateBuffer(BufferKind kind, std::size_t, const void*, bool) override { return m_Buffers.Add(kind); }
    void UpdateBuffer(BufferHandle, std::size_t, const void*) override {}
    void PatchBuffer(BufferHandle, std::size_t, std::size_t, const void*) override {}
    bool CopyPixels(TargetHandle, PixelRect, TargetHandle, int, int) override { return false; }
    void DestroyBuffer(BufferHandle buffer) override
    {
        BufferKind gone;
        m_Buffers.Remove(buffer, gone);
    }
    bool IsLive(BufferHandle buffer) const override { return m_Buffers.Get(buffer) != nullptr; }
    VertexArrayHandle CreateVertexArray(BufferHandle vertices, const VertexLayout&, BufferHandle indices) override
    {
        const BufferKind* v = m_Buffers.Get(vertices);
        const BufferKind* i = m_Buffers.Get(indices);
        // The vertex buffer is required and the index buffer optional, but each must have been
        // created for that role, so a uniform buffer is refused as either.
        if (!v || *v != BufferKind::Vertex || (indices && (!i || *i != BufferKind::Index)))
            return {};
        // The stored 0 carries no meaning; the entry exists so that the handle counts as live
        // until it is destroyed.
        return m_VertexArrays.Add(0);
    }
    void DestroyVertexArray(VertexArrayHandle vertexArray) override
    {
        int gone;
        m_VertexArrays.Remove(vertexArray, gone);
    }
    bool IsLive(VertexArrayHandle vertexArray) const override { return m_VertexArrays.Get(vertexArray) != nullptr; }
    ProgramHandle CreateProgram(std::string_view, std::string_view, std::string&) override
    {
        // Any source text builds here and error is left untouched, so shader mistakes do not show
        // on this device.
        return m_Programs.Add(0);
    }
    void DestroyProgram(ProgramHandle program) override
    {
        int gone;
        m_Programs.Remove(program, gone);
    }
    bool IsLive(ProgramHandle program) const override { return m_Programs.Get(program) != nullptr; }
    std::vector<UniformInfo> ProgramUniforms(ProgramHandle) override { return {}; }
    bool BindUniformBlock(ProgramHandle, std::string_view, int) override { return false; }
    void BeginTarget(TargetHandle, PixelRect, const ClearRequest&) override {}
    void SetScissor(const PixelRect*) override {}
    void SetRenderState(const RenderState&) override {}
    void UseProgram(ProgramHandle) override {}
    void SetUniform(int, UniformType, const float*, int) override {}
    void SetUniformInt(int, int) override {}
    void BindTexture(int, TextureHandle) override {}
    void BindUniformBuffer(int, BufferHandle, std::size_t, std::size_t) override {}
    void Draw(BufferHandle, const VertexLayout&, BufferHandle, bool, std::uint32_t, std::uint32_t count) override
    {
        // Draws are counted though nothing is drawn, so the statistics can be read without
        // graphics. Whole triangles only: a count of 7 adds 2.
        ++m_Stats.drawCalls;
        m_Stats.triangles += count / 3;
    }
    void Draw(VertexArrayHandle, bool, std::uint32_t, std::uint32_t count) override
    {
        ++m_Stats.drawCalls;
        m_Stats.triangles += count / 3;
    }
    void Finish() override {}
    bool ReadPixels(TargetHandle, PixelRect area, std::vector<Color32>& pixels) override
    {
        if (area.width <= 0 || area.height <= 0)
            return false;
        // The area is converted to std::size_t before multiplying, so a large one does not
        // overflow int. An empty area has already returned false with pixels unchanged.
        pixels.assign(std::size_t(area.width) * std::size_t(area.height), Color32(0, 0, 0, 255));
        return true;
    }
    bool ReadPixels(TargetHandle, PixelRect area, std::vector<float>& rgba) override
    {
        if (area.width <= 0 || area.height <= 0)
            return false;
        rgba.assign(std::size_t(area.width) * std::size_t(area.height) * 4, 0.0f);
        // Sets the alpha of each pixel to 1 over the zero fill, matching the opaque black of the
        // byte version: a 2x1 area has 8 floats, with alphas at 3 and 7.
        for (std::size_t i = 3; i < rgba.size(); i += 4)
            rgba[i] = 1.0f;
        return true;
    }
    bool Present() override { return true; }

private:
    int m_Width = 1, m_Height = 1;
    // Whole descriptions are kept, not just liveness, because CreateTarget compares formats and
    // sizes.
    detail::HandleTable<TextureObject, TextureDesc> m_Textures;
    detail::HandleTable<TargetObject, TextureDesc> m_Targets;
    detail::HandleTable<BufferObject, BufferKind> m_Buffers;
    detail::HandleTable<VertexArrayObject, int> m_VertexArrays;
    detail::HandleTable<ProgramObject, int> m_Programs;
};

// Never destroyed: resources held by other statics may give their device
// objects back during the program's exit.
std::unique_ptr<GraphicsDevice>& CurrentSlot()
{
    // Made on the first call, so code running during static initialisation also finds a
    // constructed slot.
    static auto* device = new std::unique_ptr<GraphicsDevice>();
    return *device;
}

// Starts at 1, so a cache whose remembered generation begins at 0 is out of date at its first
// comparison.
std::uint64_t g_Generation = 1;

} // namespace

std::unique_ptr<GraphicsDevice> GraphicsDevice::CreateNull(int width, int height)
{
    return std::make_unique<NullDevice>(width, height);
}

std::uint64_t GraphicsDevice::Generation() { return g_Generation; }

void GraphicsDevice::BumpGeneration() { ++g_Generation; }

void GraphicsDevice::SetCurrent(std::unique_ptr<GraphicsDevice> device)
{
    // The old device deletes its objects in its own context; the new one is
    // made current afterwards.
    auto old = std::move(CurrentSlot());
    // The slot and the generation change before the old device is destroyed, so anything its
    // destructor reaches that asks for the current device or generation gets the new one.
    CurrentSlot() = std::move(device);
    ++g_Generation;
    old.reset();
    if (CurrentSlot())
        CurrentSlot()->MakeCurrent();
}

// Leaves the slot empty; the null device is made only when Current is next called. The generation
// rises even if a null device was in use already.
void GraphicsDevice::Reset() { SetCurrent(nullptr); }

// The reference holds only until the next SetCurrent or Reset, which destroys the device behind
// it. Filling the empty slot does not raise the generation: after a Reset it has already risen,
// and before any device was set there are no earlier handles.
GraphicsDevice& GraphicsDevice::Current()
{
    auto& slot = CurrentSlot();
    if (!slot)
        slot = CreateNull(720, 1280);
    return *slot;
}

} // namespace Engine
