#include "engine/render/Renderer.h"

#include <map>
#include <mutex>

namespace Engine {

int Shader::PropertyToID(std::string_view name)
{
    static std::mutex mutex;
    static std::map<std::string, int, std::less<>> ids;
    std::lock_guard lock(mutex);
    auto it = ids.find(name);
    if (it == ids.end())
        it = ids.emplace(std::string(name), int(ids.size()) + 1).first;
    return it->second;
}

std::shared_ptr<Material> Material::Instantiate(const Material& original)
{
    auto copy = std::make_shared<Material>(original.m_Shader);
    copy->name = original.name;
    copy->m_Colors = original.m_Colors;
    return copy;
}

bool Material::HasColor(int nameId) const
{
    for (auto& [id, color] : m_Colors)
        if (id == nameId)
            return true;
    return false;
}

Color Material::GetColor(int nameId) const
{
    for (auto& [id, color] : m_Colors)
        if (id == nameId)
            return color;
    return Color(0, 0, 0, 0);
}

void Material::SetColor(int nameId, Color color)
{
    for (auto& [id, value] : m_Colors)
        if (id == nameId) {
            value = color;
            return;
        }
    m_Colors.emplace_back(nameId, color);
}

void Renderer::SetSharedMaterials(std::vector<std::shared_ptr<Material>> materials)
{
    m_Materials = std::move(materials);
    m_Own.assign(m_Materials.size(), false);
}

std::shared_ptr<Material> Renderer::SharedMaterial() const
{
    return m_Materials.empty() ? nullptr : m_Materials.front();
}

void Renderer::SetSharedMaterial(std::shared_ptr<Material> material)
{
    SetSharedMaterials({std::move(material)});
}

const std::vector<std::shared_ptr<Material>>& Renderer::Materials()
{
    for (std::size_t i = 0; i < m_Materials.size(); ++i) {
        if (!m_Own[i] && m_Materials[i])
            m_Materials[i] = Material::Instantiate(*m_Materials[i]);
        m_Own[i] = true;
    }
    return m_Materials;
}

std::shared_ptr<Material> Renderer::GetMaterial()
{
    if (m_Materials.empty())
        return nullptr;
    if (!m_Own[0] && m_Materials[0])
        m_Materials[0] = Material::Instantiate(*m_Materials[0]);
    m_Own[0] = true;
    return m_Materials[0];
}

void Renderer::SetMaterials(std::vector<std::shared_ptr<Material>> materials)
{
    m_Materials = std::move(materials);
    m_Own.assign(m_Materials.size(), true);
}

void Renderer::SetMaterial(std::shared_ptr<Material> material) { SetMaterials({std::move(material)}); }

} // namespace Engine
