#pragma once
// Smooth two-dimensional gradient noise. The same coordinates always give the
// same value (the permutation table is fixed), so wind, flicker and sway
// driven by time look the same on every run.

namespace Engine {

// In [0, 1], centred on 0.5; exactly 0.5 at whole-number coordinates. It has
// continuous value and slope everywhere and repeats every 256 units.
// Non-finite coordinates are an error (std::invalid_argument).
float PerlinNoise(float x, float y);

} // namespace Engine
