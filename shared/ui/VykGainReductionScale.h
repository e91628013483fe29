#pragma once

// How far a gain-reduction bar fills, the same in every product that shows gain reduction:
// empty at 0 dB, full at 60 dB.

namespace vyk::ui
{
constexpr float gainReductionFullScaleDb = 60.0f;

// 0 .. 1 of the bar for a gain reduction in dB: full at 60 dB and above, empty at 0 or below and
// for a reading that is not a number.
inline float gainReductionBarFraction (float reductionDb) noexcept
{
    if (! (reductionDb > 0.0f))
        return 0.0f;
    return reductionDb > gainReductionFullScaleDb ? 1.0f : reductionDb / gainReductionFullScaleDb;
}
} // namespace vyk::ui
