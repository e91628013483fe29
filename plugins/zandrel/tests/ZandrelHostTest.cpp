/*
 * Runs the shared host checks and the Zandrel-specific host tests against the built bundle through
 * the host helpers. The zandrel() descriptor gives the common suite its layouts, parameter ids,
 * latency and editor sizes. The ZandrelHost fixture loads a fresh instance for each case, applies
 * a layout and prepares it at 48 kHz with 512-sample blocks. Tests set parameters either as
 * normalised values or, through setPlain, as plain values converted with the ranges in
 * declaredFloats. They then process buffers and compare output samples, or per-sample gains, with
 * the input. tableGain and dBOf turn expected attenuations into the exact gains the mixer's table
 * produces.
 */
#include "CommonHostTests.h"

#include <cmath>

using namespace vyk::host;

namespace
{
// Builds the 70 ids in the order allValues compares them: weight01 to weight64 with two-digit
// numbers, then the six shared controls.
std::vector<std::string> zandrelParameterIds()
{
    std::vector<std::string> ids;
    for (int k = 1; k <= 64; ++k)
        ids.push_back (juce::String::formatted ("weight%02d", k).toStdString());
    for (const char* id : { "toleranceDb", "grMaxDb", "detectorMode", "attackMs", "holdMs", "releaseMs" })
        ids.push_back (id);
    return ids;
}

ProductDescriptor zandrel()
{
    ProductDescriptor d;
    d.name = "Zandrel";
    d.version = "0.1.4";
    d.pluginCode = "Zand";
    d.bundlePath = VYK_BUNDLE_PATH;
    d.layout = makeLayout (64, 64); // the widest: the common checks run with 64 channels of audio
    d.defaultInputs = d.defaultOutputs = 8;
    // Every accepted pair has at most 64 channels and no more outputs than inputs, while each
    // refused pair below has more outputs than inputs.
    for (auto [in, out] : { std::pair { 1, 1 }, { 2, 1 }, { 2, 2 }, { 3, 3 }, { 6, 6 }, { 8, 4 }, { 8, 8 },
                            { 16, 16 }, { 16, 2 }, { 36, 36 }, { 63, 63 }, { 64, 64 }, { 64, 1 }, { 64, 63 } })
        d.accepted.push_back (makeLayout (in, out));
    for (auto [in, out] : { std::pair { 1, 2 }, { 4, 8 }, { 8, 16 }, { 63, 64 } })
        d.refused.push_back (makeLayout (in, out));
    // A second input of more than 2 channels (the plug-in declares no second input at all).
    auto withSidechain = makeLayout (8, 8);
    // A 4-channel second input bus must be refused; the processor tests accept a second input of
    // only 1 or 2 channels.
    withSidechain.inputBuses.add (vst3ChannelSet (4));
    d.refused.push_back (withSidechain);
    d.latencyAt48k = 0;
    d.parameterIds = zandrelParameterIds();
    // The widest size followed by about 90, 80, 70, 60 and 50 percent of it, rounded: 980 x 0.9 =
    // 882 and 642 x 0.9 = 577.8, giving 578.
    d.editorSizes = { { 980, 642 }, { 882, 578 }, { 784, 514 }, { 686, 449 }, { 588, 385 }, { 490, 321 } };
    // No UI-scale choice is stored: the editor always opens at 100 %.
    return d;
}

// Reads every parameter as a normalised value, so two sets of settings can be compared as whole
// vectors with exact equality.
std::vector<float> allValues (juce::AudioPluginInstance& plugin)
{
    std::vector<float> v;
    for (auto& id : zandrelParameterIds())
        v.push_back (getNormalised (plugin, id));
    return v;
}

// --- Ranges as declared -----------------------------------------------------------------------

struct DeclaredFloat
{
    juce::String id, name, label;
    // Plain start and end, step, skew and default of one float parameter, as the plug-in must
    // report them; a skew of 1 is linear.
    float start, end, interval, skew, def;
};

// Lists the 69 float parameters, weights first; detectorMode is a choice and is checked on its
// own. The time parameters use skew 0.35, which gives short times more of the 0..1 range.
std::vector<DeclaredFloat> declaredFloats()
{
    std::vector<DeclaredFloat> all;
    for (int k = 1; k <= 64; ++k)
        all.push_back ({ juce::String::formatted ("weight%02d", k), "Weight " + juce::String (k), "dB", -12, 12, 0.1f, 1, 0 });
    all.push_back ({ "toleranceDb", "Tolerance", "dB", 0, 24, 0.1f, 1, 6 });
    all.push_back ({ "grMaxDb", "GR Max", "dB", 3, 60, 0.1f, 1, 24 });
    all.push_back ({ "attackMs", "Attack", "ms", 1, 1000, 1, 0.35f, 30 });
    all.push_back ({ "holdMs", "Hold", "ms", 0, 2000, 1, 0.35f, 120 });
    all.push_back ({ "releaseMs", "Release", "ms", 5, 4000, 1, 0.35f, 400 });
    return all;
}

// Builds the JUCE range with an asymmetric skew; the plug-in's defaults and display texts are
// compared against this mapping.
juce::NormalisableRange<float> rangeOf (const DeclaredFloat& s)
{
    return { s.start, s.end, s.interval, s.skew, false };
}

// Converts a plain value through the declared range before setting it; e.g. toleranceDb 13.2 on
// 0..24 with skew 1 becomes 0.55. An id that is not among the declared floats, such as
// detectorMode, records a failure and sets nothing.
void setPlain (juce::AudioPluginInstance& plugin, const juce::String& id, float plain)
{
    for (auto& s : declaredFloats())
        if (s.id == id)
        {
            setParameter (plugin, id, rangeOf (s).convertTo0to1 (plain));
            return;
        }
    ADD_FAILURE() << "unknown parameter " << id;
}

// The table gain the mixer applies for an attenuation of `dB`, as the nearest entry from -80 to +24.
float tableGain (float dB)
{
    // 39.375 is 4095/104, so the 104 dB span from -80 to +24 maps to indices 0 to 4095, and adding
    // 0.5 before truncating picks the nearest entry. For -24 dB: 56 x 39.375 + 0.5 = 2205.5,
    // giving index 2205.
    const int index = (int) ((dB + 80.0f) * 39.375f + 0.5f);
    // Converting the index back gives steps of 104/4095, about 0.025 dB, so the entry can miss the
    // requested dB by up to about 0.0127 dB. Index 2205 maps back to exactly -24 dB, a gain of
    // about 0.0631.
    return std::pow (10.0f, ((float) index * 104.0f / 4095.0f - 80.0f) * 0.05f);
}

float dBOf (float gain) { return 20.0f * std::log10 (gain); }

class ZandrelHost : public ::testing::Test
{
protected:
    // Returns an instance with the requested main-bus layout, prepared for 48 kHz and 512-sample
    // blocks. A failed load returns null, which each caller must assert against before use.
    Instance load (int in, int out)
    {
        auto plugin = loadPlugin (VYK_BUNDLE_PATH);
        if (plugin != nullptr)
        {
            EXPECT_TRUE (tryLayout (*plugin, makeLayout (in, out)));
            plugin->prepareToPlay (48000.0, 512);
        }
        return plugin;
    }
};
} // namespace

