// The GL device: OpenGL ES 3.0 on EGL, headless on the surfaceless platform,
// or in a window the platform layer hands it (an EGL window surface on an X11
// window or the phone's ANativeWindow), or, in builds with GLFW, in a window
// and context GLFW makes. This file is the only one that calls GL.
#include "engine/core/Log.h"
#include "engine/io/Application.h"
#include "engine/io/PlatformWindow.h"
#include "engine/render/Device.h"
#include "engine/render/detail/HandleTable.h"
#include "engine/runtime/Time.h"

// No Xlib through EGL's headers: the platform layer owns the window system.
#define EGL_NO_X11
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#if KW_HAVE_GLFW
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#endif

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace Engine {

// CreateProgram binds these names to locations equal to the enum values, and SetAttributes feeds
// vertex arrays to the same numbers. A vertex shader input with another name is given a location
// by the linker instead and may read the wrong data.
const char* VertexAttributeName(VertexAttribute a)
{
    switch (a) {
    case VertexAttribute::Position: return "kw_Vertex";
    case VertexAttribute::Normal: return "kw_Normal";
    case VertexAttribute::Tangent: return "kw_Tangent";
    case VertexAttribute::TexCoord0: return "kw_TexCoord0";
    case VertexAttribute::TexCoord1: return "kw_TexCoord1";
    case VertexAttribute::Color: return "kw_Color";
    case VertexAttribute::BoneWeights: return "kw_BoneWeights";
    case VertexAttribute::BoneIndices: return "kw_BoneIndices";
    }
    return "";
}

namespace {

// The switch has no default label, so a compiler that warns of unhandled enumerators points here
// when a factor is added. The return after it serves values outside the enum. The other ToGL
// overloads are built the same way.
GLenum ToGL(BlendFactor f)
{
    switch (f) {
    case BlendFactor::Zero: return GL_ZERO;
    case BlendFactor::One: return GL_ONE;
    case BlendFactor::SrcColor: return GL_SRC_COLOR;
    case BlendFactor::OneMinusSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::DstColor: return GL_DST_COLOR;
    case BlendFactor::OneMinusDstColor: return GL_ONE_MINUS_DST_COLOR;
    case BlendFactor::DstAlpha: return GL_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
    }
    return GL_ONE;
}

GLenum ToGL(CompareFunction f)
{
    switch (f) {
    case CompareFunction::Never: return GL_NEVER;
    case CompareFunction::Less: return GL_LESS;
    case CompareFunction::Equal: return GL_EQUAL;
    case CompareFunction::LessEqual: return GL_LEQUAL;
    case CompareFunction::Greater: return GL_GREATER;
    case CompareFunction::NotEqual: return GL_NOTEQUAL;
    case CompareFunction::GreaterEqual: return GL_GEQUAL;
    case CompareFunction::Always: return GL_ALWAYS;
    }
    return GL_LEQUAL;
}

// Sorts the types GL reports for active uniforms into those the engine can set. What is not
// listed, such as an integer vector, a mat3 or a cube sampler, comes out as Other, which
// SetUniform ignores.
UniformType FromGL(GLenum type)
{
    switch (type) {
    case GL_FLOAT: return UniformType::Float;
    case GL_FLOAT_VEC2: return UniformType::Vec2;
    case GL_FLOAT_VEC3: return UniformType::Vec3;
    case GL_FLOAT_VEC4: return UniformType::Vec4;
    case GL_FLOAT_MAT4: return UniformType::Mat4;
    case GL_INT: return UniformType::Int;
    case GL_SAMPLER_2D: return UniformType::Sampler2D;
    default: return UniformType::Other;
    }
}

GLenum ToGL(BlendOp op)
{
    switch (op) {
    case BlendOp::Add: return GL_FUNC_ADD;
    case BlendOp::Subtract: return GL_FUNC_SUBTRACT;
    case BlendOp::ReverseSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOp::Min: return GL_MIN;
    case BlendOp::Max: return GL_MAX;
    }
    return GL_FUNC_ADD;
}

GLenum ToGL(StencilOp op)
{
    switch (op) {
    case StencilOp::Keep: return GL_KEEP;
    case StencilOp::Zero: return GL_ZERO;
    case StencilOp::Replace: return GL_REPLACE;
    case StencilOp::IncrementSaturate: return GL_INCR;
    case StencilOp::DecrementSaturate: return GL_DECR;
    case StencilOp::Invert: return GL_INVERT;
    case StencilOp::IncrementWrap: return GL_INCR_WRAP;
    case StencilOp::DecrementWrap: return GL_DECR_WRAP;
    }
    return GL_KEEP;
}

// The three values glTexImage2D takes together: how the device stores a texel, and the channels
// and type of the caller's pixels. CreateTexture, UpdateTexture and SetTextureLevel look them up
// from the same TextureFormat, so later uploads match the storage made first.
struct GlFormat {
    GLenum internal, format, type;
};

GlFormat ToGL(TextureFormat f)
{
    switch (f) {
    case TextureFormat::RGBA8: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case TextureFormat::R8: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    case TextureFormat::RGBA16F: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
    case TextureFormat::Depth16: return {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT};
    case TextureFormat::Depth24: return {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT};
    case TextureFormat::Depth32F: return {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT};
    case TextureFormat::Depth24Stencil8: return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8};
    case TextureFormat::Depth32FStencil8:
        // This layout takes eight bytes a texel: a 32-bit float of depth, then a 32-bit word with
        // the stencil in its low eight bits.
        return {GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV};
    }
    return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
}

// The desc is what the device has, not what was asked for: CreateTexture turns mipmaps off in it
// for formats that get no chain, and the upload and sampler code goes by that flag.
struct GlTexture {
    GLuint name = 0;
    TextureDesc desc;
};

// The size is copied from the attached textures so that reads and copies can check their
// rectangles without asking GL. A depth-only target has color false, and BindForRead and
// CopyPixels refuse it.
struct GlTarget {
    GLuint framebuffer = 0;
    int width = 0, height = 0;
    bool color = false;
};

// The index buffer's binding lives inside the GL object. The flag remembers whether there is one,
// so that Draw can choose between indexed and plain drawing.
struct GlVertexArray {
    GLuint name = 0;
    bool indexed = false;
};

// The capacity is the size in bytes of the store GL holds, which can be more than the last update
// wrote, since UpdateBuffer grows by doubling. Range checks go by it.
struct GlBuffer {
    GLuint name = 0;
    BufferKind kind = BufferKind::Vertex;
    std::size_t capacity = 0;
    bool dynamic = false;
};

GLenum BindingOf(BufferKind kind)
{
    switch (kind) {
    case BufferKind::Vertex: return GL_ARRAY_BUFFER;
    case BufferKind::Index: return GL_ELEMENT_ARRAY_BUFFER;
    case BufferKind::Uniform: return GL_UNIFORM_BUFFER;
    }
    return GL_ARRAY_BUFFER;
}

// Points each attribute of the layout at the bound vertex buffer; absent
// ones read the constants set once on the context.
void SetAttributes(const VertexLayout& layout)
{
    for (int a = 0; a < VERTEX_ATTRIBUTE_COUNT; ++a) {
        const auto& slot = layout.slots[a];
        // A stride of zero marks an attribute the mesh lacks. It must not reach GL, where zero
        // means tightly packed.
        if (!slot.stride) {
            glDisableVertexAttribArray(GLuint(a));
            continue;
        }
        glEnableVertexAttribArray(GLuint(a));
        // While a vertex buffer is bound, GL reads this pointer argument as a byte offset into
        // that buffer, so the offset is cast and no memory of ours is pointed at.
        const void* at = reinterpret_cast<const void*>(std::uintptr_t(slot.offset));
        switch (VertexAttribute(a)) {
        case VertexAttribute::Position:
        case VertexAttribute::Normal:
            glVertexAttribPointer(GLuint(a), 3, GL_FLOAT, GL_FALSE, GLsizei(slot.stride), at);
            break;
        case VertexAttribute::TexCoord0:
        case VertexAttribute::TexCoord1:
            glVertexAttribPointer(GLuint(a), 2, GL_FLOAT, GL_FALSE, GLsizei(slot.stride), at);
            break;
        case VertexAttribute::Color:
            // Four bytes, normalized: the shader reads 255 as 1.0 and 0 as 0.0.
            glVertexAttribPointer(GLuint(a), 4, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(slot.stride), at);
            break;
        // Tangents, bone weights and bone indices are read as four floats. The indices too arrive
        // in the shader as floating-point values, so it has to declare a float vector for them and
        // convert.
        default: glVertexAttribPointer(GLuint(a), 4, GL_FLOAT, GL_FALSE, GLsizei(slot.stride), at); break;
        }
    }
}

// The device draws a frame into a frame buffer of its own, the screen, and Present copies that to
// the window if there is one. Resources are GL names kept in handle tables, and a dead handle
// makes most calls return without effect. Bindings and render state are cached to save GL calls,
// so code that changes them on the context must change the cached value too, or a later call is
// wrongly skipped. An Init function must have succeeded before anything else is called, and the
// context must be current on the calling thread.
class GlesDevice final : public GraphicsDevice {
public:
    ~GlesDevice() override
    {
        // The glDelete calls act on the context that is current, which may be another device's by
        // now.
        MakeCurrent();
        DeleteAll();
#if KW_HAVE_GLFW
        if (m_Glfw) {
            glfwDestroyWindow(m_Glfw);
            glfwTerminate();
        }
#endif
        if (m_Display != EGL_NO_DISPLAY) {
            // EGL puts off destroying a context or surface while it is current, so both are
            // released first.
            eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            if (m_Context != EGL_NO_CONTEXT)
                eglDestroyContext(m_Display, m_Context);
            if (m_Surface != EGL_NO_SURFACE)
                eglDestroySurface(m_Display, m_Surface);
            eglTerminate(m_Display);
        }
        // The window outlives the EGL display made on its native display.
        m_Window.reset();
    }

    // Deletes the GL objects, containers (vertex arrays, frame buffers) before the textures and
    // buffers they refer to. The table entries are not taken out here, so the device must go away
    // afterwards or clear its tables, as RecoverLostContext does.
    void DeleteAll()
    {
        m_VertexArrays.ForEach([](GlVertexArray& v) { glDeleteVertexArrays(1, &v.name); });
        m_Targets.ForEach([](GlTarget& t) { glDeleteFramebuffers(1, &t.framebuffer); });
        m_Textures.ForEach([](GlTexture& t) { glDeleteTextures(1, &t.name); });
        m_Buffers.ForEach([](GlBuffer& b) { glDeleteBuffers(1, &b.name); });
        m_Programs.ForEach([](GLuint& p) { glDeleteProgram(p); });
        DestroyScreen();
    }

    // Makes a context with no window and no surface. It has no default frame buffer to draw into,
    // which is one reason the screen is a frame buffer object. A failure leaves the reason in
    // error, and the destructor releases what was made so far.
    bool InitHeadless(int width, int height, std::string& error)
    {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getPlatformDisplay) {
            error = "EGL has no eglGetPlatformDisplayEXT";
            return false;
        }
        m_Display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (m_Display == EGL_NO_DISPLAY || !eglInitialize(m_Display, &major, &minor)) {
            error = fmt::format("no surfaceless EGL display (EGL error 0x{:x})", eglGetError());
            // Resetting the display tells the destructor and MakeCurrent that there is no EGL
            // display to work on. InitWindow does the same.
            m_Display = EGL_NO_DISPLAY;
            return false;
        }
        // eglCreateContext makes a context of the API bound on this thread, so this has to come
        // before MakeContext.
        if (!eglBindAPI(EGL_OPENGL_ES_API)) {
            error = "EGL cannot bind OpenGL ES";
            return false;
        }
        return MakeContext(error) && InitGL(width, height, error);
    }

    // The context (of the window's config, or of none headless), current on
    // the window surface or on none.
    bool MakeContext(std::string& error)
    {
        // Version 3.0 is the least that is accepted. A driver may return a later compatible
        // version, such as 3.2, and InitGL takes that as well.
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
        m_Context = eglCreateContext(m_Display, m_Config, EGL_NO_CONTEXT, attributes);
        if (m_Context == EGL_NO_CONTEXT) {
            error = fmt::format("no OpenGL ES 3.0 context (EGL error 0x{:x})", eglGetError());
            return false;
        }
        // Headless, the surface is EGL_NO_SURFACE for both drawing and reading, and the context
        // becomes current without one.
        if (!eglMakeCurrent(m_Display, m_Surface, m_Surface, m_Context)) {
            error = fmt::format("cannot make the context current (EGL error 0x{:x})", eglGetError());
            return false;
        }
        // The frame loop paces frames itself (the target frame rate, real
        // time or not): a swap does not wait for the display.
        if (m_Surface != EGL_NO_SURFACE)
            eglSwapInterval(m_Display, 0);
        return true;
    }

    // Draws into the platform window: EGL's display of the window's
    // platform, a config of the window's pixel format, a window surface.
    bool InitWindow(std::unique_ptr<PlatformWindow> window, std::string& error)
    {
        // The handle is read here because the window moves into the device further down, once a
        // config has been found.
        const NativeWindowHandle native = window->Native();
        // EGL 1.5's functions, else those of EGL_EXT_platform_base (Mesa has
        // both, a phone's EGL may have one); no attributes are passed, so
        // their attribute types do not matter.
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYPROC>(eglGetProcAddress("eglGetPlatformDisplay"));
        m_CreateWindowSurface = reinterpret_cast<PFNEGLCREATEPLATFORMWINDOWSURFACEPROC>(
            eglGetProcAddress("eglCreatePlatformWindowSurface"));
        auto getPlatformDisplayExt =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        m_CreateWindowSurfaceExt = reinterpret_cast<PFNEGLCREATEPLATFORMWINDOWSURFACEEXTPROC>(
            eglGetProcAddress("eglCreatePlatformWindowSurfaceEXT"));
        if (!(getPlatformDisplay || getPlatformDisplayExt) || !(m_CreateWindowSurface || m_CreateWindowSurfaceExt)) {
            error = "EGL has no platform displays (EGL 1.5 or EGL_EXT_platform_base)";
            return false;
        }
        // The core function is preferred when both exist. Surface creation makes the same choice
        // in MakeSurface.
        m_Display = getPlatformDisplay ? getPlatformDisplay(EGLenum(native.platform), native.display, nullptr)
                                       : getPlatformDisplayExt(EGLenum(native.platform), native.display, nullptr);
        EGLint major = 0, minor = 0;
        if (m_Display == EGL_NO_DISPLAY || !eglInitialize(m_Display, &major, &minor)) {
            error = fmt::format("no EGL display for the window (platform 0x{:x}, EGL error 0x{:x})", native.platform,
                                eglGetError());
            m_Display = EGL_NO_DISPLAY;
            return false;
        }
        if (!eglBindAPI(EGL_OPENGL_ES_API)) {
            error = "EGL cannot bind OpenGL ES";
            return false;
        }
        // The sizes are minimums. No depth or stencil is asked of the window, because drawing
        // happens in the screen's own frame buffer, which has them, and the window only receives
        // the finished colours.
        const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
                                 EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
        EGLConfig configs[64];
        EGLint count = 0;
        if (!eglChooseConfig(m_Display, wanted, configs, 64, &count) || count <= 0) {
            error = fmt::format("EGL has no OpenGL ES 3 config for a window (EGL error 0x{:x})", eglGetError());
            return false;
        }
        // The window's own pixel format, else the best EGL offers.
        m_Config = configs[0];
        // A native visual of 0 means the window states no format, and the loop then does not run,
        // so the first config stays. It also stays when none of the up to 64 configs matches the
        // visual.
        for (EGLint i = 0; i < count && native.visual; ++i) {
            EGLint visual = 0;
            if (eglGetConfigAttrib(m_Display, configs[i], EGL_NATIVE_VISUAL_ID, &visual) && visual == native.visual) {
                m_Config = configs[i];
                break;
            }
        }
        // From here the device owns the window, and MakeSurface reads its native handle through
        // the member.
        m_Window = std::move(window);
        if (!MakeSurface(error) || !MakeContext(error))
            return false;
        if (!InitGL(m_Window->Width(), m_Window->Height(), error))
            return false;
        m_Description += ", in a window";
        return true;
    }

    // Needs the display, the config, the window and one of the two creation functions to be set,
    // which InitWindow sees to. It is used again when the surface or the context is lost, and
    // reads the native window anew each time.
    bool MakeSurface(std::string& error)
    {
        void* native = m_Window->Native().window;
        m_Surface = m_CreateWindowSurface ? m_CreateWindowSurface(m_Display, m_Config, native, nullptr)
                                          : m_CreateWindowSurfaceExt(m_Display, m_Config, native, nullptr);
        if (m_Surface == EGL_NO_SURFACE) {
            error = fmt::format("no EGL window surface (EGL error 0x{:x})", eglGetError());
            return false;
        }
        return true;
    }

#if KW_HAVE_GLFW
    // GLFW makes the display, surface and context itself and m_Display stays EGL_NO_DISPLAY. The
    // members that work on EGL directly therefore test m_Glfw first or see that there is no
    // display.
    bool InitGlfw(int width, int height, const std::string& title, std::string& error)
    {
        if (!glfwInit()) {
            error = "GLFW cannot start (no display?)";
            return false;
        }
        glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_ES_API);
        glfwWindowHint(GLFW_CONTEXT_CREATION_API, GLFW_EGL_CONTEXT_API);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
        m_Glfw = glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
        if (!m_Glfw) {
            const char* why = nullptr;
            glfwGetError(&why);
            error = std::string("no GLFW window: ") + (why ? why : "unknown reason");
            // With no window, m_Glfw is null and the destructor does not shut GLFW down, so it is
            // done here.
            glfwTerminate();
            return false;
        }
        glfwMakeContextCurrent(m_Glfw);
        // As in MakeContext, a swap must not wait for the display. GLFW applies the interval to
        // the current context, so the context is made current first.
        glfwSwapInterval(0);
        // Called from glfwPollEvents in Present, on the main thread; the
        // scripts hear the change at the start of the next frame.
        glfwSetWindowFocusCallback(m_Glfw, [](GLFWwindow*, int focused) {
            Application::ReportFocus(focused == GLFW_TRUE);
        });
        if (!InitGL(width, height, error))
            return false;
        m_Description += ", in a GLFW window";
        return true;
    }
