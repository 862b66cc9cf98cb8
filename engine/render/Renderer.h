#pragma once
// What scene objects carry for drawing: shaders, materials with colour
// properties, and renderer components holding materials. The headless engine
// draws nothing; these keep the state a renderer would read, with the
// sharing rules scripts rely on.
//
// Sharing: a renderer's shared materials are the asset's own and may be held
// by many renderers. Reading a renderer's own materials (Materials,
// GetMaterial) first replaces each shared one with a copy that only this
// renderer uses, so changes through them leave other renderers untouched.
#include "engine/core/Math.h"
#include "engine/scene/Component.h"
#include "engine/scene/Object.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Engine {

class Shader : public Object {
public:
    explicit Shader(std::string name) : m_Name(std::move(name)) {}
    const std::string& Name() const { return m_Name; }

    // The process-wide id of a shader property name: the same name always
    // gives the same id.
    static int PropertyToID(std::string_view name);

private:
    std::string m_Name;
};

class Material : public Object {
public:
    explicit Material(std::shared_ptr<Shader> shader = nullptr) : m_Shader(std::move(shader)) {}
    // A new material with the same name, shader and properties.
    static std::shared_ptr<Material> Instantiate(const Material& original);

    const std::shared_ptr<Shader>& GetShader() const { return m_Shader; }
    void SetShader(std::shared_ptr<Shader> shader) { m_Shader = std::move(shader); }

    bool HasColor(int nameId) const;
    // (0, 0, 0, 0) for a property never set.
    Color GetColor(int nameId) const;
    void SetColor(int nameId, Color color);
    Color GetColor(std::string_view name) const { return GetColor(Shader::PropertyToID(name)); }
    void SetColor(std::string_view name, Color color) { SetColor(Shader::PropertyToID(name), color); }

    std::string name;

private:
    std::shared_ptr<Shader> m_Shader;
    std::vector<std::pair<int, Color>> m_Colors;
};

class Renderer : public Component {
public:
    static constexpr const char* TYPE_NAME = "Renderer";

    const std::vector<std::shared_ptr<Material>>& SharedMaterials() const { return m_Materials; }
    void SetSharedMaterials(std::vector<std::shared_ptr<Material>> materials);
    // The first shared material, or null.
    std::shared_ptr<Material> SharedMaterial() const;
    void SetSharedMaterial(std::shared_ptr<Material> material);

    // The renderer's own copies (see the sharing rule above).
    const std::vector<std::shared_ptr<Material>>& Materials();
    // The first own copy, or null when the renderer has no material.
    std::shared_ptr<Material> GetMaterial();
    // Takes the materials as the renderer's own: no copy is made of them.
    void SetMaterials(std::vector<std::shared_ptr<Material>> materials);
    void SetMaterial(std::shared_ptr<Material> material);

private:
    std::vector<std::shared_ptr<Material>> m_Materials;
    // Parallel to m_Materials: true where the slot holds this renderer's own copy.
    std::vector<bool> m_Own;
};

class MeshRenderer : public Renderer {
public:
    static constexpr const char* TYPE_NAME = "MeshRenderer";
};

class SkinnedMeshRenderer : public Renderer {
public:
    static constexpr const char* TYPE_NAME = "SkinnedMeshRenderer";
};

} // namespace Engine
