#pragma once

// Reading a parameter's raw value on the audio thread, once per block, into a plain settings
// struct. A host can write a value that is not a number into a parameter; none of these readers
// lets it through. What stands in for it is the caller's `fallback`: the parameter's default in
// some products, the value the processing already works with in others.

#include "VykRounding.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace vyk::ui
{
// The raw value when it is a finite number, else `fallback` (also when there is no parameter).
inline float finiteOr (const std::atomic<float>* raw, float fallback) noexcept
{
    if (raw == nullptr)
        return fallback;
    const float v = raw->load (std::memory_order_relaxed);
    return std::isfinite (v) ? v : fallback;
}

// An on/off parameter: on above one half.
inline bool switchOr (const std::atomic<float>* raw, bool fallback) noexcept
{
    return finiteOr (raw, fallback ? 1.0f : 0.0f) > 0.5f;
}

// A choice parameter's index: the raw value rounded halves away from zero, limited to
// 0..lastIndex. The value is limited before it is rounded, which gives the same index and keeps a
// value far beyond the choices clear of the integer's range.
inline int choiceIndexOr (const std::atomic<float>* raw, int lastIndex, int fallback) noexcept
{
    return roundHalfAway (std::clamp ((double) finiteOr (raw, (float) fallback), 0.0, (double) lastIndex));
}
} // namespace vyk::ui
