#pragma once
// What the UI draws. A graphic builds its mesh (a vertex list with
// triangles, in the object's own space) when its vertices are dirty, in the
// pre-render step of the canvas update; mesh effects beside it may rewrite
// that mesh. The canvas renderer asks every graphic for its triangles
// (UIDrawable) with its material and texture, and every rectangle mask for
// its clip rectangle (UIClipRegion).
#include "engine/assets/Texture.h"
#include "engine/core/Math.h"
#include "engine/render/UIDraw.h"
#include "engine/ui/CanvasUpdate.h"
#include "engine/ui/Layout.h"
#include "engine/ui/UIBehaviour.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Engine {

class Canvas;
class Font;
class Material;

struct UIMesh {
    std::vector<UIVertex> vertices;
    std::vector<std::uint32_t> indices; // triangles
};

// Builds a UI mesh: vertices, then triangles over them.
class VertexHelper {
public:
    void Clear();
    int CurrentVertCount() const { return int(m_Mesh.vertices.size()); }
    int CurrentIndexCount() const { return int(m_Mesh.indices.size()); }
    void AddVert(Vector3 position, Color32 color, Vector2 uv);
    void AddVert(const UIVertex& v) { m_Mesh.vertices.push_back(v); }
    void AddTriangle(int a, int b, int c);
    // Four corners in order round the quad; two triangles.
    void AddUIVertexQuad(const UIVertex (&quad)[4]);
    UIVertex GetUIVertex(int i) const { return m_Mesh.vertices[std::size_t(i)]; }
    void SetUIVertex(const UIVertex& v, int i) { m_Mesh.vertices[std::size_t(i)] = v; }
    // The mesh as a triangle list, three vertices a triangle.
    void GetUIVertexStream(std::vector<UIVertex>& stream) const;
    // Replaces the mesh by a triangle list.
    void AddUIVertexTriangleStream(const std::vector<UIVertex>& stream);
    const UIMesh& Mesh() const { return m_Mesh; }
    UIMesh TakeMesh() { return std::move(m_Mesh); }

private:
    UIMesh m_Mesh;
};

// A component that may rewrite the mesh of the graphic beside it each time
// that mesh is built.
class IMeshModifier {
public:
    virtual ~IMeshModifier() = default;
    virtual void ModifyMesh(VertexHelper& vh) = 0;
};

class Graphic : public UIBehaviour, public ICanvasElement, public UIDrawable {
public:
    Color GetColor() const { return m_Color; }
    void SetColor(Color c);
    bool RaycastTarget() const { return m_RaycastTarget; }
    void SetRaycastTarget(bool on) { m_RaycastTarget = on; }
    const std::shared_ptr<Material>& GetMaterial() const { return m_Material; }
    void SetMaterial(std::shared_ptr<Material> material);
    // A Texture or a RenderTexture, or null for white.
    virtual std::shared_ptr<Resource> MainTexture() const { return nullptr; }

    // The colour the canvas multiplies in (cross-fades change it, not the
    // graphic's own colour).
    Color RendererColor() const { return m_RendererColor; }
    void SetRendererColor(Color c) { m_RendererColor = c; }
    // Fades the renderer colour's alpha to alpha over duration seconds (of
    // unscaled time with ignoreTimeScale); 0 seconds sets it at once.
    void CrossFadeAlpha(float alpha, float duration, bool ignoreTimeScale);
    void CrossFadeColor(Color target, float duration, bool ignoreTimeScale, bool useAlpha);

    void SetAllDirty();
    void SetVerticesDirty();
    void SetMaterialDirty();
    void SetLayoutDirty();
    bool VerticesDirty() const { return m_VertsDirty; }

    const UIMesh& Mesh() const { return m_Mesh; }
    // Builds the mesh if it is out of date; the version changes with the
    // mesh, the material, the texture and the renderer colour.
    std::uint64_t PrepareUIDraw() override;
    // The mesh as triangles, in the renderer colour, with the graphic's
    // material and texture.
    void PopulateUIDraw(UIDrawList& list) override;
    // Builds the mesh now (the canvas update does it when dirty).
    void UpdateGeometry();
    // The canvas this graphic draws on (its nearest ancestor canvas).
    Canvas* GetCanvas() const;
    // Index in its canvas's drawing order as of the last canvas update; -1
    // when it was not drawn.
    int Depth() const { return m_Depth; }

