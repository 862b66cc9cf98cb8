// A UI frame drawn through the canvas against a hand-written OpenGL ES 3
// loop, on the headless GL device (Mesa's software rasterizer here, so the
// pixels' cost is in both sides of each pair). Three forms:
//
// - Static: 2,000 images from 10 textures and 200 text labels that never
//   change.
// - Moving: the same, with one image moving every frame.
// - Scrolled: a masked list of 60 rows (a background, an icon and a label
//   each) over a panel, scrolled every frame, so every row moves.
//
// The hand-written side does what a skilled hand would: all vertices in one
// buffer, a range per texture drawn in one call each, and the vertices of
// what moved rewritten in place. It draws with the same shader work as the
// canvas's built-in material (the same vertex and fragment stages). After
// the timed frames both sides draw one frame of an agreed state and compare
// the pixels they read back.
#include "kwbench.h"
#include "HeadlessDevice.h"

#include "engine/core/Log.h"
#include "engine/render/Camera.h"
#include "engine/render/Device.h"
#include "engine/render/Font.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/runtime/Time.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/TextLabel.h"
#include "engine/ui/UIRect.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace Engine;

constexpr int WIDTH = 1280, HEIGHT = 720;
constexpr int TEXTURES = 10;

enum class Form { Static, Moving, Scrolled };

// One thing drawn: an image of a texture, or a label (texture -1), its
// rectangle's centre in its parent's space (canvas space for the top
// level), its size, and for list rows the row it belongs to.
struct Item {
    int texture;
    Vector2 center, size;
    std::string text;
    int row = -1;
};

struct Scene {
    std::vector<std::shared_ptr<Texture>> textures;
    std::vector<Item> items;
    int mover = -1; // the item that moves in the moving form
    std::optional<Rect> mask; // canvas space, clipping the rows
};

constexpr int ROWS = 60;
constexpr float ROW_HEIGHT = 40.0f, PANEL = 600.0f;

std::vector<std::shared_ptr<Texture>> Textures()
{
    std::vector<std::shared_ptr<Texture>> textures;
    for (int t = 0; t < TEXTURES; ++t) {
        std::vector<Color32> pixels;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                pixels.push_back(((x / 8 + y / 8) % 2) ? Color32(std::uint8_t(25 * t), 200, 255 - 20 * t, 255)
                                                       : Color32(255, std::uint8_t(20 * t), 40, 200));
        textures.push_back(std::make_shared<Texture>("icon" + std::to_string(t), 64, 64, std::move(pixels)));
    }
    return textures;
}

// Icons in a 50 x 40 grid over the upper screen, their textures taken in
// turn, so neighbours differ; labels in a 20 x 10 grid below, Latin and
// Chinese in turn. Or the list: a panel, and rows whose centres are in the
// space of the list's content (which scrolls).
Scene MakeScene(Form form)
{
    Scene s;
    s.textures = Textures();
    if (form != Form::Scrolled) {
        for (int i = 0; i < 2'000; ++i) {
            const float x = -WIDTH / 2.0f + 2.0f + float(i % 50) * 25.6f, y = HEIGHT / 2.0f - 16.0f - float(i / 50) * 13.5f;
            s.items.push_back({i % TEXTURES, {x + 11.0f, y + 6.0f}, {22.0f, 12.0f}, {}});
        }
        for (int i = 0; i < 200; ++i) {
            const float x = -WIDTH / 2.0f + float(i % 20) * 64.0f, y = -HEIGHT / 2.0f + 2.0f + float(i / 20) * 16.0f;
            s.items.push_back({-1, {x + 31.0f, y + 7.5f}, {62.0f, 15.0f}, i % 2 ? "物品 " + std::to_string(i) : "Item " + std::to_string(i)});
        }
        if (form == Form::Moving)
            s.mover = 1'234;
        return s;
    }
    s.items.push_back({0, {0, 0}, {PANEL, PANEL}, {}}); // the panel
    s.mask = Rect{-PANEL / 2, -PANEL / 2, PANEL, PANEL};
    for (int r = 0; r < ROWS; ++r) {
        const float y = PANEL / 2 - ROW_HEIGHT / 2 - float(r) * ROW_HEIGHT;
        s.items.push_back({1 + r % 2, {0, y}, {PANEL - 20, ROW_HEIGHT - 4}, {}, r});
        s.items.push_back({3 + r % 5, {-PANEL / 2 + 40, y}, {32, 32}, {}, r});
        s.items.push_back({-1, {40, y}, {400, 24}, r % 3 ? "Row " + std::to_string(r) : "第 " + std::to_string(r) + " 行", r});
    }
    return s;
}

