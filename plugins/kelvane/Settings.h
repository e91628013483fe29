#pragma once

// The working copies of Kelvane's parameters: what a block uses, as the last parameter update left
// them; a calibration run changes some of them itself. Every field is a shared value, so that other
// threads may read them while a block runs.

#include "RelaxedAtomic.h"

namespace kelvane
{
struct Settings
{
    RelaxedAtomic<int> selectedChannel { 0 };     // the selected output; -1 right after a restore
    RelaxedAtomic<bool> groupMode { false };
    RelaxedAtomic<bool> noiseEnabled { false };
    RelaxedAtomic<float> noiseLevel { -24.0f };       // dB
    RelaxedAtomic<bool> autoCalibrate { false };
    RelaxedAtomic<bool> autoTarget { false };
    RelaxedAtomic<float> autoTargetMargin { 10.0f };  // dB, 3..15
    RelaxedAtomic<float> autoTolerance { 3.0f };      // dB, 0.5..15
    RelaxedAtomic<float> integrationSeconds { 5.0f }; // 0.1..60
    RelaxedAtomic<float> devCorrectionCoeff { 1.0f }; // 0.001..10
    RelaxedAtomic<float> targetOffset { -60.0f };     // dB, -100..-20
    RelaxedAtomic<float> targetCurveOffset { -60.0f };// dB: the offset the target curves are computed with
    RelaxedAtomic<float> targetTilt { -1.5f };        // dB per octave
};
} // namespace kelvane
