#include "CommonHostTests.h"
#include "KelvaneHostSupport.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cmath>
#include <map>
#include <string>
#include <thread>

using namespace kelvane_host;

namespace
{
const char* const kelvaneParameterIds[] = { "destination", "groupMode", "noiseEnabled", "noiseLevel", "autoCalibrate",
                                            "autoTarget", "autoTargetMargin", "autoTolerance", "integrationMs",
                                            "integrationCurve", "devCorrectionCoeff", "calibrationSpeed", "targetOffset",
                                            "targetTilt", "minCorrectionFreq", "maxCorrectionFreq", "rtaBandwidth",
                                            "analysisMode", "qPerOctave" };

ProductDescriptor kelvane()
{
    ProductDescriptor d;
    d.name = "Kelvane";
    d.version = "0.2.13";
    d.pluginCode = "Kelv";
    d.bundlePath = VYK_BUNDLE_PATH;
    d.layout = layoutOf (2, 2);
    d.defaultInputs = d.defaultOutputs = 2;
    d.accepted = { layoutOf (1, 0), layoutOf (1, 1), layoutOf (1, 8), layoutOf (2, 0), layoutOf (2, 2), layoutOf (3, 5),
                   layoutOf (6, 8), layoutOf (8, 2), layoutOf (12, 1), layoutOf (16, 0), layoutOf (16, 8) };
    auto stereoToMono = layoutOf (2, 2);
    stereoToMono.outputBuses.getReference (0) = vst3ChannelSet (1);
    auto differentSets = layoutOf (6, 2); // 5.1 in, 6.0 out: the same count, other channels
    differentSets.inputBuses.getReference (0) = juce::AudioChannelSet::create5point1();
    differentSets.outputBuses.getReference (0) = juce::AudioChannelSet::create6point0();
    d.refused = { stereoToMono, makeLayout (1, 2), differentSets, layoutOf (2, 9), layoutOf (16, 9), layoutOf (17, 1) };
    d.latencyAt48k = 0;
    d.defaultInputs = 2;
    d.defaultOutputs = 2;
    d.notRestored = { "noiseEnabled" }; // a restore always switches the generator off
    d.heldToLayout = { "destination" }; // an output beyond the bus selects the last one present
    d.editorSizes = { { 1450, 962 }, { 1305, 866 }, { 1160, 770 }, { 1015, 673 }, { 870, 577 }, { 725, 481 } };
    d.uiScaleAttribute = "uiScaleChoiceId";
    for (auto* id : kelvaneParameterIds)
        d.parameterIds.push_back (id);
    // Out 2 selected on its own, with a correction range of its own.
    d.sessionSettings = { { "groupMode", 0.0f },
                          { "destination", 1.0f / 15.0f },
                          { "minCorrectionFreq", correctionFreqNormalised (125.0f) },
                          { "maxCorrectionFreq", correctionFreqNormalised (8000.0f) } };
    return d;
}

class KelvaneHost : public ::testing::Test
{
protected:
    Instance open (int mainChannels, int sidechainChannels)
    {
        auto plugin = loadPlugin (VYK_BUNDLE_PATH, rate, 512);
        if (plugin != nullptr)
        {
            EXPECT_TRUE (tryLayout (*plugin, layoutOf (mainChannels, sidechainChannels)));
            plugin->prepareToPlay (rate, 512);
        }
        return plugin;
    }

    // A stereo instance whose runs measure the noise floor for two seconds and then ramp the generator
    // towards a target that quiet input never lets them reach: the ramp hands its Level to the host
    // block after block for four seconds, and the run ends by itself.
    Instance openForLongRamps()
    {
        auto plugin = open (2, 2);
        if (plugin != nullptr)
        {
            setParameter (*plugin, "integrationMs", integrationNormalised (2.0f));
            setParameter (*plugin, "autoTargetMargin", 1.0f);
        }
        return plugin;
    }

    // Runs `seconds` of silence through the plug-in and keeps the output.
    static juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, double seconds)
    {
        juce::AudioBuffer<float> buffer (totalChannels (plugin), (int) std::lround (seconds * rate));
        buffer.clear();
        process (plugin, buffer, 512);
        return buffer;
    }

    // Output with the slow part of the spectrum removed, so that short windows give steady levels.
    static std::vector<float> highPassed (const juce::AudioBuffer<float>& buffer, int channel, float hz = 500.0f)
    {
        juce::dsp::IIR::Filter<float> filter (juce::dsp::IIR::Coefficients<float>::makeHighPass (rate, hz));
        std::vector<float> out ((size_t) buffer.getNumSamples());
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            out[(size_t) i] = filter.processSample (buffer.getSample (channel, i));
        return out;
    }

    // Runs a second of audio through the plug-in at real-time pace, however long a slow build takes.
    static void secondOfAudio (juce::AudioPluginInstance& plugin)
    {
        BackgroundAudio audio (plugin);
        constexpr int secondOfBlocks = (int) rate / 512 + 1;
        EXPECT_TRUE (runMessageLoopUntil ([&] { return audio.blocksProcessed() >= secondOfBlocks; }, 60000));
    }

    static double rms (const std::vector<float>& x, double fromSeconds, double toSeconds)
    {
        const auto a = (size_t) (fromSeconds * rate), b = std::min (x.size(), (size_t) (toSeconds * rate));
        double sum = 0.0;
        for (size_t i = a; i < b; ++i)
            sum += (double) x[i] * x[i];
        return std::sqrt (sum / (double) std::max<size_t> (1, b - a));
    }
};

// What the host's audio does while a test edits around a load.
enum class HostAudio
{
    stopped,
    running,
    bypassed,
};
const std::pair<const char*, HostAudio> everyAudio[] = { { "audio stopped", HostAudio::stopped },
                                                         { "audio running", HostAudio::running },
                                                         { "audio running, bypassed", HostAudio::bypassed } };
} // namespace

VYK_COMMON_HOST_TESTS (Kelvane, kelvane());

TEST_F (KelvaneHost, ParametersAsTheHostSeesThem)
{
    auto plugin = open (2, 2);
    ASSERT_NE (plugin, nullptr);

    struct Expected
    {
        const char* id;
        const char* name;
        const char* defaultText;
        const char* lowText;
        const char* highText;
    };
    const Expected expected[] = {
        { "destination", "Destination", "Out 1", "Out 1", "Out 16" },
        { "groupMode", "Group Mode", "Off", "Off", "On" },
        { "noiseEnabled", "Pink Noise", "Off", "Off", "On" },
        { "noiseLevel", "Noise Level", "-24.0", "-90.0", "0.0" },
        { "autoCalibrate", "Auto Calibrate", "Off", "Off", "On" },
        { "autoTarget", "Target Auto", "On", "Off", "On" },
        { "autoTargetMargin", "Target Auto Margin", "10.0", "3.0", "15.0" },
        { "autoTolerance", "Auto Tolerance", "3.0", "0.5", "15.0" },
        { "integrationMs", "Integration", "5.0", "0.1", "60.0" },
        { "integrationCurve", "Integration Curve", "Exponential", "Linear", "Exponential" },
        { "devCorrectionCoeff", "Dev Correction Coeff", "1.000", "0.001", "10.000" },
        { "calibrationSpeed", "Correction Speed", "3.0", "0.1", "24.0" },
        { "targetOffset", "Target Offset", "-60.0", "-100.0", "-20.0" },
        { "targetTilt", "Target Tilt", "-1.5", "-24.0", "24.0" },
        { "minCorrectionFreq", "Min Correction Freq", "32", "20", "20000" },
        { "maxCorrectionFreq", "Max Correction Freq", "20000", "20", "20000" },
        { "rtaBandwidth", "Definition", "1/12 octave", "1/3 octave", "1/48 octave" },
        { "analysisMode", "Analysis Mode", "RTA", "RTA", "FFT" },
        { "qPerOctave", "Q / Octave", "0.50", "0.25", "1.00" },
    };
    for (const auto& e : expected)
    {
        auto* p = findParameter (*plugin, e.id);
        ASSERT_NE (p, nullptr) << e.id;
        EXPECT_EQ (p->getName (64), e.name);
        EXPECT_EQ (p->getText (p->getDefaultValue(), 64), e.defaultText) << e.id;
        EXPECT_EQ (p->getCurrentValueAsText(), e.defaultText) << e.id;
        EXPECT_EQ (p->getText (0.0f, 64), e.lowText) << e.id;
        EXPECT_EQ (p->getText (1.0f, 64), e.highText) << e.id;
    }

    // Ranges, steps and skews: a plain value set through the host reads back as that value.
    EXPECT_EQ (findParameter (*plugin, "integrationMs")->getText (integrationNormalised (12.3f), 64), "12.3");
    EXPECT_EQ (findParameter (*plugin, "minCorrectionFreq")->getText (correctionFreqNormalised (1000.0f), 64), "1000");
    EXPECT_EQ (findParameter (*plugin, "devCorrectionCoeff")->getText (normalisedOf (0.001f, 10.0f, 0.001f, 0.35f, 0.25f), 64), "0.250");
    EXPECT_EQ (findParameter (*plugin, "calibrationSpeed")->getText (normalisedOf (0.1f, 24.0f, 0.1f, 0.5f, 7.7f), 64), "7.7");
    EXPECT_EQ (findParameter (*plugin, "destination")->getText (7.0f / 15.0f, 64), "Out 8");
}

