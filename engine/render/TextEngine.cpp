// The text engine of the UI's text labels: shaping, measuring and glyph
// quads from engine/render/Font.h.
#include "engine/render/Font.h"
#include "engine/core/Colors.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UIRect.h"

namespace Engine::detail {

namespace {

// Measuring and populating both start from these settings, so they agree on font, size and
// wrapping.
TextSettings SettingsOf(const TextLabel& label)
{
    TextSettings s;
    s.font = label.font;
    s.fontSize = label.fontSize;
    s.color = label.GetColor();
    // The label holds a plain number, so it is clamped before the cast: 12 becomes 8 and -1
    // becomes 0.
    s.alignment = TextAnchor(std::clamp(label.alignment, 0, 8));
    s.lineSpacing = label.lineSpacing;
    s.horizontalOverflow = label.wrap ? HorizontalWrapMode::Wrap : HorizontalWrapMode::Overflow;
    s.verticalOverflow = label.verticalOverflow ? VerticalWrapMode::Overflow : VerticalWrapMode::Truncate;
    s.richText = label.richText;
    // The component lookup runs only on an attached label; without a UIRect the area keeps its
    // default.
    if (const UIRect* r = label.IsAttached() ? label.GetComponent<UIRect>() : nullptr)
        s.area = r->GetRect();
    return s;
}

} // namespace

TextLabel::TextEngine RenderTextEngine()
{
    TextLabel::TextEngine engine;
    engine.measure = [](const TextLabel& label, float width) {
        TextSettings s = SettingsOf(label);
        // A negative width means no limit, so wrapping is turned off whatever the label says;
        // otherwise the given width replaces the rect's.
        if (width < 0) {
            s.horizontalOverflow = HorizontalWrapMode::Overflow;
            s.area.width = 0;
        } else {
            s.area.width = width;
        }
        return Vector2(TextGenerator::PreferredWidth(label.text, s), TextGenerator::PreferredHeight(label.text, s));
    };
    engine.populate = [](const TextLabel& label, VertexHelper& vh, std::vector<UIVertex>& colorTriangles) {
        // One generator is reused by every call, so its quads last only until the next Populate
        // and are copied out before returning.
        static TextGenerator generator;
        generator.Populate(label.text, SettingsOf(label));
        colorTriangles.clear();
        for (const GlyphQuad& q : generator.Quads()) {
            const Rect& r = q.rect;
            const Rect& uv = q.uv;
            const UIVertex quad[4] = {{{r.xMin(), r.yMin(), 0}, {uv.xMin(), uv.yMin()}, q.color},
                                      {{r.xMin(), r.yMax(), 0}, {uv.xMin(), uv.yMax()}, q.color},
                                      {{r.xMax(), r.yMax(), 0}, {uv.xMax(), uv.yMax()}, q.color},
                                      {{r.xMax(), r.yMin(), 0}, {uv.xMax(), uv.yMin()}, q.color}};
            // Page 0, the one engine.texture returns, goes to vh as a quad; other quads become two
            // loose triangles, corners 0 1 2 and 2 3 0.
            if (q.page == 0)
                vh.AddUIVertexQuad(quad);
            else
                colorTriangles.insert(colorTriangles.end(), {quad[0], quad[1], quad[2], quad[2], quad[3], quad[0]});
        }
    };
    engine.texture = [] { return std::shared_ptr<Resource>(TextGenerator::AtlasPage(0)); };
    engine.colorTexture = [] { return std::shared_ptr<Resource>(TextGenerator::AtlasPage(1)); };
    engine.version = [] { return TextGenerator::AtlasVersion(); };
    return engine;
}

} // namespace Engine::detail
