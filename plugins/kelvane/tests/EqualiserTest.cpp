#include "KelvaneTestSupport.h"
#include "FrequencyResponse.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

using namespace kelvane::test;

namespace
{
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
    constexpr int channels = 16, samples = 1500;
    auto p = makeProcessor (channels, 0);
    setPlain (*p, "rtaBandwidth", 1.0f); // 61 bands
    p->updateParametersFromState (false);
    const int N = p->numBands;
    ASSERT_EQ (N, 61);
    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < N; ++k)
            if (c != 5 && (c != 9 || k % 4 == 0)) // output 6 flat, output 10 with a few bands only
                p->eqGainRequested[c][k] = gainPattern (c, k);
    p->masterRequested[3] = -4.0f;

    juce::AudioBuffer<float> buffer (bufferChannels (*p), samples);
    juce::Random random (11);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, random.nextFloat() - 0.5f);
    const juce::AudioBuffer<float> input (buffer);
    processInBlocks (*p, buffer, 173);

    for (int c = 0; c < channels; ++c)
    {
        std::vector<juce::dsp::IIR::Filter<float>> filters;
        for (int j = 0; j < p->activeBandCount[c]; ++j)
        {
            const int k = p->activeBandList[c][j];
            const auto d = kelvane::designPeak (kelvane::designFrequency (p->bandCentreFrequencies[k], 48000.0), 48000.0,
                                                p->eqQ, p->eqGainRequested[c][k]);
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
            ASSERT_NEAR (buffer.getSample (c, i), x, 1.0e-6f * (1.0f + std::abs (x))) << "output " << c << " sample " << i;
        }
        if (c == 5)
        {
            EXPECT_EQ (p->activeBandCount[c], 0);
        }
    }
}

TEST (Equaliser, BandGivesItsGainAtItsCentreOnItsOutputOnly)
{
    auto p = makeProcessor (2, 0);
    const int k = 68; // 1002.374 Hz at 1/12 octave
    p->eqGainRequested[0][k] = 6.0f;
    juce::AudioBuffer<float> buffer (2, 1 << 15);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    processInBlocks (*p, buffer, 512);

    const double f = p->bandCentreFrequencies[k];
    EXPECT_NEAR (vyk::test::toDb (std::abs (vyk::test::responseAt (buffer.getReadPointer (0), buffer.getNumSamples(), f, 48000.0))),
                 6.0, 0.01);
    EXPECT_NEAR (vyk::test::toDb (std::abs (vyk::test::responseAt (buffer.getReadPointer (0), buffer.getNumSamples(), 4 * f, 48000.0))),
                 0.0, 0.05);
    EXPECT_EQ (buffer.getSample (1, 0), 1.0f);
    EXPECT_EQ (buffer.getMagnitude (1, 1, buffer.getNumSamples() - 1), 0.0f);
}

TEST (Equaliser, NegligibleGainsAreSkippedAndMasterScales)
{
    auto p = makeProcessor (2, 0);
    p->eqGainRequested[0][10] = 0.0005f;
    p->masterRequested[1] = 6.0f;
    juce::AudioBuffer<float> buffer (2, 512);
    juce::Random random (5);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (c, i, random.nextFloat() - 0.5f);
    const juce::AudioBuffer<float> input (buffer);
    processInBlocks (*p, buffer, 512);
    EXPECT_EQ (p->activeBandCount[0], 0);
    const float mg = std::pow (10.0f, 6.0f / 20.0f);
    for (int i = 0; i < 512; ++i)
    {
        ASSERT_EQ (buffer.getSample (0, i), input.getSample (0, i));
        ASSERT_EQ (buffer.getSample (1, i), input.getSample (1, i) * mg);
    }

    p->masterRequested[1] = -90.0f;
    processInBlocks (*p, buffer, 512);
    EXPECT_EQ (buffer.getMagnitude (1, 0, 512), 0.0f);
}

TEST (Equaliser, ReferenceCurveKeepsFineGainsAcrossCoarserLayouts)
{
    auto p = makeProcessor (2, 0);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();

    setPlain (*p, "rtaBandwidth", 4.0f);
    processInBlocks (*p, buffer, 64);
    ASSERT_EQ (p->numBands.load(), 481);
    for (int k = 0; k < 481; ++k)
        p->eqGainRequested[0][k] = (k % 2 == 0) ? 3.0f : -3.0f;
    p->syncCurrentEqLayoutToReferenceCurve (0);
    EXPECT_EQ (p->referenceEqBandsPerOctave[0].load(), 48);
    processInBlocks (*p, buffer, 64);

    setPlain (*p, "rtaBandwidth", 0.0f);
    processInBlocks (*p, buffer, 64);
    ASSERT_EQ (p->numBands.load(), 31);

    // A slider move at 1/3 octave adds its change to the fine curve instead of flattening it.
    const float before = p->eqGainRequested[0][10];
    p->eqGainRequested[0][10] = before + 2.0f;
    p->syncCurrentEqLayoutToReferenceCurve (0);
    EXPECT_EQ (p->referenceEqBandsPerOctave[0].load(), 48);
    processInBlocks (*p, buffer, 64);

    setPlain (*p, "rtaBandwidth", 4.0f);
    processInBlocks (*p, buffer, 64);
    const float f10 = kelvane::bandCentreFrequency (10, 31);
    int changed = 0;
    for (int k = 0; k < 481; ++k)
    {
        const float fk = p->bandCentreFrequencies[k];
        const float base = (k % 2 == 0) ? 3.0f : -3.0f;
        if (std::abs (std::log2 (fk / f10)) > 0.34f)
        {
            ASSERT_NEAR (p->eqGainRequested[0][k].load(), base, 1.0e-3f) << k;
        }
        else if (std::abs (fk / f10 - 1.0f) < 0.01f)
        {
            EXPECT_NEAR (p->eqGainRequested[0][k].load(), base + 2.0f, 0.05f) << k;
            ++changed;
        }
        EXPECT_EQ (p->eqGainAudio[0][k], p->eqGainRequested[0][k].load());
    }
    EXPECT_GT (changed, 0);
}
