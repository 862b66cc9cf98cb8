/*
 * Produces shadows in two ways. ShadowMapCamera and ProjectCamera make their camera draw into a
 * texture and give a material that texture and the camera's view-projection matrix, the first for
 * a projector and every frame, the second for one renderer and only at start. KWShadow uses no
 * camera: it holds a given object at a fixed height under the character's View child and shrinks
 * it as the character rises. Its LateUpdate does nothing until SetShadow has supplied the object,
 * and ShadowMapCamera likewise needs SetProjector.
 */
#include "render/Shadows.h"

#include "engine/core/Log.h"
#include "engine/render/Material.h"
#include "engine/scene/SceneObject.h"

#include <string>

namespace KWFramework {

using Engine::Camera;
using Engine::RenderTexture;

namespace {

std::shared_ptr<RenderTexture> MakeShadowTexture(const std::string& name)
{
    auto t = std::make_shared<RenderTexture>(ShadowMapCamera::TEXTURE_SIZE, ShadowMapCamera::TEXTURE_SIZE, 0, name);
    t->SetFormat(Engine::TextureFormat::RGBA8);
    return t;
}

Engine::ObjectRef ObjectOf(const Engine::Component* c) { return c ? Engine::ObjectRef(&c->GetSceneObject()) : Engine::ObjectRef(); }

} // namespace

Matrix4x4 ShadowViewProjection(const Camera& camera)
{
    // OpenGL ES draws into a texture the way it draws onto the screen (row
    // 0 at the bottom, depth -1 to 1), so the device's projection for a
    // texture is the camera's own.
    return camera.ProjectionMatrix() * camera.WorldToCameraMatrix();
}

// ---- ShadowMapCamera -------------------------------------------------------------------

void ShadowMapCamera::Declare(Engine::ComponentDeclaration<ShadowMapCamera>& d)
{
    d.Field("isRender", &ShadowMapCamera::isRender);
}

// With no usable Projector child, isRender keeps its declared value; if that is true, LateUpdate
// turns it off because proj is empty.
void ShadowMapCamera::Start()
{
    cameraShadow = GetComponent<Camera>();
    if (Engine::Transform* child = GetTransform().Find("Projector"))
        if (auto* p = child->GetSceneObject().GetComponent<Engine::Projector>())
            SetProjector(p);
}

// Null stops the matrix updates but leaves the camera's target texture in place. The camera is
// looked up here when needed, so the call also works before Start. The texture is made once and
// reused for later projectors.
void ShadowMapCamera::SetProjector(Engine::Projector* p)
{
    if (!p) {
        isRender = false;
        proj = nullptr;
        return;
    }
    Camera* camera = cameraShadow.Get();
    if (!camera)
        cameraShadow = camera = GetComponent<Camera>();
    if (!camera) {
        Engine::Log::Warningf("ShadowMapCamera on {}: there is no camera on the object", Name());
        return;
    }
    isRender = true;
    proj = p;
    if (!shadowTexture)
        shadowTexture = MakeShadowTexture("shadowTexture" + std::to_string(InstanceId()));
    camera->targetTexture = shadowTexture;
    if (p->material)
        p->material->SetTexture(SHADOW_TEXTURE_PROPERTY, shadowTexture);
}

void ShadowMapCamera::LateUpdate()
{
    if (!isRender)
        return;
    Camera* camera = cameraShadow.Get();
    Engine::Projector* p = proj.Get();
    // A projector or camera destroyed since leaves the shadow off.
    if (!camera || !p) {
        isRender = false;
        return;
    }
    // The texture stays bound from SetProjector, but the matrix has to follow the camera's
    // movement each frame.
    matVP = ShadowViewProjection(*camera);
    if (p->material)
        p->material->SetMatrix(SHADOW_MATRIX_PROPERTY, matVP);
}

// ---- ProjectCamera ---------------------------------------------------------------------

void ProjectCamera::Declare(Engine::ComponentDeclaration<ProjectCamera>& d)
{
    d.Property(
        "testRender", [](const ProjectCamera& c) { return ObjectOf(c.testRender.Get()); },
        [](ProjectCamera& c, Engine::ObjectRef o) {
            c.testRender = o.Get() ? o.Get()->GetComponent<Engine::Renderer>() : nullptr;
        });
}

// Everything is set once, so the receiver keeps the matrix of the camera's starting pose. The
// camera gets its texture even when no receiver is set.
void ProjectCamera::Start()
{
    Camera* camera = GetComponent<Camera>();
    cameraShadow = camera;
    if (!camera) {
        Engine::Log::Warningf("ProjectCamera on {}: there is no camera on the object", Name());
        return;
    }
    projectTexture = MakeShadowTexture("projectTexture" + std::to_string(InstanceId()));
    camera->targetTexture = projectTexture;
    matVP = ShadowViewProjection(*camera);
    Engine::Renderer* receiver = testRender.Get();
    if (!receiver) {
        Engine::Log::Warningf("ProjectCamera on {}: no test renderer is set", Name());
        return;
    }
    if (auto material = receiver->GetMaterial()) {
        material->SetMatrix(SHADOW_MATRIX_PROPERTY, matVP);
        material->SetTexture(SHADOW_TEXTURE_PROPERTY, projectTexture);
    }
}

// ---- KWShadow ------------------------------------------------------------------------------

void KWShadow::Declare(Engine::ComponentDeclaration<KWShadow>& d)
{
    d.Field("m_Scl", &KWShadow::m_Scl);
}

void KWShadow::SetShadow(Engine::SceneObject* go, float scl)
{
    Engine::Transform* view = GetTransform().Find("View");
    // Stored before the check, so a missing View also stops LateUpdate from moving an earlier
    // shadow.
    parent = view;
    if (!view) {
        Engine::Log::Warningf("KWShadow on {}: the character has no child named View", Name());
        return;
    }
    if (!go) {
        Engine::Log::Warningf("KWShadow on {}: no shadow object was given", Name());
        return;
    }
    go->GetTransform().SetParent(view, true);
    m_Shadow = &go->GetTransform();
    m_Scl = Vector3(scl, 1.0f, scl);
}

void KWShadow::LateUpdate()
{
    Engine::Transform* shadow = m_Shadow.Get();
    const Engine::Transform* view = parent.Get();
    if (!shadow || !view)
        return;
    const Vector3 v = view->Position();
    // As a child of View the shadow would rise with it, so its world height is put back to 0.1
    // every frame.
    shadow->SetPosition({v.x, 0.1f, v.z});
    // The size falls linearly with View's height: full at 0, half at MAX_Y / 2, nothing at MAX_Y.
    // A scl of 2 at half height gives (1, 0.5, 1).
    shadow->SetLocalScale(m_Scl * ((MAX_Y - v.y) / MAX_Y));
}

} // namespace KWFramework
