#pragma once
// The graphics device: the one place that talks to the graphics library
// (OpenGL ES 3.0). Everything above it (shaders, materials, meshes, cameras,
// the canvas) works with the typed handles it gives out (DeviceHandle); the
// default handle is none, and a stale or foreign handle is ignored rather
// than trusted.
//
// Two devices exist: the GL device on EGL (headless and surfaceless on the
// machine's Mesa, or in a window: an EGL window surface on the native window
// the platform layer hands it, or a GLFW window in builds with GLFW), and the
// null device, which accepts everything, draws nothing and reads back black.
// Code above the device runs the same on both, so a machine without EGL still
// runs the game.
//
// The device draws into an off-screen frame buffer of the screen's size
// (target 0, "the screen"); a window shows it on Present. The screen follows
// the window's size: Present tells Screen a new size, and the next frame
// draws at it.
#include "engine/core/Math.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

class PlatformWindow;

// A device object's handle: the slot of its table and the generation that
// slot had when the object was made. Every kind has a type of its own, so a
// texture handle cannot be passed where a buffer is asked for. Generations
// are drawn from one counter for the whole process, so a handle whose object
// was destroyed (its slot reused) or that another device gave out matches no
// live slot and is ignored, never resolved to another object. The default
// handle is none.
template <typename Kind>
struct DeviceHandle {
    constexpr DeviceHandle() = default;
    constexpr DeviceHandle(std::uint32_t index_, std::uint32_t generation_) : index(index_), generation(generation_) {}
    std::uint32_t index = 0;
    std::uint32_t generation = 0;
    explicit operator bool() const { return generation != 0; }
    friend bool operator==(const DeviceHandle&, const DeviceHandle&) = default;
};
struct TextureObject;
struct BufferObject;
struct ProgramObject;
struct TargetObject;
struct VertexArrayObject;
using TextureHandle = DeviceHandle<TextureObject>;
using BufferHandle = DeviceHandle<BufferObject>;
using ProgramHandle = DeviceHandle<ProgramObject>;
using TargetHandle = DeviceHandle<TargetObject>;
using VertexArrayHandle = DeviceHandle<VertexArrayObject>;

// How texels are stored. The depth formats are for render textures' depth
// attachments, which shaders can sample as well.
enum class TextureFormat : std::uint8_t {
    RGBA8,   // Color32 per texel
    R8,      // one byte per texel, read as (r, 0, 0, 1)
    RGBA16F, // four half floats per texel
    Depth16,
    Depth24,
    Depth32F,
    Depth24Stencil8,
    Depth32FStencil8,
};
bool IsDepthFormat(TextureFormat format);
bool HasStencil(TextureFormat format);
// Bytes of one texel as uploads pass them.
int TexelBytes(TextureFormat format);

struct TextureDesc {
    int width = 0;
    int height = 0;
    TextureFormat format = TextureFormat::RGBA8;
    bool mipmaps = false;
};

enum class FilterMode : std::uint8_t { Point, Bilinear, Trilinear };
enum class WrapMode : std::uint8_t { Repeat, Clamp, Mirror };

struct SamplerState {
    FilterMode filter = FilterMode::Bilinear;
    WrapMode wrap = WrapMode::Repeat;
    friend bool operator==(const SamplerState&, const SamplerState&) = default;
};

