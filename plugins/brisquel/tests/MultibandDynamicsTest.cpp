#include "MultibandDynamics.h"

#include "FrequencyResponse.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using brisquel::MultibandDynamics;
using brisquel::ParameterSnapshot;

namespace
{
using Mutes = std::array<bool, brisquel::maxBands>;
const Mutes noMutes {};
const Mutes noPreview {};

// A multichannel signal held channel by channel, processed in blocks.
struct Signal
{
    std::vector<std::vector<float>> channels;

    Signal (int numChannels, int numSamples) : channels ((size_t) numChannels, std::vector<float> ((size_t) numSamples, 0.0f)) {}

    int size() const { return (int) channels[0].size(); }

    void noise (float amplitude, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-amplitude, amplitude);
        for (auto& ch : channels)
            for (auto& s : ch)
                s = dist (rng);
    }

    void sine (double frequency, double rate, float amplitude)
    {
        for (auto& ch : channels)
            for (size_t i = 0; i < ch.size(); ++i)
                ch[i] = amplitude * (float) std::sin (2.0 * M_PI * frequency * (double) i / rate);
    }
};

// Processes the whole signal in place in blocks; returns the last block's result.
MultibandDynamics::BlockResult run (MultibandDynamics& dsp, Signal& signal, int block = 512, const Mutes& preview = noPreview,
                                    bool meters = false)
{
    auto result = MultibandDynamics::BlockResult::processed;
    std::vector<float*> ptrs (signal.channels.size());
    for (int pos = 0; pos < signal.size(); pos += block)
    {
        const int n = std::min (block, signal.size() - pos);
        for (size_t c = 0; c < ptrs.size(); ++c)
            ptrs[c] = signal.channels[c].data() + pos;
        result = dsp.process (ptrs.data(), (int) ptrs.size(), n, preview, meters);
    }
    return result;
}

std::unique_ptr<MultibandDynamics> prepared (double rate, const ParameterSnapshot& p = {}, const Mutes& mutes = noMutes)
{
    auto dsp = std::make_unique<MultibandDynamics>();
    dsp->prepare (rate);
    dsp->applyParameters (p, mutes);
    dsp->dropCrossfade();
    return dsp;
}
} // namespace

TEST (BrisquelBands, CentresDelaysAndCapacitiesAt48k)
{
    MultibandDynamics dsp;
    dsp.prepare (48000.0);

    const float crossovers[] = { 40, 80, 160, 320, 640, 1280, 2560, 5120, 10240 };
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR (dsp.getCrossoverFrequencies()[(size_t) i], crossovers[i], 1.0e-3f * crossovers[i]);

    const float centres[] = { 28.28f, 56.57f, 113.14f, 226.27f, 452.55f, 905.10f, 1810.19f, 3620.39f, 7240.77f, 14310.84f };
    for (int b = 0; b < 10; ++b)
        EXPECT_NEAR (dsp.getBandCentreFrequencies()[(size_t) b], centres[b], 0.01f) << "band " << b;

    const float delays[] = { 659.966f, 306.413f, 129.636f, 64.818f, 29.463f, 14.731f, 6.629f, 2.210f, 0.0f, 0.0f };
    const int whole[] = { 659, 306, 129, 64, 29, 14, 6, 2, 0, 0 };
    for (int b = 0; b < 10; ++b)
    {
        EXPECT_NEAR (dsp.getBandDelaySamples()[(size_t) b], delays[b], 2.0e-3f) << "band " << b;
        EXPECT_EQ (dsp.getBandDelayWhole()[(size_t) b], whole[b]) << "band " << b;
        EXPECT_EQ (dsp.getBandDelayActive()[(size_t) b], b < 8) << "band " << b;
    }
    EXPECT_EQ (dsp.getBandDelayLatency(), 660);
    EXPECT_EQ (dsp.getLatencySamples(), 660);
    EXPECT_EQ (dsp.getLookAheadCapacity(), 48001);
    EXPECT_EQ (dsp.getBandDelayCapacity(), 2404);
}

