#pragma once

// The band processing as it was first written: one sample of one band at a time, in plain scalar
// arithmetic. Kept for the tests only, as the measure the processing in use is held against.

#include "MultibandDynamics.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <vector>

namespace brisquel::reference
{
class ReferenceDynamics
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

    ReferenceDynamics();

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
    void setCapacitiesFor (double sampleRate) noexcept;
    void updateBandDerivedData() noexcept;
    int lookAheadSamplesFor (const ParameterSnapshot& snapshot) const noexcept;

    std::array<std::array<CrossoverFilterSet, maxCrossovers>, maxChannels> crossoverFilters {};
    std::array<SectionCoefficients, maxCrossovers> lowPassCoefficients {};
    std::array<SectionCoefficients, maxCrossovers> highPassCoefficients {};

    std::array<std::array<float, maxBands>, maxChannels> peakEnv {};
    std::array<std::array<float, maxBands>, maxChannels> meanSquare {};
    std::array<std::array<float, maxBands>, maxChannels> gainStateDb {};
    std::array<std::array<int, maxBands>, maxChannels> holdCounter {};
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
    std::array<std::array<std::vector<float>, maxBands>, maxChannels> lookAheadRing;
    // How many samples right behind the write position hold what was written since the last reset
    // (or zeros): a read reaching further first zeroes the gap.
    std::array<std::array<int, maxBands>, maxChannels> lookAheadClean {};
    // While a channel rests its lines stand still. Only the closing stretch its tail flushed (at most
    // what it processed since its last input above the silence level) stands for the silence of the
    // rest; a read reaching further after the rest (a longer look-ahead) must find silence there,
    // not what was played before.
    std::array<int, maxChannels> quietRun {};
    std::array<int, maxChannels> restSpan {};

    // During a block, the running crossover sections of the active channels side by side (the
    // channel's slot in the block's active list is the lane), so that one sample of every active
    // channel passes each section together.
    struct LaneSections
    {
        std::array<float, maxChannels> s1 {}, s2 {};
    };
    std::array<std::array<std::array<LaneSections, 2>, maxStages>, maxCrossovers> laneSections {};

    int bandDelayCapacity = 1;
    std::array<std::array<int, maxBands>, maxChannels> bandDelayWriteIndex {};
    std::array<std::array<std::vector<float>, maxBands>, maxChannels> bandDelayRing;
    std::array<std::array<int, maxBands>, maxChannels> bandDelayClean {};
};
} // namespace brisquel::reference
