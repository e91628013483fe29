/*
 * Tests the vectorised graphic equaliser against reference results. Through a processor, it checks
 * the equaliser against a cascade of framework IIR filters, one per active band in the order of
 * the active band list. It also checks a band's gain at its centre and off it, that negligible
 * gains add no band, and that the master gain scales its output alone. Other tests check that a
 * reference curve synced at a fine layout keeps its detail when a coarse layout edits it. A
 * standalone equaliser and band layout are used to check copy, paste across layouts and reset.
 */
#include "KelvaneTestSupport.h"
#include "FrequencyResponse.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

using namespace kelvane::test;

namespace
{
// Gains range from 0.5 dB up to 0.5 + 0.37 × 28 = 10.86 dB. They are negated where band + channel
// is a multiple of 3: channel 0, band 0 gives -0.5, and channel 1, band 1 gives (7 + 3) % 29 = 10,
// so 4.2.
float gainPattern (int channel, int band)
{
    // Every band active, with gains of both signs that differ between channels.
    const float g = 0.5f + 0.37f * (float) ((band * 7 + channel * 3) % 29);
    return (band + channel) % 3 == 0 ? -g : g;
}
} // namespace

// The vectorised equaliser must give what one framework filter per band, called per sample in band
// order, gives with the same coefficients.
TEST (Equaliser, MatchesOneFilterPerBandCalledPerSample)
{
    // 1500 samples in blocks of 173 give eight full blocks and a last one of 116, so filter state
    // must carry across blocks.
    constexpr int channels = 16, samples = 1500;
    auto p = makeProcessor (channels, 0);
    setPlain (*p, "rtaBandwidth", 1.0f); // 61 bands
    updateParameters (*p);
    const int N = p->numBands;
    ASSERT_EQ (N, 61);
    // Channel 5 gets no gains, and channel 9 only every fourth band.
    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < N; ++k)
            if (c != 5 && (c != 9 || k % 4 == 0)) // output 6 flat, output 10 with a few bands only
                eqOf (*p).eqGainRequested[c][k] = gainPattern (c, k);
    // -4 dB on channel 3 is a factor of about 0.631, applied after all the bands.
    eqOf (*p).masterRequested[3] = -4.0f;

    juce::AudioBuffer<float> buffer (bufferChannels (*p), samples);
    juce::Random random (11);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, random.nextFloat() - 0.5f);
    // A copy of the input taken before processing, to drive the reference filters.
    const juce::AudioBuffer<float> input (buffer);
    processInBlocks (*p, buffer, 173);

    for (int c = 0; c < channels; ++c)
    {
        std::vector<juce::dsp::IIR::Filter<float>> filters;
        for (int j = 0; j < eqOf (*p).activeBandCount[c]; ++j)
        {
            const int k = eqOf (*p).activeBandList[c][j];
            // Each reference filter is designed at 48 kHz with the equaliser's Q and the requested
            // gain.
            const auto d = kelvane::designPeak (kelvane::designFrequency (p->bandCentreFrequencies[k], 48000.0), 48000.0,
                                                eqOf (*p).eqQ, p->eqGainRequested[c][k]);
            // Passing a0 as 1 leaves the coefficients as designPeak gives them.
            filters.emplace_back (new juce::dsp::IIR::Coefficients<float> (d.b0, d.b1, d.b2, 1.0f, d.a1, d.a2));
        }
        const float mg = c == 3 ? std::pow (10.0f, -4.0f / 20.0f) : 1.0f;
        for (int i = 0; i < samples; ++i)
        {
            float x = input.getSample (c, i);
            for (auto& f : filters)
                x = f.processSample (x);
            if (c == 3)
                x *= mg;
            // The tolerance is relative, 1e-6 of the magnitude, with an absolute floor of 1e-6
            // near zero.
            ASSERT_NEAR (buffer.getSample (c, i), x, 1.0e-6f * (1.0f + std::abs (x))) << "output " << c << " sample " << i;
        }
        if (c == 5)
        {
            EXPECT_EQ (eqOf (*p).activeBandCount[c], 0);
        }
    }
}

