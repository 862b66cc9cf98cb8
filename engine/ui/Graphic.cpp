/*
 * Turns UI components into coloured, textured triangles and hands them to the canvas's draw list.
 * Setters and enable or resize events mark a graphic dirty and queue it; the rebuild then has the
 * subclass fill a VertexHelper, runs the active mesh modifiers beside it, and flattens the result
 * into a triangle list. Drawing asks for a version number first and lists triangles after, and
 * both steps rebuild a mesh that is still dirty. Cross-fades sit in one shared list, advanced by a
 * tick, and change a tint applied at draw time, so they need no rebuild. Labels also share one
 * replaceable text engine.
 */
#include "engine/ui/Graphic.h"

#include "engine/core/Colors.h"
#include "engine/core/Vectors.h"
#include "engine/render/Font.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Renderer.h"
#include "engine/runtime/Time.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Canvas.h"

#include <algorithm>
#include <cmath>

namespace Engine {

namespace {

// One running fade. The graphic is held by handle, not pointer, so Tick can drop the fade once the
// handle no longer resolves. CrossFadeColor queues positive durations only, which keeps the
// division in Tick valid.
struct Fade {
    Handle<Graphic> graphic;
    Color from, to;
    float elapsed = 0, duration = 0;
    bool ignoreTimeScale = false;
};

std::vector<Fade>& Fades()
{
    // Built on first use and shared by CrossFadeColor, which adds entries, and ColorTweenRunner,
    // which advances them.
    static std::vector<Fade> fades;
    return fades;
}

} // namespace

// VertexHelper

void VertexHelper::Clear()
{
    m_Mesh.vertices.clear();
    m_Mesh.indices.clear();
}

// The parameters come as position, colour, uv, but UIVertex is filled as position, uv, colour.
void VertexHelper::AddVert(Vector3 position, Color32 color, Vector2 uv) { m_Mesh.vertices.push_back({position, uv, color}); }

void VertexHelper::AddTriangle(int a, int b, int c)
{
    m_Mesh.indices.push_back(std::uint32_t(a));
    m_Mesh.indices.push_back(std::uint32_t(b));
    m_Mesh.indices.push_back(std::uint32_t(c));
}

void VertexHelper::AddUIVertexQuad(const UIVertex (&quad)[4])
{
    // Taken before the corners are added, so the quad can follow existing vertices: with 4 already
    // there, the triangles are 4, 5, 6 and 6, 7, 4. They share the diagonal from the first corner
    // to the third.
    const int start = CurrentVertCount();
    for (const auto& v : quad)
        AddVert(v);
    AddTriangle(start, start + 1, start + 2);
    AddTriangle(start + 2, start + 3, start);
}

// Follows the indices, so a shared vertex is copied for each use: a quad of 4 vertices and 6
// indices gives 6 entries.
void VertexHelper::GetUIVertexStream(std::vector<UIVertex>& stream) const
{
    stream.clear();
    stream.reserve(m_Mesh.indices.size());
    for (auto i : m_Mesh.indices)
        stream.push_back(m_Mesh.vertices[i]);
}

void VertexHelper::AddUIVertexTriangleStream(const std::vector<UIVertex>& stream)
{
    // The helper is emptied before the stream is copied, so the stream must not be this helper's
    // own vertex list.
    Clear();
    m_Mesh.vertices = stream;
    // Every entry becomes its own vertex, with indices 0, 1, 2 and so on. A quad that went through
    // GetUIVertexStream comes back with 6 vertices, not 4.
    m_Mesh.indices.resize(stream.size());
    for (std::size_t i = 0; i < stream.size(); ++i)
        m_Mesh.indices[i] = std::uint32_t(i);
}

// Graphic

void Graphic::SetColor(Color c)
{
    // The colour is baked into the vertices, so a change costs a rebuild; setting the same colour
    // again costs nothing.
    if (c == m_Color)
        return;
    m_Color = c;
    SetVerticesDirty();
}

void Graphic::SetMaterial(std::shared_ptr<Material> material)
{
    m_Material = std::move(material);
    SetMaterialDirty();
}

void Graphic::SetAllDirty()
{
    SetLayoutDirty();
    SetVerticesDirty();
    SetMaterialDirty();
}

void Graphic::SetVerticesDirty()
{
    // The flag is set even while the graphic is detached or inactive, when it can't be queued.
    // OnEnable marks everything again and queues it then.
    m_VertsDirty = true;
    if (IsAttached() && IsActive())
        CanvasUpdateRegistry::RegisterCanvasElementForGraphicRebuild(this);
}

void Graphic::SetMaterialDirty()
{
    // Materials are read when the draw list is made; nothing is cached.
}

void Graphic::SetLayoutDirty()
{
    // Nothing is remembered for an inactive graphic; the SetAllDirty in OnEnable makes up for it.
    if (!IsAttached() || !IsActive())
        return;
    if (UIRect* r = GetUIRect())
        LayoutRebuilder::MarkLayoutForRebuild(*r);
}

void Graphic::OnEnable()
{
    UIDrawMembers::Changed();
    SetAllDirty();
}

void Graphic::OnDisable()
{
    UIDrawMembers::Changed();
    // The registry was given a raw pointer to this graphic, so a rebuild still queued is withdrawn
    // here and again in OnDestroy.
    CanvasUpdateRegistry::UnRegisterCanvasElementForRebuild(this);
    m_Depth = -1;
    // Marked directly, because SetLayoutDirty does nothing for an inactive graphic and the layout
    // still has to close the gap this one leaves.
    if (UIRect* r = GetUIRect())
        LayoutRebuilder::MarkLayoutForRebuild(*r);
}

void Graphic::OnDestroy() { CanvasUpdateRegistry::UnRegisterCanvasElementForRebuild(this); }

// Vertex positions come from the rectangle, so a new size makes the mesh stale.
void Graphic::OnRectTransformDimensionsChange() { SetVerticesDirty(); }

Canvas* Graphic::GetCanvas() const
{
    // The walk starts at the graphic's own object and passes over disabled or inactive canvases,
    // so the nearest working one wins. The result is null when there is none.
    for (const Transform* t = &GetTransform(); t; t = t->Parent())
        if (auto* c = t->GetSceneObject().GetComponent<Canvas>(); c && c->IsActiveAndEnabled())
            return c;
    return nullptr;
}

void Graphic::Rebuild(CanvasUpdate step)
{
    // Other steps of the canvas update are ignored. The flag is tested again because a draw call
    // may have built the mesh since it was queued.
    if (step == CanvasUpdate::PreRender && m_VertsDirty && !IsDestroyed())
        UpdateGeometry();
}

void Graphic::UpdateGeometry()
{
    VertexHelper vh;
    OnPopulateMesh(vh);
    SceneObject& o = GetSceneObject();
    // Modifiers run in component order, each on the mesh the one before it left, so reordering
    // components can change the result.
    for (std::size_t i = 0; i < o.ComponentCount(); ++i) {
        Component* c = o.GetComponentAt(i);
        if (auto* m = dynamic_cast<IMeshModifier*>(c); m && c->IsActiveAndEnabled())
            m->ModifyMesh(vh);
    }
    m_Mesh = vh.TakeMesh();
    vh.Clear();
    // Drawing uses this flat list rather than the indexed mesh. An index past the end of the
    // vertex list is skipped.
    m_Triangles.clear();
    m_Triangles.reserve(m_Mesh.indices.size());
    for (auto i : m_Mesh.indices)
        if (i < m_Mesh.vertices.size())
            m_Triangles.push_back(m_Mesh.vertices[i]);
    // Cleared after the modifiers have run, so a dirty mark made during the build does not outlast
    // it.
    m_VertsDirty = false;
    m_DrawVersion = NewDrawVersion();
}

std::uint64_t Graphic::PrepareUIDraw()
{
    // May itself rebuild the mesh, as TextLabel does. That clears the dirty flag, so the test
    // below does not build a second time.
    BeforeDraw();
    if (m_VertsDirty)
        UpdateGeometry();
    const void* texture = MainTexture().get();
    // Catches changes that leave the mesh alone: a fade moving alpha from 1 to 0.9 gives a new
    // version without a rebuild. The texture and material pointers are kept for comparison only.
    // Zero is the version a graphic starts with.
    if (m_DrawVersion == 0 || texture != m_DrawnTexture || m_Material.get() != m_DrawnMaterial ||
        !(m_RendererColor == m_DrawnColor)) {
        m_DrawnTexture = texture;
        m_DrawnMaterial = m_Material.get();
        m_DrawnColor = m_RendererColor;
        m_DrawVersion = NewDrawVersion();
    }
    return m_DrawVersion;
}

void Graphic::PopulateUIDraw(UIDrawList& list)
{
    // The same check as in PrepareUIDraw, so listing a graphic without preparing it first still
    // gives an up-to-date mesh.
    BeforeDraw();
    if (m_VertsDirty)
        UpdateGeometry();
    if (m_Triangles.empty())
        return;
    list.SetState({m_Material, MainTexture()});
    // White leaves colours unchanged when multiplied in, so the copy below is skipped.
    if (m_RendererColor == Color(1, 1, 1, 1)) {
        list.AddTriangles(m_Triangles);
        return;
    }
    // A fade in progress tints every vertex; the mesh itself stays.
    thread_local std::vector<UIVertex> tinted;
    // Tinting works on a copy because the triangles are reused by later draws; in place, an alpha
    // of 0.5 would become 0.25 on the second one. The buffer keeps its storage between calls.
    tinted = m_Triangles;
    for (UIVertex& v : tinted) {
        const Color c = ToColor(v.color) * m_RendererColor;
        v.color = ToColor32(c);
    }
    list.AddTriangles(tinted);
}

void Graphic::OnPopulateMesh(VertexHelper& vh)
{
    vh.Clear();
    const UIRect* r = GetUIRect();
    if (!r)
        return;
    const Rect rect = r->GetRect();
    const Color32 c = ToColor32(m_Color);
    // Corners run bottom left, top left, top right, bottom right, the round-the-quad order
    // AddUIVertexQuad needs.
    const UIVertex quad[4] = {{{rect.xMin(), rect.yMin(), 0}, {0, 0}, c},
                              {{rect.xMin(), rect.yMax(), 0}, {0, 1}, c},
                              {{rect.xMax(), rect.yMax(), 0}, {1, 1}, c},
                              {{rect.xMax(), rect.yMin(), 0}, {1, 0}, c}};
    vh.AddUIVertexQuad(quad);
}

void Graphic::CrossFadeColor(Color target, float duration, bool ignoreTimeScale, bool useAlpha)
{
    Color to = target;
    // Without useAlpha the target's alpha is ignored and the current one is held.
    if (!useAlpha)
        to.a = m_RendererColor.a;
    auto& fades = Fades();
    // A graphic has at most one fade. The new one replaces the old and starts from the colour
    // reached so far, so there is no jump.
    std::erase_if(fades, [this](const Fade& f) { return f.graphic.Id() == InstanceId(); });
    // An inactive graphic takes the final colour at once instead of fading unseen.
    if (duration <= 0.0f || !IsActive()) {
        m_RendererColor = to;
        return;
    }
    fades.push_back({this, m_RendererColor, to, 0.0f, duration, ignoreTimeScale});
}

void Graphic::CrossFadeAlpha(float alpha, float duration, bool ignoreTimeScale)
{
    // The target is the current tint with another alpha. Since the new fade replaces a running
    // one, a colour fade in progress stops at the red, green and blue it has reached.
    Color to = m_RendererColor;
    to.a = alpha;
    CrossFadeColor(to, duration, ignoreTimeScale, true);
}

// Advances the fades by one frame. Disabling a graphic does not remove its fade; finishing, being
// replaced or a handle that no longer resolves does.
void ColorTweenRunner::Tick()
{
    auto& fades = Fades();
    for (std::size_t i = 0; i < fades.size();) {
        Fade& f = fades[i];
        Graphic* g = f.graphic.Get();
        if (!g) {
            // The index stays put after an erase, because the next fade has moved into this slot.
            fades.erase(fades.begin() + std::ptrdiff_t(i));
            continue;
        }
        f.elapsed += f.ignoreTimeScale ? Time::UnscaledDeltaTime() : Time::DeltaTime();
        // Clamping makes the last step land exactly on the target: 0.25 s into a 0.2 s fade gives
        // 1, not 1.25. At a quarter of the way from alpha 1 to 0, the tint's alpha is 0.75.
        const float t = Clamp01(f.elapsed / f.duration);
        g->m_RendererColor = f.from + (f.to - f.from) * t;
        if (t >= 1.0f)
            fades.erase(fades.begin() + std::ptrdiff_t(i));
        else
            ++i;
    }
}

// Includes fades whose graphic has gone since the last Tick, as they are dropped there.
std::size_t ColorTweenRunner::Running() { return Fades().size(); }

// BaseMeshEffect

namespace {
// Effects are applied only while a mesh is being built, so a change to one has to make the graphic
// beside it build again. Without a graphic nothing happens.
void DirtyGraphicBeside(const Component& c)
{
    if (auto* g = c.GetComponent<Graphic>())
        g->SetVerticesDirty();
}
} // namespace

void BaseMeshEffect::OnEnable() { DirtyGraphicBeside(*this); }
void BaseMeshEffect::OnDisable() { DirtyGraphicBeside(*this); }
void BaseMeshEffect::OnDidApplyAnimationProperties() { DirtyGraphicBeside(*this); }

// Image

void Image::Declare(ComponentDeclaration<Image>& d)
{
    DeclareGraphic(d);
    // These go through the setters, which clamp values and mark the graphic dirty.
    d.Property("sprite", &Image::GetSprite, &Image::SetSprite);
    d.Property("type", &Image::ImageType, &Image::SetImageType);
    d.Property("fillMethod", &Image::GetFillMethod, &Image::SetFillMethod);
    d.Property("fillAmount", &Image::FillAmount, &Image::SetFillAmount);
    d.Property("fillClockwise", &Image::FillClockwise, &Image::SetFillClockwise);
    d.Property("fillOrigin", &Image::FillOrigin, &Image::SetFillOrigin);
    // Plain members with no setter: code that changes them at run time has to mark the vertices
    // dirty for the change to show.
    d.Field("border", &Image::border);
    d.Field("pixelsPerUnit", &Image::pixelsPerUnit);
}

void Image::SetSprite(std::shared_ptr<Sprite> sprite)
{
    m_Sprite = std::move(sprite);
    // The sprite's place in its texture is baked into the uvs, so the mesh has to be rebuilt as
    // well.
    SetAllDirty();
}

std::shared_ptr<Resource> Image::MainTexture() const { return m_Sprite ? m_Sprite->GetTexture() : nullptr; }

void Image::SetImageType(int type)
{
    // Stored as given; a value other than SLICED or FILLED draws as a simple quad.
    m_Type = type;
    SetVerticesDirty();
}
void Image::SetFillMethod(int method)
{
    m_FillMethod = std::clamp(method, 0, 4);
    SetVerticesDirty();
}
void Image::SetFillAmount(float amount)
{
    // NaN becomes 0 here, since it would pass the equality test below every time and spread into
    // the vertex positions. 1.5 becomes 1.
    const float a = std::isnan(amount) ? 0.0f : Clamp01(amount);
    if (a == m_FillAmount)
        return;
    m_FillAmount = a;
    SetVerticesDirty();
}
void Image::SetFillClockwise(bool on)
{
    m_FillClockwise = on;
    SetVerticesDirty();
}
void Image::SetFillOrigin(int origin)
{
    // GenerateFilled uses the origin as an index into tables of four, so this range must hold.
    m_FillOrigin = std::clamp(origin, 0, 3);
    SetVerticesDirty();
}

void Image::OnPopulateMesh(VertexHelper& vh)
{
    vh.Clear();
    const UIRect* rt = GetUIRect();
    if (!rt)
        return;
    const Rect r = rt->GetRect();
    Rect uv{0, 0, 1, 1};
    // A texture of zero width or height would divide by zero below; the full 0 to 1 range is kept
    // instead.
    if (m_Sprite && m_Sprite->GetTexture() && m_Sprite->GetTexture()->Width() > 0 &&
        m_Sprite->GetTexture()->Height() > 0) {
        const float w = float(m_Sprite->GetTexture()->Width()), h = float(m_Sprite->GetTexture()->Height());
        const Rect s = m_Sprite->GetRect();
        // Sprite pixels to texture fractions: a 32 by 32 sprite at (64, 0) in a 128 by 64 texture
        // gives x 0.5, y 0, width 0.25, height 0.5.
        uv = Rect{s.x / w, s.y / h, s.width / w, s.height / h};
    }
    const Color32 c = ToColor32(GetColor());
    // With all borders zero the middle cell would be the whole image, so the simple quad is used.
    if (m_Type == SLICED && border != Vector4(0.0f))
        GenerateSliced(vh, r, uv, c);
    else if (m_Type == FILLED)
        GenerateFilled(vh, r, uv, c);
    else {
        const UIVertex quad[4] = {{{r.xMin(), r.yMin(), 0}, {uv.xMin(), uv.yMin()}, c},
                                  {{r.xMin(), r.yMax(), 0}, {uv.xMin(), uv.yMax()}, c},
                                  {{r.xMax(), r.yMax(), 0}, {uv.xMax(), uv.yMax()}, c},
                                  {{r.xMax(), r.yMin(), 0}, {uv.xMax(), uv.yMin()}, c}};
        vh.AddUIVertexQuad(quad);
    }
}

void Image::GenerateSliced(VertexHelper& vh, Rect r, Rect uv, Color32 c) const
{
    // Borders in UI units; a rectangle smaller than its borders shrinks them
    // in proportion so the corners still meet.
    const float ppu = pixelsPerUnit > 0 ? pixelsPerUnit : 1.0f;
    // A pixelsPerUnit of zero or less counts as 1. At 2, a border of 20 sprite pixels is 10 units
    // wide.
    Vector4 b = border / ppu; // left, bottom, right, top
    for (int axis = 0; axis < 2; ++axis) {
        const float size = axis == 0 ? r.width : r.height;
        const float sum = axis == 0 ? b.x + b.z : b.y + b.w;
        if (sum > size && sum > 0) {
            // Borders of 30 and 10 in a width of 20 are scaled by 0.5 to 15 and 5. They then meet,
            // and the middle column has no width.
            const float k = size / sum;
            if (axis == 0) {
                b.x *= k;
                b.z *= k;
            } else {
                b.y *= k;
                b.w *= k;
            }
        }
    }
    float texW = 1, texH = 1;
    if (m_Sprite && m_Sprite->GetTexture()) {
        texW = float(std::max(1, m_Sprite->GetTexture()->Width()));
        texH = float(std::max(1, m_Sprite->GetTexture()->Height()));
    }
    const float xs[4] = {r.xMin(), r.xMin() + b.x, r.xMax() - b.z, r.xMax()};
    const float ys[4] = {r.yMin(), r.yMin() + b.y, r.yMax() - b.w, r.yMax()};
    // Texture cuts use the original borders in pixels, not the scaled ones, so a shrunken corner
    // shows its whole picture squeezed rather than cropped. A left border of 16 on a 64-pixel
    // texture cuts 0.25 in from the sprite's edge.
    const float us[4] = {uv.xMin(), uv.xMin() + border.x / texW, uv.xMax() - border.z / texW, uv.xMax()};
    const float vs[4] = {uv.yMin(), uv.yMin() + border.y / texH, uv.yMax() - border.w / texH, uv.yMax()};
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y) {
            // Skips cells with no area, such as a side whose border is 0 or a middle squeezed out
            // by the scaling.
            if (xs[x + 1] <= xs[x] || ys[y + 1] <= ys[y])
                continue;
            const UIVertex quad[4] = {{{xs[x], ys[y], 0}, {us[x], vs[y]}, c},
                                      {{xs[x], ys[y + 1], 0}, {us[x], vs[y + 1]}, c},
                                      {{xs[x + 1], ys[y + 1], 0}, {us[x + 1], vs[y + 1]}, c},
                                      {{xs[x + 1], ys[y], 0}, {us[x + 1], vs[y]}, c}};
            vh.AddUIVertexQuad(quad);
        }
}