// Expands the shared host checks for this product with the descriptor above.
VYK_COMMON_HOST_TESTS (Zandrel, zandrel());

TEST_F (ZandrelHost, SeventyParametersAsDeclared)
{
    auto plugin = load (8, 8);
    ASSERT_NE (plugin, nullptr);

    // found must reach 70, made of 69 floats plus detectorMode; a missing parameter stops the test
    // at its ASSERT before the count is checked.
    int found = 0;
    for (auto& s : declaredFloats())
    {
        auto* p = findParameter (*plugin, s.id);
        ASSERT_NE (p, nullptr) << s.id;
        ++found;
        EXPECT_EQ (p->getName (100), s.name) << s.id;
        EXPECT_EQ (p->getLabel(), s.label) << s.id;
        // Each displayed text is read back as a number and must lie within a little over half a
        // step of the snapped plain value at that point.
        const auto range = rangeOf (s);
        EXPECT_NEAR (p->getDefaultValue(), range.convertTo0to1 (s.def), 1.0e-6f) << s.id;
        // The skew shows in the values at points across the range.
        for (float x : { 0.0f, 0.1f, 0.25f, 0.5f, 0.8f, 1.0f })
            EXPECT_NEAR (p->getText (x, 100).getFloatValue(), range.snapToLegalValue (range.convertFrom0to1 (x)),
                         s.interval * 0.51f)
                << s.id << " at " << x;
    }

    auto* mode = findParameter (*plugin, "detectorMode");
    ASSERT_NE (mode, nullptr);
    ++found;
    EXPECT_EQ (mode->getName (100), "Detector Mode");
    EXPECT_EQ (mode->getText (0.0f, 100), "Peak");
    EXPECT_EQ (mode->getText (1.0f, 100), "RMS");
    // A default of 1 is the second choice, RMS.
    EXPECT_EQ (mode->getDefaultValue(), 1.0f);
    EXPECT_EQ (found, 70);
    // The ids stop at 64 weights.
    EXPECT_EQ (findParameter (*plugin, "weight65"), nullptr);
}