TEST_F (KelvaneHost, DefaultSettingsPassEveryChannelUnchanged)
{
    for (int channels : { 1, 2, 3, 6, 8, 12, 16 })
    {
        for (int sidechain : { 0, 1, 8 })
        {
            auto plugin = open (channels, sidechain);
            ASSERT_NE (plugin, nullptr);
            ASSERT_EQ (plugin->getMainBusNumOutputChannels(), channels);
            juce::AudioBuffer<float> buffer (totalChannels (*plugin), 3000);
            fillNoise (buffer, 0.7f, channels * 10 + sidechain);
            const juce::AudioBuffer<float> input (buffer);
            processVarying (*plugin, buffer, { 512, 1, 129, 300 });
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    ASSERT_EQ (buffer.getSample (c, i), input.getSample (c, i))
                        << channels << " channels, sidechain " << sidechain << ", channel " << c << ", sample " << i;
        }
    }
}

TEST_F (KelvaneHost, PinkNoiseGoesToTheDestinationAndFadesIn)
{
    auto plugin = open (2, 2);
    ASSERT_NE (plugin, nullptr);
    setParameter (*plugin, "destination", 1.0f / 15.0f);
    setParameter (*plugin, "noiseEnabled", 1.0f);
    const auto out = render (*plugin, 3.0);

    // "Out 2" only.
    EXPECT_EQ (out.getMagnitude (0, 0, out.getNumSamples()), 0.0f);
    ASSERT_GT (out.getMagnitude (1, 0, out.getNumSamples()), 0.0f);

    // A linear fade-in over a tenth of the 5 s integration time.
    const auto x = highPassed (out, 1);
    const double steady = rms (x, 0.6, 3.0);
    ASSERT_GT (steady, 0.0);
    for (int w = 1; w < 10; ++w)
    {
        const double a = 0.05 * w, b = a + 0.05;
        // RMS of a linear ramp over the window.
        const double expected = std::sqrt ((b * b * b - a * a * a) / (3.0 * (b - a))) / 0.5;
        EXPECT_NEAR (rms (x, a, b) / steady, expected, 0.08) << "window at " << a << " s";
    }
    EXPECT_NEAR (rms (x, 0.5, 1.0) / steady, 1.0, 0.06);
}

TEST_F (KelvaneHost, PinkNoiseFollowsItsLevelAndFadesOutInOneSecond)
{
    auto plugin = open (2, 0);
    ASSERT_NE (plugin, nullptr);
    setParameter (*plugin, "noiseEnabled", 1.0f);
    setParameter (*plugin, "integrationMs", integrationNormalised (0.1f)); // fade in 10 ms
    render (*plugin, 0.2);

    const auto at24 = highPassed (render (*plugin, 2.0), 0);
    setParameter (*plugin, "noiseLevel", noiseLevelNormalised (-18.0f));
    const auto at18 = highPassed (render (*plugin, 2.0), 0);
    EXPECT_NEAR (rms (at18, 0.1, 2.0) / rms (at24, 0.1, 2.0), std::pow (10.0, 6.0 / 20.0), 0.04);

    setParameter (*plugin, "noiseLevel", noiseLevelNormalised (-90.0f));
    const auto silent = render (*plugin, 0.5);
    EXPECT_EQ (silent.getMagnitude (0, 0, silent.getNumSamples()), 0.0f);

    // Switched off: a linear fade to silence over one second.
    setParameter (*plugin, "noiseLevel", noiseLevelNormalised (-24.0f));
    render (*plugin, 0.2);
    setParameter (*plugin, "noiseEnabled", 0.0f);
    const auto fadeOut = render (*plugin, 1.5);
    const auto x = highPassed (fadeOut, 0);
    const double steady = rms (at24, 0.1, 2.0);
    for (int w = 0; w < 10; ++w)
    {
        const double a = 0.1 * w, b = a + 0.1;
        const double expected = std::sqrt (((1 - a) * (1 - a) * (1 - a) - (1 - b) * (1 - b) * (1 - b)) / (3.0 * (b - a)));
        EXPECT_NEAR (rms (x, a + 0.002, b) / steady, expected, 0.06) << "window at " << a << " s";
    }
    EXPECT_EQ (fadeOut.getMagnitude (0, 48000 + 512, fadeOut.getNumSamples() - 48000 - 512), 0.0f);
}

TEST_F (KelvaneHost, PinkNoiseFallsThreeDecibelsPerOctave)
{
    auto plugin = open (1, 0);
    ASSERT_NE (plugin, nullptr);
    setParameter (*plugin, "noiseEnabled", 1.0f);
    render (*plugin, 0.6);
    // Long enough that the spread of each octave's estimate stays well inside the tolerance.
    const auto out = render (*plugin, 32.0);

    // Averaged power spectrum (Hann windows, half overlap).
    constexpr int order = 13, size = 1 << order;
    juce::dsp::FFT fft (order);
    juce::dsp::WindowingFunction<float> window ((size_t) size, juce::dsp::WindowingFunction<float>::hann, false);
    std::vector<double> power (size / 2 + 1, 0.0);
    std::vector<float> frame (2 * size);
    for (int start = 0; start + size <= out.getNumSamples(); start += size / 2)
    {
        std::fill (frame.begin(), frame.end(), 0.0f);
        std::copy (out.getReadPointer (0) + start, out.getReadPointer (0) + start + size, frame.begin());
        window.multiplyWithWindowingTable (frame.data(), (size_t) size);
        fft.performFrequencyOnlyForwardTransform (frame.data());
        for (int b = 0; b <= size / 2; ++b)
            power[(size_t) b] += (double) frame[(size_t) b] * frame[(size_t) b];
    }
    auto densityAround = [&] (double hz) {
        // Mean power density over the octave around hz.
        const int lo = (int) (hz * std::pow (2.0, -0.5) * size / rate);
        const int hi = (int) (hz * std::pow (2.0, 0.5) * size / rate);
        double sum = 0.0;
        for (int b = lo; b <= hi; ++b)
            sum += power[(size_t) b];
        return 10.0 * std::log10 (sum / (hi - lo + 1));
    };

    // The slope fitted over seven octaves, and each octave's step.
    std::vector<double> octaves, densities;
    for (double hz = 250.0; hz <= 16000.0; hz *= 2.0)
    {
        octaves.push_back (std::log2 (hz / 1000.0));
        densities.push_back (densityAround (hz));
    }
    const double n = (double) octaves.size();
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (size_t i = 0; i < octaves.size(); ++i)
    {
        sx += octaves[i];
        sy += densities[i];
        sxx += octaves[i] * octaves[i];
        sxy += octaves[i] * densities[i];
    }
    EXPECT_NEAR ((n * sxy - sx * sy) / (n * sxx - sx * sx), -3.01, 0.1);
    for (size_t i = 1; i < densities.size(); ++i)
        EXPECT_NEAR (densities[i] - densities[i - 1], -3.01, 0.35) << "octave at " << 250.0 * (1 << i) << " Hz";
}

