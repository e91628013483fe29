/*
 * Implements a multiband compressor that works on each active channel in place. A chain of
 * crossover sections splits the signal into bands. Each band then gets a peak or RMS level
 * detector, a gain computer with threshold, ratio and knee, a look-ahead ring and a fractional
 * alignment delay, and the gained bands are summed with make-up gain. prepare sizes the rings and
 * builds the crossovers and alignment delays; applyParameters stores the snapshot and mutes and
 * starts a look-ahead crossfade when the delay changes; process runs one block. Per-channel state
 * persists between blocks and is cleared by reset, which also runs when a non-finite value turns
 * up. Channels that are silent and settled are skipped, so the rings track how far back each line
 * is known to hold zeros.
 */
#include "ReferenceDynamics.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brisquel::reference
{
namespace
{
// Threshold offsets per band in dB, band 0 (lowest) first.
constexpr std::array<float, maxBands> thresholdOffsetPeakDbByBand { -0.5f, -3.5f, -3.0f, -1.0f, -1.0f, 1.0f, 1.0f, 2.5f, 2.5f, 5.0f };
constexpr std::array<float, maxBands> thresholdOffsetRmsDbByBand { 4.0f, -1.0f, 0.0f, -1.0f, -1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 4.5f };

// Phase of each band at its centre, in degrees; the alignment delays are derived from it.
constexpr std::array<float, maxBands> bandPhaseTable { -140.0f, -130.0f, -110.0f, -110.0f, -100.0f, -100.0f, -90.0f, -60.0f, 0.0f, 0.0f };

// Covers −120 dB to +72 dB in 0.05 dB steps: entry i holds the gain for −120 + 0.05·i dB, so entry
// 3840 is +72 dB.
constexpr int dbTableSize = 3841;

const float* dbTable() noexcept
{
    // Built once, on the first call, as a function-local static. Entries at or below −100 dB are
    // exactly zero, so very low gains mute rather than leave a residue.
    static const std::array<float, dbTableSize> lut = [] {
        std::array<float, dbTableSize> table {};
        for (int i = 0; i < dbTableSize; ++i)
        {
            const float level = std::fma (0.05f, (float) i, -120.0f);
            table[(size_t) i] = level <= -100.0f ? 0.0f : std::pow (10.0f, level / 20.0f);
        }
        return table;
    }();
    return lut.data();
}

// Interpolates linearly between neighbouring entries. Example: −6 dB gives x = 114 / 0.05 = 2280,
// an exact entry, 0.501187. At +72 dB or above the last entry (10^3.6) is returned. At or below
// −120 dB, and for NaN (whose comparison fails), entry 0 is returned, which is zero. The clamp
// keeps i + 1 inside the table.
inline float lookupDbToGain (const float* lut, float db) noexcept
{
    if (db >= 72.0f)
        return lut[dbTableSize - 1];
    if (! (db > -120.0f))
        return lut[0];
    const float x = (db + 120.0f) / 0.05f;
    const int i = std::clamp ((int) x, 0, dbTableSize - 2);
    return lut[i] + (lut[i + 1] - lut[i]) * (x - (float) i);
}

// Floors the level at 1e-8 so zero or negative input never reaches log10; the result is therefore
// never below −160 dB.
inline float levelToDb (float level) noexcept
{
    return std::max (20.0f * std::log10 (std::max (level, 1.0e-8f)), -160.0f);
}

// One second-order section applied to one sample of each of `lanes` channels (transposed direct
// form II, the same arithmetic as SectionState::process).
inline void runSectionLanes (float* __restrict values, float* __restrict s1, float* __restrict s2,
                             const SectionCoefficients& c, int lanes) noexcept
{
    // The coefficients are copied to locals once per call. s1 and s2 hold the two state values of
    // each lane and are updated in place.
    const float b0 = c.b0, b1 = c.b1, b2 = c.b2, a1 = c.a1, a2 = c.a2;
    for (int a = 0; a < lanes; ++a)
    {
        const float x = values[a];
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

ReferenceDynamics::ReferenceDynamics()
{
    // The phase table is copied into a member; updateBandDerivedData derives the alignment delays
    // from that member.
    bandPhaseDegrees = bandPhaseTable;

    // Until prepared, the bands are laid out for 48 kHz (nothing is allocated), so that the latency
    // is known before the first preparation.
    setCapacitiesFor (currentSampleRate);
    updateCrossovers();
}

// A rate of 1 Hz or less, including 0, falls back to 48 kHz. At 48 kHz the look-ahead ring holds
// 48001 samples, one second plus one, so a 48000-sample delay still reads a slot other than the
// one being written. The band-delay ring holds ceil(0.05·48000) + 4 = 2404 samples.
void ReferenceDynamics::setCapacitiesFor (double sampleRate) noexcept
{
    currentSampleRate = sampleRate > 1.0 ? sampleRate : 48000.0;
    lookAheadCapacity = std::max ((int) std::ceil (currentSampleRate), 1) + 1;
    bandDelayCapacity = std::max ((int) std::ceil (0.05 * currentSampleRate), -2) + 4;
}

// Maps the crossover order index to a count of second-order sections per side: indices 0 and 1
// give one, 2 gives two, 3 gives four, and anything out of range gives two.
int ReferenceDynamics::stageCountFor (int orderIndex) noexcept
{
    constexpr std::array<int, 4> stages { 1, 1, 2, 4 };
    return orderIndex >= 0 && orderIndex < 4 ? stages[(size_t) orderIndex] : 2;
}

int ReferenceDynamics::getActiveBandCount() const noexcept
{
    return std::clamp (numBands, 1, maxBands);
}

void ReferenceDynamics::prepare (double sampleRate)
{
    // The flag is cleared before any buffer changes and is set again only at the end, once every
    // ring is sized and the state is cleared.
    prepared.store (false, std::memory_order_release);

    setCapacitiesFor (sampleRate);

    // assign resizes and zero-fills, so the lines are reallocated even at an unchanged rate.
    for (auto& channel : lookAheadRing)
        for (auto& ring : channel)
            ring.assign ((size_t) lookAheadCapacity, 0.0f);
    for (auto& channel : bandDelayRing)
        for (auto& ring : channel)
            ring.assign ((size_t) bandDelayCapacity, 0.0f);

    // A delay of the previous rate may not fit the new lines; the lines start out silent, so there is
    // nothing to fade from either.
    currentDelay = std::clamp (currentDelay, 0, lookAheadCapacity - 1);
    // Setting previousDelay to the clamped current delay ends any pending crossfade, whose old
    // delay might lie beyond the new capacity.
    dropCrossfade();

    // Invalid markers, so nothing from the previous rate counts as built; updateCrossovers then
    // rebuilds for the new rate and sets them again.
    builtBandCount = -1;
    builtOrderIndex = -1;
    updateCrossovers();
    // reset zeroes the clean spans, so they are raised to full capacity only after it.
    reset();

    // Freshly allocated lines are silent all the way round.
    fill2D (lookAheadClean, lookAheadCapacity);
    fill2D (bandDelayClean, bandDelayCapacity);

    // Builds the decibel table here rather than in the first block.
    (void) dbTable();

    prepared.store (true, std::memory_order_release);
}

// Converts milliseconds to samples with rounding. 10 ms at 48 kHz gives 480, and 1000 ms gives
// 48000, the largest delay the 48001-sample ring allows. A disabled or non-finite setting gives no
// delay.
int ReferenceDynamics::lookAheadSamplesFor (const ParameterSnapshot& snapshot) const noexcept
{
    if (! snapshot.lookAheadEnabled || ! std::isfinite (snapshot.lookAhead))
        return 0;
    const double samples = std::round ((double) snapshot.lookAhead * 0.001 * currentSampleRate);
    const double limited = std::clamp (samples, 0.0, (double) std::max (lookAheadCapacity - 1, 0));
    return (int) limited;
}

// Example: with 10 ms of look-ahead at 48 kHz the latency is 660 + 480 = 1140 samples.
int ReferenceDynamics::latencyFor (const ParameterSnapshot& snapshot) const noexcept
{
    return bandDelayLatency.load (std::memory_order_relaxed) + lookAheadSamplesFor (snapshot);
}

// A change of look-ahead delay starts a crossfade from the old read position to the new one. Its
// length is the jump in samples, kept between 64 and 4096: 0 → 480 fades over 480 samples, and 480
// → 48000 over 4096. The band count and order index are then set to maxBands and 2, which
// stageCountFor turns into two sections per side; the crossovers are not rebuilt here.
void ReferenceDynamics::applyParameters (const ParameterSnapshot& snapshot, const std::array<bool, maxBands>& muted) noexcept
{
    paramCache = snapshot;
    bandMuted = muted;

    const int delay = lookAheadSamplesFor (snapshot);
    if (delay != currentDelay)
    {
        const int old = currentDelay;
        previousDelay = old;
        currentDelay = delay;
        crossfadeLength = crossfadeRemaining = std::clamp (std::abs (delay - old), 64, 4096);
    }

    numBands = maxBands;
    crossoverOrderIndex = 2;
}

// Makes the current delay the only one read, so the next block does not fade.
void ReferenceDynamics::dropCrossfade() noexcept
{
    previousDelay = currentDelay;
    crossfadeRemaining = 0;
}

// With b bands, crossover i sits at 20 · 2^((10/b)(i+1)) Hz. For ten bands that gives 40, 80, …
// 10240 Hz, one octave apart. Crossovers beyond the band count get a placeholder of 1000 Hz.
void ReferenceDynamics::updateCrossovers() noexcept
{
    const int bands = std::clamp (numBands, 1, maxBands);
    const int stages = stageCountFor (crossoverOrderIndex);
    const float fs = (float) currentSampleRate;
    // Sections at or above half the rate are unstable; keep every crossover clear of it.
    const float highest = 0.45f * fs;

    for (int i = 0; i < maxCrossovers; ++i)
    {
        float f = i < bands - 1 ? 20.0f * std::exp2 ((10.0f / (float) bands) * (float) (i + 1)) : 1000.0f;
        f = std::min (f, highest);
        crossoverFrequencies[(size_t) i] = f;

        // The designs return {b0, b1, b2, a0, a1, a2}. Dividing by a0 stores the normalised
        // five-term form that runSectionLanes uses.
        const auto lp = juce::dsp::IIR::ArrayCoefficients<float>::makeLowPass (currentSampleRate, f);
        const auto hp = juce::dsp::IIR::ArrayCoefficients<float>::makeHighPass (currentSampleRate, f);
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
                // Unused stages are zeroed so that raising the order later starts them from rest.
                set.lowPass[(size_t) k].reset();
                set.highPass[(size_t) k].reset();
            }

    builtBandCount = numBands;
    builtOrderIndex = crossoverOrderIndex;
    updateBandDerivedData();
}

// Band i spans edges i and i+1: 20 Hz, then the crossovers, then 20000 Hz at the top active edge.
// The centre is the geometric mean: band 0 gets sqrt(20·40) = 28.28 Hz, and band 9 of ten gets
// sqrt(10240·20000) = 14310.8 Hz.
void ReferenceDynamics::updateBandDerivedData() noexcept
{
    const int bands = std::clamp (numBands, 1, maxBands);
    const float fs = (float) currentSampleRate;

    std::array<float, maxBands + 1> edges {};
    edges[0] = 20.0f;
    for (int k = 1; k < maxBands; ++k)
        edges[(size_t) k] = crossoverFrequencies[(size_t) k - 1];
    edges[maxBands] = 20000.0f;
    edges[(size_t) bands] = 20000.0f;

    for (int i = 0; i < maxBands; ++i)
        bandCentreFrequencies[(size_t) i] = std::sqrt (std::max (edges[(size_t) i], 20.0f) * std::max (edges[(size_t) i + 1], 20.0f));

    // Delays are capped two samples short of the ring so that the fractional read, which reaches
    // whole + 1 samples back, stays inside the line.
    const float longest = (float) (std::max (bandDelayCapacity, 3) - 2);
    float largest = 0.0f;
    for (int i = 0; i < maxBands; ++i)
    {
        const auto b = (size_t) i;
        float d = 0.0f;
        if (i < bands)
        {
            // A phase of p degrees at centre f becomes a delay of (−p/360)·(fs/f) samples. Band 0
            // at 48 kHz gets (140/360)·(48000/28.28) ≈ 659.97. Bands with zero phase, and bands
            // beyond the count, get no delay and are marked inactive.
            d = std::max ((bandPhaseDegrees[b] / -360.0f) * (fs / std::max (bandCentreFrequencies[b], 20.0f)), 0.0f);
            d = std::min (d, longest);
        }
        bandDelaySamples[b] = d;
        // 659.97 splits into 659 whole samples and a fraction of 0.97, which process uses to
        // interpolate.
        bandDelayWhole[b] = (int) d;
        bandDelayFraction[b] = d - (float) bandDelayWhole[b];
        bandDelayActive[b] = d > 1.0e-6f;
        largest = std::max (largest, d);
    }
    maxBandDelay = largest;
    // The latency rounds the largest delay up: 659.97 gives 660. It scales with the rate, giving
    // 607 at 44.1 kHz and 1320 at 96 kHz.
    bandDelayLatency.store (std::max ((int) std::ceil (maxBandDelay), 0), std::memory_order_relaxed);
}

// A band's threshold sums four terms: the user threshold; 10·log10(5/bands), which is −3.01 dB for
// ten bands; a tilt term (2.5 − tilt)·log2(centre/1000), which pivots on 1 kHz and vanishes at
// tilt 2.5; and the band's offset from the peak or RMS table. Example at tilt 2.5, a −18 dB
// threshold and peak mode: band 0 gets −18 − 3.01 − 0.5 = −21.51 dB. Bands beyond the count stay
// at 0.
std::array<float, maxBands> ReferenceDynamics::computeBandThresholds (const ParameterSnapshot& snapshot) const noexcept
{
    const int bands = std::clamp (numBands, 1, maxBands);
    const float countTerm = 10.0f * std::log10 (5.0f / (float) bands);
    const auto& offsets = snapshot.detectorMode == 1 ? thresholdOffsetRmsDbByBand : thresholdOffsetPeakDbByBand;

    std::array<float, maxBands> thresholds {};
    for (int b = 0; b < bands; ++b)
    {
        const float centre = bandCentreFrequencies[(size_t) b];
        // Centres at or below 20 Hz are treated as 20 Hz, so log2 stays finite.
        const float x = centre > 20.0f ? centre / 1000.0f : 0.02f;
        thresholds[(size_t) b] = snapshot.threshold + countTerm + (2.5f - snapshot.tilt) * std::log2 (x) + offsets[(size_t) b];
    }
    return thresholds;
}

// Clears the filter sections, detector, gain, hold and meter state, the ring write positions and
// the silence bookkeeping; process calls this when it meets a non-finite value.
void ReferenceDynamics::reset() noexcept
{
    for (auto& channel : crossoverFilters)
        for (auto& set : channel)
        {
            for (auto& s : set.lowPass)
                s.reset();
            for (auto& s : set.highPass)
                s.reset();
        }

    fill2D (peakEnv, 0.0f);
    fill2D (meanSquare, 0.0f);
    fill2D (gainStateDb, 0.0f);
    fill2D (holdCounter, 0);
    fill2D (blockGainReductionDb, 0.0f);
    writeIndex.fill (0);
    tailRemaining.fill (0);
    quietRun.fill (0);
    restSpan.fill (0);
    fill2D (bandDelayWriteIndex, 0);

    // The lines are not wiped here (a second of look-ahead on every band is tens of megabytes):
    // what a delay reads behind the restarted write positions is zeroed before it is read.
    fill2D (lookAheadClean, 0);
    fill2D (bandDelayClean, 0);
}

// Processes at most maxChannels channels in place. For each sample it makes three passes over the
// active channels: the crossover split, then level detection and channel link, then gain, the
// look-ahead and alignment delays and the band sum. Returns silent when unprepared or when no
// channel is active, nonFinite after a reset caused by a bad value, and processed otherwise.
ReferenceDynamics::BlockResult ReferenceDynamics::process (float* const* channels, int numChannels, int numSamples,
                                                           const std::array<bool, maxBands>& preview, bool collectMeters) noexcept
{
    const int numCh = std::clamp (numChannels, 0, maxChannels);
    const int n = std::max (numSamples, 0);

    if (! isPrepared())
    {
        for (int c = 0; c < numCh; ++c)
            if (channels[c] != nullptr)
                std::fill (channels[c], channels[c] + n, 0.0f);
        return BlockResult::silent;
    }

    const int bands = std::clamp (numBands, 1, maxBands);
    const int stages = stageCountFor (crossoverOrderIndex);

    // Meters keep the block's largest reduction, so they start at zero; channels that are not
    // processed keep zero.
    if (collectMeters)
        fill2D (blockGainReductionDb, 0.0f);

    // A band runs unless it is muted without preview; a muted band is never heard.
    std::array<bool, maxBands> runs {}, audible {};
    // A muted band that is previewed still runs its detector and delays but is left out of the
    // sum.
    for (int b = 0; b < bands; ++b)
    {
        runs[(size_t) b] = ! bandMuted[(size_t) b] || preview[(size_t) b];
        audible[(size_t) b] = ! bandMuted[(size_t) b];
    }

    // Block constants.
    const auto& p = paramCache;
    const float fs = (float) currentSampleRate;
    // Times in ms become sample counts of at least one. A linear attack moves the gain 10 dB per
    // attack time: 10 ms at 48 kHz is 480 samples, so about 0.0208 dB per sample. The exponential
    // coefficients are exp(−1/samples).
    const float attackSamples = std::max (p.attack * 0.001f * fs, 1.0f);
    const float releaseSamples = std::max (p.release * 0.001f * fs, 1.0f);
    const int holdSamples = std::max ((int) std::round (p.hold * 0.001f * fs), 0);
    const float yA = std::exp (-1.0f / attackSamples);
    const float yR = std::exp (-1.0f / releaseSamples);
    const float aStep = 10.0f / attackSamples;
    const float rStep = 10.0f / releaseSamples;
    // The peak envelope falls with an 18 ms time constant.
    const float peakDecay = 0.018f * fs;
    const float yP = peakDecay > 1.0f ? std::exp (-1.0f / peakDecay) : std::exp (-1.0f);
    const auto rmsCoefficient = [fs] (float ms) {
        const float t = (ms > 0.01f ? ms : 0.01f) * 0.001f;
        return t * fs > 1.0f ? std::exp (-1.0f / (t * fs)) : std::exp (-1.0f);
    };
    const float yRA = rmsCoefficient (p.attack);
    const float yRR = rmsCoefficient (p.release);
    // The link percent becomes 0..1. Below 1e-4 the channels are independent; at 0.9999 or more a
    // band uses the loudest channel's level as it stands.
    const float link = std::clamp (p.channelLink * 0.01f, 0.0f, 1.0f);
    const bool linkOn = link > 1.0e-4f;
    const bool linkFull = linkOn && link >= 0.9999f;
    // A ratio of 20 gives a slope of 0.95, so a level 10 dB over threshold is reduced by 9.5 dB. A
    // ratio at or below 1 gives slope 0 and no reduction.
    const float slope = p.ratio > 1.0f ? 1.0f - 1.0f / p.ratio : 0.0f;
    const float knee = p.knee;
    const float halfKnee = knee * 0.5f;
    const bool rmsMode = p.detectorMode == 1;
    const bool logAttack = p.attackMode == 1;
    const bool logRelease = p.curveMode == 1;
    const float* lut = dbTable();
    // Make-up gain uses the same table, so it saturates at +72 dB.
    const float makeupGain = lookupDbToGain (lut, p.makeup);

    // Active channels: still sounding, still settling, or fed something other than silence
    // (a value that is not a number counts as signal, so that it cannot slip through unseen).
    std::array<int, maxChannels> active {};
    int numActive = 0;
    for (int c = 0; c < numCh; ++c)
    {
        float* data = channels[c];
        if (data == nullptr)
            continue;
        const auto ch = (size_t) c;
        bool isActive = tailRemaining[ch] > 0;
        for (int b = 0; b < bands && ! isActive; ++b)
        {
            const auto bi = (size_t) b;
            isActive = std::abs (peakEnv[ch][bi]) > 1.0e-5f || std::abs (meanSquare[ch][bi]) > 1.0e-5f
                    || std::abs (gainStateDb[ch][bi]) > 1.0e-5f || holdCounter[ch][bi] > 0;
        }
        // The negated comparison counts NaN as signal, so the non-finite check in the sample loop
        // gets to see it.
        for (int i = 0; i < n && ! isActive; ++i)
            isActive = ! (std::abs (data[i]) <= 1.0e-6f);

        if (isActive)
        {
            active[(size_t) numActive++] = c;
        }
        else
        {
            // An inactive channel outputs zeros and writes nothing to its rings. Its clean spans
            // shrink to restSpan, the stretch of recent writes that followed quiet input, so a
            // later, longer look-ahead zeroes older audio instead of replaying it.
            std::fill (data, data + n, 0.0f);
            for (auto& clean : lookAheadClean[ch])
                clean = std::min (clean, restSpan[ch]);
        }
    }
    if (numActive == 0)
        return BlockResult::silent;

    const auto thresholds = computeBandThresholds (p);
    // This is how many samples the channel keeps processing after its last non-quiet input: the
    // look-ahead delay or the alignment latency plus one, whichever is larger. That is 661 at 48
    // kHz with no look-ahead.
    const int tail = std::max (currentDelay, (int) std::ceil (maxBandDelay) + 1);

    const int L = lookAheadCapacity;
    const int C = bandDelayCapacity;
    const int newDelay = std::clamp (currentDelay, 0, L - 1);
    const int oldDelay = std::clamp (previousDelay, 0, L - 1);
    // During a crossfade both delays are read, so the larger of them bounds how much of the ring
    // must be clean.
    const bool fading = crossfadeRemaining > 0 && crossfadeLength >= 1 && previousDelay != currentDelay;
    const int lookAheadReach = std::max (newDelay, fading ? oldDelay : 0);

    // Ring pointers for the block; zero whatever a read could reach that was not written since the
    // last reset. A band that sits out this block leaves its lines behind the moving write position.
    std::array<std::array<float*, maxBands>, maxChannels> lookAheadPtr {};
    std::array<std::array<float*, maxBands>, maxChannels> alignPtr {};
    for (int a = 0; a < numActive; ++a)
    {
        const auto ch = (size_t) active[(size_t) a];
        for (int b = 0; b < bands; ++b)
        {
            const auto bi = (size_t) b;
            lookAheadPtr[ch][bi] = lookAheadRing[ch][bi].data();
            alignPtr[ch][bi] = bandDelayRing[ch][bi].data();
            if (runs[bi])
            {
                // Only running bands are cleared; the alignment line needs whole + 1 samples
                // behind its write position for the fractional read. A band that sits out loses
                // its clean spans, so it is cleared in full when it runs again.
                clearRingGap (lookAheadPtr[ch][bi], L, writeIndex[ch], lookAheadClean[ch][bi], lookAheadReach);
                clearRingGap (alignPtr[ch][bi], C, bandDelayWriteIndex[ch][bi], bandDelayClean[ch][bi],
                              bandDelayActive[bi] ? bandDelayWhole[bi] + 1 : 0);
            }
            else
            {
                lookAheadClean[ch][bi] = 0;
                bandDelayClean[ch][bi] = 0;
            }
        }
    }

    // A non-finite value ends the block at once with all state reset; the earlier samples of the
    // block keep their processed output.
    const auto failNonFinite = [this] {
        reset();
        return BlockResult::nonFinite;
    };

    // The active channels' crossover sections move into lanes for the block.
    const int crossovers = bands - 1;
    // Filter state is gathered into lanes indexed by active slot, so that runSectionLanes runs one
    // section for all active channels in a single loop. The states are copied back after the
    // sample loop.
    for (int a = 0; a < numActive; ++a)
    {
        const auto& filters = crossoverFilters[(size_t) active[(size_t) a]];
        for (int k = 0; k < crossovers; ++k)
            for (int st = 0; st < stages; ++st)
            {
                auto& lanes = laneSections[(size_t) k][(size_t) st];
                const auto& lowSection = filters[(size_t) k].lowPass[(size_t) st];
                const auto& highSection = filters[(size_t) k].highPass[(size_t) st];
                lanes[0].s1[(size_t) a] = lowSection.s1;
                lanes[0].s2[(size_t) a] = lowSection.s2;
                lanes[1].s1[(size_t) a] = highSection.s1;
                lanes[1].s2[(size_t) a] = highSection.s2;
            }
    }

    std::array<std::array<float, maxChannels>, maxBands> bandSample {};  // [band][lane]
    std::array<std::array<float, maxBands>, maxChannels> bandLevel {};   // linear with a full link, else dB
    std::array<float, maxBands> loudest {};
    std::array<float, maxChannels> rest {}, lowSide {}, highSide {};

    for (int i = 0; i < n; ++i)
    {
        for (int a = 0; a < numActive; ++a)
        {
            const int c = active[(size_t) a];
            const float x = channels[c][i];
            if (! std::isfinite (x))
                return failNonFinite();
            // Non-quiet input re-arms the tail and restarts the quiet count.
            if (std::abs (x) > 1.0e-6f)
            {
                tailRemaining[(size_t) c] = tail;
                quietRun[(size_t) c] = 0;
            }
            else
            {
                ++quietRun[(size_t) c];
            }
            rest[(size_t) a] = x;
        }

        // The chained split, every active channel at once: each crossover's low side is a band, its
        // high side feeds the next crossover.
        for (int k = 0; k < crossovers; ++k)
        {
            const auto ki = (size_t) k;
            std::copy_n (rest.begin(), numActive, lowSide.begin());
            std::copy_n (rest.begin(), numActive, highSide.begin());
            for (int st = 0; st < stages; ++st)
            {
                auto& lanes = laneSections[ki][(size_t) st];
                runSectionLanes (lowSide.data(), lanes[0].s1.data(), lanes[0].s2.data(), lowPassCoefficients[ki], numActive);
                runSectionLanes (highSide.data(), lanes[1].s1.data(), lanes[1].s2.data(), highPassCoefficients[ki], numActive);
            }
            std::copy_n (lowSide.begin(), numActive, bandSample[ki].begin());
            std::copy_n (highSide.begin(), numActive, rest.begin());
        }
        // After the last crossover, the remaining high side is the top band.
        std::copy_n (rest.begin(), numActive, bandSample[(size_t) crossovers].begin());

        // Detection pass.
        for (int a = 0; a < numActive; ++a)
        {
            const auto ch = (size_t) active[(size_t) a];

            // A value that is not finite anywhere in the chains reaches its band's output.
            for (int b = 0; b < bands; ++b)
                if (! std::isfinite (bandSample[(size_t) b][(size_t) a]))
                    return failNonFinite();

            auto& levelOut = bandLevel[(size_t) a];
            for (int b = 0; b < bands; ++b)
            {
                const auto bi = (size_t) b;
                // A band that does not run is held at rest. It reports a level that cannot win the
                // loudest comparison: 0 when levels are linear, −160 dB otherwise.
                if (! runs[bi])
                {
                    peakEnv[ch][bi] = 0.0f;
                    meanSquare[ch][bi] = 0.0f;
                    gainStateDb[ch][bi] = 0.0f;
                    holdCounter[ch][bi] = 0;
                    levelOut[bi] = linkFull ? 0.0f : -160.0f;
                    continue;
                }

                const float s = bandSample[bi][(size_t) a];
                float level;
                if (! rmsMode)
                {
                    const float mag = std::abs (s);
                    float& env = peakEnv[ch][bi];
                    // Peak detector: it jumps at once to a new peak and otherwise falls
                    // exponentially.
                    env = mag > env ? mag : yP * env + (1.0f - yP) * mag;
                    level = env;
                }
                else
                {
                    const float e = s * s;
                    float& ms = meanSquare[ch][bi];
                    int& hold = holdCounter[ch][bi];
                    // RMS detector: the mean square rises with the attack coefficient and re-arms
                    // the hold, stays put while held, then falls with the release coefficient. In
                    // RMS mode the gain follows its target directly, so this is the only
                    // smoothing.
                    if (e > ms)
                    {
                        ms = yRA * ms + (1.0f - yRA) * e;
                        hold = holdSamples;
                    }
                    else if (hold >= 1)
                    {
                        --hold;
                    }
                    else
                    {
                        ms = yRR * ms + (1.0f - yRR) * e;
                    }
                    if (! std::isfinite (ms))
                        return failNonFinite();
                    // Mean squares of 1e-16 or less read as zero level, which becomes −160 dB.
                    level = ms > 1.0e-16f ? std::sqrt (ms) : 0.0f;
                }
                // With a full link only the loudest level is needed, and the decibel conversion is
                // monotonic: convert the loudest once instead of every channel's.
                levelOut[bi] = linkFull ? level : levelToDb (level);
            }
        }

        // Full link: the loudest linear level of each band, converted to dB once.
        if (linkFull)
        {
            for (int b = 0; b < bands; ++b)
            {
                float m = 0.0f;
                for (int a = 0; a < numActive; ++a)
                    m = std::max (m, bandLevel[(size_t) a][(size_t) b]);
                loudest[(size_t) b] = levelToDb (m);
            }
        }
        else if (linkOn)
        {
            // Partial link: the loudest level in dB, starting from −160, the floor that levelToDb
            // itself produces.
            for (int b = 0; b < bands; ++b)
            {
                float m = -160.0f;
                for (int a = 0; a < numActive; ++a)
                    m = std::max (m, bandLevel[(size_t) a][(size_t) b]);
                loudest[(size_t) b] = m;
            }
        }

        // Fade runs from 0 at the start of a crossfade to 1 at its end and weights the new delay's
        // read. With a length of 480, 240 remaining gives 0.5.
        const float fade = fading ? std::clamp (1.0f - (float) crossfadeRemaining / (float) crossfadeLength, 0.0f, 1.0f) : 0.0f;

        // Gain and output pass.
        for (int a = 0; a < numActive; ++a)
        {
            const int c = active[(size_t) a];
            const auto ch = (size_t) c;
            const int w = writeIndex[ch];
            // Read positions for the new and the old delay, wrapped into the ring.
            int rNew = w - newDelay;
            if (rNew < 0)
                rNew += L;
            int rOld = w - oldDelay;
            if (rOld < 0)
                rOld += L;

            float sum = 0.0f;
            for (int b = 0; b < bands; ++b)
            {
                const auto bi = (size_t) b;
                if (! runs[bi])
                    continue;

                float z = linkFull ? loudest[bi] : bandLevel[(size_t) a][bi];
                // A partial link moves the channel's dB level by the link fraction towards the
                // loudest: at 50 %, levels of −20 and −6 dB give −13 dB.
                if (linkOn && ! linkFull)
                    z = z + link * (loudest[bi] - z);

                const float threshold = thresholds[bi];
                float reduction;
                // Soft knee: no reduction below threshold − knee/2, the full slope above threshold
                // + knee/2, and a quadratic in between that meets both. Example with threshold
                // −20, knee 6, slope 0.95 and level −20: q = 3, so the reduction is 0.95·9/12 ≈
                // 0.71 dB.
                if (knee > 0.0f)
                {
                    if (z <= threshold - halfKnee)
                        reduction = 0.0f;
                    else if (z >= threshold + halfKnee)
                        reduction = slope * (z - threshold);
                    else
                    {
                        const float q = z - threshold + halfKnee;
                        reduction = slope * (q * q) / (2.0f * knee);
                    }
                }
                else
                {
                    reduction = slope * std::max (z - threshold, 0.0f);
                }
                // Gain is kept in dB and stays at or below 0 dB; the meter shows its negation.
                const float target = -reduction;

                float g = gainStateDb[ch][bi];
                if (rmsMode)
                {
                    g = target;
                }
                else if (g > target)
                {
                    // Peak mode: the gain falls towards a lower target, either exponentially or by
                    // the fixed dB step, and re-arms the hold. While held it stays put. Then it
                    // rises towards the target, never above 0 dB.
                    g = logAttack ? yA * g + (1.0f - yA) * target : std::max (g - aStep, target);
                    holdCounter[ch][bi] = holdSamples;
                }
                else if (holdCounter[ch][bi] >= 1)
                {
                    --holdCounter[ch][bi];
                }
                else
                {
                    g = logRelease ? yR * g + (1.0f - yR) * target : std::min (g + rStep, target);
                    g = std::min (g, 0.0f);
                }
                if (! std::isfinite (g))
                    return failNonFinite();
                gainStateDb[ch][bi] = g;

                // Look-ahead: the gain of the current sample meets the delayed sample.
                const float s = bandSample[bi][(size_t) a];
                float* ring = lookAheadPtr[ch][bi];
                // The current sample is written before the read, so a delay of 0 would read it
                // back; the non-fading branch takes s directly in that case.
                ring[w] = s;
                float delayed;
                if (fading)
                {
                    const float older = ring[rOld];
                    const float newer = ring[rNew];
                    delayed = older + (newer - older) * fade;
                }
                else
                {
                    delayed = newDelay >= 1 ? ring[rNew] : s;
                }

                // Alignment delay.
                float* line = alignPtr[ch][bi];
                int& lw = bandDelayWriteIndex[ch][bi];
                // The look-ahead output is written first. The read then goes whole samples back
                // and blends in the next older sample by the fraction. Band 0 at 48 kHz, for
                // example, takes 3 % of the sample 659 back and 97 % of the one 660 back.
                line[lw] = delayed;
                float aligned = delayed;
                if (bandDelayActive[bi])
                {
                    int r = lw - bandDelayWhole[bi];
                    if (r < 0)
                        r += C;
                    const float f = bandDelayFraction[bi];
                    if (f > 1.0e-6f)
                    {
                        int r2 = r - 1;
                        if (r2 < 0)
                            r2 += C;
                        aligned = (1.0f - f) * line[r] + f * line[r2];
                    }
                    else
                    {
                        aligned = line[r];
                    }
                }
                if (! std::isfinite (aligned))
                    return failNonFinite();
                if (++lw >= C)
                    lw = 0;

                // A previewed muted band runs its detector and delays but adds nothing to the sum.
                if (audible[bi])
                    sum += aligned * lookupDbToGain (lut, g);
                if (collectMeters)
                    blockGainReductionDb[bi][ch] = std::max (blockGainReductionDb[bi][ch], -g);
            }

            // The look-ahead write index is shared by all bands of a channel, while the alignment
            // index is kept per band.
            writeIndex[ch] = w + 1 >= L ? 0 : w + 1;
            if (tailRemaining[ch] >= 1)
                --tailRemaining[ch];
            const float out = makeupGain * sum;
            if (! std::isfinite (out))
                return failNonFinite();
            channels[c][i] = out;
        }

        // The crossfade counts sample indices, once per index for all channels together.
        if (crossfadeRemaining >= 1)
            --crossfadeRemaining;
    }

    for (int a = 0; a < numActive; ++a)
    {
        const auto ch = (size_t) active[(size_t) a];
        // quietRun is capped at the ring length so a long silence cannot overflow it. restSpan
        // keeps at most tail of it: this is the span the clean counters fall back to when the
        // channel later sits out.
        quietRun[ch] = std::min (quietRun[ch], L);
        restSpan[ch] = std::min (quietRun[ch], tail);
        auto& filters = crossoverFilters[ch];
        for (int k = 0; k < crossovers; ++k)
            for (int st = 0; st < stages; ++st)
            {
                const auto& lanes = laneSections[(size_t) k][(size_t) st];
                auto& lowSection = filters[(size_t) k].lowPass[(size_t) st];
                auto& highSection = filters[(size_t) k].highPass[(size_t) st];
                lowSection.s1 = lanes[0].s1[(size_t) a];
                lowSection.s2 = lanes[0].s2[(size_t) a];
                highSection.s1 = lanes[1].s1[(size_t) a];
                highSection.s2 = lanes[1].s2[(size_t) a];
            }

        for (int b = 0; b < bands; ++b)
        {
            const auto bi = (size_t) b;
            if (runs[bi])
            {
                // A running band's clean span grows by the samples just written, up to the full
                // ring; the 64-bit sum cannot overflow.
                lookAheadClean[ch][bi] = (int) std::min ((long long) lookAheadClean[ch][bi] + n, (long long) L);
                bandDelayClean[ch][bi] = (int) std::min ((long long) bandDelayClean[ch][bi] + n, (long long) C);
            }
        }
    }

    return BlockResult::processed;
}
} // namespace brisquel::reference