    void Rebuild(CanvasUpdate step) override;
    void GraphicUpdateComplete() override {}
    bool IsElementDestroyed() const override { return IsDestroyed(); }
    Transform* ElementTransform() const override { return IsDestroyed() ? nullptr : &GetTransform(); }

    // The fields every graphic shares, for the declarations of its kinds.
    static void DeclareGraphic(auto& d)
    {
        d.Property("color", &Graphic::GetColor, &Graphic::SetColor);
        d.Property("raycastTarget", &Graphic::RaycastTarget, &Graphic::SetRaycastTarget);
    }

protected:
    // Final: the canvas renderer's list of what draws relies on hearing
    // every graphic start and stop (UIDrawMembers).
    void OnEnable() final;
    void OnDisable() final;
    void OnDestroy() override;
    void OnRectTransformDimensionsChange() override;
    void OnParentChanged() override { SetAllDirty(); }
    // The default mesh: the rectangle in the graphic's colour.
    virtual void OnPopulateMesh(VertexHelper& vh);
    // Called by the canvas before listing the graphic for drawing, for
    // graphics whose public fields may change behind their setters.
    virtual void BeforeDraw() {}

private:
    friend class Canvas;
    friend struct ColorTweenRunner;
    Color m_Color{1.0f, 1.0f, 1.0f, 1.0f};
    Color m_RendererColor{1.0f, 1.0f, 1.0f, 1.0f};
    bool m_RaycastTarget = true;
    bool m_VertsDirty = true;
    std::shared_ptr<Material> m_Material;
    UIMesh m_Mesh;
    std::vector<UIVertex> m_Triangles; // m_Mesh as a triangle list
    int m_Depth = -1;
    // What the draw version stands for besides the mesh. The fields are
    // compared rather than trusted to setters: fades and older code write
    // the renderer colour and textures behind them.
    std::uint64_t m_DrawVersion = 0;
    const void* m_DrawnMaterial = nullptr;
    const void* m_DrawnTexture = nullptr;
    Color m_DrawnColor{1.0f, 1.0f, 1.0f, 1.0f};
};

// A mesh effect: rewrites its graphic's mesh while active.
class BaseMeshEffect : public UIBehaviour, public IMeshModifier {
protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnDidApplyAnimationProperties();
};

class Image : public Graphic {
public:
    static constexpr const char* TYPE_NAME = "Image";
    static void Declare(ComponentDeclaration<Image>& d);

    // The values are those scenes store; 2 (tiled) is not used by the game
    // and draws as simple.
    enum Type { SIMPLE = 0, SLICED = 1, FILLED = 3 };
    enum FillMethod { HORIZONTAL = 0, VERTICAL = 1, RADIAL90 = 2, RADIAL180 = 3, RADIAL360 = 4 };

    const std::shared_ptr<Sprite>& GetSprite() const { return m_Sprite; }
    void SetSprite(std::shared_ptr<Sprite> sprite);
    std::shared_ptr<Resource> MainTexture() const override;
    int ImageType() const { return m_Type; }
    void SetImageType(int type);
    int GetFillMethod() const { return m_FillMethod; }
    void SetFillMethod(int method);
    float FillAmount() const { return m_FillAmount; }
    void SetFillAmount(float amount);
    bool FillClockwise() const { return m_FillClockwise; }
    void SetFillClockwise(bool on);
    // Horizontal: 0 left, 1 right. Vertical: 0 bottom, 1 top. Radial 90: the
    // corner (0 bottom left, 1 top left, 2 top right, 3 bottom right).
    // Radial 180: the edge (0 bottom, 1 left, 2 top, 3 right). Radial 360:
    // where the sweep starts (0 bottom, 1 right, 2 top, 3 left).
    int FillOrigin() const { return m_FillOrigin; }
    void SetFillOrigin(int origin);
    // Left, bottom, right, top borders in sprite pixels, for sliced images.
    Vector4 border{0.0f};
    float pixelsPerUnit = 1.0f;

protected:
    void OnPopulateMesh(VertexHelper& vh) override;

private:
    void GenerateSliced(VertexHelper& vh, Rect r, Rect uv, Color32 c) const;
    void GenerateFilled(VertexHelper& vh, Rect r, Rect uv, Color32 c) const;

    std::shared_ptr<Sprite> m_Sprite;
    int m_Type = SIMPLE;
    int m_FillMethod = RADIAL360;
    float m_FillAmount = 1.0f;
    bool m_FillClockwise = true;
    int m_FillOrigin = 0;
};

