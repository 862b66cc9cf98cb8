// A scene frame of the renderer against GLES 3 written by hand for the same
// scene, on the headless GL device (Mesa's software rasterizer here, so the
// pixels' cost is in both sides).
//
// 2,000 mesh renderers using 20 meshes (spheres of 24 to 98 triangles) and
// 50 materials (Unlit/Texture, each its own texture and tint), all in view
// of a perspective camera. The engine's side is a rendered frame: culling,
// sorting, material and object uniforms, draws. The hand-written side keeps
// a vertex array per mesh, draws sorted by material and mesh, binds a
// material's texture and tint when it changes and uploads one matrix per
// draw. Both frames are read back and compared before anything is timed.
#include "kwbench.h"
#include "HeadlessDevice.h"

#include "engine/assets/Texture.h"
#include "engine/core/Log.h"
#include "engine/core/Matrix.h"
#include "engine/core/Rotation.h"
#include "engine/render/Camera.h"
#include "engine/render/Device.h"
#include "engine/render/Material.h"
#include "engine/render/Renderer.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/runtime/Time.h"
#include "engine/scene/SceneObject.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

using namespace Engine;

// The frame size is shared by the device, both render targets and both readbacks, so the pixel
// comparison lines up only while every one of them uses these two numbers.
constexpr int WIDTH = 640, HEIGHT = 360;
constexpr int RENDERERS = 2'000, MATERIALS = 50, MESHES = 20;

// Builds a unit-diameter sphere as a grid of (rings + 1) by (segments + 1) vertices. The last
// column repeats the first one's positions so that u can reach 1 at the seam instead of jumping
// back to 0. With 3 rings and 4 segments that is 20 vertices and 3 * 4 * 2 = 24 triangles, of
// which the 8 touching the poles have next to no area. Both arguments must be above zero, as they
// are divisors.
std::shared_ptr<Mesh> Sphere(int rings, int segments)
{
    auto m = std::make_shared<Mesh>("sphere " + std::to_string(rings));
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s <= segments; ++s) {
            const float v = float(r) / float(rings), u = float(s) / float(segments);
            const float theta = v * 3.14159265f, phi = u * 6.2831853f;
            m->vertices.push_back(
                {0.5f * std::sin(theta) * std::cos(phi), 0.5f * std::cos(theta), 0.5f * std::sin(theta) * std::sin(phi)});
            m->uv.push_back({u, v});
        }
    std::vector<std::uint32_t> indices;
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            // Here a is the grid vertex at row r and column s, and b the one a row below. With 4
            // segments, r = 1 and s = 2 give a = 7 and b = 12, so the triangles are 7, 8, 12 and
            // 12, 8, 13. This order is clockwise seen from outside by the camera, which the plain
            // side's glFrontFace(GL_CW) relies on.
            const std::uint32_t a = std::uint32_t(r * (segments + 1) + s), b = a + std::uint32_t(segments + 1);
            indices.insert(indices.end(), {a, a + 1, b, b, a + 1, b + 1});
        }
    m->subMeshes = {indices};
    // Comes after the vertices are in place, since the bounds are worked out from them.
    m->RecalculateBounds();
    return m;
}

// Each side builds its own copy through MakeScene, which uses no random input, so the two copies
// are equal. Anything here that varied between calls would make the frames differ.
struct SceneData {
    std::vector<std::shared_ptr<Mesh>> meshes;
    std::vector<std::shared_ptr<Texture>> textures;
    std::vector<Color> tints;
    struct Item {
        // An index into meshes, and one index that serves textures and tints alike, so those two
        // lists must stay the same length and order.
        int mesh, material;
        Vector3 position;
        Quaternion rotation;
    };
    std::vector<Item> items;
};

