/*
 * Checks the Brisquel plug-in as a host sees it after loading it from its bundle: its parameters,
 * latency, bypass, channel layouts, saved state, look-ahead switch and signal path. Helpers in the
 * anonymous namespace build the product descriptor handed to the shared host test macro and load
 * stereo instances, and each test then drives its instance through prepareToPlay, setParameter,
 * process and the message loop. A parameter change reaches the plug-in only with the next
 * processed block, and latency changes arrive as notices. So tests process a block and then wait
 * on the message loop before checking. Each test loads its own instance, so no state is shared
 * between them.
 */
#include "CommonHostTests.h"
#include "FrequencyResponse.h"

#include <cmath>
#include <limits>

using namespace vyk::host;

namespace
{
// Fourteen named controls followed by muteBand1 to muteBand10 make 24 ids, which matches the 24
// children expected in the saved state and, with the client's bypass, the 25 parameters the host
// sees.
std::vector<std::string> brisquelParameterIds()
{
    std::vector<std::string> ids { "threshold", "knee", "ratio", "makeup", "tilt", "attack", "hold", "release",
                                   "channelLink", "lookAhead", "lookAheadEnabled", "detectorMode", "attackMode", "curveMode" };
    for (int b = 1; b <= 10; ++b)
        ids.push_back ("muteBand" + std::to_string (b));
    return ids;
}

ProductDescriptor brisquel()
{
    ProductDescriptor d;
    d.name = "Brisquel";
    d.version = "0.1.10";
    d.pluginCode = "Brsq";
    d.bundlePath = VYK_BUNDLE_PATH;
    d.layout = makeLayout (2, 2);
    d.defaultInputs = d.defaultOutputs = 2;
    // Every accepted layout has no more outputs than inputs, while the first four refused layouts
    // have more.
    d.accepted = { makeLayout (1, 1), makeLayout (2, 1), makeLayout (2, 2), makeLayout (6, 6), makeLayout (8, 2),
                   makeLayout (14, 14), makeLayout (16, 1), makeLayout (16, 6), makeLayout (16, 16) };
    // No second input bus exists to be given channels.
    d.refused = { makeLayout (1, 2), makeLayout (6, 8), makeLayout (14, 16), makeLayout (2, 16), makeLayout (2, 2, 2) };
    // 660 samples is 13.75 ms; the latency test expects it to scale with the rate, giving 1320 at
    // 96 kHz and 607 at 44.1 kHz, where 606.375 is rounded up.
    d.latencyAt48k = 660;
    d.parameterIds = brisquelParameterIds();
    // These are 980 x 622 scaled by 1.0 down to 0.5 in steps of 0.1 and rounded, for example 0.9
    // gives 882 x 559.8, rounded to 560.
    d.editorSizes = { { 980, 622 }, { 882, 560 }, { 784, 498 }, { 686, 435 }, { 588, 373 }, { 490, 311 } };
    d.uiScaleAttribute = "uiScaleChoiceId";
    return d;
}

// Returns null when loading fails, and callers ASSERT on that. A refused layout is only recorded
// as a failure and the instance is still returned, unprepared, so callers call prepareToPlay
// themselves.
Instance loadStereo (double rate = 48000.0, int block = 512)
{
    auto plugin = loadPlugin (VYK_BUNDLE_PATH, rate, block);
    if (plugin != nullptr)
    {
        EXPECT_TRUE (tryLayout (*plugin, makeLayout (2, 2)));
    }
    return plugin;
}

// Wraps XML text in the binary form that copyXmlToBinary writes, so tests can hand it to the
// plug-in as a saved state; text that does not parse yields an empty block.
juce::MemoryBlock envelope (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    if (auto xml = juce::parseXML (xmlText))
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

// Maps milliseconds to the parameter's normalised value as (ms / 1000)^0.35, so 1000 ms gives 1
// and 10 ms gives 10^-0.7, about 0.1995. The tests expect 10 ms to add 480 samples of latency at
// 48 kHz (660 to 1140) and 1000 ms to add 48000.
float lookAheadNormalised (float ms) { return std::pow (ms / 1000.0f, 0.35f); }

// Magnitude of one channel's content at a frequency over a stretch of whole periods, in dB re full scale.
double levelAt (const juce::AudioBuffer<float>& buffer, int channel, int start, int length, double frequency)
{
    // The rate is fixed at 48 kHz, so only 48 kHz buffers give meaningful levels. The window
    // should hold whole periods of the frequency, or leakage from other content skews the reading.
    const auto value = vyk::test::responseAt (buffer.getReadPointer (channel, start), length, frequency, 48000.0);
    return vyk::test::toDb (2.0 * std::abs (value) / length);
}

void processSilence (juce::AudioPluginInstance& plugin, int samples = 1024)
{
    // The buffer is sized to the plug-in's current channel count, so this works for any layout;
    // its 1024 samples go in as two 512-sample blocks, which also delivers pending parameter
    // changes.
    juce::AudioBuffer<float> buffer (totalChannels (plugin), samples);
    buffer.clear();
    process (plugin, buffer, 512);
}

// A prepared stereo instance whose look-ahead the host switched on at 10 ms, taken by a block.
Instance loadStereoWithTenMillisecondsOfLookAhead()
{
    auto plugin = loadStereo();
    if (plugin != nullptr)
    {
        // Preparing first means the two parameter writes below arrive with the first block of
        // silence; the latency then moves to 1140.
        plugin->prepareToPlay (48000.0, 512);
        setParameter (*plugin, "lookAheadEnabled", 1.0f);
        setParameter (*plugin, "lookAhead", lookAheadNormalised (10.0f));
        processSilence (*plugin);
    }
    return plugin;
}
} // namespace

// Runs the shared host tests against the descriptor above.
VYK_COMMON_HOST_TESTS (Brisquel, brisquel());

TEST (BrisquelHost, ParametersAsTheHostSeesThem)
{
    auto plugin = loadStereo();
    ASSERT_NE (plugin, nullptr);
    struct Case { const char* id; const char* name; float normalisedDefault; };
    const Case cases[] = { { "threshold", "Threshold", 102.0f / 120.0f }, { "knee", "Knee", 0.0f },
                           { "ratio", "Ratio", 0.5241f }, { "makeup", "Makeup", 0.0f }, { "tilt", "Tilt", 0.5f },
                           { "attack", "Attack", 0.1988f }, { "hold", "Hold", 0.0f }, { "release", "Release", 0.1619f },
                           { "channelLink", "Channel Link", 1.0f }, { "lookAhead", "Look Ahead", 0.0f },
                           { "lookAheadEnabled", "Look Ahead Enabled", 0.0f }, { "detectorMode", "Detector Mode", 0.0f },
                           { "attackMode", "Attack Curve", 0.0f }, { "curveMode", "Curve", 1.0f },
                           { "muteBand1", "Mute B1", 0.0f }, { "muteBand10", "Mute B10", 0.0f } };
    for (const auto& c : cases)
    {
        auto* p = findParameter (*plugin, c.id);
        ASSERT_NE (p, nullptr) << c.id;
        // Asking for up to 100 characters compares the full name. Some names differ from their
        // ids, for example attackMode is "Attack Curve".
        EXPECT_EQ (p->getName (100), c.name);
        EXPECT_NEAR (p->getValue(), c.normalisedDefault, 1.0e-4f) << c.id;
        EXPECT_TRUE (p->getLabel().isEmpty()) << c.id;
    }
    // The 24 parameters from the id list, plus one.
    EXPECT_EQ (plugin->getParameters().size(), 25);  // and the VST3 client's bypass
    ASSERT_NE (plugin->getBypassParameter(), nullptr);
}

TEST (BrisquelHost, LatencyAfterPreparationAndFirstBlock)
{
    struct Case { double rate; float lookAheadMs; int latency; };
    // A rate of 0 loads the instance at 48 kHz but prepares it with 0, and it must still report
    // 660. 1000 ms of look-ahead adds a full second of samples: 660 + 48000.
    for (const auto& c : { Case { 44100.0, 0, 607 }, Case { 48000.0, 0, 660 }, Case { 96000.0, 0, 1320 },
                           Case { 0.0, 0, 660 }, Case { 48000.0, 10, 1140 }, Case { 48000.0, 1000, 48660 } })
    {
        auto plugin = loadStereo (c.rate > 0 ? c.rate : 48000.0);
        ASSERT_NE (plugin, nullptr);
        if (c.lookAheadMs > 0)
        {
            // Parameters reach the plug-in with the next block, as in a running host.
            plugin->prepareToPlay (c.rate, 512);
            setParameter (*plugin, "lookAheadEnabled", 1.0f);
            setParameter (*plugin, "lookAhead", lookAheadNormalised (c.lookAheadMs));
            processSilence (*plugin);
            // The latency change comes through the message loop, so this waits for it; if the wait
            // times out, the EXPECT below reports the value that was seen.
            runMessageLoopUntil ([&] { return plugin->getLatencySamples() == c.latency; });
            EXPECT_EQ (plugin->getLatencySamples(), c.latency) << "look-ahead " << c.lookAheadMs << " after a block";
            // Releasing here makes the next prepareToPlay a fresh activation, which is the case
            // the comment below describes.
            plugin->releaseResources();
        }

        // The framework's host asks for the latency before it activates the plug-in, and takes the
        // value reported in the activation from the plug-in's change notice: no block in between.
        plugin->prepareToPlay (c.rate, 512);
        runMessageLoopUntil ([&] { return plugin->getLatencySamples() == c.latency; });
        EXPECT_EQ (plugin->getLatencySamples(), c.latency) << c.rate << " straight after preparation";
        processSilence (*plugin);
        // Lets pending notices arrive first, so a later change away from the expected latency is
        // seen before the check.
        runMessageLoop (20);
        runMessageLoopUntil ([&] { return plugin->getLatencySamples() == c.latency; });
        EXPECT_EQ (plugin->getLatencySamples(), c.latency) << c.rate << " after the first block";
    }
}

TEST (BrisquelHost, HostBypassIsTheInputDelayedByTheLatency)
{
    for (float lookAheadMs : { 0.0f, 10.0f })
    {
        auto plugin = loadStereo();
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (48000.0, 512);
        if (lookAheadMs > 0)
        {
            setParameter (*plugin, "lookAheadEnabled", 1.0f);
            setParameter (*plugin, "lookAhead", lookAheadNormalised (lookAheadMs));
        }
        // The warm-up block delivers the look-ahead settings and fills the processing, so the
        // latency is settled before bypass is switched on.
        juce::AudioBuffer<float> warm (2, 4096);
        fillNoise (warm, 0.5f, 3);
        process (*plugin, warm, 512);
        runMessageLoopUntil ([&] { return plugin->getLatencySamples() == (lookAheadMs > 0 ? 1140 : 660); });
        const int latency = plugin->getLatencySamples();
        EXPECT_EQ (latency, lookAheadMs > 0 ? 1140 : 660);

        // What a DAW does: switch the plug-in's bypass parameter and keep processing.
        auto* bypass = plugin->getBypassParameter();
        ASSERT_NE (bypass, nullptr);
        // The value is written inside a change gesture and notifies the host, as an automation
        // write from a host would.
        bypass->beginChangeGesture();
        bypass->setValueNotifyingHost (1.0f);
        bypass->endChangeGesture();

        juce::AudioBuffer<float> input (2, 12000);
        fillNoise (input, 0.8f, 4);
        // The output is processed in place on a copy, which keeps the untouched input for the
        // sample-exact comparison.
        juce::AudioBuffer<float> output (input);
        process (*plugin, output, 512);

        for (int c = 0; c < 2; ++c)
        {
            // With 660 samples of latency, samples 0 to 659 must be exactly zero and sample 660
            // must equal input sample 0. The equality is exact, not within a tolerance.
            for (int i = 0; i < latency; ++i)
                ASSERT_EQ (output.getSample (c, i), 0.0f) << c << " " << i;
            for (int i = latency; i < input.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (c, i), input.getSample (c, i - latency)) << c << " " << i;
        }

        // Back to processing: the output is the compressor's again.
        bypass->setValueNotifyingHost (0.0f);
        juce::AudioBuffer<float> resumed (2, 8192);
        fillNoise (resumed, 0.8f, 5);
        process (*plugin, resumed, 512);
        EXPECT_TRUE (allFinite (resumed));
        // Only the last 4096 samples are measured, well past the latency after bypass is switched
        // off.
        EXPECT_GT (resumed.getMagnitude (0, 4096, 4096), 0.01f);
    }
}

TEST (BrisquelHost, SixteenChannelsAllProcessed)
{
    auto plugin = loadPlugin (VYK_BUNDLE_PATH);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (tryLayout (*plugin, makeLayout (16, 16)));
    plugin->prepareToPlay (48000.0, 512);
    // Sixteen channels report the same latency as stereo.
    EXPECT_EQ (plugin->getLatencySamples(), 660);
    juce::AudioBuffer<float> buffer (totalChannels (*plugin), 8192);
    ASSERT_EQ (buffer.getNumChannels(), 16);
    fillNoise (buffer, 0.9f, 6);
    process (*plugin, buffer, 512);
    EXPECT_TRUE (allFinite (buffer));
    // Each channel is checked on its own, so a single channel passing silence fails the test.
    for (int c = 0; c < 16; ++c)
        EXPECT_GT (buffer.getMagnitude (c, 4096, 4096), 0.01f) << c;
}

TEST (BrisquelHost, StateEnvelopeAndRootTag)
{
    auto plugin = loadStereo();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);

