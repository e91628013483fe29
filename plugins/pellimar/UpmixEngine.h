#pragma once

// Pellimar's signal path: block measurement, the stereo-only detector and the mid/side up-mix
// into one of the output formats. Plain code with no framework types, driven once per block.

#include "UpmixFormats.h"

#include <array>

namespace pellimar
{
// Gain of a level in dB from a shared table of 4096 entries covering -48 to +12 dB (nearest
// entry; levels outside the range read the end entries). The table is built on the first call.
float fastDbToGain (float dB) noexcept;

// Level of one channel's block in dB: RMS of the samples, floored at -120 dB. A channel holding a
// sample that is not finite measures -120 dB.
float blockLevelDb (const float* samples, int numSamples) noexcept;

class UpmixEngine
{
public:
    // One block's parameter values, already made safe: finite, within their ranges, the choices
    // as indices.
    struct Settings
    {
        int formatIndex = defaultFormatIndex; // into kFormats
        float detectThresholdDb = -90.0f;     // -120 to -20
        float centerGainDb = -3.0f;           // -24 to 12
        float surroundGainDb = -3.0f;         // -24 to 12
        float lfeGainDb = -10.0f;             // -24 to 12
        float widthPercent = 100.0f;          // 0 to 200
        float centerDivergence = 50.0f;       // 0 to 100
        float surroundSteering = 70.0f;       // 0 to 100
        float lfeCrossoverHz = 120.0f;        // 40 to 200
        int steeringCurve = 1;                // 0 soft, 1 medium, 2 hard
    };

    // What one block leaves for the editor.
    struct Report
    {
        int numInputChannels = 0;
        int numOutputChannels = 0;
        int stereoOnlyDetected = 0;
        int upmixActive = 0;
        std::array<float, 8> inputLevelDb {};
        std::array<float, 8> outputLevelDb {};
    };

    static constexpr int maxChannels = 8;

    // Takes the sample rate (48000 when not above 1 or not finite) and clears the detector, the
    // LFE filter and the mid/side smoothing.
    void prepare (double newSampleRate) noexcept;

    // Processes one block in place. `channels` holds numChannels channels of numSamples samples;
    // mainIn and mainOut are the channel counts of the main input and output buses.
    void process (float* const* channels, int numChannels, int mainIn, int mainOut, int numSamples,
                  const Settings& settings, Report& report) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    float getStereoConfidence() const noexcept { return stereoConfidence; }
    float getLfeLowpassState() const noexcept { return lfeLowpassState; }
    float getSmoothedMidRms() const noexcept { return smoothedMidRms; }
    float getSmoothedSideRms() const noexcept { return smoothedSideRms; }

private:
    void upmix (float* const* channels, int numOut, int numSamples, const Settings& settings) noexcept;

    double sampleRate = 48000.0;
    float stereoConfidence = 0.0f;
    float lfeLowpassState = 0.0f;
    float smoothedMidRms = 0.0f;
    float smoothedSideRms = 0.0f;
};
} // namespace pellimar
