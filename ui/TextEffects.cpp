/*
 * Reveals text step by step, wraps and frames a message, and tints a mesh from bottom to top. The
 * typewriter splits its text into units once in SetText, then Update shows a longer prefix at each
 * step until Finish shows the whole text and stops. The message box sets its label first and
 * resizes the rectangles from a routine one frame later. Both text paths use the same UTF-8 length
 * helper, so neither splits a well-formed character.
 */
#include "ui/TextEffects.h"

#include "engine/core/Colors.h"
#include "engine/core/Scalar.h"
#include "engine/runtime/Time.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/UIRect.h"

#include <algorithm>

namespace KWFramework {

using namespace Engine;

namespace {

// Characters are code points: a multi-byte character is never cut in two.
std::size_t CharLength(const std::string& s, std::size_t at)
{
    const unsigned char c = static_cast<unsigned char>(s[at]);
    // The lead byte's high bits give the length: 0xE4 shifted right by 4 is 0xE, so 3 bytes. A
    // stray continuation byte counts as 1, which keeps callers moving forward, and the minimum
    // below stops a truncated character at the end of the string.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    return std::min(n, s.size() - at);
}

std::vector<std::string> Characters(const std::string& s)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = CharLength(s, i);
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

} // namespace

// TypeWriterEffect

void TypeWriterEffect::Declare(ComponentDeclaration<TypeWriterEffect>& d)
{
    d.Field("charsPerSecond", &TypeWriterEffect::charsPerSecond);
}

void TypeWriterEffect::Awake()
{
    timer = 0;
    myText = GetComponent<TextLabel>();
    if (TextLabel* t = myText.Get())
        t->SetText("");
}

std::vector<std::string> TypeWriterEffect::Units(const std::string& text)
{
    static const std::string CLOSE = "</color>";
    std::vector<std::string> units;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '<') {
            // A tagged span must appear whole, since a prefix cut inside it would leave the tag
            // unclosed. "a<color=red>bc</color>d" gives three units: "a", the whole span and "d".
            // The span ends at the first closing tag, even when another tag opens inside it.
            const std::size_t end = text.find(CLOSE, i);
            if (end != std::string::npos) {
                units.push_back(text.substr(i, end + CLOSE.size() - i));
                i = end + CLOSE.size();
                continue;
            }
        }
        const std::size_t n = CharLength(text, i);
        units.push_back(text.substr(i, n));
        i += n;
    }
    return units;
}

void TypeWriterEffect::SetText(const std::string& text)
{
    if (TextLabel* t = myText.Get())
        t->SetText("");
    // The label is rebuilt from these units at each step, so replacing them drops whatever was
    // still being revealed.
    words = Units(text);
    currentPos = 0;
    isActive = true;
}

void TypeWriterEffect::Show(std::size_t count)
{
    std::string shown;
    for (std::size_t i = 0; i < count && i < words.size(); ++i)
        shown += words[i];
    if (TextLabel* t = myText.Get())
        t->SetText(shown);
}

void TypeWriterEffect::Update()
{
    if (!isActive)
        return;
    timer += Time::DeltaTime();
    if (timer < charsPerSecond)
        return;
    // Subtracting keeps the time left over, so the average pace holds across uneven frames. At
    // most one step is taken per call; after a long frame the backlog is worked off one unit per
    // Update.
    timer -= charsPerSecond;
    currentPos += 1;
    // The first step already shows two units. With 5 units, four steps show 2, 3, 4 and 5, and the
    // fourth reaches the end test below.
    Show(std::size_t(currentPos) + 1);
    // The size is cast to int before the subtraction: for an empty text it gives -1 and the reveal
    // finishes at its first step, where an unsigned 0 - 1 would wrap to a huge number.
    if (currentPos >= int(words.size()) - 1)
        Finish();
}

void TypeWriterEffect::Finish()
{
    isActive = false;
    timer = 0;
    currentPos = 0;
    Show(words.size());
}

// Doesn't touch the label itself: the next step in Update raises the position past the last unit,
// shows everything and calls Finish. It therefore takes effect within one delay, and only while a
// reveal is running.
void TypeWriterEffect::ShowAll() { currentPos = int(words.size()) - 1; }

// MomentBox

