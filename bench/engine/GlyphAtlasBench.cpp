// What the glyph atlas sends to the device for each new glyph, as figures:
// a text of 4,000 distinct Chinese characters at 32 pixels laid out in
// lines of 40, each line uploaded before the next is laid out (as frames
// would), far more than one atlas page holds, so later glyphs take the room
// of earlier ones. A whole-page upload per change would send the page
// (4 MiB) each time; the atlas sends the new glyphs' rectangles.
#include "kwbench.h"

#include "engine/core/Log.h"
#include "engine/render/Device.h"
#include "engine/render/Font.h"

#include <string>

using namespace Engine;

namespace {

std::string Utf8(char32_t c)
{
    std::string out;
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
    return out;
}

void GlyphUpload(benchmark::State& state)
{
    Log::SetConsoleEnabled(false);
    if (GraphicsDevice::Current().IsNull()) {
        std::string why;
        auto device = GraphicsDevice::CreateHeadless(64, 64, why);
        if (!device) {
            state.SkipWithError(("no EGL device: " + why).c_str());
            return;
        }
        GraphicsDevice::SetCurrent(std::move(device));
    }
    GraphicsDevice::Current().MakeCurrent();
    TextSettings settings;
    settings.fontSize = 32;
    settings.area = {0, 0, 4000, 100};
    settings.horizontalOverflow = HorizontalWrapMode::Overflow;
    TextGenerator generator;
    TextGenerator::AtlasStats before, after;
    for (auto _ : state) {
        TextGenerator::ResetAtlas();
        TextGenerator::AtlasPage(0)->DeviceTexture(); // the empty page, made once
        before = TextGenerator::GetAtlasStats();
        for (char32_t first = 0x4E00; first < 0x4E00 + 4000; first += 40) {
            std::string line;
            for (char32_t c = first; c < first + 40; ++c)
                line += Utf8(c);
            generator.Populate(line, settings);
            TextGenerator::AtlasPage(0)->DeviceTexture();
        }
        after = TextGenerator::GetAtlasStats();
    }
    const double glyphs = double(after.glyphs - before.glyphs);
    const double bytes = double(after.uploadedBytes - before.uploadedBytes);
    const double texels = double(after.glyphTexels - before.glyphTexels);
    KwFigure(state, "glyph_upload_bytes_per_new_glyph", glyphs > 0 ? bytes / glyphs : 0.0, "bytes");
    KwFigure(state, "glyph_own_pixels_per_new_glyph", glyphs > 0 ? texels / glyphs : 0.0, "pixels");
    KwFigure(state, "glyph_upload_bytes_per_own_pixel", texels > 0 ? bytes / texels : 0.0, "ratio");
    KwFigure(state, "glyph_atlas_evictions", double(after.evictions - before.evictions), "glyphs");
}

auto* g_GlyphUpload = ::benchmark::RegisterBenchmark("GlyphAtlasUpload4000NewGlyphs", GlyphUpload)
                          ->UseRealTime()
                          ->Iterations(1);

} // namespace
