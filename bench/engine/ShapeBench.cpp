// Shaping and meshing 10,000 mixed Chinese and Latin glyphs into glyph quads
// (TextGenerator) against a plain loop over the same text: runs by font,
// HarfBuzz shaping, FreeType metrics (cached by glyph, as anyone would) and
// quads at the pen position.
#include "kwbench.h"

#include "engine/core/Log.h"
#include "engine/render/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <array>
#include <string>
#include <vector>

namespace {

using namespace Engine;

// About 10,000 glyphs: Latin sentences with Chinese phrases between them.
std::string MixedText()
{
    const std::string latin = "The quick brown fox jumps over the lazy dog, ";
    const std::string chinese = "敏捷的棕色狐狸跳过了懒狗。";
    std::string text;
    int glyphs = 0;
    while (glyphs < 10'000) {
        text += latin + chinese;
        // The 13 is the number of Chinese characters; chinese.size() would give 39, its UTF-8
        // bytes. A round adds 45 + 13 = 58, so the loop stops after 173 rounds at 10,034.
        glyphs += int(latin.size()) + 13;
    }
    return text;
}

// The size of 16 and the width of 1000 are repeated as literals in ShapeBaseline and have to
// change together. Vertical overflow keeps lines from being cut off at the area's height.
TextSettings ParagraphSettings()
{
    TextSettings s;
    s.fontSize = 16;
    s.area = {0, 0, 1000, 100'000};
    s.horizontalOverflow = HorizontalWrapMode::Wrap;
    s.verticalOverflow = VerticalWrapMode::Overflow;
    s.richText = false;
    return s;
}

void ShapeProject(benchmark::State& state)
{
    Log::SetConsoleEnabled(false);
    const std::string text = MixedText();
    const TextSettings settings = ParagraphSettings();
    TextGenerator generator;
    generator.Populate(text, settings); // the glyphs reach the atlas once
    for (auto _ : state) {
        generator.Populate(text, settings);
        benchmark::DoNotOptimize(generator.Quads().data());
    }
    state.counters["quads"] = double(generator.Quads().size());
    // Both sides report their quad count under the same name, so that name must match in the two
    // functions.
    KwCheck(state, "ShapeAndMesh10000MixedGlyphs", generator.Quads().size());
}

// The plain loop: the same two fonts by FreeType and HarfBuzz directly.
struct PlainFont {
    FT_Face face = nullptr;
    hb_font_t* hb = nullptr;
    struct Metrics {
        bool known = false;
        int left = 0, top = 0, width = 0, height = 0;
    };
    std::vector<Metrics> metrics;

    // Grows the cache on demand, so the returned reference holds only until a later call resizes
    // the vector. If loading fails, known stays false and the width 0: the glyph gives no quad and
    // is tried again next time.
    const Metrics& Get(unsigned glyph)
    {
        if (glyph >= metrics.size())
            metrics.resize(glyph + 1);
        Metrics& m = metrics[glyph];
        if (!m.known && FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) == 0) {
            const FT_Glyph_Metrics& g = face->glyph->metrics;
            // FreeType gives these in 64ths of a pixel; the shift rounds down, so 655 becomes 10.
            m = {true, int(g.horiBearingX >> 6), int(g.horiBearingY >> 6), int(g.width >> 6), int(g.height >> 6)};
        }
        return m;
    }
};

void ShapeBaseline(benchmark::State& state)
{
    Log::SetConsoleEnabled(false);
    FT_Library library = nullptr;
    FT_Init_FreeType(&library);
    std::array<PlainFont, 2> fonts;
    const char* files[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                           "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"};
    for (int i = 0; i < 2; ++i) {
        if (FT_New_Face(library, files[i], 0, &fonts[std::size_t(i)].face)) {
            state.SkipWithError("a built-in font is missing");
            return;
        }
        FT_Set_Pixel_Sizes(fonts[std::size_t(i)].face, 0, 16);
        // Has to follow FT_Set_Pixel_Sizes, because the HarfBuzz font takes its scale from the
        // face. It also holds its own reference to the face, hence the two releases at the end.
        fonts[std::size_t(i)].hb = hb_ft_font_create_referenced(fonts[std::size_t(i)].face);
    }
    const std::string text = MixedText();
    std::u32string chars;
    // This buffer is never shaped; it serves as a UTF-8 decoder. Until shaping, codepoint holds
    // the Unicode character, and the array must be copied before the buffer is destroyed.
    hb_buffer_t* decoder = hb_buffer_create();
    hb_buffer_add_utf8(decoder, text.data(), int(text.size()), 0, int(text.size()));
    unsigned n = 0;
    const hb_glyph_info_t* decoded = hb_buffer_get_glyph_infos(decoder, &n);
    for (unsigned i = 0; i < n; ++i)
        chars.push_back(char32_t(decoded[i].codepoint));
    hb_buffer_destroy(decoder);

    hb_buffer_t* buffer = hb_buffer_create();
    std::vector<Rect> quads;
    auto run = [&] {
        quads.clear();
        float x = 0, y = 0;
        std::size_t start = 0;
        // Characters below U+2E80 take the first font without a lookup. Others take it only if it
        // has a glyph for them, and the second font otherwise.
        auto fontOf = [&](char32_t c) { return c < 0x2E80 || FT_Get_Char_Index(fonts[0].face, c) ? 0 : 1; };
        while (start < chars.size()) {
            const int f = fontOf(chars[start]);
            std::size_t end = start + 1;
            // A space joins the run it follows, whatever its font, so it does not split the text.
            // As end begins at start + 1, each run takes at least one character and the outer loop
            // ends.
            while (end < chars.size() && (chars[end] == ' ' || fontOf(chars[end]) == f))
                ++end;
            hb_buffer_clear_contents(buffer);
            // HarfBuzz gets the whole text as context but shapes only the run's part of it.
            hb_buffer_add_utf32(buffer, reinterpret_cast<const std::uint32_t*>(chars.data()), int(chars.size()),
                                unsigned(start), int(end - start));
            hb_buffer_guess_segment_properties(buffer);
            PlainFont& font = fonts[std::size_t(f)];
            hb_shape(font.hb, buffer, nullptr, 0);
            unsigned count = 0;
            const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
            const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
            for (unsigned i = 0; i < count; ++i) {
                const float advance = float(pos[i].x_advance) / 64.0f;
                if (x + advance > 1000.0f) {
                    x = 0;
                    y -= 19.0f;
                }
                // After shaping, codepoint holds a glyph number of this font, no longer a
                // character.
                const PlainFont::Metrics& m = font.Get(info[i].codepoint);
                // Glyphs without width, such as spaces, give no quad but still move the pen. The
                // quad's y is its lower edge: a top of 12 and a height of 15 put it 3 below the
                // baseline.
                if (m.width > 0)
                    quads.push_back({x + float(m.left), y + float(m.top - m.height), float(m.width), float(m.height)});
                x += advance;
            }
            start = end;
        }
    };
    // The untimed first run fills the metrics caches and gives quads its capacity, which clear()
    // keeps.
    run();
    for (auto _ : state) {
        run();
        benchmark::DoNotOptimize(quads.data());
    }
    state.counters["quads"] = double(quads.size());
    KwCheck(state, "ShapeAndMesh10000MixedGlyphs", quads.size());
    hb_buffer_destroy(buffer);
    // The fonts and faces go before the library they were opened from.
    for (auto& f : fonts) {
        hb_font_destroy(f.hb);
        FT_Done_Face(f.face);
    }
    FT_Done_FreeType(library);
}

KW_COMPARE("ShapeAndMesh10000MixedGlyphs", ShapeProject, ShapeBaseline);

} // namespace
