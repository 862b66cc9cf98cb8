// The GL device: OpenGL ES 3.0 on EGL's surfaceless platform (headless) or in
// a GLFW window. This file is the only one that calls GL.
#include "engine/core/Log.h"
#include "engine/io/Application.h"
#include "engine/render/Device.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace Engine {

// CreateProgram binds these names to the attribute numbers, so a shader has to declare its inputs
// with exactly these spellings to receive mesh data.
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
    // Reached only by a number outside the enum, such as one cast from stored data.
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

// Types without an entry become Other, which a caller can see in ProgramUniforms and which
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

// What is remembered of a texture: the size bounds later updates, and mipmaps decides both the
// filters and whether an update rebuilds the smaller levels.
struct GlTexture {
    GLuint name = 0;
    int width = 0, height = 0;
    bool mipmaps = false;
};

// A framebuffer drawing into a texture that it does not own. The depth renderbuffer is its own,
// and is 0 when none was asked for.
struct GlTarget {
    GLuint framebuffer = 0;
    GLuint depth = 0;
    int width = 0, height = 0;
};

struct GlBuffer {
    GLuint name = 0;
    bool index = false;
    // The bytes allocated in GL, which can be more than the last upload used.
    std::size_t capacity = 0;
    bool dynamic = false;
};

// Handles map to GL names through tables, so a handle from another device
// or one already destroyed finds nothing.
template <typename T>
class Table {
public:
    // Handles count up from 1, so 0 is free to mean none, and a number is not given out again
    // after its object is gone.
    std::uint32_t Add(T value)
    {
        const std::uint32_t h = m_Next++;
        m_Items.emplace(h, value);
        return h;
    }
    // The pointer stays good while other entries come and go, but not past the removal of its own.
    T* Get(std::uint32_t h)
    {
        auto it = m_Items.find(h);
        return it == m_Items.end() ? nullptr : &it->second;
    }
    // Copies the entry out before erasing it, so the caller still has the GL names it must delete.
    bool Remove(std::uint32_t h, T& out)
    {
        auto it = m_Items.find(h);
        if (it == m_Items.end())
            return false;
        out = it->second;
        m_Items.erase(it);
        return true;
    }
    std::unordered_map<std::uint32_t, T>& Items() { return m_Items; }

private:
    std::unordered_map<std::uint32_t, T> m_Items;
    std::uint32_t m_Next = 1;
};

// Mirrors part of GL's state, namely the bound framebuffer, the program and the texture units, to
// skip redundant calls. Any method that changes one of these in GL has to update the mirror as
// well, or a later bind is wrongly skipped.
class GlesDevice final : public GraphicsDevice {
public:
    // Also runs after a failed Init, so each part checks what was really created. GL objects go
    // first, while the context still exists, then the window or the EGL context.
    ~GlesDevice() override
    {
        // GL deletes names in whichever context is current, so this device's own must be current
        // before any delete.
        MakeCurrent();
        for (auto& [h, t] : m_Targets.Items()) {
            glDeleteFramebuffers(1, &t.framebuffer);
            glDeleteRenderbuffers(1, &t.depth);
        }
        for (auto& [h, t] : m_Textures.Items())
            glDeleteTextures(1, &t.name);
        for (auto& [h, b] : m_Buffers.Items())
            glDeleteBuffers(1, &b.name);
        for (auto& [h, p] : m_Programs.Items())
            glDeleteProgram(p);
        DestroyScreen();
        if (m_Window) {
            glfwDestroyWindow(m_Window);
            glfwTerminate();
        }
        if (m_Display != EGL_NO_DISPLAY) {
            // A context that is still current is only marked for deletion, so it is released
            // first.
            eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            if (m_Context != EGL_NO_CONTEXT)
                eglDestroyContext(m_Display, m_Context);
            eglTerminate(m_Display);
        }
    }

