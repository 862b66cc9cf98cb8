/*
 * Draws the frame: Graphics::RenderFrame runs the enabled cameras by rising depth, then the screen
 * canvases and the screen text. Each camera culls the renderers, sorts what is left into draw
 * items and draws them, either straight into its target or into a temporary texture that its image
 * effects pass along before the result is copied to the target. Cameras and lights enter and leave
 * the lists here as they are enabled and disabled. These lists, the current camera and the frame
 * counter are plain statics without a lock, so rendering and enabling belong on one thread.
 */
#include "engine/render/Camera.h"

#include "engine/assets/Texture.h"
#include "engine/core/Log.h"
#include "engine/core/Matrix.h"
#include "engine/render/Material.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Renderer.h"
#include "engine/render/detail/Draw.h"
#include "engine/render/detail/Frustum.h"
#include "engine/render/Projector.h"
#include "engine/render/ScreenText.h"
#include "engine/scene/SceneObject.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numeric>

namespace Engine {

namespace detail {
void DrawScreenCanvases();
void DrawCameraCanvases(const Camera& camera, TargetHandle target, PixelRect viewport);
}

namespace {

// The enabled cameras in the order they were enabled, which Camera::Main relies on. The pointers
// do not own: a camera must have gone through OnDisable before it is destroyed. Being local to the
// function, the list exists from its first use, whatever the order of static initialization.
std::vector<Camera*>& Cameras()
{
    static std::vector<Camera*> all;
    return all;
}

// The enabled lights, kept by the same rules as the cameras; their order settles ties in
// Light::Brightest.
std::vector<Light*>& Lights()
{
    static std::vector<Light*> all;
    return all;
}

// The camera whose Render is running, null outside of one. Render puts the previous value back, so
// it stays right when one camera renders another.
const Camera* g_Current = nullptr;
DeviceStats g_LastFrame;
// Goes up once per RenderFrame, and once for each outermost Camera::Render called outside of one.
std::uint64_t g_RenderFrame = 1;
bool g_InRenderFrame = false;

// A triangle that covers the whole clip square: (-1,-1), (3,-1), (-1,3),
// with texture coordinates running 0..1 over the visible part.
const detail::Geometry& FullScreenTriangle()
{
    // The vertex buffer belongs to the device that made it; the generation kept beside it tells
    // when the device has changed and the buffer has to be made anew.
    static BufferHandle buffer;
    static std::uint64_t generation = 0;
    // A vertex is five floats, 20 bytes: three for the position, then two for the texture
    // coordinates, which therefore start at byte 12. It is static because the geometry keeps a
    // pointer to it.
    static VertexLayout layout = [] {
        VertexLayout l;
        l.Set(VertexAttribute::Position, 0, 20);
        l.Set(VertexAttribute::TexCoord0, 12, 20);
        return l;
    }();
    static detail::Geometry g;
    if (!buffer || generation != GraphicsDevice::Generation()) {
        // The coordinates run to 2 at the far corners because the triangle is twice as wide and
        // high as the clip square: at x = 1, halfway from -1 to 3, u is halfway from 0 to 2, that
        // is 1.
        const float data[] = {-1, -1, 0, 0, 0, 3, -1, 0, 2, 0, -1, 3, 0, 0, 2};
        buffer = GraphicsDevice::Current().CreateBuffer(false, sizeof data, data, false);
        generation = GraphicsDevice::Generation();
    }
    g = {buffer, &layout, {}, false, 0, 3, {}};
    return g;
}

Material& BlitCopyMaterial()
{
    static Material material(Shader::Find("Hidden/BlitCopy"));
    return material;
}

// Draws the source over the viewport of the target. The source stands in for _MainTex in this one
// draw, so the material itself is not changed. The viewport must not be empty, as its width and
// height are divided by.
void BlitInto(TargetHandle target, PixelRect viewport, const Resource* source, Material* material, int pass)
{
    GraphicsDevice& device = GraphicsDevice::Current();
    device.BeginTarget(target, viewport, {});
    device.SetScissor(nullptr);
    detail::ObjectUniforms object;
    object.overrideTextureId = Shader::PropertyToID("_MainTex");
    object.overrideTexture = source;
    detail::FrameUniforms frame;
    frame.screen = Vector4(float(viewport.width), float(viewport.height), 1.0f + 1.0f / float(viewport.width),
                           1.0f + 1.0f / float(viewport.height));
    // Without a material the caller's pass is dropped too, since it would count the passes of
    // another shader.
    detail::DrawWithMaterial(material ? material : &BlitCopyMaterial(), material ? pass : -1, FullScreenTriangle(),
                             frame, object);
}

// One submesh of a visible renderer with everything that sorting and drawing need. The pointers
// are borrowed for one DrawScene call: the renderers, meshes and materials must outlive it, also
// while the will-render callbacks run.
struct DrawItem {
    int queue;
    int sortingOrder;
    // The view-space z of the sphere's centre; larger is farther away.
    float distance;
    Renderer* renderer;
    const Mesh::DeviceCopy* mesh;
    int subMesh;
    Material* material;
    // The opaque order's keys, ids so the order is the same on every run.
    ObjectId shader, materialId, meshId;
    // Stays the identity for a skinned draw, whose bones already lead to world space.
    Matrix4x4 world;
    BufferHandle bones;
    bool flip;
    // The bounding sphere in world space (projectors cull by it).
    Vector3 center;
    float radius;
};

using detail::Frustum;

// Only the sign matters to the callers: negative means that the matrix mirrors.
float Determinant3(const Matrix4x4& m) { return glm::determinant(glm::mat3(m)); }

// Draws the opaque items a second time for each projector, with the projector's material in place
// of their own. An item is left out when its layer is ignored or its bounding sphere lies outside
// the projector's volume.
void DrawProjectors(const std::vector<DrawItem>& items, const detail::FrameUniforms& frame)
{
    for (Projector* projector : Projector::All()) {
        Material* material = projector->material.get();
        if (!material)
            continue;
        const Matrix4x4 viewProj = projector->ViewProjectionMatrix();
        const Frustum covered(viewProj);
        // One block serves all draws of this projector. The draws hold only a pointer to it, so it
        // has to live until the inner loop ends.
        MaterialPropertyBlock block;
        block.SetMatrix(Projector::MATRIX_PROPERTY, viewProj);
        for (const DrawItem& item : items) {
            if (item.queue > QUEUE_GEOMETRY_LAST)
                continue;
            const int layer = item.renderer->GetSceneObject().Layer();
            // DrawScene lists only renderers on layers 0 to 31, which keeps this shift in range.
            if ((std::uint32_t(projector->ignoreLayers) & (1u << layer)) || !covered.Sees(item.center, item.radius))
                continue;
            detail::ObjectUniforms object;
            object.objectToWorld = item.world;
            object.bonePalette = item.bones;
            object.flipWinding = item.flip;
            object.properties = &block;
            const auto [first, count] = item.mesh->ranges[std::size_t(item.subMesh)];
            const detail::Geometry g{item.mesh->vertices, &item.mesh->layout, item.mesh->indices, true,
                                     first,                count,             item.mesh->vertexArray};
            detail::DrawWithMaterial(material, -1, g, frame, object);
        }
    }
}

// Works in a fixed order: gather the items, run the callbacks, begin the target, sort, draw. World
// matrices are copied while gathering, so a transform that a callback moves shows its new place
// only in a later render.
void DrawScene(const Camera& camera, TargetHandle target, PixelRect viewport)
{
    GraphicsDevice& device = GraphicsDevice::Current();
    detail::FrameUniforms frame;
    frame.view = camera.WorldToCameraMatrix();
    frame.projection = camera.ProjectionMatrix();
    frame.cameraPos = Vector4(camera.GetTransform().Position(), 1.0f);
    frame.screen = Vector4(float(viewport.width), float(viewport.height), 1.0f + 1.0f / float(viewport.width),
                           1.0f + 1.0f / float(viewport.height));
    frame.serial = detail::NewFrameSerial();
    // Made from projection times view, its planes are in world space, and the spheres can be
    // tested without transforming them first.
    const Frustum frustum(frame.projection * frame.view);
    // A view that mirrors the world (a reflection) turns every winding on
    // screen around, as does a renderer whose matrix mirrors its mesh; both
    // together cancel.
    const bool mirroredView = Determinant3(frame.view) < 0.0f;

    // Not kept between calls: a callback below may render another camera.
    std::vector<DrawItem> items;
    std::vector<Renderer*> willRender;
    items.reserve(Renderer::All().size());
    for (Renderer* r : Renderer::All()) {
        const int layer = r->GetSceneObject().Layer();
        // The range is checked before the shift, which is undefined for a negative layer or one
        // above 31. Layer 3, for example, is seen when the mask has the bit of value 8.
        if (layer < 0 || layer > 31 || !(std::uint32_t(camera.cullingMask) & (1u << layer)))
            continue;
        Mesh* mesh = r->DrawMesh();
        if (!mesh)
            continue;
        const BufferHandle bones = r->BonePalette();
        Matrix4x4 world(1.0f);
        Vector3 center;
        float radius;
        Bounds posed;
        if (bones) {
            // Without posed bounds the object's position stands in as a sphere of radius 0: the
            // renderer is then drawn only while that point is in view.
            if (!r->PosedBounds(posed))
                posed = {r->GetTransform().Position(), Vector3(0.0f)};
            center = posed.center;
            radius = glm::length(posed.extents);
        } else {
            world = r->GetTransform().LocalToWorldMatrix();
            const Bounds b = mesh->GetBounds();
            center = Vector3(world * Vector4(b.center, 1.0f));
            // Half the diagonal of the scaled box, so the sphere holds the mesh in any rotation:
            // extents of (1, 2, 2) at scale 1 give a radius of 3.
            radius = glm::length(b.extents * GetScale(world));
        }
        // Culling comes before Upload and the callback list, so a mesh out of view is not uploaded
        // for this camera and its will-render callback does not run.
        if (!frustum.Sees(center, radius))
            continue;
        const Mesh::DeviceCopy* copy = mesh->Upload();
        if (!copy)
            continue;
        if (r->HasWillRender())
            willRender.push_back(r);
        const float distance = (frame.view * Vector4(center, 1.0f)).z;
        // A skinned draw's matrices come posed from the bones, mirrored or not.
        const bool flip = mirroredView != (!bones && Determinant3(world) < 0.0f);
        const auto& materials = r->SharedMaterials();
        for (int s = 0; s < int(copy->ranges.size()); ++s) {
            // When there are fewer materials than submeshes, the last one covers the rest: with
            // two materials and four submeshes, submeshes 1, 2 and 3 all take material 1. With no
            // materials the item is still listed, with a null material in the geometry queue.
            Material* material =
                materials.empty() ? nullptr : materials[std::min<std::size_t>(std::size_t(s), materials.size() - 1)].get();
            const int queue = material ? material->RenderQueue() : QUEUE_GEOMETRY;
            items.push_back({queue, r->sortingOrder, distance, r, copy, s, material,
                             detail::EffectiveShader(material).InstanceId(), material ? material->InstanceId() : 0,
                             mesh->InstanceId(), world, bones, flip, center, radius});
        }
    }
    // Before the camera's target is begun: a callback may draw another
    // camera (a mirror's reflection) into a texture of its own.
    for (Renderer* r : willRender)
        r->RunWillRender(camera);
    ClearRequest clear;
    const auto flags = CameraClearFlags(camera.clearFlags);
    // Skybox clears to the background colour just like SolidColor. Depth keeps the colour already
    // in the target, and Nothing keeps everything.
    clear.color = flags == CameraClearFlags::SolidColor || flags == CameraClearFlags::Skybox;
    clear.depth = flags != CameraClearFlags::Nothing;
    clear.stencil = clear.depth;
    clear.colorValue = camera.backgroundColor;
    device.BeginTarget(target, viewport, clear);
    device.SetScissor(nullptr);

    // Opaque queues by what the device must change between draws (shader,
    // material, mesh), which the depth test makes free to reorder; the
    // others back to front, as blending needs.
    // The items stay where they are; their indices are sorted.
    std::vector<std::uint32_t> order(items.size());
    std::iota(order.begin(), order.end(), 0u);
    // The queue decides first. In the opaque queues sortingOrder plays no part, and draws alike in
    // shader, material and mesh go nearest first, so the depth test can reject more of what is
    // hidden. In the later queues sortingOrder comes before distance. The sort is stable: full
    // ties keep the order of gathering and do not swap from frame to frame.
    std::stable_sort(order.begin(), order.end(), [&items](std::uint32_t i, std::uint32_t j) {
        const DrawItem &a = items[i], &b = items[j];
        if (a.queue != b.queue)
            return a.queue < b.queue;
        if (a.queue <= QUEUE_GEOMETRY_LAST) {
            if (a.shader != b.shader)
                return a.shader < b.shader;
            if (a.materialId != b.materialId)
                return a.materialId < b.materialId;
            if (a.meshId != b.meshId)
                return a.meshId < b.meshId;
            return a.distance < b.distance;
        }
        if (a.sortingOrder != b.sortingOrder)
            return a.sortingOrder < b.sortingOrder;
        // Farthest first: an item at z 20 is drawn before one at z 5 and is blended under it.
        return a.distance > b.distance;
    });
    // Projectors throw their material over the opaque receivers they cover,
    // after those and before anything blended.
    bool projected = Projector::All().empty();
    for (const std::uint32_t i : order) {
        const DrawItem& item = items[i];
        // The order is sorted by queue, so the first item past the opaque range means that all
        // receivers have been drawn. The flag starts out true when there are no projectors, which
        // skips both calls.
        if (!projected && item.queue > QUEUE_GEOMETRY_LAST) {
            DrawProjectors(items, frame);
            projected = true;
        }
        detail::ObjectUniforms object;
        object.objectToWorld = item.world;
        object.bonePalette = item.bones;
        object.flipWinding = item.flip;
        object.lightmapIndex = item.renderer->lightmapIndex;
        object.lightmapST = item.renderer->lightmapScaleOffset;
        object.properties = item.renderer->DrawProperties();
        const auto [first, count] = item.mesh->ranges[std::size_t(item.subMesh)];
        const detail::Geometry g{item.mesh->vertices, &item.mesh->layout, item.mesh->indices, true,
                                 first,                count,             item.mesh->vertexArray};
        detail::DrawWithMaterial(item.material, -1, g, frame, object);
    }
    // Nothing blended was in view to trigger the projectors inside the loop.
    if (!projected)
        DrawProjectors(items, frame);
    // The camera's own canvases over its scene, under its image effects.
    detail::DrawCameraCanvases(camera, target, viewport);
}

} // namespace

// ---- camera -------------------------------------------------------------------

void Camera::Declare(ComponentDeclaration<Camera>& d)
{
    d.Field("clearFlags", &Camera::clearFlags);
    d.Field("backgroundColor", &Camera::backgroundColor);
    d.Field("depth", &Camera::depth);
    d.Field("orthographic", &Camera::orthographic);
    d.Field("orthographicSize", &Camera::orthographicSize);
    d.Field("fieldOfView", &Camera::fieldOfView);
    d.Field("nearClipPlane", &Camera::nearClipPlane);
    d.Field("farClipPlane", &Camera::farClipPlane);
    // The rectangle is declared as one Vector4 holding x, y, width and height in that order.
    d.Property(
        "rect", [](const Camera& c) { return Vector4(c.rect.x, c.rect.y, c.rect.width, c.rect.height); },
        [](Camera& c, Vector4 v) { c.rect = {v.x, v.y, v.z, v.w}; });
    d.Field("cullingMask", &Camera::cullingMask);
}

void Camera::OnEnable() { Cameras().push_back(this); }
void Camera::OnDisable() { std::erase(Cameras(), this); }

int Camera::TargetWidth() const
{
    return targetTexture ? targetTexture->Width() : GraphicsDevice::Current().ScreenWidth();
}

int Camera::TargetHeight() const
{
    return targetTexture ? targetTexture->Height() : GraphicsDevice::Current().ScreenHeight();
}

// Rounds the edges and takes the size from their difference, so cameras side by side leave no gap
// and no overlap. On a target 101 pixels wide split at 0.5, the edge 50.5 rounds to 51: the left
// camera gets 51 pixels and the right one starts at 51 with 50. A rectangle wholly outside the
// target comes out empty.
PixelRect Camera::PixelViewport() const
{
    const float w = float(TargetWidth()), h = float(TargetHeight());
    const float x0 = std::clamp(rect.xMin(), 0.0f, 1.0f), x1 = std::clamp(rect.xMax(), 0.0f, 1.0f);
    const float y0 = std::clamp(rect.yMin(), 0.0f, 1.0f), y1 = std::clamp(rect.yMax(), 0.0f, 1.0f);
    const int px = int(std::lround(x0 * w)), py = int(std::lround(y0 * h));
    return {px, py, std::max(int(std::lround(x1 * w)) - px, 0), std::max(int(std::lround(y1 * h)) - py, 0)};
}

float Camera::Aspect() const
{
    const PixelRect vp = PixelViewport();
    return vp.height > 0 ? float(vp.width) / float(vp.height) : 1.0f;
}

Matrix4x4 Camera::ProjectionMatrix() const
{
    // A matrix set by hand replaces all of the lens fields below, the aspect included.
    if (m_Projection)
        return *m_Projection;
    const float aspect = Aspect();
    // Keeps the near plane above zero and the far plane beyond it, as the matrices divide by their
    // difference. Both set to 0 become 0.0001 and 0.0011.
    const float n = std::max(nearClipPlane, 1e-4f), f = std::max(farClipPlane, n + 1e-3f);
    // orthographicSize is half the height of the view: 5 at an aspect of 2 shows 20 units across
    // and 10 up.
    if (orthographic)
        return glm::orthoLH_NO(-orthographicSize * aspect, orthographicSize * aspect, -orthographicSize,
                               orthographicSize, n, f);
    // The angle is kept away from 0 and 180 degrees, where the tangent of its half is zero or has
    // no finite value.
    return glm::perspectiveLH_NO(glm::radians(std::clamp(fieldOfView, 0.01f, 179.0f)), aspect, n, f);
}

Matrix4x4 Camera::WorldToCameraMatrix() const
{
    if (m_View)
        return *m_View;
    const Transform& t = GetTransform();
    // The scale is fixed at 1, so a scaled camera object does not stretch its picture.
    return Inverse(TRS(t.Position(), t.Rotation(), Vector3(1.0f)));
}

// Gives x and y from 0 to 1 across the viewport and the view depth in z. In perspective a point
// behind the camera has a negative w and comes out mirrored, possibly within 0 to 1, so callers
// have to look at the sign of z.
Vector3 Camera::WorldToViewportPoint(Vector3 world) const
{
    const Vector4 view = WorldToCameraMatrix() * Vector4(world, 1.0f);
    const Vector4 clip = ProjectionMatrix() * view;
    // In perspective such a point lies in the camera's own plane and has no place on screen; the
    // middle is returned to avoid dividing by zero.
    if (clip.w == 0.0f)
        return {0.5f, 0.5f, view.z};
    return {clip.x / clip.w * 0.5f + 0.5f, clip.y / clip.w * 0.5f + 0.5f, view.z};
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const
{
    const Vector3 v = WorldToViewportPoint(world);
    const PixelRect vp = PixelViewport();
    // Pixels of the whole target, not of the viewport: 0.5 in a viewport that starts at 100 and is
    // 200 wide gives 200.
    return {float(vp.x) + v.x * float(vp.width), float(vp.y) + v.y * float(vp.height), v.z};
}

void Camera::Render()
{
    if (!IsAttached())
        return;
    TargetHandle target;
    if (targetTexture) {
        target = targetTexture->Target();
        if (!target)
            return;
    }
    // An empty viewport ends here, before anything divides by its width or height.
    const PixelRect viewport = PixelViewport();
    if (viewport.width <= 0 || viewport.height <= 0)
        return;
    // A render called by itself counts as a frame of its own. One inside RenderFrame or inside
    // another camera's render belongs to the frame already running.
    if (!g_InRenderFrame && !g_Current)
        ++g_RenderFrame;
    const Camera* previous = g_Current;
    g_Current = this;
    std::vector<ImageEffect*> effects;
    for (ImageEffect* e : GetSceneObject().GetComponents<ImageEffect>())
        if (e->IsActiveAndEnabled())
            effects.push_back(e);
    if (effects.empty()) {
        DrawScene(*this, target, viewport);
    } else {
        auto source = RenderTexture::GetTemporary(viewport.width, viewport.height, 24);
        if (TargetHandle t = source->Target()) {
            // A camera that clears only depth, or nothing, draws over what
            // the cameras before it left: its effects see that picture too.
            const auto flags = CameraClearFlags(clearFlags);
            if (flags == CameraClearFlags::Depth || flags == CameraClearFlags::Nothing)
                GraphicsDevice::Current().CopyPixels(target, viewport, t, 0, 0);
            // The temporary is only as large as the viewport, so the scene is drawn from its
            // corner; the viewport's offset comes back in the final BlitInto.
            DrawScene(*this, t, {0, 0, viewport.width, viewport.height});
            // Each effect reads the source and fills the destination, which becomes the source of
            // the next, while the used texture is released. An effect that throws is replaced by a
            // plain copy, so the chain goes on with the picture it was given.
            for (ImageEffect* e : effects) {
                auto destination = RenderTexture::GetTemporary(viewport.width, viewport.height, 0);
                try {
                    e->OnRenderImage(source, destination);
                } catch (const std::exception& ex) {
                    Log::Errorf("Image effect on {}: {}", Name(), ex.what());
                    Graphics::Blit(source, destination);
                }
                RenderTexture::ReleaseTemporary(source);
                source = destination;
            }
            BlitInto(target, viewport, source.get(), nullptr, -1);
        }
        // Outside the check on the target, so the temporary is given back even when nothing could
        // be drawn into it.
        RenderTexture::ReleaseTemporary(source);
    }
    g_Current = previous;
}

// The camera enabled earliest among those tagged MainCamera, or null; depth has no say in it.
Camera* Camera::Main()
{
    for (Camera* c : Cameras())
        if (c->GetSceneObject().CompareTag("MainCamera"))
            return c;
    return nullptr;
}

// Returns a copy, so a caller may enable or disable cameras while going through it.
std::vector<Camera*> Camera::AllCameras() { return Cameras(); }

const Camera* Camera::Current() { return g_Current; }

// An effect that does not override this passes the picture on unchanged.
void ImageEffect::OnRenderImage(const std::shared_ptr<RenderTexture>& source,
                                const std::shared_ptr<RenderTexture>& destination)
{
    Graphics::Blit(source, destination);
}

// ---- graphics -----------------------------------------------------------------

void Graphics::Blit(const std::shared_ptr<Object>& source, const std::shared_ptr<RenderTexture>& destination,
                    Material* material, int pass)
{
    // An empty handle stands for the screen, which is the target when no destination is given. A
    // destination whose target cannot be had ends the call, so the picture never lands on the
    // screen instead.
    TargetHandle target;
    PixelRect viewport{0, 0, GraphicsDevice::Current().ScreenWidth(), GraphicsDevice::Current().ScreenHeight()};
    if (destination) {
        target = destination->Target();
        if (!target)
            return;
        viewport = {0, 0, destination->Width(), destination->Height()};
    }
    // A source that is not a Resource becomes null here, just like a missing one.
    BlitInto(target, viewport, dynamic_cast<const Resource*>(source.get()), material, pass);
}

void Graphics::RenderFrame()
{
    GraphicsDevice& device = GraphicsDevice::Current();
    // The screen's size is the engine's setting; the device follows it.
    if (device.ScreenWidth() != Screen::Width() || device.ScreenHeight() != Screen::Height())
        device.SetScreenSize(Screen::Width(), Screen::Height());
    // Has to be a copy: the device's counters keep running, and the frame's own figures are the
    // difference between the two readings.
    const DeviceStats before = device.Stats();
    ++g_RenderFrame;
    g_InRenderFrame = true;
    // Sorted as a copy, which leaves the enabling order intact for Camera::Main and lets a camera
    // be enabled or disabled during the loop without upsetting it. Cameras of equal depth render
    // in the order they were enabled.
    std::vector<Camera*> cameras = Cameras();
    std::stable_sort(cameras.begin(), cameras.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
    // With no camera to clear the screen it is cleared to black here, so the canvases and text are
    // not drawn over the previous picture.
    if (cameras.empty())
        device.BeginTarget({}, {0, 0, device.ScreenWidth(), device.ScreenHeight()}, {.color = true, .depth = true, .stencil = true, .colorValue = Color(0, 0, 0, 1)});
    for (Camera* camera : cameras)
        camera->Render();
    detail::DrawScreenCanvases();
    detail::DrawScreenText();
    RenderTexture::CollectTemporaries();
    g_InRenderFrame = false;
    const DeviceStats& after = device.Stats();
    g_LastFrame = {after.drawCalls - before.drawCalls, after.triangles - before.triangles,
                   after.textureUploads - before.textureUploads, after.stateChanges - before.stateChanges};
}

DeviceStats Graphics::LastFrameStats() { return g_LastFrame; }

std::uint64_t Graphics::RenderFrameIndex() { return g_RenderFrame; }

// ---- settings and lights ----------------------------------------------------------

bool RenderSettings::fog = false;
Color RenderSettings::fogColor{0.5f, 0.5f, 0.5f, 1.0f};
FogMode RenderSettings::fogMode = FogMode::ExponentialSquared;
float RenderSettings::fogStartDistance = 0.0f;
float RenderSettings::fogEndDistance = 300.0f;
float RenderSettings::fogDensity = 0.01f;
Color RenderSettings::ambientLight{0.2f, 0.2f, 0.2f, 1.0f};

// Repeats the initial values given above; a changed default has to be changed in both places. It
// also lets go of the lightmap textures.
void RenderSettings::Reset()
{
    fog = false;
    fogColor = {0.5f, 0.5f, 0.5f, 1.0f};
    fogMode = FogMode::ExponentialSquared;
    fogStartDistance = 0.0f;
    fogEndDistance = 300.0f;
    fogDensity = 0.01f;
    ambientLight = {0.2f, 0.2f, 0.2f, 1.0f};
    LightmapSettings::lightmaps.clear();
}

std::vector<std::shared_ptr<Texture>> LightmapSettings::lightmaps;

void Light::Declare(ComponentDeclaration<Light>& d)
{
    d.Field("color", &Light::color);
    d.Field("intensity", &Light::intensity);
}

void Light::OnEnable() { Lights().push_back(this); }
void Light::OnDisable() { std::erase(Lights(), this); }

// Compares intensity alone, not colour. On a tie the light enabled first wins, and without lights
// the result is null.
Light* Light::Brightest()
{
    Light* best = nullptr;
    for (Light* l : Lights())
        if (!best || l->intensity > best->intensity)
            best = l;
    return best;
}

// ---- screen ---------------------------------------------------------------------


std::shared_ptr<Texture> Screen::Capture()
{
    // Reads the screen back from the device and returns null when that fails.
    GraphicsDevice& device = GraphicsDevice::Current();
    std::vector<Color32> pixels;
    if (!device.ReadPixels({}, {0, 0, device.ScreenWidth(), device.ScreenHeight()}, pixels))
        return nullptr;
    // The screen's alpha is whatever the blending left; a picture of it is
    // opaque.
    for (auto& p : pixels)
        p.a = 255;
    return std::make_shared<Texture>("Screen", device.ScreenWidth(), device.ScreenHeight(), std::move(pixels));
}

bool Screen::CaptureToFile(const std::string& path)
{
    if (GraphicsDevice::Current().IsNull()) {
        Log::Errorf("Screenshot {}: there is no graphics device to read a picture from", path);
        return false;
    }
    auto picture = Capture();
    // A failed capture and a failed encoding both end up as an empty list, so one check handles
    // the two.
    const std::vector<std::uint8_t> png = picture ? picture->EncodeToPNG() : std::vector<std::uint8_t>();
    if (png.empty()) {
        Log::Errorf("Screenshot {}: the screen could not be read", path);
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    // One test covers both failures: writing to a stream that did not open also leaves it in a
    // failed state.
    if (!out) {
        Log::Errorf("Screenshot {}: the file cannot be written", path);
        return false;
    }
    return true;
}

} // namespace Engine