TEST (BrisquelBands, AlignmentLatencyAndCapacityFollowTheRate)
{
    struct Case { double rate; int latency; int bandCapacity; int lookAheadCapacity; };
    for (const auto& c : { Case { 44100.0, 607, 2209, 44101 }, Case { 48000.0, 660, 2404, 48001 },
                           Case { 96000.0, 1320, 4804, 96001 }, Case { 0.0, 660, 2404, 48001 } })
    {
        MultibandDynamics dsp;
        dsp.prepare (c.rate);
        EXPECT_EQ (dsp.getBandDelayLatency(), c.latency) << c.rate;
        EXPECT_EQ (dsp.getBandDelayCapacity(), c.bandCapacity) << c.rate;
        EXPECT_EQ (dsp.getLookAheadCapacity(), c.lookAheadCapacity) << c.rate;
    }
}

TEST (BrisquelBands, CrossoversStayBelowNyquistAndOutputStaysBounded)
{
    for (double rate : { 8000.0, 11025.0, 16000.0, 20000.0, 22050.0 })
    {
        auto dsp = prepared (rate);
        for (auto f : dsp->getCrossoverFrequencies())
            EXPECT_LE (f, 0.45f * (float) rate + 1.0e-3f) << rate;

        Signal s (2, (int) rate * 2);
        s.noise (1.0f, 3);
        run (*dsp, s);
        float peak = 0.0f;
        for (auto& ch : s.channels)
            for (auto v : ch)
            {
                ASSERT_TRUE (std::isfinite (v)) << rate;
                peak = std::max (peak, std::abs (v));
            }
        EXPECT_LT (peak, 8.0f) << rate;
        EXPECT_GT (peak, 0.01f) << rate;
    }

    // At common rates nothing is limited.
    auto dsp = prepared (44100.0);
    EXPECT_NEAR (dsp->getCrossoverFrequencies()[8], 10240.0f, 0.1f);
}

TEST (BrisquelBands, ThresholdsPerBand)
{
    auto dsp = prepared (48000.0);
    ParameterSnapshot p;
    const float expected[] = { -11.22f, -16.22f, -17.72f, -17.72f, -19.72f, -19.72f, -21.72f, -22.22f, -24.22f, -23.69f };
    const auto t = dsp->computeBandThresholds (p);
    for (int b = 0; b < 10; ++b)
        EXPECT_NEAR (t[(size_t) b], expected[b], 0.006f) << "band " << b;

    // Without tilt the bands differ only by their offsets; the detector picks the offset table.
    p.tilt = 2.5f;
    const float peak[] = { -0.5f, -3.5f, -3.0f, -1.0f, -1.0f, 1.0f, 1.0f, 2.5f, 2.5f, 5.0f };
    const float rms[] = { 4.0f, -1.0f, 0.0f, -1.0f, -1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 4.5f };
    const auto tp = dsp->computeBandThresholds (p);
    p.detectorMode = 1;
    const auto tr = dsp->computeBandThresholds (p);
    for (int b = 0; b < 10; ++b)
    {
        EXPECT_NEAR (tp[(size_t) b], -18.0f - 3.0103f + peak[b], 1.0e-3f);
        EXPECT_NEAR (tr[(size_t) b], -18.0f - 3.0103f + rms[b], 1.0e-3f);
    }
}

TEST (BrisquelGain, DecibelTable)
{
    EXPECT_NEAR (brisquel::fastDbToGain (0.0f), 1.0f, 1.0e-5f);
    EXPECT_NEAR (brisquel::fastDbToGain (-6.0f), 0.501187f, 1.0e-5f);
    EXPECT_NEAR (brisquel::fastDbToGain (60.0f), 1000.0f, 0.01f);
    EXPECT_FLOAT_EQ (brisquel::fastDbToGain (72.0f), std::pow (10.0f, 3.6f));
    EXPECT_FLOAT_EQ (brisquel::fastDbToGain (500.0f), std::pow (10.0f, 3.6f));
    EXPECT_EQ (brisquel::fastDbToGain (-100.0f), 0.0f);
    EXPECT_EQ (brisquel::fastDbToGain (-130.0f), 0.0f);
    EXPECT_EQ (brisquel::fastDbToGain (std::nanf ("")), 0.0f);
    const float mid = brisquel::fastDbToGain (-99.975f);
    EXPECT_GT (mid, 0.0f);
    EXPECT_LT (mid, std::pow (10.0f, -99.95f / 20.0f));
}

