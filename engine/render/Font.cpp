#include "engine/render/Font.h"

#include "engine/assets/Texture.h"
#include "engine/core/Log.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <unordered_map>

namespace Engine {

namespace {

Color32 ToColor32Clamped(Color c)
{
    auto b = [](float v) { return std::uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return {b(c.r), b(c.g), b(c.b), b(c.a)};
}

FT_Library Library()
{
    static FT_Library library = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l))
            Log::Error("FreeType cannot start: no text will be drawn");
        return l;
    }();
    return library;
}

// The built-in fonts: where Debian's fonts-dejavu-core and
// fonts-droid-fallback put them.
constexpr const char* BUILTIN_FONTS[][2] = {
    {"DejaVuSans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
    {"DroidSansFallback", "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"},
};

// FreeType's own words for its error codes, from its error list.
std::string FreeTypeError(FT_Error e)
{
#undef FTERRORS_H_
#define FT_ERRORDEF(code, value, text) {value, text},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST {0, nullptr}};
    static const struct {
        int code;
        const char* text;
    } errors[] =
#include FT_ERRORS_H
    for (const auto& entry : errors)
        if (entry.text && entry.code == int(e))
            return fmt::format("{} (FreeType error {})", entry.text, int(e));
    return fmt::format("FreeType error {}", int(e));
}

} // namespace

struct Font::Impl {
    std::vector<std::uint8_t> bytes;
    FT_Face face = nullptr;
    hb_font_t* hb = nullptr;
    int pixelSize = 0;
    std::unordered_map<char32_t, bool> has; // beyond the basic plane

    ~Impl()
    {
        if (hb)
            hb_font_destroy(hb);
        if (face)
            FT_Done_Face(face);
    }
    void SetSize(int px)
    {
        if (px == pixelSize)
            return;
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(px));
        hb_ft_font_changed(hb);
        pixelSize = px;
    }
};

Font::Font(std::string name) : Resource(std::move(name)) {}

Font::~Font() = default;

void Font::ReleaseContent()
{
    m_Impl.reset();
    m_HasBasic.clear();
}

std::shared_ptr<Font> Font::Load(std::vector<std::uint8_t> bytes, std::string name, std::string* error)
{
    auto fail = [&](std::string why) -> std::shared_ptr<Font> {
        if (error)
            *error = std::move(why);
        return nullptr;
    };
    if (bytes.size() > MAX_BYTES)
        return fail(fmt::format("a font file of {} bytes, more than {}", bytes.size(), MAX_BYTES));
    if (!Library())
        return fail("FreeType did not start");
    auto impl = std::make_unique<Impl>();
    impl->bytes = std::move(bytes);
    const FT_Error e = FT_New_Memory_Face(Library(), impl->bytes.data(), FT_Long(impl->bytes.size()), 0, &impl->face);
    if (e || !impl->face) {
        impl->face = nullptr;
        return fail(fmt::format("{}: not a font FreeType can read: {}", name, FreeTypeError(e)));
    }
    if (!FT_IS_SCALABLE(impl->face))
        return fail("not a scalable font (TrueType or OpenType outlines)");
    FT_Select_Charmap(impl->face, FT_ENCODING_UNICODE);
    impl->hb = hb_ft_font_create_referenced(impl->face);
    impl->SetSize(16);
    std::shared_ptr<Font> font(new Font(std::move(name)));
    font->m_Family = impl->face->family_name ? impl->face->family_name : "";
    font->m_Impl = std::move(impl);
    return font;
}

std::shared_ptr<Font> Font::LoadFile(const std::string& path, std::string name, std::string* error)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        if (error)
            *error = "cannot read " + path;
        return nullptr;
    }
    const std::streamoff size = in.tellg();
    if (size < 0 || std::uint64_t(size) > MAX_BYTES) {
        if (error)
            *error = fmt::format("{}: larger than {} bytes", path, MAX_BYTES);
        return nullptr;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    auto font = Load(std::move(bytes), std::move(name), error);
    if (!font && error)
        *error = path + ": " + *error;
    return font;
}

