/*
 * Splits each channel into up to maxBands bands with cascaded crossover sections, compresses every
 * band with its own detector and gain computer, delays bands by fractional amounts to line up
 * their phase, and passes look-ahead through per-band delay rings. prepare sizes the rings and
 * derives crossover, centre-frequency and alignment data. applyParameters caches a snapshot and
 * starts a crossfade when the look-ahead changes. process then walks a BlockPlan through a fixed
 * sequence of helpers that fill bandBlock, splitLanes and splitBuffers before kernels::splitBands
 * and kernels::runDynamics do the per-sample work. Rings are never wiped on reset: per-band clean
 * counts record how much lies behind each write position, and the gap clearers zero the rest
 * before any read reaches it.
 */
#include "MultibandDynamics.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brisquel
{
namespace
{
// Threshold offsets per band in dB, band 0 (lowest) first.
constexpr std::array<float, maxBands> thresholdOffsetPeakDbByBand { -0.5f, -3.5f, -3.0f, -1.0f, -1.0f, 1.0f, 1.0f, 2.5f, 2.5f, 5.0f };
// Chosen instead of the peak offsets when the snapshot's detectorMode is 1; computeBandThresholds
// adds one entry per band.
constexpr std::array<float, maxBands> thresholdOffsetRmsDbByBand { 4.0f, -1.0f, 0.0f, -1.0f, -1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 4.5f };

// Phase of each band at its centre, in degrees; the alignment delays are derived from it.
constexpr std::array<float, maxBands> bandPhaseTable { -140.0f, -130.0f, -110.0f, -110.0f, -100.0f, -100.0f, -90.0f, -60.0f, 0.0f, 0.0f };

// Covers -120 dB to +72 dB in 0.05 dB steps: index 3840 gives -120 + 192 = 72.
constexpr int dbTableSize = 3841;

// Built on the first call as a function-local static; prepare calls it so the first audio block
// does not pay for the build.
const float* dbTable() noexcept
{
    static const std::array<float, dbTableSize> lut = [] {
        std::array<float, dbTableSize> table {};
        for (int i = 0; i < dbTableSize; ++i)
        {
            // Level is 0.05 * i - 120, e.g. i = 2280 gives -6 dB and a gain of about 0.501.
            const float level = std::fma (0.05f, (float) i, -120.0f);
            // Entries below about -100 dB are exactly zero gain, so very low levels silence rather
            // than leave a residue.
            table[(size_t) i] = level <= -100.0f ? 0.0f : std::pow (10.0f, level / 20.0f);
        }
        return table;
    }();
    return lut.data();
}

inline float lookupDbToGain (const float* lut, float db) noexcept
{
    // At or above +72 dB the last entry is returned, about 3981 (10^(72/20)).
    if (db >= 72.0f)
        return lut[dbTableSize - 1];
    // Written as a negated comparison so NaN lands here too and yields zero gain, like anything at
    // or below -120 dB.
    if (! (db > -120.0f))
        return lut[0];
    // Fractional index into the table, e.g. -6.01 dB gives x = 2279.8, so the result lies 80% of
    // the way from entry 2279 to 2280.
    const float x = (db + 120.0f) / 0.05f;
    // Capping at size - 2 keeps i + 1 inside the table.
    const int i = std::clamp ((int) x, 0, dbTableSize - 2);
    return lut[i] + (lut[i + 1] - lut[i]) * (x - (float) i);
}

inline float levelToDb (float level) noexcept
{
    // Flooring the level at 1e-8 makes zero or negative input give -160 dB instead of -inf or NaN;
    // the result never drops below -160.
    return std::max (20.0f * std::log10 (std::max (level, 1.0e-8f)), -160.0f);
}

// One second-order section applied to one sample of each of `lanes` channels (transposed direct
// form II, the same arithmetic as SectionState::process).
inline void runSectionLanes (float* __restrict values, float* __restrict s1, float* __restrict s2,
                             const SectionCoefficients& c, int lanes) noexcept
{
    const float b0 = c.b0, b1 = c.b1, b2 = c.b2, a1 = c.a1, a2 = c.a2;
    for (int a = 0; a < lanes; ++a)
    {
        const float x = values[a];
        // The a terms are subtracted, so a1 and a2 must already be divided by a0, as
        // updateCrossovers stores them.
        const float y = (b0 * x) + s1[a];
        s1[a] = (b1 * x) - (a1 * y) + s2[a];
        s2[a] = (b2 * x) - (a2 * y);
        values[a] = y;
    }
}

template <typename Array2D, typename Value>
void fill2D (Array2D& array, Value value) noexcept
{
    for (auto& row : array)
        row.fill (value);
}
} // namespace

// Same clamping and interpolation as the internal lookup, against the shared table.
float fastDbToGain (float db) noexcept
{
    return lookupDbToGain (dbTable(), db);
}

// `clean` counts the slots directly behind writePos that are known written or zero; the older part
// of the first `needed` slots is zeroed, wrapping, and clean rises to needed. Example: size 10,
// writePos 3, clean 2, needed 5 zeros slots 8, 9 and 0.
void clearRingGap (float* ring, int size, int writePos, int& clean, int needed) noexcept
{
    // Capping at size - 1 keeps the span from reaching the slot at writePos itself.
    needed = std::min (needed, size - 1);
    if (needed <= clean || ring == nullptr || size < 1)
        return;

    int from = writePos - needed;
    if (from < 0)
        from += size;
    // A negative clean count is treated as zero.
    const int count = needed - std::max (clean, 0);
    // The span is split where it wraps past the end of the ring.
    const int first = std::min (count, size - from);
    std::memset (ring + from, 0, sizeof (float) * (size_t) first);
    if (count > first)
        std::memset (ring, 0, sizeof (float) * (size_t) (count - first));
    clean = needed;
}

// Same bookkeeping as clearRingGap, but for one column of an interleaved ring of `frames` frames
// with `stride` floats each; writePos and clean count frames.
void clearColumnGap (float* ring, int frames, int stride, int column, int writePos, int& clean, int needed) noexcept
{
    needed = std::min (needed, frames - 1);
    if (needed <= clean || ring == nullptr || frames < 1)
        return;

    int frame = writePos - needed;
    if (frame < 0)
        frame += frames;
    // Column elements are not contiguous, so they are zeroed one frame at a time.
    for (int count = needed - std::max (clean, 0); count > 0; --count)
    {
        ring[(size_t) frame * (size_t) stride + (size_t) column] = 0.0f;
        if (++frame >= frames)
            frame = 0;
    }
    clean = needed;
}

MultibandDynamics::MultibandDynamics()
{
    bandPhaseDegrees = bandPhaseTable;

    // Until prepared, the bands are laid out for 48 kHz (nothing is allocated), so that the latency
    // is known before the first preparation.
    setCapacitiesFor (currentSampleRate);
    // Builds crossover and alignment data so latencyFor can answer before prepare.
    updateCrossovers();
}

void MultibandDynamics::setCapacitiesFor (double sampleRate) noexcept
{
    // Rates at or below 1 Hz fall back to 48000.
    currentSampleRate = sampleRate > 1.0 ? sampleRate : 48000.0;
    // One second of look-ahead plus one frame: 48001 frames at 48 kHz, allowing delays up to
    // 48000.
    lookAheadCapacity = std::max ((int) std::ceil (currentSampleRate), 1) + 1;
    // 50 ms plus four frames for band alignment, 2404 frames at 48 kHz; updateBandDerivedData
    // keeps each band delay two frames short of this.
    bandDelayCapacity = std::max ((int) std::ceil (0.05 * currentSampleRate), -2) + 4;
}

// Number of cascaded sections per crossover filter for an order index; out-of-range indices get 2.
int MultibandDynamics::stageCountFor (int orderIndex) noexcept
{
    constexpr std::array<int, 4> stages { 1, 1, 2, 4 };
    return orderIndex >= 0 && orderIndex < 4 ? stages[(size_t) orderIndex] : 2;
}

int MultibandDynamics::getActiveBandCount() const noexcept
{
    return std::clamp (numBands, 1, maxBands);
}

void MultibandDynamics::prepare (double sampleRate)
{
    // Cleared before reallocating: a process call that sees the flag cleared writes silence
    // instead of touching the rings.
    prepared.store (false, std::memory_order_release);

    setCapacitiesFor (sampleRate);

    // Each look-ahead frame holds kernels::lookAheadStride floats, each alignment frame
    // kernels::bandLanes floats.
    for (auto& ring : lookAheadRing)
        ring.assign ((size_t) lookAheadCapacity * kernels::lookAheadStride, 0.0f);
    for (auto& ring : bandDelayRing)
        ring.assign ((size_t) bandDelayCapacity * kernels::bandLanes, 0.0f);

    // A delay of the previous rate may not fit the new lines; the lines start out silent, so there is
    // nothing to fade from either.
    currentDelay = std::clamp (currentDelay, 0, lookAheadCapacity - 1);
    dropCrossfade();

    // -1 marks no layout as built; updateCrossovers records the layout it actually builds.
    builtBandCount = -1;
    builtOrderIndex = -1;
    updateCrossovers();
    // reset sets every clean count to zero, so the fills below must follow it.
    reset();

    // Freshly allocated lines are silent all the way round.
    fill2D (lookAheadClean, lookAheadCapacity);
    fill2D (bandDelayClean, bandDelayCapacity);

    // Builds the decibel table here rather than in the first block.
    (void) dbTable();

    prepared.store (true, std::memory_order_release);
}

// Milliseconds to whole samples, e.g. 5 ms at 48 kHz gives 240; 2000 ms is capped at capacity - 1
// (48000). Disabled or non-finite look-ahead gives 0.
int MultibandDynamics::lookAheadSamplesFor (const ParameterSnapshot& snapshot) const noexcept
{
    if (! snapshot.lookAheadEnabled || ! std::isfinite (snapshot.lookAhead))
        return 0;
    const double samples = std::round ((double) snapshot.lookAhead * 0.001 * currentSampleRate);
    const double limited = std::clamp (samples, 0.0, (double) std::max (lookAheadCapacity - 1, 0));
    return (int) limited;
}

int MultibandDynamics::latencyFor (const ParameterSnapshot& snapshot) const noexcept
{
    // Alignment latency plus look-ahead; both must match what process delays the signal by.
    return bandDelayLatency.load (std::memory_order_relaxed) + lookAheadSamplesFor (snapshot);
}

// Caches the snapshot and mute flags for the next block; band layout is rebuilt only by
// updateCrossovers, which in this file runs from the constructor and prepare.
void MultibandDynamics::applyParameters (const ParameterSnapshot& snapshot, const std::array<bool, maxBands>& muted) noexcept
{
    paramCache = snapshot;
    bandMuted = muted;

    const int delay = lookAheadSamplesFor (snapshot);
    if (delay != currentDelay)
    {
        const int old = currentDelay;
        previousDelay = old;
        currentDelay = delay;
        // Fade length follows the jump: 240 to 0 fades over 240 samples, 10 to 0 over the minimum
        // 64, a jump of 48000 over the maximum 4096. previousDelay takes whatever currentDelay
        // held, so a change mid-fade starts from the latest target.
        crossfadeLength = crossfadeRemaining = std::clamp (std::abs (delay - old), 64, 4096);
    }

    // Set on every call regardless of the snapshot: all maxBands bands and order index 2, two
    // sections per filter.
    numBands = maxBands;
    crossoverOrderIndex = 2;
}

void MultibandDynamics::dropCrossfade() noexcept
{
    // With old and new delay equal and no count left, planDelays sees no fade.
    previousDelay = currentDelay;
    crossfadeRemaining = 0;
}

void MultibandDynamics::updateCrossovers() noexcept
{
    const int bands = std::clamp (numBands, 1, maxBands);
    const int stages = stageCountFor (crossoverOrderIndex);
    const float fs = (float) currentSampleRate;
    // Sections at or above half the rate are unstable; keep every crossover clear of it.
    const float highest = 0.45f * fs;

    for (int i = 0; i < maxCrossovers; ++i)
    {
        // Crossovers are spaced evenly in octaves over ten octaves from 20 Hz: with ten bands,
        // crossover i sits at 20 * 2^(i + 1), i.e. 40, 80, ... 10240 Hz. Slots past the active
        // crossovers get 1000 Hz.
        float f = i < bands - 1 ? 20.0f * std::exp2 ((10.0f / (float) bands) * (float) (i + 1)) : 1000.0f;
        // At 48 kHz the cap is 21600 Hz; at 22.05 kHz it is about 9922 Hz.
        f = std::min (f, highest);
        crossoverFrequencies[(size_t) i] = f;

        // JUCE returns b0, b1, b2, a0, a1, a2 for a second-order section with its default Q.
        const auto lp = juce::dsp::IIR::ArrayCoefficients<float>::makeLowPass (currentSampleRate, f);
        const auto hp = juce::dsp::IIR::ArrayCoefficients<float>::makeHighPass (currentSampleRate, f);
        // Dividing by a0 stores normalised b0, b1, b2, a1, a2, matching the transposed direct form
        // II arithmetic, which assumes a0 is 1.
        const float lpNorm = 1.0f / lp[3];
        const float hpNorm = 1.0f / hp[3];
        lowPassCoefficients[(size_t) i] = { lp[0] * lpNorm, lp[1] * lpNorm, lp[2] * lpNorm, lp[4] * lpNorm, lp[5] * lpNorm };
        highPassCoefficients[(size_t) i] = { hp[0] * hpNorm, hp[1] * hpNorm, hp[2] * hpNorm, hp[4] * hpNorm, hp[5] * hpNorm };
    }

    // Stages that do not run hold no state; the running ones keep theirs.
    for (auto& channel : crossoverFilters)
        for (auto& set : channel)
            for (int k = stages; k < maxStages; ++k)
            {
                // Stages past the active count are cleared, so switching to a higher order starts
                // them from rest.
                set.lowPass[(size_t) k].reset();
                set.highPass[(size_t) k].reset();
            }

    builtBandCount = numBands;
    builtOrderIndex = crossoverOrderIndex;
    // Centre frequencies and delays depend on the crossovers just computed, so this must run after
    // them.
    updateBandDerivedData();
}

void MultibandDynamics::updateBandDerivedData() noexcept
{
    const int bands = std::clamp (numBands, 1, maxBands);
    const float fs = (float) currentSampleRate;

    std::array<float, maxBands + 1> edges {};
    edges[0] = 20.0f;
    for (int k = 1; k < maxBands; ++k)
        edges[(size_t) k] = crossoverFrequencies[(size_t) k - 1];
    edges[maxBands] = 20000.0f;
    // The edge after the last active band is forced to 20 kHz, so the top active band spans up to
    // 20 kHz whatever the unused slots hold.
    edges[(size_t) bands] = 20000.0f;

    for (int i = 0; i < maxBands; ++i)
        bandCentreFrequencies[(size_t) i] = std::sqrt (std::max (edges[(size_t) i], 20.0f) * std::max (edges[(size_t) i + 1], 20.0f));

    // Two frames short of the alignment capacity, 2402 at 48 kHz.
    const float longest = (float) (std::max (bandDelayCapacity, 3) - 2);
    float largest = 0.0f;
    for (int i = 0; i < maxBands; ++i)
    {
        const auto b = (size_t) i;
        float d = 0.0f;
        if (i < bands)
        {
            // Delay is the share of one period at the band centre given by its phase: band 0 at 48
            // kHz is 140/360 * 48000/28.3 ≈ 660 samples, and band 7 (-60 degrees, centre ≈ 7241
            // Hz) ≈ 1.1. Positive phases would clamp to 0.
            d = std::max ((bandPhaseDegrees[b] / -360.0f) * (fs / std::max (bandCentreFrequencies[b], 20.0f)), 0.0f);
            d = std::min (d, longest);
        }
        bandDelaySamples[b] = d;
        // The whole and fractional parts drive the interpolated read; bands with 0 degrees get no
        // delay and are marked inactive.
        bandDelayWhole[b] = (int) d;
        bandDelayFraction[b] = d - (float) bandDelayWhole[b];
        bandDelayActive[b] = d > 1.0e-6f;
        largest = std::max (largest, d);
    }
    maxBandDelay = largest;
    // Rounds the longest band delay up: about 660 samples at 48 kHz with ten bands.
    bandDelayLatency.store (std::max ((int) std::ceil (maxBandDelay), 0), std::memory_order_relaxed);
}

std::array<float, maxBands> MultibandDynamics::computeBandThresholds (const ParameterSnapshot& snapshot) const noexcept
{
    const int bands = std::clamp (numBands, 1, maxBands);
    // More bands lower every threshold: ten bands gives -3.01 dB, five gives 0, one gives +6.99.
    const float countTerm = 10.0f * std::log10 (5.0f / (float) bands);
    const auto& offsets = snapshot.detectorMode == 1 ? thresholdOffsetRmsDbByBand : thresholdOffsetPeakDbByBand;

    std::array<float, maxBands> thresholds {};
    for (int b = 0; b < bands; ++b)
    {
        const float centre = bandCentreFrequencies[(size_t) b];
        // Centres at or below 20 Hz are treated as 20 Hz.
        const float x = centre > 20.0f ? centre / 1000.0f : 0.02f;
        // The tilt term is zero at 1 kHz; with tilt 0, band 0 at 28.3 Hz gets 2.5 * log2(0.0283) ≈
        // -12.9 dB on top of the other terms.
        thresholds[(size_t) b] = snapshot.threshold + countTerm + (2.5f - snapshot.tilt) * std::log2 (x) + offsets[(size_t) b];
    }
    // Entries for bands past the active count stay at 0.
    return thresholds;
}

void MultibandDynamics::reset() noexcept
{
    for (auto& channel : crossoverFilters)
        for (auto& set : channel)
        {
            for (auto& s : set.lowPass)
                s.reset();
            for (auto& s : set.highPass)
                s.reset();
        }

    // Detector, envelope, gain and hold state for every channel and band go back to zero.
    bandState = {};
    fill2D (blockGainReductionDb, 0.0f);
    // Write positions restart at frame 0, which is why the clean counts below must drop to zero
    // too.
    writeIndex.fill (0);
    tailRemaining.fill (0);
    quietRun.fill (0);
    restSpan.fill (0);
    alignIndex.fill (0);

    // The lines are not wiped here (a second of look-ahead on every band is tens of megabytes):
    // what a delay reads behind the restarted write positions is zeroed before it is read.
    fill2D (lookAheadClean, 0);
    fill2D (bandDelayClean, 0);
}

MultibandDynamics::BlockResult MultibandDynamics::process (float* const* channels, int numChannels, int numSamples,
                                                           const std::array<bool, maxBands>& preview, bool collectMeters) noexcept
{
    // Channels past maxChannels are left untouched.
    const int numCh = std::clamp (numChannels, 0, maxChannels);
    const int n = std::max (numSamples, 0);

    if (! isPrepared())
    {
        // Before prepare, or while preparing, the output is silence.
        for (int c = 0; c < numCh; ++c)
            if (channels[c] != nullptr)
                std::fill (channels[c], channels[c] + n, 0.0f);
        return BlockResult::silent;
    }

    BlockPlan plan;
    plan.numSamples = n;
    plan.bands = std::clamp (numBands, 1, maxBands);
    plan.stages = stageCountFor (crossoverOrderIndex);

    // Meters are cleared only when they will be collected this block.
    if (collectMeters)
        fill2D (blockGainReductionDb, 0.0f);

    // Roles first: findActiveChannels only checks state for plan.bands bands, and later steps read
    // plan.runs.
    planBandRoles (plan, preview);
    // When nothing is active the channels have already been zeroed; filter state and the crossfade
    // count stay where they were.
    if (! findActiveChannels (plan, channels, numCh))
        return BlockResult::silent;
    planDelays (plan);

    // Needs plan.lookAheadReach from planDelays, and must zero stale frames before any kernel
    // reads them.
    clearUnwrittenSpans (plan);
    clearIdleBands (plan);
    loadSplitLanes (plan);

    setBlockConstants (plan, collectMeters);
    setBandLanes (plan);
    setChannelSlots (plan, channels, collectMeters);

    if (! runStretches (plan))
    {
        // A non-finite value throws away all detector and filter state so the next block starts
        // from rest.
        reset();
        return BlockResult::nonFinite;
    }
    // The kernel advanced the fade count in its own copy; writing it back lets the next block
    // continue the fade.
    crossfadeRemaining = bandBlock.crossfadeRemaining;

    finishChannels (plan, collectMeters);
    return BlockResult::processed;
}

// A band runs unless it is muted without preview; a muted band is never heard.
void MultibandDynamics::planBandRoles (BlockPlan& plan, const std::array<bool, maxBands>& preview) const noexcept
{
    for (int b = 0; b < plan.bands; ++b)
    {
        // Preview lets a muted band run (for listening) while it stays out of the audible sum.
        plan.runs[(size_t) b] = ! bandMuted[(size_t) b] || preview[(size_t) b];
        plan.audible[(size_t) b] = ! bandMuted[(size_t) b];
    }
}

// Active channels: still sounding, still settling, or fed something other than silence (a value
// that is not a number counts as signal, so that it cannot slip through unseen). The others are
// silenced here. Returns false when no channel is active.
bool MultibandDynamics::findActiveChannels (BlockPlan& plan, float* const* channels, int numChannels) noexcept
{
    const int n = plan.numSamples;
    int numActive = 0;
    for (int c = 0; c < numChannels; ++c)
    {
        float* data = channels[c];
        if (data == nullptr)
            continue;
        const auto ch = (size_t) c;
        // A channel still draining its delay lines (tailRemaining) stays active.
        bool isActive = tailRemaining[ch] > 0;
        for (int b = 0; b < plan.bands && ! isActive; ++b)
        {
            const auto bi = (size_t) b;
            isActive = std::abs (bandState.peakEnv[ch][bi]) > 1.0e-5f || std::abs (bandState.meanSquare[ch][bi]) > 1.0e-5f
                    || std::abs (bandState.gainDb[ch][bi]) > 1.0e-5f || bandState.hold[ch][bi] > 0;
        }
        for (int i = 0; i < n && ! isActive; ++i)
            isActive = ! (std::abs (data[i]) <= 1.0e-6f);

        if (isActive)
        {
            plan.active[(size_t) numActive++] = c;
        }
        else
        {
            std::fill (data, data + n, 0.0f);
            // The write positions of a silenced channel do not move, so each clean count is
            // lowered to restSpan, the quiet span finishChannels kept for it.
            for (auto& clean : lookAheadClean[ch])
                clean = std::min (clean, restSpan[ch]);
        }
    }
    plan.numActive = numActive;
    // Lanes run in groups of 8 when few channels are active, otherwise across kernels::channels.
    plan.laneEnd = numActive <= 8 ? 8 : kernels::channels;
    return numActive > 0;
}

void MultibandDynamics::planDelays (BlockPlan& plan) const noexcept
{
    const int L = lookAheadCapacity;
    // Frames the output keeps going after the input stops: the look-ahead, or the longest band
    // delay plus one, e.g. max(240, 661) = 661 at 48 kHz.
    plan.tail = std::max (currentDelay, (int) std::ceil (maxBandDelay) + 1);
    plan.newDelay = std::clamp (currentDelay, 0, L - 1);
    plan.oldDelay = std::clamp (previousDelay, 0, L - 1);
    // A fade runs only while frames remain, the length is positive and the two delays differ.
    plan.fading = crossfadeRemaining > 0 && crossfadeLength >= 1 && previousDelay != currentDelay;
    // During a fade reads reach back as far as the longer of the two delays.
    plan.lookAheadReach = std::max (plan.newDelay, plan.fading ? plan.oldDelay : 0);
}

// Zero whatever a read could reach that was not written since the last reset. A band that sits out
// this block leaves its lines behind the moving write position.
void MultibandDynamics::clearUnwrittenSpans (const BlockPlan& plan) noexcept
{
    const int L = lookAheadCapacity;
    const int C = bandDelayCapacity;
    const int bands = plan.bands;
    const int lookAheadReach = plan.lookAheadReach;
    auto& blk = bandBlock;
    for (int a = 0; a < plan.numActive; ++a)
    {
        const auto ch = (size_t) plan.active[(size_t) a];
        float* lookAhead = lookAheadRing[ch].data();
        float* align = bandDelayRing[ch].data();
        blk.lookAhead[a] = lookAhead;
        blk.align[a] = align;

        // Usually every band of a channel has the same history: then whole frames are cleared.
        bool uniform = true;
        for (int b = 0; b < bands; ++b)
            uniform = uniform && plan.runs[(size_t) b] && lookAheadClean[ch][(size_t) b] == lookAheadClean[ch][0];
        // The fast path treats the interleaved ring as one flat array of L * stride floats and
        // clears whole frames at once.
        if (uniform && bands == maxBands)
        {
            constexpr int stride = kernels::lookAheadStride;
            // Frame counts are scaled to floats for clearRingGap and scaled back afterwards for
            // every band.
            int clean = std::max (lookAheadClean[ch][0], 0) * stride;
            clearRingGap (lookAhead, L * stride, writeIndex[ch] * stride, clean, std::min (lookAheadReach, L - 1) * stride);
            lookAheadClean[ch].fill (clean / stride);
        }

        for (int b = 0; b < bands; ++b)
        {
            const auto bi = (size_t) b;
            if (plan.runs[bi])
            {
                // Per-band column clearing; it does nothing when the fast path already covered the
                // reach.
                clearColumnGap (lookAhead, L, kernels::lookAheadStride, b, writeIndex[ch], lookAheadClean[ch][bi], lookAheadReach);

                // The alignment reads the frames from one behind the position to its whole delay ahead.
                const int needed = std::min (bandDelayActive[bi] ? bandDelayWhole[bi] + 1 : 0, C - 1);
                int& clean = bandDelayClean[ch][bi];
                if (needed > clean)
                {
                    // Unlike clearColumnGap, this zeroes forward from one frame behind alignIndex,
                    // wrapping at C.
                    int frame = alignIndex[ch] - 1;
                    if (frame < 0)
                        frame += C;
                    for (int count = needed - std::max (clean, 0); count > 0; --count)
                    {
                        align[(size_t) frame * kernels::bandLanes + bi] = 0.0f;
                        if (++frame >= C)
                            frame = 0;
                    }
                    clean = needed;
                }
            }
            else
            {
                // A band sitting out loses its clean span, so its lines are cleared again before
                // it next runs.
                lookAheadClean[ch][bi] = 0;
                bandDelayClean[ch][bi] = 0;
            }
        }
    }
}

// A band that sits out this block holds no detector or gain state.
void MultibandDynamics::clearIdleBands (const BlockPlan& plan) noexcept
{
    for (int a = 0; a < plan.numActive; ++a)
    {
        // Only active channels are cleared; silenced channels keep their state.
        const auto ch = (size_t) plan.active[(size_t) a];
        for (int b = 0; b < plan.bands; ++b)
            if (! plan.runs[(size_t) b])
            {
                bandState.peakEnv[ch][b] = 0.0f;
                bandState.meanSquare[ch][b] = 0.0f;
                bandState.gainDb[ch][b] = 0.0f;
                bandState.hold[ch][b] = 0;
            }
    }
}

// The active channels' crossover sections move into lanes for the block; lanes beyond them run on
// silence.
void MultibandDynamics::loadSplitLanes (const BlockPlan& plan) noexcept
{
    // One band has no crossovers, so nothing is loaded.
    const int crossovers = plan.bands - 1;
    for (int k = 0; k < crossovers; ++k)
        for (int st = 0; st < plan.stages; ++st)
            for (int a = 0; a < plan.laneEnd; ++a)
            {
                const bool used = a < plan.numActive;
                // Unused lanes refer to channel 0 only to form a reference; zeros are stored
                // instead of its values.
                const auto& set = crossoverFilters[used ? (size_t) plan.active[(size_t) a] : 0][(size_t) k];
                splitLanes.s1[k][st][0][a] = used ? set.lowPass[(size_t) st].s1 : 0.0f;
                splitLanes.s2[k][st][0][a] = used ? set.lowPass[(size_t) st].s2 : 0.0f;
                splitLanes.s1[k][st][1][a] = used ? set.highPass[(size_t) st].s1 : 0.0f;
                splitLanes.s2[k][st][1][a] = used ? set.highPass[(size_t) st].s2 : 0.0f;
            }
}

// The block's constants for the dynamics: detector, gain computer and smoothing coefficients, the
// channel link, the makeup gain and the look-ahead's delays.
void MultibandDynamics::setBlockConstants (const BlockPlan& plan, bool collectMeters) noexcept
{
    const auto& p = paramCache;
    const float fs = (float) currentSampleRate;
    // Milliseconds to samples, at least one: a 10 ms attack at 48 kHz is 480 samples, so yA =
    // exp(-1/480) ≈ 0.9979.
    const float attackSamples = std::max (p.attack * 0.001f * fs, 1.0f);
    const float releaseSamples = std::max (p.release * 0.001f * fs, 1.0f);
    // 18 ms of peak decay, 864 samples at 48 kHz.
    const float peakDecay = 0.018f * fs;
    const auto rmsCoefficient = [fs] (float ms) {
        // Times are floored at 0.01 ms; a window shorter than one sample gets the coefficient
        // e^-1.
        const float t = (ms > 0.01f ? ms : 0.01f) * 0.001f;
        return t * fs > 1.0f ? std::exp (-1.0f / (t * fs)) : std::exp (-1.0f);
    };
    // Percent to a 0..1 fraction; below 1e-4 linking is off, and at 0.9999 or above it counts as
    // full.
    const float link = std::clamp (p.channelLink * 0.01f, 0.0f, 1.0f);
    const bool linkOn = link > 1.0e-4f;
    const float* lut = dbTable();

    auto& blk = bandBlock;
    blk.yP = peakDecay > 1.0f ? std::exp (-1.0f / peakDecay) : std::exp (-1.0f);
    blk.yA = std::exp (-1.0f / attackSamples);
    blk.yR = std::exp (-1.0f / releaseSamples);
    blk.yRA = rmsCoefficient (p.attack);
    blk.yRR = rmsCoefficient (p.release);
    blk.aStep = 10.0f / attackSamples;
    blk.rStep = 10.0f / releaseSamples;
    blk.link = link;
    // Ratio 4 gives slope 0.75; a ratio of 1 or less gives 0, so no gain reduction.
    blk.slope = p.ratio > 1.0f ? 1.0f - 1.0f / p.ratio : 0.0f;
    blk.knee = p.knee;
    blk.halfKnee = p.knee * 0.5f;
    blk.makeupGain = lookupDbToGain (lut, p.makeup);
    // Hold in whole samples, e.g. 5 ms at 48 kHz gives 240.
    blk.holdSamples = std::max ((int) std::round (p.hold * 0.001f * fs), 0);
    blk.rmsMode = p.detectorMode == 1;
    blk.logAttack = p.attackMode == 1;
    blk.logRelease = p.curveMode == 1;
    blk.linkOn = linkOn;
    blk.linkFull = linkOn && link >= 0.9999f;
    blk.fading = plan.fading;
    blk.collectMeters = collectMeters;
    blk.newDelay = plan.newDelay;
    blk.oldDelay = plan.oldDelay;
    blk.lookAheadCapacity = lookAheadCapacity;
    blk.alignCapacity = bandDelayCapacity;
    blk.tail = plan.tail;
    // The kernel counts down this copy; process writes it back after the block.
    blk.crossfadeRemaining = crossfadeRemaining;
    blk.crossfadeLength = crossfadeLength;
    blk.dbTable = lut;
}

// The per-band values in lanes: thresholds, which bands run, their alignment, the bands summed, and
// the delayed bands' writes into the alignment lines.
void MultibandDynamics::setBandLanes (const BlockPlan& plan) noexcept
{
    const int bands = plan.bands;
    const auto thresholds = computeBandThresholds (paramCache);
    auto& blk = bandBlock;
    blk.numBands = bands;
    blk.numAudible = 0;
    for (int b = 0; b < kernels::bandLanes; ++b)
    {
        const auto bi = (size_t) b;
        const bool inUse = b < bands;
        blk.threshold[b] = inUse ? thresholds[bi] : 0.0f;
        // Lane flags are -1 (all bits set) or 0, for use as masks; lanes past the active band
        // count are off.
        blk.runs[b] = inUse && plan.runs[bi] ? -1 : 0;
        blk.alignActive[b] = inUse && bandDelayActive[bi] ? -1 : 0;
        const float f = inUse ? bandDelayFraction[bi] : 0.0f;
        blk.alignFraction[b] = f;
        // Weights for the fractional read: fraction 0.3 gives 0.7 of one frame and 0.3 of the
        // next.
        blk.alignKeep[b] = 1.0f - f;
        blk.alignInterpolates[b] = f > 1.0e-6f ? -1 : 0;
        if (inUse && plan.audible[bi])
            blk.audible[blk.numAudible++] = b;
    }
    blk.numAlignWrites = 0;
    for (int b = 0; b < bands; ++b)
        if (plan.runs[(size_t) b] && bandDelayActive[(size_t) b])
        {
            blk.alignWriteBand[blk.numAlignWrites] = b;
            // Float offset of a band's write slot ahead of the alignment frame, e.g. band 0 with
            // whole delay 659 writes at 659 * bandLanes.
            blk.alignWriteOffset[blk.numAlignWrites++] = bandDelayWhole[(size_t) b] * kernels::bandLanes + b;
        }
}

// Per active slot, the channel, its data and its counters; the block's meters start from zero.
void MultibandDynamics::setChannelSlots (const BlockPlan& plan, float* const* channels, bool collectMeters) noexcept
{
    auto& blk = bandBlock;
    blk.numActive = plan.numActive;
    for (int a = 0; a < plan.numActive; ++a)
    {
        blk.channel[a] = plan.active[(size_t) a];
        blk.io[a] = channels[plan.active[(size_t) a]];
    }
    // The kernel updates these counters in place through the pointers.
    blk.writeIndex = writeIndex.data();
    blk.alignIndex = alignIndex.data();
    blk.tailRemaining = tailRemaining.data();
    blk.quietRun = quietRun.data();
    if (collectMeters)
        for (auto& row : bandState.reduction)
            std::fill (std::begin (row), std::end (row), 0.0f);
}

// Stretch by stretch: split every active channel, then run the dynamics sample by sample. Returns
// false when a value on the path is not finite.
bool MultibandDynamics::runStretches (const BlockPlan& plan) noexcept
{
    const auto& blk = bandBlock;
    const int n = plan.numSamples;
    const int numActive = plan.numActive;
    for (int pos = 0; pos < n; pos += kernels::chunk)
    {
        // The last stretch of a block may be shorter than kernels::chunk.
        const int count = std::min (kernels::chunk, n - pos);
        for (int i = 0; i < count; ++i)
        {
            // Samples are transposed into rows of lanes, one lane per active channel.
            auto& row = splitBuffers.rest[i];
            for (int a = 0; a < numActive; ++a)
                row[a] = blk.io[a][pos + i];
            // Lanes up to laneEnd past the active channels carry silence.
            for (int a = numActive; a < plan.laneEnd; ++a)
                row[a] = 0.0f;
        }
        kernels::splitBands (splitLanes, splitBuffers, lowPassCoefficients.data(), highPassCoefficients.data(), plan.bands,
                             plan.stages, numActive, count);
        // pos tells the kernel where this stretch sits in the channel buffers.
        if (! kernels::runDynamics (bandBlock, bandState, splitBuffers, pos, count))
            return false;
    }
    return true;
}

// The crossover sections leave their lanes, the lines count what they have written, and the
// block's meters are kept.
void MultibandDynamics::finishChannels (const BlockPlan& plan, bool collectMeters) noexcept
{
    const int L = lookAheadCapacity;
    const int C = bandDelayCapacity;
    const int n = plan.numSamples;
    const int crossovers = plan.bands - 1;
    for (int a = 0; a < plan.numActive; ++a)
    {
        const auto ch = (size_t) plan.active[(size_t) a];
        quietRun[ch] = std::min (quietRun[ch], L);
        // quietRun is capped at the ring length; restSpan, at most the tail, is what
        // findActiveChannels leaves clean if the channel goes silent.
        restSpan[ch] = std::min (quietRun[ch], plan.tail);
        auto& filters = crossoverFilters[ch];
        for (int k = 0; k < crossovers; ++k)
            for (int st = 0; st < plan.stages; ++st)
            {
                auto& set = filters[(size_t) k];
                set.lowPass[(size_t) st].s1 = splitLanes.s1[k][st][0][a];
                set.lowPass[(size_t) st].s2 = splitLanes.s2[k][st][0][a];
                set.highPass[(size_t) st].s1 = splitLanes.s1[k][st][1][a];
                set.highPass[(size_t) st].s2 = splitLanes.s2[k][st][1][a];
            }

        for (int b = 0; b < plan.bands; ++b)
        {
            const auto bi = (size_t) b;
            if (plan.runs[bi])
            {
                // Computed in long long so a huge block cannot overflow int; the count is capped
                // at the ring capacity.
                lookAheadClean[ch][bi] = (int) std::min ((long long) lookAheadClean[ch][bi] + n, (long long) L);
                bandDelayClean[ch][bi] = (int) std::min ((long long) bandDelayClean[ch][bi] + n, (long long) C);
            }
            if (collectMeters)
                blockGainReductionDb[bi][ch] = bandState.reduction[ch][bi];
        }
    }
}
} // namespace brisquel
