#pragma once

// Kelvane's test signal: one pink-noise sequence (a white source through Paul Kellet's refined
// pink filter, in double precision) with a linear fade in and out. Plain class, audio thread only.

#include <juce_core/juce_core.h>

namespace kelvane
{
struct TestAccess;

class PinkNoiseGenerator
{
public:
    // Seeded from the clock; silent, the fade at 0.
    PinkNoiseGenerator() = default;

    // The first preparation starts from silence; a later one keeps the fade level reached. Any
    // fade in progress stops there, then the fade is aimed at 1 when `on`, else at 0.
    void prepare (bool on, float integrationSeconds, double sampleRate) noexcept;

    // Aims the fade at 1 (reached in a tenth of the integration time) or at 0 (in one second);
    // nothing changes when it is already aimed there.
    void aimFade (double destination, float integrationSeconds, double sampleRate) noexcept;

    // Full level at once, without a fade: the calibration's ramp sets the level itself.
    void holdFullLevel() noexcept;

    // Whether a block at this gain adds anything.
    bool isActive (float noiseGain) const noexcept;

    // Faded out completely, with no fade running.
    bool isSilent() const noexcept;

    // Adds the next `numSamples` samples of the sequence, times `noiseGain` and the fade, to `x`.
    // Each call takes the next stretch of the one sequence.
    void addTo (float* x, int numSamples, float noiseGain) noexcept;

    // Moves the fade on by one block of `numSamples` samples.
    void advanceFade (int numSamples) noexcept;

    // The gain of a generator level in dB: 0 at or below -90 dB.
    static float gainForLevel (float levelDb) noexcept;

private:
    friend struct TestAccess;

    juce::Random random;
    double pinkState[7] {};
    double fadeGain = 0.0;       // at the start of the next block
    double fadeTarget = 0.0;     // 0 or 1
    double fadeIncrement = 0.0;  // per sample
    int fadeStepsRemaining = 0;
    bool prepared = false;
};
} // namespace kelvane
