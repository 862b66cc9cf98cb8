// A frame with a mirror floor and two projected shadows against the same
// frame drawn by hand in plain GLES 3: the casters into each shadow
// camera's texture, the scene reflected in the floor (oblique near plane,
// windings turned) into the reflection texture, then the screen: the floor
// showing its reflection, the boxes, and each shadow thrown over the floor.
// Both sides draw the same scene with the same shaders and compare their
// screens before anything is timed.
#include "kwbench.h"
#include "engine/HeadlessDevice.h"
#include "PlainGl.h"

#include "engine/core/Matrix.h"
#include "engine/core/Rotation.h"
#include "engine/render/Camera.h"
#include "engine/render/Device.h"
#include "engine/render/Material.h"
#include "engine/render/Projection.h"
#include "engine/render/Projector.h"
#include "engine/render/Renderer.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/scene/SceneObject.h"
#include "render/EffectShaders.h"
#include "render/Mirrors.h"
#include "render/Shadows.h"

#include <glm/gtc/type_ptr.hpp>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace Engine;

// REFLECTION is handed to the project's mirror, but SHADOW is used by the plain side alone and has
// to agree with the texture size the shadow component chooses.
constexpr int WIDTH = 640, HEIGHT = 360, SHADOW = 1024, REFLECTION = 512;
constexpr int BOXES = 16, CASTERS = 8;
// Height above the floor of the plane the plain side mirrors and clips at. It is not passed to the
// project's mirror, so it must equal the offset that component works with.
constexpr float CLIP_OFFSET = 0.07f;

// A unit cube around the origin with four vertices of its own per face, 24 in all, so that each
// face has its full set of texture coordinates.
std::shared_ptr<Mesh> Box()
{
    auto m = std::make_shared<Mesh>("box");
    const Vector3 n[6] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}};
    std::vector<std::uint32_t> indices;
    for (const Vector3& f : n) {
        // The second axis must not be parallel to the face normal, or the cross product below
        // would be zero. The top and bottom faces therefore take x instead of y.
        const Vector3 u = std::abs(f.y) > 0.5f ? Vector3(1, 0, 0) : Vector3(0, 1, 0);
        // For the face (0, 0, -1) this gives r = (1, 0, 0). The corners then run bottom left, top
        // left, top right, bottom right, which is clockwise seen from outside and matches the
        // front face set in the plain frame.
        const Vector3 r = glm::cross(f, u);
        // Must be read before the face's vertices are added. The second face starts at 4 and gets
        // the indices 4, 5, 6, 4, 6, 7.
        const auto base = std::uint32_t(m->vertices.size());
        const Vector3 c = f * 0.5f;
        m->vertices.insert(m->vertices.end(), {c - r * 0.5f - u * 0.5f, c - r * 0.5f + u * 0.5f, c + r * 0.5f + u * 0.5f,
                                               c + r * 0.5f - u * 0.5f});
        m->uv.insert(m->uv.end(), {{0, 0}, {0, 1}, {1, 1}, {1, 0}});
        indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    m->subMeshes = {indices};
    m->RecalculateBounds();
    return m;
}

// A 20 x 20 square at y = 0, wound clockwise seen from above, so it faces the camera and the
// projectors overhead.
std::shared_ptr<Mesh> Floor()
{
    auto m = std::make_shared<Mesh>("floor");
    m->vertices = {{-10, 0, -10}, {-10, 0, 10}, {10, 0, 10}, {10, 0, -10}};
    m->uv = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    m->subMeshes = {{0, 1, 2, 0, 2, 3}};
    m->RecalculateBounds();
    return m;
}

struct BoxItem {
    Vector3 position;
    float yaw;
    Color color;
};

// Four rows of four boxes, with both sides reading the same list. Box 5 lands at (-2, 1.7, 1) with
// a yaw of 115 and the colour (0.5, 0.65, 0.35). The lowest height, 0.5, puts a box exactly on the
// floor.
std::vector<BoxItem> Boxes()
{
    std::vector<BoxItem> out;
    for (int i = 0; i < BOXES; ++i)
        out.push_back({{-6.0f + float(i % 4) * 4.0f, 0.5f + float(i % 3) * 0.6f, -2.0f + float(i / 4) * 3.0f},
                       float(i) * 23.0f,
                       {0.3f + 0.04f * float(i), 0.8f - 0.03f * float(i), 0.25f + 0.02f * float(i), 1.0f}});
    return out;
}