TEST_F (KelvaneHost, GroupModeFeedsEveryOutputWithDecorrelatedNoise)
{
    auto plugin = open (4, 1);
    ASSERT_NE (plugin, nullptr);
    setParameter (*plugin, "groupMode", 1.0f);
    setParameter (*plugin, "noiseEnabled", 1.0f);
    render (*plugin, 0.6);
    const auto out = render (*plugin, 3.0);

    // The outputs carry consecutive stretches of one sequence, so the slowest part of the pink
    // spectrum leaves a small correlation between them (about 0.026 for outputs 1 and 4 above 100 Hz,
    // with a spread of 0.008 from one noise seed to the next, which would put the limit within three
    // spreads). Above 500 Hz it is 0.012 with a spread of 0.005; copies of one stretch would give 1.
    std::vector<std::vector<float>> x;
    for (int c = 0; c < 4; ++c)
    {
        x.push_back (highPassed (out, c));
        EXPECT_GT (rms (x.back(), 0.1, 3.0), 0.005) << c;
    }
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
        {
            double ab = 0.0, aa = 0.0, bb = 0.0;
            for (size_t i = 4800; i < x[0].size(); ++i)
            {
                ab += (double) x[(size_t) a][i] * x[(size_t) b][i];
                aa += (double) x[(size_t) a][i] * x[(size_t) a][i];
                bb += (double) x[(size_t) b][i] * x[(size_t) b][i];
            }
            EXPECT_LT (std::abs (ab / std::sqrt (aa * bb)), 0.05) << a << " and " << b;
        }
}

TEST_F (KelvaneHost, DestinationBeyondTheBusIsHandedBack)
{
    auto plugin = open (2, 2);
    ASSERT_NE (plugin, nullptr);
    setParameter (*plugin, "destination", 4.0f / 15.0f); // "Out 5"
    setParameter (*plugin, "noiseEnabled", 1.0f);
    const auto out = render (*plugin, 0.1);
    auto* destination = findParameter (*plugin, "destination");
    runMessageLoopUntil ([&] { return destination->getCurrentValueAsText() == "Out 2"; });
    EXPECT_EQ (destination->getCurrentValueAsText(), "Out 2");
    // The noise plays on the last output meanwhile.
    EXPECT_EQ (out.getMagnitude (0, 0, out.getNumSamples()), 0.0f);
    EXPECT_GT (out.getMagnitude (1, 0, out.getNumSamples()), 0.0f);
}

namespace
{
// Every attribute of a state's root and every parameter entry, as text, for comparing states.
std::map<juce::String, juce::String> contentsOf (const juce::MemoryBlock& pluginState)
{
    std::map<juce::String, juce::String> result;
    auto xml = xmlOfState (pluginState);
    if (xml == nullptr)
        return result;
    juce::NamedValueSet properties;
    properties.setFromXmlAttributes (*xml);
    for (int i = 0; i < properties.size(); ++i)
        result[properties.getName (i).toString()] = properties.getValueAt (i).toString();
    for (auto* child : xml->getChildIterator())
        result["PARAM " + child->getStringAttribute ("id")] = child->getStringAttribute ("value");
    return result;
}

double sineGainDb (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& in, int channel)
{
    const int from = out.getNumSamples() / 2, n = out.getNumSamples() - from;
    return juce::Decibels::gainToDecibels ((double) out.getRMSLevel (channel, from, n) / in.getRMSLevel (channel, from, n), -200.0);
}
} // namespace

TEST_F (KelvaneHost, StateWithCurvesRestoresIntoAFreshInstance)
{
    auto original = open (2, 2);
    ASSERT_NE (original, nullptr);
    auto xml = xmlOfState (pluginStateOf (saveState (*original)));
    ASSERT_NE (xml, nullptr);
    for (int c = 0; c < 16; ++c)
    {
        xml->setAttribute ("minFreq_" + juce::String (c), 40 + c);
        xml->setAttribute ("maxFreq_" + juce::String (c), 15000 - 100 * c);
        xml->setAttribute ("master_" + juce::String (c), -3.5 + 0.5 * c);
        for (int j = 0; j < 961; j += 3)
            xml->setAttribute ("eq_" + juce::String (c) + "_" + juce::String (j), std::round (10.0 * std::sin (0.02 * j * (c + 1))) / 2.0);
    }
    xml->setAttribute ("uiScaleChoiceId", 3);
    for (auto* child : xml->getChildIterator())
        if (child->getStringAttribute ("id") == "rtaBandwidth")
            child->setAttribute ("value", 3);
    restorePluginState (*original, stateOfXml (*xml));
    juce::AudioBuffer<float> buffer (totalChannels (*original), 512);
    buffer.clear();
    process (*original, buffer, 512);
    // Output 1's restored range reaches the host on the processor's timer.
    runMessageLoopUntil ([&] { return contentsOf (pluginStateOf (saveState (*original)))["PARAM minCorrectionFreq"] == "40.0"; });
    const auto saved = pluginStateOf (saveState (*original));
    const auto expected = contentsOf (saved);
    ASSERT_EQ (expected.size(), 15425u + 19u);
    EXPECT_EQ (expected.at ("master_4"), "-1.5");
    EXPECT_EQ (expected.at ("eq_2_3"), contentsOf (stateOfXml (*xml)).at ("eq_2_3"));
    EXPECT_EQ (expected.at ("PARAM minCorrectionFreq"), "40.0"); // output 1's restored range, pushed to the host

    auto fresh = open (2, 2);
    ASSERT_NE (fresh, nullptr);
    restoreState (*fresh, saveState (*original));
    process (*fresh, buffer, 512);
    runMessageLoopUntil ([&] { return contentsOf (pluginStateOf (saveState (*fresh))) == expected; });
    EXPECT_EQ (contentsOf (pluginStateOf (saveState (*fresh))), expected);
}

TEST_F (KelvaneHost, RestoredCurveRaisesItsBandOnItsOutputInEveryLayout)
{
    auto plugin = open (2, 2);
    ASSERT_NE (plugin, nullptr);
    auto xml = xmlOfState (pluginStateOf (saveState (*plugin)));
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("eq_0_544", 6.0);
    restorePluginState (*plugin, stateOfXml (*xml));
    runMessageLoop (20);

    const char* layouts[] = { nullptr, "1/3 octave", "1/48 octave", "1/12 octave" };
    for (const char* layout : layouts)
    {
        if (layout != nullptr)
        {
            auto* p = findParameter (*plugin, "rtaBandwidth");
            p->beginChangeGesture();
            p->setValueNotifyingHost (p->getValueForText (layout));
            p->endChangeGesture();
        }
        juce::AudioBuffer<float> input (totalChannels (*plugin), 48000);
        input.clear();
        fillSine (input, 1002.374, rate, 0.25f, 0);
        fillSine (input, 1002.374, rate, 0.25f, 1);
        auto out = input;
        process (*plugin, out, 512);
        const juce::String name = layout != nullptr ? layout : "as restored";
        EXPECT_NEAR (sineGainDb (out, input, 0), 6.0, 0.02) << name;
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (1, i), input.getSample (1, i)) << name;
    }
}

