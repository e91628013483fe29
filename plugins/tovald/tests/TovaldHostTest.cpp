// Tovald driven through its built VST3 bundle, as a DAW drives it.

#include "CommonHostTests.h"
#include "FrequencyResponse.h"

#include <cmath>
#include <utility>
#include <vector>

using namespace vyk::host;

namespace
{
// Sample rate every test uses unless it passes another; at this rate 1 ms is 48 frames, so 10 ms
// of look-ahead is 480 samples.
constexpr double kRate = 48000.0;

// The sixteen parameter IDs, in the order allValues reads them, so two value vectors compare entry
// by entry; the same list goes into the descriptor.
std::vector<std::string> parameterIds()
{
    return { "threshold", "knee",        "ratio",     "attack",      "hold",      "release",
             "makeup",    "attackMode",  "releaseMode", "detectorMode", "keyHighPass", "keySlope",
             "linkPercent", "lookAhead", "lookAheadAttackLink", "listenKey" };
}

// Describes the bundle to the common host tests: its name, code, channel layouts, latency,
// parameters and editor sizes.
ProductDescriptor tovald()
{
    ProductDescriptor d;
    d.name = "Tovald";
    d.version = "0.1.9";
    d.pluginCode = "Tovd";
    d.bundlePath = VYK_BUNDLE_PATH;
    d.layout = makeLayout (16, 16);
    d.defaultInputs = d.defaultOutputs = 2;
    // Every accepted pair has no more outputs than inputs and at most 16 inputs; each refused pair
    // has more outputs than inputs or 17 channels.
    d.accepted = { makeLayout (1, 1), makeLayout (2, 1),  makeLayout (2, 2),   makeLayout (6, 6),
                   makeLayout (8, 6), makeLayout (12, 12), makeLayout (16, 1), makeLayout (16, 8),
                   makeLayout (16, 14), makeLayout (16, 16) };
    d.refused = { makeLayout (1, 2), makeLayout (6, 8), makeLayout (14, 16), makeLayout (17, 17) };
    // Zero at 48 kHz because the look-ahead switch defaults to Off.
    d.latencyAt48k = 0;
    d.parameterIds = parameterIds();
    // 980 by 542 scaled from 100% down to 50% in 10% steps and rounded, e.g. 542 × 0.7 = 379.4
    // gives 379.
    d.editorSizes = { { 980, 542 }, { 882, 488 }, { 784, 434 }, { 686, 379 }, { 588, 325 }, { 490, 271 } };
    d.uiScaleAttribute = "uiScaleChoiceId";
    return d;
}

using Settings = std::vector<std::pair<const char*, juce::String>>;

// Sets a parameter from its text, through the plug-in's own text-to-value conversion.
void setText (juce::AudioPluginInstance& plugin, const char* id, const juce::String& text)
{
    // On a missing ID the assertion returns from this helper only, so the calling test goes on,
    // already marked failed.
    auto* p = findParameter (plugin, id);
    ASSERT_NE (p, nullptr) << id;
    // getValueForText turns display text such as "-18" or "Linear" into the normalised value, so
    // tests are written in plain units and choice names rather than 0–1 values.
    setParameter (plugin, id, p->getValueForText (text));
}

void apply (juce::AudioPluginInstance& plugin, const Settings& settings)
{
    // Settings go in list order, so a later entry for the same ID wins; tests lay a case's
    // settings over plainCompressor this way.
    for (auto& [id, text] : settings)
        setText (plugin, id, text);
}

juce::String textOf (juce::AudioPluginInstance& plugin, const char* id)
{
    auto* p = findParameter (plugin, id);
    // Text of the current value, up to 64 characters; an unknown ID gives an empty string, which
    // getFloatValue reads as 0.
    return p != nullptr ? p->getText (p->getValue(), 64) : juce::String();
}

// A steady-signal compressor set-up: peak detection of the unfiltered input, linear attack.
const Settings plainCompressor { { "threshold", "-18" }, { "ratio", "4" },       { "knee", "0" },
                                 { "makeup", "0" },      { "attack", "10" },     { "attackMode", "Linear" },
                                 { "hold", "0" },        { "release", "120" },   { "releaseMode", "Linear" },
                                 { "keySlope", "OFF" },  { "detectorMode", "Peak" }, { "linkPercent", "100" },
                                 { "listenKey", "Off" }, { "lookAheadAttackLink", "Off" } };

class TovaldHost : public ::testing::Test
{
protected:
    // Loads a new instance at the given rate with 512-frame blocks, asks for equal input and
    // output channel counts and prepares it; a failed load comes back null for the test to assert
    // on.
    Instance load (int channels = 2, double rate = kRate)
    {
        auto plugin = loadPlugin (VYK_BUNDLE_PATH, rate, 512);
        if (plugin != nullptr)
        {
            EXPECT_TRUE (tryLayout (*plugin, makeLayout (channels, channels)));
            plugin->prepareToPlay (rate, 512);
        }
        return plugin;
    }