// What moves at phase p (0 to 39): the mover by up to 3 pixels sideways
// (into the gap beside it), the list's content by p pixels up.
float MoverShift(int phase) { return float(phase % 4); }
float Scroll(int phase) { return float(phase); }
constexpr int CHECKED_PHASE = 27;

std::uint64_t PixelsSum(const std::vector<Color32>& pixels)
{
    return KwChecksum(pixels.data(), pixels.size() * sizeof(Color32));
}

bool UseDevice(benchmark::State& state)
{
    return kwbench_render::UseHeadlessDevice(state, WIDTH, HEIGHT);
}

const char* FormName(Form form)
{
    return form == Form::Static ? "CanvasFrameStatic" : form == Form::Moving ? "CanvasFrameOneMoving" : "CanvasFrameScrolledList";
}

// ---- the project's side ------------------------------------------------------

void CanvasFrame(benchmark::State& state, Form form)
{
    if (!UseDevice(state))
        return;
    FrameLoop::Reset();
    const Scene scene = MakeScene(form);
    SceneObject* canvas = SceneObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
    auto place = [&](SceneObject* parent, const Item& item) {
        SceneObject* o = SceneObject::Create("UI");
        o->GetTransform().SetParent(&parent->GetTransform(), false);
        auto* rect = o->AddComponent<UIRect>();
        rect->SetSizeDelta(item.size);
        rect->SetAnchoredPosition(item.center);
        return o;
    };
    std::vector<std::shared_ptr<Sprite>> sprites;
    for (const auto& t : scene.textures)
        sprites.push_back(Sprite::Create(t, {0, 0, 64, 64}, {0.5f, 0.5f}));
    SceneObject* content = nullptr;
    std::vector<SceneObject*> objects;
    for (const Item& item : scene.items) {
        SceneObject* parent = canvas;
        if (item.row >= 0) {
            if (!content) {
                objects.back()->AddComponent<RectMask2D>();
                content = place(objects.back(), {-1, {0, 0}, {PANEL, PANEL}, {}});
            }
            parent = content;
        }
        SceneObject* o = place(parent, item);
        objects.push_back(o);
        if (item.texture >= 0) {
            o->AddComponent<Image>()->SetSprite(sprites[std::size_t(item.texture)]);
            continue;
        }
        auto* label = o->AddComponent<TextLabel>();
        label->fontSize = 12;
        label->alignment = int(TextAnchor::MiddleCenter);
        label->SetText(item.text);
    }
    auto setPhase = [&](int phase) {
        if (scene.mover >= 0) {
            const Item& m = scene.items[std::size_t(scene.mover)];
            objects[std::size_t(scene.mover)]->GetComponent<UIRect>()->SetAnchoredPosition(
                {m.center.x + MoverShift(phase), m.center.y});
        }
        if (content)
            content->GetComponent<UIRect>()->SetAnchoredPosition({0, Scroll(phase)});
    };
    Canvas::ForceUpdateCanvases();
    GraphicsDevice& device = GraphicsDevice::Current();
    Graphics::RenderFrame();
    device.Finish();
    int frame = 0;
    for (auto _ : state) {
        setPhase(++frame % 40);
        Graphics::RenderFrame();
        device.Finish();
    }
    setPhase(CHECKED_PHASE);
    Graphics::RenderFrame();
    std::vector<Color32> pixels;
    device.ReadPixels({}, {0, 0, WIDTH, HEIGHT}, pixels);
    KwCheck(state, FormName(form), PixelsSum(pixels));
    state.counters["draws"] = double(Graphics::LastFrameStats().drawCalls);
    FrameLoop::Reset();
}

