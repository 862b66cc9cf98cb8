/*
 * Holds override values in lists searched by property id, one each for vectors, matrices and
 * textures. Floats and colours are stored as vectors, so setting one replaces whatever the id held
 * before. The Get methods fill in a default for a missing id, while the Find methods return null
 * so that a caller can look elsewhere.
 */
#include "engine/render/MaterialPropertyBlock.h"

#include "engine/assets/Resource.h"

namespace Engine {

namespace {
template <typename T>
T* Find(std::vector<std::pair<int, T>>& list, int nameId)
{
    for (auto& [id, v] : list)
        if (id == nameId)
            return &v;
    return nullptr;
}

template <typename T>
const T* Find(const std::vector<std::pair<int, T>>& list, int nameId)
{
    for (auto& [id, v] : list)
        if (id == nameId)
            return &v;
    return nullptr;
}

// Overwriting in place keeps one entry per id, at the position where it was first set.
template <typename T>
void Put(std::vector<std::pair<int, T>>& list, int nameId, T value)
{
    if (T* v = Find(list, nameId))
        *v = std::move(value);
    else
        list.emplace_back(nameId, std::move(value));
}
} // namespace

void MaterialPropertyBlock::Clear()
{
    // clear() keeps each vector's capacity, so refilling the block can reuse the memory.
    m_Values.clear();
    m_Matrices.clear();
    m_Textures.clear();
}

void MaterialPropertyBlock::SetVector(int nameId, Vector4 value)
{
    Put(m_Values, nameId, value);
}

void MaterialPropertyBlock::SetMatrix(int nameId, const Matrix4x4& value)
{
    Put(m_Matrices, nameId, value);
}

// A new slot has both flags false, so it overrides nothing until a setter raises one. The
// reference holds until another slot is added.
MaterialPropertyBlock::TextureSlot& MaterialPropertyBlock::Slot(int nameId)
{
    if (TextureSlot* s = Find(m_Textures, nameId))
        return *s;
    return m_Textures.emplace_back(nameId, TextureSlot{}).second;
}

void MaterialPropertyBlock::SetTexture(int nameId, std::shared_ptr<Resource> texture)
{
    TextureSlot& s = Slot(nameId);
    s.texture = std::move(texture);
    // Set even for a null texture, which tells a deliberate null from a slot made only for its
    // tiling; GetTexture returns null for both.
    s.hasTexture = true;
}

void MaterialPropertyBlock::SetTextureScale(int nameId, Vector2 scale)
{
    TextureSlot& s = Slot(nameId);
    s.scaleOffset.x = scale.x;
    s.scaleOffset.y = scale.y;
    // One flag covers tiling and offset together: setting only a scale of (2, 2) makes the block
    // hold (2, 2, 0, 0), offset included.
    s.hasScaleOffset = true;
}

void MaterialPropertyBlock::SetTextureOffset(int nameId, Vector2 offset)
{
    TextureSlot& s = Slot(nameId);
    s.scaleOffset.z = offset.x;
    s.scaleOffset.w = offset.y;
    s.hasScaleOffset = true;
}

// The pointers these return hold until Clear or until a new id is added to the same list.
const Vector4* MaterialPropertyBlock::FindValue(int nameId) const { return Find(m_Values, nameId); }
const Matrix4x4* MaterialPropertyBlock::FindMatrix(int nameId) const { return Find(m_Matrices, nameId); }
const MaterialPropertyBlock::TextureSlot* MaterialPropertyBlock::FindTexture(int nameId) const
{
    return Find(m_Textures, nameId);
}

Color MaterialPropertyBlock::GetColor(int nameId) const
{
    const Vector4 v = GetVector(nameId);
    return Color(v.x, v.y, v.z, v.w);
}

// Takes x of whatever the id holds, so for a colour this is its red.
float MaterialPropertyBlock::GetFloat(int nameId) const { return GetVector(nameId).x; }

Vector4 MaterialPropertyBlock::GetVector(int nameId) const
{
    const Vector4* v = FindValue(nameId);
    return v ? *v : Vector4(0.0f);
}

Matrix4x4 MaterialPropertyBlock::GetMatrix(int nameId) const
{
    const Matrix4x4* m = FindMatrix(nameId);
    return m ? *m : Matrix4x4(1.0f);
}

std::shared_ptr<Resource> MaterialPropertyBlock::GetTexture(int nameId) const
{
    const TextureSlot* s = FindTexture(nameId);
    return s ? s->texture : nullptr;
}

Vector2 MaterialPropertyBlock::GetTextureScale(int nameId) const
{
    const TextureSlot* s = FindTexture(nameId);
    return s && s->hasScaleOffset ? Vector2(s->scaleOffset.x, s->scaleOffset.y) : Vector2(1.0f, 1.0f);
}

Vector2 MaterialPropertyBlock::GetTextureOffset(int nameId) const
{
    const TextureSlot* s = FindTexture(nameId);
    return s && s->hasScaleOffset ? Vector2(s->scaleOffset.z, s->scaleOffset.w) : Vector2(0.0f, 0.0f);
}

} // namespace Engine
