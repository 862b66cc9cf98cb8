#pragma once
// Fonts and text: FreeType faces shaped with HarfBuzz, glyphs cached in a
// shared atlas by (font, size, glyph).
//
// A text is shaped in runs of one font and one colour: each character goes
// to the first font of the chain (the text's own font, then the built-in
// fallbacks DejaVu Sans for Latin and Droid Sans Fallback for Chinese,
// Japanese and Korean) that has a glyph for it. Lines break at line feeds
// and, when wrapping, at spaces or between CJK characters, by the shaped
// advances. Rich text knows colour spans: <color=#RRGGBB> or
// <color=#RRGGBBAA> up to </color>, nested; any other text, unknown tags
// included, is shown as it is.
#include "engine/assets/Resource.h"
#include "engine/core/Math.h"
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
    static std::shared_ptr<Font> LoadFile(const std::string& path, std::string name, std::string* error = nullptr);
    static constexpr std::size_t MAX_BYTES = 64u << 20;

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

    struct Impl;
    Impl& GetImpl() const { return *m_Impl; }

protected:
    void ReleaseContent() override;

private:
    explicit Font(std::string name);
    bool AskGlyph(char32_t c) const;
    std::unique_ptr<Impl> m_Impl;
    mutable std::vector<std::uint8_t> m_HasBasic;
    std::string m_Family;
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

// One glyph's quad, in the area's space, with its place in the atlas.
struct GlyphQuad {
    Rect rect;
    Rect uv;
    Color32 color;
    int page = 0;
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

    // The atlas page (white with the glyphs' coverage as alpha); empty before
    // the first glyph.
    static const std::vector<std::shared_ptr<Texture>>& AtlasPages();
    // Bumped when the atlas was cleared to make room: texts populate again.
    static std::uint64_t AtlasVersion();

private:
    std::vector<GlyphQuad> m_Quads;
    int m_Lines = 0;
    Vector2 m_Size{0.0f};
};

} // namespace Engine