void MomentBox::Declare(ComponentDeclaration<MomentBox>& d)
{
    d.Field("imgBox", &MomentBox::imgBox);
    d.Field("text", &MomentBox::text);
    d.Field("content", &MomentBox::content);
    d.Field("imgSizeX", &MomentBox::imgSizeX);
    d.Field("imgSizeY", &MomentBox::imgSizeY);
    d.Field("bgSize", &MomentBox::bgSize);
    d.Field("maxCount", &MomentBox::maxCount);
}

void MomentBox::Start() { rectTransform = GetComponent<UIRect>(); }

std::string MomentBox::BuildStr(const std::string& value) const
{
    const auto chars = Characters(value);
    // A maxCount of zero or less turns wrapping off, which also keeps the remainder below from
    // dividing by zero.
    if (maxCount <= 0 || int(chars.size()) <= maxCount)
        return value;
    std::string out;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        // With maxCount 4, ten characters break before indices 4 and 8, giving lines of 4, 4 and
        // 2. A line feed already in the text counts as a character and does not restart the count.
        if (i > 0 && i % std::size_t(maxCount) == 0)
            out += "\n";
        out += chars[i];
    }
    return out;
}

void MomentBox::SetContent(const std::string& value)
{
    // The field keeps the unwrapped text; only the label receives the added line feeds.
    content = value;
    if (SceneObject* o = text.Get())
        if (auto* label = o->GetComponent<TextLabel>())
            label->SetText(BuildStr(value));
    StartRoutine(ResetSize());
}

Routine MomentBox::ResetSize()
{
    // The wait gives the label's rectangle a frame to take the size of its new text. Objects are
    // looked up after it, so one removed meanwhile is skipped.
    co_await NextFrame{};
    SceneObject* textObject = text.Get();
    UIRect* textRect = textObject ? textObject->GetComponent<UIRect>() : nullptr;
    if (!textRect)
        co_return;
    const Vector2 size = textRect->Size();
    if (SceneObject* box = imgBox.Get())
        if (auto* r = box->GetComponent<UIRect>()) {
            // For a 200x60 text with imgSizeX 40, imgSizeY 20 and bgSize 10, the background
            // becomes 240x80 and this object's own height 90; its own width is left alone.
            r->SetSizeWithCurrentAnchors(RectAxis::Horizontal, size.x + imgSizeX);
            r->SetSizeWithCurrentAnchors(RectAxis::Vertical, size.y + imgSizeY);
        }
    if (UIRect* own = rectTransform.Get())
        own->SetSizeWithCurrentAnchors(RectAxis::Vertical, size.y + imgSizeY + bgSize);
}

// Gradient

void Gradient::Declare(ComponentDeclaration<Gradient>& d)
{
    d.Property("bottomColor", [](const Gradient& g) { return ToColor(g.bottomColor); },
               [](Gradient& g, Color c) { g.bottomColor = ToColor32(c); });
    d.Property("topColor", [](const Gradient& g) { return ToColor(g.topColor); },
               [](Gradient& g, Color c) { g.topColor = ToColor32(c); });
}

void Gradient::ModifyMesh(VertexHelper& vh)
{
    if (!IsActive())
        return;
    std::vector<UIVertex> list;
    vh.GetUIVertexStream(list);
    float bottom = 0, top = 0;
    for (const UIVertex& v : list) {
        bottom = std::min(bottom, v.position.y);
        top = std::max(top, v.position.y);
    }
    const float height = top - bottom;
    auto lerp = [](std::uint8_t a, std::uint8_t b, float t) {
        // Working in float lets a channel fall as well as rise: from 200 to 100 at t 0.5 gives
        // 150.
        return std::uint8_t(float(a) + (float(b) - float(a)) * t);
    };
    for (UIVertex& v : list) {
        // A flat mesh has no height to spread over: it takes the bottom colour.
        const float t = height > 0 ? Clamp01((v.position.y - bottom) / height) : 0.0f;
        // Replaces the vertex colour, alpha included, so the graphic's earlier tint does not show
        // through.
        v.color = {lerp(bottomColor.r, topColor.r, t), lerp(bottomColor.g, topColor.g, t),
                   lerp(bottomColor.b, topColor.b, t), lerp(bottomColor.a, topColor.a, t)};
    }
    vh.AddUIVertexTriangleStream(list);
}

} // namespace KWFramework