TEST_F (ZandrelHost, SixtyFourChannelsInAndOut)
{
    auto plugin = load (64, 64);
    ASSERT_NE (plugin, nullptr);
    ASSERT_EQ (plugin->getTotalNumInputChannels(), 64);
    ASSERT_EQ (plugin->getTotalNumOutputChannels(), 64);

    // Channel 63 speaks, the others murmur: only the last channel stays open.
    juce::AudioBuffer<float> buffer (64, 48000 * 3);
    // Noise of amplitude 0.01 goes on all 64 channels, then channel 63 is raised to 0.5. That is
    // about 34 dB above the rest, far beyond the default 6 dB tolerance.
    fillNoise (buffer, 0.01f, 5);
    buffer.applyGain (63, 0, buffer.getNumSamples(), 50.0f);
    juce::AudioBuffer<float> input (buffer);
    process (*plugin, buffer, 512);
    ASSERT_TRUE (allFinite (buffer));

    // Measures over the last 4800 samples, 100 ms at 48 kHz, after nearly three seconds of
    // settling.
    const int tail = buffer.getNumSamples() - 4800;
    for (int i = tail; i < buffer.getNumSamples(); ++i)
        ASSERT_EQ (buffer.getSample (63, i), input.getSample (63, i));
    // Each other channel must settle at the default GR Max of 24 dB of reduction.
    for (int c = 0; c < 63; ++c)
        EXPECT_NEAR (dBOf (buffer.getRMSLevel (c, tail, 4800) / input.getRMSLevel (c, tail, 4800)), -24.0f, 0.02f) << c;
}

TEST_F (ZandrelHost, OneActiveChannelPassesBitForBit)
{
    // A single channel has nothing to be compared with, so in both detector modes it must pass
    // unchanged. That includes 5000 silent samples from 10000 and blocks of the listed odd sizes.
    for (bool peak : { false, true })
    {
        auto plugin = load (1, 1);
        ASSERT_NE (plugin, nullptr);
        // 0 selects Peak and 1 selects RMS, as the choice texts checked in
        // SeventyParametersAsDeclared show.
        setParameter (*plugin, "detectorMode", peak ? 0.0f : 1.0f);
        juce::AudioBuffer<float> buffer (1, 48000);
        fillNoise (buffer, 0.9f, 11);
        buffer.clear (0, 10000, 5000);
        const juce::AudioBuffer<float> input (buffer);
        processVarying (*plugin, buffer, { 512, 7, 1, 300 });
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (0, i), input.getSample (0, i)) << i;
    }
}