void Image::GenerateFilled(VertexHelper& vh, Rect r, Rect uv, Color32 c) const
{
    if (m_FillAmount <= 0.0f)
        return;
    // Gives a point the uv it would have in the full image, so a partial fill uncovers the picture
    // instead of squeezing it. A side of zero length maps to 0 to avoid dividing by it.
    auto vertexAt = [&](Vector2 p) {
        const float fx = r.width != 0 ? (p.x - r.x) / r.width : 0.0f;
        const float fy = r.height != 0 ? (p.y - r.y) / r.height : 0.0f;
        return UIVertex{{p.x, p.y, 0}, {uv.x + uv.width * fx, uv.y + uv.height * fy}, c};
    };
    if (m_FillMethod == HORIZONTAL || m_FillMethod == VERTICAL) {
        Rect f = r;
        if (m_FillMethod == HORIZONTAL) {
            // A 100-wide image at 0.25 is a strip 25 wide. With origin 1 it covers 75 to 100 and
            // shows that same quarter of the picture; any other origin starts at the left.
            f.width = r.width * m_FillAmount;
            if (m_FillOrigin == 1)
                f.x = r.xMax() - f.width;
        } else {
            f.height = r.height * m_FillAmount;
            if (m_FillOrigin == 1)
                f.y = r.yMax() - f.height;
        }
        const UIVertex quad[4] = {vertexAt({f.xMin(), f.yMin()}), vertexAt({f.xMin(), f.yMax()}),
                                  vertexAt({f.xMax(), f.yMax()}), vertexAt({f.xMax(), f.yMin()})};
        vh.AddUIVertexQuad(quad);
        return;
    }
    // Radial: a fan from the centre of the sweep to the rectangle's outline,
    // through every corner the sweep passes.
    Vector2 centre;
    // Both are in degrees, with 0 pointing right and angles growing counter-clockwise.
    float start, span;
    const int o = m_FillOrigin;
    if (m_FillMethod == RADIAL90) {
        const Vector2 corners[4] = {{r.xMin(), r.yMin()}, {r.xMin(), r.yMax()}, {r.xMax(), r.yMax()}, {r.xMax(), r.yMin()}};
        // The diagonal from each corner into the rectangle; the quarter turn lies 45 degrees
        // either side of it. From the bottom left, a clockwise sweep starts at 90, up the left
        // edge, and ends at 0, along the bottom.
        const float inward[4] = {45.0f, -45.0f, -135.0f, 135.0f};
        centre = corners[o];
        span = 90.0f;
        start = m_FillClockwise ? inward[o] + 45.0f : inward[o] - 45.0f;
    } else if (m_FillMethod == RADIAL180) {
        const Vector2 mids[4] = {{r.x + r.width * 0.5f, r.yMin()}, {r.xMin(), r.y + r.height * 0.5f},
                                 {r.x + r.width * 0.5f, r.yMax()}, {r.xMax(), r.y + r.height * 0.5f}};
        // The direction from each edge's midpoint into the rectangle. From the bottom, a clockwise
        // sweep starts at 180, passes straight up and ends at 0.
        const float inward[4] = {90.0f, 0.0f, -90.0f, 180.0f};
        centre = mids[o];
        span = 180.0f;
        start = m_FillClockwise ? inward[o] + 90.0f : inward[o] - 90.0f;
    } else {
        const float starts[4] = {-90.0f, 0.0f, 90.0f, 180.0f};
        centre = r.Center();
        span = 360.0f;
        start = starts[o];
    }
    const float dir = m_FillClockwise ? -1.0f : 1.0f;
    const float sweep = span * m_FillAmount;
    // Casts a ray from the centre and stops at the nearest side it faces, which is the smallest of
    // the distances.
    auto outline = [&](float degrees) {
        const Vector2 d{std::cos(degrees * DEG_TO_RAD), std::sin(degrees * DEG_TO_RAD)};
        float t = INFINITY_F;
        // The thresholds matter when the centre lies on a side. The cosine of 90 degrees comes out
        // as a tiny non-zero number, and testing that side would give distance 0 and collapse the
        // point onto the centre.
        if (d.x > 1e-6f)
            t = std::min(t, (r.xMax() - centre.x) / d.x);
        if (d.x < -1e-6f)
            t = std::min(t, (r.xMin() - centre.x) / d.x);
        if (d.y > 1e-6f)
            t = std::min(t, (r.yMax() - centre.y) / d.y);
        if (d.y < -1e-6f)
            t = std::min(t, (r.yMin() - centre.y) / d.y);
        if (!std::isfinite(t))
            t = 0;
        return centre + d * t;
    };
    // Each entry pairs an angle, measured from the start in the sweep's direction, with a point on
    // the outline.
    std::vector<std::pair<float, Vector2>> points;
    points.push_back({0.0f, outline(start)});
    const Vector2 corners[4] = {{r.xMin(), r.yMin()}, {r.xMin(), r.yMax()}, {r.xMax(), r.yMax()}, {r.xMax(), r.yMin()}};
    for (const Vector2& k : corners) {
        const Vector2 v = k - centre;
        // In a quarter fill the centre is itself a corner and has no direction from itself.
        if (SqrMagnitude(v) < 1e-8f)
            continue;
        // Angle past the start, wrapped to 0 to 360. In a square swept clockwise from the top
        // (start 90), the top right corner at 45 gives 45, and the top left at 135 gives -45, so
        // 315.
        float a = (std::atan2(v.y, v.x) * RAD_TO_DEG - start) * dir;
        a = std::fmod(a, 360.0f);
        if (a < 0)
            a += 360.0f;
        // Corners outside the sweep are left out, as are those that coincide with its ends, which
        // would add triangles without area.
        if (a > 1e-4f && a < sweep - 1e-4f)
            points.push_back({a, k});
    }
    // The corners were visited in a fixed order but the fan needs them in sweep order. The start
    // point stays first and the end point is added after sorting, so it is last.
    std::sort(points.begin() + 1, points.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    points.push_back({sweep, outline(start + dir * sweep)});
    const int first = vh.CurrentVertCount();
    vh.AddVert(vertexAt(centre));
    for (const auto& p : points)
        vh.AddVert(vertexAt(p.second));
    // Each neighbouring pair of points forms a triangle with the centre. A square filled a quarter
    // clockwise from the top has three points, top middle, top right corner and right middle, and
    // so two triangles.
    for (int i = 0; i + 1 < int(points.size()); ++i)
        vh.AddTriangle(first, first + 1 + i, first + 2 + i);
}

// RawImage

void RawImage::Declare(ComponentDeclaration<RawImage>& d)
{
    DeclareGraphic(d);
    // A template names a texture; a render texture is set from code.
    d.Property(
        "texture", [](const RawImage& i) { return std::dynamic_pointer_cast<Texture>(i.MainTexture()); },
        [](RawImage& i, std::shared_ptr<Texture> t) {
            // A null is ignored while a render texture is set, so a template that names no texture
            // leaves it in place. A real texture replaces either kind.
            if (t || !std::dynamic_pointer_cast<RenderTexture>(i.MainTexture()))
                i.SetTexture(std::move(t));
        });
    // Carried as x, y, width, height: the last two are sizes, not the far corner.
    d.Property("uvRect", [](const RawImage& i) { Rect r = i.UVRect(); return Vector4(r.x, r.y, r.width, r.height); },
               [](RawImage& i, Vector4 v) { i.SetUVRect({v.x, v.y, v.z, v.w}); });
}

void RawImage::SetTexture(std::shared_ptr<Resource> texture)
{
    // The uvs are fractions, so the mesh does not depend on the texture; PrepareUIDraw notices the
    // new pointer.
    m_Texture = std::move(texture);
    SetMaterialDirty();
}

void RawImage::SetUVRect(Rect r)
{
    m_UVRect = r;
    SetVerticesDirty();
}

void RawImage::OnPopulateMesh(VertexHelper& vh)
{
    vh.Clear();
    const UIRect* rt = GetUIRect();
    if (!rt)
        return;
    const Rect r = rt->GetRect();
    const Rect uv = m_UVRect;
    const Color32 c = ToColor32(GetColor());
    const UIVertex quad[4] = {{{r.xMin(), r.yMin(), 0}, {uv.xMin(), uv.yMin()}, c},
                              {{r.xMin(), r.yMax(), 0}, {uv.xMin(), uv.yMax()}, c},
                              {{r.xMax(), r.yMax(), 0}, {uv.xMax(), uv.yMax()}, c},
                              {{r.xMax(), r.yMin(), 0}, {uv.xMax(), uv.yMin()}, c}};
    vh.AddUIVertexQuad(quad);
}

// TextLabel

namespace detail {
// The renderer's text engine (engine/render/TextEngine.cpp).
TextLabel::TextEngine RenderTextEngine();
}

namespace {
TextLabel::TextEngine& TheTextEngine()
{
    static TextLabel::TextEngine engine = detail::RenderTextEngine();
    return engine;
}

// Code points, not bytes: the fallback measure counts characters.
std::size_t CodePoints(const std::string& s)
{
    std::size_t n = 0;
    // In UTF-8 every byte of a character after its first has the top bits 10. Leaving those out
    // counts a two-byte letter once.
    for (unsigned char ch : s)
        n += (ch & 0xC0) != 0x80;
    return n;
}

Vector2 FallbackMeasure(const TextLabel& t, float width)
{
    const float advance = float(t.fontSize) * 0.5f;
    const float lineHeight = float(t.fontSize) * 1.2f;
    float widest = 0;
    int lines = 0;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = t.text.find('\n', begin);
        const std::string line = t.text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        const float w = float(CodePoints(line)) * advance;
        // A width of zero or less means no limit. The advance is tested because font size 0 would
        // make the division below invalid.
        if (width > 0 && t.wrap && w > width && advance > 0) {
            // At least one character goes on a line, however narrow the width.
            const int perLine = std::max(1, int(width / advance));
            lines += int((CodePoints(line) + std::size_t(perLine) - 1) / std::size_t(perLine));
            widest = std::max(widest, float(perLine) * advance);
        } else {
            ++lines;
            widest = std::max(widest, w);
        }
        if (end == std::string::npos)
            break;
        // A newline at the end leaves an empty last piece, which counts as a line: a text of one
        // letter and a newline is two lines high.
        begin = end + 1;
    }
    // The loop counts one line even for an empty text, so its height is set to 0 here.
    return {widest, t.text.empty() ? 0.0f : float(lines) * lineHeight};
}
} // namespace

