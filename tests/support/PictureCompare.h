#pragma once
// The comparison every picture test makes: a picture against its stored
// reference, pixel by pixel. Most channels may differ by the tolerance; a
// few pixels (edges that rasterise a little differently elsewhere) by
// anything. A picture that differs leaves NAME.actual.png and NAME.diff.png
// (the differing pixels in red on a dimmed copy of the reference) in the
// failures folder, for a person to look at; with KW_UPDATE_PICTURES=1 in the
// environment a differing or missing reference is written anew instead
// (look at it before committing it).
#include "engine/assets/Texture.h"

#include <filesystem>
#include <string>

namespace KWTest {

struct PictureTolerance {
    int channel = 6;
    double strayPixelFraction = 0.002;
};

// Empty when the picture matches (or the reference was written anew); else
// what differs, naming the files left in failures.
std::string ComparePicture(const std::string& name, const Engine::Texture& actual,
                           const std::filesystem::path& reference, const std::filesystem::path& failures,
                           PictureTolerance tolerance = {});

} // namespace KWTest
