#pragma once

// The automatic mixer's signal path: per-channel weighted level detection, relative-threshold
// gating against the loudest channel, and attack / hold / release of each channel's attenuation.
// Plain class with no framework dependency, so that it can be tested and measured on its own.

#include <array>

namespace zandrel
{
constexpr int maxChannels = 64;

// Decibels to gain through a 4096-entry table from -80 to +24 dB, read at the nearest entry.
// The table is built on first use and shared by every instance in the process.
float fastDbToGain (float dB) noexcept;

// Everything the mixer needs for one block, already made safe: finite, clamped and converted.
struct BlockSettings
{
    float toleranceDb = 6.0f;        // 0 to 24
    float maxAttenuationDb = 24.0f;  // 3 to 60
    bool peakMode = false;           // false: RMS
    float attackMs = 30.0f;
    float holdMs = 120.0f;
    float releaseMs = 400.0f;
    std::array<float, maxChannels> weightDb {};
};

class AutoMixer
{
public:
    // Every channel at rest: detectors empty, fully open, no hold pending.
    void reset() noexcept;

    // Processes `numChannels` (at most maxChannels) channels of `numSamples` samples in place.
    // `sampleRate` must be finite and above 1.
    void process (float* const* channels, int numChannels, int numSamples, float sampleRate,
                  const BlockSettings& settings) noexcept;

    // Channel states. Only the first channels up to the block's count are touched by process().
    std::array<float, maxChannels> peakEnv {};     // Peak detector, linear amplitude
    std::array<float, maxChannels> meanSquare {};  // RMS detector, linear mean square
    std::array<float, maxChannels> grDb {};        // attenuation now applied, dB (0 = open)
    std::array<int, maxChannels> holdCounter {};   // samples still to wait before attenuation may rise

private:
    template <bool peak>
    void run (float* const* channels, int count, int numSamples, const float* weightGain, float detectorCoeff,
              float attackCoeff, float releaseCoeff, float toleranceGain, float maxAttenuation,
              int holdSamples) noexcept;
};
} // namespace zandrel
