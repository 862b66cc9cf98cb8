#pragma once
// The graphics device: the one place that talks to the graphics library
// (OpenGL ES 3.0). Everything above it (shaders, materials, meshes, cameras,
// the canvas) works with the small integer handles it gives out; a handle of
// 0 is none, and a stale or foreign handle is ignored rather than trusted.
//
// Two devices exist: the GL device on EGL (headless and surfaceless on the
// machine's Mesa, or in a GLFW window), and the null device, which accepts
// everything, draws nothing and reads back black. Code above the device runs
// the same on both, so a machine without EGL still runs the game.
//
// The device draws into an off-screen frame buffer of the screen's size
// (target 0, "the screen"); a window shows it on Present.
#include "engine/core/Math.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

using TextureHandle = std::uint32_t;
using BufferHandle = std::uint32_t;
using ProgramHandle = std::uint32_t;
using TargetHandle = std::uint32_t;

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
enum class CompareFunction : std::uint8_t { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class CullMode : std::uint8_t { Off, Front, Back };

// The fixed-function state a pass draws with.
struct RenderState {
    bool blend = false;
    BlendFactor srcBlend = BlendFactor::One;
    BlendFactor dstBlend = BlendFactor::Zero;
    CompareFunction zTest = CompareFunction::LessEqual;
    bool zWrite = true;
    CullMode cull = CullMode::Back;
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
    Color colorValue{0, 0, 0, 1};
};

struct DeviceStats {
    std::uint64_t drawCalls = 0;
    std::uint64_t triangles = 0;
    std::uint64_t textureUploads = 0;
};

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

    // The screen: the frame buffer cameras draw into by default.
    virtual void SetScreenSize(int width, int height) = 0;
    virtual int ScreenWidth() const = 0;
    virtual int ScreenHeight() const = 0;

    // RGBA8 textures. Pixels (bottom row first) may be null. Returns 0, with
    // the reason in error, for a size the device cannot hold.
    virtual TextureHandle CreateTexture(int width, int height, const Color32* pixels, bool mipmaps,
                                        std::string* error = nullptr) = 0;
    virtual void UpdateTexture(TextureHandle texture, PixelRect area, const Color32* pixels) = 0;
    virtual void SetSampler(TextureHandle texture, SamplerState sampler) = 0;
    virtual void DestroyTexture(TextureHandle texture) = 0;

    // A frame buffer drawing into the texture, with a depth buffer when
    // depthBits > 0.
    virtual TargetHandle CreateTarget(TextureHandle color, int width, int height, int depthBits) = 0;
    virtual void DestroyTarget(TargetHandle target) = 0;

    // Vertex (or, with index, 16/32-bit index) data; dynamic buffers are
    // rewritten often.
    virtual BufferHandle CreateBuffer(bool index, std::size_t bytes, const void* data, bool dynamic) = 0;
    // Replaces the contents, growing the buffer as needed.
    virtual void UpdateBuffer(BufferHandle buffer, std::size_t bytes, const void* data) = 0;
    virtual void DestroyBuffer(BufferHandle buffer) = 0;

    // GLSL ES 3.00 sources, complete with their #version line. Returns 0 and
    // the compiler's or linker's message in error when they do not build.
    virtual ProgramHandle CreateProgram(std::string_view vertex, std::string_view fragment, std::string& error) = 0;
    virtual void DestroyProgram(ProgramHandle program) = 0;
    virtual std::vector<UniformInfo> ProgramUniforms(ProgramHandle program) = 0;

    // Drawing. BeginTarget picks the frame buffer (0: the screen) and the
    // viewport in its pixels, then clears as asked inside the viewport.
    virtual void BeginTarget(TargetHandle target, PixelRect viewport, const ClearRequest& clear) = 0;
    // Scissor in the current target's pixels; off with an empty optional.
    virtual void SetScissor(const PixelRect* area) = 0;
    virtual void SetRenderState(const RenderState& state) = 0;
    virtual void UseProgram(ProgramHandle program) = 0;
    virtual void SetUniform(int location, UniformType type, const float* values, int count = 1) = 0;
    virtual void SetUniformInt(int location, int value) = 0;
    virtual void BindTexture(int unit, TextureHandle texture) = 0;
    // Triangles from indexed vertices (index buffer 0: vertices in order).
    virtual void Draw(BufferHandle vertices, const VertexLayout& layout, BufferHandle indices, bool index32,
                      std::uint32_t first, std::uint32_t count) = 0;
    // Waits until drawing finished (benchmarks, read-backs).
    virtual void Finish() = 0;

    // RGBA8 pixels of the target's area, bottom row first.
    virtual bool ReadPixels(TargetHandle target, PixelRect area, std::vector<Color32>& pixels) = 0;
    // Shows the screen in the window, if there is one. Returns false once
    // the window was closed.
    virtual bool Present() = 0;

    // Makes the device's context the thread's current one.
    virtual void MakeCurrent() {}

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
    // A window of that size through GLFW.
    static std::unique_ptr<GraphicsDevice> CreateWindowed(int width, int height, const std::string& title,
                                                          std::string& error);
    static std::unique_ptr<GraphicsDevice> CreateNull(int width, int height);

protected:
    DeviceStats m_Stats;
};

} // namespace Engine