const std::vector<std::shared_ptr<Font>>& Font::Fallbacks()
{
    static const std::vector<std::shared_ptr<Font>> fonts = [] {
        std::vector<std::shared_ptr<Font>> all;
        for (auto& [name, path] : BUILTIN_FONTS) {
            std::string error;
            if (auto f = LoadFile(path, name, &error))
                all.push_back(std::move(f));
            else
                Log::Errorf("Built-in font {} is missing: {}", name, error);
        }
        return all;
    }();
    return fonts;
}

std::shared_ptr<Font> Font::Default()
{
    const auto& all = Fallbacks();
    return all.empty() ? nullptr : all.front();
}

bool Font::AskGlyph(char32_t c) const
{
    if (!m_Impl)
        return false;
    if (c < 0x10000) {
        if (m_HasBasic.empty())
            m_HasBasic.resize(0x10000, 0);
        const bool has = FT_Get_Char_Index(m_Impl->face, FT_ULong(c)) != 0;
        m_HasBasic[c] = has ? 2 : 1;
        return has;
    }
    auto it = m_Impl->has.find(c);
    if (it != m_Impl->has.end())
        return it->second;
    const bool has = FT_Get_Char_Index(m_Impl->face, FT_ULong(c)) != 0;
    m_Impl->has.emplace(c, has);
    return has;
}

// ---- the glyph atlas ----------------------------------------------------------

namespace {

// One page, so a text draws with one texture: it starts small and, when
// full, is made again twice as large (up to the largest), which moves every
// glyph; texts notice the new version and lay out again.
constexpr int FIRST_PAGE_SIZE = 512;
constexpr int LARGEST_PAGE_SIZE = 4096;

struct AtlasGlyph {
    int page = -1; // -1: nothing to draw (a space)
    int x = 0, y = 0, w = 0, h = 0;
    int left = 0, top = 0;
};

// Where the glyphs of one font at one size are: the glyph number's high
// byte picks a block of 256 entries, made when first needed (a text asks
// every glyph it draws, so this lookup is the laying out's inner step).
struct SizeTable {
    const Font::Impl* font = nullptr;
    int size = 0;
    std::vector<std::unique_ptr<std::array<std::int32_t, 256>>> blocks;

    std::int32_t& Slot(unsigned glyph)
    {
        const std::size_t block = glyph >> 8;
        if (block >= blocks.size())
            blocks.resize(block + 1);
        if (!blocks[block]) {
            blocks[block] = std::make_unique<std::array<std::int32_t, 256>>();
            blocks[block]->fill(-1);
        }
        return (*blocks[block])[glyph & 0xFF];
    }
};

struct Atlas {
    std::vector<std::shared_ptr<Texture>> pages;
    int pageSize = FIRST_PAGE_SIZE;
    std::vector<AtlasGlyph> glyphs;
    std::vector<SizeTable> tables;
    std::size_t lastTable = 0;
    // The shelf being filled on the last page.
    int shelfX = 0, shelfY = 0, shelfHeight = 0;
    std::uint64_t version = 1;

    void NewPage()
    {
        auto page = std::make_shared<Texture>("GlyphAtlas", pageSize, pageSize,
                                              std::vector<Color32>(std::size_t(pageSize) * std::size_t(pageSize),
                                                                   Color32(255, 255, 255, 0)));
        page->wrapMode = WrapMode::Clamp;
        page->filterMode = FilterMode::Bilinear;
        pages.push_back(std::move(page));
        shelfX = shelfY = shelfHeight = 0;
    }

    // Starts over on a page twice as large (the largest stays the largest).
    void Grow()
    {
        glyphs.clear();
        tables.clear();
        lastTable = 0;
        pages.clear();
        pageSize = std::min(pageSize * 2, LARGEST_PAGE_SIZE);
        ++version;
    }