TEST (Equaliser, BandGivesItsGainAtItsCentreOnItsOutputOnly)
{
    auto p = makeProcessor (2, 0);
    const int k = 68; // 1002.374 Hz at 1/12 octave
    eqOf (*p).eqGainRequested[0][k] = 6.0f;
    // A unit impulse on both channels, long enough for the response to be read from it; only
    // channel 0 has a band gain.
    juce::AudioBuffer<float> buffer (2, 1 << 15);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    processInBlocks (*p, buffer, 512);

    const double f = p->bandCentreFrequencies[k];
    EXPECT_NEAR (vyk::test::toDb (std::abs (vyk::test::responseAt (buffer.getReadPointer (0), buffer.getNumSamples(), f, 48000.0))),
                 6.0, 0.01);
    // Four times the centre is two octaves away, where the band must leave within 0.05 dB of flat.
    EXPECT_NEAR (vyk::test::toDb (std::abs (vyk::test::responseAt (buffer.getReadPointer (0), buffer.getNumSamples(), 4 * f, 48000.0))),
                 0.0, 0.05);
    EXPECT_EQ (buffer.getSample (1, 0), 1.0f);
    // Channel 1 passes the impulse untouched: exactly 1 then exactly 0.
    EXPECT_EQ (buffer.getMagnitude (1, 1, buffer.getNumSamples() - 1), 0.0f);
}

TEST (Equaliser, NegligibleGainsAreSkippedAndMasterScales)
{
    auto p = makeProcessor (2, 0);
    // A gain this small adds no active band, so output 0 must come out bit for bit.
    eqOf (*p).eqGainRequested[0][10] = 0.0005f;
    eqOf (*p).masterRequested[1] = 6.0f;
    juce::AudioBuffer<float> buffer (2, 512);
    juce::Random random (5);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (c, i, random.nextFloat() - 0.5f);
    const juce::AudioBuffer<float> input (buffer);
    processInBlocks (*p, buffer, 512);
    EXPECT_EQ (eqOf (*p).activeBandCount[0], 0);
    const float mg = std::pow (10.0f, 6.0f / 20.0f);
    for (int i = 0; i < 512; ++i)
    {
        ASSERT_EQ (buffer.getSample (0, i), input.getSample (0, i));
        ASSERT_EQ (buffer.getSample (1, i), input.getSample (1, i) * mg);
    }

    // At -90 dB the master silences the output exactly, not just nearly.
    eqOf (*p).masterRequested[1] = -90.0f;
    processInBlocks (*p, buffer, 512);
    EXPECT_EQ (buffer.getMagnitude (1, 0, 512), 0.0f);
}

TEST (Equaliser, ReferenceCurveKeepsFineGainsAcrossCoarserLayouts)
{
    auto p = makeProcessor (2, 0);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();

    // Setting 4 and processing a block installs the 481-band layout.
    setPlain (*p, "rtaBandwidth", 4.0f);
    processInBlocks (*p, buffer, 64);
    ASSERT_EQ (p->numBands.load(), 481);
    for (int k = 0; k < 481; ++k)
        eqOf (*p).eqGainRequested[0][k] = (k % 2 == 0) ? 3.0f : -3.0f;
    // The sync records the alternating curve at 48 bands per octave.
    kelvane::TestAccess::syncCurrentEqLayoutToReferenceCurve (*p, 0);
    EXPECT_EQ (eqOf (*p).referenceEqBandsPerOctave[0].load(), 48);
    processInBlocks (*p, buffer, 64);

    setPlain (*p, "rtaBandwidth", 0.0f);
    processInBlocks (*p, buffer, 64);
    ASSERT_EQ (p->numBands.load(), 31);

    // A slider move at 1/3 octave adds its change to the fine curve instead of flattening it.
    const float before = p->eqGainRequested[0][10];
    eqOf (*p).eqGainRequested[0][10] = before + 2.0f;
    kelvane::TestAccess::syncCurrentEqLayoutToReferenceCurve (*p, 0);
    // After a coarse edit, the reference keeps its fine resolution and takes in the change.
    EXPECT_EQ (eqOf (*p).referenceEqBandsPerOctave[0].load(), 48);
    processInBlocks (*p, buffer, 64);

    setPlain (*p, "rtaBandwidth", 4.0f);
    processInBlocks (*p, buffer, 64);
    const float f10 = kelvane::bandCentreFrequency (10, 31);
    int changed = 0;
    for (int k = 0; k < 481; ++k)
    {
        const float fk = p->bandCentreFrequencies[k];
        const float base = (k % 2 == 0) ? 3.0f : -3.0f;
        // Bands over 0.34 octave from band 10's centre must keep ±3 dB, and bands within 1 % of
        // that centre must show +2 dB more; the bands in between are checked only for audio
        // matching requested.
        if (std::abs (std::log2 (fk / f10)) > 0.34f)
        {
            ASSERT_NEAR (p->eqGainRequested[0][k].load(), base, 1.0e-3f) << k;
        }
        else if (std::abs (fk / f10 - 1.0f) < 0.01f)
        {
            EXPECT_NEAR (p->eqGainRequested[0][k].load(), base + 2.0f, 0.05f) << k;
            ++changed;
        }
        EXPECT_EQ (eqOf (*p).eqGainAudio[0][k], p->eqGainRequested[0][k].load());
    }
    EXPECT_GT (changed, 0);
}