    // Makes a context with no window and no surface. There is then no default framebuffer, and
    // everything is drawn into the one SetScreenSize creates. On failure error holds the reason
    // and the destructor cleans up.
    bool InitHeadless(int width, int height, std::string& error)
    {
        // An extension function, which has to be looked up at run time.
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
            // Nothing was initialised, so the destructor must find no display to terminate.
            m_Display = EGL_NO_DISPLAY;
            return false;
        }
        if (!eglBindAPI(EGL_OPENGL_ES_API)) {
            error = "EGL cannot bind OpenGL ES";
            return false;
        }
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
        // No config is chosen, as there is no surface for it to match; colour and depth formats
        // are set on the renderbuffers instead.
        m_Context = eglCreateContext(m_Display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (m_Context == EGL_NO_CONTEXT) {
            error = fmt::format("no OpenGL ES 3.0 context (EGL error 0x{:x})", eglGetError());
            return false;
        }
        if (!eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_Context)) {
            error = fmt::format("cannot make the context current (EGL error 0x{:x})", eglGetError());
            return false;
        }
        return InitGL(width, height, error);
    }

    // Makes the context through GLFW, again as OpenGL ES 3.0 over EGL, so both ways of starting
    // end in the same InitGL. The EGL members stay empty, as GLFW owns the context.
    bool InitWindow(int width, int height, const std::string& title, std::string& error)
    {
        if (!glfwInit()) {
            error = "GLFW cannot start (no display?)";
            return false;
        }
        glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_ES_API);
        glfwWindowHint(GLFW_CONTEXT_CREATION_API, GLFW_EGL_CONTEXT_API);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
        m_Window = glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
        if (!m_Window) {
            const char* why = nullptr;
            glfwGetError(&why);
            error = std::string("no window: ") + (why ? why : "unknown reason");
            // The destructor terminates GLFW only if there is a window, so this path has to do it
            // itself.
            glfwTerminate();
            return false;
        }
        glfwMakeContextCurrent(m_Window);
        // Swapping does not wait for the display's refresh, so Present does not set the frame
        // rate.
        glfwSwapInterval(0);
        // Called from glfwPollEvents in Present, on the main thread; the
        // scripts hear the change at the start of the next frame.
        glfwSetWindowFocusCallback(m_Window, [](GLFWwindow*, int focused) {
            Application::ReportFocus(focused == GLFW_TRUE);
        });
        return InitGL(width, height, error);
    }

    bool IsNull() const override { return false; }
    std::string Description() const override { return m_Description; }
    int MaxTextureSize() const override { return m_MaxTextureSize; }

    // The screen is an off-screen framebuffer in both modes, which lets ReadPixels work alike with
    // and without a window; Present copies it to the window. A change of size throws the old
    // contents away.
    void SetScreenSize(int width, int height) override
    {
        // A size of zero would make the framebuffer incomplete, so each side is at least 1.
        width = std::max(width, 1);
        height = std::max(height, 1);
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
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_ScreenDepth);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            Log::Error("Graphics device: the screen frame buffer is incomplete");
        // The new framebuffer was bound directly above, so the mirror is brought in line.
        m_BoundFramebuffer = m_ScreenFramebuffer;
    }
    int ScreenWidth() const override { return m_ScreenWidth; }
    int ScreenHeight() const override { return m_ScreenHeight; }

    // Returns 0 with a reason in error when the size is out of range or memory runs out. With null
    // pixels the storage is made but left undefined, which suits a texture that will be drawn
    // into.
    TextureHandle CreateTexture(int width, int height, const Color32* pixels, bool mipmaps,
                                std::string* error) override
    {
        if (width <= 0 || height <= 0 || width > m_MaxTextureSize || height > m_MaxTextureSize) {
            if (error)
                *error = fmt::format("a {}x{} texture is beyond the device's limit of {}x{}", width, height,
                                     m_MaxTextureSize, m_MaxTextureSize);
            return 0;
        }
        GlTexture t{0, width, height, mipmaps};
        glGenTextures(1, &t.name);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, t.name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        if (glGetError() == GL_OUT_OF_MEMORY) {
            glDeleteTextures(1, &t.name);
            if (error)
                *error = fmt::format("out of memory for a {}x{} texture", width, height);
            return 0;
        }
        // Smaller levels are computed from the first one, so there is nothing to build them from
        // without pixels.
        if (mipmaps && pixels)
            glGenerateMipmap(GL_TEXTURE_2D);
        const TextureHandle h = m_Textures.Add(t);
        // GL's own default filter expects mipmaps, and a texture without them would count as
        // incomplete and sample as black, so a sampler is set at once.
        ApplySampler(t, SamplerState{});
        // The uploads above went through unit 0 and left this texture bound there.
        m_Units[0] = h;
        ++m_Stats.textureUploads;
        return h;
    }

    // Replaces a rectangle of the first level. An unknown handle, null pixels, or an area that is
    // empty or reaches outside the texture is ignored without a message.
    void UpdateTexture(TextureHandle texture, PixelRect area, const Color32* pixels) override
    {
        GlTexture* t = m_Textures.Get(texture);
        if (!t || !pixels || area.width <= 0 || area.height <= 0 || area.x < 0 || area.y < 0 ||
            area.x + area.width > t->width || area.y + area.height > t->height)
            return;
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, t->name);
        m_Units[0] = texture;
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, area.x, area.y, area.width, area.height, GL_RGBA, GL_UNSIGNED_BYTE,
                        pixels);
        // The smaller levels still show the old pixels until they are rebuilt. The whole chain is
        // redone even for a small area.
        if (t->mipmaps)
            glGenerateMipmap(GL_TEXTURE_2D);
        ++m_Stats.textureUploads;
    }

    void SetSampler(TextureHandle texture, SamplerState sampler) override
    {
        if (GlTexture* t = m_Textures.Get(texture)) {
            // ApplySampler binds to whichever unit is active, so unit 0 is chosen first and its
            // mirror updated to match.
            glActiveTexture(GL_TEXTURE0);
            m_Units[0] = texture;
            ApplySampler(*t, sampler);
        }
    }

    void DestroyTexture(TextureHandle texture) override
    {
        GlTexture t;
        if (m_Textures.Remove(texture, t)) {
            glDeleteTextures(1, &t.name);
            // GL unbinds a deleted texture from its units, and the mirror has to follow.
            for (auto& u : m_Units)
                if (u == texture)
                    u = 0;
        }
    }

    // Wraps an existing texture for drawing; the caller still owns and destroys it. An unknown
    // texture or an incomplete framebuffer gives 0, which elsewhere stands for the screen, so the
    // result needs checking.
    TargetHandle CreateTarget(TextureHandle color, int width, int height, int depthBits) override
    {
        GlTexture* t = m_Textures.Get(color);
        if (!t)
            return 0;
        GlTarget target{0, 0, width, height};
        glGenFramebuffers(1, &target.framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        m_BoundFramebuffer = target.framebuffer;
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->name, 0);
        // Any positive number of bits gets the same 24-bit depth with 8-bit stencil; zero or less
        // gets no depth buffer at all.
        if (depthBits > 0) {
            glGenRenderbuffers(1, &target.depth);
            glBindRenderbuffer(GL_RENDERBUFFER, target.depth);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, target.depth);
        }
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            Log::Error(fmt::format("Graphics device: a {}x{} render target is incomplete", width, height));
            glDeleteFramebuffers(1, &target.framebuffer);
            glDeleteRenderbuffers(1, &target.depth);
            return 0;
        }
        return m_Targets.Add(target);
    }

    // Leaves the colour texture alive, since the target only borrowed it.
    void DestroyTarget(TargetHandle target) override
    {
        GlTarget t;
        if (m_Targets.Remove(target, t)) {
            // Deleting the bound framebuffer makes GL fall back to 0. The mirror gets a value no
            // framebuffer has, so the next BeginTarget is sure to bind.
            if (m_BoundFramebuffer == t.framebuffer)
                m_BoundFramebuffer = ~0u;
            glDeleteFramebuffers(1, &t.framebuffer);
            // The depth name may be 0 here, which GL ignores.
            glDeleteRenderbuffers(1, &t.depth);
        }
    }

    // Null data only reserves the bytes. The binding left behind does not matter, because Draw and
    // UpdateBuffer bind the buffers they need.
    BufferHandle CreateBuffer(bool index, std::size_t bytes, const void* data, bool dynamic) override
    {
        GlBuffer b{0, index, bytes, dynamic};
        glGenBuffers(1, &b.name);
        const GLenum kind = index ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
        glBindBuffer(kind, b.name);
        glBufferData(kind, GLsizeiptr(bytes), data, dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        return m_Buffers.Add(b);
    }

    // Writes from the start of the buffer and keeps the handle. Bytes beyond the new data keep
    // their old contents, so a draw must stay within what was last written.
    void UpdateBuffer(BufferHandle buffer, std::size_t bytes, const void* data) override
    {
        GlBuffer* b = m_Buffers.Get(buffer);
        if (!b)
            return;
        const GLenum kind = b->index ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
        glBindBuffer(kind, b->name);
        if (bytes > b->capacity) {
            // At least doubles, so a mesh that grows a little each frame rarely reallocates: from
            // 1000, a request for 1200 gives 2000 and one for 5000 gives 5000. The old contents
            // are lost, which is harmless as the caller supplies everything from byte 0.
            b->capacity = std::max(bytes, b->capacity * 2);
            glBufferData(kind, GLsizeiptr(b->capacity), nullptr, b->dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        }
        if (bytes)
            glBufferSubData(kind, 0, GLsizeiptr(bytes), data);
    }

    void DestroyBuffer(BufferHandle buffer) override
    {
        GlBuffer b;
        if (m_Buffers.Remove(buffer, b))
            glDeleteBuffers(1, &b.name);
    }

    // Compiles both stages and links them. On failure it returns 0, frees whatever was made and
    // leaves the driver's log in error, headed by the stage that failed.
    ProgramHandle CreateProgram(std::string_view vertex, std::string_view fragment, std::string& error) override
    {
        GLuint vs = Compile(GL_VERTEX_SHADER, vertex, error);
        if (!vs)
            return 0;
        GLuint fs = Compile(GL_FRAGMENT_SHADER, fragment, error);
        if (!fs) {
            glDeleteShader(vs);
            return 0;
        }
        GLuint program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        // Every program gets attribute number a at location a, so Draw can set up a mesh without
        // knowing the shader. Locations take effect at linking, so this must come first.
        for (int a = 0; a < VERTEX_ATTRIBUTE_COUNT; ++a)
            glBindAttribLocation(program, GLuint(a), VertexAttributeName(VertexAttribute(a)));
        glLinkProgram(program);
        // The linked program no longer needs the shader objects; GL frees them once nothing has
        // them attached.
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            error = "link: " + InfoLog(program, true);
            glDeleteProgram(program);
            return 0;
        }
        return m_Programs.Add(program);
    }

    void DestroyProgram(ProgramHandle program) override
    {
        GLuint name;
        if (m_Programs.Remove(program, name)) {
            // With no current program, SetUniform and Draw do nothing until UseProgram picks
            // another.
            if (m_CurrentProgram == program)
                m_CurrentProgram = 0;
            glDeleteProgram(name);
        }
    }

    // Lists what the linker kept: a uniform the shader declares but never uses can be absent. An
    // unknown handle gives an empty list.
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
            std::string uniform(text, std::size_t(length));
            // GL reports an array by its first element. Cutting the suffix turns "bones[0]" into
            // "bones", the name used in the source, while the location below is still asked for
            // with the full name.
            if (uniform.ends_with("[0]"))
                uniform.resize(uniform.size() - 3);
            all.push_back({uniform, FromGL(type), glGetUniformLocation(*name, text)});
        }
        return all;
    }

    // Makes a target current, with handle 0 for the screen, then sets the viewport and clears if
    // asked. An unknown handle returns early and leaves the previous target in place.
    void BeginTarget(TargetHandle target, PixelRect viewport, const ClearRequest& clear) override
    {
        GLuint framebuffer = m_ScreenFramebuffer;
        if (target) {
            GlTarget* t = m_Targets.Get(target);
            if (!t)
                return;
            framebuffer = t->framebuffer;
        }
        // Relies on the mirror, so any code that binds a framebuffer elsewhere must record it.
        if (framebuffer != m_BoundFramebuffer) {
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            m_BoundFramebuffer = framebuffer;
        }
        glViewport(viewport.x, viewport.y, viewport.width, viewport.height);
        if (clear.color || clear.depth) {
            // Clears obey the scissor: limit them to the viewport.
            glEnable(GL_SCISSOR_TEST);
            glScissor(viewport.x, viewport.y, viewport.width, viewport.height);
            GLbitfield bits = 0;
            if (clear.color) {
                glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
                glClearColor(clear.colorValue.r, clear.colorValue.g, clear.colorValue.b, clear.colorValue.a);
                bits |= GL_COLOR_BUFFER_BIT;
            }
            if (clear.depth) {
                // A depth clear obeys the depth mask, which the last SetRenderState may have
                // turned off; the clear would then do nothing.
                glDepthMask(GL_TRUE);
                m_State.zWrite = true;
                // 1 is the far end of the depth range, so the first surface drawn passes a Less
                // test.
                glClearDepthf(1.0f);
                bits |= GL_DEPTH_BUFFER_BIT;
            }
            glClear(bits);
            // A scissor set before a clear does not survive it, so SetScissor has to come after
            // BeginTarget.
            glDisable(GL_SCISSOR_TEST);
        }
    }

    // Limits drawing to an area in the target's pixels, or lifts the limit when given null.
    void SetScissor(const PixelRect* area) override
    {
        if (area) {
            glEnable(GL_SCISSOR_TEST);
            // GL rejects a negative size and would keep the previous rectangle. Zero is valid and
            // lets nothing through, which is right for an empty intersection.
            glScissor(area->x, area->y, std::max(area->width, 0), std::max(area->height, 0));
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
    }

    // Sets all the fixed state on each call, so the outcome does not depend on what was drawn
    // before.
    void SetRenderState(const RenderState& s) override
    {
        if (s.blend) {
            glEnable(GL_BLEND);
            glBlendFunc(ToGL(s.srcBlend), ToGL(s.dstBlend));
        } else {
            glDisable(GL_BLEND);
        }
        // GL writes depth only while the depth test is enabled. Always may therefore switch the
        // test off only when nothing is to be written; with zWrite the test stays on and passes
        // everything.
        if (s.zTest == CompareFunction::Always && !s.zWrite) {
            glDisable(GL_DEPTH_TEST);
        } else {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(ToGL(s.zTest));
        }
        glDepthMask(s.zWrite ? GL_TRUE : GL_FALSE);
        if (s.cull == CullMode::Off) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(s.cull == CullMode::Back ? GL_BACK : GL_FRONT);
        }
        m_State = s;
    }

    // Must come before SetUniform, as GL stores uniforms in the current program. An unknown handle
    // selects no program, and later draws are skipped.
    void UseProgram(ProgramHandle program) override
    {
        if (program == m_CurrentProgram)
            return;
        GLuint* name = m_Programs.Get(program);
        glUseProgram(name ? *name : 0);
        m_CurrentProgram = name ? program : 0;
    }

    // Sets count consecutive elements from v. A location of -1, given for a uniform the program
    // does not have, is skipped, so callers need not test for it.
    void SetUniform(int location, UniformType type, const float* v, int count) override
    {
        if (location < 0 || !m_CurrentProgram)
            return;
        switch (type) {
        case UniformType::Float: glUniform1fv(location, count, v); break;
        case UniformType::Vec2: glUniform2fv(location, count, v); break;
        case UniformType::Vec3: glUniform3fv(location, count, v); break;
        case UniformType::Vec4: glUniform4fv(location, count, v); break;
        // No transposing, so matrices must come in column by column.
        case UniformType::Mat4: glUniformMatrix4fv(location, count, GL_FALSE, v); break;
        // Integers and samplers cannot be set from floats; they go through SetUniformInt.
        default: break;
        }
    }

    // Also how a sampler is pointed at a texture: the value is the unit number given to
    // BindTexture.
    void SetUniformInt(int location, int value) override
    {
        if (location >= 0 && m_CurrentProgram)
            glUniform1i(location, value);
    }

    // Binds by unit and skips the call if the mirror says the texture is already there. An unknown
    // handle unbinds the unit, so a destroyed texture is not drawn by accident.
    void BindTexture(int unit, TextureHandle texture) override
    {
        if (unit < 0 || unit >= int(std::size(m_Units)) || m_Units[unit] == texture)
            return;
        GlTexture* t = m_Textures.Get(texture);
        // Leaves this unit active, which is why the upload methods select unit 0 again before they
        // bind.
        glActiveTexture(GL_TEXTURE0 + GLenum(unit));
        glBindTexture(GL_TEXTURE_2D, t ? t->name : 0);
        m_Units[unit] = t ? texture : 0;
    }

    // Draws triangles with the current target, state, program and textures. The first and count
    // arguments are in indices when there is an index buffer and in vertices otherwise. An unknown
    // vertex buffer, a zero count or no program draws nothing.
    void Draw(BufferHandle vertices, const VertexLayout& layout, BufferHandle indices, bool index32,
              std::uint32_t first, std::uint32_t count) override
    {
        GlBuffer* vb = m_Buffers.Get(vertices);
        if (!vb || count == 0 || !m_CurrentProgram)
            return;
        // Each attribute pointer set below captures the buffer bound at that moment, so this has
        // to come first.
        glBindBuffer(GL_ARRAY_BUFFER, vb->name);
        for (int a = 0; a < VERTEX_ATTRIBUTE_COUNT; ++a) {
            const auto& slot = layout.slots[a];
            // A stride of 0 marks an attribute the mesh lacks. Its array must be switched off, or
            // GL would go on reading through a pointer left by an earlier mesh.
            if (!slot.stride) {
                glDisableVertexAttribArray(GLuint(a));
                continue;
            }
            glEnableVertexAttribArray(GLuint(a));
            // With a buffer bound, GL takes this pointer argument as a byte offset into it.
            const void* at = reinterpret_cast<const void*>(std::uintptr_t(slot.offset));
            switch (VertexAttribute(a)) {
            case VertexAttribute::Position:
            case VertexAttribute::Normal: glVertexAttribPointer(GLuint(a), 3, GL_FLOAT, GL_FALSE, GLsizei(slot.stride), at); break;
            case VertexAttribute::TexCoord0:
            case VertexAttribute::TexCoord1: glVertexAttribPointer(GLuint(a), 2, GL_FLOAT, GL_FALSE, GLsizei(slot.stride), at); break;
            case VertexAttribute::Color:
                // Four bytes scaled to 0 to 1, so 255 reads as 1.0 in the shader.
                glVertexAttribPointer(GLuint(a), 4, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(slot.stride), at);
                break;
            // Tangents, bone weights and bone indices are four floats each; the indices too arrive
            // in the shader as floats.
            default: glVertexAttribPointer(GLuint(a), 4, GL_FLOAT, GL_FALSE, GLsizei(slot.stride), at); break;
            }
        }
        // Absent colours read as white, absent normals point back at the
        // viewer: what a shader expects of a mesh without them.
        if (!layout.slots[int(VertexAttribute::Color)].stride)
            glVertexAttrib4f(GLuint(VertexAttribute::Color), 1, 1, 1, 1);
        if (!layout.slots[int(VertexAttribute::Normal)].stride)
            glVertexAttrib3f(GLuint(VertexAttribute::Normal), 0, 0, -1);
        if (GlBuffer* ib = m_Buffers.Get(indices)) {
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib->name);
            // GL wants the start as a byte offset: first 300 is byte 600 with 16-bit indices and
            // 1200 with 32-bit ones.
            const std::size_t size = index32 ? 4 : 2;
            glDrawElements(GL_TRIANGLES, GLsizei(count), index32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                           reinterpret_cast<const void*>(std::uintptr_t(first * size)));
        } else {
            glDrawArrays(GL_TRIANGLES, GLint(first), GLsizei(count));
        }
        ++m_Stats.drawCalls;
        m_Stats.triangles += count / 3;
    }

    // Blocks until the GPU has completed everything issued so far.
    void Finish() override { glFinish(); }

    // Copies an area of a target, or of the screen for handle 0, into pixels, starting with the
    // bottom row as GL does. It waits for pending drawing, so it is slow in the middle of a frame.
    bool ReadPixels(TargetHandle target, PixelRect area, std::vector<Color32>& pixels) override
    {
        GLuint framebuffer = m_ScreenFramebuffer;
        int width = m_ScreenWidth, height = m_ScreenHeight;
        if (target) {
            GlTarget* t = m_Targets.Get(target);
            if (!t)
                return false;
            framebuffer = t->framebuffer;
            width = t->width;
            height = t->height;
        }
        // Pixels outside the framebuffer would come back undefined, so such an area is refused,
        // and pixels keeps its old contents.
        if (area.x < 0 || area.y < 0 || area.width <= 0 || area.height <= 0 || area.x + area.width > width ||
            area.y + area.height > height)
            return false;
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        // The target that was being drawn to is no longer bound; the next BeginTarget sees the
        // difference and binds it again.
        m_BoundFramebuffer = framebuffer;
        pixels.resize(std::size_t(area.width) * std::size_t(area.height));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(area.x, area.y, area.width, area.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return glGetError() == GL_NO_ERROR;
    }

    // Copies the screen to the window, swaps and handles input events. Returns false once the user
    // asks to close the window; without a window there is nothing to show and the answer is true.
    bool Present() override
    {
        if (!m_Window)
            return true;
        int w = 0, h = 0;
        // Asked each time, because the window can be resized and its size in pixels can differ
        // from the screen's. The blit stretches to fit.
        glfwGetFramebufferSize(m_Window, &w, &h);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_ScreenFramebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // A blit obeys the scissor, so one left on by the last draw would copy only part of the
        // picture.
        glDisable(GL_SCISSOR_TEST);
        glBlitFramebuffer(0, 0, m_ScreenWidth, m_ScreenHeight, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        // Sets the read and draw bindings back to one framebuffer, which is the state the mirror
        // can describe.
        glBindFramebuffer(GL_FRAMEBUFFER, m_ScreenFramebuffer);
        m_BoundFramebuffer = m_ScreenFramebuffer;
        glfwSwapBuffers(m_Window);
        glfwPollEvents();
        return !glfwWindowShouldClose(m_Window);
    }

    // Does nothing while neither a window nor a context exists, as happens when a device whose
    // Init failed is destroyed.
    void MakeCurrent() override
    {
        if (m_Window)
            glfwMakeContextCurrent(m_Window);
        else if (m_Display != EGL_NO_DISPLAY && m_Context != EGL_NO_CONTEXT)
            eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_Context);
    }

private:
    // The part both ways of starting share; it needs a current context. The texture limit is read
    // here, before any CreateTexture can compare against it.
    bool InitGL(int width, int height, std::string& error)
    {
        const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        // GL gives null when no context is current. Comparing 11 characters accepts 3.0 and later
        // 3.x versions alike.
        if (!version || std::strncmp(version, "OpenGL ES 3", 11) != 0) {
            error = std::string("the context is not OpenGL ES 3: ") + (version ? version : "none");
            return false;
        }
        m_Description = fmt::format("{} ({})", version, renderer ? renderer : "unknown renderer");
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &m_MaxTextureSize);
        // Front faces wind clockwise on screen, as meshes of a left-handed
        // world are authored.
        glFrontFace(GL_CW);
        SetScreenSize(width, height);
        return true;
    }

    // Can be called with nothing created, and twice in a row, since names are reset to 0 after
    // deletion.
    void DestroyScreen()
    {
        if (m_ScreenFramebuffer)
            glDeleteFramebuffers(1, &m_ScreenFramebuffer);
        if (m_ScreenColor)
            glDeleteRenderbuffers(1, &m_ScreenColor);
        if (m_ScreenDepth)
            glDeleteRenderbuffers(1, &m_ScreenDepth);
        m_ScreenFramebuffer = m_ScreenColor = m_ScreenDepth = 0;
        // GL may hand out the same name for the next framebuffer, so the mirror must not keep the
        // old one.
        m_BoundFramebuffer = ~0u;
    }

    // Sets filtering and wrapping on the texture itself. Callers select unit 0 beforehand and
    // record the texture there.
    void ApplySampler(const GlTexture& t, SamplerState s)
    {
        glBindTexture(GL_TEXTURE_2D, t.name);
        GLenum min = GL_LINEAR, mag = GL_LINEAR;
        switch (s.filter) {
        case FilterMode::Point:
            mag = GL_NEAREST;
            // Filters that read mipmaps are chosen only if the texture has them; otherwise it
            // would be incomplete and sample as black. Magnifying uses the first level alone, so
            // mag has no such variants.
            min = t.mipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST;
            break;
        case FilterMode::Bilinear: min = t.mipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR; break;
        // Trilinear blends the two nearest levels where Bilinear picks one, which hides the seams
        // between them. Without mipmaps the two are the same.
        case FilterMode::Trilinear: min = t.mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR; break;
        }
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(min));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(mag));
        const GLint wrap = s.wrap == WrapMode::Repeat ? GL_REPEAT
            : s.wrap == WrapMode::Mirror             ? GL_MIRRORED_REPEAT
                                                     : GL_CLAMP_TO_EDGE;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    }

    // Fetches the driver's message for a program or a shader, which GL keeps behind separate
    // calls.
    static std::string InfoLog(GLuint object, bool program)
    {
        GLint length = 0;
        if (program)
            glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
        else
            glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
        // The length GL gives counts the closing zero and is 0 when there is no log; one character
        // at least keeps the call valid.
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

    // Returns 0 on failure, with the stage's name and the log in error and the shader already
    // deleted.
    static GLuint Compile(GLenum kind, std::string_view source, std::string& error)
    {
        GLuint shader = glCreateShader(kind);
        const char* text = source.data();
        // A string_view need not end in a zero, so the length is passed along.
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

    // Used in headless mode only; with a window both EGL members stay empty, and the destructor
    // and MakeCurrent tell the modes apart by that.
    EGLDisplay m_Display = EGL_NO_DISPLAY;
    EGLContext m_Context = EGL_NO_CONTEXT;
    GLFWwindow* m_Window = nullptr;
    std::string m_Description;
    GLint m_MaxTextureSize = 0;
    int m_ScreenWidth = 0, m_ScreenHeight = 0;
    GLuint m_ScreenFramebuffer = 0, m_ScreenColor = 0, m_ScreenDepth = 0;
    // The GL name bound last, not a handle. The value ~0u means unknown and forces the next bind.
    GLuint m_BoundFramebuffer = ~0u;
    // A handle, not a GL name; 0 means no usable program.
    ProgramHandle m_CurrentProgram = 0;
    // The texture handle on each unit, 0 for none. BindTexture refuses units beyond this array.
    TextureHandle m_Units[16] = {};
    RenderState m_State;
    Table<GlTexture> m_Textures;
    Table<GlTarget> m_Targets;
    Table<GlBuffer> m_Buffers;
    Table<GLuint> m_Programs;
};

} // namespace

// If starting fails the half-made device is destroyed on return, which releases what it had
// acquired, and error says why.
std::unique_ptr<GraphicsDevice> GraphicsDevice::CreateHeadless(int width, int height, std::string& error)
{
    auto device = std::make_unique<GlesDevice>();
    if (!device->InitHeadless(width, height, error))
        return nullptr;
    return device;
}

// Fails in the same way as CreateHeadless: null, with the reason in error.
std::unique_ptr<GraphicsDevice> GraphicsDevice::CreateWindowed(int width, int height, const std::string& title,
                                                               std::string& error)
{
    auto device = std::make_unique<GlesDevice>();
    if (!device->InitWindow(width, height, title, error))
        return nullptr;
    return device;
}

} // namespace Engine