    // A place for a w x h bitmap, with a pixel of room around it.
    bool Place(int w, int h, int& page, int& x, int& y)
    {
        if (w + 2 > pageSize || h + 2 > pageSize)
            return false;
        if (pages.empty())
            NewPage();
        if (shelfX + w + 2 > pageSize) {
            shelfY += shelfHeight;
            shelfX = 0;
            shelfHeight = 0;
        }
        if (shelfY + h + 2 > pageSize)
            return false;
        page = 0;
        x = shelfX + 1;
        y = shelfY + 1;
        shelfX += w + 2;
        shelfHeight = std::max(shelfHeight, h + 2);
        return true;
    }

    SizeTable& TableOf(const Font::Impl& font, int size)
    {
        if (lastTable < tables.size() && tables[lastTable].font == &font && tables[lastTable].size == size)
            return tables[lastTable];
        for (std::size_t i = 0; i < tables.size(); ++i)
            if (tables[i].font == &font && tables[i].size == size) {
                lastTable = i;
                return tables[i];
            }
        tables.push_back({&font, size, {}});
        lastTable = tables.size() - 1;
        return tables.back();
    }

    // The glyph's place, rendered into the atlas when first asked; good
    // until the next call, which may move the list.
    const AtlasGlyph& Get(Font::Impl& font, int size, unsigned glyph)
    {
        if (const std::int32_t known = TableOf(font, size).Slot(glyph); known >= 0)
            return glyphs[std::size_t(known)];
        const AtlasGlyph g = Render(font, size, glyph);
        // Rendering may have started the atlas over (tables cleared).
        TableOf(font, size).Slot(glyph) = std::int32_t(glyphs.size());
        glyphs.push_back(g);
        return glyphs.back();
    }

    AtlasGlyph Render(Font::Impl& font, int size, unsigned glyph)
    {
        AtlasGlyph g;
        font.SetSize(size);
        if (FT_Load_Glyph(font.face, glyph, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) {
            const FT_GlyphSlot slot = font.face->glyph;
            const FT_Bitmap& bm = slot->bitmap;
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            g.w = int(bm.width);
            g.h = int(bm.rows);
            if (g.w > 0 && g.h > 0 && bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
                int page, x, y;
                if (!Place(g.w, g.h, page, x, y)) {
                    Grow();
                    if (!Place(g.w, g.h, page, x, y))
                        return AtlasGlyph{};
                }
                Texture& t = *pages[std::size_t(page)];
                for (int r = 0; r < g.h; ++r) {
                    const unsigned char* row = bm.buffer + std::ptrdiff_t(r) * bm.pitch;
                    for (int c = 0; c < g.w; ++c)
                        t.SetPixel(x + c, y + (g.h - 1 - r), Color32(255, 255, 255, row[c]));
                }
                g.page = page;
                g.x = x;
                g.y = y;
            }
        }
        return g;
    }
};

Atlas& TheAtlas()
{
    static Atlas atlas;
    return atlas;
}

// ---- characters and colour spans --------------------------------------------

std::u32string Decode(std::string_view s)
{
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + std::size_t(n) > s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        bool ok = true;
        for (int k = 1; k < n; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + std::size_t(k)]);
            if ((cc >> 6) != 2)
                ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        out.push_back(ok ? cp : 0xFFFD);
        i += ok ? std::size_t(n) : 1;
    }
    return out;
}

int Hex(char32_t c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    return -1;
}

// A colour tag at i: its length and colour, or 0.
std::size_t ColorTag(const std::u32string& s, std::size_t i, Color32& color)
{
    static const std::u32string open = U"<color=#";
    if (s.compare(i, open.size(), open) != 0)
        return 0;
    std::size_t j = i + open.size();
    std::size_t digits = 0;
    while (j + digits < s.size() && Hex(s[j + digits]) >= 0)
        ++digits;
    if ((digits != 6 && digits != 8) || j + digits >= s.size() || s[j + digits] != '>')
        return 0;
    auto byte = [&](std::size_t k) { return std::uint8_t(Hex(s[j + k]) * 16 + Hex(s[j + k + 1])); };
    color = Color32(byte(0), byte(2), byte(4), digits == 8 ? byte(6) : 255);
    return open.size() + digits + 1;
}