struct Placement {
    Vector3 position, euler;
};
const Placement MAIN{{0, 5, -12}, {22, 0, 0}};
// The shadow cameras' placements. On the project side the projectors hang below these cameras and
// so share them.
const Placement SHADOWS[2] = {{{-4, 10, -4}, {65, 30, 0}}, {{5, 9, -3}, {65, -40, 0}}};

// Used by both sides, so the view matrices come from the same code. The plain side takes only
// matrices from the cameras and does not touch the pointers after its reset.
Camera* AddCamera(const std::string& name, const Placement& p)
{
    SceneObject* o = SceneObject::Create(name);
    o->GetTransform().SetPosition(p.position);
    o->GetTransform().SetEulerAngles(p.euler);
    return o->AddComponent<Camera>();
}

// Field of view and near plane stay at the camera's defaults. The plain side spells out 60 degrees
// and 0.3 in its projection, so a change to those defaults, or to the far plane here, must be
// repeated there.
void SetUpMain(Camera* c)
{
    c->GetSceneObject().SetTag("MainCamera");
    c->backgroundColor = {0.12f, 0.14f, 0.2f, 1};
    c->farClipPlane = 60.0f;
}

void SetUpShadowCamera(Camera* c, int index)
{
    // Transparent black: the shadow shader reads alpha, so a texel no box covers must hold 0 and
    // casts nothing.
    c->backgroundColor = {0, 0, 0, 0};
    // Layer 8 holds the boxes alone. The floor stays out of the shadow texture, or it would shadow
    // itself.
    c->cullingMask = 1 << 8;
    c->fieldOfView = 50.0f;
    c->farClipPlane = 40.0f;
    // Gives the two cameras the depths -2 and -1.
    c->depth = float(index) - 2.0f;
}

std::vector<Color32> g_Project, g_Plain;

// Returns at once until both frames exist. Only red, green and blue are compared, and a pixel
// counts once however many of its channels are off by more than 3.
void CompareFrames(benchmark::State& state)
{
    if (g_Project.empty() || g_Plain.empty())
        return;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < g_Project.size() && i < g_Plain.size(); ++i) {
        const Color32 a = g_Project[i], b = g_Plain[i];
        if (std::abs(a.r - b.r) > 3 || std::abs(a.g - b.g) > 3 || std::abs(a.b - b.b) > 3)
            ++differing;
    }
    KwFigure(state, "mirror_two_shadows_pixels_differing", double(differing), "pixels");
    // One pixel in 500 may differ, which is 460 of 230,400.
    if (g_Project.size() != g_Plain.size() || differing > g_Project.size() / 500)
        state.SkipWithError("the two frames differ");
}

void MirrorTwoShadowsProject(benchmark::State& state)
{
    if (!kwbench_render::UseHeadlessDevice(state, WIDTH, HEIGHT))
        return;
    FrameLoop::Reset();
    auto box = Box();
    for (const BoxItem& b : Boxes()) {
        SceneObject* o = SceneObject::Create("box");
        // The layer the shadow cameras draw and the projectors ignore; all three places have to
        // name the same number.
        o->SetLayer(8);
        o->GetTransform().SetPosition(b.position);
        o->GetTransform().SetEulerAngles({0, b.yaw, 0});
        // All boxes share one mesh, while each gets its own material for its colour.
        o->AddComponent<MeshFilter>()->sharedMesh = box;
        auto m = std::make_shared<Material>(Shader::Find("Unlit/Color"));
        m->SetColor("_Color", b.color);
        o->AddComponent<MeshRenderer>()->SetSharedMaterial(m);
    }
    SceneObject* floor = SceneObject::Create("floor");
    floor->AddComponent<MeshFilter>()->sharedMesh = Floor();
    auto mirrorMaterial = std::make_shared<Material>(KWFramework::EffectShaders::Find("Custom/MirrorSurface"));
    mirrorMaterial->SetColor("_Color", {0.55f, 0.55f, 0.6f, 1});
    floor->AddComponent<MeshRenderer>()->SetSharedMaterial(mirrorMaterial);
    floor->AddComponent<KWFramework::MirrorReflection>()->m_TextureSize = REFLECTION;
    SetUpMain(AddCamera("main", MAIN));
    for (int i = 0; i < 2; ++i) {
        Camera* c = AddCamera("shadow", SHADOWS[i]);
        SetUpShadowCamera(c, i);
        SceneObject* child = SceneObject::Create("Projector");
        // With false the child keeps its local values instead of its world placement, so it takes
        // on the camera's position and direction.
        child->GetTransform().SetParent(&c->GetTransform(), false);
        auto* p = child->AddComponent<Projector>();
        // Field of view and far plane repeat the shadow camera's. If they differed, the shadow
        // would be thrown at another scale than it was drawn.
        p->fieldOfView = 50.0f;
        p->farClipPlane = 40.0f;
        // Keeps the shadows off the boxes, so they fall on the floor only, as in the plain frame.
        p->ignoreLayers = 1 << 8;
        p->material = std::make_shared<Material>(KWFramework::EffectShaders::Find("Custom/ProjectedShadow"));
        c->GetSceneObject().AddComponent<KWFramework::ShadowMapCamera>();
    }
    FrameLoop::Step(0.02); // starts the components and sets the shadow matrices
    GraphicsDevice& device = GraphicsDevice::Current();
    // An untimed frame for the comparison, finished before its pixels are read.
    Graphics::RenderFrame();
    device.Finish();
    device.ReadPixels({}, {0, 0, WIDTH, HEIGHT}, g_Project);
    CompareFrames(state);
    for (auto _ : state) {
        Graphics::RenderFrame();
        device.Finish();
    }
    state.counters["draws"] = double(Graphics::LastFrameStats().drawCalls);
    FrameLoop::Reset();
}

