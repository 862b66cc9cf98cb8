/*
 * Sorts colour keys by time once, on construction, so that each evaluation can find the two keys
 * around a time by binary search.
 */
#include "engine/core/Gradient.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Engine {

Gradient::Gradient(std::vector<GradientKey> keys, GradientMode mode) : m_Keys(std::move(keys)), m_Mode(mode)
{
    // Checked before sorting, since a NaN time would break the ordering the sort relies on.
    for (const GradientKey& k : m_Keys)
        if (!std::isfinite(k.time))
            throw std::invalid_argument("Gradient: key time must be finite");
    std::stable_sort(m_Keys.begin(), m_Keys.end(),
                     [](const GradientKey& a, const GradientKey& b) { return a.time < b.time; });
}

Color Gradient::Evaluate(float time) const
{
    if (m_Keys.empty())
        return Color(1.0f, 1.0f, 1.0f, 1.0f);
    // Written as a negation so that a NaN time also gives the first colour.
    if (!(time > m_Keys.front().time))
        return m_Keys.front().color;
    if (time >= m_Keys.back().time)
        return m_Keys.back().color;
    auto next = std::upper_bound(m_Keys.begin(), m_Keys.end(), time,
                                 [](float t, const GradientKey& k) { return t < k.time; });
    // The two returns above guarantee a key on both sides, with a.time <= time < b.time, so the
    // division below is never by zero.
    const GradientKey& a = *(next - 1);
    const GradientKey& b = *next;
    if (m_Mode == GradientMode::Fixed)
        return b.color;
    const float s = (time - a.time) / (b.time - a.time);
    return a.color + (b.color - a.color) * s;
}

} // namespace Engine