// Marks no label dirty. A label already built is rebuilt when the new engine's version differs
// from the one it recorded.
void TextLabel::SetTextEngine(TextEngine engine) { TheTextEngine() = std::move(engine); }

void TextLabel::Declare(ComponentDeclaration<TextLabel>& d)
{
    d.Property("text", &TextLabel::GetText, &TextLabel::SetText);
    d.Property("fontSize", &TextLabel::FontSize, &TextLabel::SetFontSize);
    DeclareGraphic(d);
    // BeforeDraw does not watch these members, so code that changes one at run time must mark the
    // vertices dirty.
    d.Field("alignment", &TextLabel::alignment);
    d.Field("wrap", &TextLabel::wrap);
    d.Field("lineSpacing", &TextLabel::lineSpacing);
    d.Field("richText", &TextLabel::richText);
    d.Field("verticalOverflow", &TextLabel::verticalOverflow);
    d.Field("font", &TextLabel::font);
}

std::shared_ptr<Resource> TextLabel::MainTexture() const
{
    auto& engine = TheTextEngine();
    // Each of the engine's functions may be left empty, so they are tested before use throughout.
    return engine.texture ? engine.texture() : nullptr;
}

void TextLabel::SetText(std::string value)
{
    if (value == text)
        return;
    text = std::move(value);
    // New text changes both the glyphs and the preferred size, so mesh and layout are marked
    // together.
    SetVerticesDirty();
    SetLayoutDirty();
}

