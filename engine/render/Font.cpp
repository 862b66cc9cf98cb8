#include "engine/render/Font.h"

#include "engine/assets/Texture.h"
#include "engine/core/Log.h"
#include "engine/core/Utf8.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include <fribidi.h>
#include <hb-ft.h>
#include <hb.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <utility>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Engine {

namespace {

// Clamps before scaling, because a colour may hold values outside 0 to 1 that would wrap in a
// byte. Rounds to nearest: 0.5 becomes 127.5 and then 128.
Color32 ToColor32Clamped(Color c)
{
    auto b = [](float v) { return std::uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return {b(c.r), b(c.g), b(c.b), b(c.a)};
}

FT_Library Library()
{
    // Started once, on the first call. A failure is remembered as null, so the error is logged
    // once and Load refuses every font after it.
    static FT_Library library = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l))
            Log::Error("FreeType cannot start: no text will be drawn");
        return l;
    }();
    return library;
}

// The built-in fonts, from Debian's fonts-dejavu-core, fonts-droid-fallback
// and fonts-noto-color-emoji, each with its package's copyright file; two of
// those refer to the Apache licence's text, shipped beside them.
constexpr Font::BuiltinFile BUILTIN_FONTS[] = {
    {"DejaVuSans", "DejaVuSans.ttf", "DejaVuSans.copyright", false},
    {"DroidSansFallback", "DroidSansFallbackFull.ttf", "DroidSansFallbackFull.copyright", false},
    // 10 MB of bitmaps: read when a text first shows an emoji.
    {"NotoColorEmoji", "NotoColorEmoji.ttf", "NotoColorEmoji.copyright", true},
};
constexpr const char* BUILTIN_LICENCE_TEXTS[] = {"Apache-2.0.txt"};

std::string& BuiltinFolderSlot()
{
    static std::string folder;
    return folder;
}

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
    // The font's bytes: read into memory, or a read-only map of its file.
    std::vector<std::uint8_t> bytes;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    void* mapped = nullptr;
    FT_Face face = nullptr;
    hb_font_t* hb = nullptr;
    int pixelSize = 0;
    std::unordered_map<char32_t, bool> has; // beyond the basic plane
    // Colour glyphs (bitmaps or layers) drawn as they are, not tinted.
    bool color = false;
    // A font of bitmaps at fixed sizes (colour emoji) is drawn from the
    // nearest size at least as large, scaled by this; outline fonts are
    // drawn at the size asked, 1.
    float scale = 1.0f;

    ~Impl()
    {
        if (hb)
            hb_font_destroy(hb);
        if (face)
            FT_Done_Face(face);
        if (mapped)
            munmap(mapped, size);
    }
    void SetSize(int px)
    {
        if (px == pixelSize)
            return;
        if (FT_IS_SCALABLE(face)) {
            FT_Set_Pixel_Sizes(face, 0, FT_UInt(px));
            scale = 1.0f;
        } else {
            int best = 0;
            for (int i = 0; i < face->num_fixed_sizes; ++i) {
                const int have = int(face->available_sizes[i].y_ppem >> 6);
                const int bestHave = int(face->available_sizes[best].y_ppem >> 6);
                if ((bestHave < px && have > bestHave) || (have >= px && have < bestHave))
                    best = i;
            }
            FT_Select_Size(face, best);
            const int have = std::max(1, int(face->available_sizes[best].y_ppem >> 6));
            scale = float(px) / float(have);
        }
        hb_ft_font_changed(hb);
        pixelSize = px;
    }
};

Font::Font(std::string name) : Resource(std::move(name)) {}

Font::~Font() = default;

// Drops the face together with the remembered answers about it. HasGlyph then finds an empty
// table, goes to AskGlyph and gets false for every character.
void Font::ReleaseContent()
{
    m_Impl.reset();
    m_HasBasic.clear();
}