#endif

    bool IsNull() const override { return false; }
    std::string Description() const override { return m_Description; }
    int MaxTextureSize() const override { return m_MaxTextureSize; }
    bool CanRenderHalfFloat() const override { return m_HalfFloatTargets; }

    // Makes the off-screen colour and depth-stencil buffers that stand for the screen. A change of
    // size throws the old picture away. Sizes below 1 are raised to 1, so a window shrunk to 0 x
    // 600 gets a 1 x 600 screen, as an attachment of zero size would make the frame buffer
    // incomplete.
    void SetScreenSize(int width, int height) override
    {
        width = std::max(width, 1);
        height = std::max(height, 1);
        // The frame buffer is tested as well, because after a lost context the size alone does not
        // show that the screen has to be made again.
        if (width == m_ScreenWidth && height == m_ScreenHeight && m_ScreenFramebuffer)
            return;
        DestroyScreen();
        m_ScreenWidth = width;
        m_ScreenHeight = height;
        glGenRenderbuffers(1, &m_ScreenColor);
        glBindRenderbuffer(GL_RENDERBUFFER, m_ScreenColor);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glGenRenderbuffers(1, &m_ScreenDepth);
        glBindRenderbuffer(GL_RENDERBUFFER, m_ScreenDepth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        glGenFramebuffers(1, &m_ScreenFramebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, m_ScreenFramebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_ScreenColor);
        // Depth and stencil share one packed buffer, so it goes to the combined attachment point.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_ScreenDepth);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            Log::Error("Graphics device: the screen frame buffer is incomplete");
        // The new frame buffer was bound directly above, so the cached binding has to follow, or
        // BeginTarget would compare with an outdated name.
        m_BoundFramebuffer = m_ScreenFramebuffer;
    }
    int ScreenWidth() const override { return m_ScreenWidth; }
    int ScreenHeight() const override { return m_ScreenHeight; }

    // Allocates the texture and uploads the pixels if there are any; null pixels leave the
    // contents undefined until an update. On failure it returns an empty handle, puts the reason
    // in error if that is given, and deletes the GL name.
    TextureHandle CreateTexture(const TextureDesc& desc, const void* pixels, std::string* error) override
    {
        const int width = desc.width, height = desc.height;
        if (width <= 0 || height <= 0 || width > m_MaxTextureSize || height > m_MaxTextureSize) {
            if (error)
                *error = fmt::format("a {}x{} texture is beyond the device's limit of {}x{}", width, height,
                                     m_MaxTextureSize, m_MaxTextureSize);
            return {};
        }
        GlTexture t{0, desc};
        // Only 8-bit colour gets mipmaps: depth and half-float chains are
        // neither needed nor renderable everywhere.
        t.desc.mipmaps = desc.mipmaps && (desc.format == TextureFormat::RGBA8 || desc.format == TextureFormat::R8);
        const GlFormat f = ToGL(desc.format);
        glGenTextures(1, &t.name);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, t.name);
        // Rows are tightly packed. With GL's default alignment of 4, a one-byte texture 5 texels
        // wide would be read with rows 8 bytes apart, which skews the picture and reads past the
        // end.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Errors stay queued until they are read. Emptying the queue makes sure that the error
        // tested below comes from this allocation.
        while (glGetError() != GL_NO_ERROR) {
        }
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(f.internal), width, height, 0, f.format, f.type, pixels);
        if (const GLenum e = glGetError(); e != GL_NO_ERROR) {
            glDeleteTextures(1, &t.name);
            if (error)
                *error = e == GL_OUT_OF_MEMORY ? fmt::format("out of memory for a {}x{} texture", width, height)
                                               : fmt::format("the device refused a {}x{} texture of this format "
                                                             "(GL error 0x{:x})",
                                                             width, height, e);
            RestoreUnit0();
            return {};
        }
        // Without pixels there is nothing to reduce yet. The chain is then made by the first
        // UpdateTexture.
        if (t.desc.mipmaps && pixels)
            glGenerateMipmap(GL_TEXTURE_2D);
        const TextureHandle h = m_Textures.Add(t);
        // A GL texture starts with a minification filter that expects mipmaps, and one without a
        // chain would be incomplete and sample as black. Setting the default sampler state at once
        // avoids that.
        ApplySampler(t, SamplerState{});
        RestoreUnit0();
        ++m_Stats.textureUploads;
        return h;
    }

    // Replaces a rectangle of level 0 from tightly packed rows. A rectangle that reaches outside
    // the texture is dropped whole, not clipped: in a texture 64 wide, x = 60 with width 8 gives
    // 68 and nothing is uploaded.
    void UpdateTexture(TextureHandle texture, PixelRect area, const void* pixels) override
    {
        GlTexture* t = m_Textures.Get(texture);
        if (!t || !pixels || area.width <= 0 || area.height <= 0 || area.x < 0 || area.y < 0 ||
            area.x + area.width > t->desc.width || area.y + area.height > t->desc.height)
            return;
        const GlFormat f = ToGL(t->desc.format);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, t->name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, area.x, area.y, area.width, area.height, f.format, f.type, pixels);
        // The whole chain is computed again, however small the rectangle, which makes frequent
        // small updates of a mipmapped texture costly. It also overwrites levels given through
        // SetTextureLevel.
        if (t->desc.mipmaps)
            glGenerateMipmap(GL_TEXTURE_2D);
        RestoreUnit0();
        ++m_Stats.textureUploads;
    }

    // Puts the caller's own picture into one mipmap level. The storage of that level must exist
    // already, made by the glGenerateMipmap of CreateTexture or UpdateTexture. Set the levels
    // after the last update of level 0, as an update generates them anew.
    void SetTextureLevel(TextureHandle texture, int level, int width, int height, const void* pixels) override
    {
        GlTexture* t = m_Textures.Get(texture);
        // The size must be exactly that of the level: the base size halved per level and at least
        // 1. For a 256 x 64 texture, level 7 is 256 >> 7 = 2 wide and 64 >> 7 = 0, raised to 1,
        // high.
        if (!t || !t->desc.mipmaps || !pixels || level < 1 || level > 15 || width != std::max(1, t->desc.width >> level) ||
            height != std::max(1, t->desc.height >> level))
            return;
        const GlFormat f = ToGL(t->desc.format);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, t->name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, width, height, f.format, f.type, pixels);
        RestoreUnit0();
        ++m_Stats.textureUploads;
    }

    // A one-byte texture without mipmaps. The swizzle set here is part of the texture object, so
    // it holds on whatever unit the texture is bound, and UpdateTexture goes on taking one byte a
    // texel.
    TextureHandle CreateCoverageTexture(int width, int height, const std::uint8_t* texels,
                                        std::string* error) override
    {
        const TextureHandle h = CreateTexture(TextureDesc{width, height, TextureFormat::R8, false}, texels, error);
        if (GlTexture* t = m_Textures.Get(h)) {
            // Shaders read (1, 1, 1, coverage), as from a white RGBA texture.
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, t->name);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_ONE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_ONE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_ONE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_RED);
            RestoreUnit0();
        }
        return h;
    }

    // Filter and wrap mode are stored in the texture, not in the unit, so a change shows in every
    // later draw that samples this texture.
    void SetSampler(TextureHandle texture, SamplerState sampler) override
    {
        if (GlTexture* t = m_Textures.Get(texture)) {
            glActiveTexture(GL_TEXTURE0);
            ApplySampler(*t, sampler);
            RestoreUnit0();
        }
    }

    void DestroyTexture(TextureHandle texture) override
    {
        GlTexture t;
        if (m_Textures.Remove(texture, t)) {
            glDeleteTextures(1, &t.name);
            // GL unbinds a deleted texture from the units of the current context. The cached units
            // are emptied to match, so that BindTexture and RestoreUnit0 do not count on a texture
            // that is gone.
            for (auto& u : m_Units)
                if (u == texture)
                    u = {};
        }
    }
    bool IsLive(TextureHandle texture) const override { return m_Textures.Get(texture) != nullptr; }

    // Joins a colour and a depth texture into a frame buffer. Either handle may be empty but not
    // both, a given one must be live and of the right kind, and their sizes must be equal. The
    // target does not own the textures: DestroyTarget leaves them alive.
    TargetHandle CreateTarget(TextureHandle color, TextureHandle depth) override
    {
        const GlTexture* c = m_Textures.Get(color);
        const GlTexture* d = m_Textures.Get(depth);
        if ((color && (!c || IsDepthFormat(c->desc.format))) || (depth && (!d || !IsDepthFormat(d->desc.format))) ||
            (!c && !d))
            return {};
        const TextureDesc& size = c ? c->desc : d->desc;
        if (c && d && (c->desc.width != d->desc.width || c->desc.height != d->desc.height))
            return {};
        GlTarget target{0, size.width, size.height, c != nullptr};
        glGenFramebuffers(1, &target.framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        m_BoundFramebuffer = target.framebuffer;
        if (c) {
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, c->name, 0);
        } else {
            // With no colour texture, nothing may be written to or read from a colour buffer. This
            // is state of the frame buffer object, so setting it once is enough.
            const GLenum none = GL_NONE;
            glDrawBuffers(1, &none);
            glReadBuffer(GL_NONE);
        }
        if (d)
            glFramebufferTexture2D(GL_FRAMEBUFFER,
                                   HasStencil(d->desc.format) ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                   GL_TEXTURE_2D, d->name, 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            Log::Error(fmt::format("Graphics device: a {}x{} render target is incomplete", size.width, size.height));
            glDeleteFramebuffers(1, &target.framebuffer);
            // Deleting the bound frame buffer makes GL fall back to number 0. The value ~0u
            // matches no frame buffer in use, so the next BeginTarget is sure to bind.
            m_BoundFramebuffer = ~0u;
            return {};
        }
        return m_Targets.Add(target);
    }

    void DestroyTarget(TargetHandle target) override
    {
        GlTarget t;
        if (m_Targets.Remove(target, t)) {
            // GL may hand the deleted name out again for the next target. With the old name still
            // cached, BeginTarget would take the new target for bound already and draw elsewhere.
            if (m_BoundFramebuffer == t.framebuffer)
                m_BoundFramebuffer = ~0u;
            glDeleteFramebuffers(1, &t.framebuffer);
        }
    }
    bool IsLive(TargetHandle target) const override { return m_Targets.Get(target) != nullptr; }

    // Allocates exactly the bytes asked for, with null data leaving them undefined. The dynamic
    // flag is a usage hint to the driver and is kept so that UpdateBuffer can repeat it when it
    // grows the store.
    BufferHandle CreateBuffer(BufferKind kind, std::size_t bytes, const void* data, bool dynamic) override
    {
        GlBuffer b{0, kind, bytes, dynamic};
        glGenBuffers(1, &b.name);
        BindBuffer(b);
        // Errors of earlier calls are not this buffer's.
        while (glGetError() != GL_NO_ERROR)
            continue;
        glBufferData(BindingOf(kind), GLsizeiptr(bytes), data, dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        if (const GLenum e = glGetError(); e != GL_NO_ERROR) {
            Log::Error(fmt::format("Graphics device: a buffer of {} bytes cannot be made ({})", bytes,
                                   e == GL_OUT_OF_MEMORY ? "out of memory" : fmt::format("GL error 0x{:x}", e)));
            glDeleteBuffers(1, &b.name);
            return {};
        }
        return m_Buffers.Add(b);
    }

    // Writes from the start of the buffer and grows it when needed. Growing replaces the store, so
    // the old contents are lost, but the GL name stays, and vertex arrays that refer to the buffer
    // remain valid.
    void UpdateBuffer(BufferHandle buffer, std::size_t bytes, const void* data) override
    {
        GlBuffer* b = m_Buffers.Get(buffer);
        if (!b)
            return;
        const GLenum kind = BindingOf(b->kind);
        BindBuffer(*b);
        if (bytes > b->capacity) {
            while (glGetError() != GL_NO_ERROR)
                continue;
            // At least doubling keeps a buffer that grows a little at a time from being
            // reallocated on each update: with a capacity of 100, an update of 120 bytes makes
            // 200, and one of 500 makes 500.
            const std::size_t capacity = std::max(bytes, b->capacity * 2);
            glBufferData(kind, GLsizeiptr(capacity), nullptr, b->dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
            // A buffer the driver could not grow holds nothing now: it is
            // left empty and grown again by the next update.
            if (glGetError() == GL_OUT_OF_MEMORY) {
                Log::Error(fmt::format("Graphics device: a buffer cannot grow to {} bytes (out of memory)", capacity));
                b->capacity = 0;
                return;
            }
            b->capacity = capacity;
        }
        if (bytes)
            glBufferSubData(kind, 0, GLsizeiptr(bytes), data);
    }

    // Overwrites part of a buffer and, unlike UpdateBuffer, does not grow it: a range that does
    // not fit is dropped whole.
    void PatchBuffer(BufferHandle buffer, std::size_t offset, std::size_t bytes, const void* data) override
    {
        GlBuffer* b = m_Buffers.Get(buffer);
        // The offset is checked first so that the subtraction cannot wrap, which offset + bytes
        // could. With a capacity of 64 and an offset of 60, 4 bytes are left and 8 are refused.
        if (!b || !bytes || offset > b->capacity || bytes > b->capacity - offset)
            return;
        BindBuffer(*b);
        glBufferSubData(BindingOf(b->kind), GLintptr(offset), GLsizeiptr(bytes), data);
    }

    void DestroyBuffer(BufferHandle buffer) override
    {
        GlBuffer b;
        if (m_Buffers.Remove(buffer, b)) {
            // The cache holds GL names, and GL may reuse this one for the next buffer. A leftover
            // entry with the same offset and size would make BindUniformBuffer skip a binding that
            // is needed.
            for (auto& u : m_UniformBindings)
                if (u.buffer == b.name)
                    u = {};
            glDeleteBuffers(1, &b.name);
        }
    }
    bool IsLive(BufferHandle buffer) const override { return m_Buffers.Get(buffer) != nullptr; }

    // Records layout, vertex buffer and index buffer once, so that a draw has a single object to
    // bind. An empty index handle is allowed and makes a non-indexed array; a non-empty one must
    // name a live index buffer.
    VertexArrayHandle CreateVertexArray(BufferHandle vertices, const VertexLayout& layout,
                                        BufferHandle indices) override
    {
        const GlBuffer* vb = m_Buffers.Get(vertices);
        const GlBuffer* ib = m_Buffers.Get(indices);
        if (!vb || vb->kind != BufferKind::Vertex || (indices && (!ib || ib->kind != BufferKind::Index)))
            return {};
        GLuint name = 0;
        glGenVertexArrays(1, &name);
        BindVertexArray(name);
        // This binding is not itself part of the vertex array. The attribute pointers set next
        // each take note of the buffer bound at that moment, so it has to come before
        // SetAttributes.
        glBindBuffer(GL_ARRAY_BUFFER, vb->name);
        SetAttributes(layout);
        // The index binding is part of the vertex array, so it must be made while the array is
        // bound.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib ? ib->name : 0);
        // Leaving the array bound would let a later index buffer binding replace the one just
        // recorded.
        BindVertexArray(0);
        return m_VertexArrays.Add({name, ib != nullptr});
    }

    void DestroyVertexArray(VertexArrayHandle vertexArray) override
    {
        GlVertexArray v;
        if (m_VertexArrays.Remove(vertexArray, v)) {
            // Going through BindVertexArray keeps the cached name right. Otherwise a new array
            // that is given the same name would be taken for bound.
            if (m_BoundVertexArray == v.name)
                BindVertexArray(0);
            glDeleteVertexArrays(1, &v.name);
        }
    }
    bool IsLive(VertexArrayHandle vertexArray) const override { return m_VertexArrays.Get(vertexArray) != nullptr; }

    // Compiles both stages and links them. On failure, error holds the driver's log, prefixed with
    // the stage that failed, the handle is empty and no GL object is left behind.
    ProgramHandle CreateProgram(std::string_view vertex, std::string_view fragment, std::string& error) override
    {
        GLuint vs = Compile(GL_VERTEX_SHADER, vertex, error);
        if (!vs)
            return {};
        GLuint fs = Compile(GL_FRAGMENT_SHADER, fragment, error);
        if (!fs) {
            glDeleteShader(vs);
            return {};
        }
        GLuint program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        // Attribute locations take effect at the next link, so they must be set before it. Names
        // the shader does not declare do no harm. Fixed locations let any program be drawn with
        // any vertex array.
        for (int a = 0; a < VERTEX_ATTRIBUTE_COUNT; ++a)
            glBindAttribLocation(program, GLuint(a), VertexAttributeName(VertexAttribute(a)));
        glLinkProgram(program);
        // The shaders are still attached, so GL only marks them here and frees them together with
        // the program.
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            error = "link: " + InfoLog(program, true);
            glDeleteProgram(program);
            return {};
        }
        return m_Programs.Add(program);
    }

    void DestroyProgram(ProgramHandle program) override
    {
        GLuint name;
        if (m_Programs.Remove(program, name)) {
            // The program stays in use on the context until another is chosen, but with the
            // current handle empty, uniforms and draws are ignored until the next UseProgram.
            if (m_CurrentProgram == program)
                m_CurrentProgram = {};
            glDeleteProgram(name);
        }
    }
    bool IsLive(ProgramHandle program) const override { return m_Programs.Get(program) != nullptr; }

    // Lists the uniforms that survived linking; those the linker found unused are not reported. A
    // dead handle gives an empty list.
    std::vector<UniformInfo> ProgramUniforms(ProgramHandle program) override
    {
        std::vector<UniformInfo> all;
        GLuint* name = m_Programs.Get(program);
        if (!name)
            return all;
        GLint count = 0;
        glGetProgramiv(*name, GL_ACTIVE_UNIFORMS, &count);
        for (GLint i = 0; i < count; ++i) {
            char text[256];
            GLsizei length = 0;
            GLint size = 0;
            GLenum type = 0;
            glGetActiveUniform(*name, GLuint(i), sizeof text, &length, &size, &type, text);
            const GLint location = glGetUniformLocation(*name, text);
            if (location < 0) // a member of a uniform block
                continue;
            std::string uniform(text, std::size_t(length));
            // GL reports an array by its first element, as in weights[0]. Dropping the three
            // characters gives the name it has in the source, weights. The number of elements is
            // not passed on.
            if (uniform.ends_with("[0]"))
                uniform.resize(uniform.size() - 3);
            all.push_back({uniform, FromGL(type), location});
        }
        return all;
    }

    // Ties a block of the program to a binding number, where BindUniformBuffer puts the data. The
    // tie is kept in the program, so once after linking is enough. It returns false if the program
    // has no active block of that name.
    bool BindUniformBlock(ProgramHandle program, std::string_view block, int binding) override
    {
        GLuint* name = m_Programs.Get(program);
        if (!name || binding < 0)
            return false;
        // GL wants a string that ends in a zero byte, which a string_view need not have.
        const std::string text(block);
        const GLuint index = glGetUniformBlockIndex(*name, text.c_str());
        if (index == GL_INVALID_INDEX)
            return false;
        glUniformBlockBinding(*name, index, GLuint(binding));
        return true;
    }

    // Makes the target current for the draws that follow, with an empty handle meaning the screen.
    // A handle that is set but dead changes nothing, so the previous target and viewport stay.
    void BeginTarget(TargetHandle target, PixelRect viewport, const ClearRequest& clear) override
    {
        GLuint framebuffer = m_ScreenFramebuffer;
        if (target) {
            GlTarget* t = m_Targets.Get(target);
            if (!t)
                return;
            framebuffer = t->framebuffer;
        }
        if (framebuffer != m_BoundFramebuffer) {
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            m_BoundFramebuffer = framebuffer;
        }
        glViewport(viewport.x, viewport.y, viewport.width, viewport.height);
        if (clear.color || clear.depth || clear.stencil) {
            // Clears obey the scissor and the write masks: limit them to the
            // viewport and open the masks of what is cleared.
            glEnable(GL_SCISSOR_TEST);
            glScissor(viewport.x, viewport.y, viewport.width, viewport.height);
            GLbitfield bits = 0;
            if (clear.color) {
                if (m_State.colorMask != COLOR_MASK_ALL) {
                    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
                    // The cached state must show the opened mask, so that the next SetRenderState
                    // sees a difference and closes it again. The depth and stencil masks below are
                    // handled alike.
                    m_State.colorMask = COLOR_MASK_ALL;
                    ++m_Stats.stateChanges;
                }
                glClearColor(clear.colorValue.r, clear.colorValue.g, clear.colorValue.b, clear.colorValue.a);
                bits |= GL_COLOR_BUFFER_BIT;
            }
            if (clear.depth) {
                if (!m_State.zWrite) {
                    glDepthMask(GL_TRUE);
                    m_State.zWrite = true;
                    ++m_Stats.stateChanges;
                }
                // Depth is cleared to the far end of the range, so the first surface drawn passes
                // a LessEqual test.
                glClearDepthf(1.0f);
                bits |= GL_DEPTH_BUFFER_BIT;
            }
            if (clear.stencil) {
                if (m_State.stencil.writeMask != 0xff) {
                    glStencilMask(0xff);
                    m_State.stencil.writeMask = 0xff;
                    ++m_Stats.stateChanges;
                }
                glClearStencil(clear.stencilValue);
                bits |= GL_STENCIL_BUFFER_BIT;
            }
            glClear(bits);
            // The scissor test is off after a clear. A scissor meant for the draws into this
            // target has to be set after this call.
            glDisable(GL_SCISSOR_TEST);
        }
    }

    // The area is in pixels of the current target, from its lower left corner; null removes the
    // limit. GL refuses negative sizes and would keep the old rectangle, so they become 0, which
    // lets nothing be drawn. The scissor is not part of the cached render state.
    void SetScissor(const PixelRect* area) override
    {
        if (area) {
            glEnable(GL_SCISSOR_TEST);
            glScissor(area->x, area->y, std::max(area->width, 0), std::max(area->height, 0));
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
    }

    // Brings the context to the given state with as few GL calls as possible. Settings of a
    // feature that is off are neither sent nor noted in m_State, which therefore keeps describing
    // what the context really holds, and the comparison is right when the feature is turned on
    // again.
    void SetRenderState(const RenderState& s) override
    {
        RenderState& c = m_State;
        auto changed = [&] { ++m_Stats.stateChanges; };
        if (s.blend != c.blend) {
            s.blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
            changed();
        }
        if (s.blend) {
            // Without separate alpha, the alpha channel follows the colour factors. What was
            // really sent is kept in the m_Applied members, so a state that spells out the same
            // alpha factors causes no new call.
            const BlendFactor sa = s.separateAlpha ? s.srcBlendAlpha : s.srcBlend;
            const BlendFactor da = s.separateAlpha ? s.dstBlendAlpha : s.dstBlend;
            const BlendOp opA = s.separateAlpha ? s.blendOpAlpha : s.blendOp;
            if (s.srcBlend != c.srcBlend || s.dstBlend != c.dstBlend || sa != m_AppliedSrcAlpha ||
                da != m_AppliedDstAlpha) {
                glBlendFuncSeparate(ToGL(s.srcBlend), ToGL(s.dstBlend), ToGL(sa), ToGL(da));
                m_AppliedSrcAlpha = sa;
                m_AppliedDstAlpha = da;
                changed();
            }
            if (s.blendOp != c.blendOp || opA != m_AppliedOpAlpha) {
                glBlendEquationSeparate(ToGL(s.blendOp), ToGL(opA));
                m_AppliedOpAlpha = opA;
                changed();
            }
            c.srcBlend = s.srcBlend;
            c.dstBlend = s.dstBlend;
            c.blendOp = s.blendOp;
        }
        c.blend = s.blend;
        // With the depth test disabled GL writes no depth either. The test can be turned off only
        // when everything passes and nothing is written; Always with zWrite on has to keep it
        // enabled.
        const bool depthTest = !(s.zTest == CompareFunction::Always && !s.zWrite);
        if (depthTest != m_DepthTest) {
            depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
            m_DepthTest = depthTest;
            changed();
        }
        if (depthTest && s.zTest != c.zTest) {
            glDepthFunc(ToGL(s.zTest));
            c.zTest = s.zTest;
            changed();
        }
        // The mask is set even while the test is off, because clears obey it too, and BeginTarget
        // relies on the cached value.
        if (s.zWrite != c.zWrite) {
            glDepthMask(s.zWrite ? GL_TRUE : GL_FALSE);
            c.zWrite = s.zWrite;
            changed();
        }
        if (s.cull != c.cull) {
            if ((s.cull == CullMode::Off) != (c.cull == CullMode::Off)) {
                s.cull == CullMode::Off ? glDisable(GL_CULL_FACE) : glEnable(GL_CULL_FACE);
                changed();
            }
            // The last face sent is remembered across Off. Going from Back to Off and back to Back
            // disables and enables culling but does not send the face again.
            if (s.cull != CullMode::Off && s.cull != m_AppliedCullFace) {
                glCullFace(s.cull == CullMode::Back ? GL_BACK : GL_FRONT);
                m_AppliedCullFace = s.cull;
                changed();
            }
            c.cull = s.cull;
        }
        if (s.frontFace != c.frontFace) {
            glFrontFace(s.frontFace == FrontFace::Clockwise ? GL_CW : GL_CCW);
            c.frontFace = s.frontFace;
            changed();
        }
        const StencilState& st = s.stencil;
        StencilState& ct = c.stencil;
        if (st.enabled != ct.enabled) {
            st.enabled ? glEnable(GL_STENCIL_TEST) : glDisable(GL_STENCIL_TEST);
            ct.enabled = st.enabled;
            changed();
        }
        if (st.enabled) {
            if (st.compare != ct.compare || st.reference != ct.reference || st.readMask != ct.readMask) {
                glStencilFunc(ToGL(st.compare), GLint(st.reference), GLuint(st.readMask));
                ct.compare = st.compare;
                ct.reference = st.reference;
                ct.readMask = st.readMask;
                changed();
            }
            if (st.fail != ct.fail || st.zFail != ct.zFail || st.pass != ct.pass) {
                glStencilOp(ToGL(st.fail), ToGL(st.zFail), ToGL(st.pass));
                ct.fail = st.fail;
                ct.zFail = st.zFail;
                ct.pass = st.pass;
                changed();
            }
            // This mask also limits stencil clears. BeginTarget opens it and notes that in the
            // cache, so the next state with stencil on closes it again here.
            if (st.writeMask != ct.writeMask) {
                glStencilMask(GLuint(st.writeMask));
                ct.writeMask = st.writeMask;
                changed();
            }
        }
        if (s.colorMask != c.colorMask) {
            glColorMask(s.colorMask & COLOR_MASK_R ? GL_TRUE : GL_FALSE, s.colorMask & COLOR_MASK_G ? GL_TRUE : GL_FALSE,
                        s.colorMask & COLOR_MASK_B ? GL_TRUE : GL_FALSE, s.colorMask & COLOR_MASK_A ? GL_TRUE : GL_FALSE);
            c.colorMask = s.colorMask;
            changed();
        }
    }

    // A dead handle selects no program and leaves the current handle empty, which makes
    // SetUniform, SetUniformInt and both Draw functions do nothing.
    void UseProgram(ProgramHandle program) override
    {
        if (program == m_CurrentProgram)
            return;
        GLuint* name = m_Programs.Get(program);
        glUseProgram(name ? *name : 0);
        m_CurrentProgram = name ? program : ProgramHandle{};
    }

    // Sets a value on the current program, so UseProgram comes first. The count is in array
    // elements, not floats: two Mat4 read 32 floats, column by column. Int and Sampler2D do not go
    // through here but through SetUniformInt.
    void SetUniform(int location, UniformType type, const float* v, int count) override
    {
        if (location < 0 || !m_CurrentProgram)
            return;
        switch (type) {
        case UniformType::Float: glUniform1fv(location, count, v); break;
        case UniformType::Vec2: glUniform2fv(location, count, v); break;
        case UniformType::Vec3: glUniform3fv(location, count, v); break;
        case UniformType::Vec4: glUniform4fv(location, count, v); break;
        case UniformType::Mat4: glUniformMatrix4fv(location, count, GL_FALSE, v); break;
        default: break;
        }
    }

    // Also the way to point a sampler at its texture: the value is then the unit number given to
    // BindTexture.
    void SetUniformInt(int location, int value) override
    {
        if (location >= 0 && m_CurrentProgram)
            glUniform1i(location, value);
    }

    void BindTexture(int unit, TextureHandle texture) override
    {
        // The early return trusts m_Units to match the context, which is why code that borrows
        // unit 0 has to end with RestoreUnit0.
        if (unit < 0 || unit >= int(std::size(m_Units)) || m_Units[unit] == texture)
            return;
        GlTexture* t = m_Textures.Get(texture);
        glActiveTexture(GL_TEXTURE0 + GLenum(unit));
        glBindTexture(GL_TEXTURE_2D, t ? t->name : 0);
        // A dead handle binds no texture and is stored as empty, so it is not taken for a live
        // binding later.
        m_Units[unit] = t ? texture : TextureHandle{};
    }

    // Gives a range of a uniform buffer to the blocks tied to this binding number. The whole range
    // must lie inside the buffer, and GL also wants the offset to be a multiple of the device's
    // uniform buffer alignment, which is not checked here.
    void BindUniformBuffer(int binding, BufferHandle buffer, std::size_t offset, std::size_t bytes) override
    {
        GlBuffer* b = m_Buffers.Get(buffer);
        if (!b || b->kind != BufferKind::Uniform || binding < 0 || offset + bytes > b->capacity || !bytes)
            return;
        // The first few binding numbers are cached, as many as the array has entries. Higher ones
        // work too but go to GL each time.
        if (std::size_t(binding) < std::size(m_UniformBindings)) {
            UniformBinding& bound = m_UniformBindings[binding];
            if (bound.buffer == b->name && bound.offset == offset && bound.bytes == bytes)
                return;
            bound = {b->name, offset, bytes};
        }
        glBindBufferRange(GL_UNIFORM_BUFFER, GLuint(binding), b->name, GLintptr(offset), GLsizeiptr(bytes));
    }

    // Draws straight from buffers, setting the attributes anew on each call. The overload below
    // takes a vertex array that has them recorded.
    void Draw(BufferHandle vertices, const VertexLayout& layout, BufferHandle indices, bool index32,
              std::uint32_t first, std::uint32_t count) override
    {
        GlBuffer* vb = m_Buffers.Get(vertices);
        if (!vb || vb->kind != BufferKind::Vertex || count == 0 || !m_CurrentProgram)
            return;
        // Vertex array 0 takes these settings, so the arrays made by CreateVertexArray are not
        // overwritten.
        BindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, vb->name);
        SetAttributes(layout);
        GlBuffer* ib = m_Buffers.Get(indices);
        // Without a live index buffer the vertices are drawn in their order, and first and count
        // then mean vertices instead of indices.
        const bool indexed = ib && ib->kind == BufferKind::Index;
        if (indexed)
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib->name);
        DrawTriangles(indexed, index32, first, count);
    }

    void Draw(VertexArrayHandle vertexArray, bool index32, std::uint32_t first, std::uint32_t count) override
    {
        const GlVertexArray* v = m_VertexArrays.Get(vertexArray);
        if (!v || count == 0 || !m_CurrentProgram)
            return;
        BindVertexArray(v->name);
        DrawTriangles(v->indexed, index32, first, count);
    }

    // Draws with the vertex array (and index buffer) already bound.
    void DrawTriangles(bool indexed, bool index32, std::uint32_t first, std::uint32_t count)
    {
        if (indexed) {
            const std::size_t size = index32 ? 4 : 2;
            // GL wants the start as a byte offset into the index buffer: first = 6 is byte 12 with
            // 16-bit indices and byte 24 with 32-bit ones.
            glDrawElements(GL_TRIANGLES, GLsizei(count), index32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                           reinterpret_cast<const void*>(std::uintptr_t(first * size)));
        } else {
            glDrawArrays(GL_TRIANGLES, GLint(first), GLsizei(count));
        }
        ++m_Stats.drawCalls;
        // Leftover vertices that make no full triangle are not drawn by GL and not counted: 7
        // vertices are 2 triangles.
        m_Stats.triangles += count / 3;
    }

    void Finish() override { glFinish(); }

    // Reads colours back, bottom row first as GL stores them, and waits for the draws that produce
    // them. If the target or area is refused, the vector is left as it was.
    bool ReadPixels(TargetHandle target, PixelRect area, std::vector<Color32>& pixels) override
    {
        if (!BindForRead(target, area))
            return false;
        pixels.resize(std::size_t(area.width) * std::size_t(area.height));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(area.x, area.y, area.width, area.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        // BindForRead emptied the error queue, so an error found now is this read's.
        return glGetError() == GL_NO_ERROR;
    }

    // Reads four floats a pixel, without clamping to 0..1. GL ES promises this format for
    // floating-point targets; where the driver refuses it, the result is false.
    bool ReadPixels(TargetHandle target, PixelRect area, std::vector<float>& rgba) override
    {
        if (!BindForRead(target, area))
            return false;
        rgba.resize(std::size_t(area.width) * std::size_t(area.height) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(area.x, area.y, area.width, area.height, GL_RGBA, GL_FLOAT, rgba.data());
        return glGetError() == GL_NO_ERROR;
    }

    // Copies a rectangle without scaling on the device. An empty handle means the screen on either
    // side. The rectangle must fit in both, and a target without colour is refused; the checks
    // come first, so a refusal changes no binding.
    bool CopyPixels(TargetHandle from, PixelRect area, TargetHandle to, int x, int y) override
    {
        GLuint framebuffers[2] = {m_ScreenFramebuffer, m_ScreenFramebuffer};
        int sizes[2][2] = {{m_ScreenWidth, m_ScreenHeight}, {m_ScreenWidth, m_ScreenHeight}};
        const TargetHandle targets[2] = {from, to};
        for (int i = 0; i < 2; ++i) {
            if (!targets[i])
                continue;
            GlTarget* t = m_Targets.Get(targets[i]);
            if (!t || !t->color)
                return false;
            framebuffers[i] = t->framebuffer;
            sizes[i][0] = t->width;
            sizes[i][1] = t->height;
        }
        if (area.x < 0 || area.y < 0 || area.width <= 0 || area.height <= 0 || area.x + area.width > sizes[0][0] ||
            area.y + area.height > sizes[0][1] || x < 0 || y < 0 || x + area.width > sizes[1][0] ||
            y + area.height > sizes[1][1])
            return false;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[0]);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[1]);
        // A scissor would cut the copy off. It stays disabled afterwards.
        glDisable(GL_SCISSOR_TEST);
        glBlitFramebuffer(area.x, area.y, area.x + area.width, area.y + area.height, x, y, x + area.width,
                          y + area.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        // Both binding points go back to one frame buffer, the destination, since the cache holds
        // a single name for the two.
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[1]);
        m_BoundFramebuffer = framebuffers[1];
        return true;
    }

    // Builds a new context on the same display and window and brings the screen back at its old
    // size. Textures, buffers, targets, vertex arrays and programs are not restored: their handles
    // are dead, and their owners must make them again.
    bool RecoverLostContext() override
    {
#if KW_HAVE_GLFW
        if (m_Glfw) {
            Log::Error("Graphics device: the context was lost, and GLFW's context cannot be made again");
            return false;
        }
#endif
        if (m_Display == EGL_NO_DISPLAY)
            return false;
        // What was on the lost context is gone with it: delete what may still
        // be there, then forget every handle. A window's surface goes too
        // (a lost context may take it along) and is made again on the same
        // native window.
        eglMakeCurrent(m_Display, m_Surface, m_Surface, m_Context);
        DeleteAll();
        eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (m_Context != EGL_NO_CONTEXT)
            eglDestroyContext(m_Display, m_Context);
        m_Context = EGL_NO_CONTEXT;
        if (m_Surface != EGL_NO_SURFACE)
            eglDestroySurface(m_Display, m_Surface);
        m_Surface = EGL_NO_SURFACE;
        m_VertexArrays.Clear();
        m_Targets.Clear();
        m_Textures.Clear();
        m_Buffers.Clear();
        m_Programs.Clear();
        // A new context has nothing bound. The cached bindings are reset with it, or the first
        // calls after recovery would be skipped as already done.
        m_BoundVertexArray = 0;
        for (auto& u : m_UniformBindings)
            u = {};
        m_CurrentProgram = {};
        for (auto& u : m_Units)
            u = {};
        // The size is saved before it is zeroed, for InitGL to make the screen at.
        const int width = m_ScreenWidth, height = m_ScreenHeight;
        m_ScreenWidth = m_ScreenHeight = 0;
        std::string error;
        // InitGL writes the description anew without the words about the window that InitWindow
        // added, so the old text is put back.
        const std::string description = m_Description;
        const bool made = (!m_Window || MakeSurface(error)) && MakeContext(error) && InitGL(width, height, error);
        m_Description = description;
        // The generation moves on even if the new context failed, as the handles given out before
        // are dead in both cases.
        BumpGeneration();
        if (!made) {
            Log::Errorf("Graphics device: the context was lost and cannot be made again: {}", error);
            return false;
        }
        Log::Info("Graphics device: the context was lost and is made again");
        return true;
    }

    // Ends a frame. It returns false once the user has asked to close the window; without a window
    // it returns true. Window events are handled in here, so a program that stops calling it stops
    // reacting.
    bool Present() override
    {
        if (m_Window)
            return PresentToWindow();
#if KW_HAVE_GLFW
        if (m_Glfw) {
            int w = 0, h = 0;
            // The size in pixels is needed for the copy, and it can differ from the window size on
            // displays that scale.
            glfwGetFramebufferSize(m_Glfw, &w, &h);
            BlitScreenTo(w, h);
            glfwSwapBuffers(m_Glfw);
            glfwPollEvents();
            return !glfwWindowShouldClose(m_Glfw);
        }
#endif
        // A lost context is reported on the next EGL call.
        if (eglGetError() == EGL_CONTEXT_LOST)
            RecoverLostContext();
        return true;
    }

    void MakeCurrent() override
    {
#if KW_HAVE_GLFW
        if (m_Glfw) {
            glfwMakeContextCurrent(m_Glfw);
            return;
        }
#endif
        if (m_Display != EGL_NO_DISPLAY && m_Context != EGL_NO_CONTEXT)
            eglMakeCurrent(m_Display, m_Surface, m_Surface, m_Context);
    }

