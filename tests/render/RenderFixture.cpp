/*
 * Supplies the device, picture and scene helpers that the render tests share. A test that draws
 * calls UseScreen first, which tries to make the one graphics device on its first call and
 * afterwards just resizes it. ExpectScreen then renders a frame, captures it and hands it to
 * ExpectPicture, which compares it with a stored PNG. Cube and Plane both go through WithMesh,
 * which shares one mesh per shape but makes a new material for each object. SetUp and TearDown
 * reset program-wide settings, so that one test's leftovers do not reach the next.
 */
#include "RenderFixture.h"

#include "PictureCompare.h"

#include "engine/core/Rotation.h"
#include "engine/render/Device.h"
#include "engine/render/ScreenText.h"
#include "engine/runtime/Time.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace Engine;

namespace {
// Set before the device is attempted, so a failed attempt is not repeated; g_Why keeps the reason
// for the messages of later calls.
bool g_Tried = false;
std::string g_Why;

// Each face has its own four vertices, 24 in all, because faces that meet at a corner need
// different normals there. The static mesh is shared by all cubes of the program, so editing it in
// one test would change the cubes of later ones.
std::shared_ptr<Mesh> CubeMesh()
{
    static std::shared_ptr<Mesh> mesh = [] {
        auto m = std::make_shared<Mesh>("cube");
        const Vector3 n[6] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}};
        std::vector<std::uint32_t> indices;
        for (const Vector3& f : n) {
            // The top and bottom faces take X as up: their normal is parallel to Y, and the cross
            // product would be zero. For the face (0, 0, -1), u is +Y and r comes out as +X, so
            // its first corner is (-0.5, -0.5, -0.5).
            const Vector3 u = std::abs(f.y) > 0.5f ? Vector3(1, 0, 0) : Vector3(0, 1, 0);
            const Vector3 r = glm::cross(f, u);
            const auto base = std::uint32_t(m->vertices.size());
            const Vector3 c = f * 0.5f;
            m->vertices.insert(m->vertices.end(), {c - r * 0.5f - u * 0.5f, c - r * 0.5f + u * 0.5f,
                                                   c + r * 0.5f + u * 0.5f, c + r * 0.5f - u * 0.5f});
            m->normals.insert(m->normals.end(), {f, f, f, f});
            m->uv.insert(m->uv.end(), {{0, 0}, {0, 1}, {1, 1}, {1, 0}});
            indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        }
        m->subMeshes = {indices};
        m->RecalculateBounds();
        return m;
    }();
    return mesh;
}

std::shared_ptr<Mesh> PlaneMesh()
{
    static std::shared_ptr<Mesh> mesh = [] {
        auto m = std::make_shared<Mesh>("plane");
        m->vertices = {{-5, 0, -5}, {-5, 0, 5}, {5, 0, 5}, {5, 0, -5}};
        m->normals = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
        m->uv = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        m->subMeshes = {{0, 1, 2, 0, 2, 3}};
        m->RecalculateBounds();
        return m;
    }();
    return mesh;
}

SceneObject* WithMesh(const std::string& name, std::shared_ptr<Mesh> mesh, Vector3 position, Color color,
                      const char* shader)
{
    SceneObject* o = SceneObject::Create(name);
    o->GetTransform().SetPosition(position);
    o->AddComponent<MeshFilter>()->sharedMesh = std::move(mesh);
    auto material = std::make_shared<Material>(Shader::Find(shader));
    material->SetColor("_Color", color);
    o->AddComponent<MeshRenderer>()->SetSharedMaterial(material);
    return o;
}

} // namespace

void RenderTest::SetUp()
{
    EngineTest::SetUp();
    RenderSettings::Reset();
    Input::Reset();
    ScreenText::Clear();
}

void RenderTest::TearDown()
{
    EngineTest::TearDown();
    RenderSettings::Reset();
    Input::Reset();
    Time::SetTimeScale(1.0f);
}

// Returning false does not skip the test by itself: the caller has to do that with GTEST_SKIP.
bool RenderTest::UseScreen(int width, int height)
{
    if (!g_Tried) {
        g_Tried = true;
        if (auto device = GraphicsDevice::CreateHeadless(width, height, g_Why))
            GraphicsDevice::SetCurrent(std::move(device));
    }
    if (GraphicsDevice::Current().IsNull()) {
        // Being set is enough, whatever the value: a missing device then fails the test instead of
        // logging a warning.
        if (std::getenv("KW_REQUIRE_GPU"))
            ADD_FAILURE() << "no EGL device: " << g_Why;
        else
            GTEST_LOG_(WARNING) << "no EGL device, picture test skipped: " << g_Why;
        return false;
    }
    Screen::SetResolution(width, height);
    GraphicsDevice::Current().SetScreenSize(width, height);
    return true;
}

void RenderTest::ExpectPicture(const std::string& name, const Texture& actual)
{
    const std::string why = KWTest::ComparePicture(name, actual, fs::path(KW_SOURCE_DIR) / "tests/render/data" / (name + ".png"),
                                                   fs::path(KW_BINARY_DIR) / "picture-failures", {});
    if (!why.empty())
        ADD_FAILURE() << why;
}

void RenderTest::ExpectScreen(const std::string& name)
{
    Graphics::RenderFrame();
    auto shot = Screen::Capture();
    // ASSERT leaves just this function, before a null shot could be dereferenced; the calling test
    // runs on.
    ASSERT_TRUE(shot) << "the screen could not be read";
    ExpectPicture(name, *shot);
}

SceneObject* RenderTest::Cube(const std::string& name, Vector3 position, Color color, const char* shader)
{
    return WithMesh(name, CubeMesh(), position, color, shader);
}

SceneObject* RenderTest::Plane(const std::string& name, Vector3 position, Color color, const char* shader)
{
    return WithMesh(name, PlaneMesh(), position, color, shader);
}

Camera* RenderTest::MakeCamera(const std::string& name, Vector3 position, Vector3 euler, bool main)
{
    SceneObject* o = SceneObject::Create(name);
    if (main)
        o->SetTag("MainCamera");
    o->GetTransform().SetPosition(position);
    o->GetTransform().SetEulerAngles(euler);
    Camera* c = o->AddComponent<Camera>();
    c->backgroundColor = {0.15f, 0.18f, 0.25f, 1.0f};
    c->farClipPlane = 100.0f;
    return c;
}

std::shared_ptr<Texture> RenderTest::TestPattern(int width, int height)
{
    std::vector<Color32> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool stripe = (x / 8) % 2 == 0;
            // The integer thirds are exclusive bounds: for a width of 64 they are 21 and 42, so
            // the square covers x from 22 to 41.
            const bool square = x > width / 3 && x < 2 * width / 3 && y > height / 3 && y < 2 * height / 3;
            pixels.push_back(square ? Color32(240, 200, 40, 255)
                                    : stripe ? Color32(30, 60, 200, 255) : Color32(230, 230, 230, 255));
        }
    auto t = std::make_shared<Texture>("pattern", width, height, std::move(pixels));
    t->filterMode = FilterMode::Point;
    t->wrapMode = WrapMode::Clamp;
    return t;
}
