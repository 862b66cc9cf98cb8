// The renderer's UI costs, on the headless GL device (Mesa's software
// rasterizer here, so the pixels' cost is in both sides of each pair).
//
// A UI frame of 2,000 images from 10 textures and 200 text labels, drawn
// through the canvas (every drawable asked, merged into batches, uploaded,
// drawn), against a hand-written GL loop on its own context that draws the
// same vertices, prebuilt into one buffer per texture, with the same
// textures, the same blending and an equally small shader.
//
// Shaping and meshing 10,000 mixed Chinese and Latin glyphs into glyph quads
// (TextGenerator) against a plain loop over the same text: runs by font,
// HarfBuzz shaping, FreeType metrics (cached by glyph, as anyone would) and
// quads at the pen position.
#include "kwbench.h"

#include "engine/core/Log.h"
#include "engine/render/Camera.h"
#include "engine/render/Device.h"
#include "engine/render/Font.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/runtime/Time.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UIRect.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Engine;

// Both sides draw at this size. The image grid fits it exactly: 50 columns of 25.6 units are 1280,
// and 40 rows of 13.5 end at y = -182.5, above the topmost label's edge at -199. More images would
// run into the labels.
constexpr int WIDTH = 1280, HEIGHT = 720;
constexpr int IMAGES = 2'000, TEXTURES = 10, LABELS = 200;

// ---- the UI frame -----------------------------------------------------------

struct Scene {
    std::vector<std::shared_ptr<Texture>> textures;
    // Canvas space (origin at the screen's centre, y up), per image.
    std::vector<Rect> images;
    // In the same space as the images. Entry i of labels goes with entry i of texts, and image i
    // takes texture i % TEXTURES on both sides.
    std::vector<Rect> labels;
    std::vector<std::string> texts;
};

// Icons in a 50 x 40 grid over the upper screen, their textures taken in
// turn, so neighbours differ; labels in a 20 x 10 grid below, Latin and
// Chinese in turn.
Scene MakeScene()
{
    Scene s;
    // A checkerboard of 8-pixel squares, one kind with alpha 200, so blending changes the result.
    // The colour terms stay within a byte for ten textures: 25 * 9 is 225 and 255 - 20 * 9 is 75.
    for (int t = 0; t < TEXTURES; ++t) {
        std::vector<Color32> pixels;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                pixels.push_back(((x / 8 + y / 8) % 2) ? Color32(std::uint8_t(25 * t), 200, 255 - 20 * t, 255)
                                                       : Color32(255, std::uint8_t(20 * t), 40, 200));
        s.textures.push_back(std::make_shared<Texture>("icon" + std::to_string(t), 64, 64, std::move(pixels)));
    }
    // Cells are larger than the images (25.6 by 13.5 against 22 by 12), so no two images overlap
    // and the baseline may draw them grouped by texture without changing the picture. Image 51 is
    // column 1, row 1: x = -612.4, y = 330.5.
    for (int i = 0; i < IMAGES; ++i) {
        const float x = -WIDTH / 2.0f + 2.0f + float(i % 50) * 25.6f, y = HEIGHT / 2.0f - 16.0f - float(i / 50) * 13.5f;
        s.images.push_back({x, y, 22.0f, 12.0f});
    }
    for (int i = 0; i < LABELS; ++i) {
        const float x = -WIDTH / 2.0f + float(i % 20) * 64.0f, y = -HEIGHT / 2.0f + 2.0f + float(i / 20) * 16.0f;
        s.labels.push_back({x, y, 62.0f, 15.0f});
        s.texts.push_back(i % 2 ? "物品 " + std::to_string(i) : "Item " + std::to_string(i));
    }
    return s;
}

// Size and alignment must stay equal to those CanvasFrame gives its text labels, or the baseline
// would draw other glyph quads than the canvas does.
TextSettings LabelSettings(const Rect& localArea)
{
    TextSettings t;
    t.fontSize = 12;
    t.alignment = TextAnchor::MiddleCenter;
    t.area = localArea;
    return t;
}