// Far below every threshold the bands add up to a flat response, delayed by the alignment.
TEST (BrisquelBands, QuietSignalPassesWithFlatSum)
{
    auto dsp = prepared (48000.0);
    const float amplitude = std::pow (10.0f, -45.0f / 20.0f);  // more than 20 dB below every threshold
    Signal s (1, 16384);
    s.channels[0][0] = amplitude;
    run (*dsp, s);

    std::vector<float> ir (s.channels[0]);
    double lowest = 1.0e9, highest = -1.0e9;
    for (double f : vyk::test::logFrequencies (25.0, 18000.0, 60))
    {
        const double db = vyk::test::toDb (std::abs (vyk::test::responseAt (ir.data(), (int) ir.size(), f, 48000.0)) / amplitude);
        lowest = std::min (lowest, db);
        highest = std::max (highest, db);
    }
    EXPECT_GT (lowest, -0.5);
    EXPECT_LT (highest, 0.5);
}

TEST (BrisquelBands, AllBandsMutedGiveSilence)
{
    Mutes all;
    all.fill (true);
    auto dsp = prepared (48000.0, {}, all);
    Signal s (2, 4096);
    s.noise (0.8f, 5);
    run (*dsp, s);
    for (auto& ch : s.channels)
        for (auto v : ch)
            ASSERT_EQ (v, 0.0f);
}

TEST (BrisquelDynamics, LoudToneIsCompressedInItsOwnBand)
{
    auto dsp = prepared (48000.0);
    Signal s (2, 48000);
    s.sine (905.0, 48000.0, std::pow (10.0f, -10.0f / 20.0f));
    run (*dsp, s, 512, noPreview, true);

    const auto& reduction = dsp->getBlockGainReductionDb();
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_GT (reduction[5][(size_t) c], 3.0f);
        for (int b = 0; b < 10; ++b)
        {
            if (b != 5)
            {
                EXPECT_LT (reduction[(size_t) b][(size_t) c], 0.05f) << "band " << b;
            }
        }
    }
    // Channels not processed publish nothing.
    EXPECT_EQ (reduction[5][2], 0.0f);
}

TEST (BrisquelDynamics, RatioOneNeverReduces)
{
    ParameterSnapshot p;
    p.ratio = 1.0f;
    auto dsp = prepared (48000.0, p);
    Signal s (1, 24000);
    s.noise (1.0f, 9);
    run (*dsp, s, 512, noPreview, true);
    for (auto& band : dsp->getBlockGainReductionDb())
        EXPECT_EQ (band[0], 0.0f);
}

TEST (BrisquelDynamics, NonFiniteInputSilencesTheBlockThenRecovers)
{
    for (int channel : { 0, 1 })
        for (float bad : { std::nanf (""), INFINITY, -INFINITY })
        {
            auto dsp = prepared (48000.0);
            Signal warm (2, 2048);
            warm.noise (0.5f, 1);
            run (*dsp, warm);

            Signal block (2, 512);
            block.noise (0.5f, 2);
            block.channels[(size_t) channel][300] = bad;
            EXPECT_EQ (run (*dsp, block), MultibandDynamics::BlockResult::nonFinite);

            Signal next (2, 2048);
            next.noise (0.5f, 4);
            EXPECT_EQ (run (*dsp, next), MultibandDynamics::BlockResult::processed);
            float energy = 0.0f;
            for (auto& ch : next.channels)
                for (auto v : ch)
                {
                    ASSERT_TRUE (std::isfinite (v));
                    energy += v * v;
                }
            EXPECT_GT (energy, 1.0f);
        }
}