void TextLabel::SetFontSize(int size)
{
    fontSize = std::max(0, size);
    SetVerticesDirty();
    SetLayoutDirty();
}

float TextLabel::PreferredWidth() const
{
    auto& engine = TheTextEngine();
    return engine.measure ? engine.measure(*this, -1.0f).x : FallbackMeasure(*this, -1.0f).x;
}

float TextLabel::PreferredHeight() const
{
    const UIRect* r = IsAttached() ? GetComponent<UIRect>() : nullptr;
    // Height depends on the width the rectangle has now, so it is meaningful once horizontal
    // layout has set that width. A label without a rectangle is measured on unwrapped lines.
    const float width = r ? r->Size().x : -1.0f;
    auto& engine = TheTextEngine();
    return engine.measure ? engine.measure(*this, width).y : FallbackMeasure(*this, width).y;
}

void TextLabel::OnPopulateMesh(VertexHelper& vh)
{
    vh.Clear();
    m_ColorTriangles.clear();
    // Recorded even when the engine cannot populate; otherwise BeforeDraw would find a difference
    // and rebuild on each draw.
    m_BuiltText = text;
    m_BuiltFontSize = fontSize;
    auto& engine = TheTextEngine();
    if (engine.populate)
        engine.populate(*this, vh, m_ColorTriangles);
    // After laying out: glyphs this text evicted are others', not its own.
    if (engine.version)
        m_BuiltVersion = engine.version();
}