// Makes the engine's device on first use and reuses it afterwards. On false the state is already
// marked as skipped, and the caller has only to return.
bool UseDevice(benchmark::State& state)
{
    Log::SetConsoleEnabled(false);
    if (GraphicsDevice::Current().IsNull()) {
        std::string why;
        auto device = GraphicsDevice::CreateHeadless(WIDTH, HEIGHT, why);
        if (!device) {
            state.SkipWithError(("no EGL device: " + why).c_str());
            return false;
        }
        GraphicsDevice::SetCurrent(std::move(device));
    }
    // Needed on each call, not just after creation: the baseline binds a context of its own in
    // this process.
    GraphicsDevice::Current().MakeCurrent();
    Screen::SetResolution(WIDTH, HEIGHT);
    return true;
}

// Builds the scene as real canvas objects, then times whole rendered frames of it. The scene does
// not change between frames, so the loop measures drawing an unchanged UI.
void CanvasFrame(benchmark::State& state)
{
    if (!UseDevice(state))
        return;
    FrameLoop::Reset();
    const Scene scene = MakeScene();
    SceneObject* canvas = SceneObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
    // Scene rects are kept by their lower-left corner, while the anchored position is given the
    // centre: the first image, at (-638, 344) and 22 by 12, is placed at (-627, 350).
    auto place = [&](const Rect& r) {
        SceneObject* o = SceneObject::Create("UI");
        o->GetTransform().SetParent(&canvas->GetTransform(), false);
        auto* rect = o->AddComponent<UIRect>();
        rect->SetSizeDelta({r.width, r.height});
        rect->SetAnchoredPosition(r.Center());
        return o;
    };
    // One sprite per texture, shared by the images that use it. Neighbouring images therefore have
    // different textures, which is the order the canvas has to batch.
    std::vector<std::shared_ptr<Sprite>> sprites;
    for (const auto& t : scene.textures)
        sprites.push_back(Sprite::Create(t, {0, 0, 64, 64}, {0.5f, 0.5f}));
    for (int i = 0; i < IMAGES; ++i)
        place(scene.images[std::size_t(i)])->AddComponent<Image>()->SetSprite(sprites[std::size_t(i % TEXTURES)]);
    for (int i = 0; i < LABELS; ++i) {
        auto* label = place(scene.labels[std::size_t(i)])->AddComponent<TextLabel>();
        label->fontSize = 12;
        label->alignment = int(TextAnchor::MiddleCenter);
        label->SetText(scene.texts[std::size_t(i)]);
    }
    // The canvas update and one full frame run before the loop, so that first-time work is not
    // counted in the timed frames.
    Canvas::ForceUpdateCanvases();
    GraphicsDevice& device = GraphicsDevice::Current();
    Graphics::RenderFrame();
    device.Finish();
    for (auto _ : state) {
        Graphics::RenderFrame();
        // Inside the timing, like the baseline's glFinish, so that both sides are charged for
        // completing the frame and not just for issuing it.
        device.Finish();
    }
    // Figures of the last frame alone, not sums over the iterations, so they can be set beside the
    // baseline's batch count.
    state.counters["draws"] = double(Graphics::LastFrameStats().drawCalls);
    state.counters["triangles"] = double(Graphics::LastFrameStats().triangles);
    FrameLoop::Reset();
}

// The hand-written side: its own context and frame buffer.
struct PlainGL {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    GLuint framebuffer = 0, color = 0, depth = 0, program = 0;
    // Uniform locations, valid once Open has linked the program. The one named projection is the
    // shader's two-component scale, not a matrix.
    GLint projection = -1, sampler = -1;