private:
    // The screen's frame buffer into the window's (stretched only in the
    // frame after a resize, before the screen follows the window).
    void BlitScreenTo(int width, int height)
    {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_ScreenFramebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // The copy obeys the scissor of the last draw, which would leave part of the window
        // untouched.
        glDisable(GL_SCISSOR_TEST);
        const bool same = width == m_ScreenWidth && height == m_ScreenHeight;
        // At equal size each pixel is taken as it is; otherwise linear filtering smooths the
        // stretched picture.
        glBlitFramebuffer(0, 0, m_ScreenWidth, m_ScreenHeight, 0, 0, width, height, GL_COLOR_BUFFER_BIT,
                          same ? GL_NEAREST : GL_LINEAR);
        glBindFramebuffer(GL_FRAMEBUFFER, m_ScreenFramebuffer);
        m_BoundFramebuffer = m_ScreenFramebuffer;
    }

    // Shows the frame, repairs a lost context or surface, then handles events and follows a change
    // of the window's size. The copy uses the size of the surface, which may change at another
    // moment than the window's own.
    bool PresentToWindow()
    {
        EGLint width = 0, height = 0;
        eglQuerySurface(m_Display, m_Surface, EGL_WIDTH, &width);
        eglQuerySurface(m_Display, m_Surface, EGL_HEIGHT, &height);
        BlitScreenTo(width, height);
        if (!eglSwapBuffers(m_Display, m_Surface)) {
            const EGLint e = eglGetError();
            if (e == EGL_CONTEXT_LOST) {
                RecoverLostContext();
            } else if (e == EGL_BAD_SURFACE || e == EGL_BAD_NATIVE_WINDOW || e == EGL_BAD_CURRENT_SURFACE) {
                // The surface went without the context: a new one on the
                // same window, everything on the context kept.
                Log::Warningf("Graphics device: the window surface was lost (EGL error 0x{:x}) and is made again", e);
                // The surface has to be released before it is destroyed. The context itself is not
                // destroyed, so its textures, buffers and programs live on.
                eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
                eglDestroySurface(m_Display, m_Surface);
                std::string error;
                if (!MakeSurface(error) || !eglMakeCurrent(m_Display, m_Surface, m_Surface, m_Context))
                    Log::Errorf("Graphics device: no window surface again: {}", error);
            } else if (!m_SwapFailed) {
                // Other failures are likely to repeat each frame, so the message is logged once.
                m_SwapFailed = true;
                Log::Errorf("Graphics device: the window's frame was not shown (EGL error 0x{:x})", e);
            }
        }
        m_Window->PollEvents();
        // The screen the scripts see follows the window; the next frame
        // makes the back buffer of that size.
        const int w = m_Window->Width(), h = m_Window->Height();
        if (w != m_WindowWidth || h != m_WindowHeight) {
            // A width of 0 means no frame was shown yet. If the first frame finds a 1280 x 720
            // window and the screen is already that size, the size is just noted; a later change
            // is passed on to Screen.
            const bool first = m_WindowWidth == 0;
            m_WindowWidth = w;
            m_WindowHeight = h;
            if (!first || w != Screen::Width() || h != Screen::Height()) {
                Log::Infof("Graphics device: the window is {}x{} now", w, h);
                Screen::SetResolution(w, h);
            }
        }
        return !m_Window->CloseRequested();
    }

    // Checks the current context, asks for its limits, and sets its state and the cache to the
    // same starting point. It runs for a new device and again after a lost context.
    bool InitGL(int width, int height, std::string& error)
    {
        const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        // The comparison covers the 11 characters up to the major version: a string that starts
        // with OpenGL ES 3.2 passes, one with OpenGL ES 2.0 does not.
        if (!version || std::strncmp(version, "OpenGL ES 3", 11) != 0) {
            error = std::string("the context is not OpenGL ES 3: ") + (version ? version : "none");
            return false;
        }
        m_Description = fmt::format("{} ({})", version, renderer ? renderer : "unknown renderer");
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &m_MaxTextureSize);
        GLint extensions = 0;
        glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
        for (GLint i = 0; i < extensions; ++i) {
            const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
            // OpenGL ES 3.0 can sample half-float textures, but drawing into them takes one of
            // these two extensions.
            if (e && (std::strcmp(e, "GL_EXT_color_buffer_half_float") == 0 ||
                      std::strcmp(e, "GL_EXT_color_buffer_float") == 0))
                m_HalfFloatTargets = true;
        }
        // The context's state as RenderState describes it, so the first
        // state set changes only what differs: front faces wind clockwise on
        // screen, as meshes of a left-handed world are authored.
        glFrontFace(GL_CW);
        glDisable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glDisable(GL_STENCIL_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // The GL calls above must say the same as RenderState's default values. If a default
        // changes there and not here, the cache claims a state the context does not have, and
        // SetRenderState skips the call that would set it.
        m_State = RenderState{};
        m_DepthTest = true;
        m_AppliedSrcAlpha = BlendFactor::One;
        m_AppliedDstAlpha = BlendFactor::Zero;
        m_AppliedOpAlpha = BlendOp::Add;
        m_AppliedCullFace = CullMode::Back;
        // Absent colours read as white, absent normals point back at the
        // viewer: what a shader expects of a mesh without them. These are
        // the context's, not any vertex array's.
        glVertexAttrib4f(GLuint(VertexAttribute::Color), 1, 1, 1, 1);
        glVertexAttrib3f(GLuint(VertexAttribute::Normal), 0, 0, -1);
        // This comes last and leaves the screen's frame buffer bound.
        SetScreenSize(width, height);
        return true;
    }

    // Readies a read: an empty handle means the screen, the area must not be empty and must lie
    // inside the target, and the error queue is emptied so that the caller can judge its own read.
    // The frame buffer stays bound for drawing as well, and the cache says so.
    bool BindForRead(TargetHandle target, PixelRect area)
    {
        GLuint framebuffer = m_ScreenFramebuffer;
        int width = m_ScreenWidth, height = m_ScreenHeight;
        if (target) {
            GlTarget* t = m_Targets.Get(target);
            if (!t || !t->color)
                return false;
            framebuffer = t->framebuffer;
            width = t->width;
            height = t->height;
        }
        if (area.x < 0 || area.y < 0 || area.width <= 0 || area.height <= 0 || area.x + area.width > width ||
            area.y + area.height > height)
            return false;
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        m_BoundFramebuffer = framebuffer;
        while (glGetError() != GL_NO_ERROR) {
        }
        return true;
    }

    // Index buffers bind to the bound vertex array: bind them outside any.
    void BindBuffer(const GlBuffer& b)
    {
        if (b.kind == BufferKind::Index)
            BindVertexArray(0);
        glBindBuffer(BindingOf(b.kind), b.name);
    }

    // Vertex arrays are bound through this function alone, which is what keeps m_BoundVertexArray
    // true.
    void BindVertexArray(GLuint name)
    {
        if (name != m_BoundVertexArray) {
            glBindVertexArray(name);
            m_BoundVertexArray = name;
        }
    }

    void DestroyScreen()
    {
        if (m_ScreenFramebuffer)
            glDeleteFramebuffers(1, &m_ScreenFramebuffer);
        if (m_ScreenColor)
            glDeleteRenderbuffers(1, &m_ScreenColor);
        if (m_ScreenDepth)
            glDeleteRenderbuffers(1, &m_ScreenDepth);
        // Zeroed names make a second call harmless and tell SetScreenSize that there is no screen.
        m_ScreenFramebuffer = m_ScreenColor = m_ScreenDepth = 0;
        m_BoundFramebuffer = ~0u;
    }

    // Making, filling or setting up a texture binds it to unit 0 for the
    // while; this puts back what draws bound there. Such work may happen
    // between two texture bindings of one draw (a render texture made or
    // given its filter as the second sampler is bound), which would
    // otherwise leave the first sampler reading the new texture.
    void RestoreUnit0()
    {
        glActiveTexture(GL_TEXTURE0);
        const GlTexture* bound = m_Textures.Get(m_Units[0]);
        glBindTexture(GL_TEXTURE_2D, bound ? bound->name : 0);
        if (!bound)
            m_Units[0] = {};
    }

    // Unit 0 must be active when this is called, and the caller has to end with RestoreUnit0,
    // because the texture is left bound there.
    void ApplySampler(const GlTexture& t, SamplerState s)
    {
        glBindTexture(GL_TEXTURE_2D, t.name);
        GLenum min = GL_LINEAR, mag = GL_LINEAR;
        const bool mipmaps = t.desc.mipmaps;
        // Bilinear reads one mipmap level and Trilinear blends the two nearest. The mipmap filters
        // may be used only on a texture that has a chain; without one it would be incomplete.
        switch (s.filter) {
        case FilterMode::Point:
            mag = GL_NEAREST;
            min = mipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST;
            break;
        case FilterMode::Bilinear: min = mipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR; break;
        case FilterMode::Trilinear: min = mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR; break;
        }
        // Depth texels are not filterable: a shader reads the nearest.
        if (IsDepthFormat(t.desc.format))
            min = mag = GL_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(min));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(mag));
        const GLint wrap = s.wrap == WrapMode::Repeat ? GL_REPEAT
            : s.wrap == WrapMode::Mirror             ? GL_MIRRORED_REPEAT
                                                     : GL_CLAMP_TO_EDGE;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    }
    // Fetches the driver's message for a program or a shader; the two kinds have separate GL
    // functions.
    static std::string InfoLog(GLuint object, bool program)
    {
        GLint length = 0;
        if (program)
            glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
        else
            glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
        // The length GL gives includes the closing zero, and may be 0 when there is no message.
        // One character at least is kept, so that the call below has room to write.
        std::string text(std::size_t(std::max(length, 1)), '\0');
        GLsizei written = 0;
        if (program)
            glGetProgramInfoLog(object, GLsizei(text.size()), &written, text.data());
        else
            glGetShaderInfoLog(object, GLsizei(text.size()), &written, text.data());
        text.resize(std::size_t(written));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\0'))
            text.pop_back();
        return text;
    }

    // Returns 0 on failure, with the stage and the driver's message in error and the shader
    // deleted. On success the caller has to delete the shader.
    static GLuint Compile(GLenum kind, std::string_view source, std::string& error)
    {
        GLuint shader = glCreateShader(kind);
        const char* text = source.data();
        // The length is passed because the source is a string_view, which need not end in a zero
        // byte.
        const GLint length = GLint(source.size());
        glShaderSource(shader, 1, &text, &length);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            error = std::string(kind == GL_VERTEX_SHADER ? "vertex: " : "fragment: ") + InfoLog(shader, false);
            glDeleteShader(shader);
            return 0;
        }
        return shader;
    }

    EGLDisplay m_Display = EGL_NO_DISPLAY;
    EGLContext m_Context = EGL_NO_CONTEXT;
    // A window's: its config and surface (none headless).
    EGLConfig m_Config = EGL_NO_CONFIG_KHR;
    EGLSurface m_Surface = EGL_NO_SURFACE;
    // At least one of the two is set after InitWindow. They are kept so that a lost surface can be
    // made again.
    PFNEGLCREATEPLATFORMWINDOWSURFACEPROC m_CreateWindowSurface = nullptr;
    PFNEGLCREATEPLATFORMWINDOWSURFACEEXTPROC m_CreateWindowSurfaceExt = nullptr;
    std::unique_ptr<PlatformWindow> m_Window;
    // The window's size at the last Present, 0 until the first; not the screen's size, which may
    // follow a frame later.
    int m_WindowWidth = 0, m_WindowHeight = 0;
    bool m_SwapFailed = false;