// Copy takes an output's reference curve, so that Paste gives it to another output at any layout.
TEST (Equaliser, CopyAtOneLayoutPastesAtAnotherAndResetFlattens)
{
    // Used without a processor, starting at resolution 12.
    auto layout = std::make_unique<kelvane::BandLayout>();
    auto eq = std::make_unique<kelvane::GraphicEqualiser> (12);
    const auto& gains = eq->requestedGains();
    const auto& curves = eq->referenceCurves();
    layout->select (0);

    eq->requestGain (2, 700, 5.0f);
    // With nothing copied, paste leaves the gain and the resolution as they were.
    eq->paste (2, *layout); // nothing copied yet
    EXPECT_FALSE (eq->clipboard().valid);
    EXPECT_EQ (gains[2][700].load(), 5.0f);
    EXPECT_EQ (eq->referenceResolutions()[2].load(), 12);

    for (int k = 0; k < 31; ++k)
        eq->requestGain (0, k, (float) ((k * 5) % 13) - 6.0f);
    eq->requestMaster (0, -4.5f);
    eq->syncCurrentEqLayoutToReferenceCurve (0, *layout);
    eq->copy (0);
    ASSERT_TRUE (eq->clipboard().valid);

    layout->select (4);
    eq->paste (2, *layout);
    EXPECT_TRUE (eq->clipboard().valid);
    EXPECT_EQ (eq->referenceResolutions()[2].load(), 96);
    EXPECT_EQ (eq->requestedMasters()[2].load(), -4.5f);
    // Output 0's reference curve, copied into a plain array for interpolateLogFrequency.
    float curve[kelvane::maxBands];
    for (int j = 0; j < kelvane::maxBands; ++j)
    {
        curve[j] = curves[0][j];
        ASSERT_EQ (curves[2][j].load(), curve[j]) << j;
    }
    for (int k = 0; k < kelvane::maxBands; ++k)
    {
        // Bands of the 481-band layout take the curve interpolated at their centres; bands above
        // it stay 0.
        const float expected = k < 481 ? kelvane::interpolateLogFrequency (layout->grid(), curve, kelvane::maxBands,
                                                                           layout->centres()[k])
                                       : 0.0f;
        ASSERT_EQ (gains[2][k].load(), expected) << k;
    }
    EXPECT_NEAR (gains[2][272].load(), gains[0][17].load(), 1.0e-4f) << "both at 1002 Hz";

    // Reset flattens gains, curve and master of output 2 alone and sets its resolution to 48.
    eq->reset (2, 48);
    EXPECT_EQ (eq->requestedMasters()[2].load(), 0.0f);
    EXPECT_EQ (eq->referenceResolutions()[2].load(), 48);
    for (int k = 0; k < kelvane::maxBands; ++k)
    {
        ASSERT_EQ (gains[2][k].load(), 0.0f);
        ASSERT_EQ (curves[2][k].load(), 0.0f);
    }
    EXPECT_EQ (eq->requestedMasters()[0].load(), -4.5f) << "the other outputs keep theirs";
}