    // Leaves the new context current on success. On failure it sets why and may leave a context
    // behind, so the caller runs Close in both cases.
    bool Open(std::string& why)
    {
        // An extension entry point has to be looked up at run time. Without it the display stays
        // EGL_NO_DISPLAY and the check below reports the failure.
        auto get = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        display = get ? get(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr) : EGL_NO_DISPLAY;
        // Initializing a display that is already initialized is allowed and changes nothing. The
        // API must be bound before the context is created, since eglCreateContext makes a context
        // for the bound API.
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_ES_API)) {
            why = "no surfaceless EGL display";
            return false;
        }
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
        // No config and no surface are needed because drawing goes to the framebuffer object made
        // below, never to a window.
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
        // Locations 0, 3 and 5 must match the attribute pointers set in the frame. The position's
        // z is dropped, so draw order alone decides what is on top.
        const char* vs = "#version 300 es\n"
                         "layout(location=0) in vec3 p; layout(location=3) in vec2 uv; layout(location=5) in vec4 c;\n"
                         "uniform vec2 scale; out vec2 v_uv; out vec4 v_c;\n"
                         "void main() { v_uv = uv; v_c = c; gl_Position = vec4(p.xy * scale, 0.0, 1.0); }\n";
        const char* fs = "#version 300 es\nprecision mediump float;\n"
                         "in vec2 v_uv; in vec4 v_c; uniform sampler2D tex; out vec4 o;\n"
                         "void main() { o = texture(tex, v_uv) * v_c; }\n";
        program = glCreateProgram();
        // A stage that fails to compile also makes the link fail, so the single link check below
        // covers both. Deleting an attached shader only marks it, and it lives on with the
        // program.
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
        projection = glGetUniformLocation(program, "scale");
        sampler = glGetUniformLocation(program, "tex");
        return true;
    }

    GLuint Upload(const Texture& t)
    {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.Width(), t.Height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     t.Pixels().data());
        // No mipmaps are uploaded, and the default minifying filter needs them: without this line
        // the texture would be incomplete and would not sample as its pixels.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        return name;
    }

    // The glyph atlas's coverage page, one byte a texel read as white with
    // that alpha, as the engine holds it.
    GLuint UploadCoverage(const GlyphPage& page)
    {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        // Rows of one-byte texels are tightly packed. The default alignment of 4 would expect
        // padding after any row whose length is not a multiple of 4.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, page.Size(), page.Size(), 0, GL_RED, GL_UNSIGNED_BYTE,
                     page.Texels().data());
        // Lets the images' shader draw text too: a texel of 128 reads as (1, 1, 1, 0.5), which
        // keeps the vertex colour and halves its alpha. OpenGL ES sets the four channels one by
        // one.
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

    // Works after a failed Open as well. Textures, buffers and the program are not deleted singly,
    // as they go with the context. Afterwards no context is current, so the engine's must be bound
    // again before it draws.
    void Close()
    {
        if (context != EGL_NO_CONTEXT) {
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(display, context); // the display stays: the engine's device shares it
        }
    }
};

// Appends two triangles, six vertices without an index buffer, as glDrawArrays expects. They run
// clockwise with y up, which is fine because the frame turns culling off.
void Quad(std::vector<UIVertex>& out, const Rect& r, const Rect& uv, Color32 c)
{
    const UIVertex bl{{r.xMin(), r.yMin(), 0}, {uv.xMin(), uv.yMin()}, c};
    const UIVertex tl{{r.xMin(), r.yMax(), 0}, {uv.xMin(), uv.yMax()}, c};
    const UIVertex tr{{r.xMax(), r.yMax(), 0}, {uv.xMax(), uv.yMax()}, c};
    const UIVertex br{{r.xMax(), r.yMin(), 0}, {uv.xMax(), uv.yMin()}, c};
    out.insert(out.end(), {bl, tl, tr, tr, br, bl});
}