// ---- the hand-written side ----------------------------------------------------

struct PlainGL {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    GLuint framebuffer = 0, color = 0, depth = 0, program = 0;
    GLint viewProjection = -1, model = -1, st = -1, tint = -1, sampler = -1;

    bool Open(std::string& why)
    {
        auto get = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        display = get ? get(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr) : EGL_NO_DISPLAY;
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_ES_API)) {
            why = "no surfaceless EGL display";
            return false;
        }
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
        context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
            why = "no OpenGL ES 3 context";
            return false;
        }
        glGenRenderbuffers(1, &color);
        glBindRenderbuffer(GL_RENDERBUFFER, color);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, WIDTH, HEIGHT);
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, WIDTH, HEIGHT);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
        // The canvas material's stages: a texture rectangle, the vertex
        // colour, an object and a view-projection matrix; the texture times
        // the vertex colour times a tint.
        const char* vs = "#version 300 es\n"
                         "layout(location=0) in vec3 p; layout(location=3) in vec2 uv; layout(location=5) in vec4 c;\n"
                         "uniform highp mat4 vp; uniform highp mat4 model; uniform vec4 st;\n"
                         "out vec2 v_uv; out vec4 v_c;\n"
                         "void main() { v_uv = uv * st.xy + st.zw; v_c = c; gl_Position = vp * (model * vec4(p, 1.0)); }\n";
        const char* fs = "#version 300 es\nprecision mediump float;\n"
                         "in vec2 v_uv; in vec4 v_c; uniform sampler2D tex; uniform vec4 tint; out vec4 o;\n"
                         "void main() { o = texture(tex, v_uv) * v_c * tint; }\n";
        program = glCreateProgram();
        for (auto [kind, text] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
            GLuint s = glCreateShader(kind);
            glShaderSource(s, 1, &text, nullptr);
            glCompileShader(s);
            glAttachShader(program, s);
            glDeleteShader(s);
        }
        glLinkProgram(program);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked) {
            why = "the baseline's shader does not link";
            return false;
        }
        viewProjection = glGetUniformLocation(program, "vp");
        model = glGetUniformLocation(program, "model");
        st = glGetUniformLocation(program, "st");
        tint = glGetUniformLocation(program, "tint");
        sampler = glGetUniformLocation(program, "tex");
        return true;
    }

    GLuint Upload(const Texture& t)
    {
        const GLint filter = t.filterMode == FilterMode::Point ? GL_NEAREST : GL_LINEAR;
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.Width(), t.Height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     t.Pixels().data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        // Sampled as the texture's own settings say, as the canvas does.
        const GLint wrap = t.wrapMode == WrapMode::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        return name;
    }

    // The glyph atlas's coverage page, one byte a texel read as white with
    // that alpha, as the engine holds it.
    GLuint UploadCoverage(const GlyphPage& page)
    {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, page.Size(), page.Size(), 0, GL_RED, GL_UNSIGNED_BYTE,
                     page.Texels().data());
        const GLint swizzle[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, swizzle[0]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, swizzle[1]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, swizzle[2]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, swizzle[3]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        return name;
    }

    void Close()
    {
        if (context != EGL_NO_CONTEXT) {
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(display, context); // the display stays: the engine's device shares it
        }
    }
};

// A quad's six vertices at a centre, half its size each way.
void Quad(UIVertex* out, Vector2 center, Vector2 half, const Rect& uv, Color32 c)
{
    const float x0 = -half.x + center.x, x1 = half.x + center.x, y0 = -half.y + center.y, y1 = half.y + center.y;
    const UIVertex bl{{x0, y0, 0}, {uv.xMin(), uv.yMin()}, c};
    const UIVertex tl{{x0, y1, 0}, {uv.xMin(), uv.yMax()}, c};
    const UIVertex tr{{x1, y1, 0}, {uv.xMax(), uv.yMax()}, c};
    const UIVertex br{{x1, y0, 0}, {uv.xMax(), uv.yMin()}, c};
    const UIVertex six[6] = {bl, tl, tr, tr, br, bl};
    std::copy(six, six + 6, out);
}