void TextLabel::PopulateUIDraw(UIDrawList& list)
{
    // Runs first because it brings the mesh and the colour triangles up to date. It returns early
    // when there are no ordinary glyphs, but a text of only colour glyphs still goes on to draw
    // them below.
    Graphic::PopulateUIDraw(list);
    auto& engine = TheTextEngine();
    if (m_ColorTriangles.empty() || !engine.colorTexture)
        return;
    list.SetState({GetMaterial(), engine.colorTexture()});
    const Color tint = RendererColor();
    if (tint == Color(1, 1, 1, 1)) {
        list.AddTriangles(m_ColorTriangles);
        return;
    }
    // The base class tints only its own triangles, so the fade is applied to these separately.
    // Mesh modifiers do not see them either.
    std::vector<UIVertex> tinted = m_ColorTriangles;
    for (UIVertex& v : tinted)
        v.color = ToColor32(ToColor(v.color) * tint);
    list.AddTriangles(tinted);
}

void TextLabel::BeforeDraw()
{
    // Code that writes the public fields directly still gets its text drawn.
    auto& engine = TheTextEngine();
    // The version also changes when the atlas moves glyphs, which leaves the stored uvs stale.
    // Only the mesh is rebuilt: a direct write to the text does not mark the layout as SetText
    // does.
    if (text != m_BuiltText || fontSize != m_BuiltFontSize || (engine.version && engine.version() != m_BuiltVersion))
        UpdateGeometry();
}

// RectMask2D

bool RectMask2D::GetClipRect(Rect& localRect) const
{
    // When the mask is inactive or has no rectangle the result is false and localRect is left
    // untouched.
    const UIRect* r = IsActiveAndEnabled() ? GetUIRect() : nullptr;
    if (!r)
        return false;
    localRect = r->GetRect();
    return true;
}

} // namespace Engine