TEST_F (ZandrelHost, QuieterChannelGatedByToleranceAndWeight)
{
    struct Case
    {
        float quieterDb, weightDb, grMaxDb;
        bool open;
    };
    // Channel 1 plays quieterDb below channel 0; with the default 6 dB tolerance, -5 stays open
    // and -10 closes. With weight02 at +6, -10 + 6 = -4 opens while -20 + 6 = -14 still closes.
    // The 40 dB case checks that grMaxDb sets the depth.
    const Case cases[] = {
        { -20.0f, 0.0f, 24.0f, false },
        { -20.0f, 0.0f, 40.0f, false },
        { -5.0f, 0.0f, 24.0f, true },
        { -10.0f, 0.0f, 24.0f, false },
        { -10.0f, 6.0f, 24.0f, true },  // the weight brings it within the tolerance
        { -20.0f, 6.0f, 24.0f, false }, // but not from 20 dB down
    };
    for (const auto& c : cases)
    {
        // A fresh instance for each case, so no detector or gain state carries over between cases.
        auto plugin = load (2, 2);
        ASSERT_NE (plugin, nullptr);
        setPlain (*plugin, "weight02", c.weightDb);
        setPlain (*plugin, "grMaxDb", c.grMaxDb);

        const int n = 48000 * 4;
        juce::AudioBuffer<float> buffer (2, n);
        buffer.clear();
        fillSine (buffer, 440.0, 48000.0, 1.0f, 0);
        fillSine (buffer, 440.0, 48000.0, std::pow (10.0f, c.quieterDb / 20.0f), 1);
        const juce::AudioBuffer<float> input (buffer);
        process (*plugin, buffer, 512);

        // Channel 0 is the loudest and must pass untouched in every case.
        for (int i = 0; i < n; ++i)
            ASSERT_EQ (buffer.getSample (0, i), input.getSample (0, i)) << i;

        const juce::String what = juce::String (c.quieterDb) + " dB, weight " + juce::String (c.weightDb);
        if (c.open)
        {
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (buffer.getSample (1, i), input.getSample (1, i)) << what << " at " << i;
        }
        else
        {
            // Settled: every sample of the last half second carries the table's gain for grMaxDb.
            const float expected = tableGain (-c.grMaxDb);
            // Also checks tableGain itself: its entry must lie within half a table step of
            // grMaxDb.
            EXPECT_NEAR (dBOf (expected), -c.grMaxDb, 0.013f);
            for (int i = n - 24000; i < n; ++i)
            {
                // Samples near zero crossings are skipped, since dividing by a tiny input would
                // magnify rounding.
                if (std::abs (input.getSample (1, i)) > 1.0e-3f)
                {
                    ASSERT_FLOAT_EQ (buffer.getSample (1, i) / input.getSample (1, i), expected) << what << " at " << i;
                }
            }
        }
    }
}

namespace
{
// Two channels of constant level (Peak detection); channel 1 follows `level1` over time.
// Returns channel 1's gain per sample.
std::vector<float> gainOfSecondChannel (juce::AudioPluginInstance& plugin, const std::vector<std::pair<int, float>>& level1)
{
    // Each pair gives a sample count and channel 1's constant level over it, and n is their total;
    // channel 0 holds 1.0 throughout as the reference. Every level must be non-zero, because the
    // gain is taken as output divided by input.
    int n = 0;
    for (auto& seg : level1)
        n += seg.first;
    juce::AudioBuffer<float> buffer (2, n);
    int pos = 0;
    for (auto& seg : level1)
    {
        for (int i = 0; i < seg.first; ++i, ++pos)
        {
            buffer.setSample (0, pos, 1.0f);
            buffer.setSample (1, pos, seg.second);
        }
    }
    const juce::AudioBuffer<float> input (buffer);
    process (plugin, buffer, 512);
    std::vector<float> gain ((size_t) n);
    // A gain of exactly 1.0 means the sample passed untouched.
    for (int i = 0; i < n; ++i)
        gain[(size_t) i] = buffer.getSample (1, i) / input.getSample (1, i);
    return gain;
}
} // namespace