TEST_F (KelvaneHost, RestoreSwitchesTheGeneratorOffAndHandsBackAMissingDestination)
{
    auto plugin = open (2, 2);
    ASSERT_NE (plugin, nullptr);
    setParameter (*plugin, "noiseEnabled", 1.0f);
    setParameter (*plugin, "destination", 4.0f / 15.0f);
    auto xml = xmlOfState (pluginStateOf (saveState (*plugin)));
    ASSERT_NE (xml, nullptr);
    for (auto* child : xml->getChildIterator())
        if (child->getStringAttribute ("id") == "destination")
        {
            EXPECT_EQ (child->getDoubleAttribute ("value"), 4.0);
        }

    auto fresh = open (2, 2);
    ASSERT_NE (fresh, nullptr);
    restorePluginState (*fresh, stateOfXml (*xml));
    const auto out = render (*fresh, 0.1);
    runMessageLoopUntil ([&] {
        return findParameter (*fresh, "noiseEnabled")->getCurrentValueAsText() == "Off"
               && findParameter (*fresh, "destination")->getCurrentValueAsText() == "Out 2";
    });
    EXPECT_EQ (findParameter (*fresh, "noiseEnabled")->getCurrentValueAsText(), "Off");
    EXPECT_EQ (findParameter (*fresh, "destination")->getCurrentValueAsText(), "Out 2");
    EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
}

// While the host does not process, with the editor open, a switch of Destination brings that
// output's stored range to the range controls, and a range the user then sets stays with that
// output when the host processes again.
TEST_F (KelvaneHost, RangeControlsFollowTheDestinationWhileTheHostIsNotProcessing)
{
    auto plugin = open (2, 2);
    ASSERT_NE (plugin, nullptr);
    auto xml = xmlOfState (pluginStateOf (saveState (*plugin)));
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("minFreq_1", 200);
    xml->setAttribute ("maxFreq_1", 2000);
    restorePluginState (*plugin, stateOfXml (*xml));
    render (*plugin, 0.05);
    runMessageLoop (100);

    auto* low = findParameter (*plugin, "minCorrectionFreq");
    auto* high = findParameter (*plugin, "maxCorrectionFreq");
    ASSERT_NE (low, nullptr);
    ASSERT_NE (high, nullptr);
    auto shows = [&] (const char* lowText, const char* highText) {
        return runMessageLoopUntil ([&] {
            return low->getCurrentValueAsText() == lowText && high->getCurrentValueAsText() == highText;
        }, 2000);
    };
    ASSERT_TRUE (shows ("32", "20000"));

    openAndCloseEditor (*plugin, 100, [&] (juce::AudioProcessorEditor&) {
        // The host has stopped processing.
        setParameter (*plugin, "destination", 1.0f / 15.0f);
        EXPECT_TRUE (shows ("200", "2000")) << "the second output's stored range";
        setParameter (*plugin, "minCorrectionFreq", correctionFreqNormalised (300.0f));
        setParameter (*plugin, "maxCorrectionFreq", correctionFreqNormalised (3000.0f));
        runMessageLoop (100);

        // It processes again: the edit stays, with the second output.
        render (*plugin, 0.1);
        runMessageLoop (100);
        render (*plugin, 0.1);
        EXPECT_TRUE (shows ("300", "3000")) << "the edit after blocks";
        setParameter (*plugin, "destination", 0.0f);
        render (*plugin, 0.05);
        EXPECT_TRUE (shows ("32", "20000")) << "the first output's range";
        setParameter (*plugin, "destination", 1.0f / 15.0f);
        render (*plugin, 0.05);
        EXPECT_TRUE (shows ("300", "3000")) << "the second output's range, as edited";
    });
    const auto saved = contentsOf (pluginStateOf (saveState (*plugin)));
    EXPECT_EQ (saved.at ("minFreq_1"), juce::String ("300.0"));
    EXPECT_EQ (saved.at ("maxFreq_1"), juce::String ("3000.0"));
}

// A calibration run started from the editor's Start, as a user clicks it, goes on while the
// editor is closed and opened again and again, at 1/48 octave with audio running.
TEST_F (KelvaneHost, EditorOpensAndClosesWhileACalibrationRunsAt481Bands)
{
    auto plugin = open (2, 2);
    ASSERT_NE (plugin, nullptr);
    setParameter (*plugin, "rtaBandwidth", 1.0f);
    BackgroundAudio audio (*plugin); // noise on every input, the measurement input included
    runMessageLoop (300);

    openAndCloseEditor (*plugin, 500, [&] (juce::AudioProcessorEditor& editor) {
        EXPECT_TRUE (clickInPluginEditor (editor, { 1450, 962 }, { 1326, 188 })) << "no window of the plug-in's editor";
        runMessageLoop (200);
    });
    ASSERT_EQ (getNormalised (*plugin, "autoCalibrate"), 1.0f) << "Start did not start a run";

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (openAndCloseEditor (*plugin, 60 + 70 * (i % 3)).getWidth(), 1450) << i;
    EXPECT_EQ (getNormalised (*plugin, "autoCalibrate"), 1.0f);
    EXPECT_EQ (getNormalised (*plugin, "rtaBandwidth"), 1.0f);
    EXPECT_GT (audio.blocksProcessed(), 100);
    EXPECT_TRUE (audio.allOutputFinite());
}

