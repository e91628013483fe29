#pragma once

// Brisquel's signal path without the plug-in glue: every channel is split into ten octave bands by
// a chain of Linkwitz-Riley crossovers, each band gets its own detector, gain computer, gain
// smoothing, look-ahead and alignment delay, and the bands are summed with the makeup gain.

#include "DynamicsKernels.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <vector>

namespace brisquel
{
constexpr int maxChannels = 16;
constexpr int maxBands = 10;
constexpr int maxCrossovers = maxBands - 1;
constexpr int maxStages = 4;

// Decibels to gain through a 3841-entry table (-120 to +72 dB in 0.05 dB steps, zero at or below
// -100 dB) read with linear interpolation. The table is built on first use.
float fastDbToGain (float db) noexcept;

// Plain copy of the parameters that are not band mutes, in their own units.
struct ParameterSnapshot
{
    float threshold = -18.0f;
    float knee = 0.0f;
    float ratio = 4.0f;
    float makeup = 0.0f;
    float tilt = 4.5f;
    float attack = 10.0f;
    float hold = 0.0f;
    float release = 120.0f;
    float channelLink = 100.0f;
    float lookAhead = 0.0f;
    int detectorMode = 0;   // 0 Peak, 1 RMS
    int attackMode = 0;     // 0 Linear, 1 Log
    int curveMode = 1;      // release curve: 0 Linear, 1 Log
    bool lookAheadEnabled = false;
};

// Coefficients of one second-order section (a0 normalised to 1).
struct SectionCoefficients
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};

// State of one second-order section in transposed direct form II.
struct SectionState
{
    float s1 = 0.0f, s2 = 0.0f;

    inline float process (float x, const SectionCoefficients& c) noexcept
    {
        const float y = (c.b0 * x) + s1;
        s1 = (c.b1 * x) - (c.a1 * y) + s2;
        s2 = (c.b2 * x) - (c.a2 * y);
        return y;
    }

    void reset() noexcept { s1 = s2 = 0.0f; }
};

class MultibandDynamics
{
public:
    // The sections of one crossover of one channel: stage k of the low and the high side.
    struct CrossoverFilterSet
    {
        std::array<SectionState, maxStages> lowPass;
        std::array<SectionState, maxStages> highPass;
    };

    enum class BlockResult
    {
        processed,  // the buffer holds the output
        silent,     // no channel needed processing: the buffer holds zeros
        nonFinite   // a non-finite value was met: the state is cleared, the caller silences the block
    };

    MultibandDynamics();

    // Sizes every delay line for the rate (one second of look-ahead, 50 ms of band alignment),
    // designs the crossovers and clears the state. Allocates; not for the audio thread.
    void prepare (double sampleRate);
    bool isPrepared() const noexcept { return prepared.load (std::memory_order_acquire); }

    // Takes a new parameter snapshot: look-ahead delay (a change starts a crossfade), band count,
    // crossover order and mutes. Audio thread (or the preparing thread).
    void applyParameters (const ParameterSnapshot& snapshot, const std::array<bool, maxBands>& muted) noexcept;

    // Drops a pending look-ahead crossfade: the delay stands at its current value.
    void dropCrossfade() noexcept;

    // True when the band count or crossover order differs from the one the coefficients were built for.
    bool needsRedesign() const noexcept
    {
        return numBands != builtBandCount || crossoverOrderIndex != builtOrderIndex;
    }

    // Designs the crossovers for the current band count, order and rate, then derives the band
    // centres and alignment delays. Allocates nothing; the running sections keep their state.
    void updateCrossovers() noexcept;

    // Band alignment plus look-ahead delay now in force, in samples.
    int getLatencySamples() const noexcept { return bandDelayLatency.load (std::memory_order_relaxed) + currentDelay; }

    // The latency a snapshot would give at the prepared rate, touching nothing of the running state
    // (safe from any thread once prepared).
    int latencyFor (const ParameterSnapshot& snapshot) const noexcept;

