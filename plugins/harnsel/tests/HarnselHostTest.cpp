/*
 * Host-level tests for the Harnsel plugin loaded from its bundle. A product descriptor feeds the
 * shared host test suite, and a fixture measures impulse responses through the host wrappers. Each
 * measuring test sets the parameters, prepares the plugin, settles it on silence and then
 * processes, so the measured output starts from settled smoothers. The checks cover the parameter
 * declarations, the quadrature relation between L - R and L + R at full beam, and the flatness of
 * each feed. They also cover bit-exact independence from block size, the fallback for unusable
 * sample rates, the saved UI scale choice and recovery after non-finite input.
 */
#include "CommonHostTests.h"

using namespace vyk::host;

namespace
{
ProductDescriptor harnsel()
{
    ProductDescriptor d;
    d.name = "Harnsel";
    d.version = "0.1.10";
    d.pluginCode = "Hrns";
    d.bundlePath = VYK_BUNDLE_PATH;
    d.layout = makeLayout (2, 2);
    d.defaultInputs = d.defaultOutputs = 2;
    d.accepted = { makeLayout (2, 2) };
    // Only 2-in/2-out is accepted; mono, mixed mono/stereo and 6-channel layouts are listed as
    // refused.
    d.refused = { makeLayout (1, 1), makeLayout (1, 2), makeLayout (2, 1), makeLayout (6, 6) };
    d.latencyAt48k = 0;
    d.parameterIds = { "crossoverHz", "beamKiller" };
    // Six sizes, each a further tenth of 540 x 322 smaller: 0.9 x 322 = 289.8 rounds to 290, and
    // 0.5 x 540 = 270.
    d.editorSizes = { { 540, 322 }, { 486, 290 }, { 432, 258 }, { 378, 225 }, { 324, 193 }, { 270, 161 } };
    d.uiScaleAttribute = "uiScaleChoiceId";
    return d;
}
} // namespace

// Instantiates the shared host suite with the descriptor above.
VYK_COMMON_HOST_TESTS (Harnsel, harnsel());

#include "FrequencyResponse.h"

#include <complex>
#include <limits>

namespace
{
// 65536 samples, about 1.37 s at 48 kHz, is both the length of every measured impulse response and
// the size of the buffer processed to get it.
constexpr int irLength = 1 << 16;

float crossoverNormalised (float hz)
{
    juce::NormalisableRange<float> range (40.0f, 800.0f);
    range.setSkewForCentre (125.0f);
    return range.convertTo0to1 (hz);
}

class HarnselHost : public ::testing::Test
{
protected:
    // Every test starts from a freshly loaded instance in the 2-in/2-out layout; the ASSERTs end
    // the test if the bundle fails to load or refuses stereo.
    void SetUp() override
    {
        plugin = loadPlugin (VYK_BUNDLE_PATH);
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (tryLayout (*plugin, makeLayout (2, 2)));
    }

    // Sets both parameters, prepares, lets the smoothers settle on silence, then measures the
    // response of both outputs to an impulse fed to both inputs.
    void impulseResponses (float crossoverHz, float beamPercent, std::vector<float>& left, std::vector<float>& right,
                           double rate = 48000.0)
    {
        // Parameters are changed while the plugin is released and only then is it prepared at the
        // requested rate, so each call repeats the same sequence whatever the previous call left
        // behind.
        plugin->releaseResources();
        setParameter (*plugin, "crossoverHz", crossoverNormalised (crossoverHz));
        setParameter (*plugin, "beamKiller", beamPercent / 100.0f);
        plugin->prepareToPlay (rate, 512);
        // The silent buffer is 48000 samples at any rate, so at rates other than 48 kHz the
        // settling time in seconds differs.
        juce::AudioBuffer<float> silence (2, 48000);
        silence.clear();
        process (*plugin, silence, 512);

        juce::AudioBuffer<float> buffer (2, irLength);
        buffer.clear();
        // A unit impulse goes to both inputs at sample 0; with identical inputs, any difference
        // between the outputs comes from the plugin.
        buffer.setSample (0, 0, 1.0f);
        buffer.setSample (1, 0, 1.0f);
        process (*plugin, buffer, 512);
        left.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + irLength);
        right.assign (buffer.getReadPointer (1), buffer.getReadPointer (1) + irLength);
    }

