#pragma once
// Colour functions: named colours, blends, conversion to and from bytes and HSV.
#include "engine/core/Math.h"

namespace Engine {

inline constexpr Color COLOR_WHITE{1, 1, 1, 1};
inline constexpr Color COLOR_BLACK{0, 0, 0, 1};
inline constexpr Color COLOR_CLEAR{0, 0, 0, 0};
inline constexpr Color COLOR_RED{1, 0, 0, 1};
inline constexpr Color COLOR_GREEN{0, 1, 0, 1};
inline constexpr Color COLOR_BLUE{0, 0, 1, 1};
inline constexpr Color COLOR_YELLOW{1, 1, 0, 1};
inline constexpr Color COLOR_CYAN{0, 1, 1, 1};
inline constexpr Color COLOR_MAGENTA{1, 0, 1, 1};
inline constexpr Color COLOR_GRAY{0.5f, 0.5f, 0.5f, 1};

// Channel-wise blend, alpha included.
Color Lerp(Color a, Color b, float t);
Color LerpUnclamped(Color a, Color b, float t);
// Blends the bytes; each channel is truncated as a byte store truncates.
Color32 Lerp(Color32 a, Color32 b, float t);

// Bytes to [0, 1] channels and back; going to bytes clamps to [0, 1] and
// rounds, so a round trip from bytes is exact.
Color ToColor(Color32 c);
Color32 ToColor32(Color c);
// 0xRRGGBBAA to a float colour.
inline Color ColorFromRGBA(std::uint32_t rgba) { return ToColor(Color32::FromRGBA(rgba)); }

// Hue, saturation and value, each in [0, 1]; hue 0 is red, 1/3 green, 2/3 blue.
struct Hsv {
    float h = 0, s = 0, v = 0;
};
// Hue wraps around (1.25 is the same as 0.25); saturation and value are taken
// as given, so a value above 1 gives a bright colour above 1. Alpha is 1.
Color ColorFromHSV(float h, float s, float v);
// Alpha is ignored. Greys have hue 0 and saturation 0.
Hsv ColorToHSV(Color c);

// Perceived brightness, by the usual television weights.
float Grayscale(Color c);

} // namespace Engine