TEST (BrisquelLookAhead, DelayAndCrossfadeFollowTheSetting)
{
    auto dsp = prepared (48000.0);
    ParameterSnapshot p;
    p.lookAheadEnabled = true;
    p.lookAhead = 10.0f;
    dsp->applyParameters (p, noMutes);
    EXPECT_EQ (dsp->getCurrentDelay(), 480);
    EXPECT_EQ (dsp->getPreviousDelay(), 0);
    EXPECT_EQ (dsp->getCrossfadeLength(), 480);
    EXPECT_EQ (dsp->getLatencySamples(), 1140);

    p.lookAhead = 1000.0f;
    dsp->applyParameters (p, noMutes);
    EXPECT_EQ (dsp->getCurrentDelay(), 48000);
    EXPECT_EQ (dsp->getCrossfadeLength(), 4096);
    EXPECT_EQ (dsp->getLatencySamples(), 48660);

    p.lookAheadEnabled = false;
    dsp->applyParameters (p, noMutes);
    EXPECT_EQ (dsp->getCurrentDelay(), 0);
    EXPECT_EQ (dsp->getLatencySamples(), 660);
}

// An impulse below every threshold comes out after the reported latency has passed its peak region:
// with look-ahead the whole response moves later by exactly the look-ahead delay.
TEST (BrisquelLookAhead, DelaysTheWholeResponse)
{
    const float amplitude = 0.005f;
    Signal plain (1, 4096);
    plain.channels[0][0] = amplitude;
    auto a = prepared (48000.0);
    run (*a, plain);

    ParameterSnapshot p;
    p.lookAheadEnabled = true;
    p.lookAhead = 10.0f;
    auto b = prepared (48000.0, p);
    Signal delayed (1, 4096);
    delayed.channels[0][0] = amplitude;
    run (*b, delayed);

    for (int i = 0; i < 480; ++i)
        ASSERT_EQ (delayed.channels[0][(size_t) i], 0.0f) << i;
    for (int i = 480; i < 4096; ++i)
        ASSERT_NEAR (delayed.channels[0][(size_t) i], plain.channels[0][(size_t) i - 480], 1.0e-9f) << i;
}

TEST (BrisquelLookAhead, PreparingAtALowerRateKeepsEveryReadInsideTheLines)
{
    ParameterSnapshot p;
    p.lookAheadEnabled = true;
    p.lookAhead = 1000.0f;
    auto dsp = prepared (96000.0, p);
    Signal s (2, 4096);
    s.noise (0.5f, 6);
    run (*dsp, s);

    // A change starts a crossfade from 96000 samples; then the rate drops to 44.1 kHz.
    p.lookAhead = 900.0f;
    dsp->applyParameters (p, noMutes);
    ASSERT_EQ (dsp->getPreviousDelay(), 96000);
    dsp->prepare (44100.0);
    p.lookAhead = 1000.0f;
    dsp->applyParameters (p, noMutes);

    EXPECT_LT (dsp->getCurrentDelay(), dsp->getLookAheadCapacity());
    EXPECT_LT (dsp->getPreviousDelay(), dsp->getLookAheadCapacity());
    Signal t (2, 8192);
    t.noise (0.5f, 7);
    EXPECT_EQ (run (*dsp, t), MultibandDynamics::BlockResult::processed);
}

// The delay lines are cleared only where they are read, and lazily: after a reset the output is
// exactly that of a freshly prepared processor, also when the look-ahead then grows.
TEST (BrisquelResets, PartialClearingMatchesAFreshStart)
{
    ParameterSnapshot p;
    p.lookAheadEnabled = true;
    p.lookAhead = 10.0f;

    auto used = prepared (48000.0, p);
    Signal history (2, 96000);
    history.noise (0.9f, 11);
    run (*used, history);
    used->reset();

    auto fresh = prepared (48000.0, p);

    ParameterSnapshot longer = p;
    longer.lookAhead = 500.0f;
    for (auto* dsp : { used.get(), fresh.get() })
        dsp->applyParameters (longer, noMutes);

    Signal a (2, 48000), b (2, 48000);
    a.noise (0.7f, 12);
    b.channels = a.channels;
    run (*used, a);
    run (*fresh, b);
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < a.channels[c].size(); ++i)
            ASSERT_EQ (a.channels[c][i], b.channels[c][i]) << c << " " << i;
}

