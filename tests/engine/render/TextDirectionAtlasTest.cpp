// Texts of both directions, colour emoji, and the glyph atlas when texts
// need more room than it has.
#include "PictureTest.h"

#include "engine/core/Log.h"
#include "engine/core/Utf8.h"
#include "engine/render/Font.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UIRect.h"

#include <fribidi.h>

#include <algorithm>
#include <map>

using namespace Engine;

namespace {

std::string Utf8(const std::u32string& s)
{
    std::string out;
    for (char32_t c : s)
        Engine::AppendUtf8(out, c);
    return out;
}

// The characters of each laid-out line as they are seen, left to right
// (one per drawn glyph cluster), lines from the top.
std::vector<std::vector<std::uint32_t>> SeenOrder(const TextGenerator& g, float band)
{
    std::map<float, std::vector<std::pair<float, std::uint32_t>>, std::greater<>> rows;
    for (const GlyphQuad& q : g.Quads()) {
        // Glyphs of one line lie within a band; lines lie a line's height
        // apart.
        float row = 0;
        bool found = false;
        for (auto& [y, list] : rows)
            if (std::abs(y - q.rect.Center().y) < band) {
                row = y;
                found = true;
            }
        if (!found)
            row = q.rect.Center().y;
        rows[row].push_back({q.rect.Center().x, q.character});
    }
    std::vector<std::vector<std::uint32_t>> out;
    for (auto& [y, list] : rows) {
        std::sort(list.begin(), list.end());
        std::vector<std::uint32_t> line;
        for (auto& [x, c] : list)
            if (line.empty() || line.back() != c)
                line.push_back(c);
        out.push_back(line);
    }
    return out;
}

// What FriBidi's own reordering shows of the characters [first, last) of a
// paragraph: the logical index at each visual place, left to right, keeping
// those characters drawn is true for.
std::vector<std::uint32_t> FriBidiOrder(const std::u32string& text, std::size_t first, std::size_t last,
                                        const std::vector<bool>& drawn)
{
    const FriBidiStrIndex n = FriBidiStrIndex(text.size());
    std::vector<FriBidiCharType> types(text.size());
    std::vector<FriBidiBracketType> brackets(text.size());
    std::vector<FriBidiLevel> levels(text.size());
    const auto* chars = reinterpret_cast<const FriBidiChar*>(text.data());
    fribidi_get_bidi_types(chars, n, types.data());
    fribidi_get_bracket_types(chars, n, types.data(), brackets.data());
    FriBidiParType base = FRIBIDI_PAR_ON;
    EXPECT_NE(fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, levels.data()), 0);
    std::vector<FriBidiStrIndex> map(text.size());
    for (std::size_t i = 0; i < map.size(); ++i)
        map[i] = FriBidiStrIndex(i);
    EXPECT_NE(fribidi_reorder_line(FRIBIDI_FLAGS_DEFAULT, types.data(), FriBidiStrIndex(last - first),
                                   FriBidiStrIndex(first), base, levels.data(), nullptr, map.data()),
              0);
    std::vector<std::uint32_t> out;
    for (std::size_t v = first; v < last; ++v)
        if (drawn[std::size_t(map[v])])
            out.push_back(std::uint32_t(map[v]));
    return out;
}

// Checks the generator's lines against FriBidi's order of the same
// characters, line by line.
void ExpectFriBidiOrder(const TextGenerator& g, float band)
{
    const std::u32string& text = g.Characters();
    std::vector<bool> drawn(text.size(), false);
    for (const GlyphQuad& q : g.Quads())
        drawn[q.character] = true;
    const auto seen = SeenOrder(g, band);
    // The lines hold consecutive runs of the text: each line's characters
    // are those between the smallest and largest index it shows.
    std::size_t start = 0;
    for (std::size_t l = 0; l < seen.size(); ++l) {
        const auto [lo, hi] = std::minmax_element(seen[l].begin(), seen[l].end());
        EXPECT_GE(*lo, start) << "line " << l << " shows text of an earlier line";
        const std::size_t end = l + 1 < seen.size() ? std::size_t(*hi) + 1 : text.size();
        EXPECT_EQ(seen[l], FriBidiOrder(text, start, end, drawn))
            << "line " << l << ": " << Utf8(text.substr(start, end - start));
        start = end;
    }
}

