#pragma once

// The arithmetic by which editors turn design figures into pixels at a UI scale: one set of
// rules, so that every editor rounds the same figure the same way.

#include <processor/VykRounding.h>

#include <algorithm>
#include <cmath>

namespace vyk::ui
{
// v × s in single precision, rounded halves away from zero.
inline int scaled (float v, float s) noexcept { return roundHalfAway ((double) (v * s)); }

// v × s in single precision, truncated toward zero.
inline int truncated (float v, float s) noexcept { return (int) (v * s); }

// x rounded to the nearest integer, halves to even (as the current rounding mode does by default).
inline int nearestEven (float x) noexcept { return (int) std::nearbyint (x); }

// The scale that layout, fonts and drawing use for a UI scale: limited to 0.5 .. 1.
inline float drawingScale (float uiScale) noexcept { return std::clamp (uiScale, 0.5f, 1.0f); }
} // namespace vyk::ui
