/*
 * Unit tests of the low-band DSP in the harnsel namespace: the beam curve and its make-up gain,
 * the peaking biquad used as compensation equaliser, and LowBandProcessor. LowBandProcessor is
 * prepared with a rate, a maximum block size and initial targets. Its process then runs in place
 * on two feed pointers with the targets for that block. The tests check rate and block fallbacks,
 * ramp timing, rate limits, rejection of non-finite targets, per-feed recovery from non-finite
 * input, and output that does not depend on how the process calls are split.
 */
#include "LowBandProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace harnsel;

TEST (BeamCurve, MapsPercentToAmount)
{
    struct Case { float percent, amount, tolerance; };
    // Percent maps to amount on a rising curve that reaches 80 at 50 % and 100 at 100 %; values
    // above 100 clamp to 100, and negative or NaN percent give 0.
    const Case cases[] = { { 0.0f, 0.0f, 0.0f },    { 50.0f, 80.0f, 1.0e-4f }, { 100.0f, 100.0f, 1.0e-5f },
                           { 10.0f, 38.7f, 0.05f }, { 25.0f, 61.0f, 0.05f },   { 75.0f, 91.6f, 0.05f },
                           { 140.0f, 100.0f, 1.0e-5f }, { -5.0f, 0.0f, 0.0f },
                           { std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f } };
    for (auto& c : cases)
        EXPECT_NEAR (mapBeamAmount (c.percent), c.amount, c.tolerance) << c.percent;
}

TEST (BeamCurve, MakeUpGain)
{
    EXPECT_EQ (compensationGainDb (0.0f), 0.0f);
    // 80 is the amount that 50 % beam maps to. The gain reaches 3 dB at amount 100 and holds there
    // above it, and NaN gives 0 dB.
    EXPECT_NEAR (compensationGainDb (80.0f), 1.8345f, 5.0e-4f);
    EXPECT_EQ (compensationGainDb (100.0f), 3.0f);
    EXPECT_EQ (compensationGainDb (250.0f), 3.0f);
    EXPECT_EQ (compensationGainDb (std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST (PeakingBiquad, ZeroGainIsTransparent)
{
    PeakingBiquad eq;
    eq.prepare (48000.0);
    eq.setPeak (125.0f, 0.0f);
    // With 0 dB gain b0 is 1 and the numerator equals the denominator, so the filter passes its
    // input unchanged.
    EXPECT_EQ (eq.b0, 1.0);
    EXPECT_EQ (eq.b1, eq.a1);
    EXPECT_EQ (eq.b2, eq.a2);
    // A 10 Hz rate is raised to 1000 Hz, the same floor designQuadratureCoefficients uses.
    eq.prepare (10.0);
    EXPECT_EQ (eq.sampleRate, 1000.0);
}

TEST (LowBandProcessor, PrepareFallsBackToSafeRateAndBlock)
{
    LowBandProcessor p;
    // A rate of 0 or NaN falls back to 48 kHz, and a block size of 0 to 1.
    p.prepare (0.0, 0, { 125.0f, 0.0f });
    EXPECT_EQ (p.getSampleRate(), 48000.0);
    EXPECT_EQ (p.getMaxBlockSize(), 1);
    p.prepare (std::numeric_limits<double>::quiet_NaN(), 64, { 125.0f, 0.0f });
    EXPECT_EQ (p.getSampleRate(), 48000.0);
}

TEST (LowBandProcessor, DefaultsStandStill)
{
    LowBandProcessor p;
    // Prepared with targets, the current crossover and beam start at them, so no ramp runs after
    // prepare; at zero beam the equaliser's b0 is 1, i.e. 0 dB.
    p.prepare (44100.0, 512, { 125.0f, 0.0f });
    EXPECT_EQ (p.getCurrentCrossover(), 125.0f);
    EXPECT_EQ (p.getCurrentBeamAmount(), 0.0f);
    EXPECT_EQ (p.getCutoff(), 125.0f);
    EXPECT_EQ (p.getCompensationEq (0).b0, 1.0);
    EXPECT_EQ (p.getCompensationEq (1).b0, 1.0);
}

TEST (LowBandProcessor, LowRateLimitsCutoffAndEqualiser)
{
    LowBandProcessor p;
    p.prepare (1000.0, 64, { 800.0f, 100.0f });
    // At 1000 Hz the 800 Hz target is held to 475 Hz, below the 500 Hz Nyquist frequency. Full
    // beam gives the 3 dB make-up, so the reference is a 3 dB peak at 475 Hz and its b1 must match
    // exactly.
    EXPECT_EQ (p.getCutoff(), 475.0f);
    // The equaliser's centre is limited to the same ceiling: its b1 is -2 cos(w0) / a0 at 475 Hz.
    PeakingBiquad reference;
    reference.prepare (1000.0);
    reference.setPeak (475.0f, 3.0f);
    EXPECT_EQ (p.getCompensationEq (0).b1, reference.b1);
}

TEST (LowBandProcessor, RampsReachTheirTargets)
{
    LowBandProcessor p;
    p.prepare (48000.0, 4096, { 40.0f, 0.0f });
    std::vector<float> l (960, 0.0f), r (960, 0.0f);
    p.process (l.data(), r.data(), 960, { 800.0f, 100.0f });
    // The crossover ramps from 40 to 800 Hz over 1920 samples (40 ms at 48 kHz) on a geometric
    // path, so at 960 samples it is at sqrt (40 x 800) = 178.9 Hz; the beam ramp takes 1440
    // samples.
    EXPECT_NEAR (p.getCurrentCrossover(), 178.9f, 0.05f); // halfway along the geometric path
    p.process (l.data(), r.data(), 480, { 800.0f, 100.0f });
    EXPECT_EQ (p.getCurrentBeamAmount(), 100.0f);          // 1440 samples
    p.process (l.data(), r.data(), 479, { 800.0f, 100.0f });
    // After 1919 samples the crossover is still short of 800 Hz; the next sample completes the
    // ramp.
    EXPECT_LT (p.getCurrentCrossover(), 800.0f);
    p.process (l.data(), r.data(), 1, { 800.0f, 100.0f });
    EXPECT_NEAR (p.getCurrentCrossover(), 800.0f, 1.0e-3f); // 1920 samples
}

TEST (LowBandProcessor, NonFiniteTargetsNeverReachTheFilters)
{
    LowBandProcessor p;
    p.prepare (48000.0, 512, { 125.0f, 0.0f });
    std::vector<float> l (4096), r (4096);
    for (size_t i = 0; i < l.size(); ++i)
        l[i] = r[i] = (float) std::sin (0.01 * (double) i);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // NaN and infinite targets are ignored: the crossover stays at 125 Hz and the in-place sine
    // output stays finite.
    p.process (l.data(), r.data(), 2048, { nan, nan });
    p.process (l.data() + 2048, r.data() + 2048, 2048, { inf, -inf });
    for (size_t i = 0; i < l.size(); ++i)
        ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i])) << i;
    EXPECT_EQ (p.getCurrentCrossover(), 125.0f);
}

