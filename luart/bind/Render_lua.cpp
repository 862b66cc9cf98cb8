// Cameras, materials, renderers, meshes, shaders and fonts as scripts reach
// them.
//   local cam = SceneObject.Find("Main Camera"):GetComponent("Camera")
//   cam.backgroundColor = Color(0, 0, 0, 1) ; cam.fieldOfView = 40 ; cam:Render()
//   local mat = renderer.material            -- the renderer's own copy
//   mat:SetColor("_Color", Color(1, 0, 0, 1)) ; mat:SetTextureOffset("_MainTex", Vector2(0.5, 0))
//   filter.sharedMesh = mesh ; renderer.sharedMaterial = bundleMaterial
//   local m = Material.New(Shader.Find("Unlit/Color")) ; local copy = Material.New(m)
//   Tools.ChangeMaterialColor(go.transform, Shader.PropertyToID("_Color"), 1, 0, 0, 1)
//   local block = MaterialPropertyBlock.New() ; block:SetColor("_Color", Color(0, 1, 0, 1))
//   renderer:SetPropertyBlock(block)          -- this renderer only, the material stays shared
//   local id = renderer:AddWillRender(function(r, camera) ... end) ; renderer:RemoveWillRender(id)
#include "luart/Binder.h"
#include "luart/bind/Bindings.h"

#include "engine/assets/Texture.h"
#include "engine/render/Camera.h"
#include "engine/render/Projector.h"
#include "engine/render/Font.h"
#include "engine/render/Material.h"
#include "engine/render/MaterialPropertyBlock.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Renderer.h"
#include "engine/scene/SceneObject.h"

