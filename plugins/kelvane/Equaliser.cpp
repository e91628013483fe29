// Graphic equaliser, master gain and pink-noise generator.

#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>

using kelvane::eqGroups;
using kelvane::eqLanes;
using kelvane::maxBands;
using kelvane::maxOutputs;

void KelvaneCalibratorAudioProcessor::resetFilterStates() noexcept
{
    // Every band of every lane group returns to rest, as do the analyser filters of each sidechain
    // channel; coefficients are left as they are.
    for (auto& group : eqFilters.state)
        for (auto& band : group)
            for (auto& s : band)
                std::fill (std::begin (s), std::end (s), 0.0f);
    for (int c = 0; c < kelvane::maxSidechain; ++c)
    {
        std::fill (std::begin (analyserFilters.s1[c]), std::end (analyserFilters.s1[c]), 0.0f);
        std::fill (std::begin (analyserFilters.s2[c]), std::end (analyserFilters.s2[c]), 0.0f);
    }
}

void KelvaneCalibratorAudioProcessor::designEqBand (int channel, int band, float gainDb) noexcept
{
    // The peak sits at the layout's band centre as adjusted by designFrequency for the current
    // sample rate, with the shared eqQ.
    const auto c = kelvane::designPeak (kelvane::designFrequency (layout.centres()[band], currentSampleRate), currentSampleRate,
                                        eqQ, gainDb);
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

void KelvaneCalibratorAudioProcessor::resetEqBand (int channel, int band) noexcept
{
    auto& coef = eqFilters.coef[channel / eqLanes][band];
    auto& state = eqFilters.state[channel / eqLanes][band];
    const int lane = channel % eqLanes;
    // Identity coefficients (b0 = 1, the rest 0) pass the lane unchanged. This matters because
    // runOutputStage runs every lane of a group through the union of its lanes' bands, including
    // bands this channel does not use.
    coef[0][lane] = 1.0f;
    for (int r = 1; r < 5; ++r)
        coef[r][lane] = 0.0f;
    state[0][lane] = 0.0f;
    state[1][lane] = 0.0f;
}

void KelvaneCalibratorAudioProcessor::updateEqCoefficientsForChannel (int channel, bool force)
{
    if (channel < 0 || channel >= maxOutputs)
        return;

    const int N = numBands;
    const auto bit = (std::uint16_t) (1u << channel);
    int count = 0;
    for (int k = 0; k < N; ++k)
    {
        const float g = eqGainAudio[channel][k];
        // Gains within 0.001 dB of zero count as flat. For example, gains {0, 2.5, 0.0005} list
        // only band 1, set this channel's bit in eqActiveMask[1], and clear it in bands 0 and 2.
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

        // A band is redesigned only when forced or when its applied gain has moved from the gain
        // last designed, so an unchanged band keeps both its coefficients and its filter state.
        if (! force && std::abs (g - eqGainDesigned[channel][k]) <= 1.0e-6f)
            continue;

        if (active)
            designEqBand (channel, k, g);
        else
            resetEqBand (channel, k);
        eqGainDesigned[channel][k] = g;
    }
    activeBandCount[channel] = count;
}

void KelvaneCalibratorAudioProcessor::syncCurrentEqLayoutToReferenceCurve (int channel)
{
    if (channel < 0 || channel >= maxOutputs)
        return;

    // Works on copies of the shared values, so that the editor may call it while a block runs.
    const int N = juce::jlimit (1, maxBands, numBands.load());
    const int b = bandsPerOctaveForChoice (bandwidthChoice);
    float fk[maxBands], cur[maxBands], reference[maxBands];
    for (int k = 0; k < N; ++k)
    {
        fk[k] = bandCentreFrequencies[k];
        cur[k] = eqGainRequested[channel][k];
    }
    for (int j = 0; j < maxBands; ++j)
        reference[j] = referenceEqCurve[channel][j];

    const int referenceBands = referenceEqBandsPerOctave[channel];
    // The reference curve lives on referenceGridHz, maxBands points, and remembers the
    // bands-per-octave it was drawn at. A finer reference than the current layout is kept and only
    // adjusted.
    if (referenceBands >= 1 && b < referenceBands)
    {
        // The reference is finer than the layout: carry over only the change.
        float d[maxBands];
        // Example: the reference reads 2 dB at a band centre and the band now asks 3 dB, so d is 1
        // there, and the grid points around that centre rise by about 1 dB. With no band changed,
        // every d is near 0 and the finer detail stays.
        for (int k = 0; k < N; ++k)
            d[k] = cur[k] - kelvane::interpolateLogFrequency (referenceGridHz, reference, maxBands, fk[k]);
        for (int j = 0; j < maxBands; ++j)
            referenceEqCurve[channel][j] = juce::jlimit (
                -15.0f, 15.0f, reference[j] + kelvane::interpolateLogFrequency (fk, d, N, referenceGridHz[j]));
    }
    else
    {
        // Otherwise the curve is resampled straight from the bands and takes the layout's
        // resolution, so a later, finer layout reads a coarser curve.
        for (int j = 0; j < maxBands; ++j)
            referenceEqCurve[channel][j] =
                juce::jlimit (-15.0f, 15.0f, kelvane::interpolateLogFrequency (fk, cur, N, referenceGridHz[j]));
        referenceEqBandsPerOctave[channel] = b;
    }
}

void KelvaneCalibratorAudioProcessor::syncReferenceCurveOnAudioThread (int channel) noexcept
{
    // The same steps as syncCurrentEqLayoutToReferenceCurve, with the interpolation positions the
    // layout worked out once.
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

void KelvaneCalibratorAudioProcessor::syncEqualiserFromRequests (int numOutputs)
{
    const int N = numBands;
    // eqDirty (set by a Q change) forces every band of every channel covered here to be
    // redesigned, not only the bands whose gain moved.
    const bool force = eqDirty;
    const int channels = juce::jlimit (1, maxOutputs, numOutputs);
    for (int c = 0; c < channels; ++c)
    {
        const float master = masterRequested[c];
        // Non-finite requests are ignored and the applied value stays. The master is capped at +15
        // dB but has no lower bound, since runOutputStage treats -90 dB and below as silence.
        if (std::isfinite (master) && std::abs (master - masterAudio[c]) > 1.0e-6f)
            masterAudio[c] = std::min (master, 15.0f); // at or below -90 dB: silence

        bool changed = false;
        for (int k = 0; k < N; ++k)
        {
            const float wanted = eqGainRequested[c][k];
            if (std::isfinite (wanted) && std::abs (wanted - eqGainAudio[c][k]) > 1.0e-6f)
            {
                const float g = juce::jlimit (-15.0f, 15.0f, wanted);
                // Clamping can leave the applied value as it was: a request of 20 dB against an
                // applied 15 dB clamps to 15, so nothing changes and no redesign follows.
                changed = changed || g != eqGainAudio[c][k];
                eqGainAudio[c][k] = g;
            }
        }

        if (force)
            updateEqCoefficientsForChannel (c, true);
        else if (changed)
            updateEqCoefficientsForChannel (c, false);
    }
    // Cleared only after every channel covered has been forced once; channels above numOutputs are
    // not redesigned by this pass.
    eqDirty = false;
}

//==============================================================================
void KelvaneCalibratorAudioProcessor::runOutputStage (const BlockContext& ctx)
{
    const int n = ctx.numSamples;

    // Generator level and fade.
    float level = settings.noiseLevel;
    const bool running = calibrationRunning && settings.autoCalibrate;
    const float integration = settings.integrationSeconds;
    // With auto target and the ramp generator on, the ramp's level replaces the noise level and
    // the fade is held at full.
    if (running && settings.autoTarget && rampGeneratorOn)
    {
        level = rampLevelDb;
        generator.holdFullLevel();
    }
    else if (running && settings.autoTarget)
    {
        // With auto target but no ramp generator running, the noise fades out over the integration
        // time; a plain calibration run fades it in.
        generator.aimFade (0.0, integration, currentSampleRate);
    }
    else if (running)
    {
        generator.aimFade (1.0, integration, currentSampleRate);
    }
    else
    {
        generator.aimFade (settings.noiseEnabled ? 1.0 : 0.0, integration, currentSampleRate);
    }

    const float noiseGain = kelvane::PinkNoiseGenerator::gainForLevel (level);
    // noiseGain depends on level alone; isActive decides from it and the fade whether any noise is
    // added this block.
    const bool generatorActive = generator.isActive (noiseGain);
    const bool group = settings.groupMode;

    std::uint16_t needsEq = 0;
    float masterGain[maxOutputs] {};
    for (int c = 0; c < ctx.numOutputs; ++c)
    {
        // Example: -6 dB gives 10^(-0.3), about 0.501; -90 dB or lower gives 0.
        const float mg = masterAudio[c] > -90.0f ? std::pow (10.0f, masterAudio[c] / 20.0f) : 0.0f;
        masterGain[c] = mg;
        float* x = ctx.outputs[c];

        // One generator: each channel takes the next stretch of the same sequence.
        if (generatorActive && (group || c == ctx.selected))
            generator.addTo (x, n, noiseGain);

        // Channels with active bands get their master gain when the equaliser writes them back
        // below; the others get it here, and a gain within 1e-6 of unity is skipped.
        if (activeBandCount[c] > 0)
            needsEq = (std::uint16_t) (needsEq | (1u << c));
        else if (std::abs (mg - 1.0f) > 1.0e-6f)
            juce::FloatVectorOperations::multiply (x, mg, n);
    }

    // Equaliser: the channels of a lane group run side by side through the union of their bands.
    const int N = numBands;
    for (int g = 0; g < eqGroups; ++g)
    {
        // Picks this group's eqLanes bits out of needsEq. A group with no channel needing EQ is
        // not touched, so its filter states do not advance.
        const unsigned laneMask = (needsEq >> (g * eqLanes)) & ((1u << eqLanes) - 1u);
        if (laneMask == 0)
            continue;

        int listed = 0;
        // The union lists every band that is active for any used lane of the group, in band order.
        for (int k = 0; k < N; ++k)
            if (((unsigned) (eqActiveMask[k] >> (g * eqLanes)) & laneMask) != 0)
                unionBandList[g][listed++] = k;

        auto* io = eqScratch[g];
        // Works in chunks of at most chunkSamples, interleaving the lanes sample by sample into
        // eqScratch; a 1000-sample block with 256-sample chunks runs four passes, the last of 232.
        for (int pos = 0; pos < n; pos += chunkSamples)
        {
            const int m = std::min (chunkSamples, n - pos);
            for (int l = 0; l < eqLanes; ++l)
            {
                const bool used = (laneMask >> l) & 1u;
                const float* src = used ? ctx.outputs[g * eqLanes + l] + pos : nullptr;
                // Unused lanes are fed zeros and never written back, so their output buffers keep
                // what the loop above left in them.
                for (int i = 0; i < m; ++i)
                    io[i][l] = used ? src[i] : 0.0f;
            }

            // Each listed band runs on every lane; lanes for which a band is inactive hold
            // identity coefficients from resetEqBand, so they pass through that band unchanged.
            kelvane::kernels::runEqCascade (eqFilters.coef[g], eqFilters.state[g], unionBandList[g], listed, io, m);

            for (int l = 0; l < eqLanes; ++l)
            {
                if (((laneMask >> l) & 1u) == 0)
                    continue;
                const int c = g * eqLanes + l;
                float* dst = ctx.outputs[c] + pos;
                const float mg = masterGain[c];
                // The master gain is fused into the copy-back, saving a second pass over the
                // buffer.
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

    // The fade advances once per block, after every channel has taken its noise.
    generator.advanceFade (n);
}
