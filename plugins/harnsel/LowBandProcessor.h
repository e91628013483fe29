#pragma once

#include "QuadratureSplitter.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>

namespace harnsel
{
// Peaking equaliser (transposed direct form II, double precision) that makes up the level the
// rotated low band loses against the high band around the crossover.
struct PeakingBiquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double sampleRate = 48000.0;
    double s1 = 0.0, s2 = 0.0;

    void prepare (double rate) noexcept;
    void setPeak (float centreHz, float gainDb) noexcept;

    float processSample (float input) noexcept
    {
        const double x = input;
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return (float) y;
    }
};

// Beam percentage (0..100) to the internal beam amount E (0..100) along the fixed curve.
float mapBeamAmount (float percent) noexcept;

// Make-up gain in dB for a beam amount E.
float compensationGainDb (float beamAmount) noexcept;

// Clamps a crossover frequency to 40..800 Hz; a value that is not finite gives the default 125 Hz.
float sanitiseCrossover (float hz) noexcept;

// One block's parameter targets, as the processor read them. The processing takes any values: the
// crossover is limited to 40..800 Hz (a value that is not finite gives 125 Hz) and the beam to
// 0..100 % (a value that is not a number gives 0 %).
struct LowBandSettings
{
    float crossoverHz = 125.0f;
    float beamPercent = 0.0f;
};

// The whole stereo low-band treatment: Linkwitz-Riley split, phase rotation of the low bands in
// opposite directions, recombination and make-up equaliser. Everything runs on the audio thread.
class LowBandProcessor
{
public:
    LowBandProcessor();

    // Re-derives everything that depends on the rate, jumps both smoothers to the given settings
    // and clears the processing state. A rate of 1 or less (or NaN) means 48 kHz.
    void prepare (double sampleRate, int maxBlockSize, const LowBandSettings& settings);

    // Clears the processing state; coefficients, cutoffs and smoothers stay.
    void reset() noexcept;

    // Processes n samples of the two feeds in place, ramping towards the given settings.
    void process (float* left, float* right, int numSamples, const LowBandSettings& settings) noexcept;

    double getSampleRate() const noexcept { return currentSampleRate; }
    int getMaxBlockSize() const noexcept { return maxBlockSize; }
    float getCurrentCrossover() const noexcept { return crossoverSmoother.getCurrentValue(); }
    float getCurrentBeamAmount() const noexcept { return beamSmoother.getCurrentValue(); }
    float getCutoff() const noexcept { return lowpassFilters[0][0].getCutoffFrequency(); }
    const PeakingBiquad& getCompensationEq (int channel) const noexcept { return compensationEqs[(size_t) channel]; }

private:
    float clampCutoff (float hz) const noexcept;
    void setCutoffs (float hz) noexcept;
    void updateCompensationEq (float beamAmount, float crossoverHz) noexcept;
    void prepareFilters (double sampleRate);
    // Clears one feed's filter, phase-splitter and equaliser state.
    void resetChannel (size_t channel) noexcept;

    // The two cascaded first-order sections of each split, [stage][feed]: one filter per feed, so
    // that one feed's state can be cleared without touching the other's.
    using SplitFilters = std::array<std::array<juce::dsp::FirstOrderTPTFilter<float>, 2>, 2>;
    SplitFilters lowpassFilters;
    SplitFilters highpassFilters;
    std::array<LiveQuadratureChannel, 2> quadratureChannels;
    std::array<PeakingBiquad, 2> compensationEqs;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> crossoverSmoother { 1.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> beamSmoother { 0.0f };
    double currentSampleRate = 48000.0;
    int maxBlockSize = 1;
};
} // namespace harnsel