    Instance plugin;
};
} // namespace

TEST_F (HarnselHost, ParametersAsDeclared)
{
    auto* crossover = findParameter (*plugin, "crossoverHz");
    auto* beam = findParameter (*plugin, "beamKiller");
    ASSERT_TRUE (crossover != nullptr && beam != nullptr);
    EXPECT_LT (crossover->getParameterIndex(), beam->getParameterIndex());

    EXPECT_EQ (crossover->getName (64), "Cross Over");
    EXPECT_EQ (crossover->getLabel(), "Hz");
    EXPECT_NEAR (crossover->getDefaultValue(), 0.5f, 1.0e-5f); // 125 Hz is the centre of the skewed range
    EXPECT_NEAR (crossover->getText (0.0f, 32).getFloatValue(), 40.0f, 1.0e-3f);
    EXPECT_NEAR (crossover->getText (1.0f, 32).getFloatValue(), 800.0f, 1.0e-3f);
    EXPECT_NEAR (crossover->getText (0.5f, 32).getFloatValue(), 125.0f, 1.0e-2f);

    EXPECT_EQ (beam->getName (64), "Beam Killer");
    EXPECT_EQ (beam->getLabel(), "%");
    EXPECT_EQ (beam->getDefaultValue(), 0.0f);
    EXPECT_NEAR (beam->getText (1.0f, 32).getFloatValue(), 100.0f, 1.0e-3f);
    EXPECT_NEAR (beam->getText (0.5004f, 32).getFloatValue(), 50.0f, 1.0e-3f); // 0.1 % steps
}

TEST_F (HarnselHost, FullBeamPutsTheFeedsInQuadrature)
{
    // L - R carries only the low band, so far above the crossover it lies far below L + R and the
    // single-precision output limits what can be measured: at 125 Hz the check stops at 12 kHz
    // (L - R is 80 dB down at 20 kHz), at 800 Hz it covers the whole band.
    struct Case { float crossover; double top; };
    // Each case pairs a crossover with the highest frequency checked; 40 log-spaced points run
    // from 20 Hz up to it.
    for (auto c : { Case { 125.0f, 12000.0 }, Case { 800.0f, 20000.0 }, Case { 40.0f, 4000.0 } })
    {
        std::vector<float> l, r;
        impulseResponses (c.crossover, 100.0f, l, r);
        // Because both inputs carried the same impulse, difference and sum are the side and mid
        // responses.
        std::vector<float> difference (irLength), sum (irLength);
        for (size_t i = 0; i < (size_t) irLength; ++i)
        {
            difference[i] = l[i] - r[i];
            sum[i] = l[i] + r[i];
        }
        for (double f : vyk::test::logFrequencies (20.0, c.top, 40))
        {
            const auto ratio = vyk::test::responseAt (difference.data(), irLength, f, 48000.0)
                               / vyk::test::responseAt (sum.data(), irLength, f, 48000.0);
            // The phase of difference over sum, in degrees, must sit within 0.06 of -90, so L - R
            // lags L + R by a quarter cycle at every tested frequency.
            EXPECT_NEAR (std::arg (ratio) * 180.0 / juce::MathConstants<double>::pi, -90.0, 0.06)
                << f << " Hz, crossover " << c.crossover;
        }
    }
}