#if KW_HAVE_GLFW
    GLFWwindow* m_Glfw = nullptr;
#endif
    std::string m_Description;
    GLint m_MaxTextureSize = 0;
    int m_ScreenWidth = 0, m_ScreenHeight = 0;
    GLuint m_ScreenFramebuffer = 0, m_ScreenColor = 0, m_ScreenDepth = 0;
    // The value ~0u means unknown and forces the next bind. Zero would not do, since it names the
    // window's own frame buffer.
    GLuint m_BoundFramebuffer = ~0u;
    GLuint m_BoundVertexArray = 0;
    // What a uniform binding point holds, by GL name instead of handle. A size of 0 marks an empty
    // entry, because BindUniformBuffer refuses empty ranges.
    struct UniformBinding {
        GLuint buffer = 0;
        std::size_t offset = 0, bytes = 0;
    };
    UniformBinding m_UniformBindings[4];
    ProgramHandle m_CurrentProgram;
    // What the draws have bound on each unit. Unit 0 may differ for a moment while a texture is
    // made or filled.
    TextureHandle m_Units[16] = {};
    // What the context has: RenderState's fields as last applied, and the
    // parts a state leaves alone while off (alpha factors, depth test, the
    // cull face).
    RenderState m_State;
    BlendFactor m_AppliedSrcAlpha = BlendFactor::One, m_AppliedDstAlpha = BlendFactor::Zero;
    BlendOp m_AppliedOpAlpha = BlendOp::Add;
    bool m_DepthTest = true;
    CullMode m_AppliedCullFace = CullMode::Back;
    bool m_HalfFloatTargets = false;
    // The tables own the GL names. Callers hold handles, which are looked up on use, so a
    // destroyed resource is found missing instead of its reused name being touched.
    detail::HandleTable<TextureObject, GlTexture> m_Textures;
    detail::HandleTable<TargetObject, GlTarget> m_Targets;
    detail::HandleTable<BufferObject, GlBuffer> m_Buffers;
    detail::HandleTable<VertexArrayObject, GlVertexArray> m_VertexArrays;
    detail::HandleTable<ProgramObject, GLuint> m_Programs;
};

} // namespace