TEST(TextDirection, MixedArabicLatinAndDigitsFollowFriBidi)
{
    TextSettings s;
    s.fontSize = 18;
    s.area = {0, 0, 600, 40};
    s.horizontalOverflow = HorizontalWrapMode::Overflow;
    TextGenerator g;
    const std::string text = "مرحبا بكم 2024 في Hello World عالم";
    ASSERT_TRUE(g.Populate(text, s));
    ExpectFriBidiOrder(g, 9.0f);
    // The number reads left to right inside the right-to-left line: '2'
    // left of '0' left of '4'; "Hello" before "World".
    const auto seen = SeenOrder(g, 9.0f);
    ASSERT_EQ(seen.size(), 1u);
    const std::u32string& chars = g.Characters();
    auto at = [&](char32_t c, std::size_t from = 0) {
        const std::size_t logical = chars.find(c, from);
        return std::find(seen[0].begin(), seen[0].end(), std::uint32_t(logical)) - seen[0].begin();
    };
    EXPECT_LT(at(U'2'), at(U'0'));
    EXPECT_LT(at(U'0'), at(U'4'));
    EXPECT_LT(at(U'H'), at(U'W'));
    // The Arabic opens at the right: its first letter is the rightmost glyph.
    EXPECT_EQ(seen[0].back(), 0u);
}

TEST(TextDirection, WrappedHebrewKeepsItsLineOrder)
{
    TextSettings s;
    s.fontSize = 16;
    s.area = {0, 0, 130, 200};
    TextGenerator g;
    ASSERT_TRUE(g.Populate("שלום עולם, זהו טקסט ארוך בעברית עם המספר 1234 והמילה English באמצע", s));
    EXPECT_GE(g.LineCount(), 3);
    ExpectFriBidiOrder(g, 8.0f);
    // The first words are on the top line, at its right end.
    const auto seen = SeenOrder(g, 8.0f);
    EXPECT_EQ(seen.front().back(), 0u);
}

TEST(TextDirection, LeftToRightTextIsAsBefore)
{
    TextSettings s;
    s.fontSize = 16;
    s.area = {0, 0, 400, 40};
    TextGenerator g;
    ASSERT_TRUE(g.Populate("abc (def) 12", s));
    const auto seen = SeenOrder(g, 8.0f);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(std::is_sorted(seen[0].begin(), seen[0].end()));
}

TEST(TextLayoutBox, AFontTallerThanItsBoxShowsItsFirstLine)
{
    TextSettings s;
    s.fontSize = 40;
    s.area = {0, 0, 400, 20}; // lower than one line of 40 pixels
    TextGenerator g;
    ASSERT_TRUE(g.Populate("Tall\nSecond", s));
    EXPECT_EQ(g.LineCount(), 1);
    EXPECT_EQ(g.Quads().size(), 4u);
}

TEST(TextFonts, TheEmojiFallbackIsReadWhenFirstAsked)
{
    LogCapture log;
    auto emoji = Font::Deferred(Font::BuiltinFolder() + "/NotoColorEmoji.ttf", "emoji", true);
    EXPECT_TRUE(emoji->IsColor());
    EXPECT_TRUE(emoji->HasGlyph(U'\U0001F44D'));
    EXPECT_FALSE(emoji->HasGlyph(U'\u05D0'));
    auto gone = Font::Deferred("/nonexistent/emoji.ttf", "gone", true);
    EXPECT_FALSE(gone->HasGlyph(U'\U0001F44D'));
    EXPECT_FALSE(gone->HasGlyph(U'\U0001F600'));
    EXPECT_EQ(log.Count(LogLevel::Error), 1) << "a missing font is said once";
    // The built-in chain ends with it.
    EXPECT_TRUE(Font::Fallbacks().back()->IsColor());
}

class TextPicture : public PictureTest {
protected:
    TextLabel* Label(const std::string& text, Vector2 size, int fontSize, TextAnchor anchor)
    {
        SceneObject* canvas = SceneObject::Create("Canvas");
        canvas->AddComponent<Canvas>();
        SceneObject* o = SceneObject::Create("Label");
        o->GetTransform().SetParent(&canvas->GetTransform(), false);
        o->AddComponent<UIRect>()->SetSizeDelta(size);
        auto* label = o->AddComponent<TextLabel>();
        label->fontSize = fontSize;
        label->alignment = int(anchor);
        label->SetText(text);
        return label;
    }
};

TEST_F(TextPicture, MixedArabicLatinAndDigits)
{
    if (!UseScreen(320, 40))
        return;
    Label("مرحبا بكم 2024 في Hello World عالم", {310, 30}, 18, TextAnchor::MiddleRight);
    ExpectPicture("text_arabic_mixed");
}

TEST_F(TextPicture, WrappedHebrewParagraph)
{
    if (!UseScreen(160, 120))
        return;
    Label("שלום עולם, זהו טקסט ארוך בעברית עם המספר 1234 והמילה English באמצע", {130, 110}, 16,
          TextAnchor::UpperRight);
    ExpectPicture("text_hebrew_wrapped");
}