    // Runs `signal` (one per channel, all the same length) through the plug-in from a fresh
    // preparation and returns the output.
    static juce::AudioBuffer<float> run (juce::AudioPluginInstance& plugin, const std::vector<std::vector<float>>& signal,
                                         double rate = kRate, int block = 512)
    {
        // Releasing and preparing again clears envelope and delay state, so each case starts from
        // rest and earlier cases cannot leak gain reduction into it.
        plugin.releaseResources();
        plugin.prepareToPlay (rate, block);
        // The buffer has every channel of the plug-in's layout but only signal[0].size() frames;
        // signal must be non-empty, and channels it does not cover stay silent.
        juce::AudioBuffer<float> buffer (totalChannels (plugin), (int) signal[0].size());
        buffer.clear();
        // Signal channels past the buffer's channel count are dropped.
        for (size_t c = 0; c < signal.size() && (int) c < buffer.getNumChannels(); ++c)
            buffer.copyFrom ((int) c, 0, signal[c].data(), (int) signal[c].size());
        // The buffer is processed in place in slices of `block` frames, so it comes back holding
        // the output.
        process (plugin, buffer, block);
        return buffer;
    }

    static double gainDb (const juce::AudioBuffer<float>& out, const std::vector<float>& in, int channel, int frame)
    {
        // Gain at one frame as output over input in dB; the input sample there must not be zero.
        // Input at -8 dB coming out at -15.5 dB gives -7.5.
        return vyk::test::toDb (std::abs ((double) out.getSample (channel, frame) / (double) in[(size_t) frame]));
    }

    // The latency after a block, once the report has reached the host (or a few seconds passed).
    static int latencyAfterSettling (juce::AudioPluginInstance& plugin, int expected)
    {
        // One block of silence lets the plug-in act on a parameter or preparation change before
        // the host is asked.
        juce::AudioBuffer<float> buffer (totalChannels (plugin), 512);
        buffer.clear();
        process (plugin, buffer, 512);
        runMessageLoop (20);
        // Waits until the reported latency matches; if it never does, the actual value is returned
        // for the caller's check to fail on.
        runMessageLoopUntil ([&] { return plugin.getLatencySamples() == expected; });
        return plugin.getLatencySamples();
    }
};

std::vector<float> steady (float levelDb, int length)
{
    // A constant sample at the level in dBFS, e.g. -8 dB gives 10^(-0.4) ≈ 0.398; constant input
    // makes peak and RMS detection agree.
    return std::vector<float> ((size_t) length, std::pow (10.0f, levelDb / 20.0f));
}

//==============================================================================
// State blocks as the plug-in writes them, taken out of (and put into) the host's wrapper.

juce::MemoryBlock envelope (const juce::String& xmlText)
{
    juce::MemoryOutputStream out;
    // Layout: four tag bytes, the UTF-8 byte count as a 4-byte int, the text, then one zero byte,
    // so a block is 9 bytes longer than its text; "<a/>" makes 13 bytes.
    out.write ("VC2!", 4);
    // MemoryOutputStream::writeInt writes little-endian, the order envelopeText reads back.
    out.writeInt ((int) xmlText.getNumBytesAsUTF8());
    out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::String envelopeText (const juce::MemoryBlock& block)
{
    // Nine bytes is the smallest envelope, one with empty text; anything shorter or with another
    // tag reads as no text.
    if (block.getSize() < 9 || std::memcmp (block.getData(), "VC2!", 4) != 0)
        return {};
    const auto length = (size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (block.getData(), 4));
    // The stated length plus header and terminator must fit in the block, so a truncated block
    // reads as empty; the terminator byte itself is not checked here.
    if (length + 9 > block.getSize())
        return {};
    // Text starts after the 4-byte tag and the 4-byte length.
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) length);
}

// The plug-in's own state block, as the host keeps it.
juce::MemoryBlock ownState (juce::AudioPluginInstance& plugin)
{
    // saveState gives the host wrapper's whole state; pluginStateOf takes out the block the
    // plug-in wrote itself.
    return pluginStateOf (saveState (plugin));
}

// Hands the plug-in these bytes as its state and lets the host hear of what changed.
void restoreOwn (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& block)
{
    restorePluginState (plugin, block);
    // Running the message loop lets the plug-in's change notifications and any new latency reach
    // the host before the test looks.
    runMessageLoop (20);
}

std::unique_ptr<juce::XmlElement> pluginStateXml (juce::AudioPluginInstance& plugin)
{
    // When the block is not a readable envelope the text is empty and the result is null.
    return juce::parseXML (envelopeText (ownState (plugin)));
}

int savedUiScale (juce::AudioPluginInstance& plugin)
{
    auto xml = pluginStateXml (plugin);
    // -1 stands for no XML or no attribute; the scale choices the tests expect run from 1 to 6.
    return xml != nullptr ? xml->getIntAttribute ("uiScaleChoiceId", -1) : -1;
}