class RawImage : public Graphic {
public:
    static constexpr const char* TYPE_NAME = "RawImage";
    static void Declare(ComponentDeclaration<RawImage>& d);

    // A Texture or a RenderTexture (what a camera draws into shows live).
    std::shared_ptr<Resource> MainTexture() const override { return m_Texture; }
    void SetTexture(std::shared_ptr<Resource> texture);
    // The part of the texture shown, in fractions of it.
    Rect UVRect() const { return m_UVRect; }
    void SetUVRect(Rect r);

protected:
    void OnPopulateMesh(VertexHelper& vh) override;

private:
    std::shared_ptr<Resource> m_Texture;
    Rect m_UVRect{0.0f, 0.0f, 1.0f, 1.0f};
};

// A text. Its glyph mesh and its measurements come from the text engine
// (the renderer's shaping), installed with SetTextEngine; without one a text
// has an empty mesh and is measured as fixed-advance glyphs of half its font
// size by 1.2 lines, enough for layouts in headless runs.
class TextLabel : public Graphic, public ILayoutElement {
public:
    static constexpr const char* TYPE_NAME = "TextLabel";
    static void Declare(ComponentDeclaration<TextLabel>& d);

    struct TextEngine {
        // Width and height the text takes laid out within width (a negative
        // width: on one line).
        std::function<Vector2(const TextLabel&, float width)> measure;
        // The glyph quads for the text inside its rectangle: those of the
        // coverage atlas into the mesh, colour glyphs (emoji) as triangles
        // of their own.
        std::function<void(const TextLabel&, VertexHelper&, std::vector<UIVertex>& colorTriangles)> populate;
        // The textures the quads sample (the glyph atlas's pages) and their
        // version: a new version moves glyphs, so texts are built again.
        std::function<std::shared_ptr<Resource>()> texture;
        std::function<std::shared_ptr<Resource>()> colorTexture;
        std::function<std::uint64_t()> version;
    };
    static void SetTextEngine(TextEngine engine);

    const std::string& GetText() const { return text; }
    void SetText(std::string value);
    int FontSize() const { return fontSize; }
    void SetFontSize(int size);

    void CalculateLayoutInputHorizontal() override {}
    void CalculateLayoutInputVertical() override {}
    float MinWidth() const override { return 0; }
    float PreferredWidth() const override;
    float FlexibleWidth() const override { return -1; }
    float MinHeight() const override { return 0; }
    float PreferredHeight() const override;
    float FlexibleHeight() const override { return -1; }
    int LayoutPriority() const override { return 0; }

    // Public for templates and older code; SetText marks the mesh dirty.
    std::string text;
    int fontSize = 14;
    int alignment = 0; // TextAnchor
    bool wrap = true;
    float lineSpacing = 1.0f;
    bool richText = true;
    // 0 truncates lines below the rectangle, 1 lets them overflow.
    int verticalOverflow = 0;
    // Null: the built-in fonts.
    std::shared_ptr<Font> font;

    std::shared_ptr<Resource> MainTexture() const override;
    // The glyphs, then the colour glyphs over them with the atlas's colour
    // page.
    void PopulateUIDraw(UIDrawList& list) override;
    // The colour glyphs' triangles (empty for most texts).
    const std::vector<UIVertex>& ColorTriangles() const { return m_ColorTriangles; }

protected:
    void OnPopulateMesh(VertexHelper& vh) override;
    void BeforeDraw() override;

private:
    std::vector<UIVertex> m_ColorTriangles;
    std::string m_BuiltText;
    int m_BuiltFontSize = -1;
    std::uint64_t m_BuiltVersion = 0;
};

// Clips the graphics below it to its rectangle: outside it nothing draws and
// nothing is hit. Clipping is worked out when the canvas lists what to draw,
// so masks take effect in the frame they are enabled.
class RectMask2D : public UIBehaviour, public UIClipRegion {
public:
    static constexpr const char* TYPE_NAME = "RectMask2D";
    bool GetClipRect(Rect& localRect) const override;

protected:
    void OnEnable() final { UIDrawMembers::Changed(); }
    void OnDisable() final { UIDrawMembers::Changed(); }
};

// Runs the fades of Graphic::CrossFadeAlpha and CrossFadeColor before every
// canvas update.
struct ColorTweenRunner {
    static void Tick();
    static std::size_t Running();
};

} // namespace Engine
