// The UI graphics scripts reach most: their colour, a text label's text, an
// image's sprite and fill amount.
//   local label = LuaHelper.GetChildText(panel.transform, "Title")
//   label.text = "Hello" ; label.color = Color(1, 0.8, 0, 1)
//   local bar = LuaHelper.GetChildImage(panel.transform, "Bar") ; bar.fillAmount = 0.5
#include "luart/Binder.h"
#include "luart/bind/Bindings.h"

#include "engine/scene/SceneObject.h"
#include "engine/render/Font.h"
#include "engine/ui/Graphic.h"

namespace LuaRT::bind {

// Exposes the drawable UI elements to scripts. Graphic carries the colour, and the text, sprite
// and texture classes are bound on top of it, so color works on each of them. Content is changed
// through the engine's setters, while most layout options of a text are plain fields.
void BindUIGraphics(State& state)
{
    using namespace Engine;
    // Bound before the three classes that name it as their base.
    Class<Graphic>(state, "Graphic", "A UI graphic: what the canvas draws for a rectangle.")
        .Base<Component>()
        .Property("color", "Tint of the graphic.", &Graphic::GetColor, &Graphic::SetColor);
    // text is read from the field but written through SetText, unlike alignment, wrap and the
    // others, which are written directly. The two preferred sizes are computed by the label and
    // cannot be set.
    Class<TextLabel>(state, "TextLabel", "A UI text.")
        .Base<Graphic>()
        .Property(
            "text", "The text shown.", [](const TextLabel& t) { return t.text; },
            [](TextLabel& t, std::string s) { t.SetText(std::move(s)); })
        .Field("alignment", "0 to 8: upper, middle, lower rows of left, centre, right.", &TextLabel::alignment)
        .Field("wrap", "Lines wrap at the rectangle's width.", &TextLabel::wrap)
        .Field("lineSpacing", "Line height as a multiple of the font's.", &TextLabel::lineSpacing)
        .Field("richText", "Colour tags <color=#RRGGBB> are read.", &TextLabel::richText)
        .Field("font", "The font (nil: the built-in fonts).", &TextLabel::font)
        .Property("preferredWidth", "The width of the longest line, unwrapped.", &TextLabel::PreferredWidth)
        .Property("preferredHeight", "The height of the lines wrapped at the rectangle's width.",
                  &TextLabel::PreferredHeight);
    // The sprite arrives as a shared_ptr that is moved into SetSprite, so the image shares
    // ownership with other holders.
    Class<Image>(state, "Image", "A UI image showing a sprite.")
        .Base<Graphic>()
        .Property(
            "sprite", "The sprite shown, or nil.", [](const Image& i) { return i.GetSprite(); },
            [](Image& i, std::shared_ptr<Sprite> s) { i.SetSprite(std::move(s)); })
        .Property("fillAmount", "Part shown of a filled image, 0 to 1.", &Image::FillAmount, &Image::SetFillAmount);
    // The getter reads MainTexture while the setter calls SetTexture.
    Class<RawImage>(state, "RawImage", "A UI image showing a whole texture.")
        .Base<Graphic>()
        .Property(
            "texture", "The texture shown, or nil.", [](const RawImage& i) { return i.MainTexture(); },
            [](RawImage& i, std::shared_ptr<Texture> t) { i.SetTexture(std::move(t)); });
}

} // namespace LuaRT::bind