// A band that was muted for a while comes back with silence behind it, not with what its lines held
// when it was muted.
TEST (BrisquelResets, UnmutedBandDoesNotReplayOldAudio)
{
    ParameterSnapshot p;
    p.lookAheadEnabled = true;
    p.lookAhead = 100.0f;
    Mutes band0 {};
    band0[0] = true;

    auto unmuted = prepared (48000.0, p);
    auto reference = prepared (48000.0, p, band0);

    // Loud noise fills every line; then band 0 is muted while only a high tone plays for longer than
    // the lines are long; then band 0 returns.
    Signal loud (1, 48000);
    loud.noise (0.9f, 21);
    Signal loudCopy = loud;
    run (*unmuted, loud);
    run (*reference, loudCopy);

    unmuted->applyParameters (p, band0);
    Signal tone (1, 72000);
    tone.sine (6000.0, 48000.0, 0.05f);
    Signal toneCopy = tone;
    run (*unmuted, tone);
    run (*reference, toneCopy);

    unmuted->applyParameters (p, noMutes);
    Signal after (1, 9600);
    after.sine (6000.0, 48000.0, 0.05f);
    Signal afterCopy = after;
    run (*unmuted, after);
    run (*reference, afterCopy);

    float difference = 0.0f;
    for (size_t i = 0; i < after.channels[0].size(); ++i)
        difference = std::max (difference, std::abs (after.channels[0][i] - afterCopy.channels[0][i]));
    EXPECT_LT (difference, 1.0e-3f);
}

// A channel that rested in silence and then gets a longer look-ahead reaches further back into its
// lines than its closing silence filled: what lies there is silence, not what it played before.
TEST (BrisquelResets, RestingChannelDoesNotReplayOldAudio)
{
    ParameterSnapshot p;
    p.lookAheadEnabled = true;
    p.lookAhead = 10.0f;
    p.release = 10.0f;
    auto dsp = prepared (48000.0, p);

    Signal loud (1, 48000);
    loud.noise (0.9f, 31);
    run (*dsp, loud);
    Signal silence (1, 96000);  // long enough for the channel to come to rest
    run (*dsp, silence);
    ASSERT_EQ (silence.channels[0].back(), 0.0f);

    p.lookAhead = 500.0f;  // 24000 samples
    dsp->applyParameters (p, noMutes);
    Signal soft (1, 24000);
    soft.sine (1000.0, 48000.0, 1.0e-4f);
    run (*dsp, soft);
    float peak = 0.0f;
    for (auto v : soft.channels[0])
        peak = std::max (peak, std::abs (v));
    EXPECT_LT (peak, 2.0e-4f);
}

TEST (BrisquelResets, SilentChannelKeepsProcessingForTheAlignmentTail)
{
    auto dsp = prepared (48000.0);
    const int burst = 2048;
    Signal s (1, burst + 12000);
    for (int i = 0; i < burst; ++i)
        s.channels[0][(size_t) i] = 0.005f * (float) std::sin (0.05 * i);
    run (*dsp, s, 64);

    // The band delays still release signal after the input stopped...
    float late = 0.0f;
    for (int i = burst; i < burst + 600; ++i)
        late = std::max (late, std::abs (s.channels[0][(size_t) i]));
    EXPECT_GT (late, 1.0e-6f);
    // ...and once every detector settled the channel is exact silence.
    for (int i = burst + 7000; i < s.size(); ++i)
        ASSERT_EQ (s.channels[0][(size_t) i], 0.0f) << i;
}