    // Processes `numSamples` samples of `numChannels` channels in place (channels beyond maxChannels
    // are not touched). `preview` says which muted bands keep their detector running. When
    // `collectMeters` is true the block's largest gain reduction per band and channel is kept.
    BlockResult process (float* const* channels, int numChannels, int numSamples,
                         const std::array<bool, maxBands>& preview, bool collectMeters) noexcept;

    // Clears every filter, detector, delay line and position. The delay lines are cleared lazily:
    // only the span a delay actually reads is zeroed, just before it is read.
    void reset() noexcept;

    int getActiveBandCount() const noexcept;

    // Read-only views for metering, tests and measurements.
    const std::array<std::array<float, maxChannels>, maxBands>& getBlockGainReductionDb() const noexcept { return blockGainReductionDb; }
    const std::array<float, maxCrossovers>& getCrossoverFrequencies() const noexcept { return crossoverFrequencies; }
    const std::array<float, maxBands>& getBandCentreFrequencies() const noexcept { return bandCentreFrequencies; }
    const std::array<float, maxBands>& getBandDelaySamples() const noexcept { return bandDelaySamples; }
    const std::array<int, maxBands>& getBandDelayWhole() const noexcept { return bandDelayWhole; }
    const std::array<bool, maxBands>& getBandDelayActive() const noexcept { return bandDelayActive; }
    int getBandDelayLatency() const noexcept { return bandDelayLatency.load (std::memory_order_relaxed); }
    int getLookAheadCapacity() const noexcept { return lookAheadCapacity; }
    int getBandDelayCapacity() const noexcept { return bandDelayCapacity; }
    int getCurrentDelay() const noexcept { return currentDelay; }
    int getPreviousDelay() const noexcept { return previousDelay; }
    int getCrossfadeLength() const noexcept { return crossfadeLength; }
    const SectionCoefficients& getLowPassCoefficients (int crossover) const noexcept { return lowPassCoefficients[(std::size_t) crossover]; }
    const SectionCoefficients& getHighPassCoefficients (int crossover) const noexcept { return highPassCoefficients[(std::size_t) crossover]; }

    // Per-band thresholds in dB for a snapshot, from the band centres now in force.
    std::array<float, maxBands> computeBandThresholds (const ParameterSnapshot& snapshot) const noexcept;

    // Stage count for an order index: {1, 1, 2, 4} for 0..3, two otherwise.
    static int stageCountFor (int orderIndex) noexcept;

private:
    // What one block works with, worked out at its start.
    struct BlockPlan
    {
        int numSamples = 0;
        int bands = 1;
        int stages = 1;
        std::array<bool, maxBands> runs {};      // the detector and gain run: not muted, or previewed
        std::array<bool, maxBands> audible {};   // summed into the output: not muted
        std::array<int, maxChannels> active {};  // the channels processed, in ascending order
        int numActive = 0;
        int laneEnd = 8;                         // lanes the split runs: the active ones, then silence
        int newDelay = 0, oldDelay = 0;          // the look-ahead in force, and the one faded from
        bool fading = false;
        int lookAheadReach = 0;                  // how far behind the write position a read reaches
        int tail = 0;                            // samples a channel keeps sounding after its input
    };

    void setCapacitiesFor (double sampleRate) noexcept;
    void updateBandDerivedData() noexcept;
    int lookAheadSamplesFor (const ParameterSnapshot& snapshot) const noexcept;

    // The steps of a block, in the order process() takes them.
    void planBandRoles (BlockPlan& plan, const std::array<bool, maxBands>& preview) const noexcept;
    bool findActiveChannels (BlockPlan& plan, float* const* channels, int numChannels) noexcept;
    void planDelays (BlockPlan& plan) const noexcept;
    void clearUnwrittenSpans (const BlockPlan& plan) noexcept;
    void clearIdleBands (const BlockPlan& plan) noexcept;
    void loadSplitLanes (const BlockPlan& plan) noexcept;
    void setBlockConstants (const BlockPlan& plan, bool collectMeters) noexcept;
    void setBandLanes (const BlockPlan& plan) noexcept;
    void setChannelSlots (const BlockPlan& plan, float* const* channels, bool collectMeters) noexcept;
    bool runStretches (const BlockPlan& plan) noexcept;
    void finishChannels (const BlockPlan& plan, bool collectMeters) noexcept;

