// Resources: assets loaded from bundles or built in, shared by whoever holds
// them. A script that holds one keeps it alive.
//   prefab.name                       --> "PanelMain"
//   local panel = prefab:Instantiate(canvas.transform)
//   texture.width, texture.height
//   sprite.name, sprite.texture, sprite:GetRect() --> x, y, width, height
//   textAsset.text
#include "luart/Binder.h"
#include "luart/bind/Bindings.h"

#include "engine/assets/Resource.h"
#include "engine/assets/Template.h"
#include "engine/assets/Texture.h"
#include "engine/scene/SceneObject.h"

#include <tuple>

namespace LuaRT::bind {

void BindResources(State& state)
{
    using namespace Engine;
    Class<Resource>(state, "Resource").Base<Object>().Property("name", &Resource::Name);
    Class<TextAsset>(state, "TextAsset")
        .Base<Resource>()
        .Property("text", &TextAsset::Text)
        .Property("bytes", &TextAsset::Bytes);
    Class<Template>(state, "Template")
        .Base<Resource>()
        // Builds the whole tree under parent (nil: a root of the active scene)
        // and returns its root object.
        .Method("Instantiate", [](const Template& t, Transform* parent) { return t.Instantiate(parent); });
    Class<Texture>(state, "Texture")
        .Base<Resource>()
        .Property("width", &Texture::Width)
        .Property("height", &Texture::Height);
    Class<Sprite>(state, "Sprite")
        .Base<Resource>()
        .Property("texture", [](const Sprite& s) { return s.GetTexture(); })
        .Property("pivot", &Sprite::GetPivot)
        .Method("GetRect", [](const Sprite& s) {
            const Rect& r = s.GetRect();
            return std::make_tuple(r.x, r.y, r.width, r.height);
        });
}

} // namespace LuaRT::bind