// Peak mode with a linear attack: the gain falls 10 dB per attack time; the hold keeps it where it is
// after the signal stops, then the release lets it go.
TEST (BrisquelDynamics, LinearAttackHoldAndRelease)
{
    ParameterSnapshot p;
    p.ratio = 20.0f;
    p.attack = 10.0f;
    p.hold = 100.0f;
    auto dsp = prepared (48000.0, p);

    const double rate = 48000.0;
    std::vector<float> reduction;
    Signal one (1, 1);
    for (int i = 0; i < 2000 + 7000; ++i)
    {
        one.channels[0][0] = i < 2000 ? 0.5f * (float) std::sin (2.0 * M_PI * 905.0 * i / rate) : 0.0f;
        run (*dsp, one, 1, noPreview, true);
        reduction.push_back (dsp->getBlockGainReductionDb()[5][0]);
    }

    const float step = 10.0f / 480.0f;
    int steps = 0;
    for (size_t i = 1; i < 1000; ++i)
    {
        const float rise = reduction[i] - reduction[i - 1];
        EXPECT_LE (rise, step + 1.0e-4f) << i;
        if (std::abs (rise - step) < 1.0e-4f)
            ++steps;
    }
    EXPECT_GT (steps, 300);
    EXPECT_GT (reduction[1999], 6.0f);

    // Held for 100 ms (4800 samples) after the last attack step, then released.
    EXPECT_EQ (reduction[2000 + 100], reduction[2000 + 4500]);
    EXPECT_LT (reduction[2000 + 6500], reduction[2000 + 4500] - 1.0f);
}

// The link pulls each channel's band level towards the loudest channel's, in dB.
TEST (BrisquelDynamics, ChannelLinkPullsTowardsTheLoudestChannel)
{
    struct Result { float loud, quiet; };
    const auto measure = [] (float linkPercent) {
        ParameterSnapshot p;
        p.channelLink = linkPercent;
        p.ratio = 20.0f;
        auto dsp = prepared (48000.0, p);
        Signal s (2, 24000);
        for (size_t i = 0; i < s.channels[0].size(); ++i)
        {
            const float x = (float) std::sin (2.0 * M_PI * 905.0 * (double) i / 48000.0);
            s.channels[0][i] = 0.5f * x;   // about 10 dB over band 5's threshold
            s.channels[1][i] = 0.1f * x;   // about 4 dB under it
        }
        run (*dsp, s, 512, noPreview, true);
        return Result { dsp->getBlockGainReductionDb()[5][0], dsp->getBlockGainReductionDb()[5][1] };
    };

    const auto off = measure (0.0f);
    const auto half = measure (50.0f);
    const auto full = measure (100.0f);
    EXPECT_GT (off.loud, 5.0f);
    EXPECT_EQ (off.quiet, 0.0f);
    EXPECT_FLOAT_EQ (full.quiet, full.loud);
    EXPECT_NEAR (full.loud, off.loud, 1.0e-3f);
    // Halfway in dB between the two levels: a few dB over the threshold.
    EXPECT_GT (half.quiet, 1.0f);
    EXPECT_LT (half.quiet, off.loud - 3.0f);
    EXPECT_NEAR (half.loud, off.loud, 1.0e-3f);
}

// The crossover sections compute exactly what the framework's own filters compute with the
// framework's own low- and high-pass designs.
TEST (BrisquelBands, SectionsMatchTheFrameworkFilters)
{
    auto dsp = prepared (44100.0);
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (int k : { 0, 4, 8 })
    {
        const float f = dsp->getCrossoverFrequencies()[(size_t) k];
        juce::dsp::IIR::Filter<float> low (juce::dsp::IIR::Coefficients<float>::makeLowPass (44100.0, f));
        juce::dsp::IIR::Filter<float> high (juce::dsp::IIR::Coefficients<float>::makeHighPass (44100.0, f));
        brisquel::SectionState ownLow, ownHigh;
        for (int i = 0; i < 4096; ++i)
        {
            const float x = dist (rng);
            ASSERT_EQ (ownLow.process (x, dsp->getLowPassCoefficients (k)), low.processSample (x)) << k << " " << i;
            ASSERT_EQ (ownHigh.process (x, dsp->getHighPassCoefficients (k)), high.processSample (x)) << k << " " << i;
        }
    }
}