// Shared by all three programs. It passes on the clip position, from which the mirror finds its
// place on the screen, and the position as the shadow camera sees it. The model matrix serves only
// the latter, since mvp already contains it.
const char* MESH_VS = "#version 300 es\n"
                      "layout(location=0) in vec3 p;\n"
                      "uniform highp mat4 mvp; uniform highp mat4 model; uniform highp mat4 shadow;\n"
                      "out vec4 v_clip; out vec4 v_shadow;\n"
                      "void main() { vec4 w = model * vec4(p, 1.0); v_shadow = shadow * w; v_clip = mvp * vec4(p, 1.0); gl_Position = v_clip; }\n";
const char* COLOR_FS = "#version 300 es\nprecision highp float;\n"
                       "uniform vec4 color; out vec4 o; void main() { o = color; }\n";
// Looks the reflection up by screen position, not by the floor's own coordinates. A clip position
// with x = 1 and w = 2 samples at 0.75. Because the coordinates are relative, the square texture
// fits the wide screen. The result is 60 % reflection and 40 % floor colour.
const char* MIRROR_FS = "#version 300 es\nprecision highp float;\n"
                        "in vec4 v_clip; uniform sampler2D reflection; uniform vec4 color; out vec4 o;\n"
                        "void main() { vec2 s = v_clip.xy / v_clip.w * 0.5 + 0.5;\n"
                        "  o = vec4(mix(color.rgb, texture(reflection, s).rgb, 0.6), color.a); }\n";
// Points behind the projector or outside its square are discarded; otherwise the division by w
// would mirror the shadow backwards and the texture's edge would smear over the floor. A fully
// covered texel gives black with alpha 0.6.
const char* SHADOW_FS = "#version 300 es\nprecision highp float;\n"
                        "in vec4 v_shadow; uniform sampler2D shadowTex; out vec4 o;\n"
                        "void main() { vec3 p = v_shadow.xyz / v_shadow.w;\n"
                        "  if (v_shadow.w <= 0.0 || any(greaterThan(abs(p.xy), vec2(1.0)))) discard;\n"
                        "  o = vec4(0.0, 0.0, 0.0, texture(shadowTex, p.xy * 0.5 + 0.5).a * 0.6); }\n";