std::unique_ptr<GraphicsDevice> GraphicsDevice::CreateHeadless(int width, int height, std::string& error)
{
    auto device = std::make_unique<GlesDevice>();
    // If this fails, the device is destroyed on return, and its destructor releases whatever part
    // of the setup had succeeded.
    if (!device->InitHeadless(width, height, error))
        return nullptr;
    return device;
}

// Takes the window over: on success the device keeps it until it is destroyed, and on failure it
// is gone as well, so the caller cannot try another device on it.
std::unique_ptr<GraphicsDevice> GraphicsDevice::CreateForWindow(std::unique_ptr<PlatformWindow> window,
                                                                std::string& error)
{
    if (!window) {
        error = "no window";
        return nullptr;
    }
    auto device = std::make_unique<GlesDevice>();
    if (!device->InitWindow(std::move(window), error))
        return nullptr;
    return device;
}

std::unique_ptr<GraphicsDevice> GraphicsDevice::CreateWindowed(int width, int height, const std::string& title,
                                                               std::string& error)
{
    auto device = CreateForWindow(PlatformWindow::CreateX11(width, height, title, error), error);
#if KW_HAVE_GLFW
    // Where there is no X display (a desktop of another window system), or
    // its EGL cannot draw into one, GLFW may still open a window.
    if (!device) {
        // A fresh device is used, so nothing of the failed attempt is carried over; the first one
        // was destroyed already when CreateForWindow returned null.
        auto glfw = std::make_unique<GlesDevice>();
        std::string why;
        if (glfw->InitGlfw(width, height, title, why))
            return glfw;
        // When both ways fail, the caller gets both reasons in one message.
        error += "; " + why;
    }
#endif
    return device;
}

} // namespace Engine