struct Styled {
    std::u32string chars;
    std::vector<Color32> colors;
};

Styled Style(std::string_view utf8, bool rich, Color32 base)
{
    Styled out;
    if (!rich || utf8.find('<') == std::string_view::npos) {
        // No tags: the characters as they are, in the text's colour.
        out.chars = Decode(utf8);
        out.colors.assign(out.chars.size(), base);
        return out;
    }
    const std::u32string all = Decode(utf8);
    out.chars.reserve(all.size());
    out.colors.reserve(all.size());
    std::vector<Color32> stack{base};
    static const std::u32string close = U"</color>";
    for (std::size_t i = 0; i < all.size();) {
        if (rich && all[i] == '<') {
            Color32 c;
            if (std::size_t n = ColorTag(all, i, c)) {
                // The tag's alpha scales the text's own.
                c.a = std::uint8_t(int(c.a) * int(base.a) / 255);
                stack.push_back(c);
                i += n;
                continue;
            }
            if (stack.size() > 1 && all.compare(i, close.size(), close) == 0) {
                stack.pop_back();
                i += close.size();
                continue;
            }
        }
        out.chars.push_back(all[i]);
        out.colors.push_back(stack.back());
        ++i;
    }
    return out;
}

bool IsCJK(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
        (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FFFF);
}

bool IsSpace(char32_t c) { return c == ' ' || c == '\t' || c == 0x3000; }

struct Shaped {
    Font::Impl* font;
    unsigned glyph;
    float advance;
    float xOffset, yOffset;
    std::uint32_t cluster; // index into the styled characters
};

struct Line {
    std::size_t first, last; // glyphs [first, last)
    float width;
};

struct Layout {
    std::vector<Shaped> glyphs;
    std::vector<Line> lines;
    float ascender = 0, lineHeight = 0;
    Styled text;
};

std::vector<Font*> Chain(const TextSettings& settings)
{
    std::vector<Font*> chain;
    if (settings.font && !settings.font->IsUnloaded())
        chain.push_back(settings.font.get());
    for (const auto& f : Font::Fallbacks())
        chain.push_back(f.get());
    return chain;
}