// Lays out the text while the engine's device is current, then opens its own context, prebuilds
// the vertex buffers and times only the bare GL frame.
void PlainGLFrame(benchmark::State& state)
{
    if (!UseDevice(state)) // the glyph atlas is filled through the engine's text
        return;
    const Scene scene = MakeScene();
    // The labels' glyph quads, laid out once as the text components would.
    std::vector<UIVertex> glyphs;
    TextGenerator generator;
    for (int i = 0; i < LABELS; ++i) {
        const Rect& at = scene.labels[std::size_t(i)];
        // The layout area is centred on the origin and the quads are then moved to the label's
        // centre. Label 0 has its centre at (-609, -350.5), so a quad at (-10, -4) lands at (-619,
        // -354.5).
        generator.Populate(scene.texts[std::size_t(i)],
                           LabelSettings({-at.width * 0.5f, -at.height * 0.5f, at.width, at.height}));
        for (const GlyphQuad& q : generator.Quads())
            Quad(glyphs, {q.rect.x + at.Center().x, q.rect.y + at.Center().y, q.rect.width, q.rect.height}, q.uv,
                 q.color);
    }
    // Taken after every label is laid out, so that the page holds their glyphs. The baseline draws
    // all text from this one page, so every glyph quad's uv must refer to page 0.
    const std::shared_ptr<GlyphPage> atlas = TextGenerator::AtlasPage(0);

    PlainGL gl;
    std::string why;
    if (!gl.Open(why)) {
        state.SkipWithError(why.c_str());
        gl.Close();
        return;
    }
    struct Batch {
        GLuint texture, buffer;
        GLsizei count;
    };
    // Drawn in this order: ten image batches of 200 quads (1,200 vertices) each, then the glyphs
    // last.
    std::vector<Batch> batches;
    auto prebuild = [&](GLuint texture, const std::vector<UIVertex>& vertices) {
        GLuint buffer = 0;
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(UIVertex)), vertices.data(), GL_STATIC_DRAW);
        batches.push_back({texture, buffer, GLsizei(vertices.size())});
    };
    for (int t = 0; t < TEXTURES; ++t) {
        std::vector<UIVertex> vertices;
        for (int i = t; i < IMAGES; i += TEXTURES)
            Quad(vertices, scene.images[std::size_t(i)], {0, 0, 1, 1}, Color32(255, 255, 255, 255));
        prebuild(gl.Upload(*scene.textures[std::size_t(t)]), vertices);
    }
    prebuild(gl.UploadCoverage(*atlas), glyphs);

    auto frame = [&] {
        glBindFramebuffer(GL_FRAMEBUFFER, gl.framebuffer);
        glViewport(0, 0, WIDTH, HEIGHT);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(gl.program);
        // Maps canvas units to clip space: with a width of 1280, x = -640 becomes -1 and x = 640
        // becomes 1.
        glUniform2f(gl.projection, 2.0f / WIDTH, 2.0f / HEIGHT);
        glUniform1i(gl.sampler, 0);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(3);
        glEnableVertexAttribArray(5);
        for (const Batch& b : batches) {
            glBindTexture(GL_TEXTURE_2D, b.texture);
            glBindBuffer(GL_ARRAY_BUFFER, b.buffer);
            // A null offset means the position must remain the first member of UIVertex.
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(UIVertex), nullptr);
            glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, sizeof(UIVertex),
                                  reinterpret_cast<const void*>(offsetof(UIVertex, uv)));
            // Normalized, so a colour byte of 255 reaches the shader as 1.0.
            glVertexAttribPointer(5, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(UIVertex),
                                  reinterpret_cast<const void*>(offsetof(UIVertex, color)));
            glDrawArrays(GL_TRIANGLES, 0, b.count);
        }
        // Waits until the pixels are drawn. Without it the timing could stop while work is still
        // queued.
        glFinish();
    };
    frame();
    for (auto _ : state)
        frame();
    state.counters["draws"] = double(batches.size());
    gl.Close();
    // Close left no context current, and engine code that follows expects its device's.
    GraphicsDevice::Current().MakeCurrent();
}

