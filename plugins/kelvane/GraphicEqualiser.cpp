/*
 * Holds each output's graphic equaliser state and runs it on the audio thread. The editor and
 * message thread write requested gains and masters. syncFromRequests() clamps them into the
 * applied gains and, through updateEqCoefficientsForChannel(), redesigns only the bands that
 * moved. process() then runs the channels in lane groups through the union of their active bands.
 * A per-output reference curve on a fixed grid of maxBands points carries gains across layout
 * changes: resampleToLayout() and requestGainsFromReferenceCurve() read band gains off it, and the
 * two sync...ReferenceCurve methods write band gains back into it.
 */
#include "GraphicEqualiser.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace kelvane
{
GraphicEqualiser::GraphicEqualiser (int bandsPerOctave) noexcept
{
    // Every band starts as identity (b0 = 1, the rest 0) in every lane, so unused bands pass
    // signal unchanged.
    for (auto& group : eqFilters.coef)
        for (auto& band : group)
        {
            std::fill (std::begin (band[0]), std::end (band[0]), 1.0f);
            for (int r = 1; r < 5; ++r)
                std::fill (std::begin (band[r]), std::end (band[r]), 0.0f);
        }
    resetFilterStates();
    for (auto& resolution : referenceEqBandsPerOctave)
        resolution = bandsPerOctave;
}

//==============================================================================
void GraphicEqualiser::requestGain (int channel, int band, float gainDb) noexcept
{
    // Only records the wish; syncFromRequests() clamps and applies it on the next block.
    eqGainRequested[channel][band] = gainDb;
}

void GraphicEqualiser::requestMaster (int channel, float gainDb) noexcept
{
    masterRequested[channel] = gainDb;
}

void GraphicEqualiser::setReferenceBandsPerOctave (int channel, int bandsPerOctave) noexcept
{
    referenceEqBandsPerOctave[channel] = bandsPerOctave;
}

void GraphicEqualiser::syncCurrentEqLayoutToReferenceCurve (int channel, const BandLayout& layout) noexcept
{
    if (channel < 0 || channel >= maxOutputs)
        return;

    // Works on copies of the shared values, so that the editor may call it while a block runs.
    const int N = juce::jlimit (1, maxBands, layout.sharedCount().load());
    const int b = bandsPerOctaveForChoice (layout.sharedChoice());
    const auto& grid = layout.grid();
    // Stack copies of the shared values, so a block running alongside changes nothing partway
    // through.
    float fk[maxBands], cur[maxBands], reference[maxBands];
    for (int k = 0; k < N; ++k)
    {
        fk[k] = layout.sharedCentres()[k];
        cur[k] = eqGainRequested[channel][k];
    }
    for (int j = 0; j < maxBands; ++j)
        reference[j] = referenceEqCurve[channel][j];

    const int referenceBands = referenceEqBandsPerOctave[channel];
    // A reference finer than the current layout keeps its detail: only the difference between the
    // band gains and the curve at the band centres is spread back over the grid.
    if (referenceBands >= 1 && b < referenceBands)
    {
        // The reference is finer than the layout: carry over only the change.
        float d[maxBands];
        for (int k = 0; k < N; ++k)
            d[k] = cur[k] - interpolateLogFrequency (grid, reference, maxBands, fk[k]);
        for (int j = 0; j < maxBands; ++j)
            referenceEqCurve[channel][j] =
                juce::jlimit (-15.0f, 15.0f, reference[j] + interpolateLogFrequency (fk, d, N, grid[j]));
    }
    else
    {
        // The curve is resampled straight from the bands and takes the layout's resolution.
        for (int j = 0; j < maxBands; ++j)
            referenceEqCurve[channel][j] = juce::jlimit (-15.0f, 15.0f, interpolateLogFrequency (fk, cur, N, grid[j]));
        referenceEqBandsPerOctave[channel] = b;
    }
}

void GraphicEqualiser::copy (int channel) noexcept
{
    // Copies the reference curve rather than the band gains, so a paste can be read at any layout.
    for (int j = 0; j < maxBands; ++j)
        copied.curve[j] = referenceEqCurve[channel][j];
    copied.master = masterRequested[channel];
    copied.valid = true;
}

void GraphicEqualiser::paste (int channel, const BandLayout& layout) noexcept
{
    if (! copied.valid)
        return;
    const int N = juce::jlimit (0, maxBands, layout.sharedCount().load());
    for (int j = 0; j < maxBands; ++j)
        referenceEqCurve[channel][j] = copied.curve[j];
    referenceEqBandsPerOctave[channel] = bandsPerOctaveForChoice (5);
    for (int k = 0; k < N; ++k)
    {
        // Band centres below 20 Hz are read at 20 Hz. Bands beyond the layout's count are zeroed
        // below so that no stale gain stays in them.
        const float f = std::max (layout.sharedCentres()[k].load(), 20.0f);
        eqGainRequested[channel][k] = juce::jlimit (-15.0f, 15.0f, interpolateLogFrequency (layout.grid(), copied.curve, maxBands, f));
    }
    for (int k = N; k < maxBands; ++k)
        eqGainRequested[channel][k] = 0.0f;
    // Unlike syncFromRequests(), which caps the master only above, a pasted master is clamped to
    // ±15 dB.
    masterRequested[channel] = juce::jlimit (-15.0f, 15.0f, copied.master);
}

void GraphicEqualiser::reset (int channel, int bandsPerOctave) noexcept
{
    masterRequested[channel] = 0.0f;
    for (int k = 0; k < maxBands; ++k)
        eqGainRequested[channel][k] = 0.0f;
    for (int j = 0; j < maxBands; ++j)
        referenceEqCurve[channel][j] = 0.0f;
    // Leaves a flat curve at 0 dB, with every band and the master at 0.
    referenceEqBandsPerOctave[channel] = bandsPerOctave;
}

void GraphicEqualiser::restore (int channel, const float* curve, float master, int bandsPerOctave) noexcept
{
    masterRequested[channel] = master;
    // Curve and master are taken as given, without clamping. Band requests are left alone;
    // requestGainsFromReferenceCurve() or resampleToLayout() read them off the curve.
    for (int j = 0; j < maxBands; ++j)
        referenceEqCurve[channel][j] = curve[j];
    referenceEqBandsPerOctave[channel] = bandsPerOctave;
}

void GraphicEqualiser::requestGainsFromReferenceCurve (int channel, const BandLayout& layout) noexcept
{
    const int N = juce::jlimit (0, maxBands, layout.sharedCount().load());
    float reference[maxBands];
    // The curve is copied first, so that the interpolation reads one snapshot even if another
    // thread writes the curve meanwhile.
    for (int j = 0; j < maxBands; ++j)
        reference[j] = referenceEqCurve[channel][j];
    for (int k = 0; k < N; ++k)
        eqGainRequested[channel][k] =
            juce::jlimit (-15.0f, 15.0f, interpolateLogFrequency (layout.grid(), reference, maxBands, layout.sharedCentres()[k]));
    for (int k = N; k < maxBands; ++k)
        eqGainRequested[channel][k] = 0.0f;
}

//==============================================================================
void GraphicEqualiser::resetFilterStates() noexcept
{
    for (auto& group : eqFilters.state)
        for (auto& band : group)
            for (auto& s : band)
                std::fill (std::begin (s), std::end (s), 0.0f);
}

void GraphicEqualiser::takeRequestsAsApplied() noexcept
{
    for (int c = 0; c < maxOutputs; ++c)
    {
        const float master = masterRequested[c];
        // Every output and band is set, not only those present; non-finite values become 0 dB.
        masterAudio[c] = std::isfinite (master) ? std::min (master, 15.0f) : 0.0f;
        for (int k = 0; k < maxBands; ++k)
        {
            const float g = eqGainRequested[c][k];
            // The designed gain is set equal to the applied one, so a later unforced update
            // designs nothing for these bands; only a forced pass rebuilds their coefficients.
            eqGainAudio[c][k] = eqGainDesigned[c][k] = std::isfinite (g) ? juce::jlimit (-15.0f, 15.0f, g) : 0.0f;
        }
    }
}

void GraphicEqualiser::setQ (float q) noexcept
{
    // A change within 1e-6 is ignored. Otherwise the next syncFromRequests() redesigns every band
    // of the channels it covers.
    if (std::abs (q - eqQ) > 1.0e-6f)
    {
        eqQ = q;
        eqDirty = true;
    }
}

void GraphicEqualiser::resampleToLayout (const BandLayout& layout) noexcept
{
    const int N = layout.count();
    // Uses the first scratch buffer, which syncReferenceCurveOnAudioThread() also uses, so the two
    // must not overlap.
    float* reference = syncScratch[0];
    for (int c = 0; c < maxOutputs; ++c)
    {
        for (int j = 0; j < maxBands; ++j)
            reference[j] = referenceEqCurve[c][j];
        for (int k = 0; k < N; ++k)
        {
            const float g = juce::jlimit (-15.0f, 15.0f, layout.atBand (k, reference));
            eqGainRequested[c][k] = g;
            eqGainAudio[c][k] = g;
            // Requested, applied and designed are made equal, so syncFromRequests() sees no change
            // for these bands and does not redesign them unless forced.
            eqGainDesigned[c][k] = g;
        }
        for (int k = N; k < maxBands; ++k)
        {
            eqGainRequested[c][k] = 0.0f;
            eqGainAudio[c][k] = 0.0f;
            eqGainDesigned[c][k] = 0.0f;
        }
    }
}

void GraphicEqualiser::designEqBand (int channel, int band, float gainDb, const BandLayout& layout, double sampleRate) noexcept
{
    const auto c = designPeak (designFrequency (layout.centres()[band], sampleRate), sampleRate, eqQ, gainDb);
    // Channels are packed into lane groups: the group is channel / eqLanes and the lane within it
    // is channel % eqLanes, so each coefficient row holds one value per lane.
    auto& coef = eqFilters.coef[channel / eqLanes][band];
    const int lane = channel % eqLanes;
    coef[0][lane] = c.b0;
    coef[1][lane] = c.b1;
    coef[2][lane] = c.b2;
    coef[3][lane] = c.a1;
    coef[4][lane] = c.a2;
}

void GraphicEqualiser::resetEqBand (int channel, int band) noexcept
{
    auto& coef = eqFilters.coef[channel / eqLanes][band];
    auto& state = eqFilters.state[channel / eqLanes][band];
    const int lane = channel % eqLanes;
    // Identity coefficients let this lane pass through a band that other lanes of its group still
    // run, and the cleared state starts the band from rest if it becomes active again.
    coef[0][lane] = 1.0f;
    for (int r = 1; r < 5; ++r)
        coef[r][lane] = 0.0f;
    state[0][lane] = 0.0f;
    state[1][lane] = 0.0f;
}

void GraphicEqualiser::updateEqCoefficientsForChannel (int channel, bool force, const BandLayout& layout, double sampleRate) noexcept
{
    if (channel < 0 || channel >= maxOutputs)
        return;

    const int N = layout.count();
    const auto bit = (std::uint16_t) (1u << channel);
    int count = 0;
    for (int k = 0; k < N; ++k)
    {
        const float g = eqGainAudio[channel][k];
        // Gains within 0.001 dB of zero count as flat: for gains {0, 2.5, 0.0005}, only band 1 is
        // listed and masked for this channel.
        const bool active = std::abs (g) > 0.001f;
        if (active)
        {
            activeBandList[channel][count++] = k;
            eqActiveMask[k] = (std::uint16_t) (eqActiveMask[k] | bit);
        }
        else
        {
            eqActiveMask[k] = (std::uint16_t) (eqActiveMask[k] & ~bit);
        }

        // A band keeps its coefficients and filter state unless forced or unless its applied gain
        // has moved from the gain last designed.
        if (! force && std::abs (g - eqGainDesigned[channel][k]) <= 1.0e-6f)
            continue;

        if (active)
            designEqBand (channel, k, g, layout, sampleRate);
        else
            resetEqBand (channel, k);
        eqGainDesigned[channel][k] = g;
    }
    activeBandCount[channel] = count;
}

void GraphicEqualiser::syncFromRequests (int numOutputs, const BandLayout& layout, double sampleRate) noexcept
{
    const int N = layout.count();
    // eqDirty, set by a Q change, forces a redesign of every band of the channels covered here; it
    // is cleared at the end of the pass.
    const bool force = eqDirty;
    const int channels = juce::jlimit (1, maxOutputs, numOutputs);
    for (int c = 0; c < channels; ++c)
    {
        const float master = masterRequested[c];
        // Non-finite masters are ignored. The cap is +15 dB only, since process() turns -90 dB and
        // below into silence.
        if (std::isfinite (master) && std::abs (master - masterAudio[c]) > 1.0e-6f)
            masterAudio[c] = std::min (master, 15.0f); // at or below -90 dB: silence

        bool changed = false;
        for (int k = 0; k < N; ++k)
        {
            const float wanted = eqGainRequested[c][k];
            if (std::isfinite (wanted) && std::abs (wanted - eqGainAudio[c][k]) > 1.0e-6f)
            {
                const float g = juce::jlimit (-15.0f, 15.0f, wanted);
                // A request of 20 dB against an applied 15 dB clamps to 15 and counts as no
                // change, so no redesign follows.
                changed = changed || g != eqGainAudio[c][k];
                eqGainAudio[c][k] = g;
            }
        }

        if (force)
            updateEqCoefficientsForChannel (c, true, layout, sampleRate);
        else if (changed)
            updateEqCoefficientsForChannel (c, false, layout, sampleRate);
    }
    eqDirty = false;
}

void GraphicEqualiser::setCalibratedGain (int channel, int band, float gainDb) noexcept
{
    // Applied and requested are set together, so syncFromRequests() sees no difference. The
    // designed gain still holds the old value, so the coefficients follow the next time
    // updateEqCoefficientsForChannel() runs for this channel.
    eqGainAudio[channel][band] = gainDb;
    eqGainRequested[channel][band] = gainDb;
}

void GraphicEqualiser::setCalibratedMaster (int channel, float gainDb) noexcept
{
    masterAudio[channel] = gainDb;
    masterRequested[channel] = gainDb;
}

void GraphicEqualiser::syncReferenceCurveOnAudioThread (int channel, const BandLayout& layout) noexcept
{
    // The same steps as syncCurrentEqLayoutToReferenceCurve, with the read positions the layout
    // worked out once.
    const int N = layout.count();
    const int b = layout.bandsPerOctave();
    // Member scratch buffers instead of stack arrays; after the first loop below, cur is
    // overwritten in place with the differences.
    float* cur = syncScratch[0];
    float* reference = syncScratch[1];
    for (int k = 0; k < N; ++k)
        cur[k] = eqGainRequested[channel][k];
    for (int j = 0; j < maxBands; ++j)
        reference[j] = referenceEqCurve[channel][j];

    const int referenceBands = referenceEqBandsPerOctave[channel];
    // The same rule as syncCurrentEqLayoutToReferenceCurve(): a finer reference takes only the
    // change, otherwise it is replaced and takes the layout's resolution.
    if (referenceBands >= 1 && b < referenceBands)
    {
        for (int k = 0; k < N; ++k)
            cur[k] -= layout.atBand (k, reference);
        for (int j = 0; j < maxBands; ++j)
            referenceEqCurve[channel][j] = juce::jlimit (-15.0f, 15.0f, reference[j] + layout.atGridPoint (j, cur));
    }
    else
    {
        for (int j = 0; j < maxBands; ++j)
            referenceEqCurve[channel][j] = juce::jlimit (-15.0f, 15.0f, layout.atGridPoint (j, cur));
        referenceEqBandsPerOctave[channel] = b;
    }
}

//==============================================================================
void GraphicEqualiser::process (float* const* outputs, int numOutputs, int numSamples, const BandLayout& layout) noexcept
{
    const int n = numSamples;
    std::uint16_t needsEq = 0;
    float masterGain[maxOutputs] {};
    for (int c = 0; c < numOutputs; ++c)
    {
        // Example: -6 dB gives 10^(-0.3), about 0.501; -90 dB or lower gives 0.
        const float mg = masterAudio[c] > -90.0f ? std::pow (10.0f, masterAudio[c] / 20.0f) : 0.0f;
        masterGain[c] = mg;
        // Channels with active bands take their master gain in the equaliser's copy-back below;
        // the others are scaled here, and unity within 1e-6 is skipped.
        if (activeBandCount[c] > 0)
            needsEq = (std::uint16_t) (needsEq | (1u << c));
        else if (std::abs (mg - 1.0f) > 1.0e-6f)
            juce::FloatVectorOperations::multiply (outputs[c], mg, n);
    }

    // Equaliser: the channels of a lane group run side by side through the union of their bands.
    const int N = layout.count();
    for (int g = 0; g < eqGroups; ++g)
    {
        // Picks this group's eqLanes bits out of needsEq. A group with no channel needing EQ is
        // skipped, so its filter states do not advance.
        const unsigned laneMask = (needsEq >> (g * eqLanes)) & ((1u << eqLanes) - 1u);
        if (laneMask == 0)
            continue;

        int listed = 0;
        for (int k = 0; k < N; ++k)
            if (((unsigned) (eqActiveMask[k] >> (g * eqLanes)) & laneMask) != 0)
                unionBandList[g][listed++] = k;

        auto* io = eqScratch[g];
        // Chunks of at most chunkSamples: a 1000-sample block with 256-sample chunks runs four
        // passes, the last of 232 samples.
        for (int pos = 0; pos < n; pos += chunkSamples)
        {
            const int m = std::min (chunkSamples, n - pos);
            for (int l = 0; l < eqLanes; ++l)
            {
                const bool used = (laneMask >> l) & 1u;
                const float* src = used ? outputs[g * eqLanes + l] + pos : nullptr;
                for (int i = 0; i < m; ++i)
                    io[i][l] = used ? src[i] : 0.0f;
            }

            // Every listed band runs on every lane; lanes for which a band is inactive hold
            // identity coefficients, so they pass through it unchanged.
            kernels::runEqCascade (eqFilters.coef[g], eqFilters.state[g], unionBandList[g], listed, io, m);

            for (int l = 0; l < eqLanes; ++l)
            {
                if (((laneMask >> l) & 1u) == 0)
                    continue;
                const int c = g * eqLanes + l;
                float* dst = outputs[c] + pos;
                const float mg = masterGain[c];
                // The master gain is applied during the copy-back, so these channels need no
                // second pass.
                if (std::abs (mg - 1.0f) > 1.0e-6f)
                    for (int i = 0; i < m; ++i)
                        dst[i] = io[i][l] * mg;
                else
                    for (int i = 0; i < m; ++i)
                        dst[i] = io[i][l];
            }
        }

        // A filter whose state is no longer a number (the input carried one) starts again from rest.
        for (int p = 0; p < listed; ++p)
        {
            auto& state = eqFilters.state[g][unionBandList[g][p]];
            for (int l = 0; l < eqLanes; ++l)
                if (! std::isfinite (state[0][l]) || ! std::isfinite (state[1][l]))
                    state[0][l] = state[1][l] = 0.0f;
        }
    }
}
} // namespace kelvane
