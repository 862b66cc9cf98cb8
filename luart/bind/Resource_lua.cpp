// Resources: assets loaded from bundles or built in, shared by whoever holds
// them. A script that holds one keeps it alive.
//   prefab.name                       --> "PanelMain"
//   local panel = prefab:Instantiate(canvas.transform)
//   texture.width, texture.height
//   local t = Texture.New("ad", 2, 2); t:LoadImage(downloadedBytes) --> true
//   sprite.name, sprite.texture, sprite:GetRect() --> x, y, width, height
//   textAsset.text
#include "luart/Binder.h"
#include "luart/bind/Bindings.h"

#include "engine/assets/Resource.h"
#include "engine/assets/Template.h"
#include "engine/assets/Texture.h"
#include "engine/core/Log.h"
#include "engine/scene/SceneObject.h"

#include <stdexcept>
#include <string>
#include <tuple>

namespace LuaRT::bind {

// Registers the asset classes with one Lua state, each with its script name, help text and
// accessors. Resource comes first and the other four name it as their base, so what is bound on it
// serves them too. Most entries pass straight through to the engine object; the lambdas are there
// to check arguments, convert values or turn a failure into a log line and a result. Textures are
// the one kind a script can create here, and the one whose content it can replace.
void BindResources(State& state)
{
    using namespace Engine;
    // The classes below bind no name of their own: sprite.name is found through Base<Resource>().
    Class<Resource>(state, "Resource", "An asset loaded from a bundle or built in.").Base<Object>().Property("name", "The asset's name.", &Resource::Name);
    Class<TextAsset>(state, "TextAsset", "A text or binary asset.")
        .Base<Resource>()
        .Property("text", "The asset as text.", &TextAsset::Text)
        .Property("bytes", "The asset as a byte string.", &TextAsset::Bytes);
    Class<Template>(state, "Template", "A scene object tree stored as an asset, instantiated as a whole.")
        .Base<Resource>()
        // Builds the whole tree under parent (nil: a root of the active scene)
        // and returns its root object.
        .Method("Instantiate", "Builds the tree under parent (nil: a root of the active scene) and returns its root.", [](const Template& t, Transform* parent) { return t.Instantiate(parent); });
    // The size given to New need not match the image to come, as LoadImage replaces it: New("ad",
    // 2, 2) followed by a 640x480 PNG reads back width 640.
    Class<Texture>(state, "Texture", "An image.")
        .Base<Resource>()
        .Static("New", "A readable texture of the name and size (at most 8192 pixels a side), transparent black.",
                [](std::string name, int width, int height) {
                    // The sign tests run first, so the casts to unsigned only see values they keep
                    // unchanged. Zero passes; the limit itself passes, one more throws. Throwing
                    // here means a refused size never reaches the constructor.
                    if (width < 0 || height < 0 || std::uint32_t(width) > Texture::MAX_DECODE_SIDE ||
                        std::uint32_t(height) > Texture::MAX_DECODE_SIDE)
                        throw std::invalid_argument("a texture is 0 to " + std::to_string(Texture::MAX_DECODE_SIDE) +
                                                    " pixels a side, not " + std::to_string(width) + "x" +
                                                    std::to_string(height));
                    return std::make_shared<Texture>(std::move(name), width, height);
                })
        .Property("width", "Width in pixels.", &Texture::Width)
        .Property("height", "Height in pixels.", &Texture::Height)
        .Property("isReadable", "Whether its pixels stay in memory to be read (a bundle's: its import settings).",
                  [](const Texture& t) { return t.isReadable; })
        .Method("GetPixel", "The colour of pixel (x, y) from the bottom-left corner; clear black, with an error "
                            "logged, for a texture that is not readable.",
                [](const Texture& t, int x, int y) {
                    const Color32 c = t.GetPixel(x, y);
                    // The casts come before the division: 128 gives about 0.502 and 255 gives 1.0,
                    // where whole-number division would give 0 for everything below 255.
                    return Color(float(c.r) / 255.0f, float(c.g) / 255.0f, float(c.b) / 255.0f, float(c.a) / 255.0f);
                })
        // Downloaded images come as byte strings; a damaged one must not
        // blank an image that is already showing.
        .Method("LoadImage", "Replaces the pixels and size with a PNG or JPEG image given as a byte string (at most "
                             "8192 pixels a side and 32 Mi pixels). True on success; bytes that do not decode log "
                             "the reason and return false, leaving the texture as it was.",
                [](Texture& t, const std::string& bytes) {
                    std::string error;
                    // Pointer and length go together because image data contains zero bytes, which
                    // would cut short a C string.
                    if (t.LoadImage({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, &error))
                        return true;
                    // A bad download is reported by the result, not thrown, so the calling script
                    // runs on and can test for false.
                    Log::Errorf("Texture.LoadImage: '{}' keeps its image: {}", t.Name(), error);
                    return false;
                });
    Class<Sprite>(state, "Sprite", "A rectangle of a texture.")
        .Base<Resource>()
        .Property("texture", "The texture it is cut from.", [](const Sprite& s) { return s.GetTexture(); })
        .Property("pivot", "The pivot point, normalised.", &Sprite::GetPivot)
        .Method("GetRect", "The rectangle in the texture (x, y, width, height).", [](const Sprite& s) {
            const Rect& r = s.GetRect();
            // The tuple reaches Lua as four separate results, not a table: local x, y, w, h =
            // sprite:GetRect().
            return std::make_tuple(r.x, r.y, r.width, r.height);
        });
}

} // namespace LuaRT::bind
