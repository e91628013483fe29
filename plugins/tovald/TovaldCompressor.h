#pragma once

// The audio path of Tovald: key filter, linked detector, gain computer, gain ballistics and the
// look-ahead delay for 1 to 16 channels. Plain class, no parameters of its own: the processor
// hands it the settings of each block.

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <vector>

namespace tovald
{
constexpr int maxChannels = 16;

// 10^(x/20) for x above -100 dB, 0 at or below.
float dbToGain (float db) noexcept;
// 20 log10(v), floored at -160 dB; -160 for v <= 0 and for v not finite.
float levelToDb (float level) noexcept;

// The parameter values one block works with, in their own units; choices as indices.
struct Settings
{
    float threshold = -18.0f;
    float knee = 0.0f;
    float ratio = 4.0f;
    float attack = 10.0f;
    float hold = 0.0f;
    float release = 120.0f;
    float makeup = 0.0f;
    float keyHighPass = 80.0f;
    float linkPercent = 100.0f;
    int attackMode = 0;   // 0 linear, otherwise logarithmic
    int releaseMode = 1;  // 0 linear, otherwise logarithmic
    int detectorMode = 0; // 1 RMS, otherwise peak
    int keySlope = 0;     // 0 off, 1 6 dB/oct, 2 12 dB/oct, 3 24 dB/oct
    bool listenKey = false;
};

class TovaldCompressor
{
public:
    TovaldCompressor();

    // Sizes the key filters (one cascade per key channel) and the look-ahead lines for up to one
    // second plus a block, and clears the detector and gain states. Not while audio runs.
    void prepare (double sampleRate, int maximumBlockSize, int numKeyChannels);
    bool isPrepared() const noexcept { return ! keyFilters.empty() && delayLength >= 2; }

    // Audio thread (or while no audio runs).
    void setSettings (const Settings& newSettings) noexcept { settings = newSettings; }
    const Settings& getSettings() const noexcept { return settings; }

    // Designs the key filters when the slope or the frequency changed since the last design.
    // Audio thread (or while no audio runs): this is the only place the filters change.
    void updateKeyFilters();

    // Look-ahead. A request may come from any thread; the audio thread takes it at the start of its
    // next block, starting a crossfade from the delay in force.
    static int delayForMilliseconds (float milliseconds, double sampleRate) noexcept;
    void requestDelay (int samples) noexcept;
    void requestDelayWithoutCrossfade() noexcept; // to 0 at once, while no sample rate is known
    void applyDelayRequest() noexcept;            // audio thread
    void settleDelay() noexcept;                  // the current delay at once, with no crossfade
    void releaseDelay() noexcept;                 // not while audio runs: the delay drops to 0

    // Processes `numChannels` channels (1 to the buffer's count) in place. `sampleRate` sets the
    // time constants of this block. Does nothing before preparation.
    void process (float* const* channels, int numChannels, int numSamples, float sampleRate) noexcept;

    float getGainStateDb (int channel) const noexcept { return gainStateDb[(size_t) channel]; }
    int getDetectedChannels() const noexcept { return detectedChannels; }
    int getCurrentDelay() const noexcept { return currentDelay; }
    int getPreviousDelay() const noexcept { return previousDelay; }
    int getCrossfadeRemaining() const noexcept { return crossfadeRemaining; }
    int getCrossfadeLength() const noexcept { return crossfadeLength; }
    int getDelayLength() const noexcept { return delayLength; }
    int getNumKeyChannels() const noexcept { return (int) keyFilters.size(); }
    float getDesignedKeyFrequency() const noexcept { return lastKeyFrequency; }
    int getDesignedKeySlope() const noexcept { return lastKeySlope; }

private:
    static constexpr int chunkSize = 256;
    static constexpr int noRequest = -1;
    static constexpr int cutRequest = -2;

    void processChunk (float* const* channels, int numChannels, int offset, int numSamples) noexcept;
    // Its steps, defined beside it and inlined into it.
    inline void filterKeySignals (float* const* channels, int offset, int numSamples) noexcept;
    inline void detectRmsLevels (int numSamples) noexcept;
    inline void detectPeakMagnitudes (int numSamples) noexcept;
    inline void delayChannel (float* samples, int channel, int numSamples) noexcept;
    inline void applyRmsGain (float* samples, int channel, int numSamples) noexcept;
    inline void applyPeakGain (float* samples, int channel, int numSamples) noexcept;

    // One second-order section of the key filter, as plain coefficients (b0, b1, b2, a1, a2, with a0
    // normalised to 1) and the state of the framework's transposed direct form II, so that a new
    // design on the audio thread allocates nothing.
    struct KeySection
    {
        std::array<float, 5> coefficients { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
        float s1 = 0.0f, s2 = 0.0f;

        void process (float* samples, int numSamples) noexcept;
        void reset() noexcept { s1 = s2 = 0.0f; }
    };

    Settings settings;
    double sampleRate = 0.0;
    std::vector<std::array<KeySection, 2>> keyFilters;
    float lastKeyFrequency = -1.0f;
    int lastKeySlope = -1;

    std::array<float, maxChannels> rmsState {};
    std::array<float, maxChannels> gainStateDb {};
    std::array<int, maxChannels> holdCounter {};

    std::array<std::vector<float>, maxChannels> delayLines;
    int currentDelay = 0;
    int previousDelay = 0;
    int crossfadeRemaining = 0;
    int crossfadeLength = 0;
    int writeIndex = 0;
    int delayLength = 0;
    std::atomic<int> pendingDelay { noRequest };

    // Per-block values.
    struct Block
    {
        int numDetected = 1;
        int keySections = 0;
        bool rms = false;
        bool crossfading = false;
        float link = 1.0f;
        float aP = 0.0f, rP = 0.0f, attackStep = 0.0f, releaseStep = 0.0f;
        float aR = 0.0f, rR = 0.0f;
        int holdSamples = 0;
        float makeupLin = 1.0f;
        float slope = 0.0f;
    } block;
    int detectedChannels = 1;

    // Scratch for one chunk: the key signal and the detected level (peak magnitude or RMS level in
    // dB) of each channel, and per frame the mean magnitude (peak) or the loudest level (RMS).
    std::array<std::array<float, chunkSize>, maxChannels> keySignal {};
    std::array<std::array<float, chunkSize>, maxChannels> detected {};
    std::array<float, chunkSize> combined {};

    JUCE_DECLARE_NON_COPYABLE (TovaldCompressor)
};
} // namespace tovald