SceneData MakeScene()
{
    SceneData s;
    // The remainder picks 3 to 7 rings and the quotient 4 to 7 segments, so no two of the 20
    // meshes are alike. Mesh 13 has 6 rings and 6 segments, or 72 triangles.
    for (int i = 0; i < MESHES; ++i)
        s.meshes.push_back(Sphere(3 + i % 5, 4 + i / 5));
    for (int i = 0; i < MATERIALS; ++i) {
        std::vector<Color32> pixels;
        // A checkerboard of squares 4 texels wide whose two colors depend on i. The channels stay
        // within a byte for 50 materials: at i = 49 they reach 245, 5 and 196. From i = 51 on, 250
        // - 5 * i would be negative and wrap.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                pixels.push_back(((x / 4 + y / 4) % 2) ? Color32(std::uint8_t(5 * i), 180, std::uint8_t(250 - 5 * i), 255)
                                                       : Color32(240, std::uint8_t(4 * i), 60, 255));
        auto t = std::make_shared<Texture>("material" + std::to_string(i), 16, 16, std::move(pixels));
        // Point sampling and clamping match the GL_NEAREST and GL_CLAMP_TO_EDGE set by the plain
        // side; a change here needs the same change there.
        t->filterMode = FilterMode::Point;
        t->wrapMode = WrapMode::Clamp;
        s.textures.push_back(t);
        s.tints.push_back({1.0f - 0.01f * float(i), 1.0f, 0.6f + 0.008f * float(i), 1.0f});
    }
    // A 50 x 40 grid seen from the front, the kinds mixed so that neither
    // the list's order nor the screen's groups them.
    for (int i = 0; i < RENDERERS; ++i) {
        const int x = i % 50, y = i / 50;
        // 7 shares no factor with 20, nor 13 with 50, so each mesh is used 100 times and each
        // material 40 times. The pairs repeat every 100 items, which leaves two meshes per
        // material. Item 123, for example, sits at x = 23, y = 2 with mesh 1, material 49 and a
        // depth of 36.
        s.items.push_back({(i * 7) % MESHES, (i * 13) % MATERIALS,
                           {-24.5f + float(x), -19.5f + float(y), 30.0f + float((i * 5) % 7)},
                           Euler(float(i % 30) * 12.0f, float(i % 17) * 20.0f, 0.0f)});
    }
    return s;
}

// When this returns false the caller has to leave at once, before it makes any scene objects or GL
// calls.
bool UseDevice(benchmark::State& state)
{
    return kwbench_render::UseHeadlessDevice(state, WIDTH, HEIGHT);
}

// The caller gets a plain pointer and does not own the camera. The farthest items are about 46
// units in front of it, well inside the far plane.
Camera* MakeCamera()
{
    SceneObject* o = SceneObject::Create("Camera");
    o->GetTransform().SetPosition({0, 0, -10});
    Camera* c = o->AddComponent<Camera>();
    c->backgroundColor = {0.1f, 0.1f, 0.15f, 1};
    c->fieldOfView = 60.0f;
    c->farClipPlane = 100.0f;
    return c;
}

// Both sides' frames, read back once before timing.
std::vector<Color32> g_EngineFrame, g_PlainFrame;

// Whichever benchmark runs first finds the other's frame empty and returns without a verdict; the
// check happens once both frames exist. The frames are kept between calls, so later calls compare
// again.
void CompareFrames(benchmark::State& state)
{
    if (g_EngineFrame.empty() || g_PlainFrame.empty())
        return;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < g_EngineFrame.size() && i < g_PlainFrame.size(); ++i) {
        const Color32 a = g_EngineFrame[i], b = g_PlainFrame[i];
        // Allows for rounding differences of up to 2 per channel: 180 against 182 passes, 183
        // counts as differing. Alpha is not looked at.
        if (std::abs(a.r - b.r) > 2 || std::abs(a.g - b.g) > 2 || std::abs(a.b - b.b) > 2)
            ++differing;
    }
    KwFigure(state, "scene_2000_meshes_pixels_differing", double(differing), "pixels");
    // At 640 x 360 there are 230,400 pixels, so up to 230 may differ and the 231st fails the run.
    // The size test is needed because the loop above stops at the shorter frame.
    if (g_EngineFrame.size() != g_PlainFrame.size() || differing > g_EngineFrame.size() / 1000)
        state.SkipWithError("the two frames differ");
}