TEST_F (ZandrelHost, AttackAndReleaseTimes)
{
    auto plugin = load (2, 2);
    ASSERT_NE (plugin, nullptr);
    // Peak detection, so the level change at the segment boundary is seen almost at once.
    setParameter (*plugin, "detectorMode", 0.0f);
    setPlain (*plugin, "attackMs", 30.0f);
    setPlain (*plugin, "releaseMs", 100.0f);
    // Reading the values back as text confirms that setPlain landed on exactly 30 and 100 through
    // the 0.35 skew.
    ASSERT_EQ (findParameter (*plugin, "attackMs")->getCurrentValueAsText().getFloatValue(), 30.0f);
    ASSERT_EQ (findParameter (*plugin, "releaseMs")->getCurrentValueAsText().getFloatValue(), 100.0f);

    // Closed from the first sample (fresh, so no hold is pending: the release runs at once),
    // settled, then open.
    const auto gain = gainOfSecondChannel (*plugin, { { 96000, 0.01f }, { 48000, 1.0f } });
    // Closing follows the 100 ms release time: after 4800 samples, one time constant, the
    // reduction reaches 1 - e^-1 of 24 dB, about 15.2 dB.
    EXPECT_NEAR (dBOf (gain[4799]), -24.0f * (1.0f - std::exp (-1.0f)), 0.03f);
    // After 2 s the reduction has settled at the default 24 dB.
    EXPECT_NEAR (dBOf (gain[95999]), -24.0f, 0.013f);

    // Scans from the level jump at 96000 for the first sample whose gain rises above the settled
    // closed gain.
    size_t opened = 96000;
    while (opened < gain.size() && gain[opened] <= gain[95999])
        ++opened;
    ASSERT_LT (opened, 96000u + 480u); // the Peak detector crosses within a few milliseconds
    // Opening follows the 30 ms attack time: 1440 samples after it starts, the reduction has
    // fallen to e^-1 of 24 dB, about 8.8 dB.
    EXPECT_NEAR (dBOf (gain[opened + 1439]), -24.0f * std::exp (-1.0f), 0.03f);
    // After one second, about 33 attack time constants, the gain must be exactly 1, not merely
    // close to it.
    EXPECT_EQ (gain.back(), 1.0f);
}

TEST_F (ZandrelHost, HoldDelaysTheReleaseByItsLength)
{
    // Channel 1 closed, then open (attack 1 ms), then closed again: the release begins the hold
    // time later than it does with no hold.
    auto releaseStart = [this] (float holdMs) {
        auto plugin = load (2, 2);
        if (plugin == nullptr)
            return -1;
        setParameter (*plugin, "detectorMode", 0.0f);
        setPlain (*plugin, "attackMs", 1.0f);
        setPlain (*plugin, "releaseMs", 5.0f);
        setPlain (*plugin, "holdMs", holdMs);
        // 200 ms closed, 200 ms open, then 1 s closed; with a 1 ms attack the gain is back to
        // exactly 1 by sample 19199, the last open sample.
        const auto gain = gainOfSecondChannel (*plugin, { { 9600, 0.01f }, { 9600, 1.0f }, { 48000, 0.01f } });
        EXPECT_EQ (gain[19199], 1.0f);
        // The release start is the first sample after the open segment whose gain is below 1.
        for (size_t i = 19200; i < gain.size(); ++i)
            if (gain[i] < 1.0f)
                return (int) i;
        return -1;
    };

    // The lambda returns -1 on a failed load or when no release is found, which the ASSERT_GT
    // below catches.
    const int noHold = releaseStart (0.0f);
    ASSERT_GT (noHold, 19200);
    EXPECT_LT (noHold, 19200 + 480);
    // At 48 kHz, 10 ms is 480 samples and 120 ms is 5760, so each shift must equal the hold
    // exactly.
    EXPECT_EQ (releaseStart (10.0f) - noHold, 480);
    EXPECT_EQ (releaseStart (120.0f) - noHold, 5760);
}