// Normalised values in parameterIds order; comparing two of these vectors checks every parameter
// at once.
std::vector<float> allValues (juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (auto& id : parameterIds())
        values.push_back (getNormalised (plugin, id));
    return values;
}
} // namespace

// Runs the common host test set against the descriptor built above.
VYK_COMMON_HOST_TESTS (Tovald, tovald());

//==============================================================================
TEST_F (TovaldHost, ParametersAsDeclared)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    struct Float
    {
        const char* id;
        const char* name;
        float start, end, defaultValue, skew, interval;
    };
    const Float floats[] = {
        { "threshold", "Threshold", -120.0f, 0.0f, -18.0f, 1.0f, 0.1f },
        { "knee", "Knee", 0.0f, 30.0f, 0.0f, 1.0f, 0.1f },
        { "ratio", "Ratio", 1.0f, 20.0f, 4.0f, 0.35f, 0.01f },
        { "attack", "Attack", 0.1f, 1000.0f, 10.0f, 0.35f, 0.1f },
        { "hold", "Hold", 0.0f, 4000.0f, 0.0f, 0.35f, 1.0f },
        { "release", "Release", 10.0f, 20000.0f, 120.0f, 0.35f, 1.0f },
        { "makeup", "Makeup Gain", 0.0f, 24.0f, 0.0f, 1.0f, 0.1f },
        { "keyHighPass", "Key High-Pass", 20.0f, 4000.0f, 80.0f, 0.35f, 1.0f },
        { "linkPercent", "Link %", 0.0f, 100.0f, 100.0f, 1.0f, 1.0f },
        { "lookAhead", "Look Ahead", 0.0f, 1000.0f, 0.0f, 0.35f, 1.0f },
    };
    for (auto& f : floats)
    {
        auto* p = findParameter (*plugin, f.id);
        ASSERT_NE (p, nullptr) << f.id;
        EXPECT_EQ (p->getName (64), f.name);
        auto plainAt = [p] (float normalised) { return p->getText (normalised, 64).getFloatValue(); };
        // Displayed text is rounded to the parameter's step, so a match within just over half a
        // step counts.
        const float tolerance = f.interval * 0.51f;
        EXPECT_NEAR (plainAt (0.0f), f.start, tolerance) << f.id;
        EXPECT_NEAR (plainAt (1.0f), f.end, tolerance) << f.id;
        EXPECT_NEAR (plainAt (p->getDefaultValue()), f.defaultValue, tolerance) << f.id;
        // With a JUCE-style skew the normalised position is ((x − start)/(end − start))^skew, so
        // 0.5 maps to start + range × 0.5^(1/skew); for ratio, 1 + 19 × 0.138 ≈ 3.62, and a skew
        // of 1 gives the plain midpoint, such as -60 for threshold.
        const float middle = f.start + (f.end - f.start) * std::pow (0.5f, 1.0f / f.skew);
        EXPECT_NEAR (plainAt (0.5f), middle, tolerance) << f.id << " (skew)";
    }

    struct Choice
    {
        const char* id;
        const char* name;
        std::vector<const char*> choices;
        int defaultIndex;
    };
    const Choice choices[] = {
        { "attackMode", "Attack Mode", { "Linear", "Logarithmic" }, 0 },
        { "releaseMode", "Release Mode", { "Linear", "Logarithmic" }, 1 },
        { "detectorMode", "Detector Mode", { "Peak", "RMS" }, 0 },
        { "keySlope", "Key Slope", { "OFF", "6 dB/oct", "12 dB/oct", "24 dB/oct" }, 1 },
        { "lookAheadAttackLink", "Look Ahead Enabled", { "Off", "On" }, 0 },
        { "listenKey", "Listen Key", { "Off", "On" }, 0 },
    };
    for (auto& c : choices)
    {
        auto* p = findParameter (*plugin, c.id);
        ASSERT_NE (p, nullptr) << c.id;
        EXPECT_EQ (p->getName (64), c.name);
        // A choice with n entries puts entry i at i/(n − 1); keySlope's four entries sit at 0,
        // 1/3, 2/3 and 1.
        const auto last = (float) (c.choices.size() - 1);
        for (size_t i = 0; i < c.choices.size(); ++i)
            EXPECT_EQ (p->getText ((float) i / last, 64), c.choices[i]) << c.id;
        // Default index is the normalised default times n − 1, rounded: 1/3 × 3 gives index 1, "6
        // dB/oct".
        EXPECT_EQ (juce::roundToInt (p->getDefaultValue() * last), c.defaultIndex) << c.id;
    }
}

