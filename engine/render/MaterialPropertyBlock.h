#pragma once
// Values one renderer draws with over its shared materials: colours, floats,
// vectors, matrices and textures with tiling and offset, by shader property.
// A renderer given a block draws every pass of every material as if the
// block's values were set on it, without a copy of the material being made,
// so any number of renderers can share one material (and batch by it) and
// still differ in their colour or texture. A value the block does not hold
// comes from the material, then from the shader's default.
#include "engine/core/Math.h"
#include "engine/render/Shader.h"

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace Engine {

class Resource;

class MaterialPropertyBlock {
public:
    bool IsEmpty() const { return m_Values.empty() && m_Matrices.empty() && m_Textures.empty(); }
    void Clear();

    void SetColor(int nameId, Color color) { SetVector(nameId, Vector4(color.r, color.g, color.b, color.a)); }
    void SetFloat(int nameId, float value) { SetVector(nameId, Vector4(value, 0.0f, 0.0f, 0.0f)); }
    void SetVector(int nameId, Vector4 value);
    void SetMatrix(int nameId, const Matrix4x4& value);
    // A Texture or a RenderTexture; null draws the shader's default texture.
    void SetTexture(int nameId, std::shared_ptr<Resource> texture);
    void SetTextureScale(int nameId, Vector2 scale);
    void SetTextureOffset(int nameId, Vector2 offset);

    // (0, 0, 0, 0), 0, the identity or null for what the block does not hold.
    Color GetColor(int nameId) const;
    float GetFloat(int nameId) const;
    Vector4 GetVector(int nameId) const;
    Matrix4x4 GetMatrix(int nameId) const;
    std::shared_ptr<Resource> GetTexture(int nameId) const;
    Vector2 GetTextureScale(int nameId) const;
    Vector2 GetTextureOffset(int nameId) const;

    void SetColor(std::string_view name, Color c) { SetColor(Shader::PropertyToID(name), c); }
    void SetFloat(std::string_view name, float v) { SetFloat(Shader::PropertyToID(name), v); }
    void SetVector(std::string_view name, Vector4 v) { SetVector(Shader::PropertyToID(name), v); }
    void SetMatrix(std::string_view name, const Matrix4x4& m) { SetMatrix(Shader::PropertyToID(name), m); }
    void SetTexture(std::string_view name, std::shared_ptr<Resource> t) { SetTexture(Shader::PropertyToID(name), std::move(t)); }
    void SetTextureScale(std::string_view name, Vector2 s) { SetTextureScale(Shader::PropertyToID(name), s); }
    void SetTextureOffset(std::string_view name, Vector2 o) { SetTextureOffset(Shader::PropertyToID(name), o); }
    Color GetColor(std::string_view name) const { return GetColor(Shader::PropertyToID(name)); }
    float GetFloat(std::string_view name) const { return GetFloat(Shader::PropertyToID(name)); }
    Vector4 GetVector(std::string_view name) const { return GetVector(Shader::PropertyToID(name)); }
    Matrix4x4 GetMatrix(std::string_view name) const { return GetMatrix(Shader::PropertyToID(name)); }
    std::shared_ptr<Resource> GetTexture(std::string_view name) const { return GetTexture(Shader::PropertyToID(name)); }
    Vector2 GetTextureScale(std::string_view name) const { return GetTextureScale(Shader::PropertyToID(name)); }
    Vector2 GetTextureOffset(std::string_view name) const { return GetTextureOffset(Shader::PropertyToID(name)); }

    // ---- for the renderer ------------------------------------------------
    struct TextureSlot {
        std::shared_ptr<Resource> texture;
        bool hasTexture = false;
        // Tiling (xy) and offset (zw), when hasScaleOffset.
        Vector4 scaleOffset{1.0f, 1.0f, 0.0f, 0.0f};
        bool hasScaleOffset = false;
    };
    const Vector4* FindValue(int nameId) const;
    const Matrix4x4* FindMatrix(int nameId) const;
    const TextureSlot* FindTexture(int nameId) const;

private:
    TextureSlot& Slot(int nameId);

    std::vector<std::pair<int, Vector4>> m_Values;
    std::vector<std::pair<int, Matrix4x4>> m_Matrices;
    std::vector<std::pair<int, TextureSlot>> m_Textures;
};

} // namespace Engine
