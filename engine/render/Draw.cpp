/*
 * Draws one piece of geometry with a material, once for each shader pass asked for.
 * DrawWithMaterial picks a shader that can be used, sets the render state and program, fills in
 * the uniforms and then issues the draw. Uniform values come from three places: the frame, the
 * object, and the material with the renderer's own property block laid over it. Each built program
 * variant remembers the frame serial, material and skinning flag it last drew with, so repeated
 * draws in one camera's scene skip values it already holds. That memory holds good only while the
 * data behind one serial stays unchanged.
 */
#include "engine/assets/Texture.h"
#include "engine/render/Camera.h"
#include "engine/render/HalfTexture.h"
#include "engine/render/Material.h"
#include "engine/render/MaterialPropertyBlock.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/detail/Draw.h"
#include "engine/render/detail/Textures.h"
#include "engine/runtime/Time.h"
#include "engine/scene/SceneObject.h"

#include <glm/gtc/matrix_access.hpp>
#include <glm/gtc/type_ptr.hpp>

namespace Engine::detail {

// Takes the error shader when there is no material, when the material has no shader, or when
// Prepare fails. Callers therefore get a reference in every case, and can tell a fallback by
// comparing its address with the material's own shader.
Shader& EffectiveShader(const Material* material)
{
    Shader* shader = material ? material->GetShader().get() : nullptr;
    if (shader && shader->Prepare())
        return *shader;
    Shader& error = *Shader::ErrorShader();
    error.Prepare();
    return error;
}

namespace {

Vector2 TextureSize(const Resource* r)
{
    if (auto* t = dynamic_cast<const Texture*>(r))
        return {float(t->Width()), float(t->Height())};
    if (auto* rt = dynamic_cast<const RenderTexture*>(r))
        return {float(rt->Width()), float(rt->Height())};
    if (auto* h = dynamic_cast<const HalfTexture*>(r))
        return {float(h->Width()), float(h->Height())};
    // Null fails every cast and ends here too, so the division by the size in SetProperty gets 1
    // and not 0 for a missing texture.
    return {1.0f, 1.0f};
}

// The engine's values that stay the same for a whole camera's scene.
bool IsFrameValue(BuiltinUniform b)
{
    // A value may be listed only if it does not depend on ObjectUniforms: the second object drawn
    // with a program would otherwise keep the first one's value. That is why MatrixVP is here and
    // MatrixMVP is not.
    switch (b) {
    case BuiltinUniform::MatrixV:
    case BuiltinUniform::MatrixP:
    case BuiltinUniform::MatrixVP:
    case BuiltinUniform::CameraPos:
    case BuiltinUniform::Time:
    case BuiltinUniform::ScreenParams:
    case BuiltinUniform::FogColor:
    case BuiltinUniform::FogParams:
    case BuiltinUniform::LightDir:
    case BuiltinUniform::LightColor:
    case BuiltinUniform::Ambient: return true;
    default: return false;
    }
}

void SetBuiltin(GraphicsDevice& device, const ShaderPass::Uniform& u, const FrameUniforms& f,
                const ObjectUniforms& o)
{
    auto vec4 = [&](Vector4 v) { device.SetUniform(u.location, UniformType::Vec4, glm::value_ptr(v)); };
    auto mat4 = [&](const Matrix4x4& m) { device.SetUniform(u.location, UniformType::Mat4, glm::value_ptr(m)); };
    switch (u.builtin) {
    case BuiltinUniform::ObjectToWorld: mat4(o.objectToWorld); break;
    case BuiltinUniform::WorldToObject: mat4(glm::inverse(o.objectToWorld)); break;
    case BuiltinUniform::MatrixV: mat4(f.view); break;
    case BuiltinUniform::MatrixP: mat4(f.projection); break;
    case BuiltinUniform::MatrixVP: mat4(f.projection * f.view); break;
    case BuiltinUniform::MatrixMVP: mat4(f.projection * f.view * o.objectToWorld); break;
    // Row 2 of the model-view matrix: its dot product with an object-space position (x, y, z, 1)
    // is that point's view-space z.
    case BuiltinUniform::ObjectToViewZ: vec4(glm::row(f.view * o.objectToWorld, 2)); break;
    case BuiltinUniform::CameraPos: vec4(f.cameraPos); break;
    case BuiltinUniform::Time: {
        // Time counts as a frame value, so within one serial a program keeps the time of its first
        // draw. At t = 40 the vector is (2, 40, 80, 120).
        const float t = float(Time::TimeSinceStart());
        vec4({t / 20.0f, t, t * 2.0f, t * 3.0f});
        break;
    }
    case BuiltinUniform::ScreenParams: vec4(f.screen); break;
    case BuiltinUniform::FogColor:
        vec4({RenderSettings::fogColor.r, RenderSettings::fogColor.g, RenderSettings::fogColor.b,
              RenderSettings::fogColor.a});
        break;
    case BuiltinUniform::FogParams:
        // With fog off, x is 0 whatever the mode; the distances and the density are sent either
        // way.
        vec4({RenderSettings::fog ? float(int(RenderSettings::fogMode)) : 0.0f, RenderSettings::fogStartDistance,
              RenderSettings::fogEndDistance, RenderSettings::fogDensity});
        break;
    case BuiltinUniform::LightDir:
    case BuiltinUniform::LightColor: {
        Light* light = Light::Brightest();
        if (u.builtin == BuiltinUniform::LightDir) {
            // The light shines along its local +Z, so the negated axis points towards it. Without
            // a light the result is that of an unrotated one, and the colour below is zero.
            const Vector3 toLight =
                light ? -(light->GetTransform().Rotation() * Vector3(0, 0, 1)) : Vector3(0, 0, -1);
            vec4(Vector4(toLight, 0.0f));
        } else {
            const Color c = light ? light->color * light->intensity : Color(0, 0, 0, 0);
            vec4({c.r, c.g, c.b, c.a});
        }
        break;
    }
    case BuiltinUniform::Ambient:
        vec4({RenderSettings::ambientLight.r, RenderSettings::ambientLight.g, RenderSettings::ambientLight.b, 1.0f});
        break;
    case BuiltinUniform::Lightmap: {
        const auto& maps = LightmapSettings::lightmaps;
        // A negative index, one past the end or an empty slot gives null, and black is bound
        // below. Something has to be bound, because the unit would otherwise keep an earlier
        // draw's texture.
        const Resource* map = o.lightmapIndex >= 0 && std::size_t(o.lightmapIndex) < maps.size()
            ? maps[std::size_t(o.lightmapIndex)].get()
            : nullptr;
        TextureHandle h = DeviceTexture(map);
        device.BindTexture(u.unit, h ? h : DefaultTexture("black"));
        break;
    }
    case BuiltinUniform::LightmapST: vec4(o.lightmapST); break;
    case BuiltinUniform::LightmapOn: {
        const auto& maps = LightmapSettings::lightmaps;
        // The same test as in the Lightmap case, so the flag is 0 whenever that case finds no map.
        const float on = o.lightmapIndex >= 0 && std::size_t(o.lightmapIndex) < maps.size() &&
                maps[std::size_t(o.lightmapIndex)]
            ? 1.0f
            : 0.0f;
        device.SetUniform(u.location, UniformType::Float, &on);
        break;
    }
    case BuiltinUniform::Skinned: {
        const float on = o.bonePalette ? 1.0f : 0.0f;
        device.SetUniform(u.location, UniformType::Float, &on);
        break;
    }
    case BuiltinUniform::None: break;
    }
}

// Looks each value up from the most specific source to the least: the renderer's block, then the
// material, then the shader's declared default.
void SetProperty(GraphicsDevice& device, const ShaderPass::Uniform& u, const Material* material,
                 const Shader& shader, const ObjectUniforms& o)
{
    const MaterialPropertyBlock* block = o.properties;
    const bool textureRelated = u.unit >= 0 || u.textureST || u.texelSize;
    if (textureRelated) {
        const MaterialTexture* slot = material ? material->FindTexture(u.propertyId) : nullptr;
        const MaterialPropertyBlock::TextureSlot* own = block ? block->FindTexture(u.propertyId) : nullptr;
        // A block's slot may hold only a scale and offset, so hasTexture decides, not the slot's
        // presence. A block that has set a null texture still hides the material's.
        const Resource* texture = own && own->hasTexture ? own->texture.get() : slot ? slot->texture.get() : nullptr;
        // The override beats both block and material. It changes the texture and the texel size
        // reported for it, but not the scale and offset.
        if (o.overrideTexture && u.propertyId == o.overrideTextureId)
            texture = o.overrideTexture;
        if (u.unit >= 0) {
            TextureHandle h = DeviceTexture(texture);
            if (!h) {
                const ShaderProperty* p = shader.FindProperty(u.propertyId);
                h = DefaultTexture(p ? p->defaultTexture : "white");
            }
            device.BindTexture(u.unit, h);
        } else if (u.textureST) {
            // Chosen apart from the texture: a block that replaces only the texture keeps the
            // material's scale and offset. The last resort is scale 1, offset 0.
            const Vector4 st = own && own->hasScaleOffset ? own->scaleOffset
                : slot                                    ? Vector4(slot->scale, slot->offset)
                                                          : Vector4(1, 1, 0, 0);
            device.SetUniform(u.location, UniformType::Vec4, glm::value_ptr(st));
        } else {
            const Vector2 size = TextureSize(texture);
            // A 256 x 128 texture gives (1/256, 1/128, 256, 128). With no texture it is all ones,
            // even though the sampler gets a default texture.
            const Vector4 ts(1.0f / size.x, 1.0f / size.y, size.x, size.y);
            device.SetUniform(u.location, UniformType::Vec4, glm::value_ptr(ts));
        }
        return;
    }
    if (u.type == UniformType::Mat4) {
        if (const Matrix4x4* m = block ? block->FindMatrix(u.propertyId) : nullptr)
            device.SetUniform(u.location, UniformType::Mat4, glm::value_ptr(*m));
        else if (const Matrix4x4* m = material ? material->FindMatrix(u.propertyId) : nullptr)
            device.SetUniform(u.location, UniformType::Mat4, glm::value_ptr(*m));
        return;
    }
    // Stays zero when neither block, material nor shader knows the property.
    Vector4 value(0.0f);
    if (const Vector4* v = block ? block->FindValue(u.propertyId) : nullptr)
        value = *v;
    else if (const Vector4* v = material ? material->FindValue(u.propertyId) : nullptr)
        value = *v;
    else if (const ShaderProperty* p = shader.FindProperty(u.propertyId))
        value = p->defaultValue;
    switch (u.type) {
    case UniformType::Float:
    case UniformType::Vec2:
    case UniformType::Vec3:
    case UniformType::Vec4: device.SetUniform(u.location, u.type, glm::value_ptr(value)); break;
    // Integers are stored as floats like the rest, and the cast drops the fraction: 2.9 becomes 2.
    case UniformType::Int: device.SetUniformInt(u.location, int(value.x)); break;
    default: break;
    }
}

// What a draw without bones has bound to the palette's block, which every
// program that skins has, used or not.
BufferHandle EmptyBonePalette(GraphicsDevice& device)
{
    static BufferHandle buffer;
    static std::uint64_t generation = 0;
    // A handle belongs to the device that made it, so a new device generation needs a new buffer.
    if (!buffer || generation != GraphicsDevice::Generation()) {
        const std::vector<float> zeros(BONE_PALETTE_BYTES / sizeof(float), 0.0f);
        buffer = device.CreateBuffer(BufferKind::Uniform, BONE_PALETTE_BYTES, zeros.data(), false);
        generation = GraphicsDevice::Generation();
    }
    return buffer;
}

} // namespace

// Counts from 1, which leaves 0 free to mean that nothing may be reused between draws.
std::uint64_t NewFrameSerial()
{
    static std::uint64_t serial = 0;
    return ++serial;
}

// A negative pass draws every pass; a number the shader does not have draws nothing.
void DrawWithMaterial(const Material* material, int pass, const Geometry& g, const FrameUniforms& frame,
                      const ObjectUniforms& object)
{
    // The flags combine into an index into each pass's variants, so a skinned draw under fog uses
    // a different program from a plain one.
    const int variant = (object.bonePalette ? ShaderPass::VARIANT_SKINNED : 0) |
        (RenderSettings::fog ? ShaderPass::VARIANT_FOG : 0);
    Shader* chosen = &EffectiveShader(material);
    // A shader whose plain form prepared can still fail for this variant. The error shader is then
    // prepared for the same variant, since the loop below indexes by it.
    if (!chosen->Prepare(variant)) {
        chosen = Shader::ErrorShader().get();
        chosen->Prepare(variant);
    }
    Shader& shader = *chosen;
    if (!material || &shader != material->GetShader().get())
        material = nullptr; // the error shader reads none of the material's values
    GraphicsDevice& device = GraphicsDevice::Current();
    const int passes = shader.PassCount();
    for (int p = 0; p < passes; ++p) {
        if (pass >= 0 && p != pass)
            continue;
        ShaderPass& sp = shader.passes[std::size_t(p)];
        if (object.flipWinding) {
            // Flips a copy, because the pass's state is shared by every object drawn with this
            // shader.
            RenderState state = sp.state;
            state.frontFace =
                state.frontFace == FrontFace::Clockwise ? FrontFace::CounterClockwise : FrontFace::Clockwise;
            device.SetRenderState(state);
        } else {
            device.SetRenderState(sp.state);
        }
        ShaderPass::Variant& built = sp.variants[std::size_t(variant)];
        device.UseProgram(built.program);
        device.BindUniformBuffer(UNIFORM_BINDING_BONES,
                                 object.bonePalette ? object.bonePalette : EmptyBonePalette(device), 0,
                                 BONE_PALETTE_BYTES);
        // Inside one camera's scene, what the program already holds is not
        // set again: the frame's values after its first draw, the material's
        // while the same material (without a renderer's own values) draws.
        ShaderPass::Given& given = built.given;
        // Serial 0 never matches, so such draws set everything. For three objects sharing a
        // material under one serial, the first sets all uniforms, and the others only per-object
        // values and textures.
        const bool sameFrame = frame.serial != 0 && given.frame == frame.serial;
        // Compares the material's address, not its contents: values changed between two draws of
        // one serial would not reach the program.
        const bool sameMaterial = sameFrame && !object.properties && given.material == material;
        const float skinned = object.bonePalette ? 1.0f : 0.0f;
        for (const auto& u : built.uniforms) {
            if (u.builtin != BuiltinUniform::None) {
                if (sameFrame && IsFrameValue(u.builtin))
                    continue;
                if (u.builtin == BuiltinUniform::Skinned && sameFrame && given.skinned == skinned)
                    continue;
                SetBuiltin(device, u, frame, object);
            } else if (!sameMaterial || u.unit >= 0) {
                // Textures bind to units every program shares: always.
                SetProperty(device, u, material, shader, object);
            }
        }
        given.frame = frame.serial;
        // After a draw with a block the program holds the block's values, not the material's.
        // Recording null makes the material's next draw set its own again.
        given.material = object.properties ? nullptr : material;
        given.skinned = skinned;
        if (g.vertexArray)
            device.Draw(g.vertexArray, g.index32, g.first, g.count);
        else
            device.Draw(g.vertices, *g.layout, g.indices, g.index32, g.first, g.count);
    }
}

} // namespace Engine::detail