std::shared_ptr<Font> Font::Load(std::vector<std::uint8_t> bytes, std::string name, std::string* error)
{
    if (bytes.size() > MAX_BYTES) {
        if (error)
            *error = fmt::format("a font file of {} bytes, more than {}", bytes.size(), MAX_BYTES);
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->bytes = std::move(bytes);
    impl->data = impl->bytes.data();
    impl->size = impl->bytes.size();
    return Open(std::move(impl), std::move(name), error);
}

std::shared_ptr<Font> Font::Open(std::unique_ptr<Impl> impl, std::string name, std::string* error)
{
    auto fail = [&](std::string why) -> std::shared_ptr<Font> {
        if (error)
            *error = std::move(why);
        return nullptr;
    };
    if (!Library())
        return fail("FreeType did not start");
    const FT_Error e = FT_New_Memory_Face(Library(), impl->data, FT_Long(impl->size), 0, &impl->face);
    if (e || !impl->face) {
        impl->face = nullptr;
        return fail(fmt::format("{}: not a font FreeType can read: {}", name, FreeTypeError(e)));
    }
    impl->color = FT_HAS_COLOR(impl->face);
    if (!FT_IS_SCALABLE(impl->face) && !(impl->color && FT_HAS_FIXED_SIZES(impl->face)))
        return fail("not a scalable font (TrueType or OpenType outlines, or colour bitmaps)");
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
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0)
            close(fd);
        if (error)
            *error = "cannot read " + path;
        return nullptr;
    }
    if (info.st_size <= 0 || std::uint64_t(info.st_size) > MAX_BYTES) {
        close(fd);
        if (error)
            *error = info.st_size <= 0 ? path + ": an empty file" : fmt::format("{}: larger than {} bytes", path, MAX_BYTES);
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->size = std::size_t(info.st_size);
    impl->mapped = mmap(nullptr, impl->size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (impl->mapped == MAP_FAILED) {
        impl->mapped = nullptr;
        if (error)
            *error = "cannot map " + path;
        return nullptr;
    }
    impl->data = static_cast<const std::uint8_t*>(impl->mapped);
    auto font = Open(std::move(impl), std::move(name), error);
    if (!font && error)
        *error = path + ": " + *error;
    return font;
}

std::span<const Font::BuiltinFile> Font::BuiltinFiles() { return BUILTIN_FONTS; }

std::span<const char* const> Font::BuiltinLicenceTexts() { return BUILTIN_LICENCE_TEXTS; }

void Font::SetBuiltinFolder(std::string folder) { BuiltinFolderSlot() = std::move(folder); }

const std::string& Font::BuiltinFolder() { return BuiltinFolderSlot(); }

const std::vector<std::shared_ptr<Font>>& Font::Fallbacks()
{
    static const std::vector<std::shared_ptr<Font>> fonts = [] {
        std::vector<std::shared_ptr<Font>> all;
        const std::string& folder = BuiltinFolder();
        if (folder.empty()) {
            Log::Error("Built-in fonts: no folder was given to read them from, so texts show no glyphs");
            return all;
        }
        for (const BuiltinFile& f : BUILTIN_FONTS) {
            const std::string path = folder + "/" + f.file;
            if (f.color) {
                all.push_back(Deferred(path, f.name, true));
                continue;
            }
            std::string error;
            if (auto font = LoadFile(path, f.name, &error))
                all.push_back(std::move(font));
            else
                Log::Errorf("Built-in font {} is missing: {}", f.name, error);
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

std::shared_ptr<Font> Font::Deferred(std::string path, std::string name, bool color)
{
    std::shared_ptr<Font> font(new Font(std::move(name)));
    font->m_Path = std::move(path);
    font->m_DeclaredColor = color;
    return font;
}

bool Font::Loaded() const
{
    if (m_Impl || m_Path.empty() || IsUnloaded())
        return m_Impl != nullptr;
    std::string error;
    const std::string path = std::exchange(m_Path, {});
    if (auto read = LoadFile(path, Name(), &error)) {
        m_Impl = std::move(read->m_Impl);
        m_Family = read->m_Family;
    } else {
        Log::Errorf("Built-in font {} is missing: {}", Name(), error);
    }
    return m_Impl != nullptr;
}

bool Font::IsColor() const { return m_Impl ? m_Impl->color : m_DeclaredColor; }

bool Font::AskGlyph(char32_t c) const
{
    if (!Loaded())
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

GlyphPage::GlyphPage(int size, bool color)
    : Resource(color ? "GlyphAtlasColor" : "GlyphAtlas"), m_Size(size), m_Color(color),
      m_Texels(std::size_t(size) * std::size_t(size) * std::size_t(color ? 4 : 1), 0)
{
}

GlyphPage::~GlyphPage()
{
    if (m_Handle && m_Generation == GraphicsDevice::Generation())
        GraphicsDevice::Current().DestroyTexture(m_Handle);
}

void GlyphPage::Write(int x, int y, int w, int h, const std::uint8_t* texels)
{
    if (w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > m_Size || y + h > m_Size)
        return;
    const std::size_t bpp = std::size_t(TexelBytes());
    for (int r = 0; r < h; ++r)
        std::memcpy(&m_Texels[(std::size_t(y + r) * std::size_t(m_Size) + std::size_t(x)) * bpp],
                    texels + std::size_t(r) * std::size_t(w) * bpp, std::size_t(w) * bpp);
    m_Pending.push_back({x, y, w, h});
}

void GlyphPage::Clear(int x, int y, int w, int h)
{
    x = std::max(x, 0);
    y = std::max(y, 0);
    w = std::min(w, m_Size - x);
    h = std::min(h, m_Size - y);
    const std::size_t bpp = std::size_t(TexelBytes());
    for (int r = 0; r < h; ++r)
        std::memset(&m_Texels[(std::size_t(y + r) * std::size_t(m_Size) + std::size_t(x)) * bpp], 0,
                    std::size_t(std::max(w, 0)) * bpp);
}

TextureHandle GlyphPage::DeviceTexture()
{
    GraphicsDevice& device = GraphicsDevice::Current();
    const std::size_t bpp = std::size_t(TexelBytes());
    if (!m_Handle || m_Generation != GraphicsDevice::Generation()) {
        // A new device takes the whole page at once.
        std::string error;
        m_Handle = m_Color ? device.CreateTexture(m_Size, m_Size, reinterpret_cast<const Color32*>(m_Texels.data()),
                                                  false, &error)
                           : device.CreateCoverageTexture(m_Size, m_Size, m_Texels.data(), &error);
        m_Generation = GraphicsDevice::Generation();
        m_Pending.clear();
        if (!m_Handle) {
            Log::Errorf("The glyph atlas cannot be drawn: {}", error);
            return m_Handle;
        }
        device.SetSampler(m_Handle, {FilterMode::Bilinear, WrapMode::Clamp});
        m_Uploaded += m_Texels.size();
        return m_Handle;
    }
    std::vector<std::uint8_t> rows;
    for (const PixelRect& r : m_Pending) {
        rows.resize(std::size_t(r.width) * std::size_t(r.height) * bpp);
        for (int y = 0; y < r.height; ++y)
            std::memcpy(&rows[std::size_t(y) * std::size_t(r.width) * bpp],
                        &m_Texels[(std::size_t(r.y + y) * std::size_t(m_Size) + std::size_t(r.x)) * bpp],
                        std::size_t(r.width) * bpp);
        device.UpdateTexture(m_Handle, r, rows.data());
        m_Uploaded += rows.size();
    }
    m_Pending.clear();
    return m_Handle;
}

namespace {

struct AtlasGlyph {
    int page = -1; // -1: nothing to draw (a space, or no room)
    int x = 0, y = 0, w = 0, h = 0;
    int left = 0, top = 0;
    int shelf = -1;
    // Which table slot points here, so an eviction can forget it.
    std::int32_t table = -1;
    unsigned glyph = 0;
};

// Where the glyphs of one font at one size are: the glyph number's high
// byte picks a block of 256 entries, made when first needed (a text asks
// every glyph it draws, so this lookup is the laying out's inner step).
struct SizeTable {
    // Tables are told apart by the address of the Impl together with the size.
    const Font::Impl* font = nullptr;
    int size = 0;
    std::vector<std::unique_ptr<std::array<std::int32_t, 256>>> blocks;

    // Gives a writable entry: -1 for a glyph not rendered yet, otherwise its index in
    // Atlas::glyphs. Glyph 0x1234 is entry 0x34 of block 0x12, and blocks below it that were never
    // asked for stay null.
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

// A row of a page holding glyphs of about one height, filled left to right.
// Rows are the unit of eviction: the row used longest ago gives its room
// to the glyph that needs it (rows next to each other join for a taller
// glyph). Heights are rounded up to steps of SHELF_STEP so rows are reused.
constexpr int SHELF_STEP = 4;

struct Shelf {
    int y = 0, height = 0;
    int used = 0;                // width filled
    std::uint64_t lastUse = 0;   // the layout pass that last drew one of its glyphs
    bool reused = false;         // held glyphs before: new ones upload their border too
    std::vector<std::int32_t> glyphs;
};

struct PageSpace {
    std::shared_ptr<GlyphPage> page;
    std::vector<Shelf> shelves; // top to bottom
    int bottom = 0;             // first row below every shelf
};

struct Atlas {
    PageSpace spaces[2];
    std::vector<AtlasGlyph> glyphs;
    std::vector<std::int32_t> freeGlyphs;
    std::vector<SizeTable> tables;
    std::size_t lastTable = 0;
    std::uint64_t version = 1;
    // Counts layout passes; the rows a pass draws from are not evicted
    // during it.
    std::uint64_t pass = 1;
    TextGenerator::AtlasStats stats;
    bool full = false; // a glyph found no room in this pass

    PageSpace& Space(int page)
    {
        PageSpace& s = spaces[page];
        if (!s.page)
            s.page = std::make_shared<GlyphPage>(
                page == 1 ? TextGenerator::COLOR_PAGE_SIZE : TextGenerator::COVERAGE_PAGE_SIZE, page == 1);
        return s;
    }

    void Evict(PageSpace& space, std::size_t shelfIndex)
    {
        Shelf& shelf = space.shelves[shelfIndex];
        for (std::int32_t id : shelf.glyphs) {
            AtlasGlyph& g = glyphs[std::size_t(id)];
            if (g.table >= 0 && std::size_t(g.table) < tables.size())
                tables[std::size_t(g.table)].Slot(g.glyph) = -1;
            g = AtlasGlyph{};
            freeGlyphs.push_back(id);
            ++stats.evictions;
        }
        shelf.glyphs.clear();
        shelf.used = 0;
        shelf.reused = true;
        space.page->Clear(0, shelf.y, space.page->Size(), shelf.height);
        ++version;
    }

    // A row with room for w x h (border included) on the page; -1 when the
    // page has none that this pass may take.
    int ShelfFor(PageSpace& space, int w, int h)
    {
        const int size = space.page->Size();
        const int height = (h + SHELF_STEP - 1) / SHELF_STEP * SHELF_STEP;
        if (w > size || height > size)
            return -1;
        int best = -1;
        for (std::size_t i = 0; i < space.shelves.size(); ++i) {
            const Shelf& s = space.shelves[i];
            if (s.height >= height && s.height <= height + height / 2 + SHELF_STEP && s.used + w <= size &&
                (best < 0 || s.height < space.shelves[std::size_t(best)].height))
                best = int(i);
        }
        if (best >= 0)
            return best;
        if (space.bottom + height <= size) {
            space.shelves.push_back({space.bottom, height, 0, 0, false, {}});
            space.bottom += height;
            return int(space.shelves.size()) - 1;
        }
        // Full: the run of rows not drawn from in this pass, tall enough
        // together, whose latest use is the oldest.
        std::size_t bestFirst = 0, bestCount = 0;
        std::uint64_t bestUse = ~std::uint64_t(0);
        for (std::size_t first = 0; first < space.shelves.size(); ++first) {
            int total = 0;
            std::uint64_t latest = 0;
            for (std::size_t k = first; k < space.shelves.size(); ++k) {
                const Shelf& s = space.shelves[k];
                if (s.lastUse == pass)
                    break;
                latest = std::max(latest, s.lastUse);
                total += s.height;
                if (total >= height) {
                    if (latest < bestUse) {
                        bestUse = latest;
                        bestFirst = first;
                        bestCount = k - first + 1;
                    }
                    break;
                }
            }
        }
        if (bestCount == 0)
            return -1;
        for (std::size_t k = 0; k < bestCount; ++k)
            Evict(space, bestFirst + k);
        Shelf& joined = space.shelves[bestFirst];
        for (std::size_t k = 1; k < bestCount; ++k)
            joined.height += space.shelves[bestFirst + k].height;
        space.shelves.erase(space.shelves.begin() + std::ptrdiff_t(bestFirst + 1),
                            space.shelves.begin() + std::ptrdiff_t(bestFirst + bestCount));
        // What the glyph does not need of the room stays a row of its own.
        if (Shelf& taken = space.shelves[bestFirst]; taken.height - height >= SHELF_STEP) {
            Shelf rest{taken.y + height, taken.height - height, 0, 0, true, {}};
            taken.height = height;
            space.shelves.insert(space.shelves.begin() + std::ptrdiff_t(bestFirst + 1), rest);
        }
        return int(bestFirst);
    }

    std::int32_t TableIndex(const Font::Impl& font, int size)
    {
        if (lastTable < tables.size() && tables[lastTable].font == &font && tables[lastTable].size == size)
            return std::int32_t(lastTable);
        for (std::size_t i = 0; i < tables.size(); ++i)
            if (tables[i].font == &font && tables[i].size == size) {
                lastTable = i;
                return std::int32_t(i);
            }
        tables.push_back({&font, size, {}});
        lastTable = tables.size() - 1;
        return std::int32_t(lastTable);
    }

    // The glyph's place, rendered into the atlas when first asked, and
    // marked as drawn in this pass; good until the next call.
    const AtlasGlyph& Get(Font::Impl& font, int size, unsigned glyph)
    {
        const std::int32_t table = TableIndex(font, size);
        if (const std::int32_t known = tables[std::size_t(table)].Slot(glyph); known >= 0) {
            AtlasGlyph& g = glyphs[std::size_t(known)];
            if (g.page >= 0)
                spaces[g.page].shelves[std::size_t(g.shelf)].lastUse = pass;
            return g;
        }
        AtlasGlyph g = Render(font, size, glyph);
        if (g.page < 0 && g.w > 0)
            return Missing(); // no room in this pass: asked again in the next
        g.table = table;
        g.glyph = glyph;
        std::int32_t id;
        if (!freeGlyphs.empty()) {
            id = freeGlyphs.back();
            freeGlyphs.pop_back();
            glyphs[std::size_t(id)] = g;
        } else {
            id = std::int32_t(glyphs.size());
            glyphs.push_back(g);
        }
        if (g.page >= 0)
            spaces[g.page].shelves[std::size_t(g.shelf)].glyphs.push_back(id);
        tables[std::size_t(table)].Slot(glyph) = id;
        return glyphs[std::size_t(id)];
    }

    static const AtlasGlyph& Missing()
    {
        static const AtlasGlyph none;
        return none;
    }

    // Puts a w x h bitmap on the page with a texel of room around it.
    bool Place(int page, int w, int h, const std::uint8_t* texels, AtlasGlyph& g)
    {
        PageSpace& space = Space(page);
        const int index = ShelfFor(space, w + 2, h + 2);
        if (index < 0) {
            full = true;
            return false;
        }
        Shelf& shelf = space.shelves[std::size_t(index)];
        g.page = page;
        g.shelf = index;
        g.x = shelf.used + 1;
        g.y = shelf.y + 1;
        shelf.used += w + 2;
        shelf.lastUse = pass;
        if (shelf.reused) {
            // Old texels may lie under the border: write it clear with the glyph.
            const int bpp = space.page->TexelBytes();
            std::vector<std::uint8_t> framed(std::size_t(w + 2) * std::size_t(h + 2) * std::size_t(bpp), 0);
            for (int r = 0; r < h; ++r)
                std::memcpy(&framed[(std::size_t(r + 1) * std::size_t(w + 2) + 1) * std::size_t(bpp)],
                            texels + std::size_t(r) * std::size_t(w) * std::size_t(bpp), std::size_t(w * bpp));
            space.page->Write(g.x - 1, g.y - 1, w + 2, h + 2, framed.data());
        } else {
            space.page->Write(g.x, g.y, w, h, texels);
        }
        ++stats.glyphs;
        stats.glyphTexels += std::uint64_t(w) * std::uint64_t(h);
        return true;
    }

    AtlasGlyph Render(Font::Impl& font, int size, unsigned glyph)
    {
        AtlasGlyph g;
        font.SetSize(size);
        const FT_Int32 flags = FT_LOAD_RENDER | (font.color ? FT_LOAD_COLOR : FT_LOAD_TARGET_NORMAL);
        if (FT_Load_Glyph(font.face, glyph, flags) != 0)
            return g;
        const FT_GlyphSlot slot = font.face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        if (bm.width == 0 || bm.rows == 0)
            return g;
        std::vector<std::uint8_t> texels;
        int page = 0;
        int w = int(bm.width), h = int(bm.rows);
        if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
            // Bottom row first, as the page's.
            texels.resize(std::size_t(w) * std::size_t(h));
            for (int r = 0; r < h; ++r)
                std::memcpy(&texels[std::size_t(h - 1 - r) * std::size_t(w)],
                            bm.buffer + std::ptrdiff_t(r) * bm.pitch, std::size_t(w));
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
        } else if (bm.pixel_mode == FT_PIXEL_MODE_BGRA) {
            page = 1;
            texels = ScaledColor(bm, font.scale, w, h);
            g.left = int(std::lround(float(slot->bitmap_left) * font.scale));
            g.top = int(std::lround(float(slot->bitmap_top) * font.scale));
        } else {
            return g;
        }
        g.w = w;
        g.h = h;
        if (!Place(page, w, h, texels.data(), g))
            g.page = -1;
        return g;
    }

    // Premultiplied BGRA rows (top first) to straight RGBA rows (bottom
    // first), averaged down by scale (bitmap fonts come at one large size).
    static std::vector<std::uint8_t> ScaledColor(const FT_Bitmap& bm, float scale, int& w, int& h)
    {
        const int sw = int(bm.width), sh = int(bm.rows);
        w = std::max(1, int(std::lround(float(sw) * std::min(scale, 1.0f))));
        h = std::max(1, int(std::lround(float(sh) * std::min(scale, 1.0f))));
        std::vector<std::uint8_t> out(std::size_t(w) * std::size_t(h) * 4);
        for (int y = 0; y < h; ++y) {
            const int y0 = y * sh / h, y1 = std::max(y0 + 1, (y + 1) * sh / h);
            for (int x = 0; x < w; ++x) {
                const int x0 = x * sw / w, x1 = std::max(x0 + 1, (x + 1) * sw / w);
                std::uint32_t sum[4] = {0, 0, 0, 0};
                for (int sy = y0; sy < y1; ++sy)
                    for (int sx = x0; sx < x1; ++sx) {
                        const unsigned char* p = bm.buffer + std::ptrdiff_t(sy) * bm.pitch + sx * 4;
                        for (int c = 0; c < 4; ++c)
                            sum[c] += p[c];
                    }
                const std::uint32_t n = std::uint32_t((y1 - y0) * (x1 - x0));
                const std::uint32_t a = sum[3] / n;
                std::uint8_t* o = &out[(std::size_t(h - 1 - y) * std::size_t(w) + std::size_t(x)) * 4];
                auto straight = [&](std::uint32_t premultiplied) {
                    return a ? std::uint8_t(std::min<std::uint32_t>(255, (premultiplied / n * 255 + a / 2) / a)) : 0;
                };
                o[0] = straight(sum[2]);
                o[1] = straight(sum[1]);
                o[2] = straight(sum[0]);
                o[3] = std::uint8_t(a);
            }
        }
        return out;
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
        // The lead byte gives the sequence's length; 0 marks a byte that cannot start one, such as
        // a stray continuation byte.
        int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // A bad lead byte or a sequence cut off by the end becomes one U+FFFD, and only one byte
        // is skipped, so reading resumes at the very next byte.
        if (n == 0 || i + std::size_t(n) > s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // Keeps the payload bits of the lead byte; each continuation byte then adds six. C3 A9
        // gives 3, then 3 * 64 + 0x29 = 0xE9.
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

// The value of one hex digit, or -1, which ColorTag uses to find where the digits end.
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
    // The caller's i is inside the string; compare shortens the range near the end, so a tag that
    // is cut off simply does not match.
    if (s.compare(i, open.size(), open) != 0)
        return 0;
    std::size_t j = i + open.size();
    std::size_t digits = 0;
    while (j + digits < s.size() && Hex(s[j + digits]) >= 0)
        ++digits;
    // Only six or eight digits followed at once by '>' make a tag. Anything else returns 0 with
    // color untouched, and Style then shows the text as written.
    if ((digits != 6 && digits != 8) || j + digits >= s.size() || s[j + digits] != '>')
        return 0;
    auto byte = [&](std::size_t k) { return std::uint8_t(Hex(s[j + k]) * 16 + Hex(s[j + k + 1])); };
    color = Color32(byte(0), byte(2), byte(4), digits == 8 ? byte(6) : 255);
    // The length to skip: for <color=#FF8000> it is 8 + 6 + 1 = 15, with the colour 255, 128, 0 at
    // full alpha.
    return open.size() + digits + 1;
}

// The characters to show and their colours, two lists of equal length under one index. A shaped
// glyph's cluster is an index into both.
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
    // Open colours, innermost last. The base at the bottom is never popped, so a stray </color> is
    // shown as text and back() is always valid.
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

// Characters with a line break allowed on either side. Besides ideographs the ranges take in kana,
// Hangul syllables, CJK punctuation and full-width forms.
bool IsCJK(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
        (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FFFF);
}

// Characters shown as emoji by default (pictographs, emoticons, transport,
// flags' letters and the supplemental symbols).
bool IsEmoji(char32_t c) { return c >= 0x1F000 && c <= 0x1FAFF; }

bool IsSpace(char32_t c) { return c == ' ' || c == '\t' || c == 0x3000; }

struct Shaped {
    Font::Impl* font;
    unsigned glyph;
    float advance;
    float xOffset, yOffset;
    std::uint32_t cluster; // index into the styled characters
    std::uint8_t level;    // bidirectional embedding level: odd is right to left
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
    std::vector<FriBidiLevel> levels; // per character
};

// The embedding levels of one paragraph's characters, by the Unicode
// bidirectional algorithm; the paragraph's direction is that of its first
// strong character (left to right without one).
void ParagraphLevels(const std::u32string& chars, std::size_t begin, std::size_t end, std::vector<FriBidiLevel>& out)
{
    const std::size_t n = end - begin;
    if (n == 0)
        return;
    thread_local std::vector<FriBidiCharType> types;
    thread_local std::vector<FriBidiBracketType> brackets;
    types.resize(n);
    brackets.resize(n);
    const auto* text = reinterpret_cast<const FriBidiChar*>(chars.data() + begin);
    fribidi_get_bidi_types(text, FriBidiStrIndex(n), types.data());
    fribidi_get_bracket_types(text, FriBidiStrIndex(n), types.data(), brackets.data());
    FriBidiParType direction = FRIBIDI_PAR_ON;
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), FriBidiStrIndex(n), &direction,
                                            out.data() + begin) == 0)
        std::fill(out.begin() + std::ptrdiff_t(begin), out.begin() + std::ptrdiff_t(end), FriBidiLevel(0));
}

// The glyphs of a line in the order they are seen, left to right: every
// run at a level or above is reversed, from the highest level down to the
// lowest odd one (rule L2). Glyphs of a right-to-left run come from shaping
// in logical order, so reversing gives them back as HarfBuzz placed them.
void VisualOrder(const std::vector<Shaped>& glyphs, std::size_t first, std::size_t last, std::vector<std::size_t>& order)
{
    order.clear();
    std::uint8_t highest = 0, lowestOdd = 255;
    for (std::size_t g = first; g < last; ++g) {
        order.push_back(g);
        highest = std::max(highest, glyphs[g].level);
        if (glyphs[g].level % 2)
            lowestOdd = std::min(lowestOdd, glyphs[g].level);
    }
    for (int level = highest; level >= int(lowestOdd) && level > 0; --level)
        for (std::size_t i = 0; i < order.size();) {
            if (glyphs[order[i]].level < level) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < order.size() && glyphs[order[j]].level >= level)
                ++j;
            std::reverse(order.begin() + std::ptrdiff_t(i), order.begin() + std::ptrdiff_t(j));
            i = j;
        }
}

std::vector<Font*> Chain(const TextSettings& settings)
{
    std::vector<Font*> chain;
    if (settings.font && !settings.font->IsUnloaded())
        chain.push_back(settings.font.get());
    for (const auto& f : Font::Fallbacks())
        chain.push_back(f.get());
    // The first font gives the lines' measures: it must be one that reads.
    while (!chain.empty() && !chain.front()->IsReady())
        chain.erase(chain.begin());
    return chain;
}

void ShapeRun(Font::Impl& font, int size, const Styled& text, std::size_t begin, std::size_t end, FriBidiLevel level,
              std::vector<Shaped>& out)
{
    static hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf32(buffer, reinterpret_cast<const std::uint32_t*>(text.chars.data()), int(text.chars.size()),
                        unsigned(begin), int(end - begin));
    hb_buffer_guess_segment_properties(buffer);
    const bool rtl = level % 2 != 0;
    hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    font.SetSize(size);
    hb_shape(font.hb, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    const float k = font.scale / 64.0f;
    const std::size_t first = out.size();
    const bool bitmaps = !FT_IS_SCALABLE(font.face);
    for (unsigned i = 0; i < count; ++i) {
        float advance = float(pos[i].x_advance) * k;
        // A font of bitmaps only: the advance in font units, at the size asked.
        FT_Fixed units = 0;
        if (bitmaps && font.face->units_per_EM > 0 &&
            FT_Get_Advance(font.face, info[i].codepoint, FT_LOAD_NO_SCALE, &units) == 0)
            advance = float(units) * float(size) / float(font.face->units_per_EM);
        out.push_back({&font, info[i].codepoint, advance, float(pos[i].x_offset) * k, float(pos[i].y_offset) * k,
                       info[i].cluster, std::uint8_t(level)});
    }
    // A right-to-left run comes out in visual order: kept in logical order
    // for line breaking, and turned back per line (VisualOrder).
    if (rtl)
        std::reverse(out.begin() + std::ptrdiff_t(first), out.end());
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
    layout.ascender = float(m.ascender) / 64.0f * primary.scale;
    layout.lineHeight = float(m.height) / 64.0f * primary.scale * settings.lineSpacing;
    layout.levels.assign(text.chars.size(), 0);

    // Runs of one font and one colour, shaped; line feeds end paragraphs.
    std::vector<std::size_t> paragraphStarts; // glyph index where each paragraph begins
    const std::size_t n = text.chars.size();
    std::size_t i = 0;
    while (true) {
        paragraphStarts.push_back(layout.glyphs.size());
        std::size_t end = i;
        while (end < n && text.chars[end] != '\n')
            ++end;
        ParagraphLevels(text.chars, i, end, layout.levels);
        std::size_t runStart = i;
        Font* runFont = nullptr;
        for (std::size_t k = i; k <= end; ++k) {
            Font* f = nullptr;
            if (k < end) {
                // The first font of the chain that has the character, so
                // Latin after Chinese goes back to the text's own font;
                // spaces stay in the run they are in, but for an emoji
                // font's (whose spaces are as wide as its pictures).
                const char32_t c = text.chars[k];
                if (runFont && IsSpace(c) && !runFont->IsColor() && runFont->HasGlyph(c)) {
                    f = runFont;
                } else if (IsEmoji(c)) {
                    // Pictographs go to a colour font before an outline font
                    // that also has them in black and white.
                    for (int colored = 1; colored >= 0 && !f; --colored)
                        for (Font* candidate : chain)
                            if (candidate->IsColor() == bool(colored) && candidate->HasGlyph(c)) {
                                f = candidate;
                                break;
                            }
                } else {
                    for (Font* candidate : chain)
                        if (candidate->HasGlyph(c)) {
                            f = candidate;
                            break;
                        }
                }
                if (!f)
                    f = runFont ? runFont : chain.front(); // shown as the missing glyph
            }
            const bool split = k == end || f != runFont ||
                (k > runStart && (!(text.colors[k] == text.colors[k - 1]) || layout.levels[k] != layout.levels[k - 1]));
            if (split && k > runStart && runFont)
                ShapeRun(runFont->GetImpl(), size, text, runStart, k, layout.levels[runStart], layout.glyphs);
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
    // Each call overwrites this, so a caller must finish with one layout before it shapes another
    // text.
    thread_local Layout layout;
    return layout;
}

} // namespace

bool TextGenerator::Populate(std::string_view utf8, const TextSettings& settings)
{
    m_Quads.clear();
    m_Characters.clear();
    m_Lines = 0;
    m_Size = Vector2(0.0f);
    Layout& layout = Scratch();
    if (!Shape(utf8, settings, settings.horizontalOverflow == HorizontalWrapMode::Wrap, layout))
        return false;
    m_Characters = layout.text.chars;
    const Rect& area = settings.area;
    std::size_t shown = layout.lines.size();
    if (settings.verticalOverflow == VerticalWrapMode::Truncate && layout.lineHeight > 0) {
        // The first line shows even when the box is lower than a line (a
        // font whose line is taller than the box meant for it).
        const std::size_t fit = std::size_t(std::max(0.0f, std::floor((area.height + 0.01f) / layout.lineHeight)));
        shown = std::min(shown, std::max<std::size_t>(fit, 1));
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
    // One pass over the atlas: the glyphs it draws keep their room while it
    // lasts, so a glyph placed early is never moved by one placed later, and
    // a text needing more than a page draws what fits in one pass.
    ++atlas.pass;
    atlas.full = false;
    const int size = std::clamp(settings.fontSize, 1, 512);
    const float inv[2] = {1.0f / float(COVERAGE_PAGE_SIZE), 1.0f / float(COLOR_PAGE_SIZE)};
    std::size_t missing = 0;
    thread_local std::vector<std::size_t> order;
    for (std::size_t l = 0; l < shown; ++l) {
        const Line& line = layout.lines[l];
        float x = column == 0 ? area.xMin() : column == 1 ? area.Center().x - line.width * 0.5f : area.xMax() - line.width;
        x = std::round(x);
        const float baseline = std::round(top - layout.ascender - float(l) * layout.lineHeight);
        VisualOrder(layout.glyphs, line.first, line.last, order);
        for (std::size_t g : order) {
            const Shaped& s = layout.glyphs[g];
            const AtlasGlyph& ag = atlas.Get(*s.font, size, s.glyph);
            if (ag.page >= 0) {
                const float px = std::round(x + s.xOffset) + float(ag.left);
                const float py = std::round(baseline + s.yOffset) + float(ag.top - ag.h);
                Color32 color = layout.text.colors[s.cluster];
                if (ag.page == 1)
                    color = Color32(255, 255, 255, color.a); // colour glyphs show their own colours
                m_Quads.push_back({{px, py, float(ag.w), float(ag.h)},
                                   {float(ag.x) * inv[ag.page], float(ag.y) * inv[ag.page], float(ag.w) * inv[ag.page],
                                    float(ag.h) * inv[ag.page]},
                                   color,
                                   ag.page,
                                   s.cluster});
            } else if (atlas.full) {
                ++missing;
                atlas.full = false;
            }
            x += s.advance;
        }
    }
    if (missing > 0) {
        // Said once for each text, not every frame it is drawn.
        static std::unordered_set<std::size_t> told;
        const std::size_t key = std::hash<std::string_view>()(utf8) ^ std::size_t(size);
        if (told.size() < 4096 && told.insert(key).second) {
            std::size_t cut = std::min<std::size_t>(utf8.size(), 40);
            while (cut < utf8.size() && cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
                --cut;
            const std::string start(utf8.substr(0, cut));
            Log::Errorf("A text needs more room than the glyph atlas has ({} glyphs of size {} are not drawn): "
                        "\"{}{}\"",
                        missing, size, start, cut < utf8.size() ? "..." : "");
        }
    }
    return true;
}

// Shapes without wrapping, so the area is not looked at. Rounding up makes an area of this width
// wide enough for the longest line.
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

// Counts every wrapped line, also those Populate would cut off under Truncate, so the answer is
// the height needed to show them all.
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
    for (char32_t c : s.chars)
        AppendUtf8(out, c);
    return out;
}

const std::shared_ptr<GlyphPage>& TextGenerator::AtlasPage(int page)
{
    return TheAtlas().Space(std::clamp(page, 0, 1)).page;
}

std::uint64_t TextGenerator::AtlasVersion() { return TheAtlas().version; }

TextGenerator::AtlasStats TextGenerator::GetAtlasStats()
{
    Atlas& atlas = TheAtlas();
    AtlasStats stats = atlas.stats;
    for (const PageSpace& s : atlas.spaces)
        if (s.page)
            stats.uploadedBytes += s.page->UploadedBytes();
    return stats;
}

void TextGenerator::ResetAtlas()
{
    Atlas& atlas = TheAtlas();
    const std::uint64_t version = atlas.version;
    atlas = Atlas{};
    atlas.version = version + 1;
}

} // namespace Engine
