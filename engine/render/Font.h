#pragma once
// Fonts and text: FreeType faces shaped with HarfBuzz, glyphs cached in a
// shared atlas by (font, size, glyph).
//
// A text is shaped in runs of one font, one colour and one direction: each
// character goes to the first font of the chain (the text's own font, then
// the built-in fallbacks DejaVu Sans for Latin, Arabic and Hebrew, Droid Sans
// Fallback for Chinese, Japanese and Korean, Noto Color Emoji for emoji)
// that has a glyph for it. Directions come from the Unicode bidirectional
// algorithm (FriBidi) per paragraph, whose base direction is that of its
// first strong character: each line shows its runs in visual order (digits
// and Latin inside Arabic or Hebrew keep theirs), and the lines of a wrapped
// paragraph stay in reading order, top to bottom. Lines break at line feeds
// and, when wrapping, at spaces or between CJK characters, by the shaped
// advances. Rich text knows colour spans: <color=#RRGGBB> or
// <color=#RRGGBBAA> up to </color>, nested; any other text, unknown tags
// included, is shown as it is.
#include "engine/assets/Resource.h"
#include "engine/core/Math.h"
#include "engine/render/Device.h"
#include "engine/ui/Layout.h" // TextAnchor

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

class Texture;

class Font : public Resource {
public:
    ~Font() override;

    // TrueType or OpenType bytes (a .ttf, .otf or .ttc file). Null, with the
    // reason in error, for anything FreeType does not take as a font.
    static std::shared_ptr<Font> Load(std::vector<std::uint8_t> bytes, std::string name,
                                      std::string* error = nullptr);
    // A font file is mapped, not read: only the pages FreeType and HarfBuzz
    // touch take memory, and they stay the file's to drop and read again.
    static std::shared_ptr<Font> LoadFile(const std::string& path, std::string name, std::string* error = nullptr);
    static constexpr std::size_t MAX_BYTES = 64u << 20;

    // The fonts the runtime ships inside every app, in fallback order:
    // kwpack packs each file with its licence into the app's resources
    // (BUILTIN_FOLDER below them), and the runtime reads them from there.
    struct BuiltinFile {
        const char* name;    // the font's name
        const char* file;    // its file in the folder
        const char* licence; // its licence file in the folder
        bool color;          // colour glyphs (emoji), read when a text first asks for one
    };
    static std::span<const BuiltinFile> BuiltinFiles();
    // Licence texts the licence files refer to, shipped beside them.
    static std::span<const char* const> BuiltinLicenceTexts();
    static constexpr const char* BUILTIN_FOLDER = "fonts";
    // The folder the built-in fonts are read from (the app's resources'
    // fonts folder), set by the host before a text is first laid out.
    static void SetBuiltinFolder(std::string folder);
    static const std::string& BuiltinFolder();

    // The built-in fonts, in fallback order; a missing one logs an error
    // once and is left out.
    static const std::vector<std::shared_ptr<Font>>& Fallbacks();
    // The first built-in font, or null when none could be read.
    static std::shared_ptr<Font> Default();

    // Asked of every character a text lays out: the basic plane's answers
    // are kept a byte each (0 not asked yet, 1 no, 2 yes).
    bool HasGlyph(char32_t c) const
    {
        if (c < 0x10000 && !m_HasBasic.empty() && m_HasBasic[c])
            return m_HasBasic[c] == 2;
        return AskGlyph(c);
    }
    const std::string& FamilyName() const { return m_Family; }
    // Whether its glyphs are colour pictures (emoji), drawn untinted.
    bool IsColor() const;
    // Read and usable (a deferred font is read by this).
    bool IsReady() const { return Loaded(); }

    // A font read from the file when a text first asks it for a glyph: a
    // large fallback (the emoji font) costs nothing until a text needs it.
    static std::shared_ptr<Font> Deferred(std::string path, std::string name, bool color);

    struct Impl;
    // Only for a font that has answered HasGlyph with true, or was loaded.
    Impl& GetImpl() const { return *m_Impl; }

protected:
    void ReleaseContent() override;

private:
    explicit Font(std::string name);
    static std::shared_ptr<Font> Open(std::unique_ptr<Impl> impl, std::string name, std::string* error);
    bool AskGlyph(char32_t c) const;
    bool Loaded() const;
    mutable std::unique_ptr<Impl> m_Impl;
    mutable std::vector<std::uint8_t> m_HasBasic;
    mutable std::string m_Family;
    // A deferred font's file, until it is read (or found unreadable).
    mutable std::string m_Path;
    bool m_DeclaredColor = false;
};