TEST_F (ZandrelHost, OnlyChannelsWithAnOutputTakePart)
{
    // 8 inputs, 4 outputs: the four inputs without an output are cleared inside the plug-in and
    // take no part in the gating, however loud they are.
    auto plugin = load (8, 4);
    ASSERT_NE (plugin, nullptr);
    juce::AudioBuffer<float> buffer (8, 24000);
    // Noise of 0.05 goes on all eight channels, then channels 4 to 7 are raised to 1.0, 26 dB
    // louder. That would close channels 0 to 3 if those four counted.
    fillNoise (buffer, 0.05f, 3);
    for (int c = 4; c < 8; ++c)
        buffer.applyGain (c, 0, 24000, 20.0f);
    const juce::AudioBuffer<float> input (buffer);
    process (*plugin, buffer, 512);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 24000; ++i)
            ASSERT_EQ (buffer.getSample (c, i), input.getSample (c, i)) << c << " at " << i;
}

TEST_F (ZandrelHost, NonFiniteInputRecoversWithinTheBlock)
{
    auto plugin = load (3, 3);
    ASSERT_NE (plugin, nullptr);
    juce::AudioBuffer<float> buffer (3, 48000);
    fillNoise (buffer, 0.5f, 8);
    // 0.7 is about 3.1 dB down, inside the default 6 dB tolerance.
    buffer.applyGain (2, 0, 48000, 0.7f); // within the tolerance of the others: open
    // The NaN and the infinity both land in the 512-sample block starting at sample 24064.
    buffer.setSample (0, 24100, std::numeric_limits<float>::quiet_NaN());
    buffer.setSample (1, 24200, std::numeric_limits<float>::infinity());
    juce::AudioBuffer<float> input (buffer);
    process (*plugin, buffer, 512);

    // Every other sample passes untouched: no channel was closed by the bad samples.
    for (int c = 0; c < 3; ++c)
    {
        for (int i = 0; i < 48000; ++i)
        {
            // Only finite input samples are compared; what the plug-in writes in place of the NaN
            // and the infinity is not checked.
            if (std::isfinite (input.getSample (c, i)))
            {
                ASSERT_EQ (buffer.getSample (c, i), input.getSample (c, i)) << c << " at " << i;
            }
        }
    }
}

TEST_F (ZandrelHost, StateIsTheParameterTreeStreamAndRestoresAtOnce)
{
    auto plugin = load (8, 8);
    ASSERT_NE (plugin, nullptr);
    setPlain (*plugin, "toleranceDb", 13.2f);
    setPlain (*plugin, "weight64", -4.5f);
    setPlain (*plugin, "releaseMs", 1234.0f);
    setParameter (*plugin, "detectorMode", 0.0f);
    // expected is taken before saving, so the restore must reproduce these values exactly.
    const auto expected = allValues (*plugin);

    // Saved straight after the changes, with no message loop in between.
    const auto state = saveState (*plugin);
    // pluginStateOf extracts the plug-in's own bytes, which must parse as a ValueTree.
    const auto bytes = pluginStateOf (state);
    const auto tree = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
    ASSERT_TRUE (tree.hasType ("PARAMETERS"));
    ASSERT_EQ (tree.getNumChildren(), 70);
    for (const auto& child : tree)
    {
        EXPECT_TRUE (child.hasType ("PARAM"));
        EXPECT_TRUE (child.hasProperty ("id") && child.hasProperty ("value"));
    }
    // Values are stored as plain numbers, not normalised ones: 13.2 rather than 0.55.
    EXPECT_NEAR ((double) tree.getChildWithProperty ("id", "toleranceDb").getProperty ("value"), 13.2, 1.0e-5);
    EXPECT_NEAR ((double) tree.getChildWithProperty ("id", "weight64").getProperty ("value"), -4.5, 1.0e-5);
    EXPECT_NEAR ((double) tree.getChildWithProperty ("id", "releaseMs").getProperty ("value"), 1234.0, 1.0e-5);
    EXPECT_EQ ((double) tree.getChildWithProperty ("id", "detectorMode").getProperty ("value"), 0.0);

    auto fresh = load (8, 8);
    ASSERT_NE (fresh, nullptr);
    restoreState (*fresh, state);
    // Exact equality with no message loop run, so a restore must take effect at once.
    EXPECT_EQ (allValues (*fresh), expected);
}

