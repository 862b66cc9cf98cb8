#pragma once
// A material: a shader plus property values by name (colours, floats,
// vectors, textures with tiling and offset). A property the material does
// not set draws with the shader's default. Materials are shared: a
// renderer's own copy comes from Material::Instantiate (see Renderer.h).
#include "engine/core/Math.h"
#include "engine/render/Shader.h"
#include "engine/scene/Object.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Engine {

class Resource;

struct MaterialTexture {
    std::shared_ptr<Resource> texture; // a Texture or a RenderTexture
    Vector2 scale{1.0f, 1.0f};
    Vector2 offset{0.0f, 0.0f};
};

class Material : public Object {
public:
    explicit Material(std::shared_ptr<Shader> shader = nullptr) : m_Shader(std::move(shader)) {}
    // A new material with the same name, shader and properties.
    static std::shared_ptr<Material> Instantiate(const Material& original);

    // The material text of docs/formats.md ("Material"). The shader and
    // textures are named; find gives them (a null result is an error naming
    // the missing one). Null, with the reason in error, for bad text.
    using Finder = std::function<std::shared_ptr<Object>(std::string_view name, bool shader)>;
    static std::shared_ptr<Material> Parse(std::string_view text, std::string name, const Finder& find,
                                           std::string* error = nullptr);

    const std::shared_ptr<Shader>& GetShader() const { return m_Shader; }
    void SetShader(std::shared_ptr<Shader> shader) { m_Shader = std::move(shader); }

    bool HasColor(int nameId) const;
    // (0, 0, 0, 0) for a property never set.
    Color GetColor(int nameId) const;
    void SetColor(int nameId, Color color);
    Color GetColor(std::string_view name) const { return GetColor(Shader::PropertyToID(name)); }
    void SetColor(std::string_view name, Color color) { SetColor(Shader::PropertyToID(name), color); }

    // Floats and vectors: 0 for a property never set.
    float GetFloat(int nameId) const;
    void SetFloat(int nameId, float value);
    Vector4 GetVector(int nameId) const;
    void SetVector(int nameId, Vector4 value);
    float GetFloat(std::string_view name) const { return GetFloat(Shader::PropertyToID(name)); }
    void SetFloat(std::string_view name, float v) { SetFloat(Shader::PropertyToID(name), v); }
    Vector4 GetVector(std::string_view name) const { return GetVector(Shader::PropertyToID(name)); }
    void SetVector(std::string_view name, Vector4 v) { SetVector(Shader::PropertyToID(name), v); }

    // Matrices (a mat4 uniform of the name): the identity for one never set.
    Matrix4x4 GetMatrix(int nameId) const;
    void SetMatrix(int nameId, const Matrix4x4& value);
    Matrix4x4 GetMatrix(std::string_view name) const { return GetMatrix(Shader::PropertyToID(name)); }
    void SetMatrix(std::string_view name, const Matrix4x4& m) { SetMatrix(Shader::PropertyToID(name), m); }
    const Matrix4x4* FindMatrix(int nameId) const;

    std::shared_ptr<Resource> GetTexture(int nameId) const;
    void SetTexture(int nameId, std::shared_ptr<Resource> texture);
    Vector2 GetTextureOffset(int nameId) const;
    void SetTextureOffset(int nameId, Vector2 offset);
    Vector2 GetTextureScale(int nameId) const;
    void SetTextureScale(int nameId, Vector2 scale);
    std::shared_ptr<Resource> GetTexture(std::string_view name) const { return GetTexture(Shader::PropertyToID(name)); }
    void SetTexture(std::string_view name, std::shared_ptr<Resource> t) { SetTexture(Shader::PropertyToID(name), std::move(t)); }
    void SetTextureOffset(std::string_view name, Vector2 o) { SetTextureOffset(Shader::PropertyToID(name), o); }
    void SetTextureScale(std::string_view name, Vector2 s) { SetTextureScale(Shader::PropertyToID(name), s); }

    // Set on the material or declared by its shader.
    bool HasProperty(int nameId) const;
    bool HasProperty(std::string_view name) const { return HasProperty(Shader::PropertyToID(name)); }

    // -1 takes the shader's queue.
    int renderQueue = -1;
    int RenderQueue() const;
    int PassCount() const { return m_Shader ? m_Shader->PassCount() : 0; }

    std::string name;

    // For the renderer: the set values, in the order they were first set.
    const std::vector<std::pair<int, Vector4>>& Values() const { return m_Values; }
    const std::vector<std::pair<int, MaterialTexture>>& Textures() const { return m_Textures; }
    const MaterialTexture* FindTexture(int nameId) const;
    const Vector4* FindValue(int nameId) const;

private:
    MaterialTexture& TextureSlot(int nameId);

    std::shared_ptr<Shader> m_Shader;
    std::vector<std::pair<int, Vector4>> m_Values;
    std::vector<int> m_ColorIds; // which values were set as colours
    std::vector<std::pair<int, MaterialTexture>> m_Textures;
    std::vector<std::pair<int, Matrix4x4>> m_Matrices;
};

} // namespace Engine