void ShapeRun(Font::Impl& font, int size, const Styled& text, std::size_t begin, std::size_t end,
              std::vector<Shaped>& out)
{
    static hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf32(buffer, reinterpret_cast<const std::uint32_t*>(text.chars.data()), int(text.chars.size()),
                        unsigned(begin), int(end - begin));
    hb_buffer_guess_segment_properties(buffer);
    font.SetSize(size);
    hb_shape(font.hb, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    for (unsigned i = 0; i < count; ++i)
        out.push_back({&font, info[i].codepoint, float(pos[i].x_advance) / 64.0f, float(pos[i].x_offset) / 64.0f,
                       float(pos[i].y_offset) / 64.0f, info[i].cluster});
}

bool Shape(std::string_view utf8, const TextSettings& settings, bool wrap, Layout& layout)
{
    const std::vector<Font*> chain = Chain(settings);
    if (chain.empty())
        return false;
    const int size = std::clamp(settings.fontSize, 1, 512);
    layout.glyphs.clear();
    layout.lines.clear();
    layout.text = Style(utf8, settings.richText, ToColor32Clamped(settings.color));
    layout.glyphs.reserve(layout.text.chars.size());
    const Styled& text = layout.text;
    Font::Impl& primary = chain.front()->GetImpl();
    primary.SetSize(size);
    const FT_Size_Metrics& m = primary.face->size->metrics;
    layout.ascender = float(m.ascender) / 64.0f;
    layout.lineHeight = float(m.height) / 64.0f * settings.lineSpacing;

    // Runs of one font and one colour, shaped; line feeds end paragraphs.
    std::vector<std::size_t> paragraphStarts; // glyph index where each paragraph begins
    const std::size_t n = text.chars.size();
    std::size_t i = 0;
    while (true) {
        paragraphStarts.push_back(layout.glyphs.size());
        std::size_t end = i;
        while (end < n && text.chars[end] != '\n')
            ++end;
        std::size_t runStart = i;
        Font* runFont = nullptr;
        for (std::size_t k = i; k <= end; ++k) {
            Font* f = nullptr;
            if (k < end) {
                // The first font of the chain that has the character, so
                // Latin after Chinese goes back to the text's own font;
                // spaces stay in the run they are in.
                const char32_t c = text.chars[k];
                if (runFont && IsSpace(c))
                    f = runFont;
                else
                    for (Font* candidate : chain)
                        if (candidate->HasGlyph(c)) {
                            f = candidate;
                            break;
                        }
                if (!f)
                    f = runFont ? runFont : chain.front(); // shown as the missing glyph
            }
            const bool split = k == end || f != runFont || (k > runStart && !(text.colors[k] == text.colors[k - 1]));
            if (split && k > runStart && runFont)
                ShapeRun(runFont->GetImpl(), size, text, runStart, k, layout.glyphs);
            if (split) {
                runStart = k;
                runFont = f;
            }
        }
        if (end >= n)
            break;
        i = end + 1;
    }
    paragraphStarts.push_back(layout.glyphs.size());

    // Lines: a paragraph breaks where it no longer fits, at the last chance.
    const float limit = settings.area.width;
    for (std::size_t p = 0; p + 1 < paragraphStarts.size(); ++p) {
        std::size_t start = paragraphStarts[p];
        const std::size_t stop = paragraphStarts[p + 1];
        float width = 0;
        std::size_t lastBreak = 0; // glyph index after which a break may come; 0: none
        float widthAtBreak = 0;
        for (std::size_t g = start; g < stop; ++g) {
            const Shaped& s = layout.glyphs[g];
            const char32_t c = text.chars[s.cluster];
            if (wrap && !IsSpace(c) && width + s.advance > limit + 0.01f && g > start) {
                std::size_t cut = lastBreak > start ? lastBreak : g;
                float cutWidth = lastBreak > start ? widthAtBreak : width;
                layout.lines.push_back({start, cut, cutWidth});
                // Spaces at the start of the next line are dropped.
                while (cut < g && IsSpace(text.chars[layout.glyphs[cut].cluster]))
                    ++cut;
                start = cut;
                width = 0;
                for (std::size_t k = start; k < g; ++k)
                    width += layout.glyphs[k].advance;
                lastBreak = 0;
            }
            if (IsSpace(c)) {
                lastBreak = g;
                widthAtBreak = width;
            }
            width += s.advance;
            if (IsCJK(c) || (g + 1 < stop && IsCJK(text.chars[layout.glyphs[g + 1].cluster]))) {
                lastBreak = g + 1;
                widthAtBreak = width;
            }
        }
        // Trailing spaces take no room.
        std::size_t last = stop;
        while (last > start && IsSpace(text.chars[layout.glyphs[last - 1].cluster])) {
            width -= layout.glyphs[last - 1].advance;
            --last;
        }
        layout.lines.push_back({start, last, std::max(width, 0.0f)});
    }
    return true;
}

// Texts are laid out one at a time on the frame's thread; the working
// lists stay allocated between them.
Layout& Scratch()
{
    thread_local Layout layout;
    return layout;
}

} // namespace