//==============================================================================
TEST_F (TovaldHost, LatencyFollowsTheLookAheadSwitchAndRate)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    // The look-ahead time alone adds no latency while its switch is Off.
    setText (*plugin, "lookAhead", "10");
    EXPECT_EQ (latencyAfterSettling (*plugin, 0), 0) << "switch off";

    setText (*plugin, "lookAheadAttackLink", "On");
    // 10 ms at 48 kHz is 480 samples.
    EXPECT_EQ (latencyAfterSettling (*plugin, 480), 480);

    plugin->releaseResources();
    // After releaseResources the plug-in reports no latency.
    runMessageLoopUntil ([&] { return plugin->getLatencySamples() == 0; });
    EXPECT_EQ (plugin->getLatencySamples(), 0) << "after release";

    plugin->prepareToPlay (44100.0, 512);
    // Preparing again at 44.1 kHz keeps the 10 ms setting and reports 441 samples.
    EXPECT_EQ (latencyAfterSettling (*plugin, 441), 441);

    setText (*plugin, "lookAhead", "1000");
    // The longest look-ahead, 1000 ms, is a whole second: 44100 samples.
    EXPECT_EQ (latencyAfterSettling (*plugin, 44100), 44100);

    setText (*plugin, "lookAheadAttackLink", "Off");
    EXPECT_EQ (latencyAfterSettling (*plugin, 0), 0) << "switch off again";
}

TEST_F (TovaldHost, ImpulseComesOutAtTheReportedLatency)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    // A 0 dB threshold leaves both impulses, 0.5 and 0.25 in size, uncompressed, so the output is
    // the input delayed by 480 samples.
    apply (*plugin, { { "threshold", "0" }, { "lookAhead", "10" }, { "lookAheadAttackLink", "On" } });
    ASSERT_EQ (latencyAfterSettling (*plugin, 480), 480);

    // Past the crossfade, in odd block sizes so that the delay line wraps across blocks.
    juce::AudioBuffer<float> silence (2, 4096);
    silence.clear();
    processVarying (*plugin, silence, { 509, 64, 1, 333 });

    juce::AudioBuffer<float> buffer (2, 2048);
    buffer.clear();
    buffer.setSample (0, 100, 0.5f);
    buffer.setSample (1, 700, -0.25f);
    processVarying (*plugin, buffer, { 509, 64, 1, 333 });

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // Exact equality: the delay must pass samples unchanged, so 100 + 480 lands on 580 and 700
        // + 480 on 1180, with nothing anywhere else.
        EXPECT_EQ (buffer.getSample (0, i), i == 580 ? 0.5f : 0.0f) << i;
        EXPECT_EQ (buffer.getSample (1, i), i == 1180 ? -0.25f : 0.0f) << i;
    }
}

//==============================================================================
TEST_F (TovaldHost, StaticCurveWithSteadyInput)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    struct Case
    {
        const char* what;
        Settings settings;
        float levelDb;
        double expectedGainDb;
    };
    // Threshold -18, ratio 4: at -8 dB, 10 dB over, the output rises 10/4 = 2.5 dB, a gain of
    // -7.5. A 10 dB soft knee spans -23 to -13 and matches -(1 − 1/ratio) × (level + 23)² / 20:
    // 0.75 × 25/20 = 0.9375 at threshold, 0.75 × 49/20 at -16. Ratio 20 gives -0.95 × 10 = -9.5;
    // makeup adds 6 dB with or without compression.
    const Case cases[] = {
        { "ratio 4, hard knee", {}, -8.0f, -7.5 },
        { "below threshold", {}, -20.0f, 0.0 },
        { "soft knee at threshold", { { "knee", "10" } }, -18.0f, -0.9375 },
        { "soft knee, above it", { { "knee", "10" } }, -8.0f, -7.5 },
        { "soft knee, inside it", { { "knee", "10" } }, -16.0f, -0.75 * 49.0 / 20.0 },
        { "ratio 1", { { "ratio", "1" } }, -1.0f, 0.0 },
        { "ratio 20", { { "ratio", "20" } }, -8.0f, -9.5 },
        { "makeup without compression", { { "makeup", "6" } }, -40.0f, 6.0 },
        { "makeup with compression", { { "makeup", "6" } }, -8.0f, -1.5 },
        { "RMS detection", { { "detectorMode", "RMS" } }, -8.0f, -7.5 },
    };
    for (auto& c : cases)
    {
        // Resetting to plainCompressor first keeps one case's settings from reaching the next.
        apply (*plugin, plainCompressor);
        apply (*plugin, c.settings);
        const auto in = steady (c.levelDb, 24000);
        const auto out = run (*plugin, { in, in });
        // The last frame of half a second is far past the 10 ms attack, so only the static curve
        // shows.
        EXPECT_NEAR (gainDb (out, in, 0, 23999), c.expectedGainDb, 0.01) << c.what;
        EXPECT_NEAR (gainDb (out, in, 1, 23999), c.expectedGainDb, 0.01) << c.what;
    }
}