TEST_F (HarnselHost, NoBeamLeavesBothFeedsIdenticalAndFlat)
{
    std::vector<float> l, r;
    impulseResponses (125.0f, 0.0f, l, r);
    // Exact vector equality: with no beam the two feeds must match bit for bit, not just within a
    // tolerance.
    EXPECT_EQ (l, r);
    for (double f : vyk::test::logFrequencies (20.0, 20000.0, 40))
        EXPECT_NEAR (vyk::test::toDb (std::abs (vyk::test::responseAt (l.data(), irLength, f, 48000.0))), 0.0, 0.01)
            << f << " Hz";
}

TEST_F (HarnselHost, MakeUpEqualiserKeepsEachFeedFlat)
{
    // 15 crossover and beam combinations. For each, worst is the largest absolute deviation from 0
    // dB over 50 frequencies and both feeds, and it must stay under 0.08 dB.
    for (float crossover : { 40.0f, 125.0f, 800.0f })
    {
        for (float beam : { 0.0f, 25.0f, 50.0f, 75.0f, 100.0f })
        {
            std::vector<float> l, r;
            impulseResponses (crossover, beam, l, r);
            double worst = 0.0;
            for (double f : vyk::test::logFrequencies (20.0, 20000.0, 50))
                for (auto* ir : { &l, &r })
                    worst = std::max (worst, std::abs (vyk::test::toDb (std::abs (
                                                 vyk::test::responseAt (ir->data(), irLength, f, 48000.0)))));
            EXPECT_LT (worst, 0.08) << "crossover " << crossover << " Hz, beam " << beam << " %";
        }
    }
}

TEST_F (HarnselHost, SettledOutputDoesNotDependOnBlockSplit)
{
    // Each run re-prepares the same instance with the same settings and processes the same seed-11
    // noise, so runs differ only in how the 20000 samples are split into blocks.
    auto run = [this] (const std::vector<int>& blocks) {
        plugin->releaseResources();
        setParameter (*plugin, "crossoverHz", crossoverNormalised (300.0f));
        setParameter (*plugin, "beamKiller", 0.6f);
        // Prepared for 4096-sample blocks, the largest block any split here uses.
        plugin->prepareToPlay (48000.0, 4096);
        juce::AudioBuffer<float> silence (2, 8192);
        silence.clear();
        process (*plugin, silence, 4096);
        juce::AudioBuffer<float> buffer (2, 20000);
        fillNoise (buffer, 0.5f, 11);
        processVarying (*plugin, buffer, blocks);
        return buffer;
    };
    // The 512-sample split is the reference. The others, including single-sample blocks and one
    // 4096 block, must match it exactly; ASSERT_EQ stops at the first mismatch.
    const auto reference = run ({ 512 });
    for (const auto& blocks : std::vector<std::vector<int>> { { 1, 7, 64 }, { 4096 }, { 13, 4000, 1 } })
    {
        const auto other = run (blocks);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < reference.getNumSamples(); ++i)
                ASSERT_EQ (other.getSample (c, i), reference.getSample (c, i)) << "channel " << c << " sample " << i;
    }
}

TEST_F (HarnselHost, MissingSampleRateBehavesAs48k)
{
    std::vector<float> l48, r48;
    impulseResponses (200.0f, 70.0f, l48, r48, 48000.0);
    // 0 Hz, 1 Hz, NaN and infinity are all treated as a missing rate, and each must give output
    // bitwise identical to the 48 kHz run.
    for (double rate : { 0.0, 1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        std::vector<float> l, r;
        impulseResponses (200.0f, 70.0f, l, r, rate);
        EXPECT_EQ (l, l48) << rate;
        EXPECT_EQ (r, r48) << rate;
    }
}

TEST_F (HarnselHost, StateCarriesTheUiScaleChoice)
{
    setParameter (*plugin, "crossoverHz", crossoverNormalised (333.0f));
    setParameter (*plugin, "beamKiller", 0.425f);
    plugin->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    process (*plugin, buffer, 512);

    auto xml = xmlOfState (pluginStateOf (saveState (*plugin)));
    ASSERT_NE (xml, nullptr);
    // The saved XML's root is PARAMETERS, and a never-edited instance stores uiScaleChoiceId 1 in
    // it.
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    EXPECT_EQ (xml->getIntAttribute ("uiScaleChoiceId"), 1);
    // Changing the attribute to 4 in the XML before restoring shows that the choice travels with
    // the state, not with the instance.
    xml->setAttribute ("uiScaleChoiceId", 4);

    auto fresh = loadPlugin (VYK_BUNDLE_PATH);
    ASSERT_NE (fresh, nullptr);
    restorePluginState (*fresh, stateOfXml (*xml));
    EXPECT_NEAR (getNormalised (*fresh, "crossoverHz"), crossoverNormalised (333.0f), 1.0e-5f);
    EXPECT_NEAR (getNormalised (*fresh, "beamKiller"), 0.425f, 1.0e-5f);

    // A fresh instance saves the restored choice again: it survives a second session.
    auto again = xmlOfState (pluginStateOf (saveState (*fresh)));
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->getIntAttribute ("uiScaleChoiceId"), 4);
}