enum class HorizontalWrapMode : int { Wrap, Overflow };
enum class VerticalWrapMode : int { Truncate, Overflow };

struct TextSettings {
    std::shared_ptr<Font> font; // null: the built-in fonts alone
    int fontSize = 14;          // pixels (canvas units) per em
    Color color{1, 1, 1, 1};
    TextAnchor alignment = TextAnchor::UpperLeft;
    float lineSpacing = 1.0f;
    HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
    VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
    bool richText = true;
    // The rectangle the text is laid out in (the UI rectangle, relative to
    // its pivot).
    Rect area{0, 0, 0, 0};
};

// A page of the glyph atlas: coverage (one byte a texel, drawn as white
// with that alpha, tinted by the text's colour) or colour glyphs (RGBA,
// drawn as they are). The texels are kept in memory and on the device;
// a new glyph uploads its own rectangle only.
class GlyphPage : public Resource {
public:
    GlyphPage(int size, bool color);
    ~GlyphPage() override;
    int Size() const { return m_Size; }
    bool IsColor() const { return m_Color; }
    int TexelBytes() const { return m_Color ? 4 : 1; }
    // Writes w x h texels (bottom row first, rows packed) at (x, y).
    void Write(int x, int y, int w, int h, const std::uint8_t* texels);
    // Sets the rectangle to clear texels (in memory; uploaded with the next
    // write that covers it).
    void Clear(int x, int y, int w, int h);
    const std::vector<std::uint8_t>& Texels() const { return m_Texels; }
    // The device's copy with every write so far uploaded; none without a
    // device that can hold it.
    TextureHandle DeviceTexture();
    // Bytes sent to the device since the page was made.
    std::uint64_t UploadedBytes() const { return m_Uploaded; }

private:
    int m_Size;
    bool m_Color;
    std::vector<std::uint8_t> m_Texels;
    std::vector<PixelRect> m_Pending;
    TextureHandle m_Handle;
    std::uint64_t m_Generation = 0;
    std::uint64_t m_Uploaded = 0;
};

// One glyph's quad, in the area's space, with its place in the atlas.
struct GlyphQuad {
    Rect rect;
    Rect uv;
    Color32 color;
    int page = 0;         // 0 coverage, 1 colour (TextGenerator::AtlasPage)
    std::uint32_t character = 0; // index into TextGenerator::Characters()
};

// Shapes and lays out text. Keep one per text and call Populate when the
// text or its settings change.
class TextGenerator {
public:
    // False when nothing could be shaped (no font at all).
    bool Populate(std::string_view utf8, const TextSettings& settings);
    const std::vector<GlyphQuad>& Quads() const { return m_Quads; }
    int LineCount() const { return m_Lines; }
    // The laid-out text's size: the widest line and the lines' height.
    Vector2 Size() const { return m_Size; }

    // What layout asks of a text: the width of its longest line unwrapped,
    // and the height of its lines wrapped at the settings' area width.
    static float PreferredWidth(std::string_view utf8, const TextSettings& settings);
    static float PreferredHeight(std::string_view utf8, const TextSettings& settings);

    // The text without its colour tags (what a rich text shows).
    static std::string StripColorTags(std::string_view utf8);

    // The text's characters as laid out (colour tags taken out), in logical
    // order; quads name them.
    const std::u32string& Characters() const { return m_Characters; }

    // The atlas: page 0 holds coverage, COVERAGE_PAGE_SIZE texels a side (4
    // MiB), page 1 colour glyphs, COLOR_PAGE_SIZE a side (4 MiB). When a page
    // is full the glyphs least recently laid out give up their room; a text
    // that needs more than a whole page draws what fits and says so in the
    // log, once.
    static constexpr int COVERAGE_PAGE_SIZE = 2048;
    static constexpr int COLOR_PAGE_SIZE = 1024;
    static const std::shared_ptr<GlyphPage>& AtlasPage(int page);
    // Bumped when glyphs were evicted: texts populate again.
    static std::uint64_t AtlasVersion();
    struct AtlasStats {
        std::uint64_t glyphs = 0;       // rendered into the atlas since it was made
        std::uint64_t glyphTexels = 0;  // their own texels (width x height)
        std::uint64_t evictions = 0;    // glyphs that gave up their room
        std::uint64_t uploadedBytes = 0;
    };
    static AtlasStats GetAtlasStats();
    // Empties the atlas (tests and benchmarks start from nothing).
    static void ResetAtlas();

private:
    std::vector<GlyphQuad> m_Quads;
    std::u32string m_Characters;
    int m_Lines = 0;
    Vector2 m_Size{0.0f};
};

} // namespace Engine