TEST_F (TovaldHost, LinkingAcrossSixteenChannels)
{
    auto plugin = load (16);
    ASSERT_NE (plugin, nullptr);
    ASSERT_EQ (plugin->getTotalNumOutputChannels(), 16);

    // Channel 0 loud, every other channel quiet; the gains at the end of a steady second, with the
    // threshold at -40 dB.
    const float loud = 0.5f, quiet = 0.001f;
    const double slope = 0.75;
    // Ratio 4 gives a slope of 0.75 on the dB above the -40 threshold.
    auto reduction = [slope] (double levelDb) { return -slope * std::max (levelDb + 40.0, 0.0); };
    // Linear mean of the sixteen levels, 0.515/16 ≈ 0.0322 or about -29.85 dB, giving about -7.6
    // dB on every channel at full Peak link.
    const double mean = (loud + 15.0 * quiet) / 16.0;

    struct Case
    {
        const char* detector;
        const char* link;
        double loudGain, quietGain;
    };
    // As the expected values encode it, Peak linking blends each channel's linear level toward the
    // mean, while RMS linking blends in dB toward the loudest channel: at 50% the quiet channels
    // read (-60 − 6.02)/2 ≈ -33 dB and get about -5.2 dB. Unlinked, quiet channels at -60 dB sit
    // below threshold and keep unity gain.
    const Case cases[] = {
        { "Peak", "100", reduction (vyk::test::toDb (mean)), reduction (vyk::test::toDb (mean)) },
        { "Peak", "0", reduction (vyk::test::toDb (loud)), 0.0 },
        { "Peak", "50", reduction (vyk::test::toDb (loud + 0.5 * (mean - loud))),
          reduction (vyk::test::toDb (quiet + 0.5 * (mean - quiet))) },
        { "RMS", "100", reduction (vyk::test::toDb (loud)), reduction (vyk::test::toDb (loud)) },
        { "RMS", "0", reduction (vyk::test::toDb (loud)), 0.0 },
        { "RMS", "50", reduction (vyk::test::toDb (loud)),
          reduction (0.5 * (vyk::test::toDb (quiet) + vyk::test::toDb (loud))) },
    };
    for (auto& c : cases)
    {
        apply (*plugin, plainCompressor);
        apply (*plugin, { { "threshold", "-40" }, { "detectorMode", c.detector }, { "linkPercent", c.link } });
        // One second of steady input per channel, so the last frame is settled.
        std::vector<std::vector<float>> in (16, std::vector<float> (48000, quiet));
        in[0].assign (48000, loud);
        const auto out = run (*plugin, in);
        EXPECT_NEAR (gainDb (out, in[0], 0, 47999), c.loudGain, 0.01) << c.detector << " link " << c.link;
        for (int ch = 1; ch < 16; ++ch)
            EXPECT_NEAR (gainDb (out, in[(size_t) ch], ch, 47999), c.quietGain, 0.01)
                << c.detector << " link " << c.link << " channel " << ch;
    }
}

TEST_F (TovaldHost, AttackHoldAndReleaseTiming)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    // Linear attack moves 10 dB over the 10 ms attack time, so from rest it reaches -7.5 dB after
    // 360 frames: frame 359 is the first at the target.
    const double attackStep = 10.0 / 480.0;   // 10 dB per 10 ms at 48 kHz
    const double releaseStep = 10.0 / 5760.0; // 10 dB per 120 ms

    // Attack from rest towards -7.5 dB.
    {
        // Logarithmic attack is a one-pole curve with a 480-frame time constant; at frame 479 the
        // gain is -7.5 × (1 − e^-1) ≈ -4.74 dB.
        const double aP = std::exp (-1.0 / 480.0);
        for (const char* mode : { "Linear", "Logarithmic" })
        {
            apply (*plugin, plainCompressor);
            setText (*plugin, "attackMode", mode);
            const auto in = steady (-8.0f, 2048);
            const auto out = run (*plugin, { in, in });
            for (int k : { 0, 1, 100, 359, 360, 479, 1500 })
            {
                // k + 1 because the gain has already taken one step at frame 0.
                const double expected = std::string (mode) == "Linear"
                                            ? std::max (-(k + 1) * attackStep, -7.5)
                                            : -7.5 * (1.0 - std::pow (aP, k + 1));
                EXPECT_NEAR (gainDb (out, in, 0, k), expected, 2.0e-3) << mode << " attack, frame " << k;
            }
        }
    }

    // 100 frames of attack, then a quiet signal: the gain holds, then releases.
    for (const char* mode : { "Linear", "Logarithmic" })
    {
        for (int holdMs : { 0, 100 })
        {
            apply (*plugin, plainCompressor);
            apply (*plugin, { { "releaseMode", mode }, { "hold", juce::String (holdMs) } });
            auto in = steady (-8.0f, 100);
            const auto tail = steady (-40.0f, 12000);
            in.insert (in.end(), tail.begin(), tail.end());
            const auto out = run (*plugin, { in, in });

            // 100 frames of linear attack reach -100 × 10/480 ≈ -2.083 dB; the -40 dB tail is
            // below threshold, so the gain then returns toward 0.
            const double reached = -100.0 * attackStep;
            // Hold is counted at 48 frames per millisecond, so 100 ms holds until frame 4900.
            const int releaseStart = 100 + holdMs * 48;
            const double rP = std::exp (-1.0 / 5760.0);
            auto expected = [&] (int frame) {
                if (frame < releaseStart)
                    return reached;
                const int n = frame - releaseStart + 1;
                // Linear release recovers 10 dB per 5760 frames (120 ms), so 2.083 dB takes
                // exactly 1200 frames and frame releaseStart + 1199 is back at 0; logarithmic
                // release decays the reached gain with a 5760-frame time constant.
                return std::string (mode) == "Linear" ? std::min (reached + n * releaseStep, 0.0)
                                                        : reached * std::pow (rP, n);
            };
            for (int frame : { 99, 100, releaseStart - 1, releaseStart, releaseStart + 600, releaseStart + 1199,
                               releaseStart + 1200, releaseStart + 5000 })
                EXPECT_NEAR (gainDb (out, in, 0, frame), expected (frame), 2.0e-3)
                    << mode << " release, hold " << holdMs << " ms, frame " << frame;
            if (std::string (mode) == "Linear")
            {
                // Linear release must end at exactly unity, the last output sample bit-identical
                // to the input.
                EXPECT_EQ (out.getSample (0, (int) in.size() - 1), in.back()) << "back exactly at unity gain";
            }
        }
    }
}