void PlainGLFrame(benchmark::State& state, Form form)
{
    if (!UseDevice(state)) // the glyph atlas is filled through the engine's text
        return;
    const Scene scene = MakeScene(form);
    // The labels' glyph quads, laid out once as the text components would:
    // per label, the glyphs' rectangles about its centre.
    struct Glyph {
        Rect rect, uv;
        Color32 color;
    };
    std::vector<std::vector<Glyph>> glyphs(scene.items.size());
    TextGenerator generator;
    for (std::size_t i = 0; i < scene.items.size(); ++i) {
        const Item& item = scene.items[i];
        if (item.texture >= 0)
            continue;
        TextSettings t;
        t.fontSize = 12;
        t.alignment = TextAnchor::MiddleCenter;
        t.area = {-item.size.x * 0.5f, -item.size.y * 0.5f, item.size.x, item.size.y};
        generator.Populate(item.text, t);
        for (const GlyphQuad& q : generator.Quads())
            glyphs[i].push_back({q.rect, q.uv, q.color});
    }
    const std::shared_ptr<GlyphPage> atlas = TextGenerator::AtlasPage(0);

    PlainGL gl;
    std::string why;
    if (!gl.Open(why)) {
        state.SkipWithError(why.c_str());
        gl.Close();
        return;
    }
    // Every quad's place in the one buffer: the panel first, then each
    // texture's range, the glyphs last, so drawing the ranges in turn
    // layers them as the canvas does.
    struct Range {
        GLuint texture;
        GLint first = 0;
        GLsizei count = 0;
        bool clipped = false;
    };
    std::vector<Range> ranges;
    std::vector<std::size_t> placeOf(scene.items.size());
    std::vector<std::vector<std::size_t>> byRange(TEXTURES + 2);
    for (std::size_t i = 0; i < scene.items.size(); ++i) {
        const Item& item = scene.items[i];
        const int range = item.row < 0 && scene.mask ? 0 : item.texture >= 0 ? 1 + item.texture : TEXTURES + 1;
        byRange[std::size_t(range)].push_back(i);
    }
    std::vector<GLuint> textures;
    for (const auto& t : scene.textures)
        textures.push_back(gl.Upload(*t));
    const GLuint atlasTexture = gl.UploadCoverage(*atlas);
    GLint next = 0;
    for (std::size_t r = 0; r < byRange.size(); ++r) {
        Range range{r == 0 ? textures[0] : r <= TEXTURES ? textures[r - 1] : atlasTexture, next, 0, r > 0 && scene.mask};
        for (std::size_t i : byRange[r]) {
            placeOf[i] = std::size_t(next + range.count);
            range.count += GLsizei(scene.items[i].texture >= 0 ? 6 : 6 * glyphs[i].size());
        }
        next += range.count;
        if (range.count)
            ranges.push_back(range);
    }
    std::vector<UIVertex> vertices(static_cast<std::size_t>(next));
    // An item's vertices with its centre at offset from where it was made.
    auto write = [&](std::size_t i, Vector2 offset) {
        const Item& item = scene.items[i];
        const Vector2 center = item.center + offset;
        UIVertex* out = vertices.data() + placeOf[i];
        if (item.texture >= 0) {
            Quad(out, center, item.size * 0.5f, {0, 0, 1, 1}, Color32(255, 255, 255, 255));
            return;
        }
        for (const Glyph& g : glyphs[i]) {
            // The glyph's corners about the label's centre, moved by it.
            const float x0 = g.rect.xMin() + center.x, x1 = g.rect.xMax() + center.x;
            const float y0 = g.rect.yMin() + center.y, y1 = g.rect.yMax() + center.y;
            const UIVertex bl{{x0, y0, 0}, {g.uv.xMin(), g.uv.yMin()}, g.color};
            const UIVertex tl{{x0, y1, 0}, {g.uv.xMin(), g.uv.yMax()}, g.color};
            const UIVertex tr{{x1, y1, 0}, {g.uv.xMax(), g.uv.yMax()}, g.color};
            const UIVertex br{{x1, y0, 0}, {g.uv.xMax(), g.uv.yMin()}, g.color};
            const UIVertex six[6] = {bl, tl, tr, tr, br, bl};
            std::copy(six, six + 6, out);
            out += 6;
        }
    };
    for (std::size_t i = 0; i < scene.items.size(); ++i)
        write(i, {0, 0});
    GLuint buffer = 0, vao = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(UIVertex)), vertices.data(), GL_DYNAMIC_DRAW);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(3);
    glEnableVertexAttribArray(5);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(UIVertex), nullptr);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, sizeof(UIVertex), reinterpret_cast<const void*>(offsetof(UIVertex, uv)));
    glVertexAttribPointer(5, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(UIVertex),
                          reinterpret_cast<const void*>(offsetof(UIVertex, color)));

    // What moved: the mover's six vertices, or every row's (all of the
    // buffer after the panel).
    auto setPhase = [&](int phase) {
        if (scene.mover >= 0) {
            const std::size_t i = std::size_t(scene.mover);
            write(i, {MoverShift(phase), 0});
            glBufferSubData(GL_ARRAY_BUFFER, GLintptr(placeOf[i] * sizeof(UIVertex)), 6 * sizeof(UIVertex),
                            vertices.data() + placeOf[i]);
        }
        if (scene.mask) {
            for (std::size_t i = 0; i < scene.items.size(); ++i)
                if (scene.items[i].row >= 0)
                    write(i, {0, Scroll(phase)});
            glBufferSubData(GL_ARRAY_BUFFER, 6 * sizeof(UIVertex), GLsizeiptr((vertices.size() - 6) * sizeof(UIVertex)),
                            vertices.data() + 6);
        }
    };
    Matrix4x4 vp(1.0f);
    vp[0][0] = 2.0f / float(WIDTH);
    vp[1][1] = 2.0f / float(HEIGHT);
    vp[2][2] = 0.0f;
    const Matrix4x4 identity(1.0f);
    auto frame = [&] {
        glBindFramebuffer(GL_FRAMEBUFFER, gl.framebuffer);
        glViewport(0, 0, WIDTH, HEIGHT);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(gl.program);
        glUniformMatrix4fv(gl.viewProjection, 1, GL_FALSE, &vp[0][0]);
        glUniformMatrix4fv(gl.model, 1, GL_FALSE, &identity[0][0]);
        glUniform4f(gl.st, 1, 1, 0, 0);
        glUniform4f(gl.tint, 1, 1, 1, 1);
        glUniform1i(gl.sampler, 0);
        glBindVertexArray(vao);
        for (const Range& r : ranges) {
            if (r.clipped) {
                const Rect& m = *scene.mask;
                glEnable(GL_SCISSOR_TEST);
                glScissor(GLint(m.x + WIDTH / 2.0f), GLint(m.y + HEIGHT / 2.0f), GLsizei(m.width), GLsizei(m.height));
            } else {
                glDisable(GL_SCISSOR_TEST);
            }
            glBindTexture(GL_TEXTURE_2D, r.texture);
            glDrawArrays(GL_TRIANGLES, r.first, r.count);
        }
        glFinish();
    };
    frame();
    int phase = 0;
    for (auto _ : state) {
        setPhase(++phase % 40);
        frame();
    }
    setPhase(CHECKED_PHASE);
    frame();
    std::vector<Color32> pixels(std::size_t(WIDTH) * HEIGHT);
    glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    KwCheck(state, FormName(form), PixelsSum(pixels));
    state.counters["draws"] = double(ranges.size());
    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &vao);
    gl.Close();
    GraphicsDevice::Current().MakeCurrent();
}

KW_COMPARE("CanvasFrameStatic", [](benchmark::State& s) { CanvasFrame(s, Form::Static); },
           [](benchmark::State& s) { PlainGLFrame(s, Form::Static); });
KW_COMPARE("CanvasFrameOneMoving", [](benchmark::State& s) { CanvasFrame(s, Form::Moving); },
           [](benchmark::State& s) { PlainGLFrame(s, Form::Moving); });
KW_COMPARE("CanvasFrameScrolledList", [](benchmark::State& s) { CanvasFrame(s, Form::Scrolled); },
           [](benchmark::State& s) { PlainGLFrame(s, Form::Scrolled); });

} // namespace