TEST_F (HarnselHost, RecoversFromNonFiniteInput)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const int second = 48000;

    // A block of NaN, a block of +inf, and one NaN sample (at 100) in an otherwise finite block.
    const struct
    {
        const char* name;
        int from, to;
        float value;
    } cases[] = { { "NaN block", 0, 512, nan }, { "infinite block", 0, 512, inf }, { "one NaN sample", 100, 101, nan } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case replaces the fixture's instance, so every fault hits an instance with the same
        // history: one second of seed-3 noise at the same settings.
        plugin = loadPlugin (VYK_BUNDLE_PATH);
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (tryLayout (*plugin, makeLayout (2, 2)));
        setParameter (*plugin, "crossoverHz", crossoverNormalised (200.0f));
        setParameter (*plugin, "beamKiller", 0.7f);
        plugin->prepareToPlay (48000.0, 512);

        juce::AudioBuffer<float> before (2, second);
        fillNoise (before, 0.5f, 3);
        process (*plugin, before, 512);

        juce::AudioBuffer<float> bad (2, 512);
        fillNoise (bad, 0.5f, 4);
        // The fault overwrites samples from..to on both channels: all 512 for the block cases,
        // only sample 100 for the single NaN.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = c.from; i < c.to; ++i)
                bad.setSample (ch, i, c.value);
        process (*plugin, bad, 512);
        EXPECT_TRUE (allFinite (bad));

        // From the first finite sample on, a fresh instance gets the same input.
        const int restart = c.to;
        juce::AudioBuffer<float> after (2, second + 512 - restart);
        fillNoise (after, 0.5f, 5);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = restart; i < 512; ++i)
                after.setSample (ch, i - restart, bad.getSample (ch, i)); // what the bad block carried after the fault
        // The hit instance has already processed the rest of the bad block: feed it only the new part.
        juce::AudioBuffer<float> hitTail (2, second);
        for (int ch = 0; ch < 2; ++ch)
            hitTail.copyFrom (ch, 0, after, ch, 512 - restart, second);
        process (*plugin, hitTail, 512);
        EXPECT_TRUE (allFinite (hitTail));

        auto fresh = loadPlugin (VYK_BUNDLE_PATH);
        ASSERT_NE (fresh, nullptr);
        ASSERT_TRUE (tryLayout (*fresh, makeLayout (2, 2)));
        setParameter (*fresh, "crossoverHz", crossoverNormalised (200.0f));
        setParameter (*fresh, "beamKiller", 0.7f);
        fresh->prepareToPlay (48000.0, 512);
        // process works in place, so after now holds the fresh instance's output.
        process (*fresh, after, 512);

        // Within one second of finite input the two agree to -100 dB (the last 0.1 s of it compared).
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = second - 4800; i < second; ++i)
                worst = std::max (worst, std::abs (hitTail.getSample (ch, i) - after.getSample (ch, i + 512 - restart)));
        EXPECT_LT (worst, 1.0e-5f);
    }
}