//==============================================================================
TEST_F (TovaldHost, KeyFilterHeardThroughListenKey)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    struct Case
    {
        const char* slope;
        double atKeyDb, decadeBelowDb;
    };
    // High-pass response at the 1000 Hz corner and a decade below: first order gives -3.01 dB and
    // 10·log10(101) ≈ 20.04 dB down; second order -3.01 and -40; 24 dB/oct gives -6.02 at the
    // corner, as two -3.01 dB stages would, and -80.
    const Case cases[] = {
        { "6 dB/oct", -3.0103, -20.04 },
        { "12 dB/oct", -3.0103, -40.0 },
        { "24 dB/oct", -6.0206, -80.0 },
    };
    for (auto& c : cases)
    {
        // Look-ahead and makeup on: the key is heard neither delayed nor made up.
        apply (*plugin, { { "listenKey", "On" }, { "keySlope", c.slope }, { "keyHighPass", "1000" },
                          { "makeup", "12" }, { "lookAhead", "10" }, { "lookAheadAttackLink", "On" } });
        // The output for a unit impulse is the key filter's impulse response, 8192 frames at 48
        // kHz.
        std::vector<float> impulse (8192, 0.0f);
        impulse[0] = 1.0f;
        const auto out = run (*plugin, { impulse, impulse });
        for (int ch = 0; ch < 2; ++ch)
        {
            const float* ir = out.getReadPointer (ch);
            EXPECT_NEAR (vyk::test::toDb (std::abs (vyk::test::responseAt (ir, 8192, 1000.0, kRate))), c.atKeyDb, 0.05)
                << c.slope;
            EXPECT_NEAR (vyk::test::toDb (std::abs (vyk::test::responseAt (ir, 8192, 100.0, kRate))), c.decadeBelowDb, 0.5)
                << c.slope;
            // Far above the corner the response is flat at 0 dB, which also shows the 12 dB makeup
            // is not applied to the key heard.
            EXPECT_NEAR (vyk::test::toDb (std::abs (vyk::test::responseAt (ir, 8192, 20000.0, kRate))), 0.0, 0.1)
                << c.slope;
        }
    }

    // With the key filter off the key is the input itself.
    apply (*plugin, { { "keySlope", "OFF" } });
    // Only the slope changed: listenKey, makeup and look-ahead stay on from the loop above.
    juce::AudioBuffer<float> noise (2, 4096);
    fillNoise (noise, 0.5f, 3);
    std::vector<float> left (noise.getReadPointer (0), noise.getReadPointer (0) + 4096);
    std::vector<float> right (noise.getReadPointer (1), noise.getReadPointer (1) + 4096);
    const auto out = run (*plugin, { left, right });
    for (int i = 0; i < 4096; ++i)
    {
        // Bit-exact: with the filter off the heard key equals the input sample for sample,
        // undelayed and without makeup.
        ASSERT_EQ (out.getSample (0, i), left[(size_t) i]) << i;
        ASSERT_EQ (out.getSample (1, i), right[(size_t) i]) << i;
    }
}

TEST_F (TovaldHost, KeyFilterStaysStableAtLowSampleRates)
{
    for (double rate : { 8000.0, 11025.0 })
    {
        auto plugin = load (2, rate);
        ASSERT_NE (plugin, nullptr);
        for (const char* slope : { "6 dB/oct", "12 dB/oct", "24 dB/oct" })
        {
            // A 4000 Hz corner sits at the Nyquist frequency for 8 kHz and close to it for 11.025
            // kHz.
            apply (*plugin, { { "listenKey", "On" }, { "keySlope", slope }, { "keyHighPass", "4000" } });
            std::vector<float> noise (16000);
            // Same seed for each slope, so every slope gets the same noise, peaking at 0.5.
            juce::Random random (5);
            for (auto& v : noise)
                v = 0.5f * (2.0f * random.nextFloat() - 1.0f);
            const auto out = run (*plugin, { noise, noise }, rate);
            EXPECT_TRUE (allFinite (out)) << rate << " " << slope;
            // Output staying finite and below 4 on channel 0 shows the filter has not run away.
            EXPECT_LT (out.getMagnitude (0, 0, out.getNumSamples()), 4.0f) << rate << " " << slope;
        }
    }
}

