/*
 * Adds a pink-noise test signal, shaped by a linear fade, into an audio buffer. The filter state
 * and the random source carry over between calls, so successive blocks continue one noise
 * sequence. The fade is held as a gain at the start of the next block, a target of 0 or 1, a
 * per-sample step and a count of steps left. prepare and aimFade set the fade up. For each block,
 * addTo is called first and reads the fade without moving it. advanceFade is then called with the
 * same sample count and moves the fade to where that block ended.
 */
#include "PinkNoiseGenerator.h"

#include <algorithm>
#include <cmath>

namespace kelvane
{
void PinkNoiseGenerator::prepare (bool on, float integrationSeconds, double sampleRate) noexcept
{
    // Clamping the reached gain into the target also stops any fade in progress: with fadeTarget
    // equal to fadeGain, the aimFade below always starts a fresh fade unless the gain already sits
    // at the destination.
    fadeGain = fadeTarget = prepared ? juce::jlimit (0.0, 1.0, fadeGain) : 0.0;
    fadeIncrement = 0.0;
    fadeStepsRemaining = 0;
    prepared = true;
    aimFade (on ? 1.0 : 0.0, integrationSeconds, sampleRate);
}

void PinkNoiseGenerator::aimFade (double destination, float integrationSeconds, double sampleRate) noexcept
{
    // The early return keeps a running fade going when it is re-aimed at the target it already
    // has; restarting would recompute the step from the current gain and change the fade's length.
    if (std::abs (destination - fadeTarget) <= 1.0e-12)
        return;
    fadeTarget = destination;
    // Fading in takes a tenth of the integration time, clamped to 0.1..60 s, and fading out always
    // takes 1 s. With 2 s of integration at 48 kHz: 0.2 s, so 9600 steps, each (1 - fadeGain) /
    // 9600.
    const double seconds = destination > 0.5 ? 0.1 * juce::jlimit (0.1, 60.0, (double) integrationSeconds) : 1.0;
    // At least one step, so that a zero or tiny sample rate never divides by zero below.
    const int n = std::max ((int) std::lround (seconds * sampleRate), 1);
    fadeStepsRemaining = n;
    fadeIncrement = (destination - fadeGain) / n;
}

void PinkNoiseGenerator::holdFullLevel() noexcept
{
    fadeGain = fadeTarget = 1.0;
    fadeIncrement = 0.0;
    fadeStepsRemaining = 0;
}

bool PinkNoiseGenerator::isActive (float noiseGain) const noexcept
{
    // Any fade gain, any target above zero or any running fade counts as active, so a fade-out
    // keeps adding until it is finished.
    return noiseGain > 1.0e-8f && (fadeGain > 1.0e-8 || fadeTarget > 1.0e-8 || fadeStepsRemaining > 0);
}

bool PinkNoiseGenerator::isSilent() const noexcept
{
    return fadeGain <= 1.0e-8 && fadeStepsRemaining == 0;
}

float PinkNoiseGenerator::gainForLevel (float levelDb) noexcept
{
    // -6 dB gives about 0.501 and -20 dB gives 0.1; anything at or below -90 dB is exactly 0.
    return levelDb > -90.0f ? std::pow (10.0f, levelDb / 20.0f) : 0.0f;
}

void PinkNoiseGenerator::addTo (float* x, int numSamples, float noiseGain) noexcept
{
    // The filter state is kept in locals while the random source is called.
    double b[7];
    // The filter is written back only after the loop, so each call continues the same filtered
    // sequence.
    std::copy (std::begin (pinkState), std::end (pinkState), b);
    const double gainStart = fadeGain, increment = fadeIncrement, target = fadeTarget;
    const int fading = fadeStepsRemaining;
    for (int i = 0; i < numSamples; ++i)
    {
        const double white = 2.0 * (double) random.nextFloat() - 1.0;
        b[0] = 0.99886 * b[0] + 0.0555179 * white;
        b[1] = 0.99332 * b[1] + 0.0750759 * white;
        b[2] = 0.96900 * b[2] + 0.1538520 * white;
        b[3] = 0.86650 * b[3] + 0.3104856 * white;
        b[4] = 0.55000 * b[4] + 0.5329522 * white;
        b[5] = -0.7616 * b[5] - 0.0168980 * white;
        // b[6] enters the sum before it is replaced, so its term lags the white sample by one
        // sample.
        const double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + 0.5362 * white;
        b[6] = 0.115926 * white;
        // Sample i gets the gain after i + 1 steps, so the last step of a fade lands exactly on
        // the target. After the fade's steps run out, the target is held.
        const double fade = i < fading ? juce::jlimit (0.0, 1.0, gainStart + increment * (i + 1)) : target;
        x[i] += noiseGain * (float) (0.11 * pink) * (float) fade;
    }
    std::copy (b, b + 7, pinkState);
}

void PinkNoiseGenerator::advanceFade (int numSamples) noexcept
{
    if (fadeStepsRemaining < 1)
        return;
    const int before = fadeStepsRemaining;
    const int k = std::min (fadeStepsRemaining, numSamples);
    fadeStepsRemaining -= k;
    // A fade that ends within this block snaps to the exact target, with no rounding left over
    // from summing steps.
    if (before <= numSamples)
    {
        fadeGain = fadeTarget;
        fadeIncrement = 0.0;
    }
    else
    {
        fadeGain = juce::jlimit (0.0, 1.0, fadeGain + fadeIncrement * k);
    }
}
} // namespace kelvane