void MirrorTwoShadowsBaseline(benchmark::State& state)
{
    // The matrices as the engine's cameras give them.
    FrameLoop::Reset();
    // These cameras never draw. They exist so that the view matrices are exactly the engine's.
    Camera* mainCamera = AddCamera("main", MAIN);
    SetUpMain(mainCamera);
    Screen::SetResolution(WIDTH, HEIGHT);
    const Matrix4x4 view = mainCamera->WorldToCameraMatrix();
    // Left-handed with depth from -1 to 1, the range GL clips to.
    const Matrix4x4 projection = glm::perspectiveLH_NO(glm::radians(60.0f), float(WIDTH) / float(HEIGHT), 0.3f, 60.0f);
    Matrix4x4 shadowVP[2];
    for (int i = 0; i < 2; ++i) {
        Camera* c = AddCamera("shadow", SHADOWS[i]);
        SetUpShadowCamera(c, i);
        // Aspect 1 because the shadow texture is square. The same matrix draws the casters and
        // later projects the texture, which is what makes the two line up.
        shadowVP[i] = glm::perspectiveLH_NO(glm::radians(50.0f), 1.0f, 0.3f, 40.0f) * c->WorldToCameraMatrix();
    }
    FrameLoop::Reset();
    // The plane y = 0.07, written as a normal and a distance. A point at height 1.7 goes to -1.56.
    // The mirroring stands on the right because it has to act on world positions before the view
    // does.
    const Matrix4x4 reflectedView = view * ReflectionMatrix({0, 1, 0, -CLIP_OFFSET});
    // Moves the near plane onto the mirror plane, so that what lies below it is cut away and does
    // not show up in the reflection.
    const Matrix4x4 reflectedProjection = ObliqueNearPlane(
        projection, CameraSpacePlane(reflectedView, {0, CLIP_OFFSET, 0}, {0, 1, 0}));
    if (!kwbench_plain::MakeContext(state))
        return;
    using namespace kwbench_plain;

    const GLuint colorProgram = MakeProgram(MESH_VS, COLOR_FS), mirrorProgram = MakeProgram(MESH_VS, MIRROR_FS),
                 shadowProgram = MakeProgram(MESH_VS, SHADOW_FS);
    auto location = [](GLuint p, const char* name) { return glGetUniformLocation(p, name); };
    struct Uniforms {
        GLint mvp, model, shadow, color;
    };
    // A program that does not use a uniform reports -1 for it, and GL ignores writes to that
    // location. This lets one struct serve all three programs.
    const Uniforms cu{location(colorProgram, "mvp"), location(colorProgram, "model"), location(colorProgram, "shadow"),
                      location(colorProgram, "color")};
    const Uniforms mu{location(mirrorProgram, "mvp"), location(mirrorProgram, "model"), location(mirrorProgram, "shadow"),
                      location(mirrorProgram, "color")};
    const Uniforms su{location(shadowProgram, "mvp"), location(shadowProgram, "model"), location(shadowProgram, "shadow"),
                      location(shadowProgram, "color")};
    // A sampler is set on the program in use, so each program is selected first. Both read from
    // unit 0, the one active by default, and the frame only swaps the texture bound there.
    glUseProgram(mirrorProgram);
    glUniform1i(location(mirrorProgram, "reflection"), 0);
    glUseProgram(shadowProgram);
    glUniform1i(location(shadowProgram, "shadowTex"), 0);

    // Uploads positions only, tightly packed at 12 bytes each, as input 0 of the vertex shader. It
    // returns the vertex array and hands the index count back through the reference.
    auto upload = [](const Mesh& m, GLsizei& count) {
        std::vector<float> data;
        for (const Vector3& v : m.vertices)
            data.insert(data.end(), {v.x, v.y, v.z});
        GLuint vao = 0, vbo = 0, ibo = 0;
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &vbo);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * 4), data.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
        glGenBuffers(1, &ibo);
        // The vertex array records this binding, so it must be made while the array is bound.
        // Drawing then needs nothing but the array.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m.subMeshes[0].size() * 4), m.subMeshes[0].data(), GL_STATIC_DRAW);
        count = GLsizei(m.subMeshes[0].size());
        glBindVertexArray(0);
        return vao;
    };
    GLsizei boxCount = 0, floorCount = 0;
    const GLuint boxArray = upload(*Box(), boxCount), floorArray = upload(*Floor(), floorCount);
    const std::vector<BoxItem> boxes = Boxes();
    // The boxes never move, so their matrices are worked out once, outside the timed frame.
    std::vector<Matrix4x4> models;
    for (const BoxItem& b : boxes)
        models.push_back(TRS(b.position, Euler(0, b.yaw, 0), Vector3(1.0f)));

    GLuint shadowTextures[2], shadowBuffers[2];
    for (int i = 0; i < 2; ++i) {
        shadowTextures[i] = MakeTexture(SHADOW, SHADOW, nullptr, true);
        shadowBuffers[i] = MakeFramebuffer(shadowTextures[i], SHADOW, SHADOW, false);
    }
    const GLuint reflectionTexture = MakeTexture(REFLECTION, REFLECTION, nullptr, true);
    const GLuint reflectionBuffer = MakeFramebuffer(reflectionTexture, REFLECTION, REFLECTION, true);
    // The screen is a texture too, so the finished frame can be read back like any other target.
    const GLuint screenTexture = MakeTexture(WIDTH, HEIGHT, nullptr, false);
    const GLuint screenBuffer = MakeFramebuffer(screenTexture, WIDTH, HEIGHT, true);

    // Selects its own program and vertex array and leaves them set, so whoever draws next must
    // select theirs again.
    auto drawBoxes = [&](const Matrix4x4& viewProj) {
        glUseProgram(colorProgram);
        glBindVertexArray(boxArray);
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const Matrix4x4 mvp = viewProj * models[i];
            glUniformMatrix4fv(cu.mvp, 1, GL_FALSE, glm::value_ptr(mvp));
            // Passes the address of the first channel, which relies on the four floats of Color
            // lying next to each other in the order r, g, b, a.
            glUniform4fv(cu.color, 1, &boxes[i].color.r);
            glDrawElements(GL_TRIANGLES, boxCount, GL_UNSIGNED_INT, nullptr);
        }
    };
    // glClear obeys the depth mask, so depth writing must be on when this is called.
    auto begin = [](GLuint buffer, int w, int h, const Color& c) {
        glBindFramebuffer(GL_FRAMEBUFFER, buffer);
        glViewport(0, 0, w, h);
        glClearColor(c.r, c.g, c.b, c.a);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    };
    // This and the floor colour repeat the values given to the project's camera and mirror
    // material, and must be changed together with them.
    const Color background{0.12f, 0.14f, 0.2f, 1};
    const Color floorColor{0.55f, 0.55f, 0.6f, 1};
    // Sets all the state it needs at the start, because the previous frame ends with blending on.
    // The shadow and reflection textures come first, since the screen pass samples them.
    auto frame = [&] {
        glEnable(GL_DEPTH_TEST);
        // Less or equal, not less: the shadows draw the floor again at the depth it already has
        // and would otherwise be rejected.
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glDisable(GL_BLEND);
        glFrontFace(GL_CW);
        for (int i = 0; i < 2; ++i) {
            begin(shadowBuffers[i], SHADOW, SHADOW, {0, 0, 0, 0});
            drawBoxes(shadowVP[i]);
        }
        // The reflection: the mirrored view turns the windings around.
        begin(reflectionBuffer, REFLECTION, REFLECTION, background);
        // Without this the boxes would lose their outer faces and show their insides in the
        // reflection.
        glFrontFace(GL_CCW);
        drawBoxes(reflectedProjection * reflectedView);
        glFrontFace(GL_CW);
        begin(screenBuffer, WIDTH, HEIGHT, background);
        const Matrix4x4 viewProj = projection * view;
        glUseProgram(mirrorProgram);
        glBindVertexArray(floorArray);
        glBindTexture(GL_TEXTURE_2D, reflectionTexture);
        // The floor sits at the origin unturned, so its mvp is simply the view projection.
        glUniformMatrix4fv(mu.mvp, 1, GL_FALSE, glm::value_ptr(viewProj));
        glUniform4fv(mu.color, 1, &floorColor.r);
        glDrawElements(GL_TRIANGLES, floorCount, GL_UNSIGNED_INT, nullptr);
        drawBoxes(viewProj);
        glEnable(GL_BLEND);
        // The shadow colour is black, so this only darkens: a floor value of 0.5 under alpha 0.6
        // becomes 0.2. Where both shadows overlap, 0.16 of the light remains.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // The shadows test depth without writing it, so boxes in front of the floor still hide
        // them.
        glDepthMask(GL_FALSE);
        glUseProgram(shadowProgram);
        glBindVertexArray(floorArray);
        const Matrix4x4 identity(1.0f);
        glUniformMatrix4fv(su.mvp, 1, GL_FALSE, glm::value_ptr(viewProj));
        // The shadow program does need the model matrix, because it derives the world position
        // from it.
        glUniformMatrix4fv(su.model, 1, GL_FALSE, glm::value_ptr(identity));
        for (int i = 0; i < 2; ++i) {
            glBindTexture(GL_TEXTURE_2D, shadowTextures[i]);
            glUniformMatrix4fv(su.shadow, 1, GL_FALSE, glm::value_ptr(shadowVP[i]));
            glDrawElements(GL_TRIANGLES, floorCount, GL_UNSIGNED_INT, nullptr);
        }
        // Turned back on so that the clears of the next frame reach the depth buffer.
        glDepthMask(GL_TRUE);
    };
    frame();
    glFinish();
    const std::vector<std::uint8_t> bytes = Read(screenBuffer, WIDTH, HEIGHT);
    // Regroups the bytes into pixels, four to each, to match the form the project's frame is
    // stored in.
    g_Plain.assign(reinterpret_cast<const Color32*>(bytes.data()), reinterpret_cast<const Color32*>(bytes.data()) + WIDTH * HEIGHT);
    CompareFrames(state);
    for (auto _ : state) {
        frame();
        // Counterpart of the project side's Finish, so both timings include the GPU's work.
        glFinish();
    }
}

KW_COMPARE("MirrorTwoProjectedShadows", MirrorTwoShadowsProject, MirrorTwoShadowsBaseline);

} // namespace