enum class BlendFactor : std::uint8_t {
    Zero, One, SrcColor, OneMinusSrcColor, SrcAlpha, OneMinusSrcAlpha, DstColor, OneMinusDstColor, DstAlpha,
    OneMinusDstAlpha
};
enum class BlendOp : std::uint8_t { Add, Subtract, ReverseSubtract, Min, Max };
enum class CompareFunction : std::uint8_t { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class CullMode : std::uint8_t { Off, Front, Back };
// Which winding on screen makes a front face.
enum class FrontFace : std::uint8_t { Clockwise, CounterClockwise };
enum class StencilOp : std::uint8_t {
    Keep, Zero, Replace, IncrementSaturate, DecrementSaturate, Invert, IncrementWrap, DecrementWrap
};

struct StencilState {
    bool enabled = false;
    CompareFunction compare = CompareFunction::Always;
    std::uint8_t reference = 0;
    std::uint8_t readMask = 0xff;
    std::uint8_t writeMask = 0xff;
    StencilOp fail = StencilOp::Keep;  // the stencil test fails
    StencilOp zFail = StencilOp::Keep; // it passes, the depth test fails
    StencilOp pass = StencilOp::Keep;  // both pass
    friend bool operator==(const StencilState&, const StencilState&) = default;
};

// Bits of RenderState::colorMask.
enum : std::uint8_t { COLOR_MASK_R = 1, COLOR_MASK_G = 2, COLOR_MASK_B = 4, COLOR_MASK_A = 8, COLOR_MASK_ALL = 15 };

// The fixed-function state a pass draws with, set on the device as one
// object; the device changes only what differs from the state it has.
struct RenderState {
    bool blend = false;
    // The colour channels' factors, and the alpha channel's too unless
    // separateAlpha.
    BlendFactor srcBlend = BlendFactor::One;
    BlendFactor dstBlend = BlendFactor::Zero;
    bool separateAlpha = false;
    BlendFactor srcBlendAlpha = BlendFactor::One;
    BlendFactor dstBlendAlpha = BlendFactor::Zero;
    BlendOp blendOp = BlendOp::Add;
    BlendOp blendOpAlpha = BlendOp::Add;
    CompareFunction zTest = CompareFunction::LessEqual;
    bool zWrite = true;
    CullMode cull = CullMode::Back;
    FrontFace frontFace = FrontFace::Clockwise;
    StencilState stencil;
    std::uint8_t colorMask = COLOR_MASK_ALL;
    friend bool operator==(const RenderState&, const RenderState&) = default;
};

// Vertex attributes sit at fixed locations, named kw_* in the shaders
// (docs/formats.md, "Shader").
enum class VertexAttribute : std::uint8_t {
    Position = 0, // vec3
    Normal = 1,   // vec3
    Tangent = 2,  // vec4
    TexCoord0 = 3, // vec2
    TexCoord1 = 4, // vec2
    Color = 5,    // 4 bytes, normalised
    BoneWeights = 6, // vec4
    BoneIndices = 7, // vec4
};
inline constexpr int VERTEX_ATTRIBUTE_COUNT = 8;
const char* VertexAttributeName(VertexAttribute a);

// Where each attribute lies in a vertex buffer: byte offset and stride; an
// attribute with stride 0 is absent (the shader reads its default).
struct VertexLayout {
    struct Slot {
        std::uint32_t offset = 0;
        std::uint32_t stride = 0;
    };
    Slot slots[VERTEX_ATTRIBUTE_COUNT];
    VertexLayout& Set(VertexAttribute a, std::uint32_t offset, std::uint32_t stride)
    {
        slots[int(a)] = {offset, stride};
        return *this;
    }
};

enum class UniformType : std::uint8_t { Float, Vec2, Vec3, Vec4, Mat4, Int, Sampler2D, Other };

struct UniformInfo {
    std::string name;
    UniformType type;
    int location;
};

struct ClearRequest {
    bool color = false;
    bool depth = false;
    bool stencil = false;
    Color colorValue{0, 0, 0, 1};
    std::uint8_t stencilValue = 0;
};

struct DeviceStats {
    std::uint64_t drawCalls = 0;
    std::uint64_t triangles = 0;
    std::uint64_t textureUploads = 0;
    // Calls that changed fixed-function state (blend, depth, cull, stencil,
    // colour mask); a state set again costs none.
    std::uint64_t stateChanges = 0;
};

enum class BufferKind : std::uint8_t { Vertex, Index, Uniform };

// Where the engine's uniform blocks are bound.
inline constexpr int UNIFORM_BINDING_BONES = 0;

// An integer rectangle in pixels, from the bottom-left corner.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

class GraphicsDevice {
public:
    virtual ~GraphicsDevice() = default;

    virtual bool IsNull() const = 0;
    // "OpenGL ES 3.2 Mesa ... (llvmpipe)" or "null".
    virtual std::string Description() const = 0;
    virtual int MaxTextureSize() const = 0;
    // Whether RGBA16F textures can be drawn into (and read back as floats).
    virtual bool CanRenderHalfFloat() const = 0;

    // The screen: the frame buffer cameras draw into by default.
    virtual void SetScreenSize(int width, int height) = 0;
    virtual int ScreenWidth() const = 0;
    virtual int ScreenHeight() const = 0;