KW_COMPARE("CanvasFrame2000Images200Labels", CanvasFrame, PlainGLFrame);

// ---- shaping ------------------------------------------------------------------

// About 10,000 glyphs: Latin sentences with Chinese phrases between them.
std::string MixedText()
{
    const std::string latin = "The quick brown fox jumps over the lazy dog, ";
    const std::string chinese = "敏捷的棕色狐狸跳过了懒狗。";
    std::string text;
    int glyphs = 0;
    while (glyphs < 10'000) {
        text += latin + chinese;
        // Counts characters, not bytes: the Latin part is ASCII, 45 of each, and the Chinese part
        // is 13 characters but 39 bytes. At 58 a round, 173 rounds give 10,034.
        glyphs += int(latin.size()) + 13;
    }
    return text;
}

// The size of 16 and the width of 1000 are repeated as plain numbers in ShapeBaseline and must
// change together with it. Vertical overflow is allowed, so the area's height does not limit the
// text.
TextSettings ParagraphSettings()
{
    TextSettings s;
    s.fontSize = 16;
    s.area = {0, 0, 1000, 100'000};
    s.horizontalOverflow = HorizontalWrapMode::Wrap;
    s.verticalOverflow = VerticalWrapMode::Overflow;
    s.richText = false;
    return s;
}

void ShapeProject(benchmark::State& state)
{
    Log::SetConsoleEnabled(false);
    const std::string text = MixedText();
    const TextSettings settings = ParagraphSettings();
    TextGenerator generator;
    // Outside the timing, as the baseline's first run is, so both loops start with their glyphs
    // already loaded.
    generator.Populate(text, settings); // the glyphs reach the atlas once
    for (auto _ : state) {
        generator.Populate(text, settings);
        benchmark::DoNotOptimize(generator.Quads().data());
    }
    state.counters["quads"] = double(generator.Quads().size());
}

// The plain loop: the same two fonts by FreeType and HarfBuzz directly.
struct PlainFont {
    FT_Face face = nullptr;
    hb_font_t* hb = nullptr;
    struct Metrics {
        bool known = false;
        int left = 0, top = 0, width = 0, height = 0;
    };
    std::vector<Metrics> metrics;

    // Looks up a table indexed by glyph number that grows on demand, so the reference holds only
    // until the next call. A glyph that fails to load stays unknown with zero sizes, and the
    // caller then makes no quad for it.
    const Metrics& Get(unsigned glyph)
    {
        if (glyph >= metrics.size())
            metrics.resize(glyph + 1);
        Metrics& m = metrics[glyph];
        if (!m.known && FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) == 0) {
            const FT_Glyph_Metrics& g = face->glyph->metrics;
            // FreeType gives these in 64ths of a pixel, and the shift rounds down to whole pixels:
            // 700 becomes 10, and -32 becomes -1.
            m = {true, int(g.horiBearingX >> 6), int(g.horiBearingY >> 6), int(g.width >> 6), int(g.height >> 6)};
        }
        return m;
    }
};