// Loading a session stops a run, in whichever phase it is, and replaces the curves it was making:
// the session the host has just loaded stays as loaded. Over a second of audio after the load, the
// plug-in reports no change of its state and tells the host of no edit but, where the host's queues
// bring back a value the run wrote as the host loaded, the session's own value written back; the
// host's view and the plug-in's saved state hold the session's values.
TEST_F (KelvaneHost, LoadingASessionWhileARunRunsLeavesTheSessionClean)
{
    struct Case
    {
        const char* what;
        bool autoTarget;
        // Until when the run goes on before the session is loaded.
        std::function<bool (juce::AudioPluginInstance&)> phaseReached;
    };
    const Case cases[] = {
        { "Target Auto off: correcting, the noise on", false,
          [] (juce::AudioPluginInstance& p) { return getNormalised (p, "noiseEnabled") == 1.0f; } },
        { "Target Auto on: measuring the noise floor", true, [] (juce::AudioPluginInstance&) { return true; } },
        // The ramp hands the level to the host as it rises from -90 dB.
        { "Target Auto on: ramping the generator", true,
          [] (juce::AudioPluginInstance& p) { return getNormalised (p, "noiseLevel") < noiseLevelNormalised (-40.0f); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto plugin = openForLongRamps();
        ASSERT_NE (plugin, nullptr);
        setParameter (*plugin, "autoTarget", c.autoTarget ? 1.0f : 0.0f);
        runMessageLoop (100);
        const auto session = saveState (*plugin);
        const auto sessionSaved = contentsOf (pluginStateOf (session));
        std::map<std::string, std::string> nameOf; // asked while the plug-in is quiet
        std::map<std::string, float> sessionView;
        for (const char* id : { "targetOffset", "noiseLevel", "noiseEnabled", "autoTarget" })
        {
            nameOf[id] = findParameter (*plugin, id)->getName (64).toStdString();
            sessionView[nameOf[id]] = getNormalised (*plugin, id);
        }
        HostNotices notices (*plugin);

        BackgroundAudio audio (*plugin); // noise on every input, the measurement input included
        runMessageLoop (300);
        pressStartInTheEditor (*plugin);
        ASSERT_EQ (getNormalised (*plugin, "autoCalibrate"), 1.0f) << "Start did not start a run";
        ASSERT_TRUE (runMessageLoopUntil ([&] { return c.phaseReached (*plugin); }, 10000));
        ASSERT_EQ (getNormalised (*plugin, "autoTarget"), c.autoTarget ? 1.0f : 0.0f) << "the run ended before the load";

        restoreState (*plugin, session);
        notices.clear();
        const int loadedAt = audio.blocksProcessed();
        constexpr int secondOfBlocks = (int) rate / 512 + 1;
        EXPECT_TRUE (runMessageLoopUntil ([&] { return audio.blocksProcessed() - loadedAt >= secondOfBlocks; }, 60000));
        runMessageLoop (100); // what the last blocks handed over
        bool gestures = false;
        std::string other;
        EXPECT_TRUE (heardOnly (notices.describe(), sessionView, gestures, other))
            << "the host heard \"" << other << "\"";
        EXPECT_EQ (getNormalised (*plugin, "noiseEnabled"), 0.0f);
        EXPECT_EQ (getNormalised (*plugin, "autoTarget"), c.autoTarget ? 1.0f : 0.0f);
        const auto saved = contentsOf (pluginStateOf (saveState (*plugin)));
        for (const char* id : { "targetOffset", "noiseLevel", "noiseEnabled", "autoTarget" })
        {
            EXPECT_EQ (getNormalised (*plugin, id), sessionView[nameOf[id]]) << id;
            EXPECT_EQ (saved.at ("PARAM " + juce::String (id)), sessionSaved.at ("PARAM " + juce::String (id))) << id;
        }
    }
}

// A host takes an edit that a plug-in sends from a thread other than the host's message thread into
// a queue for the plug-in's controller, which its message thread empties at its next timer turn.
// With the plug-in's window closed, the plug-in's timer writes a run's Level on a thread of its own:
// a Level the host hears while it loads a session reaches the controller once the load has returned,
// after the host has taken the session's values for its own view, and with the transport stopped the
// controller sets it on the plug-in's parameter without telling the host. Here the host's audio is
// held once the run has ramped, so that the run writes nothing more, and the host hears the run's
// last Level again from another thread as its load takes the session's values. A save right after the
// load, for which the host empties its queue first, holds the session's Level; and once the plug-in's
// timer has had its turns, the host's view and the plug-in's saved state hold it, the host heard
// nothing but that Level written back, and so it stays once audio runs again.
TEST_F (KelvaneHost, ARunsLevelTheHostSendsBackAfterALoadGivesWayToTheSession)
{
    // The host hears `value` of Level from another thread, as a plug-in's timer sends it, when its load
    // takes the session's value of Pink Noise for its own view, just before Level's.
    struct HeardDuringTheLoad : juce::AudioProcessorParameter::Listener
    {
        explicit HeardDuringTheLoad (juce::AudioPluginInstance& plugin)
            : pinkNoise (*findParameter (plugin, "noiseEnabled")), level (*findParameter (plugin, "noiseLevel"))
        {
            pinkNoise.addListener (this);
        }
        ~HeardDuringTheLoad() override { pinkNoise.removeListener (this); }
        void parameterValueChanged (int, float) override
        {
            // The plug-in's own edits arrive on its thread; the load runs on the host's message thread.
            if (! juce::MessageManager::getInstance()->isThisTheMessageThread() || ! armed.exchange (false))
                return;
            std::thread ([this] { level.setValueNotifyingHost (value); }).join();
            sent = true;
        }
        void parameterGestureChanged (int, bool) override {}

        juce::AudioProcessorParameter &pinkNoise, &level;
        std::atomic<bool> armed { false };
        float value = 0.0f;
        bool sent = false;
    };

    auto plugin = openForLongRamps();
    ASSERT_NE (plugin, nullptr);
    runMessageLoop (100);
    const auto session = saveState (*plugin);
    const float sessionLevel = noiseLevelNormalised (-24.0f);
    ASSERT_EQ (getNormalised (*plugin, "noiseLevel"), sessionLevel);
    HostNotices notices (*plugin);
    HeardDuringTheLoad queue (*plugin);

    {
        QuietAudio audio (*plugin);
        runMessageLoop (300);
        pressStartInTheEditor (*plugin);
        // Some way into the ramp, which rises from -90 dB.
        ASSERT_TRUE (runMessageLoopUntil ([&] {
            const float level = getNormalised (*plugin, "noiseLevel");
            return level > noiseLevelNormalised (-85.0f) && level < noiseLevelNormalised (-40.0f);
        }, 10000));
    }
    runMessageLoop (100); // the run's last Level reaches the host
    queue.value = getNormalised (*plugin, "noiseLevel");
    ASSERT_NE (queue.value, sessionLevel);

    queue.armed = true;
    restoreState (*plugin, session);
    ASSERT_TRUE (queue.sent) << "the load took no value of Pink Noise for the host's view";
    notices.clear();
    // A save before the host's next turn: the host sends its queue to the plug-in first.
    EXPECT_EQ (contentsOf (pluginStateOf (saveState (*plugin))).at ("PARAM noiseLevel"), juce::String ("-24.0"))
        << "saved right after the load";
    runMessageLoop (300);

    auto sessionHolds = [&] (const char* when) {
        EXPECT_EQ (getNormalised (*plugin, "noiseLevel"), sessionLevel) << when << ": the host's view";
        const auto saved = contentsOf (pluginStateOf (saveState (*plugin)));
        EXPECT_EQ (saved.at ("PARAM noiseLevel"), juce::String ("-24.0")) << when << ": the plug-in's saved state";
        bool gestures = false;
        std::string other;
        EXPECT_TRUE (heardOnly (notices.describe(), { { "Noise Level", sessionLevel } }, gestures, other))
            << when << ": the host heard \"" << other << "\"";
    };
    sessionHolds ("after the load");
    secondOfAudio (*plugin);
    runMessageLoop (100);
    sessionHolds ("once audio has run again");
}

// A host's queue may bring back a value the plug-in's timer wrote before a load once the load has
// returned: for a short while after it, Kelvane sets the session's value back over such an echo. A
// value the host sets once that while is over stands, whatever the host's audio does: stopped,
// running, or running bypassed. A stereo instance's Out 1 has a range of its own, 100 Hz to 1 kHz;
// Out 2 selected brings Out 2's (20 Hz to 20 kHz) to the range controls, Out 1 selected again brings
// Out 1's back. A session with Out 1 at 200 Hz to 5 kHz is loaded, and the host's queue brings 20 Hz
// back to Min Correction Freq: Kelvane sets 200 Hz back, and the host hears that and nothing else.
// Four seconds after the load the host sets Max to 20 kHz, as a user who opens the range fully does:
// it stands, in the host's view and in a save, and the host hears nothing of it.
TEST_F (KelvaneHost, AValueTheHostSetsOnceTheWatchAfterALoadIsOverStands)
{
    const float top = 1.0f, bottom = 0.0f, sessionMin = correctionFreqNormalised (200.0f),
                sessionMax = correctionFreqNormalised (5000.0f);
    for (const auto& [what, mode] : everyAudio)
    {
        SCOPED_TRACE (what);
        auto plugin = open (2, 2);
        ASSERT_NE (plugin, nullptr);
        const auto min = [&plugin] { return getNormalised (*plugin, "minCorrectionFreq"); };
        const auto max = [&plugin] { return getNormalised (*plugin, "maxCorrectionFreq"); };
        setParameter (*plugin, "minCorrectionFreq", sessionMin);
        setParameter (*plugin, "maxCorrectionFreq", sessionMax);
        runMessageLoop (300);
        const auto sessionState = saveState (*plugin);
        setParameter (*plugin, "minCorrectionFreq", correctionFreqNormalised (100.0f));
        setParameter (*plugin, "maxCorrectionFreq", correctionFreqNormalised (1000.0f));
        runMessageLoop (300);
        const auto minName = findParameter (*plugin, "minCorrectionFreq")->getName (64).toStdString();
        HostNotices notices (*plugin);

        std::unique_ptr<BackgroundAudio> audio;
        if (mode != HostAudio::stopped)
            audio = std::make_unique<BackgroundAudio> (*plugin, mode == HostAudio::bypassed);
        setParameter (*plugin, "destination", 1.0f / 15.0f);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return min() == bottom && max() == top; })) << "Out 2's range did not come";
        setParameter (*plugin, "destination", 0.0f);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return max() == correctionFreqNormalised (1000.0f); }))
            << "Out 1's range did not come back";
        runMessageLoop (100);

        restoreState (*plugin, sessionState);
        const auto loadedAt = juce::Time::getMillisecondCounterHiRes();
        ASSERT_EQ (min(), sessionMin);
        ASSERT_EQ (max(), sessionMax);
        setParameter (*plugin, "minCorrectionFreq", bottom); // the echo, from the host's queue
        notices.clear();
        EXPECT_TRUE (runMessageLoopUntil ([&] { return min() == sessionMin; })) << "the echo stood";
        runMessageLoop (100);
        bool wroteBack = false;
        std::string other;
        EXPECT_TRUE (heardOnly (notices.describe(), { { minName, sessionMin } }, wroteBack, other))
            << "the host heard \"" << other << "\" after the echo";
        EXPECT_TRUE (wroteBack) << "the host heard no write-back";

        runMessageLoopUntil ([&] { return juce::Time::getMillisecondCounterHiRes() - loadedAt >= 4000.0; }, 10000);
        setParameter (*plugin, "maxCorrectionFreq", top);
        notices.clear();
        runMessageLoop (1500);
        EXPECT_EQ (max(), top) << "the host's view";
        EXPECT_EQ (min(), sessionMin) << "the host's view";
        const auto saved = contentsOf (pluginStateOf (saveState (*plugin)));
        EXPECT_EQ (saved.at ("PARAM maxCorrectionFreq"), juce::String ("20000.0")) << "the plug-in's saved state";
        EXPECT_EQ (saved.at ("PARAM minCorrectionFreq"), juce::String ("200.0")) << "the plug-in's saved state";
        EXPECT_EQ (notices.describe(), "") << "after the host's edit";
    }
}

