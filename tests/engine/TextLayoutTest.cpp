// Laying out texts whose glyphs cannot all fit on the glyph atlas at once:
// the layout ends, and what it gives points into the atlas as it now is.
#include "engine/render/Font.h"

#include <gmock/gmock.h>

#include <cstring>
#include <fstream>

using namespace Engine;

namespace {

std::vector<std::uint8_t> FileBytes(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string Utf8(char32_t c)
{
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

// The font with its head table's units per em set to units: every outline
// grows by as much.
std::shared_ptr<Font> WithUnitsPerEm(std::vector<std::uint8_t> bytes, std::uint16_t units)
{
    const std::size_t tables = std::size_t(bytes[4]) << 8 | bytes[5];
    for (std::size_t t = 0; t < tables; ++t) {
        const std::uint8_t* record = bytes.data() + 12 + 16 * t;
        if (std::memcmp(record, "head", 4) == 0) {
            const std::size_t offset =
                std::size_t(record[8]) << 24 | std::size_t(record[9]) << 16 | std::size_t(record[10]) << 8 | record[11];
            bytes[offset + 18] = std::uint8_t(units >> 8);
            bytes[offset + 19] = std::uint8_t(units);
        }
    }
    std::string error;
    auto font = Font::Load(std::move(bytes), "patched", &error);
    EXPECT_TRUE(font) << error;
    return font;
}

TEST(TextLayout, EndsWhenTheGlyphsCannotAllFitOnTheAtlas)
{
    std::string letters; // 173 distinct letters of the built-in Latin font
    int count = 0;
    for (char32_t c = 'A'; c <= 'Z'; ++c, count += 2)
        letters += Utf8(c) + Utf8(c + 32);
    for (char32_t c = 0xC0; count < 173; ++c)
        if (c != 0xD7 && c != 0xF7) {
            letters += Utf8(c);
            ++count;
        }
    std::string cjk; // 3,000 distinct ideographs of the built-in fallback
    for (char32_t c = 0x4E00; c < 0x4E00 + 3000; ++c)
        cjk += Utf8(c);
    const auto sixteen = WithUnitsPerEm(FileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), 16);
    ASSERT_TRUE(sixteen);

    struct Case {
        const char* what;
        std::string text;
        int size;
        std::shared_ptr<Font> font;
    };
    const Case cases[] = {
        {"173 letters at 512", letters, 512, nullptr},
        {"16 units per em", "Kestrel", 40, sixteen},
        {"3,000 ideographs at 120", cjk, 120, nullptr},
    };
    for (const auto& c : cases) {
        TextSettings settings;
        settings.font = c.font;
        settings.fontSize = c.size;
        settings.horizontalOverflow = HorizontalWrapMode::Overflow;
        settings.verticalOverflow = VerticalWrapMode::Overflow;
        settings.area = {0, 0, 100000, 100000};
        TextGenerator text;
        ASSERT_TRUE(text.Populate(c.text, settings)) << c.what;
        // Whatever was placed lies on a page the atlas has.
        for (const GlyphQuad& q : text.Quads()) {
            ASSERT_GE(q.page, 0) << c.what;
            ASSERT_LE(q.page, 1) << c.what;
            EXPECT_LE(q.uv.xMax(), 1.0f) << c.what;
            EXPECT_LE(q.uv.yMax(), 1.0f) << c.what;
        }
    }
    // Texts that fit are laid out whole again afterwards.
    TextSettings settings;
    settings.fontSize = 20;
    settings.area = {0, 0, 400, 100};
    TextGenerator text;
    ASSERT_TRUE(text.Populate("Hello", settings));
    EXPECT_EQ(text.Quads().size(), 5u);
}

TEST(FontLoad, RefusedFontsSayWhatFailedAndWhere)
{
    std::string error;
    const std::string text(64, 'x');
    EXPECT_FALSE(Font::Load(std::vector<std::uint8_t>(text.begin(), text.end()), "title", &error));
    // FreeType's words for what failed, not its number alone.
    EXPECT_THAT(error, ::testing::MatchesRegex("title: not a font FreeType can read: [a-z ]+ \\(FreeType error [0-9]+\\)"));
    const std::string file = ::testing::TempDir() + "/not-a-font.ttf";
    std::ofstream(file) << "OTTO and nothing after";
    EXPECT_FALSE(Font::LoadFile(file, "title", &error));
    EXPECT_EQ(error.rfind(file + ": title: not a font FreeType can read: ", 0), 0u) << error;
}

} // namespace
