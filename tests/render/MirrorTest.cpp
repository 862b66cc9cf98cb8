// The mirror's window projection and oblique clip plane by the numbers, and
// the reflection cameras and texture the mirror keeps.
#include "RenderFixture.h"

#include "engine/core/Rotation.h"
#include "engine/render/Projection.h"
#include "render/EffectShaders.h"
#include "render/Mirrors.h"

#include <glm/glm.hpp>

using namespace Engine;
using namespace KWFramework;

namespace {

class MirrorTest : public RenderTest {};

Vector3 Ndc(const Matrix4x4& m, Vector3 p)
{
    const Vector4 c = m * Vector4(p, 1.0f);
    return Vector3(c) / c.w;
}

TEST_F(MirrorTest, WindowProjectionPutsTheMirrorsCornersOnTheFrustumsCorners)
{
    // A 10 x 10 mirror standing at z = 5 facing -z, seen from several places
    // in front of it and one behind it.
    const Vector3 pa(-5, -5, 5), pb(5, -5, 5), pc(-5, 5, 5);
    for (const Vector3 eye : {Vector3(0, 0, 0), Vector3(3, -1, -2), Vector3(-4, 6, 1), Vector3(1, 2, 12)}) {
        SCOPED_TRACE(eye.x);
        const WindowProjection w = ComputeWindowProjection(pa, pb, pc, eye, 0.3f, 100.0f, nullptr);
        EXPECT_EQ(w.flipped, eye.z > 5.0f);
        const Matrix4x4 vp = w.projection * w.worldToCamera;
        const Vector3 a = Ndc(vp, w.pa), b = Ndc(vp, w.pb), c = Ndc(vp, w.pc);
        EXPECT_NEAR(a.x, -1.0f, 1e-4f);
        EXPECT_NEAR(a.y, -1.0f, 1e-4f);
        EXPECT_NEAR(b.x, 1.0f, 1e-4f);
        EXPECT_NEAR(b.y, -1.0f, 1e-4f);
        EXPECT_NEAR(c.x, -1.0f, 1e-4f);
        EXPECT_NEAR(c.y, 1.0f, 1e-4f);
        // The view is a rotation, not a mirror, and looks into the window.
        EXPECT_GT(glm::determinant(glm::mat3(w.worldToCamera)), 0.0f);
        EXPECT_GT((w.worldToCamera * Vector4((pa + pb + pc) / 3.0f, 1.0f)).z, 0.0f);
        // Seen from behind, the frustum's up is the mirror's down.
        EXPECT_NEAR(w.vu.y, eye.z > 5.0f ? -1.0f : 1.0f, 1e-5f);
    }
    // From the middle it is the plain symmetric frustum of 90 degrees.
    const WindowProjection centred = ComputeWindowProjection(pa, pb, pc, {0, 0, 0}, 0.3f, 100.0f, nullptr);
    const Matrix4x4 plain = glm::perspectiveLH_NO(glm::radians(90.0f), 1.0f, 0.3f, 100.0f);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(centred.projection[c][r], plain[c][r], 1e-4f);
    // The near plane can sit on the mirror (its distance plus the offset).
    const float offset = -0.01f;
    EXPECT_NEAR(ComputeWindowProjection(pa, pb, pc, {1, 1, 1}, 0.3f, 100.0f, &offset).nearClip, 3.99f, 1e-5f);
}

TEST_F(MirrorTest, MirrorViewSetsItsCameraOnceAndDoesNothingWithoutAPlane)
{
    SceneObject* plane = SceneObject::Create("Mirror");
    plane->GetTransform().SetPosition({0, 0, 5});
    plane->GetTransform().SetEulerAngles({-90, 0, 0}); // local up towards -z
    Camera* camera = MakeCamera("MirrorCam", {0, 0, 0}, {0, 0, 0}, false);
    auto* view = camera->GetSceneObject().AddComponent<MirrorView>();
    view->mirrorPlane = plane;
    view->setNearClipPlane = true;
    Frames(1);
    EXPECT_NEAR(camera->nearClipPlane, 4.99f, 1e-4f);
    const Matrix4x4 vp = camera->ProjectionMatrix() * camera->WorldToCameraMatrix();
    EXPECT_NEAR(Ndc(vp, {5, 5, 5}).x, 1.0f, 1e-4f);
    EXPECT_NEAR(Ndc(vp, {5, 5, 5}).y, 1.0f, 1e-4f);
    // atan((10 + 10) / |pa - pe|) in degrees, over the aspect when it is
    // below 1.
    const float fov = std::atan(20.0f / std::sqrt(75.0f)) * 57.29578f;
    const float aspect = camera->Aspect();
    EXPECT_NEAR(camera->fieldOfView, aspect >= 1.0f ? fov : fov / aspect, 1e-3f);

    Camera* lone = MakeCamera("Lone", {0, 0, 0}, {0, 0, 0}, false);
    lone->GetSceneObject().AddComponent<MirrorView>();
    auto* cameraless = SceneObject::Create("NoCamera")->AddComponent<MirrorView>();
    cameraless->mirrorPlane = plane;
    Frames(1);
    EXPECT_FLOAT_EQ(lone->fieldOfView, 60.0f);
    EXPECT_TRUE(log->Contains(LogLevel::Warning, "no mirror plane is set"));
    EXPECT_TRUE(log->Contains(LogLevel::Warning, "there is no camera on the object"));
    EXPECT_FALSE(cameraless->mirrorCamera.Get());
}

TEST_F(MirrorTest, ObliqueNearPlaneClipsAtTheMirrorAndKeepsTheRestOfTheProjection)
{
    const Matrix4x4 projection = glm::perspectiveLH_NO(glm::radians(60.0f), 1.5f, 0.3f, 100.0f);
    // A camera at (0, 2, -6) looking at the origin, reflected in the floor y = 0.
    const Matrix4x4 view = glm::inverse(glm::translate(Matrix4x4(1.0f), Vector3(0, 2, -6)) *
                                        glm::mat4_cast(LookRotation(Vector3(0, -2, 6))));
    const Matrix4x4 reflect = ReflectionMatrix({0, 1, 0, 0});
    EXPECT_EQ(Vector3(reflect * Vector4(3, 4, 5, 1)), Vector3(3, -4, 5));
    const Matrix4x4 reflectedView = view * reflect;
    const Vector4 plane = CameraSpacePlane(reflectedView, {0, 0, 0}, {0, 1, 0});
    const Matrix4x4 oblique = ObliqueNearPlane(projection, plane);
    for (const Vector3 onFloor : {Vector3(0, 0, 0), Vector3(2, 0, 3), Vector3(-1, 0, 8)})
        EXPECT_NEAR(Ndc(oblique * reflectedView, onFloor).z, -1.0f, 1e-4f);
    // Above the floor is kept, below it clipped; x and y are the projection's.
    const Vector3 above = Ndc(oblique * reflectedView, {0.5f, 1.0f, 4.0f});
    const Vector3 plainAbove = Ndc(projection * reflectedView, {0.5f, 1.0f, 4.0f});
    EXPECT_GT(above.z, -1.0f);
    EXPECT_LT(above.z, 1.0f);
    EXPECT_NEAR(above.x, plainAbove.x, 1e-5f);
    EXPECT_NEAR(above.y, plainAbove.y, 1e-5f);
    EXPECT_LT(Ndc(oblique * reflectedView, {0.5f, -1.0f, 4.0f}).z, -1.0f);
}

class MirrorReflectionTest : public RenderTest {
protected:
    MirrorReflection* MakeFloor()
    {
        SceneObject* floor = Plane("Floor", {0, 0, 0}, {1, 1, 1, 1});
        auto material = std::make_shared<Material>(EffectShaders::Find("Custom/MirrorSurface"));
        floor->GetComponent<MeshRenderer>()->SetSharedMaterial(material);
        return floor->AddComponent<MirrorReflection>();
    }
};

TEST_F(MirrorReflectionTest, ReflectsForTheMainCameraOnlyAndRemakesItsTextureWhenTheSizeChanges)
{
    if (!UseScreen(64, 64))
        GTEST_SKIP();
    MirrorReflection* mirror = MakeFloor();
    Camera* main = MakeCamera("Main", {0, 3, -8}, {20, 0, 0});
    Camera* second = MakeCamera("Second", {2, 3, -8}, {20, 0, 0}, false);
    second->depth = 1;
    Graphics::RenderFrame();
    ASSERT_EQ(mirror->m_ReflectionCameras.size(), 1u);
    Camera* reflection = mirror->ReflectionCameraFor(*main);
    ASSERT_NE(reflection, nullptr);
    EXPECT_FALSE(reflection->Enabled());
    EXPECT_EQ(reflection->GetSceneObject().Name(), "Mirror Refl Camera id" + std::to_string(mirror->InstanceId()) +
                                                       " for " + std::to_string(main->InstanceId()));
    EXPECT_EQ(reflection->cullingMask & (1 << 4), 0);
    EXPECT_EQ(mirror->m_ReflectionTexture->Width(), 512);
    EXPECT_EQ(mirror->m_ReflectionTexture->Depth(), 32);
    EXPECT_EQ(mirror->m_ReflectionTexture->Name(), "__MirrorReflection" + std::to_string(mirror->InstanceId()));
    auto* material = mirror->GetComponent<MeshRenderer>()->SharedMaterial().get();
    EXPECT_EQ(material->GetTexture("_ReflectionTex"), mirror->m_ReflectionTexture);
    EXPECT_FALSE(MirrorReflection::s_InsideRendering);
    // Its view is the main camera's mirrored in the floor.
    EXPECT_LT(glm::determinant(glm::mat3(reflection->WorldToCameraMatrix())), 0.0f);
    const Vector3 eye = Vector3(glm::inverse(reflection->WorldToCameraMatrix())[3]);
    EXPECT_NEAR(eye.y, -3.0f + 2.0f * mirror->m_ClipPlaneOffset, 1e-4f); // about the plane raised by the offset

    mirror->m_TextureSize = 256;
    Graphics::RenderFrame();
    EXPECT_EQ(mirror->m_ReflectionTexture->Width(), 256);
    EXPECT_EQ(material->GetTexture("_ReflectionTex"), mirror->m_ReflectionTexture);

    Handle<Camera> kept = reflection;
    mirror->SetEnabled(false);
    EXPECT_FALSE(kept.Get());
    EXPECT_TRUE(mirror->m_ReflectionCameras.empty());
    EXPECT_FALSE(mirror->m_ReflectionTexture);
}

TEST_F(MirrorReflectionTest, TheFirstReflectionLeavesTheSurfacesOtherTexturesWhereTheyWere)
{
    // The reflection texture is made and given its filter while the floor's
    // samplers are bound, in the very first frame: _MainTex must still read
    // its own (white) texture, not the reflection.
    if (!UseScreen(64, 64))
        GTEST_SKIP();
    struct Case {
        float reflectivity;
        int expected;
    };
    for (const Case c : {Case{0.0f, 128}, Case{0.6f, 82}}) {
        FrameLoop::Reset();
        MirrorReflection* mirror = MakeFloor();
        auto* material = mirror->GetComponent<MeshRenderer>()->SharedMaterial().get();
        material->SetColor("_Color", {0.5f, 0.5f, 0.5f, 1});
        material->SetFloat("_Reflectivity", c.reflectivity);
        MakeCamera("Main", {0, 3.5f, -7}, {22, 0, 0})->backgroundColor = {0.2f, 0.2f, 0.2f, 1};
        Graphics::RenderFrame();
        // 0.5 white mixed with the reflected background (0.2) by the reflectivity.
        EXPECT_NEAR(Screen::Capture()->GetPixel(32, 5).r, c.expected, 2) << c.reflectivity;
    }
}

TEST_F(MirrorReflectionTest, WithoutAMainCameraOrARendererNothingIsMade)
{
    if (!UseScreen(64, 64))
        GTEST_SKIP();
    MirrorReflection* mirror = MakeFloor();
    MakeCamera("NotMain", {0, 3, -8}, {20, 0, 0}, false);
    Graphics::RenderFrame();
    EXPECT_TRUE(mirror->m_ReflectionCameras.empty());
    EXPECT_FALSE(mirror->m_ReflectionTexture);
    SceneObject::Create("Bare")->AddComponent<MirrorReflection>();
    EXPECT_TRUE(log->Contains(LogLevel::Warning, "there is no renderer to reflect in"));
}

} // namespace