    // Pixels (bottom row first, TexelBytes(format) each, rows packed) may be
    // null. Returns none, with the reason in error, for a size or format the
    // device cannot hold.
    virtual TextureHandle CreateTexture(const TextureDesc& desc, const void* pixels, std::string* error = nullptr) = 0;
    TextureHandle CreateTexture(int width, int height, const Color32* pixels, bool mipmaps,
                                std::string* error = nullptr)
    {
        return CreateTexture(TextureDesc{width, height, TextureFormat::RGBA8, mipmaps}, pixels, error);
    }
    // Texels of the texture's own format for the area (rows packed).
    virtual void UpdateTexture(TextureHandle texture, PixelRect area, const void* pixels) = 0;
    // Replaces mipmap level (from 1) of a texture made with mipmaps by these
    // texels (its own format, width x height rows packed): levels made
    // ahead, by the packer, instead of the device's.
    virtual void SetTextureLevel(TextureHandle texture, int level, int width, int height, const void* pixels) = 0;
    // One byte per texel (R8), sampled as white with that byte as its
    // alpha: the coverage of glyphs, a quarter of the memory and upload of
    // RGBA. UpdateTexture writes its areas.
    virtual TextureHandle CreateCoverageTexture(int width, int height, const std::uint8_t* texels,
                                                std::string* error = nullptr) = 0;
    virtual void SetSampler(TextureHandle texture, SamplerState sampler) = 0;
    virtual void DestroyTexture(TextureHandle texture) = 0;
    virtual bool IsLive(TextureHandle texture) const = 0;

    // A frame buffer drawing into the colour texture (none: depth only) with
    // the depth texture (a depth format; none: no depth) as its depth or
    // depth-stencil attachment. None when the two do not make a complete
    // frame buffer.
    virtual TargetHandle CreateTarget(TextureHandle color, TextureHandle depth) = 0;
    virtual void DestroyTarget(TargetHandle target) = 0;
    virtual bool IsLive(TargetHandle target) const = 0;

    // Vertex, 16/32-bit index or uniform data; dynamic buffers are rewritten
    // often.
    virtual BufferHandle CreateBuffer(BufferKind kind, std::size_t bytes, const void* data, bool dynamic) = 0;
    BufferHandle CreateBuffer(bool index, std::size_t bytes, const void* data, bool dynamic)
    {
        return CreateBuffer(index ? BufferKind::Index : BufferKind::Vertex, bytes, data, dynamic);
    }
    // Replaces the contents, growing the buffer as needed.
    virtual void UpdateBuffer(BufferHandle buffer, std::size_t bytes, const void* data) = 0;
    // Rewrites bytes of the contents from offset on; a range past the
    // buffer's end is left alone.
    virtual void PatchBuffer(BufferHandle buffer, std::size_t offset, std::size_t bytes, const void* data) = 0;
    virtual void DestroyBuffer(BufferHandle buffer) = 0;
    virtual bool IsLive(BufferHandle buffer) const = 0;

    // The vertex buffer read through the layout, with the index buffer (none:
    // vertices in order), kept as one device object so a draw binds one name.
    // The buffers must outlive it.
    virtual VertexArrayHandle CreateVertexArray(BufferHandle vertices, const VertexLayout& layout,
                                                BufferHandle indices) = 0;
    virtual void DestroyVertexArray(VertexArrayHandle vertexArray) = 0;
    virtual bool IsLive(VertexArrayHandle vertexArray) const = 0;

    // GLSL ES 3.00 sources, complete with their #version line. Returns none
    // and the compiler's or linker's message in error when they do not build.
    virtual ProgramHandle CreateProgram(std::string_view vertex, std::string_view fragment, std::string& error) = 0;
    virtual void DestroyProgram(ProgramHandle program) = 0;
    virtual bool IsLive(ProgramHandle program) const = 0;
    virtual std::vector<UniformInfo> ProgramUniforms(ProgramHandle program) = 0;
    // Binds the program's uniform block of that name to the binding point;
    // false when the program has no such block.
    virtual bool BindUniformBlock(ProgramHandle program, std::string_view block, int binding) = 0;