bool TextGenerator::Populate(std::string_view utf8, const TextSettings& settings)
{
    m_Quads.clear();
    m_Lines = 0;
    m_Size = Vector2(0.0f);
    Layout& layout = Scratch();
    if (!Shape(utf8, settings, settings.horizontalOverflow == HorizontalWrapMode::Wrap, layout))
        return false;
    const Rect& area = settings.area;
    std::size_t shown = layout.lines.size();
    if (settings.verticalOverflow == VerticalWrapMode::Truncate && layout.lineHeight > 0) {
        const std::size_t fit = std::size_t(std::max(0.0f, std::floor((area.height + 0.01f) / layout.lineHeight)));
        shown = std::min(shown, fit);
    }
    const float total = float(shown) * layout.lineHeight;
    float widest = 0;
    for (std::size_t l = 0; l < shown; ++l)
        widest = std::max(widest, layout.lines[l].width);
    m_Lines = int(shown);
    m_Size = {widest, total};

    const int a = int(settings.alignment);
    const int column = a % 3, row = a / 3;
    float top = row == 0 ? area.yMax() : row == 1 ? area.Center().y + total * 0.5f : area.yMin() + total;
    top = std::round(top);
    Atlas& atlas = TheAtlas();
    const int size = std::clamp(settings.fontSize, 1, 512);
    // The atlas may start over while the glyphs are placed, which moves the
    // ones placed before: they are placed again, a bounded number of times,
    // since a text whose glyphs never fit together would start it over on
    // every pass. The last pass keeps what it placed since the last start.
    // Growing from the first page size to the largest starts it over three
    // times, so a text that fits on the largest page is placed whole.
    constexpr int MAX_LAYOUT_PASSES = 5;
    const auto place = [&](bool last) {
        m_Quads.clear();
        std::uint64_t version = atlas.version;
        for (std::size_t l = 0; l < shown; ++l) {
            const Line& line = layout.lines[l];
            float x = column == 0 ? area.xMin() : column == 1 ? area.Center().x - line.width * 0.5f : area.xMax() - line.width;
            x = std::round(x);
            const float baseline = std::round(top - layout.ascender - float(l) * layout.lineHeight);
            for (std::size_t g = line.first; g < line.last; ++g) {
                const Shaped& s = layout.glyphs[g];
                const AtlasGlyph& ag = atlas.Get(*s.font, size, s.glyph);
                if (atlas.version != version) {
                    if (!last)
                        return false;
                    static bool told = false;
                    if (!told) {
                        told = true;
                        Log::Warningf("A text's glyphs at size {} do not fit on one glyph atlas page together; "
                                      "it shows the glyphs placed since the atlas last started over",
                                      size);
                    }
                    m_Quads.clear();
                    version = atlas.version;
                }
                if (ag.page >= 0) {
                    const float px = std::round(x + s.xOffset) + float(ag.left);
                    const float py = std::round(baseline + s.yOffset) + float(ag.top - ag.h);
                    const float inv = 1.0f / float(atlas.pageSize);
                    m_Quads.push_back({{px, py, float(ag.w), float(ag.h)},
                                       {float(ag.x) * inv, float(ag.y) * inv, float(ag.w) * inv, float(ag.h) * inv},
                                       layout.text.colors[s.cluster],
                                       ag.page});
                }
                x += s.advance;
            }
        }
        return true;
    };
    for (int pass = 1; !place(pass == MAX_LAYOUT_PASSES); ++pass)
        continue;
    return true;
}

float TextGenerator::PreferredWidth(std::string_view utf8, const TextSettings& settings)
{
    Layout& layout = Scratch();
    if (!Shape(utf8, settings, false, layout))
        return 0;
    float widest = 0;
    for (const Line& l : layout.lines)
        widest = std::max(widest, l.width);
    return std::ceil(widest);
}

float TextGenerator::PreferredHeight(std::string_view utf8, const TextSettings& settings)
{
    Layout& layout = Scratch();
    if (!Shape(utf8, settings, settings.horizontalOverflow == HorizontalWrapMode::Wrap, layout))
        return 0;
    return std::ceil(float(layout.lines.size()) * layout.lineHeight);
}

std::string TextGenerator::StripColorTags(std::string_view utf8)
{
    const Styled s = Style(utf8, true, Color32(255, 255, 255, 255));
    std::string out;
    for (char32_t c : s.chars) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

const std::vector<std::shared_ptr<Texture>>& TextGenerator::AtlasPages() { return TheAtlas().pages; }

std::uint64_t TextGenerator::AtlasVersion() { return TheAtlas().version; }

} // namespace Engine