namespace LuaRT::bind {

// Registers the rendering side for scripts: shaders, meshes, fonts, render textures, materials,
// property blocks, renderers, lights, cameras and projectors. Base classes come before the ones
// that name them, so Renderer precedes its mesh, skinned and sprite forms, while Object, Resource
// and Component must be bound by earlier calls. Materials hold property values by name, renderers
// draw with materials, and a property block lays values for one renderer over them. Resources and
// materials travel as shared pointers, and most lambdas only fix the argument types before
// forwarding to the engine.
void BindRender(State& state)
{
    using namespace Engine;
    // renderQueue here is the fallback for a material whose own renderQueue is -1. It has a getter
    // only, so a script that wants another queue sets it on the material.
    Class<Shader>(state, "Shader", "A shader: GLSL ES 3.00 passes with named properties.")
        .Base<Resource>()
        .Static("Find", "A built-in shader by name (\"Unlit/Texture\", \"UI/Default\", ...) or one added, or nil.",
                [](const std::string& name) { return Shader::Find(name); })
        .Static("PropertyToID", "The id of a property name, the same for the same name (Tools.ChangeMaterialColor takes it).",
                [](const std::string& name) { return Shader::PropertyToID(name); })
        .Property("renderQueue", "The queue its materials draw in unless they set one.",
                  [](const Shader& s) { return s.renderQueue; })
        .Property("isSupported", "False once the shader failed to build (it draws magenta).",
                  [](Shader& s) { return s.IsSupported(); });
    // Sub-meshes are numbered from 0 in scripts too, unlike the keys of curves and gradients,
    // which start at 1.
    Class<Mesh>(state, "Mesh", "Vertex streams and sub-meshes of triangles.")
        .Base<Resource>()
        .Property("vertexCount", "Number of vertices.", [](const Mesh& m) { return int(m.vertices.size()); })
        .Property("subMeshCount", "Number of sub-meshes, one material each.", &Mesh::SubMeshCount)
        .Method("GetMaterialName", "The name of the material sub-mesh i (from 0) was made with.",
                [](const Mesh& m, int i) {
                    // An index without a name gives an empty string and no error, so a script can
                    // ask for any i. The bound is the list of names, not SubMeshCount, because
                    // that list is what gets read. The sign is tested before the cast, which would
                    // turn -1 into a huge number.
                    return i >= 0 && std::size_t(i) < m.materialNames.size() ? m.materialNames[std::size_t(i)]
                                                                             : std::string();
                });
    Class<Font>(state, "Font", "A TrueType or OpenType font.")
        .Base<Resource>()
        .Property("familyName", "The font's family name.", &Font::FamilyName);
    Class<RenderTexture>(state, "RenderTexture", "An image cameras draw into and materials show.")
        .Base<Resource>()
        .Static("New", "A render texture of width x height pixels with a depth buffer of depth bits (0, 16 or 24).",
                [](int width, int height, int depth) {
                    // The size is checked before the object is made: 1 and 8192 pass, 0 and 8193
                    // throw. The message carries both numbers, as in "0x256", so the script sees
                    // which side was wrong.
                    if (width < 1 || height < 1 || width > 8192 || height > 8192)
                        throw std::out_of_range("render texture size " + std::to_string(width) + "x" +
                                                std::to_string(height) + " outside 1..8192");
                    // The result is a shared pointer, so the script's reference and one held by a
                    // material or a camera's targetTexture can keep the image alive independently.
                    return std::make_shared<RenderTexture>(width, height, depth);
                })
        .Property("width", "Width in pixels.", &RenderTexture::Width)
        .Property("height", "Height in pixels.", &RenderTexture::Height);
    // New has two forms, chosen by the argument: a Shader gives a fresh material, a Material gives
    // a copy of it. The getters answer zeros for a value never set, so a zero alone does not show
    // whether the material holds the property. HasProperty narrows that down, but it also answers
    // true when only the shader has the property.
    Class<Material>(state, "Material", "A shader with property values by name.")
        .Base<Object>()
        .Static("New", "A new material drawing with the shader, or a copy of a material (name, shader and properties).",
                [](std::shared_ptr<Shader> shader) { return std::make_shared<Material>(std::move(shader)); },
                [](const Material& original) { return Material::Instantiate(original); })
        .Property("name", "The material's name.", [](const Material& m) { return m.name; })
        .Property("shader", "The shader it draws with.", [](const Material& m) { return m.GetShader(); },
                  [](Material& m, std::shared_ptr<Shader> s) { m.SetShader(std::move(s)); })
        .Property("renderQueue", "The queue it draws in (-1: the shader's).",
                  [](const Material& m) { return m.renderQueue; }, [](Material& m, int q) { m.renderQueue = q; })
        .Method("SetColor", "Sets a colour property.",
                [](Material& m, const std::string& name, Color c) { m.SetColor(name, c); })
        .Method("GetColor", "A colour property ((0, 0, 0, 0) when never set).",
                [](const Material& m, const std::string& name) { return m.GetColor(name); })
        .Method("SetFloat", "Sets a float property.",
                [](Material& m, const std::string& name, float v) { m.SetFloat(name, v); })
        .Method("GetFloat", "A float property (0 when never set).",
                [](const Material& m, const std::string& name) { return m.GetFloat(name); })
        .Method("SetVector", "Sets a vector property.",
                [](Material& m, const std::string& name, Vector4 v) { m.SetVector(name, v); })
        .Method("SetTexture", "Sets a texture property (a Texture or RenderTexture, or nil).",
                [](Material& m, const std::string& name, std::shared_ptr<Texture> t) { m.SetTexture(name, std::move(t)); },
                [](Material& m, const std::string& name, std::shared_ptr<RenderTexture> t) {
                    // Texture and RenderTexture are separate script classes, so SetTexture needs
                    // one overload for each. Both end in the same call on the material, and a nil
                    // gives a null texture whichever overload takes it.
                    m.SetTexture(name, std::move(t));
                })
        .Method("SetTextureOffset", "Sets the offset of a texture property.",
                [](Material& m, const std::string& name, Vector2 v) { m.SetTextureOffset(name, v); })
        .Method("SetTextureScale", "Sets the tiling of a texture property.",
                [](Material& m, const std::string& name, Vector2 v) { m.SetTextureScale(name, v); })
        .Method("HasProperty", "Whether the material or its shader has the property.",
                [](const Material& m, const std::string& name) { return m.HasProperty(name); });
    // A block is filled on its own and takes effect through Renderer.SetPropertyBlock. To change
    // one value and keep the others, fetch the current ones with GetPropertyBlock, set the new
    // value and hand the block back. To drop a renderer's values, Clear the block and set it
    // again, since an empty block means none. The getters report what the block itself holds, not
    // what the material beneath it has.
    Class<MaterialPropertyBlock>(state, "MaterialPropertyBlock",
                                 "Values one renderer draws with over its shared materials.")
        .Static("New", "An empty block.", [] { return std::make_shared<MaterialPropertyBlock>(); })
        .Property("isEmpty", "Whether the block holds no value.", &MaterialPropertyBlock::IsEmpty)
        .Method("Clear", "Removes every value.", &MaterialPropertyBlock::Clear)
        .Method("SetColor", "Sets a colour property.",
                [](MaterialPropertyBlock& b, const std::string& name, Color c) { b.SetColor(name, c); })
        .Method("GetColor", "A colour property ((0, 0, 0, 0) when not set).",
                [](const MaterialPropertyBlock& b, const std::string& name) { return b.GetColor(name); })
        .Method("SetFloat", "Sets a float property.",
                [](MaterialPropertyBlock& b, const std::string& name, float v) { b.SetFloat(name, v); })
        .Method("GetFloat", "A float property (0 when not set).",
                [](const MaterialPropertyBlock& b, const std::string& name) { return b.GetFloat(name); })
        .Method("SetVector", "Sets a vector property.",
                [](MaterialPropertyBlock& b, const std::string& name, Vector4 v) { b.SetVector(name, v); })
        .Method("GetVector", "A vector property ((0, 0, 0, 0) when not set).",
                [](const MaterialPropertyBlock& b, const std::string& name) { return b.GetVector(name); })
        .Method("SetTexture", "Sets a texture property (a Texture or RenderTexture, or nil for the shader's default).",
                [](MaterialPropertyBlock& b, const std::string& name, std::shared_ptr<Texture> t) {
                    b.SetTexture(name, std::move(t));
                },
                [](MaterialPropertyBlock& b, const std::string& name, std::shared_ptr<RenderTexture> t) {
                    // The second overload serves render textures, as in Material.SetTexture.
                    b.SetTexture(name, std::move(t));
                })
        .Method("GetTexture", "A texture property (nil when not set).",
                [](const MaterialPropertyBlock& b, const std::string& name) { return b.GetTexture(name); })
        .Method("SetTextureScale", "Sets the tiling of a texture property.",
                [](MaterialPropertyBlock& b, const std::string& name, Vector2 v) { b.SetTextureScale(name, v); })
        .Method("SetTextureOffset", "Sets the offset of a texture property.",
                [](MaterialPropertyBlock& b, const std::string& name, Vector2 v) { b.SetTextureOffset(name, v); });
    // Reading material gives this renderer a copy of its own, so changes to it stay with this
    // renderer; changes made through sharedMaterial show on the others that use the same one. For
    // small differences between many renderers a property block leaves the material shared. Both
    // properties deal with the first material only; further sub-meshes go through
    // SetSharedMaterialAt.
    Class<Renderer>(state, "Renderer", "Draws a mesh with materials.")
        .Base<Component>()
        .Property("material", "The renderer's own copy of its first material.",
                  [](Renderer& r) { return r.GetMaterial(); },
                  [](Renderer& r, std::shared_ptr<Material> m) { r.SetMaterial(std::move(m)); })
        .Property("sharedMaterial", "The first material as shared with other renderers.",
                  [](const Renderer& r) { return r.SharedMaterial(); },
                  [](Renderer& r, std::shared_ptr<Material> m) { r.SetSharedMaterial(std::move(m)); })
        .Method("SetSharedMaterialAt", "Sets the shared material of sub-mesh i (from 0).",
                [](Renderer& r, int i, std::shared_ptr<Material> m) {
                    // The upper limit bounds the resize below: without it an index of 1000000
                    // would grow the list to a million and one entries. The lower one keeps a
                    // negative index from becoming a huge number in the casts.
                    if (i < 0 || i > 255)
                        throw std::out_of_range("material index " + std::to_string(i) + " outside 0..255");
                    // auto makes a copy of the list, so the renderer keeps its old materials until
                    // SetSharedMaterials is called with the finished one.
                    auto all = r.SharedMaterials();
                    // The list only grows here. With one material and i = 2 it becomes three
                    // entries long: the first stays, the second is null and the third is filled
                    // next. An index inside the list leaves the length as it is.
                    if (all.size() <= std::size_t(i))
                        all.resize(std::size_t(i) + 1);
                    all[std::size_t(i)] = std::move(m);
                    // The whole list goes back in one call, so the entries other than i are set
                    // again to what they were.
                    r.SetSharedMaterials(std::move(all));
                })
        .Method("SetPropertyBlock", "Draws with the block's values over the shared materials (an empty block: none).",
                [](Renderer& r, const MaterialPropertyBlock& b) { r.SetPropertyBlock(b); })
        .Method("GetPropertyBlock", "Copies the renderer's values into the block.",
                [](const Renderer& r, MaterialPropertyBlock& b) { r.GetPropertyBlock(b); })
        .Property("hasPropertyBlock", "Whether the renderer has values of its own.", &Renderer::HasPropertyBlock)
        .Method("AddWillRender",
                "Calls fn(renderer, camera) each time a camera is about to draw the renderer; returns an id.",
                [](Renderer& r, std::function<void(Renderer*, Camera*)> fn) {
                    // The engine calls back with references while the script function takes
                    // pointers, so this lambda adapts one to the other. fn is moved into it and
                    // lives as long as the renderer holds the callback. The returned id is what
                    // RemoveWillRender needs, so a script that wants to stop the calls has to keep
                    // it.
                    return r.AddWillRender([fn = std::move(fn)](Renderer& self, const Camera& camera) {
                        // The engine passes the camera as const, but fn takes a plain Camera
                        // pointer, so the const is cast away. The script gets the camera that is
                        // about to draw, not a copy, and what it changes there changes that
                        // camera.
                        fn(&self, const_cast<Camera*>(&camera));
                    });
                })
        .Method("RemoveWillRender", "Stops the call of that id.", &Renderer::RemoveWillRender)
        .Field("sortingOrder", "Order among transparent renderers of one queue.", &Renderer::sortingOrder)
        .Field("lightmapIndex", "Index of its light map (-1: none).", &Renderer::lightmapIndex)
        .Field("lightmapScaleOffset", "Scale (xy) and offset (zw) of its light-map UVs.",
               &Renderer::lightmapScaleOffset);
    // Adds no members of its own: materials, blocks and callbacks come from Renderer, and the mesh
    // is set on the MeshFilter of the same object.
    Class<MeshRenderer>(state, "MeshRenderer", "Draws the mesh of the mesh filter beside it.").Base<Renderer>();
    // Unlike MeshRenderer this one carries its mesh itself, so a script sets sharedMesh here and
    // needs no MeshFilter.
    Class<SkinnedMeshRenderer>(state, "SkinnedMeshRenderer", "Draws its own mesh as posed by its skeleton.")
        .Base<Renderer>()
        .Field("sharedMesh", "The mesh drawn.", &SkinnedMeshRenderer::sharedMesh);
    // The tint is a field of the renderer, so it can differ between sprites that share one
    // material.
    Class<SpriteRenderer>(state, "SpriteRenderer", "Draws a sprite as a quad in the world.")
        .Base<Renderer>()
        .Field("sprite", "The sprite drawn.", &SpriteRenderer::sprite)
        .Field("color", "The tint.", &SpriteRenderer::color);
    // A component and not a renderer: it has no materials or sorting order, which are set on the
    // MeshRenderer beside it.
    Class<MeshFilter>(state, "MeshFilter", "Gives the mesh renderer beside it its mesh.")
        .Base<Component>()
        .Field("sharedMesh", "The mesh drawn.", &MeshFilter::sharedMesh);
    Class<Light>(state, "Light", "A directional light for the lit shaders.")
        .Base<Component>()
        .Field("color", "The light's colour.", &Light::color)
        .Field("intensity", "The light's strength.", &Light::intensity);
    // fieldOfView applies to a perspective camera and orthographicSize to an orthographic one. A
    // size of 5 shows 10 units of height and, at an aspect of 1.5, 15 of width. cullingMask adds
    // one bit per layer: layers 0 and 3 give 1 + 8 = 9. SetViewport takes fractions, so (0.5, 0,
    // 0.5, 1) is the right half of the target whatever its size in pixels.
    Class<Camera>(state, "Camera", "Draws the renderers of its culling mask into its viewport.")
        .Base<Component>()
        .Field("clearFlags", "1 skybox, 2 solid colour, 3 depth only, 4 nothing.", &Camera::clearFlags)
        .Field("backgroundColor", "The clear colour.", &Camera::backgroundColor)
        .Field("depth", "Cameras of lower depth draw first.", &Camera::depth)
        .Field("orthographic", "Orthographic instead of perspective.", &Camera::orthographic)
        .Field("orthographicSize", "Half the orthographic view's height.", &Camera::orthographicSize)
        .Field("fieldOfView", "Vertical field of view in degrees.", &Camera::fieldOfView)
        .Field("nearClipPlane", "Distance of the near plane.", &Camera::nearClipPlane)
        .Field("farClipPlane", "Distance of the far plane.", &Camera::farClipPlane)
        .Field("cullingMask", "Bit per layer drawn.", &Camera::cullingMask)
        .Field("targetTexture", "The render texture drawn into (nil: the screen).", &Camera::targetTexture)
        .Property("aspect", "Width over height of the viewport.", &Camera::Aspect)
        .Method("SetViewport", "The viewport rectangle in fractions of the target: x, y, width, height.",
                [](Camera& c, float x, float y, float w, float h) { c.rect = {x, y, w, h}; })
        .Method("Render", "Draws the camera now.", [](Camera& c) { c.Render(); })
        .Method("WorldToScreenPoint", "A world point in the target's pixels (z: the view depth).",
                [](const Camera& c, Vector3 p) { return c.WorldToScreenPoint(p); });
    // ignoreLayers works the other way round from a camera's cullingMask: a set bit leaves the
    // layer out, so 8 spares layer 3 and 0 spares none. The frustum's shape comes from
    // aspectRatio, which is set by hand here, whereas a camera's aspect is read from its viewport.
    // An orthographicSize of 2 with an aspectRatio of 1.5 covers 4 units of height and 6 of width.
    Class<Projector>(state, "Projector", "Throws its material over the renderers inside its frustum.")
        .Base<Component>()
        .Field("nearClipPlane", "Distance of the near plane.", &Projector::nearClipPlane)
        .Field("farClipPlane", "Distance of the far plane.", &Projector::farClipPlane)
        .Field("fieldOfView", "Vertical field of view in degrees.", &Projector::fieldOfView)
        .Field("aspectRatio", "Width over height of the frustum.", &Projector::aspectRatio)
        .Field("orthographic", "Orthographic instead of perspective.", &Projector::orthographic)
        .Field("orthographicSize", "Half the orthographic frustum's height.", &Projector::orthographicSize)
        .Field("ignoreLayers", "Bit per layer whose renderers receive nothing.", &Projector::ignoreLayers)
        .Field("material", "The material drawn over the receivers.", &Projector::material);
}

} // namespace LuaRT::bind