    const auto own = pluginStateOf (saveState (*plugin));
    ASSERT_GT (own.getSize(), 8u);
    // The saved block must begin with the same marker that copyXmlToBinary gives the blocks built
    // by envelope, so both are read the same way.
    EXPECT_EQ (juce::String (static_cast<const char*> (own.getData()), 4), "VC2!");
    auto xml = juce::AudioProcessor::getXmlFromBinary (own.getData(), (int) own.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    EXPECT_EQ (xml->getIntAttribute ("uiScaleChoiceId", -1), 1);
    // One child per parameter id; bypass is not among them.
    EXPECT_EQ (xml->getNumChildElements(), 24);

    // A lower-case root is this product's tree; any other root is not.
    restorePluginState (*plugin, (envelope ("<parameters uiScaleChoiceId=\"2\"><PARAM id=\"threshold\" value=\"-60\"/></parameters>")));
    processSilence (*plugin);
    runMessageLoop (50);
    EXPECT_NEAR (getNormalised (*plugin, "threshold"), 0.5f, 1.0e-4f);
    auto resaved = xmlOfState (pluginStateOf (saveState (*plugin)));
    ASSERT_NE (resaved, nullptr);
    EXPECT_EQ (resaved->getTagName(), "PARAMETERS");

    // This root is ignored, so threshold keeps the 0.5 from the previous restore.
    restorePluginState (*plugin, (envelope ("<OTHER><PARAM id=\"threshold\" value=\"-90\"/></OTHER>")));
    processSilence (*plugin);
    runMessageLoop (50);
    EXPECT_NEAR (getNormalised (*plugin, "threshold"), 0.5f, 1.0e-4f);

    // Broken blocks change nothing.
    const auto good = pluginStateOf (saveState (*plugin));
    // An empty block, one shorter than the 8 bytes asserted above, and half of a valid block: none
    // of them may change any value.
    for (size_t size : { (size_t) 0, (size_t) 5, good.getSize() / 2 })
    {
        restorePluginState (*plugin, (juce::MemoryBlock (good.getData(), size)));
        processSilence (*plugin);
        EXPECT_NEAR (getNormalised (*plugin, "threshold"), 0.5f, 1.0e-4f) << size;
    }
    // Lets pending messages run before the instance is destroyed.
    runMessageLoop (50);
}

TEST (BrisquelHost, LookAheadRestoredFromStateIsReported)
{
    auto source = loadStereoWithTenMillisecondsOfLookAhead();
    ASSERT_NE (source, nullptr);
    const auto state = saveState (*source);

    auto fresh = loadStereo();
    ASSERT_NE (fresh, nullptr);
    fresh->prepareToPlay (48000.0, 512);
    // The whole saved state goes to an instance that is already prepared; one block of silence
    // must then bring the latency up to 1140.
    restoreState (*fresh, state);
    processSilence (*fresh);
    runMessageLoopUntil ([&] { return fresh->getLatencySamples() == 1140; });
    EXPECT_EQ (fresh->getLatencySamples(), 1140);
}

// A host can write a value that is not a number into a parameter: the framework's VST3 layer passes
// it to the plug-in as it is, and the processing keeps the look-ahead it works with. The editor's
// switch, clicked as a user clicks it, turns that look-ahead off.
TEST (BrisquelHost, LookAheadSwitchAfterTheHostWroteNotANumber)
{
    auto plugin = loadStereoWithTenMillisecondsOfLookAhead();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return plugin->getLatencySamples() == 1140; }));

    // Not-a-number goes into the on/off switch itself, with the look-ahead length left at 10 ms.
    setParameter (*plugin, "lookAheadEnabled", std::numeric_limits<float>::quiet_NaN());
    processSilence (*plugin);
    runMessageLoop (50);
    ASSERT_EQ (plugin->getLatencySamples(), 1140) << "the processing kept its look-ahead";

    // The switch at 100 %: (460, 455), 60 x 20.
    openAndCloseEditor (*plugin, 300, [&] (juce::AudioProcessorEditor& editor) {
        EXPECT_TRUE (clickInPluginEditor (editor, { 980, 622 }, { 490, 465 })) << "no window of the plug-in's editor";
        runMessageLoop (100);
    });
    // The value is exactly 0, so the click replaced the not-a-number value instead of toggling it.
    EXPECT_EQ (getNormalised (*plugin, "lookAheadEnabled"), 0.0f);
    processSilence (*plugin);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return plugin->getLatencySamples() == 660; }));
    EXPECT_EQ (plugin->getLatencySamples(), 660);
}