TEST_F (ZandrelHost, HostileStatesChangeNothing)
{
    auto plugin = load (8, 8);
    ASSERT_NE (plugin, nullptr);
    setPlain (*plugin, "toleranceDb", 9.0f);
    setPlain (*plugin, "weight03", 5.0f);
    const auto expected = allValues (*plugin);
    const auto good = pluginStateOf (saveState (*plugin));
    // Over 100 bytes, so that halving the state or cutting one byte leaves a truncated tree.
    ASSERT_GT (good.getSize(), 100u);

    std::vector<juce::MemoryBlock> hostile;
    // The hostile blocks are half the good state, the good state less its last byte, random bytes,
    // a root with a huge child count, and the good state with its first byte zeroed.
    hostile.emplace_back (good.getData(), good.getSize() / 2);
    hostile.emplace_back (good.getData(), good.getSize() - 1);
    juce::MemoryBlock garbage (2048);
    juce::Random random (17);
    random.fillBitsRandomly (garbage.getData(), garbage.getSize());
    // The random block begins with the same character as the PARAMETERS type name.
    garbage[0] = 'P';
    hostile.push_back (garbage);
    {
        // A root that claims two billion children.
        juce::MemoryOutputStream out;
        out.writeString ("PARAMETERS");
        // Zero properties, then a child count of 0x7ffffff0, ahead of a whole real tree as the
        // supposed first child.
        out.writeCompressedInt (0);
        out.writeCompressedInt (0x7ffffff0);
        out.write (good.getData(), good.getSize());
        hostile.push_back (out.getMemoryBlock());
    }
    {
        juce::MemoryBlock zeroFirst (good);
        zeroFirst[0] = 0;
        hostile.push_back (zeroFirst);
    }

    for (auto& block : hostile)
    {
        // restorePluginState hands the raw bytes to the plug-in. Each block must leave every value
        // as it was, and processing afterwards must stay finite.
        restorePluginState (*plugin, block);
        EXPECT_EQ (allValues (*plugin), expected);
        juce::AudioBuffer<float> buffer (8, 1024);
        fillNoise (buffer, 0.5f);
        process (*plugin, buffer, 512);
        EXPECT_TRUE (allFinite (buffer));
    }

    // A value that is not finite counts as missing: that parameter takes its default.
    auto tree = juce::ValueTree::readFromData (good.getData(), good.getSize());
    tree.getChildWithProperty ("id", "toleranceDb").setProperty ("value", std::nan (""), nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    restorePluginState (*plugin, out.getMemoryBlock());
    // toleranceDb has default 6 on 0..24, giving 6/24 = 0.25. weight03 keeps its saved 5 dB, (5 +
    // 12)/24, so only the bad entry falls back.
    EXPECT_NEAR (getNormalised (*plugin, "toleranceDb"), 0.25f, 1.0e-6f);
    EXPECT_NEAR (getNormalised (*plugin, "weight03"), (5.0f + 12.0f) / 24.0f, 1.0e-6f);
}
