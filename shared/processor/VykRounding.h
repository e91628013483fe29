#pragma once

#include <cmath>

namespace vyk::ui
{
// Rounds halves away from zero (juce::roundToInt rounds halves to even).
inline int roundHalfAway (double v) noexcept { return (int) (v < 0.0 ? std::ceil (v - 0.5) : std::floor (v + 0.5)); }
} // namespace vyk::ui