//==============================================================================
TEST_F (TovaldHost, StateBlockOfAFreshInstance)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    const auto block = ownState (*plugin);
    // More than 9 bytes means the envelope holds some text.
    ASSERT_GT (block.getSize(), 9u);
    ASSERT_EQ (std::memcmp (block.getData(), "VC2!", 4), 0);
    const auto text = envelopeText (block);
    // The byte right after the text must be the zero terminator.
    EXPECT_EQ (static_cast<const char*> (block.getData())[8 + text.getNumBytesAsUTF8()], 0);
    // One-line XML with a declaration and a PARAMETERS root carrying attributes.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS ")) << text;
    EXPECT_FALSE (text.containsChar ('\n'));

    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    // A fresh instance stores UI scale choice 1.
    EXPECT_EQ (xml->getIntAttribute ("uiScaleChoiceId"), 1);

    // Plain values, with choices stored as indices: releaseMode 1 is Logarithmic and keySlope 1 is
    // 6 dB/oct.
    const std::pair<const char*, double> defaults[] = {
        { "threshold", -18.0 }, { "knee", 0.0 },       { "ratio", 4.0 },        { "attack", 10.0 },
        { "hold", 0.0 },        { "release", 120.0 },  { "makeup", 0.0 },       { "attackMode", 0.0 },
        { "releaseMode", 1.0 }, { "detectorMode", 0.0 }, { "keyHighPass", 80.0 }, { "keySlope", 1.0 },
        { "linkPercent", 100.0 }, { "lookAhead", 0.0 }, { "lookAheadAttackLink", 0.0 }, { "listenKey", 0.0 },
    };
    // One PARAM child per parameter, sixteen in all.
    EXPECT_EQ (xml->getNumChildElements(), 16);
    for (auto& [id, value] : defaults)
    {
        auto* param = xml->getChildByAttribute ("id", id);
        ASSERT_NE (param, nullptr) << id;
        EXPECT_EQ (param->getTagName(), "PARAM");
        EXPECT_NEAR (param->getDoubleAttribute ("value"), value, 1.0e-6) << id;
    }
}

TEST_F (TovaldHost, RestoredStateBringsBackLookAheadAndUiScale)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    apply (*plugin, { { "lookAhead", "10" }, { "lookAheadAttackLink", "On" } });
    // The restored block names only the two look-ahead parameters, plus scale 4.
    restoreOwn (*plugin, envelope ("<PARAMETERS uiScaleChoiceId=\"4\"><PARAM id=\"lookAhead\" value=\"10\"/>"
                                           "<PARAM id=\"lookAheadAttackLink\" value=\"1\"/></PARAMETERS>"));
    const auto saved = ownState (*plugin);

    auto fresh = load();
    ASSERT_NE (fresh, nullptr);
    // A fresh instance given the saved block must show the 10 ms look-ahead as 480 samples, keep
    // scale 4 and match every value.
    restoreOwn (*fresh, saved);
    EXPECT_EQ (latencyAfterSettling (*fresh, 480), 480);
    EXPECT_EQ (savedUiScale (*fresh), 4);
    EXPECT_EQ (allValues (*fresh), allValues (*plugin));
}

TEST_F (TovaldHost, StateRootIsAcceptedInLowerCase)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    // A lower-case root is read as PARAMETERS would be.
    restoreOwn (*plugin, envelope ("<parameters uiScaleChoiceId=\"2\"><PARAM id=\"threshold\" value=\"-30\"/>"
                                           "</parameters>"));
    EXPECT_EQ (textOf (*plugin, "threshold").getFloatValue(), -30.0f);
    // knee is not named in the block, so it reads its default, 0.
    EXPECT_EQ (textOf (*plugin, "knee").getFloatValue(), 0.0f) << "a parameter the block does not name";
    auto xml = pluginStateXml (*plugin);
    ASSERT_NE (xml, nullptr);
    // Saving again writes the upper-case root and keeps scale 2.
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    EXPECT_EQ (xml->getIntAttribute ("uiScaleChoiceId"), 2);

    // A block with any other root leaves threshold at -30.
    restoreOwn (*plugin, envelope ("<OTHER><PARAM id=\"threshold\" value=\"-10\"/></OTHER>"));
    EXPECT_EQ (textOf (*plugin, "threshold").getFloatValue(), -30.0f) << "another root is refused";
}