void EngineSceneFrame(benchmark::State& state)
{
    if (!UseDevice(state))
        return;
    FrameLoop::Reset();
    const SceneData scene = MakeScene();
    // One material object per texture and tint, shared by the 40 renderers that use it, so the
    // renderer sees the same 50 materials as the plain side.
    std::vector<std::shared_ptr<Material>> materials;
    for (int i = 0; i < MATERIALS; ++i) {
        auto m = std::make_shared<Material>(Shader::Find("Unlit/Texture"));
        m->SetTexture("_MainTex", scene.textures[std::size_t(i)]);
        m->SetColor("_Color", scene.tints[std::size_t(i)]);
        materials.push_back(m);
    }
    for (const auto& item : scene.items) {
        SceneObject* o = SceneObject::Create("item");
        o->AddComponent<MeshFilter>()->sharedMesh = scene.meshes[std::size_t(item.mesh)];
        o->AddComponent<MeshRenderer>()->SetSharedMaterial(materials[std::size_t(item.material)]);
        o->GetTransform().SetPosition(item.position);
        o->GetTransform().SetRotation(item.rotation);
    }
    MakeCamera();
    GraphicsDevice& device = GraphicsDevice::Current();
    // This frame is drawn outside the timed loop, so its readback and any work done only on a
    // first draw stay out of the measurement.
    Graphics::RenderFrame();
    device.Finish();
    device.ReadPixels({}, {0, 0, WIDTH, HEIGHT}, g_EngineFrame);
    CompareFrames(state);
    for (auto _ : state) {
        Graphics::RenderFrame();
        // Waits for the drawing itself, as glFinish does at the end of the plain frame. Without it
        // the loop could time little more than handing over the commands.
        device.Finish();
    }
    // Read after the loop, so these figures describe the last timed frame.
    state.counters["draws"] = double(Graphics::LastFrameStats().drawCalls);
    state.counters["stateChanges"] = double(Graphics::LastFrameStats().stateChanges);
    FrameLoop::Reset();
}

GLuint Compile(GLenum kind, const char* text)
{
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
}

