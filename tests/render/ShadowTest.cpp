// The blob shadow's scale by height, the shadow cameras' textures and
// matrices, and targets that go away.
#include "RenderFixture.h"

#include "engine/render/Projector.h"
#include "render/EffectShaders.h"
#include "render/Shadows.h"

using namespace Engine;
using namespace KWFramework;

namespace {

class ShadowTest : public RenderTest {};

// The expected factor is 1 - height / 3: 1 on the ground, 0.5 at 1.5 and 0 at 3. The size given to
// SetShadow multiplies x but not y, so at 1.5 the scale is 1 in x and 0.5 in y.
TEST_F(ShadowTest, BlobShadowStaysOnTheGroundAndShrinksAsTheCharacterRises)
{
    SceneObject* character = SceneObject::Create("Hero");
    SceneObject* view = SceneObject::Create("View");
    // The child named View must exist before SetShadow is called, because the blob is parented to
    // it at once.
    view->GetTransform().SetParent(&character->GetTransform(), false);
    auto* shadow = character->AddComponent<KWShadow>();
    SceneObject* blob = SceneObject::Create("Blob");
    shadow->SetShadow(blob, 2.0f);
    EXPECT_EQ(blob->GetTransform().Parent(), &view->GetTransform());
    struct Case {
        float height, factor;
    };
    for (const Case c : {Case{0.0f, 1.0f}, Case{1.5f, 0.5f}, Case{3.0f, 0.0f}}) {
        character->GetTransform().SetPosition({4, c.height, -2});
        Frames(1);
        // The blob hangs below the moving character, yet its world height must stay at 0.1, so the
        // rise of its parent has to be cancelled out.
        EXPECT_NEAR(blob->GetTransform().Position().y, 0.1f, 1e-5f);
        EXPECT_NEAR(blob->GetTransform().Position().x, 4.0f, 1e-5f);
        EXPECT_NEAR(blob->GetTransform().LocalScale().x, 2.0f * c.factor, 1e-5f);
        EXPECT_NEAR(blob->GetTransform().LocalScale().y, c.factor, 1e-5f);
    }
    // The shadow destroyed in the middle of a frame: the next frames skip it.
    DestroyImmediate(blob);
    Frames(2);
    // A character without a View child gets no shadow and says why.
    auto* bare = SceneObject::Create("Crate")->AddComponent<KWShadow>();
    bare->SetShadow(SceneObject::Create("Blob2"), 1.0f);
    EXPECT_TRUE(log->Contains(LogLevel::Warning, "no child named View"));
    Frames(1);
}

// The projector and its material are set up before the first frame, in which the camera gets its
// texture and the material receives both texture and matrix. ShadowMatrix is projection times
// view, so it takes world positions to the shadow camera's clip space.
TEST_F(ShadowTest, ShadowCameraFeedsItsProjectorAndStopsWhenTheProjectorGoes)
{
    Camera* camera = MakeCamera("ShadowCam", {0, 10, 0}, {90, 0, 0}, false);
    SceneObject* child = SceneObject::Create("Projector");
    child->GetTransform().SetParent(&camera->GetTransform(), false);
    auto* projector = child->AddComponent<Projector>();
    projector->material = std::make_shared<Material>(EffectShaders::Find("Custom/ProjectedShadow"));
    auto* shadow = camera->GetSceneObject().AddComponent<ShadowMapCamera>();
    Frames(1);
    // These two are fatal because the checks below dereference the texture.
    ASSERT_TRUE(shadow->isRender);
    ASSERT_TRUE(shadow->shadowTexture);
    EXPECT_EQ(shadow->shadowTexture->Width(), 1024);
    EXPECT_EQ(shadow->shadowTexture->Depth(), 0);
    EXPECT_EQ(shadow->shadowTexture->Name(), "shadowTexture" + std::to_string(shadow->InstanceId()));
    EXPECT_EQ(camera->targetTexture, shadow->shadowTexture);
    EXPECT_EQ(projector->material->GetTexture("_ShadowTex"), shadow->shadowTexture);
    const Matrix4x4 expected = camera->ProjectionMatrix() * camera->WorldToCameraMatrix();
    EXPECT_EQ(projector->material->GetMatrix("ShadowMatrix"), expected);
    // The camera moves: the matrix follows in the same frame.
    camera->GetTransform().SetPosition({1, 12, 0});
    Frames(1);
    EXPECT_EQ(projector->material->GetMatrix("ShadowMatrix"), camera->ProjectionMatrix() * camera->WorldToCameraMatrix());
    // Destroying the projector does not involve the camera directly; isRender is read after the
    // next frame. Passing null to SetProjector afterwards must be accepted and leave the handle
    // empty.
    DestroyImmediate(child);
    Frames(1);
    EXPECT_FALSE(shadow->isRender);
    shadow->SetProjector(nullptr);
    EXPECT_FALSE(shadow->proj.Get());
}

// With no projector the camera must keep an empty target texture, so it is not redirected to a
// texture that nobody uses. The second half checks the other component, which writes to a
// renderer's material instead of a projector's.
TEST_F(ShadowTest, ShadowCameraWithoutAProjectorWaitsAndProjectCameraFeedsItsTestRenderer)
{
    Camera* camera = MakeCamera("ShadowCam", {0, 10, 0}, {90, 0, 0}, false);
    auto* shadow = camera->GetSceneObject().AddComponent<ShadowMapCamera>();
    Frames(1);
    EXPECT_FALSE(shadow->isRender);
    EXPECT_FALSE(camera->targetTexture);

    SceneObject* ground = Plane("Ground", {0, 0, 0}, {1, 1, 1, 1});
    auto shared = std::make_shared<Material>(EffectShaders::Find("Custom/ProjectedShadow"));
    ground->GetComponent<MeshRenderer>()->SetSharedMaterial(shared);
    Camera* once = MakeCamera("Once", {0, 8, 0}, {90, 0, 0}, false);
    auto* project = once->GetSceneObject().AddComponent<ProjectCamera>();
    // Assigned before the frame that makes the texture and fills the renderer's material.
    project->testRender = ground->GetComponent<MeshRenderer>();
    Frames(1);
    ASSERT_TRUE(project->projectTexture);
    EXPECT_EQ(project->projectTexture->Name(), "projectTexture" + std::to_string(project->InstanceId()));
    // Has to be read after the frame: by then the renderer holds its own copy in place of the one
    // assigned above.
    auto own = ground->GetComponent<MeshRenderer>()->SharedMaterial();
    EXPECT_NE(own, shared); // the renderer's own copy
    EXPECT_EQ(own->GetTexture("_ShadowTex"), project->projectTexture);
    EXPECT_EQ(own->GetMatrix("ShadowMatrix"), once->ProjectionMatrix() * once->WorldToCameraMatrix());
    // A null result means the matrix was never set on the shared material, so other renderers
    // using it would not pick up this shadow.
    EXPECT_EQ(shared->FindMatrix(Shader::PropertyToID("ShadowMatrix")), nullptr);
}

} // namespace
