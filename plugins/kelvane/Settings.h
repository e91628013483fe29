#pragma once

// The working copies of Kelvane's parameters: what a block uses, as the last parameter update left
// them; a calibration run changes some of them itself. Every field is a shared value, so that other
// threads may read them while a block runs. Each block reads the parameters into BlockParameters
// and takes that into the working copies; the selected output and group mode it takes with the
// correction ranges, in their turn.

#include "RelaxedAtomic.h"

namespace kelvane
{
struct Settings
{
    RelaxedAtomic<int> selectedChannel { 0 };     // the selected output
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

// One block's reading of the parameters, in plain values. A parameter whose value is not a finite
// number reads as the working value it would replace.
struct BlockParameters
{
    bool noiseEnabled = false;
    float noiseLevel = -24.0f;        // dB
    bool autoCalibrate = false;
    bool autoTarget = false;
    float autoTargetMargin = 10.0f;   // dB, 3..15
    float autoTolerance = 3.0f;       // dB, 0.5..15
    float integrationSeconds = 5.0f;  // 0.1..60
    float devCorrectionCoeff = 1.0f;  // 0.001..10
    float targetOffset = -60.0f;      // dB, -100..-20
    float targetTilt = -1.5f;         // dB per octave
    int bandwidthChoice = 2;          // "rtaBandwidth" index 0..4
    float qPerOctave = 0.5f;          // 0.25..1
};
} // namespace kelvane
