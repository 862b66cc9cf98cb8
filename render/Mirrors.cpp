/*
 * Draws mirrors in two ways. MirrorView treats the mirror plane as a window and, once at Start,
 * gives its camera an off-axis projection through the plane's corners. MirrorReflection hooks into
 * its renderer: just before the surface is drawn, it renders the main camera's view, reflected in
 * the surface's plane, into a texture and hands that to the surface's materials. It keeps one
 * texture and one disabled camera per source camera, made on first need and destroyed in
 * OnDisable.
 */
#include "render/Mirrors.h"

#include "engine/core/Log.h"
#include "engine/core/Matrix.h"
#include "engine/core/Rotation.h"
#include "engine/render/Material.h"
#include "engine/render/Projection.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Transform.h"

#include <glm/glm.hpp>

#include <cmath>
#include <string>

namespace KWFramework {

using Engine::Camera;
using Engine::Transform;
using Engine::Vector4;

// ---- the window projection ------------------------------------------------------------

WindowProjection ComputeWindowProjection(Vector3 pa, Vector3 pb, Vector3 pc, Vector3 pe, float n, float f,
                                         const float* nearOffset)
{
    // pa, pb and pc are the window's lower left, lower right and upper left corners, pe the eye.
    // The eye must not lie in the window's plane: d would be 0 and the divisions by it would have
    // no finite result.
    WindowProjection out;
    Vector3 va = pa - pe, vb = pb - pe, vc = pc - pe;
    Vector3 vr = pb - pa, vu = pc - pa;
    // Seen from behind, the corners are laid out mirrored: keep up as up.
    if (glm::dot(-glm::cross(va, vc), vb) < 0.0f) {
        // The old upper left corner becomes the lower left one and up is reversed, which also
        // turns the normal back towards the eye and keeps d positive. The corners are handed out
        // as changed here, so callers should use those in the result, not their own.
        out.flipped = true;
        vu = -vu;
        pa = pc;
        pb = pa + vr;
        pc = pa + vu;
        va = pa - pe;
        vb = pb - pe;
        vc = pc - pe;
    }
    out.pa = pa;
    out.pb = pb;
    out.pc = pc;
    vr = glm::normalize(vr);
    vu = glm::normalize(vu);
    const Vector3 vn = glm::normalize(-glm::cross(vr, vu));
    out.vu = vu;
    // The eye's distance from the window's plane. With an offset the near plane is placed relative
    // to the window, so nothing between eye and window is drawn: d = 10 and an offset of 0.05 give
    // a near plane at 10.05.
    const float d = -glm::dot(va, vn);
    if (nearOffset)
        n = *nearOffset + d;
    out.nearClip = n;
    // The window's edges, measured from the eye's foot on its plane and scaled down to the near
    // plane. Edges 5 to either side at d = 10 with n = 0.3 give l = -0.15 and r = 0.15; an eye off
    // centre gives unequal values.
    const float l = glm::dot(vr, va) * n / d;
    const float r = glm::dot(vr, vb) * n / d;
    const float b = glm::dot(vu, va) * n / d;
    const float t = glm::dot(vu, vc) * n / d;
    out.projection = Engine::OffAxisPerspective(l, r, b, t, n, f);
    // Rows vr, vu and the view direction -vn: the engine's camera space
    // looks down +z, so its third axis points into the window.
    Matrix4x4 rotation(1.0f);
    for (int c = 0; c < 3; ++c) {
        rotation[c][0] = vr[c];
        rotation[c][1] = vu[c];
        rotation[c][2] = -vn[c];
    }
    Matrix4x4 translation(1.0f);
    translation[3] = Vector4(-pe, 1.0f);
    // The translation applies first, bringing the eye to the origin, because the rotation turns
    // about the origin.
    out.worldToCamera = rotation * translation;
    return out;
}

// ---- MirrorView ---------------------------------------------------------------------------

void MirrorView::Declare(Engine::ComponentDeclaration<MirrorView>& d)
{
    d.Property(
         "mirrorPlane", [](const MirrorView& m) { return Engine::ObjectRef(m.mirrorPlane.Get()); },
         [](MirrorView& m, Engine::ObjectRef o) { m.mirrorPlane = o.Get(); })
        .Field("estimateViewFrustum", &MirrorView::estimateViewFrustum)
        .Field("setNearClipPlane", &MirrorView::setNearClipPlane)
        .Field("nearClipDistanceOffset", &MirrorView::nearClipDistanceOffset);
}

void MirrorView::Start()
{
    Camera* camera = GetComponent<Camera>();
    mirrorCamera = camera;
    Engine::SceneObject* plane = mirrorPlane.Get();
    if (!plane || !camera) {
        Engine::Log::Warningf("MirrorView on {}: {}", Name(), !camera ? "there is no camera on the object" : "no mirror plane is set");
        return;
    }
    // The window spans -5 to 5 in the plane's local x and z, so the plane's scale sets its size,
    // and local +z counts as up. The poses are read once, here; moving the camera or the plane
    // afterwards does not update the matrices.
    const Transform& mirror = plane->GetTransform();
    const Vector3 pa = mirror.TransformPoint({-5, 0, -5});
    const Vector3 pb = mirror.TransformPoint({5, 0, -5});
    const Vector3 pc = mirror.TransformPoint({-5, 0, 5});
    Transform& self = camera->GetTransform();
    const Vector3 pe = self.Position();
    const WindowProjection w = ComputeWindowProjection(pa, pb, pc, pe, camera->nearClipPlane, camera->farClipPlane,
                                                       setNearClipPlane ? &nearClipDistanceOffset : nullptr);
    if (setNearClipPlane)
        camera->nearClipPlane = w.nearClip;
    camera->SetProjectionMatrix(w.projection);
    camera->SetWorldToCameraMatrix(w.worldToCamera);
    if (estimateViewFrustum) {
        // A conservative frustum for what reads the transform and field of
        // view (culling by other code, shadows); the drawing uses the
        // matrices above.
        self.SetRotation(Engine::LookRotation((w.pb + w.pc) * 0.5f - pe, w.vu));
        // Two 10-unit edges seen with a corner 20 away give atan(20 / 20), 45 degrees. A view
        // narrower than it is tall widens that: aspect 0.5 makes it 90.
        const float fov = std::atan((glm::length(w.pb - w.pa) + glm::length(w.pc - w.pa)) / glm::length(w.pa - pe)) *
            57.29578f;
        const float aspect = camera->Aspect();
        camera->fieldOfView = aspect >= 1.0f ? fov : fov / aspect;
    }
}

// ---- MirrorReflection -------------------------------------------------------------------------

bool MirrorReflection::s_InsideRendering = false;

void MirrorReflection::Declare(Engine::ComponentDeclaration<MirrorReflection>& d)
{
    d.Field("m_TextureSize", &MirrorReflection::m_TextureSize)
        .Field("m_ClipPlaneOffset", &MirrorReflection::m_ClipPlaneOffset)
        .Field("m_ReflectLayers", &MirrorReflection::m_ReflectLayers);
}

void MirrorReflection::OnEnable()
{
    auto* renderer = GetComponent<Engine::Renderer>();
    m_Renderer = renderer;
    if (!renderer) {
        Engine::Log::Warningf("MirrorReflection on {}: there is no renderer to reflect in", Name());
        return;
    }
    // The callback captures this, so it must not outlive the component's enabled time; OnDisable
    // removes it through the renderer remembered here.
    m_WillRender = renderer->AddWillRender([this](Engine::Renderer&, const Camera&) { OnWillRenderObject(); });
}

void MirrorReflection::OnDisable()
{
    if (Engine::Renderer* r = m_Renderer.Get(); r && m_WillRender)
        r->RemoveWillRender(m_WillRender);
    m_WillRender = 0;
    if (m_ReflectionTexture)
        m_ReflectionTexture->Release();
    m_ReflectionTexture.reset();
    m_OldReflectionTextureSize = 0;
    // The cameras sit on objects of their own, which would stay in the scene if only the map were
    // cleared. A handle may already be empty when its camera was destroyed elsewhere.
    for (auto& [id, camera] : m_ReflectionCameras)
        if (Camera* c = camera.Get())
            Engine::DestroyImmediate(&c->GetSceneObject());
    m_ReflectionCameras.clear();
}

Camera* MirrorReflection::ReflectionCameraFor(const Camera& source) const
{
    // Null means either that no camera was made for this source or that it has since been
    // destroyed. CreateMirrorObjects treats both alike and overwrites the entry.
    const auto it = m_ReflectionCameras.find(source.InstanceId());
    return it == m_ReflectionCameras.end() ? nullptr : it->second.Get();
}

Vector4 MirrorReflection::MirrorPlane() const
{
    const Transform& t = GetTransform();
    const Vector3 p = t.Position();
    const Vector3 nrm = t.TransformDirection({0, 1, 0});
    // A plane as (normal, w) with dot(normal, x) + w = 0 on it. The offset shifts it along the
    // normal: a surface at height 2 facing up with an offset of 0.07 gives w = -2.07, a plane at
    // height 2.07.
    return Vector4(nrm, -glm::dot(nrm, p) - m_ClipPlaneOffset);
}

Camera* MirrorReflection::CreateMirrorObjects(const Camera& source)
{
    if (!m_ReflectionTexture || m_OldReflectionTextureSize != m_TextureSize) {
        if (m_ReflectionTexture)
            m_ReflectionTexture->Release();
        const int side = std::max(1, m_TextureSize);
        m_ReflectionTexture = std::make_shared<Engine::RenderTexture>(
            side, side, 32, "__MirrorReflection" + std::to_string(InstanceId()));
        m_ReflectionTexture->filterMode = Engine::FilterMode::Bilinear;
        // Remembers the requested size, not the side used. With a request of 0 the side is 1, and
        // storing 1 would make the comparison above fail and rebuild the texture at every draw.
        m_OldReflectionTextureSize = m_TextureSize;
    }
    if (Camera* kept = ReflectionCameraFor(source))
        return kept;
    auto* object = Engine::SceneObject::Create("Mirror Refl Camera id" + std::to_string(InstanceId()) + " for " +
                                               std::to_string(source.InstanceId()));
    Camera* camera = object->AddComponent<Camera>();
    // Disabled so that it draws only when OnWillRenderObject calls Render.
    camera->SetEnabled(false);
    object->GetTransform().SetPosition(GetTransform().Position());
    object->GetTransform().SetRotation(GetTransform().Rotation());
    m_ReflectionCameras[source.InstanceId()] = camera;
    return camera;
}

void MirrorReflection::OnWillRenderObject()
{
    Engine::Renderer* renderer = m_Renderer.Get();
    // The flag is static, shared by all mirrors: the Render call below can bring up another
    // mirror's callback, or this one's again, and that must return here instead of starting a
    // reflection within a reflection.
    if (!IsActiveAndEnabled() || !renderer || !renderer->SharedMaterial() || !renderer->IsActiveAndEnabled() ||
        s_InsideRendering)
        return;
    Camera* source = Camera::Main();
    if (!source)
        return;
    s_InsideRendering = true;
    // Clears the flag on every way out, exceptions included; left set, it would stop all mirrors
    // from updating.
    struct Leave {
        ~Leave() { s_InsideRendering = false; }
    } leave;

    Camera* reflection = CreateMirrorObjects(*source);
    reflection->clearFlags = source->clearFlags;
    reflection->backgroundColor = source->backgroundColor;
    reflection->farClipPlane = source->farClipPlane;
    reflection->nearClipPlane = source->nearClipPlane;
    reflection->orthographic = source->orthographic;
    reflection->fieldOfView = source->fieldOfView;
    reflection->orthographicSize = source->orthographicSize;

    const Transform& mirror = GetTransform();
    const Vector3 p = mirror.Position();
    const Vector3 nrm = mirror.TransformDirection({0, 1, 0});
    const Matrix4x4 reflect = Engine::ReflectionMatrix(MirrorPlane());
    // Reflects the world first, then views it as the source does.
    const Matrix4x4 view = source->WorldToCameraMatrix() * reflect;
    reflection->SetWorldToCameraMatrix(view);
    // The near plane is tilted onto the mirror's surface so that objects behind the mirror do not
    // show up in the reflection. The plane has to be expressed with the same reflected view that
    // the camera was just given.
    const Vector4 clip = Engine::CameraSpacePlane(view, p + nrm * m_ClipPlaneOffset, nrm, 1.0f);
    // The source's projection as it draws: the reflection texture is square,
    // the view keeps the source's shape.
    reflection->SetProjectionMatrix(Engine::ObliqueNearPlane(source->ProjectionMatrix(), clip));
    // Takes the excluded layer out even when m_ReflectLayers includes it.
    reflection->cullingMask = m_ReflectLayers & ~(1 << EXCLUDED_LAYER);
    reflection->targetTexture = m_ReflectionTexture;

    // The mirrored view turns every winding around; the renderer draws such
    // a view with front faces flipped, so culling stays right.
    Transform& rt = reflection->GetTransform();
    // For the length of the render the transform stands at the source's mirror image: with the
    // plane at height 2, a source at height 5 goes to -1. Only the position is put back
    // afterwards.
    const Vector3 oldPosition = rt.Position();
    rt.SetPosition(Vector3(reflect * Vector4(source->GetTransform().Position(), 1.0f)));
    const Vector3 euler = source->GetTransform().EulerAngles();
    rt.SetEulerAngles({0.0f, euler.y, euler.z});
    reflection->Render();
    rt.SetPosition(oldPosition);

    // These are the shared materials, so other objects using the same material get this texture
    // too. Slots without a material are skipped.
    for (const auto& material : renderer->SharedMaterials())
        if (material)
            material->SetTexture("_ReflectionTex", m_ReflectionTexture);
}

} // namespace KWFramework