TEST_F (TovaldHost, UiScaleChoiceIsClampedAndNonNumbersReadAsMissing)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    // Numbers clamp into 1 to 6, as many choices as editor sizes: 9 gives 6, 0 and -3 give 1. A
    // missing attribute or one that is not a finite number gives the default 1.
    const std::pair<const char*, int> cases[] = {
        { " uiScaleChoiceId=\"9\"", 6 }, { " uiScaleChoiceId=\"0\"", 1 },   { " uiScaleChoiceId=\"5\"", 5 },
        { "", 1 },                       { " uiScaleChoiceId=\"nan\"", 1 }, { " uiScaleChoiceId=\"inf\"", 1 },
        { " uiScaleChoiceId=\"-3\"", 1 }, { " uiScaleChoiceId=\"abc\"", 1 },
    };
    for (auto& [attribute, expected] : cases)
    {
        // Each block holds only the root with its attribute and names no parameters.
        restoreOwn (*plugin, envelope (juce::String ("<PARAMETERS") + attribute + "/>"));
        EXPECT_EQ (savedUiScale (*plugin), expected) << attribute;
    }
}

TEST_F (TovaldHost, NonFiniteValuesCountAsMissing)
{
    // A parameter a state block does not name takes its default; so does one whose value is not finite.
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    for (const char* bad : { "nan", "inf", "-inf", "1e999", "-1e999" })
    {
        // Setting threshold to -25 first tells a fall back to the default -18 apart from a kept
        // value.
        apply (*plugin, { { "threshold", "-25" }, { "knee", "0" } });
        // 1e999 and -1e999 overflow a double to infinity, so they count as non-finite.
        restoreOwn (*plugin, envelope (juce::String ("<PARAMETERS><PARAM id=\"threshold\" value=\"") + bad
                                       + "\"/><PARAM id=\"knee\" value=\"5\"/></PARAMETERS>"));
        EXPECT_EQ (textOf (*plugin, "threshold").getFloatValue(), -18.0f) << bad;
        EXPECT_EQ (textOf (*plugin, "knee").getFloatValue(), 5.0f) << bad;
    }

    // And the plug-in goes on compressing, with the default ratio.
    restoreOwn (*plugin, envelope ("<PARAMETERS><PARAM id=\"ratio\" value=\"nan\"/><PARAM id=\"keySlope\" value=\"0\"/>"
                                   "</PARAMETERS>"));
    // A NaN ratio gives the default 4; keySlope 0 turns the key filter off, and the parameters
    // left unnamed take their defaults.
    EXPECT_EQ (textOf (*plugin, "ratio").getFloatValue(), 4.0f);
    const auto in = steady (-8.0f, 24000);
    const auto out = run (*plugin, { in, in });
    // Default threshold -18, ratio 4 and hard knee: a -8 dB input gets -7.5 dB, as in the static
    // curve test.
    EXPECT_NEAR (gainDb (out, in, 0, 23999), -7.5, 0.01);
}

TEST_F (TovaldHost, GarbageTruncatedAndEmptyStatesChangeNothing)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    // A known state away from the defaults: scale 3, threshold -33, keySlope index 3, i.e. 24
    // dB/oct.
    restoreOwn (*plugin, envelope ("<PARAMETERS uiScaleChoiceId=\"3\"><PARAM id=\"threshold\" value=\"-33\"/>"
                                           "<PARAM id=\"keySlope\" value=\"3\"/></PARAMETERS>"));
    apply (*plugin, { { "lookAhead", "20" }, { "lookAheadAttackLink", "On" } });
    // 20 ms at 48 kHz is 960 samples.
    ASSERT_EQ (latencyAfterSettling (*plugin, 960), 960);
    const auto before = allValues (*plugin);
    const auto good = ownState (*plugin);

    std::vector<juce::MemoryBlock> hostile;
    // An empty block.
    hostile.emplace_back();
    // Half the good block, so its length field exceeds what is left.
    hostile.emplace_back (good.getData(), good.getSize() / 2);
    // Six bytes, too short for the tag and length.
    hostile.emplace_back (good.getData(), 6);
    // 2048 bytes from a fixed seed, so every run gets the same bytes.
    juce::MemoryBlock garbage (2048);
    juce::Random random (11);
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = (char) random.nextInt (256);
    hostile.push_back (garbage);
    // A well-formed envelope whose text is not XML.
    hostile.push_back (envelope ("this is not XML"));
    // A valid root with elements nested 100000 levels deep.
    hostile.push_back (envelope ("<PARAMETERS>" + juce::String::repeatedString ("<a>", 100000)
                                 + juce::String::repeatedString ("</a>", 100000) + "</PARAMETERS>"));

    for (auto& block : hostile)
    {
        restoreOwn (*plugin, block);
        // Each rejected block must leave values, scale and latency as they were.
        EXPECT_EQ (allValues (*plugin), before) << block.getSize();
        EXPECT_EQ (savedUiScale (*plugin), 3) << block.getSize();
        EXPECT_EQ (latencyAfterSettling (*plugin, 960), 960) << block.getSize();
    }
}