// What the user sets in Kelvane's window stands, right after a load too, even where it is a value the
// plug-in wrote to the host just before, whatever the host's audio does: a run that ends by itself
// switches Auto off, a session saved with Auto on is loaded with the window open, and a moment later
// the user unticks Auto in it. Auto stays off, in the host's view and in a save, and the host hears
// the user's edit and nothing else.
TEST_F (KelvaneHost, AnEditInTheWindowRightAfterALoadStands)
{
    const juce::Point<int> editorSize { 1450, 962 }, autoToggle { 1160, 178 };
    for (const auto& [what, mode] : everyAudio)
    {
        SCOPED_TRACE (what);
        auto plugin = openForLongRamps(); // its run ends by itself, switching Auto off
        ASSERT_NE (plugin, nullptr);
        runMessageLoop (100);
        const auto session = saveState (*plugin);
        ASSERT_EQ (getNormalised (*plugin, "autoTarget"), 1.0f);
        const auto autoName = findParameter (*plugin, "autoTarget")->getName (64).toStdString();
        HostNotices notices (*plugin);
        auto audio = std::make_unique<QuietAudio> (*plugin);
        runMessageLoop (300);
        pressStartInTheEditor (*plugin);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return getNormalised (*plugin, "autoTarget") == 0.0f; }, 20000))
            << "the run did not end by itself";
        if (mode != HostAudio::running)
            audio.reset();
        if (mode == HostAudio::bypassed)
            audio = std::make_unique<QuietAudio> (*plugin, true);

        openAndCloseEditor (*plugin, 300, [&] (juce::AudioProcessorEditor& editor) {
            restoreState (*plugin, session);
            EXPECT_EQ (getNormalised (*plugin, "autoTarget"), 1.0f) << "as loaded";
            runMessageLoop (200);
            notices.clear();
            EXPECT_TRUE (clickInPluginEditor (editor, editorSize, autoToggle)) << "no window of the plug-in's editor";
            runMessageLoop (1500);
        });
        EXPECT_EQ (getNormalised (*plugin, "autoTarget"), 0.0f) << "the host's view";
        EXPECT_EQ (contentsOf (pluginStateOf (saveState (*plugin))).at ("PARAM autoTarget"), juce::String ("0.0"))
            << "the plug-in's saved state";
        bool edited = false;
        std::string other;
        EXPECT_TRUE (heardOnly (notices.describe(), { { autoName, 0.0f } }, edited, other))
            << "the host heard \"" << other << "\"";
        EXPECT_TRUE (edited) << "the host did not hear the user's edit";
    }
}

// A preset of four outputs with Out 3 selected and a range of its own, loaded into a stereo instance
// that does not process yet (a stopped transport): a range set before audio starts stands once it
// runs, for Out 2, the output the Destination is handed back as, and the saved session keeps it.
TEST_F (KelvaneHost, RangeSetAfterLoadingAWiderPresetBeforeAudioStands)
{
    auto wide = open (4, 2);
    ASSERT_NE (wide, nullptr);
    setParameter (*wide, "destination", 2.0f / 15.0f);
    // Out 3's own range comes to the range controls.
    ASSERT_TRUE (runMessageLoopUntil ([&] {
        return getNormalised (*wide, "minCorrectionFreq") == 0.0f && getNormalised (*wide, "maxCorrectionFreq") == 1.0f;
    }));
    runMessageLoop (100);
    setParameter (*wide, "minCorrectionFreq", correctionFreqNormalised (63.0f));
    setParameter (*wide, "maxCorrectionFreq", correctionFreqNormalised (12000.0f));
    runMessageLoop (300);
    const auto preset = pluginStateOf (saveState (*wide));

    auto stereo = open (2, 2);
    ASSERT_NE (stereo, nullptr);
    HostNotices notices (*stereo);
    restorePluginState (*stereo, preset);
    runMessageLoop (200);
    setParameter (*stereo, "minCorrectionFreq", correctionFreqNormalised (250.0f));
    // The Destination is handed back as Out 2, the output the range was set for.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return getNormalised (*stereo, "destination") == 1.0f / 15.0f; }));
    runMessageLoop (100);
    const auto expectRange = [] (juce::AudioPluginInstance& plugin, const char* when) {
        EXPECT_EQ (getNormalised (plugin, "minCorrectionFreq"), correctionFreqNormalised (250.0f)) << when;
        EXPECT_EQ (getNormalised (plugin, "maxCorrectionFreq"), correctionFreqNormalised (12000.0f)) << when;
        EXPECT_EQ (getNormalised (plugin, "destination"), 1.0f / 15.0f) << when;
    };
    expectRange (*stereo, "before audio");

    notices.clear();
    secondOfAudio (*stereo);
    runMessageLoop (100);
    EXPECT_EQ (notices.describe(), "") << "once audio runs";
    expectRange (*stereo, "after a second of audio");

    auto restored = open (2, 2);
    ASSERT_NE (restored, nullptr);
    HostNotices noticesOfTheRestored (*restored);
    restoreState (*restored, saveState (*stereo));
    noticesOfTheRestored.clear();
    secondOfAudio (*restored);
    runMessageLoop (100);
    expectRange (*restored, "the saved session restored");
    EXPECT_EQ (noticesOfTheRestored.describe(), "") << "the saved session restored";
}

