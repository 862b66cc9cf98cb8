#pragma once
// A colour gradient over 0..1: colour keys (with alpha) at times, blended
// linearly between neighbours or held until the next key (Fixed). Before the
// first key it gives the first colour, after the last the last; a gradient
// without keys is white.
#include "engine/core/Colors.h"

#include <vector>

namespace Engine {

struct GradientKey {
    float time = 0;
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    friend bool operator==(const GradientKey&, const GradientKey&) = default;
};

enum class GradientMode { Blend = 0, Fixed = 1 };

class Gradient {
public:
    Gradient() = default;
    // Keys in any order, times finite; throws std::invalid_argument otherwise.
    explicit Gradient(std::vector<GradientKey> keys, GradientMode mode = GradientMode::Blend);

    Color Evaluate(float time) const;
    const std::vector<GradientKey>& Keys() const { return m_Keys; }
    GradientMode Mode() const { return m_Mode; }
    void SetMode(GradientMode mode) { m_Mode = mode; }

    friend bool operator==(const Gradient&, const Gradient&) = default;

private:
    std::vector<GradientKey> m_Keys; // by time
    GradientMode m_Mode = GradientMode::Blend;
};

} // namespace Engine