void ShapeBaseline(benchmark::State& state)
{
    Log::SetConsoleEnabled(false);
    FT_Library library = nullptr;
    FT_Init_FreeType(&library);
    std::array<PlainFont, 2> fonts;
    const char* files[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                           "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"};
    for (int i = 0; i < 2; ++i) {
        if (FT_New_Face(library, files[i], 0, &fonts[std::size_t(i)].face)) {
            state.SkipWithError("a built-in font is missing");
            return;
        }
        // Must come before the HarfBuzz font is made, because that font takes its scale from the
        // face's size at creation. A width of 0 means the same as the height.
        FT_Set_Pixel_Sizes(fonts[std::size_t(i)].face, 0, 16);
        fonts[std::size_t(i)].hb = hb_ft_font_create_referenced(fonts[std::size_t(i)].face);
    }
    const std::string text = MixedText();
    std::u32string chars;
    // Serves only as a UTF-8 decoder: before shaping, each entry's codepoint is still the Unicode
    // character. This happens once, so the timed runs start from decoded text.
    hb_buffer_t* decoder = hb_buffer_create();
    hb_buffer_add_utf8(decoder, text.data(), int(text.size()), 0, int(text.size()));
    unsigned n = 0;
    const hb_glyph_info_t* decoded = hb_buffer_get_glyph_infos(decoder, &n);
    for (unsigned i = 0; i < n; ++i)
        chars.push_back(char32_t(decoded[i].codepoint));
    hb_buffer_destroy(decoder);

    hb_buffer_t* buffer = hb_buffer_create();
    std::vector<Rect> quads;
    auto run = [&] {
        quads.clear();
        float x = 0, y = 0;
        std::size_t start = 0;
        // Characters below U+2E80 take the first font without a lookup. Others take it only if it
        // has the glyph (index 0 means it has not), and the second font otherwise.
        auto fontOf = [&](char32_t c) { return c < 0x2E80 || FT_Get_Char_Index(fonts[0].face, c) ? 0 : 1; };
        while (start < chars.size()) {
            const int f = fontOf(chars[start]);
            // A run holds at least one character, so the outer loop always advances. Spaces stay
            // in the run they follow, whichever font it uses, to avoid needless splits.
            std::size_t end = start + 1;
            while (end < chars.size() && (chars[end] == ' ' || fontOf(chars[end]) == f))
                ++end;
            // Adding text appends, so the old run must be cleared first. Clearing also resets
            // direction and script, which is why they are guessed again for each run before
            // shaping.
            hb_buffer_clear_contents(buffer);
            // Passes the whole text with the run's offset and length, so that HarfBuzz sees the
            // neighbouring characters as context but shapes only the run.
            hb_buffer_add_utf32(buffer, reinterpret_cast<const std::uint32_t*>(chars.data()), int(chars.size()),
                                unsigned(start), int(end - start));
            hb_buffer_guess_segment_properties(buffer);
            PlainFont& font = fonts[std::size_t(f)];
            hb_shape(font.hb, buffer, nullptr, 0);
            unsigned count = 0;
            const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
            const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
            for (unsigned i = 0; i < count; ++i) {
                const float advance = float(pos[i].x_advance) / 64.0f;
                // Breaks at the glyph that would cross the edge, not at a word: at x = 995 an
                // advance of 10 would reach 1005, so the glyph starts the next line, 19 pixels
                // lower.
                if (x + advance > 1000.0f) {
                    x = 0;
                    y -= 19.0f;
                }
                // After shaping, codepoint holds a glyph index of this run's font, so each font
                // needs its own metrics table.
                const PlainFont::Metrics& m = font.Get(info[i].codepoint);
                // Blank glyphs such as spaces get no quad but still move the pen. The quad's
                // bottom is top minus height: a top of 12 and a height of 15 put it 3 pixels below
                // the baseline.
                if (m.width > 0)
                    quads.push_back({x + float(m.left), y + float(m.top - m.height), float(m.width), float(m.height)});
                x += advance;
            }
            start = end;
        }
    };
    run();
    for (auto _ : state) {
        run();
        benchmark::DoNotOptimize(quads.data());
    }
    // Has the same name as the counter in ShapeProject, so the two quad counts can be compared to
    // see that both sides do similar work.
    state.counters["quads"] = double(quads.size());
    hb_buffer_destroy(buffer);
    // The HarfBuzz font holds its own reference to the face, so both are released, and both before
    // the library that owns the faces.
    for (auto& f : fonts) {
        hb_font_destroy(f.hb);
        FT_Done_Face(f.face);
    }
    FT_Done_FreeType(library);
}

KW_COMPARE("ShapeAndMesh10000MixedGlyphs", ShapeProject, ShapeBaseline);

} // namespace