// Draws in a GL context of its own on the display the engine's device uses, into its own
// framebuffer, and makes the engine's device current again at the end.
void PlainSceneFrame(benchmark::State& state)
{
    if (!UseDevice(state))
        return;
    // The camera's matrices, as the engine's side computes them.
    FrameLoop::Reset();
    // The camera exists only to yield its matrices. The product is stored by value before the
    // Reset below, and the pointer is not used after it.
    const Camera* camera = MakeCamera();
    const Matrix4x4 viewProj = camera->ProjectionMatrix() * camera->WorldToCameraMatrix();
    FrameLoop::Reset();
    const SceneData scene = MakeScene();

    // The entry point belongs to an EGL extension and may be null; display then becomes
    // EGL_NO_DISPLAY and the next test skips the benchmark.
    auto get = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay display = get ? get(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr) : EGL_NO_DISPLAY;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_ES_API)) {
        state.SkipWithError("no surfaceless EGL display");
        return;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    // No config and no surface are needed because all drawing goes to renderbuffers. No share
    // context is given either, so none of the engine's GL objects are visible here.
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        state.SkipWithError("no OpenGL ES 3 context");
        return;
    }
    GLuint color = 0, depth = 0, framebuffer = 0;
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

    // The fixed locations 0 and 1 are the ones the vertex arrays below enable, so no attribute
    // lookup is needed.
    const char* vs = "#version 300 es\n"
                     "layout(location=0) in vec3 p; layout(location=1) in vec2 uv;\n"
                     "uniform highp mat4 mvp; out vec2 v_uv;\n"
                     "void main() { v_uv = uv; gl_Position = mvp * vec4(p, 1.0); }\n";
    const char* fs = "#version 300 es\nprecision highp float;\n"
                     "in vec2 v_uv; uniform sampler2D tex; uniform vec4 tint; out vec4 o;\n"
                     "void main() { o = texture(tex, v_uv) * tint; }\n";
    GLuint program = glCreateProgram();
    glAttachShader(program, Compile(GL_VERTEX_SHADER, vs));
    glAttachShader(program, Compile(GL_FRAGMENT_SHADER, fs));
    glLinkProgram(program);
    const GLint mvp = glGetUniformLocation(program, "mvp"), tint = glGetUniformLocation(program, "tint");
    glUseProgram(program);
    // Sets a uniform of the program in use, so it has to follow glUseProgram. Unit 0 is the
    // default active unit, where the textures get bound.
    glUniform1i(glGetUniformLocation(program, "tex"), 0);

    struct MeshGL {
        GLuint array, vertices, indices;
        GLsizei count;
    };
    std::vector<MeshGL> meshes;
    for (const auto& m : scene.meshes) {
        std::vector<float> data;
        for (std::size_t v = 0; v < m->vertices.size(); ++v)
            data.insert(data.end(), {m->vertices[v].x, m->vertices[v].y, m->vertices[v].z, m->uv[v].x, m->uv[v].y});
        MeshGL g{};
        glGenVertexArrays(1, &g.array);
        glBindVertexArray(g.array);
        glGenBuffers(1, &g.vertices);
        glBindBuffer(GL_ARRAY_BUFFER, g.vertices);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * 4), data.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        // A vertex is five floats, 20 bytes: the position at offset 0 and the uv at 12.
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<const void*>(12));
        glGenBuffers(1, &g.indices);
        // The index buffer binding is stored in the vertex array, so it must be made while that
        // array is bound. That is why a draw needs only glBindVertexArray.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.indices);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m->subMeshes[0].size() * 4), m->subMeshes[0].data(),
                     GL_STATIC_DRAW);
        g.count = GLsizei(m->subMeshes[0].size());
        meshes.push_back(g);
        glBindVertexArray(0);
    }
    std::vector<GLuint> textures;
    for (const auto& t : scene.textures) {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t->Width(), t->Height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     t->Pixels().data());
        // Only level 0 is uploaded. The default minifying filter expects mipmaps, and the texture
        // would be incomplete without this line.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        textures.push_back(name);
    }
    // Sorted once by material, then mesh; the objects' matrices are made
    // once (the scene stands still), the camera's product each frame.
    std::vector<std::size_t> order(scene.items.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts indices rather than items, so models can stay in item order and be looked up with the
    // same i. With two meshes per material, a frame has 50 material changes and 100 vertex array
    // changes for its 2,000 draws.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const auto &x = scene.items[a], &y = scene.items[b];
        return x.material != y.material ? x.material < y.material : x.mesh < y.mesh;
    });
    std::vector<Matrix4x4> models;
    for (const auto& item : scene.items)
        models.push_back(TRS(item.position, item.rotation, Vector3(1.0f)));

    auto frame = [&] {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, WIDTH, HEIGHT);
        glClearColor(0.1f, 0.1f, 0.15f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(GL_CW);
        glDisable(GL_BLEND);
        glUseProgram(program);
        // No item has index -1, so the first draw of each frame binds its material and mesh.
        int material = -1, mesh = -1;
        for (std::size_t i : order) {
            const auto& item = scene.items[i];
            if (item.material != material) {
                material = item.material;
                glBindTexture(GL_TEXTURE_2D, textures[std::size_t(material)]);
                const Color& c = scene.tints[std::size_t(material)];
                // The tint stays set in the program until the next material replaces it.
                glUniform4f(tint, c.r, c.g, c.b, c.a);
            }
            if (item.mesh != mesh) {
                mesh = item.mesh;
                glBindVertexArray(meshes[std::size_t(mesh)].array);
            }
            const Matrix4x4 m = viewProj * models[i];
            // GLM stores matrices by column as GL expects, hence no transpose.
            glUniformMatrix4fv(mvp, 1, GL_FALSE, glm::value_ptr(m));
            glDrawElements(GL_TRIANGLES, meshes[std::size_t(mesh)].count, GL_UNSIGNED_INT, nullptr);
        }
        glFinish();
    };
    frame();
    // The vector must have its full size before glReadPixels writes to it. The framebuffer bound
    // by frame() is still the one being read.
    g_PlainFrame.resize(std::size_t(WIDTH) * HEIGHT);
    glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, g_PlainFrame.data());
    CompareFrames(state);
    for (auto _ : state)
        frame();
    state.counters["draws"] = double(order.size());
    // The context is released before it is destroyed. Its buffers, textures and program go with
    // it, as nothing shares them. The engine's device must then be made current again, or later GL
    // calls would have no context.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context); // the display stays: the engine's device shares it
    GraphicsDevice::Current().MakeCurrent();
}

// The frames are compared through globals, so the pixel check takes place only when both functions
// run in the same process.
KW_COMPARE("SceneFrame2000Meshes50Materials20Meshes", EngineSceneFrame, PlainSceneFrame);

} // namespace