    // Drawing. BeginTarget picks the frame buffer (none: the screen) and the
    // viewport in its pixels, then clears as asked inside the viewport.
    virtual void BeginTarget(TargetHandle target, PixelRect viewport, const ClearRequest& clear) = 0;
    // Scissor in the current target's pixels; off with null.
    virtual void SetScissor(const PixelRect* area) = 0;
    virtual void SetRenderState(const RenderState& state) = 0;
    virtual void UseProgram(ProgramHandle program) = 0;
    virtual void SetUniform(int location, UniformType type, const float* values, int count = 1) = 0;
    virtual void SetUniformInt(int location, int value) = 0;
    virtual void BindTexture(int unit, TextureHandle texture) = 0;
    // The bytes of the uniform buffer from offset on feed the blocks bound to
    // the binding point.
    virtual void BindUniformBuffer(int binding, BufferHandle buffer, std::size_t offset, std::size_t bytes) = 0;
    // Triangles from indexed vertices (index buffer none: vertices in order).
    virtual void Draw(BufferHandle vertices, const VertexLayout& layout, BufferHandle indices, bool index32,
                      std::uint32_t first, std::uint32_t count) = 0;
    // Triangles of a vertex array: count indices (or vertices) from first.
    virtual void Draw(VertexArrayHandle vertexArray, bool index32, std::uint32_t first, std::uint32_t count) = 0;
    // Waits until drawing finished (benchmarks, read-backs).
    virtual void Finish() = 0;

    // Copies the colour of an area of one target (an empty handle: the
    // screen) to another, its lower left corner at (x, y); false when an
    // area lies outside its target.
    virtual bool CopyPixels(TargetHandle from, PixelRect area, TargetHandle to, int x, int y) = 0;
    // RGBA8 pixels of the target's area, bottom row first.
    virtual bool ReadPixels(TargetHandle target, PixelRect area, std::vector<Color32>& pixels) = 0;
    // Four floats per pixel (an RGBA16F target's own values), bottom row
    // first.
    virtual bool ReadPixels(TargetHandle target, PixelRect area, std::vector<float>& rgba) = 0;
    // Shows the screen in the window, if there is one, then reads the
    // window's events: a new size becomes the Screen's (the next frame draws
    // at it), focus goes to Application::ReportFocus. Returns false once the
    // window was closed.
    virtual bool Present() = 0;

    // Makes the device's context the thread's current one.
    virtual void MakeCurrent() {}

    // What a lost context leaves: every object on the device gone. The device
    // makes a new context, bumps the generation, and every cache of handles
    // rebuilds from what the engine holds (textures, meshes, shaders, render
    // textures, bone palettes); handles made before resolve to nothing. The
    // GL device does it itself when EGL reports the context lost (a window's
    // surface is made again on the same native window); false when no new
    // context could be made.
    virtual bool RecoverLostContext() { return true; }

    DeviceStats& Stats() { return m_Stats; }

    // Bumped whenever the current device changes: handles made on an
    // earlier device mean nothing on this one, so caches compare it.
    static std::uint64_t Generation();

    // The device the engine draws with: the null device until one is set.
    static GraphicsDevice& Current();
    static void SetCurrent(std::unique_ptr<GraphicsDevice> device);
    static bool HasRealDevice() { return !Current().IsNull(); }
    // Back to the null device (what tests leave behind).
    static void Reset();

    // Headless GL on the surfaceless EGL platform. Returns null, with the
    // reason in error, when there is no such device.
    static std::unique_ptr<GraphicsDevice> CreateHeadless(int width, int height, std::string& error);
    // Draws into the platform layer's window (an X11 window, the phone's
    // ANativeWindow) through an EGL window surface, and keeps the window.
    // Null, with the reason in error, when EGL cannot draw into it.
    static std::unique_ptr<GraphicsDevice> CreateForWindow(std::unique_ptr<PlatformWindow> window,
                                                           std::string& error);
    // A window of that size: an X11 window on $DISPLAY, else (in builds with
    // GLFW) a GLFW window.
    static std::unique_ptr<GraphicsDevice> CreateWindowed(int width, int height, const std::string& title,
                                                          std::string& error);
    static std::unique_ptr<GraphicsDevice> CreateNull(int width, int height);

protected:
    // Handles of the current device made before now mean nothing any more.
    static void BumpGeneration();
    DeviceStats m_Stats;
};

} // namespace Engine