TEST_F(TextPicture, EmojiDrawInColour)
{
    if (!UseScreen(240, 48))
        return;
    // DejaVu Sans has a black-and-white 😀: the colour font goes first.
    auto* label = Label("OK 👍 🎉 😀 ok", {230, 40}, 28, TextAnchor::MiddleLeft);
    ExpectPicture("text_emoji");
    EXPECT_FALSE(label->ColorTriangles().empty());
    TextSettings s;
    s.fontSize = 28;
    s.area = {0, 0, 230, 40};
    TextGenerator g;
    ASSERT_TRUE(g.Populate("OK 👍 🎉 😀 ok", s));
    EXPECT_EQ(g.LineCount(), 1);
    ExpectFriBidiOrder(g, 14.0f);
    // The thumb is yellow: strongly red and green, little blue; a box of
    // the missing glyph would be white.
    auto shot = Screen::Capture();
    ASSERT_TRUE(shot);
    int yellow = 0;
    for (const Color32& p : shot->Pixels())
        yellow += p.r > 200 && p.g > 150 && p.b < 100;
    EXPECT_GT(yellow, 100);
}

TEST_F(TextPicture, TheAtlasEvictsWhatWasLeastRecentlyUsedAndUploadsOnlyNewGlyphs)
{
    if (!UseScreen(64, 64))
        return;
    TextGenerator::ResetAtlas();
    TextSettings s;
    s.fontSize = 120;
    s.area = {0, 0, 4000, 4000};
    s.horizontalOverflow = HorizontalWrapMode::Overflow;
    s.verticalOverflow = VerticalWrapMode::Overflow;
    // 3,000 distinct CJK characters at size 120: far more than one page.
    std::u32string many;
    for (char32_t c = 0x6000; many.size() < 3000; ++c)
        many.push_back(c);
    TextGenerator g;
    ASSERT_TRUE(g.Populate(Utf8(many), s)); // returns: no loop
    const std::size_t fit = g.Quads().size();
    EXPECT_GT(fit, 20u);
    EXPECT_LT(fit, 3000u);
    EXPECT_EQ(log->Count(LogLevel::Error), 1);
    EXPECT_TRUE(log->Contains(LogLevel::Error, "needs more room than the glyph atlas has"));
    // Drawn again, it is the same and said no more.
    ASSERT_TRUE(g.Populate(Utf8(many), s));
    EXPECT_EQ(g.Quads().size(), fit);
    EXPECT_EQ(log->Count(LogLevel::Error), 1);

    // A small text used between others keeps its glyphs; one left unused
    // loses them to the others.
    TextGenerator::ResetAtlas();
    s.fontSize = 64;
    TextGenerator kept, left;
    ASSERT_TRUE(kept.Populate("keep", s));
    ASSERT_TRUE(left.Populate("丢弃", s));
    for (int round = 0; round < 30; ++round) {
        std::u32string chunk;
        for (int i = 0; i < 60; ++i)
            chunk.push_back(char32_t(0x7000 + round * 60 + i));
        const auto before = TextGenerator::GetAtlasStats().glyphs;
        ASSERT_TRUE(kept.Populate("keep", s));
        EXPECT_EQ(TextGenerator::GetAtlasStats().glyphs, before) << "round " << round;
        ASSERT_TRUE(g.Populate(Utf8(chunk), s));
        EXPECT_EQ(g.Quads().size(), 60u);
    }
    EXPECT_GT(TextGenerator::GetAtlasStats().evictions, 0u);
    const auto before = TextGenerator::GetAtlasStats().glyphs;
    ASSERT_TRUE(left.Populate("丢弃", s));
    EXPECT_GT(TextGenerator::GetAtlasStats().glyphs, before) << "its glyphs were evicted and are made again";
    EXPECT_EQ(left.Quads().size(), 2u);

    // On the device, a new glyph sends its own texels (and the clear border
    // where glyphs were before), not the page.
    TextGenerator::AtlasPage(0)->DeviceTexture();
    const auto sent = TextGenerator::GetAtlasStats();
    ASSERT_TRUE(g.Populate("Q", s));
    TextGenerator::AtlasPage(0)->DeviceTexture();
    const auto after = TextGenerator::GetAtlasStats();
    ASSERT_EQ(after.glyphs, sent.glyphs + 1);
    EXPECT_LE(after.uploadedBytes - sent.uploadedBytes, 2 * (after.glyphTexels - sent.glyphTexels));
    EXPECT_EQ(log->Count(LogLevel::Error), 1);
}

} // namespace
