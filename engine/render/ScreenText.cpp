/*
 * Queues text labels during a frame and turns them into textured quads in one go when the frame's
 * drawing ends. Label appends to a list shared by the whole process, and DrawScreenText takes that
 * list, lays out each label with a TextGenerator, splits the glyphs into two vertex runs by atlas
 * page and makes one draw per non-empty run. The list has no lock, so asking and drawing belong on
 * one thread.
 */
#include "engine/render/ScreenText.h"

#include "engine/render/Device.h"
#include "engine/render/Font.h"
#include "engine/render/Material.h"
#include "engine/render/UIDraw.h"
#include "engine/render/detail/Draw.h"
#include "engine/runtime/Time.h"

#include <cstddef>
#include <vector>

namespace Engine {

namespace {

struct PendingLabel {
    Rect box;
    std::string text;
    Color color;
    int fontSize;
};

std::vector<PendingLabel>& Labels()
{
    static std::vector<PendingLabel> labels;
    return labels;
}

// The frame the pending labels were asked for in: a frame that is not drawn
// (no device, no render step) drops them when the next frame asks again, so
// they never pile up.
std::uint64_t g_LabelFrame = 0;

} // namespace

void ScreenText::Label(Rect box, std::string_view text, Color color, int fontSize)
{
    if (text.empty() || box.width <= 0.0f || box.height <= 0.0f || fontSize <= 0)
        return;
    if (g_LabelFrame != Time::FrameCount()) {
        Labels().clear();
        g_LabelFrame = Time::FrameCount();
    }
    // The text is copied because the caller's view may point at a buffer that is gone by the time
    // the frame is drawn.
    Labels().push_back({box, std::string(text), color, fontSize});
}

std::size_t ScreenText::Pending() { return Labels().size(); }

void ScreenText::Clear() { Labels().clear(); }

void detail::DrawScreenText()
{
    // Taking the list before the early return drops the labels even when there is no device to
    // draw them.
    std::vector<PendingLabel> labels;
    labels.swap(Labels());
    GraphicsDevice& device = GraphicsDevice::Current();
    if (labels.empty() || device.IsNull())
        return;
    const int width = device.ScreenWidth(), height = device.ScreenHeight();
    // Coverage glyphs tinted by the label's colour, then colour glyphs as
    // they are: one run per atlas page.
    std::vector<UIVertex> pages[2];
    TextGenerator generator;
    for (const PendingLabel& l : labels) {
        TextSettings s;
        s.fontSize = l.fontSize;
        s.color = l.color;
        s.richText = false;
        s.area = {0.0f, -l.box.height, l.box.width, l.box.height};
        if (!generator.Populate(l.text, s))
            continue;
        // Boxes count y downwards, the layout upwards. On a screen 600 high, a box at y 10 with
        // height 20 gets its origin at 590, and its area of -20 to 0 covers 570 to 590.
        const Vector2 origin(l.box.x, float(height) - l.box.y);
        for (const GlyphQuad& q : generator.Quads()) {
            const Rect r{q.rect.x + origin.x, q.rect.y + origin.y, q.rect.width, q.rect.height};
            const Rect& uv = q.uv;
            const UIVertex a{{r.xMin(), r.yMin(), 0}, {uv.xMin(), uv.yMin()}, q.color};
            const UIVertex b{{r.xMin(), r.yMax(), 0}, {uv.xMin(), uv.yMax()}, q.color};
            const UIVertex c{{r.xMax(), r.yMax(), 0}, {uv.xMax(), uv.yMax()}, q.color};
            const UIVertex d{{r.xMax(), r.yMin(), 0}, {uv.xMax(), uv.yMin()}, q.color};
            // Two triangles, a b c and c d a, so the draw needs no index buffer.
            pages[q.page == 0 ? 0 : 1].insert(pages[q.page == 0 ? 0 : 1].end(), {a, b, c, c, d, a});
        }
    }
    static const VertexLayout layout = [] {
        VertexLayout l;
        l.Set(VertexAttribute::Position, 0, sizeof(UIVertex));
        l.Set(VertexAttribute::TexCoord0, offsetof(UIVertex, uv), sizeof(UIVertex));
        l.Set(VertexAttribute::Color, offsetof(UIVertex, color), sizeof(UIVertex));
        return l;
    }();
    static Material material(Shader::Find("UI/Default"));
    // One buffer reused every frame, made again on a new device.
    static BufferHandle buffer;
    // A buffer handle belongs to the device that made it, so the generation is kept beside it.
    static std::uint64_t generation = 0;
    FrameUniforms frame;
    // Pixels from the bottom-left corner to clip space.
    frame.projection = Matrix4x4(1.0f);
    // On a screen 800 wide, x 0 maps to -1 and x 800 to 800 * 2 / 800 - 1 = 1.
    frame.projection[0][0] = 2.0f / float(width);
    frame.projection[1][1] = 2.0f / float(height);
    frame.projection[2][2] = 0.0f;
    frame.projection[3][0] = -1.0f;
    frame.projection[3][1] = -1.0f;
    frame.screen = Vector4(float(width), float(height), 1.0f + 1.0f / float(width), 1.0f + 1.0f / float(height));
    device.BeginTarget({}, {0, 0, width, height}, {});
    device.SetScissor(nullptr);
    for (int page = 0; page < 2; ++page) {
        const std::vector<UIVertex>& v = pages[page];
        if (v.empty())
            continue;
        if (!buffer || generation != GraphicsDevice::Generation()) {
            buffer = device.CreateBuffer(false, v.size() * sizeof(UIVertex), v.data(), true);
            generation = GraphicsDevice::Generation();
        } else {
            // Both runs share this buffer, so each upload must come just before its own draw.
            device.UpdateBuffer(buffer, v.size() * sizeof(UIVertex), v.data());
        }
        ObjectUniforms object;
        object.overrideTextureId = Shader::PropertyToID("_MainTex");
        object.overrideTexture = TextGenerator::AtlasPage(page).get();
        DrawWithMaterial(&material, -1, {buffer, &layout, {}, false, 0, std::uint32_t(v.size()), {}}, frame, object);
    }
}

} // namespace Engine