    std::array<std::array<CrossoverFilterSet, maxCrossovers>, maxChannels> crossoverFilters {};
    std::array<SectionCoefficients, maxCrossovers> lowPassCoefficients {};
    std::array<SectionCoefficients, maxCrossovers> highPassCoefficients {};

    // Detector and gain state, the bands of each channel side by side.
    kernels::BandState bandState {};
    std::array<std::array<float, maxChannels>, maxBands> blockGainReductionDb {};

    ParameterSnapshot paramCache;
    std::array<bool, maxBands> bandMuted {};

    int numBands = maxBands;
    int crossoverOrderIndex = 2;
    std::array<float, maxCrossovers> crossoverFrequencies {};
    std::array<float, maxBands> bandCentreFrequencies {};
    std::array<float, maxBands> bandPhaseDegrees {};
    std::array<float, maxBands> bandDelaySamples {};
    std::array<int, maxBands> bandDelayWhole {};
    std::array<float, maxBands> bandDelayFraction {};
    std::array<bool, maxBands> bandDelayActive {};
    float maxBandDelay = 0.0f;
    std::atomic<int> bandDelayLatency { 0 };

    double currentSampleRate = 48000.0;
    int builtBandCount = -1;
    int builtOrderIndex = -1;
    std::atomic<bool> prepared { false };

    int currentDelay = 0;
    int previousDelay = 0;
    int crossfadeRemaining = 0;
    int crossfadeLength = 0;

    int lookAheadCapacity = 1;
    std::array<int, maxChannels> writeIndex {};
    std::array<int, maxChannels> tailRemaining {};
    // One look-ahead line per channel: frames of the ten band samples of one instant.
    std::array<std::vector<float>, maxChannels> lookAheadRing;
    // How many samples right behind the write position hold what was written since the last reset
    // (or zeros), per band: a read reaching further first zeroes the gap.
    std::array<std::array<int, maxBands>, maxChannels> lookAheadClean {};
    // While a channel rests its lines stand still. Only the closing stretch its tail flushed (at most
    // what it processed since its last input above the silence level) stands for the silence of the
    // rest; a read reaching further after the rest (a longer look-ahead) must find silence there,
    // not what was played before.
    std::array<int, maxChannels> quietRun {};
    std::array<int, maxChannels> restSpan {};

    // The active channels' crossover sections side by side for a block (the channel's slot in the
    // block's active list is the lane), and the stretch of samples split ahead of the dynamics.
    kernels::SplitLanes splitLanes {};
    kernels::SplitBuffers splitBuffers {};
    kernels::BandBlock bandBlock {};

    // One alignment line per channel: frames of sixteen lanes, one per band. A band's sample is
    // written its whole delay ahead of the shared position, so that the frame at the position holds
    // every band's sample of its own delay. `bandDelayClean` counts, per band, the samples it has
    // written since the last reset.
    int bandDelayCapacity = 1;
    std::array<int, maxChannels> alignIndex {};
    std::array<std::vector<float>, maxChannels> bandDelayRing;
    std::array<std::array<int, maxBands>, maxChannels> bandDelayClean {};
};

// Zeroes the samples between `clean` and `needed` positions behind `writePos` in a ring of `size`
// samples, so that every read up to `needed` behind finds fresh data or silence.
void clearRingGap (float* ring, int size, int writePos, int& clean, int needed) noexcept;

// The same for one column of a ring of `frames` frames of `stride` floats.
void clearColumnGap (float* ring, int frames, int stride, int column, int writePos, int& clean, int needed) noexcept;
} // namespace brisquel