// A preset of four outputs with Out 3 selected, in group mode or not, loaded into a stereo instance
// that does not process yet, as a host that restores a project before it sets the buses does: the
// plug-in tells the host nothing, and once the host has widened the buses to four outputs and audio
// runs, Destination is Out 3, as the preset says. So too with the buses widened before the load.
TEST_F (KelvaneHost, WiderPresetLoadedBeforeItsBusesKeepsItsDestination)
{
    struct Case
    {
        const char* what;
        bool groupMode;
        bool busesFirst;
    };
    const Case cases[] = {
        { "group mode off, the buses widened after the load", false, false },
        { "group mode on, the buses widened after the load", true, false },
        { "group mode off, the buses widened before the load", false, true },
        { "group mode on, the buses widened before the load", true, true },
    };
    constexpr float out3 = 2.0f / 15.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto wide = open (4, 2);
        ASSERT_NE (wide, nullptr);
        setParameter (*wide, "groupMode", c.groupMode ? 1.0f : 0.0f);
        setParameter (*wide, "destination", out3);
        runMessageLoop (300);
        const auto preset = pluginStateOf (saveState (*wide));

        auto stereo = open (2, 2);
        ASSERT_NE (stereo, nullptr);
        const auto widen = [&stereo] {
            stereo->releaseResources();
            EXPECT_TRUE (tryLayout (*stereo, layoutOf (4, 2)));
            stereo->prepareToPlay (rate, 512);
        };
        if (c.busesFirst)
            widen();
        HostNotices notices (*stereo);
        restorePluginState (*stereo, preset);
        notices.clear();
        runMessageLoop (1500);
        EXPECT_EQ (notices.describe(), "") << "before audio";
        EXPECT_EQ (getNormalised (*stereo, "destination"), out3) << "before audio";

        if (! c.busesFirst)
            widen();
        secondOfAudio (*stereo);
        runMessageLoop (100); // what the last blocks handed over
        EXPECT_EQ (notices.describe(), "") << "after a second of audio on four outputs";
        EXPECT_EQ (getNormalised (*stereo, "destination"), out3) << "after a second of audio on four outputs";
        EXPECT_EQ (getNormalised (*stereo, "groupMode"), c.groupMode ? 1.0f : 0.0f);
    }
}

// A run started from the editor's Start that ends after the editor has closed marks the host's
// session as changed: the equaliser curves the run leaves are state outside the parameters.
TEST_F (KelvaneHost, RunEndingWhileTheEditorIsClosedMarksTheSessionChanged)
{
    auto plugin = open (2, 2);
    ASSERT_NE (plugin, nullptr);
    // A second of integration, so that the run outlasts the editor, and a correction range between
    // two bands: the ramp finds no band to bring to the target and ends the run when it has run its
    // course, a second of capture and two of ramp after the Start.
    setParameter (*plugin, "integrationMs", integrationNormalised (1.0f));
    setParameter (*plugin, "minCorrectionFreq", correctionFreqNormalised (1010.0f));
    setParameter (*plugin, "maxCorrectionFreq", correctionFreqNormalised (1010.0f));
    HostNotices notices (*plugin);
    {
        BackgroundAudio audio (*plugin); // noise on every input, the measurement input included
        runMessageLoop (300);

        pressStartInTheEditor (*plugin);
        ASSERT_EQ (getNormalised (*plugin, "autoCalibrate"), 1.0f) << "Start did not start a run";
        ASSERT_EQ (getNormalised (*plugin, "autoTarget"), 1.0f) << "the run ended before the editor closed";
        const int atClose = notices.dirty();

        // The run's end hands the automatic target back switched off.
        EXPECT_TRUE (runMessageLoopUntil (
            [&] { return getNormalised (*plugin, "autoTarget") == 0.0f && notices.dirty() > atClose; }, 20000));
        runMessageLoop (300);
        EXPECT_EQ (notices.dirty(), atClose + 1);
    }
}

// A second run against the target found before (Auto off): Start plays the noise, Stop ends it.
// Undo in the toolbar then steps back over the user's last setting, never over what the run
// switched: the noise stays off and output 1 stays quiet.
TEST_F (KelvaneHost, UndoAfterARunLeavesTheNoiseOff)
{
    auto plugin = open (2, 2);
    ASSERT_NE (plugin, nullptr);
    constexpr int sidechainFirst = 2; // main input 1-2 silent, the measurement input hears noise
    const auto silentMainWithMeasurement = [] (juce::AudioBuffer<float>& buffer, int block) {
        buffer.clear();
        juce::AudioBuffer<float> measurement (buffer.getArrayOfWritePointers() + sidechainFirst,
                                              buffer.getNumChannels() - sidechainFirst, buffer.getNumSamples());
        fillNoise (measurement, 0.5f, block + 1);
    };
    const juce::Point<int> editorSize { 1450, 962 }, start { 1326, 188 }, stop { 1326, 256 }, undo { 25, 21 };
    {
        vyk::test::RealTimeAudio audio (*plugin, silentMainWithMeasurement);
        runMessageLoop (300);

        openAndCloseEditor (*plugin, 500, [&] (juce::AudioProcessorEditor& editor) {
            setParameter (*plugin, "autoTarget", 0.0f); // the user's last setting: an undo step
            runMessageLoop (600);

            ASSERT_TRUE (clickInPluginEditor (editor, editorSize, start)) << "no window of the plug-in's editor";
            ASSERT_TRUE (runMessageLoopUntil ([&] { return getNormalised (*plugin, "noiseEnabled") == 1.0f; }))
                << "Start did not start a run";
            runMessageLoop (600);

            clickInPluginEditor (editor, editorSize, stop);
            ASSERT_TRUE (runMessageLoopUntil ([&] { return getNormalised (*plugin, "noiseEnabled") == 0.0f; }));
            runMessageLoop (600);

            clickInPluginEditor (editor, editorSize, undo);
            EXPECT_TRUE (runMessageLoopUntil ([&] { return getNormalised (*plugin, "autoTarget") == 1.0f; }, 2000))
                << "undo did not step back to Auto on";
            runMessageLoop (300);
            EXPECT_EQ (getNormalised (*plugin, "noiseEnabled"), 0.0f);
        });
        runMessageLoop (1200); // the stopped noise fades out over a second
        EXPECT_TRUE (audio.allOutputFinite());
    }

    // Nothing switched the noise on again: what is left of it in the equaliser's filters lies
    // far below -120 dBFS (the noise plays at about -21 dBFS).
    juce::AudioBuffer<float> buffer (totalChannels (*plugin), (int) rate);
    silentMainWithMeasurement (buffer, 0);
    process (*plugin, buffer, 512);
    EXPECT_LT (juce::jmax (buffer.getMagnitude (0, 0, buffer.getNumSamples()), buffer.getMagnitude (1, 0, buffer.getNumSamples())), 1.0e-6f);
    EXPECT_EQ (getNormalised (*plugin, "noiseEnabled"), 0.0f);
}