// A VST3 host may switch buses off whatever the layout check says: the plug-in copes.
TEST (BrisquelHost, BusesSwitchedOffByTheHost)
{
    // Zero inputs, then zero outputs. The result of tryLayout is ignored because the host is taken
    // to force the layout anyway.
    for (const auto& layout : { makeLayout (0, 2), makeLayout (2, 0) })
    {
        auto plugin = loadPlugin (VYK_BUNDLE_PATH);
        ASSERT_NE (plugin, nullptr);
        tryLayout (*plugin, layout);
        plugin->prepareToPlay (48000.0, 512);
        // At least two channels, so the buffer still has content to check when the plug-in reports
        // fewer channels.
        juce::AudioBuffer<float> buffer (std::max (totalChannels (*plugin), 2), 4096);
        fillNoise (buffer, 0.5f, 8);
        process (*plugin, buffer, 512);
        EXPECT_TRUE (allFinite (buffer));
        // With no input bus, the output channel must come out silent.
        if (layout.getMainInputChannels() == 0)
        {
            EXPECT_EQ (buffer.getMagnitude (0, 4096), 0.0f);
        }
    }
}

// The signal path at its defaults, as the host hears it.
TEST (BrisquelHost, BandsThroughTheHost)
{
    // The default latency, used to skip the delayed start of the output.
    constexpr int latency = 660;

    // Far below every threshold the ten bands add up to a flat response.
    {
        auto plugin = loadStereo();
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (48000.0, 512);
        // -45 dBFS, about 0.0056, is far below every band's threshold.
        const float amplitude = std::pow (10.0f, -45.0f / 20.0f);
        juce::AudioBuffer<float> buffer (2, 16384);
        buffer.clear();
        buffer.setSample (0, 0, amplitude);
        buffer.setSample (1, 0, amplitude);
        process (*plugin, buffer, 512);
        for (int c = 0; c < 2; ++c)
            for (double f : vyk::test::logFrequencies (25.0, 18000.0, 60))
            {
                // The whole buffer is measured, including the 660-sample delay; a pure delay
                // changes only the phase, and abs discards the phase.
                const auto response = vyk::test::responseAt (buffer.getReadPointer (c), buffer.getNumSamples(), f, 48000.0);
                EXPECT_NEAR (vyk::test::toDb (std::abs (response) / amplitude), 0.0, 0.5) << c << " " << f;
            }
    }

    // A loud tone is compressed in the band that carries it; a quiet tone two bands below is not.
    {
        auto plugin = loadStereo();
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> input (2, 48000), tone (2, 48000);
        // 0.5 is about -6 dBFS and 0.00316 is 10^-2.5, which is -50 dBFS.
        fillSine (input, 960.0, 48000.0, 0.5f);     // -6 dBFS in the band from 640 to 1280 Hz (threshold -19.7 dB)
        fillSine (tone, 120.0, 48000.0, 0.00316f);  // -50 dBFS in the band from 80 to 160 Hz
        for (int c = 0; c < 2; ++c)
            input.addFrom (c, 0, tone, c, 0, input.getNumSamples());
        juce::AudioBuffer<float> output (input);
        process (*plugin, output, 512);

        // A steady stretch of whole periods of both tones (100 ms), well after the attack.
        const int start = 38400, length = 4800;
        for (int c = 0; c < 2; ++c)
        {
            const double loudIn = levelAt (input, c, start, length, 960.0);
            const double loudOut = levelAt (output, c, start, length, 960.0);
            const double quietIn = levelAt (input, c, start, length, 120.0);
            const double quietOut = levelAt (output, c, start, length, 120.0);
            // The loud tone must drop by more than 3 dB, while the quiet tone stays within 0.5 dB
            // of its input level.
            EXPECT_LT (loudOut, loudIn - 3.0) << c;
            EXPECT_NEAR (quietOut, quietIn, 0.5) << c;
        }
    }

    // Every band muted: silence.
    {
        auto plugin = loadStereo();
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (48000.0, 512);
        for (int b = 1; b <= 10; ++b)
            setParameter (*plugin, "muteBand" + juce::String (b), 1.0f);
        // Delivers the ten mute writes before the noise is processed.
        processSilence (*plugin);
        juce::AudioBuffer<float> buffer (2, 8192);
        fillNoise (buffer, 0.8f, 21);
        process (*plugin, buffer, 512);
        // The check spans every channel and every sample, including the latency at the start.
        EXPECT_EQ (buffer.getMagnitude (0, buffer.getNumSamples()), 0.0f);
    }

    // A value that is not a number in either channel silences its block on every channel; the next
    // block is processed again.
    for (int channel : { 0, 1 })
    {
        auto plugin = loadStereo();
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> warm (2, 4096);
        fillNoise (warm, 0.5f, 22);
        process (*plugin, warm, 512);

        // The bad buffer is exactly one 512-sample block, so only one block is hit.
        juce::AudioBuffer<float> bad (2, 512);
        fillNoise (bad, 0.5f, 23);
        bad.setSample (channel, 200, std::numeric_limits<float>::quiet_NaN());
        process (*plugin, bad, 512);
        // Both channels of the whole block must be zero, whichever channel held the not-a-number
        // value.
        EXPECT_EQ (bad.getMagnitude (0, 512), 0.0f) << channel;

        juce::AudioBuffer<float> next (2, 4096);
        fillNoise (next, 0.5f, 24);
        process (*plugin, next, 512);
        EXPECT_TRUE (allFinite (next));
        for (int c = 0; c < 2; ++c)
            EXPECT_GT (next.getMagnitude (c, latency, 4096 - latency), 0.01f) << channel << " " << c;
    }
}
