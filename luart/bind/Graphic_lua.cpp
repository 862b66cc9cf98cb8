// Graphics: images, raw images and texts.
//   local label = go:GetComponent("TextLabel") ; label.text = "Level 3"
//   local img = go:GetComponent("Image") ; img.fillAmount = 0.5 ; img.color = Color(1, 0, 0, 1)
//   img:CrossFadeAlpha(0, 0.2, true)
#include "luart/Binder.h"
#include "luart/bind/Bindings.h"

#include "engine/scene/SceneObject.h"
#include "engine/render/Font.h"
#include "engine/render/RenderTexture.h"
#include "engine/ui/Graphic.h"

namespace LuaRT::bind {

// Registers what the UI draws: Graphic with the shared colour, hit and redraw members, then Image,
// RawImage and TextLabel on top of it. Graphic has to come first because the other three name it
// as their base, and Component has to be bound before that. Most values go through engine getters
// and setters, while a few plain members are bound directly as fields.
void BindGraphic(State& state)
{
    using namespace Engine;
    // The two dirty calls differ in reach: SetVerticesDirty is enough when only the drawn mesh
    // changes, while a change that affects the size needs SetAllDirty, which redoes the layout
    // too.
    Class<Graphic>(state, "Graphic", "Something the UI draws and the pointer can hit.")
        .Base<Component>()
        .Property("color", "Its colour.", &Graphic::GetColor, &Graphic::SetColor)
        .Property("raycastTarget", "Whether the pointer hits it.", &Graphic::RaycastTarget, &Graphic::SetRaycastTarget)
        .Property("depth", "Its place in the canvas's drawing order (-1: not drawn).", &Graphic::Depth)
        .Method("CrossFadeAlpha", "Fades the drawn alpha to alpha over duration seconds.", &Graphic::CrossFadeAlpha)
        .Method("CrossFadeColor", "Fades the drawn colour over duration seconds.", &Graphic::CrossFadeColor)
        .Method("SetAllDirty", "Rebuilds its mesh and layout in this frame's canvas update.", &Graphic::SetAllDirty)
        .Method("SetVerticesDirty", "Rebuilds its mesh in this frame's canvas update.", &Graphic::SetVerticesDirty);
    // The numbers for type skip 2, so filled is 3. The fill members matter for that type: with
    // fillMethod 0 and fillAmount 0.25 a quarter of the width is drawn. The border belongs to type
    // 1.
    Class<Image>(state, "Image", "A sprite drawn simple, sliced or filled.")
        .Base<Graphic>()
        .Property("sprite", "The sprite shown (nil: plain colour).", &Image::GetSprite,
                  [](Image& i, std::shared_ptr<Sprite> s) { i.SetSprite(std::move(s)); })
        .Property("type", "0 simple, 1 sliced, 3 filled.", &Image::ImageType, &Image::SetImageType)
        .Property("fillMethod", "0 horizontal, 1 vertical, 2 radial 90, 3 radial 180, 4 radial 360.", &Image::GetFillMethod, &Image::SetFillMethod)
        .Property("fillAmount", "How much is filled, 0 to 1.", &Image::FillAmount, &Image::SetFillAmount)
        .Property("fillClockwise", "Radial fills sweep clockwise.", &Image::FillClockwise, &Image::SetFillClockwise)
        .Property("fillOrigin", "Where the fill starts (see the fill method).", &Image::FillOrigin, &Image::SetFillOrigin)
        .Field("border", "Sliced borders in sprite pixels: left, bottom, right, top.", &Image::border);
    Class<RawImage>(state, "RawImage", "A texture drawn through a UV rectangle.")
        .Base<Graphic>()
        .Property("texture", "The texture shown: a Texture or a RenderTexture.", &RawImage::MainTexture,
                  [](RawImage& i, std::shared_ptr<Resource> t) {
                      // The setter takes the common base Resource so that one property can accept
                      // both kinds; the casts then turn away other resources, such as a Mesh or a
                      // Font. The null test must stay in front: nil would fail both casts and
                      // reach t->Name() on a null pointer.
                      if (t && !dynamic_cast<Texture*>(t.get()) && !dynamic_cast<RenderTexture*>(t.get()))
                          throw std::invalid_argument("RawImage.texture takes a Texture or a RenderTexture, not a " +
                                                      std::string(t->Name()));
                      // A nil from the script arrives here as a null pointer and is passed on as
                      // such.
                      i.SetTexture(std::move(t));
                  })
        .Property("uvRect", "The part of the texture shown: x, y, width, height as Vector4.",
                  [](const RawImage& i) { Rect r = i.UVRect(); return Vector4(r.x, r.y, r.width, r.height); },
                  [](RawImage& i, Vector4 v) { i.SetUVRect({v.x, v.y, v.z, v.w}); });
    // Alignment counts along the rows, row * 3 + column: 0 is upper left, 4 is middle centre, 5 is
    // middle right. preferredWidth ignores wrapping, while preferredHeight depends on the current
    // width, so set the width before reading the height.
    Class<TextLabel>(state, "TextLabel", "A text in the UI.")
        .Base<Graphic>()
        .Property("text", "The text shown.", &TextLabel::GetText, &TextLabel::SetText)
        .Property("fontSize", "The font's size in UI units (pixels at scale 1).", &TextLabel::FontSize,
                  &TextLabel::SetFontSize)
        .Field("alignment", "0 to 8: upper, middle, lower rows of left, centre, right.", &TextLabel::alignment)
        .Field("wrap", "Lines wrap at the rectangle's width.", &TextLabel::wrap)
        .Field("lineSpacing", "Line height as a multiple of the font's.", &TextLabel::lineSpacing)
        .Field("richText", "Colour tags <color=#RRGGBB> are read.", &TextLabel::richText)
        .Field("font", "The font (nil: the built-in fonts).", &TextLabel::font)
        .Property("preferredWidth", "Width the text takes on one line.", &TextLabel::PreferredWidth)
        .Property("preferredHeight", "Height the text takes within its width.", &TextLabel::PreferredHeight);
}

} // namespace LuaRT::bind