namespace
{
// Points HOME at a fresh folder while it lives, so that the plug-in's preset folder is the test's own.
struct TemporaryHome
{
    TemporaryHome()
    {
        folder.createDirectory();
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~TemporaryHome()
    {
        ::setenv ("HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }
    juce::File presetFolder() const { return folder.getChildFile (".config/Application Support/Vyk-Audio/Presets/Kelvane"); }

    const juce::String previous { juce::SystemStats::getEnvironmentVariable ("HOME", "/") };
    const juce::File folder { juce::File::createTempFile ("kelvane-home") };
};

// Sets the generator level to -60 dB, then to -30 dB; returns the plug-in's state as it was at -60 dB.
juce::MemoryBlock stateOfAQuieterLevel (juce::AudioPluginInstance& plugin)
{
    setParameter (plugin, "noiseLevel", noiseLevelNormalised (-60.0f));
    auto quiet = pluginStateOf (saveState (plugin));
    setParameter (plugin, "noiseLevel", noiseLevelNormalised (-30.0f));
    return quiet;
}
} // namespace

// Tests that type into the plug-in's own windows; they run alone (see vyk_add_host_test).
class KelvaneHostAlone : public KelvaneHost
{
};

// A damaged preset chosen in the toolbar's box with the keys, as a user may: the box's menu opens
// (the framework's menu is a window of its own, titled "menu"), the keys take the entry after
// "Default", which is the damaged preset, and the toolbar's notice says that it was not loaded.
// Nothing moves and the box goes back to "Default", so that the same keys choose it again (were
// the box left on the damaged preset, they would choose the one after it).
TEST_F (KelvaneHostAlone, ADamagedPresetChosenInTheBoxChangesNothing)
{
    TemporaryHome home;
    auto plugin = open (2, 2);
    ASSERT_NE (plugin, nullptr);
    const auto quiet = stateOfAQuieterLevel (*plugin);
    std::vector<float> before;
    for (auto* id : kelvaneParameterIds)
        before.push_back (getNormalised (*plugin, id));

    const auto folder = home.presetFolder();
    ASSERT_TRUE (folder.createDirectory());
    const char truncated[] = "VC2!\x40\x00\x00\x00<PARAMETERS><PARAM id="; // an envelope cut short
    ASSERT_TRUE (folder.getChildFile ("Broken.vykpreset").replaceWithData (truncated, sizeof (truncated) - 1));
    ASSERT_TRUE (folder.getChildFile ("Quiet.vykpreset").replaceWithData (quiet.getData(), quiet.getSize()));

    const juce::Point<int> editorSize { 1450, 962 }, padlock { 491, 21 }, presetBox { 207, 21 };
    const juce::String menu ("menu");
    // The notice is drawn in the editor's own window, below the box: the box spans x 82 to 332
    // and y 6 to 36 at 100 %, the notice's bubble starts at the box's left edge and its body 8
    // pixels below the box, with 7 pixels of padding above the text. A strip of that padding is
    // the bubble's fill (shared/ui/VykToolbarNotice.cpp), a colour the editor shows nowhere there.
    const juce::Rectangle<int> paddingOfTheNotice { 90, 46, 160, 4 };
    const juce::Colour noticeFill (0xff121a24);
    const auto noticeShown = [&] (juce::AudioProcessorEditor& editor) {
        const auto pixels = pluginEditorPixels (editor, editorSize, paddingOfTheNotice);
        if (! pixels.isValid())
            return false;
        for (int y = 0; y < pixels.getHeight(); ++y)
            for (int x = 0; x < pixels.getWidth(); ++x)
                if (pixels.getPixelAt (x, y) != noticeFill)
                    return false;
        return true;
    };

    openAndCloseEditor (*plugin, 500, [&] (juce::AudioProcessorEditor& editor) {
        ASSERT_TRUE (clickInPluginEditor (editor, editorSize, padlock)) << "no window of the plug-in's editor";
        runMessageLoop (200);
        ASSERT_TRUE (pluginEditorPixels (editor, editorSize, paddingOfTheNotice).isValid())
            << "the editor is not wholly on the screen";
        for (int attempt = 1; attempt <= 2; ++attempt)
        {
            SCOPED_TRACE ("choice " + std::to_string (attempt));
            // The notice of the choice before has gone by itself.
            ASSERT_TRUE (runMessageLoopUntil ([&] { return ! noticeShown (editor); }, 8000))
                << "a notice shows before the choice";
            // Open the box's menu, step to the entry after the one shown and take it.
            ASSERT_TRUE (clickInPluginEditor (editor, editorSize, presetBox));
            ASSERT_TRUE (runMessageLoopUntil ([&] { return isPluginWindowShown (menu); })) << "the box's menu did not open";
            runMessageLoop (300);
            ASSERT_TRUE (pressKeyInPluginEditor (editor, editorSize, "Down"));
            ASSERT_TRUE (pressKeyInPluginEditor (editor, editorSize, "Return"));
            ASSERT_TRUE (runMessageLoopUntil ([&] { return ! isPluginWindowShown (menu); })) << "the menu did not close";
            EXPECT_TRUE (runMessageLoopUntil ([&] { return noticeShown (editor); }))
                << "no notice that the preset was not loaded";
            runMessageLoop (1500); // longer than a morph
            for (size_t i = 0; i < before.size(); ++i)
                EXPECT_EQ (getNormalised (*plugin, kelvaneParameterIds[i]), before[i]) << kelvaneParameterIds[i];
        }
    });
}

// Save with the name of an existing preset typed without its extension, as the box shows it: the
// save dialog checked the name as typed, not the preset file the toolbar writes, so the toolbar
// asks before it replaces that file, with the question the dialog itself asks. Escape (Cancel)
// keeps the file, Return (Overwrite) replaces it; a new name is saved at once; and closing the
// editor while the question is open takes the question away and writes nothing.
TEST_F (KelvaneHostAlone, SavingOverAPresetNamedWithoutItsExtensionAsksFirst)
{
    TemporaryHome home;
    auto plugin = open (2, 2);
    ASSERT_NE (plugin, nullptr);
    const auto original = stateOfAQuieterLevel (*plugin);
    const auto current = pluginStateOf (saveState (*plugin));
    ASSERT_NE (original, current);

    const auto folder = home.presetFolder();
    ASSERT_TRUE (folder.createDirectory());
    const auto live = folder.getChildFile ("Live.vykpreset"), fresh = folder.getChildFile ("Fresh.vykpreset");
    ASSERT_TRUE (live.replaceWithData (original.getData(), original.getSize()));
    const auto bytesOf = [] (const juce::File& file) {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    };

    const juce::Point<int> editorSize { 1450, 962 }, padlock { 491, 21 }, save { 368, 21 };
    const juce::String dialog ("Save Kelvane preset"), question ("File already exists");
    const auto shown = [] (const juce::String& title) { return [title] { return isPluginWindowShown (title); }; };
    const auto gone = [] (const juce::String& title) { return [title] { return ! isPluginWindowShown (title); }; };
    // Save, a click in the dialog's name box (across the dialog, some 62 pixels above its bottom
    // edge: the framework lays it out so), which selects the name shown, a name typed and Return.
    const auto saveAs = [&] (juce::AudioProcessorEditor& editor, const juce::String& name) {
        clickInPluginEditor (editor, editorSize, save);
        if (! runMessageLoopUntil (shown (dialog), 10000))
            return false;
        runMessageLoop (300);
        const auto size = pluginWindowSize (dialog);
        return clickInPluginWindow (dialog, { size.x / 2, size.y - 62 }) && typeInPluginWindow (dialog, name)
               && pressKeyInPluginWindow (dialog, "Return") && runMessageLoopUntil (gone (dialog));
    };

    openAndCloseEditor (*plugin, 500, [&] (juce::AudioProcessorEditor& editor) {
        ASSERT_TRUE (clickInPluginEditor (editor, editorSize, padlock)) << "no window of the plug-in's editor";
        runMessageLoop (200);

        const struct
        {
            const char* key;
            bool replaces;
        } answers[] = { { "Escape", false }, { "Return", true } };
        for (const auto& answer : answers)
        {
            SCOPED_TRACE (answer.key);
            ASSERT_TRUE (saveAs (editor, "Live")) << "the save dialog did not open or close";
            runMessageLoopUntil ([&] { return isPluginWindowShown (question) || bytesOf (live) != original; });
            runMessageLoop (300);
            EXPECT_EQ (bytesOf (live), original) << "replaced without asking";
            ASSERT_TRUE (isPluginWindowShown (question));
            ASSERT_TRUE (pressKeyInPluginWindow (question, answer.key));
            ASSERT_TRUE (runMessageLoopUntil (gone (question)));
            runMessageLoop (200);
            EXPECT_EQ (bytesOf (live), answer.replaces ? current : original);
        }

        ASSERT_TRUE (saveAs (editor, "Fresh")) << "the save dialog did not open or close";
        EXPECT_TRUE (runMessageLoopUntil ([&] { return fresh.existsAsFile(); }));
        EXPECT_FALSE (isPluginWindowShown (question));
        EXPECT_EQ (bytesOf (fresh), current);

        ASSERT_TRUE (live.replaceWithData (original.getData(), original.getSize()));
        ASSERT_TRUE (saveAs (editor, "Live")) << "the save dialog did not open or close";
        ASSERT_TRUE (runMessageLoopUntil (shown (question))) << "no question before replacing the preset";
    });
    EXPECT_TRUE (runMessageLoopUntil (gone (question))) << "the question outlived the editor";
    runMessageLoop (300);
    EXPECT_EQ (bytesOf (live), original);
}
