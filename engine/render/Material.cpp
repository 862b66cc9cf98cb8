/*
 * Stores a material's property values in small lists searched by integer property id, and builds
 * materials from JSON text. Floats, vectors and colours share one list of Vector4, with m_ColorIds
 * marking the ids set as colours; textures and matrices have lists of their own. Setters replace
 * an entry in place or append one, so an id appears at most once in a list. Parse goes through the
 * same setters and slots, and turns any failure into a null result with a message.
 */
#include "engine/render/Material.h"

#include "engine/assets/Resource.h"
#include "engine/render/detail/Json.h"

#include <algorithm>

namespace Engine {

using nlohmann::json;

// The lists are copied, so later sets on one material do not show in the other. The shader and
// textures are shared pointers, so both materials still refer to the same objects.
std::shared_ptr<Material> Material::Instantiate(const Material& original)
{
    auto copy = std::make_shared<Material>(original.m_Shader);
    copy->name = original.name;
    copy->renderQueue = original.renderQueue;
    copy->m_Values = original.m_Values;
    copy->m_ColorIds = original.m_ColorIds;
    copy->m_Textures = original.m_Textures;
    copy->m_Matrices = original.m_Matrices;
    return copy;
}

// The pointer leads into the vector: it holds until a SetMatrix call appends a new id, which may
// move the entries.
const Matrix4x4* Material::FindMatrix(int nameId) const
{
    for (auto& [id, m] : m_Matrices)
        if (id == nameId)
            return &m;
    return nullptr;
}

Matrix4x4 Material::GetMatrix(int nameId) const
{
    const Matrix4x4* m = FindMatrix(nameId);
    return m ? *m : Matrix4x4(1.0f);
}

void Material::SetMatrix(int nameId, const Matrix4x4& value)
{
    for (auto& [id, m] : m_Matrices)
        if (id == nameId) {
            m = value;
            return;
        }
    m_Matrices.emplace_back(nameId, value);
}

// Null tells a property never set from one set to zero, which GetFloat and GetVector cannot do.
// The pointer holds until a new id is added to m_Values.
const Vector4* Material::FindValue(int nameId) const
{
    for (auto& [id, v] : m_Values)
        if (id == nameId)
            return &v;
    return nullptr;
}

const MaterialTexture* Material::FindTexture(int nameId) const
{
    for (auto& [id, t] : m_Textures)
        if (id == nameId)
            return &t;
    return nullptr;
}

// A property is a colour if SetColor was ever called for it or the shader declares it as one.
// SetVector on an undeclared id does not make it a colour, and SetVector after SetColor does not
// remove the mark.
bool Material::HasColor(int nameId) const
{
    if (std::find(m_ColorIds.begin(), m_ColorIds.end(), nameId) != m_ColorIds.end())
        return true;
    const ShaderProperty* p = m_Shader ? m_Shader->FindProperty(nameId) : nullptr;
    return p && p->type == ShaderPropertyType::Color;
}

// Reads the shared value list without asking HasColor, so a float set to 0.5 comes back as (0.5,
// 0, 0, 0).
Color Material::GetColor(int nameId) const
{
    if (const Vector4* v = FindValue(nameId))
        return Color(v->x, v->y, v->z, v->w);
    return Color(0, 0, 0, 0);
}

void Material::SetColor(int nameId, Color color)
{
    SetVector(nameId, Vector4(color.r, color.g, color.b, color.a));
    if (std::find(m_ColorIds.begin(), m_ColorIds.end(), nameId) == m_ColorIds.end())
        m_ColorIds.push_back(nameId);
}

float Material::GetFloat(int nameId) const
{
    const Vector4* v = FindValue(nameId);
    return v ? v->x : 0.0f;
}

// Replaces all four components: over an earlier (1, 2, 3, 4), setting 5 leaves (5, 0, 0, 0).
void Material::SetFloat(int nameId, float value) { SetVector(nameId, Vector4(value, 0, 0, 0)); }

Vector4 Material::GetVector(int nameId) const
{
    const Vector4* v = FindValue(nameId);
    return v ? *v : Vector4(0.0f);
}

void Material::SetVector(int nameId, Vector4 value)
{
    for (auto& [id, v] : m_Values)
        if (id == nameId) {
            v = value;
            return;
        }
    m_Values.emplace_back(nameId, value);
}

// Finds or creates the entry, so setting only a tiling or an offset leaves a slot with a null
// texture. The reference holds until another slot is added.
MaterialTexture& Material::TextureSlot(int nameId)
{
    for (auto& [id, t] : m_Textures)
        if (id == nameId)
            return t;
    return m_Textures.emplace_back(nameId, MaterialTexture{}).second;
}

std::shared_ptr<Resource> Material::GetTexture(int nameId) const
{
    const MaterialTexture* t = FindTexture(nameId);
    return t ? t->texture : nullptr;
}

void Material::SetTexture(int nameId, std::shared_ptr<Resource> texture) { TextureSlot(nameId).texture = std::move(texture); }

Vector2 Material::GetTextureOffset(int nameId) const
{
    const MaterialTexture* t = FindTexture(nameId);
    return t ? t->offset : Vector2(0.0f);
}

void Material::SetTextureOffset(int nameId, Vector2 offset) { TextureSlot(nameId).offset = offset; }

Vector2 Material::GetTextureScale(int nameId) const
{
    const MaterialTexture* t = FindTexture(nameId);
    return t ? t->scale : Vector2(1.0f);
}

void Material::SetTextureScale(int nameId, Vector2 scale) { TextureSlot(nameId).scale = scale; }

bool Material::HasProperty(int nameId) const
{
    return FindValue(nameId) || FindTexture(nameId) || (m_Shader && m_Shader->FindProperty(nameId));
}

int Material::RenderQueue() const
{
    // Any negative value, not just -1, falls through to the shader's queue; without a shader it is
    // QUEUE_GEOMETRY.
    if (renderQueue >= 0)
        return renderQueue;
    return m_Shader ? m_Shader->renderQueue : QUEUE_GEOMETRY;
}

namespace {

// Throws on a bad shape or type; Parse catches it and reports the message, in which what is the
// key's name.
Vector2 ParsePair(const json& v, const char* what)
{
    if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
        throw std::runtime_error(std::string("\"") + what + "\" must be two numbers");
    return {v[0].get<float>(), v[1].get<float>()};
}

} // namespace

std::shared_ptr<Material> Material::Parse(std::string_view text, std::string name, const Finder& find,
                                          std::string* error)
{
    try {
        const json doc = detail::ParseLimitedJson(text);
        if (!doc.is_object())
            throw std::runtime_error("a material is a JSON object");
        auto s = doc.find("shader");
        if (s == doc.end() || !s->is_string())
            throw std::runtime_error("a material needs a \"shader\" name");
        const std::string shaderName = s->get<std::string>();
        // The cast makes an object of another type count as missing. An empty find is allowed: the
        // shader can still come from Shader::Find, but any named texture is then an error.
        auto shader = std::dynamic_pointer_cast<Shader>(find ? find(shaderName, true) : nullptr);
        if (!shader)
            shader = Shader::Find(shaderName);
        if (!shader)
            throw std::runtime_error("no shader \"" + shaderName + "\"");
        auto material = std::make_shared<Material>(shader);
        material->name = std::move(name);
        if (auto q = doc.find("queue"); q != doc.end()) {
            // The unsigned test must come before the signed ones: 18446744073709551615 read as
            // int64_t would become -1 and pass as the shader's queue. A number written as 2000.0
            // is a float to the JSON library and is refused.
            if (!q->is_number_integer() || (q->is_number_unsigned() && q->get<std::uint64_t>() > std::uint64_t(MAX_QUEUE)) ||
                q->get<std::int64_t>() < -1 || q->get<std::int64_t>() > MAX_QUEUE)
                throw std::runtime_error("\"queue\" must be a whole number from -1 (the shader's) to " +
                                         std::to_string(MAX_QUEUE));
            material->renderQueue = q->get<int>();
        }
        if (auto props = doc.find("properties"); props != doc.end()) {
            if (!props->is_object())
                throw std::runtime_error("\"properties\" must be an object");
            for (const auto& [key, value] : props->items()) {
                const int id = Shader::PropertyToID(key);
                // Null for a name the shader does not declare; the value is stored all the same,
                // and an array then goes in as a plain vector.
                const ShaderProperty* declared = shader->FindProperty(id);
                if (value.is_number()) {
                    material->SetFloat(id, value.get<float>());
                } else if (value.is_array()) {
                    if (value.empty() || value.size() > 4)
                        throw std::runtime_error("property \"" + key + "\" must have 1 to 4 numbers");
                    // Only three numbers get a w of 1, so [1, 0, 0] is opaque red (1, 0, 0, 1),
                    // while [2, 3] becomes (2, 3, 0, 0). This applies to vectors as well as
                    // colours.
                    Vector4 v(0.0f, 0.0f, 0.0f, value.size() == 3 ? 1.0f : 0.0f);
                    for (std::size_t i = 0; i < value.size(); ++i) {
                        if (!value[i].is_number())
                            throw std::runtime_error("property \"" + key + "\" must be numbers");
                        v[int(i)] = value[i].get<float>();
                    }
                    if (declared && declared->type == ShaderPropertyType::Color)
                        material->SetColor(id, Color(v.x, v.y, v.z, v.w));
                    else
                        material->SetVector(id, v);
                } else if (value.is_object()) {
                    // Nothing in this branch adds another slot, so the reference stays good
                    // throughout. Keys left out keep the defaults: no texture, tiling (1, 1),
                    // offset (0, 0).
                    MaterialTexture& slot = material->TextureSlot(id);
                    if (auto t = value.find("texture"); t != value.end()) {
                        if (!t->is_string())
                            throw std::runtime_error("property \"" + key + "\": \"texture\" must be a name");
                        const std::string textureName = t->get<std::string>();
                        auto texture = std::dynamic_pointer_cast<Resource>(find ? find(textureName, false) : nullptr);
                        if (!texture)
                            throw std::runtime_error("property \"" + key + "\": no texture \"" + textureName + "\"");
                        slot.texture = std::move(texture);
                    }
                    if (auto v = value.find("tiling"); v != value.end())
                        slot.scale = ParsePair(*v, "tiling");
                    if (auto v = value.find("offset"); v != value.end())
                        slot.offset = ParsePair(*v, "offset");
                } else {
                    throw std::runtime_error("property \"" + key + "\" must be a number, numbers or a texture");
                }
            }
        }
        return material;
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return nullptr;
    }
}

} // namespace Engine