TEST (LowBandProcessor, OutputDoesNotDependOnBlockSplitOrChunkSize)
{
    // Each run uses a new processor and the same sine and cosine input. Block sizes cycle through
    // the list, the last block is cut to fit, and l and r are joined so one comparison covers both
    // feeds.
    auto run = [] (int maxBlock, const std::vector<int>& blocks) {
        LowBandProcessor p;
        p.prepare (48000.0, maxBlock, { 300.0f, 60.0f });
        std::vector<float> l (3000), r (3000);
        for (size_t i = 0; i < l.size(); ++i)
        {
            l[i] = (float) std::sin (0.013 * (double) i);
            r[i] = (float) std::cos (0.007 * (double) i);
        }
        size_t pos = 0, k = 0;
        while (pos < l.size())
        {
            const auto n = std::min ((size_t) blocks[k++ % blocks.size()], l.size() - pos);
            p.process (l.data() + pos, r.data() + pos, (int) n, { 300.0f, 60.0f });
            pos += n;
        }
        l.insert (l.end(), r.begin(), r.end());
        return l;
    };
    const auto reference = run (512, { 512 });
    // 256-sample blocks after preparing for 100, and uneven small blocks after preparing for 4096,
    // must both equal the 512 reference exactly.
    EXPECT_EQ (run (100, { 256 }), reference);
    EXPECT_EQ (run (4096, { 1, 7, 64, 3 }), reference);
}

TEST (LowBandProcessor, NonFiniteInputClearsOnlyItsFeedAndRecovers)
{
    constexpr int n = 4800;
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    auto signal = [] (int i, int feed) { return 0.4f * std::sin (0.013f * (float) i * (float) (feed + 1)) + 0.1f; };

    // Left meets a NaN block, an infinite sample and a single NaN; right stays finite throughout.
    const struct
    {
        int from, to;
        float value;
    } faults[] = { { 1000, 1512, nan }, { 2000, 2001, inf }, { 3000, 3001, nan } };

    LowBandProcessor hit, reference;
    hit.prepare (48000.0, 512, { 200.0f, 70.0f });
    reference.prepare (48000.0, 512, { 200.0f, 70.0f });
    std::vector<float> l (n), r (n), lr (n), rr (n);
    for (int i = 0; i < n; ++i)
    {
        l[(size_t) i] = lr[(size_t) i] = signal (i, 0);
        r[(size_t) i] = rr[(size_t) i] = signal (i, 1);
        // Faults go into the left feed only; lr and rr keep the clean signal for the reference
        // processor.
        for (auto& f : faults)
            if (i >= f.from && i < f.to)
                l[(size_t) i] = f.value;
    }
    for (int start = 0; start < n; start += 512)
    {
        const int m = std::min (512, n - start);
        hit.process (l.data() + start, r.data() + start, m, { 200.0f, 70.0f });
        reference.process (lr.data() + start, rr.data() + start, m, { 200.0f, 70.0f });
    }

    for (int i = 0; i < n; ++i)
    {
        ASSERT_TRUE (std::isfinite (l[(size_t) i])) << i;
        // Right must equal the reference bit for bit, so a fault in one feed must not disturb the
        // other.
        ASSERT_EQ (r[(size_t) i], rr[(size_t) i]) << "the other feed is untouched, sample " << i;
    }

    // After the last fault the left feed is exactly a feed started from rest at that point.
    LowBandProcessor fresh;
    fresh.prepare (48000.0, 512, { 200.0f, 70.0f });
    // The tail is the clean left signal from sample 3001, just after the last fault, 1799 samples
    // long and processed in one call. The hit left feed must equal it exactly, so the fault left
    // that feed in the state of a fresh processor.
    std::vector<float> tail (n - 3001), unused (n - 3001, 0.0f);
    for (size_t i = 0; i < tail.size(); ++i)
        tail[i] = signal (3001 + (int) i, 0);
    fresh.process (tail.data(), unused.data(), (int) tail.size(), { 200.0f, 70.0f });
    for (size_t i = 0; i < tail.size(); ++i)
        ASSERT_EQ (l[3001 + i], tail[i]) << i;
}
