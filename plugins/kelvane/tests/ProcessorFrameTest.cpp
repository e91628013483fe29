#include "KelvaneTestSupport.h"
#include "BufferChecks.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

using namespace kelvane::test;

namespace
{
struct FloatSpec
{
    const char* id;
    const char* name;
    float start, end, step, skew, def;
};

struct ChoiceSpec
{
    const char* id;
    const char* name;
    juce::StringArray items;
    int def;
};

using Range = kelvane::CorrectionRanges::Range;

// Ranges of their own for outputs 1 to 4, on the range parameters' 1 Hz step.
constexpr Range ownRanges[] = { { 100.0f, 1000.0f }, { 200.0f, 2000.0f }, { 300.0f, 3000.0f }, { 400.0f, 4000.0f } };

// The state `p` saves, with outputs 1 to 4 keeping the ranges above and the parameters named set to
// the plain values given.
juce::MemoryBlock stateWithOwnRanges (Processor& p, std::initializer_list<std::pair<const char*, float>> parameters = {})
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    EXPECT_NE (xml, nullptr);
    if (xml == nullptr)
        return {};
    for (int c = 0; c < 4; ++c)
    {
        xml->setAttribute ("minFreq_" + juce::String (c), ownRanges[c].low);
        xml->setAttribute ("maxFreq_" + juce::String (c), ownRanges[c].high);
    }
    for (auto* entry : xml->getChildIterator())
        for (auto [id, plain] : parameters)
            if (entry->getStringAttribute ("id") == id)
                entry->setAttribute ("value", plain);
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

// A saved session of four outputs with ranges of their own, `destination` selected: the range
// parameters show that output's range, as a session saved after a follow has them.
juce::MemoryBlock sessionOnOutput (int destination, bool groupMode = false, float targetTilt = -1.5f)
{
    auto source = makeProcessor (4, 1);
    return stateWithOwnRanges (*source, { { "destination", (float) destination },
                                          { "groupMode", groupMode ? 1.0f : 0.0f },
                                          { "minCorrectionFreq", ownRanges[destination].low },
                                          { "maxCorrectionFreq", ownRanges[destination].high },
                                          { "targetTilt", targetTilt } });
}

void restore (Processor& p, const juce::MemoryBlock& state) { p.setStateInformation (state.getData(), (int) state.getSize()); }

Range rangeParametersOf (Processor& p)
{
    return { p.parameters.getRawParameterValue ("minCorrectionFreq")->load(),
             p.parameters.getRawParameterValue ("maxCorrectionFreq")->load() };
}
} // namespace

namespace kelvane
{
// Ranges compared and printed as the checks below do (in the range's namespace, where the checks find them).
static bool operator== (CorrectionRanges::Range a, CorrectionRanges::Range b) { return a.low == b.low && a.high == b.high; }
static std::ostream& operator<< (std::ostream& os, CorrectionRanges::Range r) { return os << r.low << ".." << r.high << " Hz"; }
} // namespace kelvane

TEST (ProcessorFrame, DeclaresItsNineteenParametersInHostOrder)
{
    auto p = std::make_unique<Processor>();
    const char* order[] = { "destination", "groupMode", "noiseEnabled", "noiseLevel", "autoCalibrate", "autoTarget",
                            "autoTargetMargin", "autoTolerance", "integrationMs", "integrationCurve",
                            "devCorrectionCoeff", "calibrationSpeed", "targetOffset", "targetTilt",
                            "minCorrectionFreq", "maxCorrectionFreq", "rtaBandwidth", "analysisMode", "qPerOctave" };
    const auto& params = p->getParameters();
    ASSERT_EQ (params.size(), 19);
    for (int i = 0; i < 19; ++i)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->paramID, order[i]);
        EXPECT_EQ (withId->getVersionHint(), 1);
        EXPECT_TRUE (withId->isAutomatable());
        EXPECT_FALSE (withId->isMetaParameter());
        EXPECT_TRUE (withId->getLabel().isEmpty());
    }

    const FloatSpec floats[] = {
        { "noiseLevel", "Noise Level", -90.0f, 0.0f, 0.1f, 1.0f, -24.0f },
        { "autoTargetMargin", "Target Auto Margin", 3.0f, 15.0f, 0.1f, 1.0f, 10.0f },
        { "autoTolerance", "Auto Tolerance", 0.5f, 15.0f, 0.1f, 1.0f, 3.0f },
        { "integrationMs", "Integration", 0.1f, 60.0f, 0.1f, 0.35f, 5.0f },
        { "devCorrectionCoeff", "Dev Correction Coeff", 0.001f, 10.0f, 0.001f, 0.35f, 1.0f },
        { "calibrationSpeed", "Correction Speed", 0.1f, 24.0f, 0.1f, 0.5f, 3.0f },
        { "targetOffset", "Target Offset", -100.0f, -20.0f, 0.1f, 1.0f, -60.0f },
        { "targetTilt", "Target Tilt", -24.0f, 24.0f, 0.1f, 1.0f, -1.5f },
        { "minCorrectionFreq", "Min Correction Freq", 20.0f, 20000.0f, 1.0f, 0.25f, 31.5f },
        { "maxCorrectionFreq", "Max Correction Freq", 20.0f, 20000.0f, 1.0f, 0.25f, 20000.0f },
        { "qPerOctave", "Q / Octave", 0.25f, 1.0f, 0.01f, 1.0f, 0.5f },
    };
    for (const auto& f : floats)
    {
        auto* param = dynamic_cast<juce::AudioParameterFloat*> (p->parameters.getParameter (f.id));
        ASSERT_NE (param, nullptr) << f.id;
        EXPECT_EQ (param->getName (64), f.name);
        EXPECT_EQ (param->range.start, f.start) << f.id;
        EXPECT_EQ (param->range.end, f.end) << f.id;
        EXPECT_EQ (param->range.interval, f.step) << f.id;
        EXPECT_EQ (param->range.skew, f.skew) << f.id;
        EXPECT_FALSE (param->range.symmetricSkew) << f.id;
        EXPECT_FLOAT_EQ (param->range.convertFrom0to1 (static_cast<juce::AudioProcessorParameter*> (param)->getDefaultValue()), param->range.snapToLegalValue (f.def)) << f.id;
    }

    const ChoiceSpec choices[] = {
        { "destination", "Destination", {}, 0 },
        { "integrationCurve", "Integration Curve", { "Linear", "Exponential" }, 1 },
        { "rtaBandwidth", "Definition", { "1/3 octave", "1/6 octave", "1/12 octave", "1/24 octave", "1/48 octave" }, 2 },
        { "analysisMode", "Analysis Mode", { "RTA", "FFT" }, 0 },
    };
    for (const auto& c : choices)
    {
        auto* param = dynamic_cast<juce::AudioParameterChoice*> (p->parameters.getParameter (c.id));
        ASSERT_NE (param, nullptr) << c.id;
        EXPECT_EQ (param->getName (64), c.name);
        EXPECT_EQ (param->getIndex(), c.def) << c.id;
        if (! c.items.isEmpty())
        {
            EXPECT_EQ (param->choices, c.items) << c.id;
        }
    }
    auto* destination = dynamic_cast<juce::AudioParameterChoice*> (p->parameters.getParameter ("destination"));
    ASSERT_EQ (destination->choices.size(), 16);
    EXPECT_EQ (destination->choices[0], "Out 1");
    EXPECT_EQ (destination->choices[15], "Out 16");

    const std::pair<const char*, bool> bools[] = { { "groupMode", false }, { "noiseEnabled", false },
                                                   { "autoCalibrate", false }, { "autoTarget", true } };
    for (auto [id, def] : bools)
    {
        auto* param = dynamic_cast<juce::AudioParameterBool*> (p->parameters.getParameter (id));
        ASSERT_NE (param, nullptr) << id;
        EXPECT_EQ (param->get(), def) << id;
    }
    EXPECT_EQ (p->parameters.getParameter ("groupMode")->getName (64), "Group Mode");
    EXPECT_EQ (p->parameters.getParameter ("noiseEnabled")->getName (64), "Pink Noise");
    EXPECT_EQ (p->parameters.getParameter ("autoCalibrate")->getName (64), "Auto Calibrate");
    EXPECT_EQ (p->parameters.getParameter ("autoTarget")->getName (64), "Target Auto");
}

TEST (ProcessorFrame, FreshInstanceSelectsOutput1WithTheRangeParametersInitialValues)
{
    auto p = std::make_unique<Processor>();
    EXPECT_EQ (frameOf (*p).settings.selectedChannel.load(), 0);
    EXPECT_EQ (p->numBands.load(), 121);
    EXPECT_EQ (p->bandwidthChoice.load(), 2);
    EXPECT_FLOAT_EQ (analyserOf (*p).analyserQ.load(), 6.0f);
    EXPECT_FLOAT_EQ (eqOf (*p).eqQ.load(), 6.0f);
    // The 31.5 Hz default is snapped to the parameter's 1 Hz step.
    EXPECT_FLOAT_EQ (p->parameters.getRawParameterValue ("minCorrectionFreq")->load(), 32.0f);
    EXPECT_FLOAT_EQ (frameOf (*p).channelMinFreq[0].load(), 32.0f);
    EXPECT_FLOAT_EQ (frameOf (*p).channelMaxFreq[0].load(), 20000.0f);
    for (int c = 1; c < 16; ++c)
    {
        EXPECT_FLOAT_EQ (frameOf (*p).channelMinFreq[c].load(), 20.0f);
        EXPECT_FLOAT_EQ (frameOf (*p).channelMaxFreq[c].load(), 20000.0f);
    }
    EXPECT_TRUE (frameOf (*p).settings.autoTarget.load());
    EXPECT_FLOAT_EQ (frameOf (*p).settings.integrationSeconds.load(), 5.0f);
}

TEST (ProcessorFrame, AcceptsOnlyMatchingMainSetsAndSmallSidechains)
{
    auto p = std::make_unique<Processor>();
    for (int main : { 1, 2, 6, 16 })
        for (int sidechain : { 0, 1, 2, 8 })
            EXPECT_TRUE (p->checkBusesLayoutSupported (layoutOf (main, sidechain))) << main << " " << sidechain;

    EXPECT_FALSE (p->checkBusesLayoutSupported (layoutOf (17, 1)));
    EXPECT_FALSE (p->checkBusesLayoutSupported (layoutOf (2, 9)));
    EXPECT_FALSE (p->checkBusesLayoutSupported (layoutOf (0, 2)));

    auto differentSets = layoutOf (6, 2);
    differentSets.inputBuses.getReference (0) = juce::AudioChannelSet::create5point1();
    EXPECT_FALSE (p->checkBusesLayoutSupported (differentSets)) << "same count, different set";

    auto stereoToMono = layoutOf (2, 2);
    stereoToMono.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    EXPECT_FALSE (p->checkBusesLayoutSupported (stereoToMono));
}

TEST (ProcessorFrame, PreparationSetsTheHopAndFallsBackTo48kHz)
{
    auto p = std::make_unique<Processor>();
    EXPECT_EQ (analyserOf (*p).analysisHopSamples, 1);
    const std::pair<double, int> cases[] = { { 48000.0, 1600 }, { 44100.0, 1470 }, { 96000.0, 3200 }, { 0.0, 1600 }, { 1.0, 1600 } };
    for (auto [rate, hop] : cases)
    {
        p->prepareToPlay (rate, 512);
        EXPECT_EQ (analyserOf (*p).analysisHopSamples, hop) << rate;
        EXPECT_EQ (frameOf (*p).currentSampleRate, rate > 1.0 ? rate : 48000.0);
        EXPECT_EQ (p->getLatencySamples(), 0);
    }
}

TEST (ProcessorFrame, DestinationChangesCarryEachOutputsRangeToTheHost)
{
    auto p = makeProcessor (2, 1);
    juce::AudioBuffer<float> buffer (bufferChannels (*p), 64);
    buffer.clear();

    setPlain (*p, "minCorrectionFreq", 100.0f);
    processInBlocks (*p, buffer, 64);
    EXPECT_FLOAT_EQ (frameOf (*p).channelMinFreq[0].load(), 100.0f);

    // "Out 2": output 1's stored range goes to the host.
    setPlain (*p, "destination", 1.0f);
    processInBlocks (*p, buffer, 64);
    EXPECT_EQ (frameOf (*p).settings.selectedChannel.load(), 1);
    EXPECT_FLOAT_EQ (p->minFreq.load(), 20.0f);
    EXPECT_TRUE (frameOf (*p).awaitingParamSync);
    // Until the host has taken the pushed values, the stale ones are ignored.
    processInBlocks (*p, buffer, 64);
    EXPECT_FLOAT_EQ (frameOf (*p).channelMinFreq[1].load(), 20.0f);
    p->handOverPendingValues();
    EXPECT_FLOAT_EQ (p->parameters.getRawParameterValue ("minCorrectionFreq")->load(), 20.0f);
    processInBlocks (*p, buffer, 64);
    EXPECT_FALSE (frameOf (*p).awaitingParamSync);

    // Back to "Out 1": output 0's range comes back.
    setPlain (*p, "destination", 0.0f);
    processInBlocks (*p, buffer, 64);
    p->handOverPendingValues();
    EXPECT_FLOAT_EQ (p->parameters.getRawParameterValue ("minCorrectionFreq")->load(), 100.0f);
    EXPECT_FLOAT_EQ (frameOf (*p).channelMinFreq[1].load(), 20.0f);

    // "Out 5" on a stereo bus selects the last output and hands that back, on the processor's own
    // timer: the message loop alone delivers it.
    setPlain (*p, "destination", 4.0f);
    processInBlocks (*p, buffer, 64);
    EXPECT_EQ (frameOf (*p).settings.selectedChannel.load(), 1);
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    while (p->parameters.getRawParameterValue ("destination")->load() != 1.0f && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (p->parameters.getRawParameterValue ("destination")->load(), 1.0f);
}

TEST (ProcessorFrame, RangeIsOrderedAndSharedInGroupMode)
{
    auto p = makeProcessor (4, 1);
    juce::AudioBuffer<float> buffer (bufferChannels (*p), 32);
    buffer.clear();
    setPlain (*p, "minCorrectionFreq", 5000.0f);
    setPlain (*p, "maxCorrectionFreq", 200.0f);
    processInBlocks (*p, buffer, 32);
    EXPECT_FLOAT_EQ (p->minFreq.load(), 200.0f);
    EXPECT_FLOAT_EQ (p->maxFreq.load(), 5000.0f);
    EXPECT_FLOAT_EQ (p->parameters.getRawParameterValue ("minCorrectionFreq")->load(), 5000.0f);

    setPlain (*p, "groupMode", 1.0f);
    processInBlocks (*p, buffer, 32);
    for (int c = 0; c < 4; ++c)
    {
        EXPECT_FLOAT_EQ (frameOf (*p).channelMinFreq[c].load(), 200.0f) << c;
        EXPECT_FLOAT_EQ (frameOf (*p).channelMaxFreq[c].load(), 5000.0f) << c;
    }
    EXPECT_FLOAT_EQ (frameOf (*p).channelMinFreq[4].load(), 20.0f);
}

// While the host does not process, the message thread follows the range parameters as blocks do:
// a range set in group mode goes to every output, and switching outputs brings each output's own
// range to the parameters, so that nothing a later block does overwrites what the user set.
TEST (ProcessorFrame, RangeFollowsGroupModeAndOutputsWhileTheHostIsNotProcessing)
{
    auto p = makeProcessor (4, 1);
    juce::AudioBuffer<float> buffer (bufferChannels (*p), 64);
    buffer.clear();
    processInBlocks (*p, buffer, 64);
    auto parameter = [&p] (const char* id) { return p->parameters.getRawParameterValue (id)->load(); };
    auto stored = [&p] (int c) { return std::make_pair (frameOf (*p).channelMinFreq[c].load(), frameOf (*p).channelMaxFreq[c].load()); };
    // The message loop runs, and with it the processor's timer, until `condition` holds.
    auto messagesUntil = [] (const std::function<bool()>& condition, juce::uint32 timeoutMs = 2000) {
        const auto end = juce::Time::getMillisecondCounter() + timeoutMs;
        while (! condition() && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    };

    // The host stops: group mode on and a range for the group; group mode off and a lower end of
    // the first output's own; the third output and an upper end of its own; the second output.
    setPlain (*p, "groupMode", 1.0f);
    setPlain (*p, "minCorrectionFreq", 100.0f);
    setPlain (*p, "maxCorrectionFreq", 5000.0f);
    messagesUntil ([&] { return stored (3).first == 100.0f; });
    setPlain (*p, "groupMode", 0.0f);
    setPlain (*p, "minCorrectionFreq", 150.0f);
    messagesUntil ([&] { return stored (0).first == 150.0f; });
    setPlain (*p, "destination", 2.0f);
    messagesUntil ([&] { return parameter ("minCorrectionFreq") == 100.0f; });
    setPlain (*p, "maxCorrectionFreq", 6000.0f);
    messagesUntil ([&] { return stored (2).second == 6000.0f; });
    setPlain (*p, "destination", 1.0f);
    messagesUntil ([&] { return parameter ("maxCorrectionFreq") == 5000.0f; });
    EXPECT_FLOAT_EQ (parameter ("minCorrectionFreq"), 100.0f);
    EXPECT_FLOAT_EQ (parameter ("maxCorrectionFreq"), 5000.0f);

    // The host processes again.
    for (int b = 0; b < 4; ++b)
    {
        processInBlocks (*p, buffer, 64);
        messagesUntil ([] { return false; }, 20);
    }
    EXPECT_FLOAT_EQ (parameter ("minCorrectionFreq"), 100.0f);
    EXPECT_FLOAT_EQ (parameter ("maxCorrectionFreq"), 5000.0f);
    const std::pair<float, float> expected[] = { { 150.0f, 5000.0f }, { 100.0f, 5000.0f }, { 100.0f, 6000.0f },
                                                 { 100.0f, 5000.0f }, { 20.0f, 20000.0f } };
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ (stored (c), expected[c]) << c;
}

// The host may set the range while the processor's timer pushes an output's range to it (the
// timer may run on a thread of its own beside the host's): what the parameters show once the push
// is done is the output's range, and nothing is left waiting for them.
TEST (ProcessorFrame, RangeSetWhileTheTimerPushesAnOutputsRangeIsTaken)
{
    auto p = makeProcessor (2, 1);
    juce::AudioBuffer<float> buffer (bufferChannels (*p), 64);
    buffer.clear();
    // Out 1's upper end apart from Out 2's, so that the push of Out 2's range writes it.
    setPlain (*p, "maxCorrectionFreq", 10000.0f);
    processInBlocks (*p, buffer, 64);

    // The host sets the lower end as the push of the upper one reaches it.
    struct HostSetsDuringThePush : juce::AudioProcessorParameter::Listener
    {
        explicit HostSetsDuringThePush (Processor& processor) : p (processor) {}
        void parameterValueChanged (int, float) override
        {
            if (std::exchange (armed, false))
                setPlain (p, "minCorrectionFreq", 500.0f);
        }
        void parameterGestureChanged (int, bool) override {}
        Processor& p;
        bool armed = true;
    } host (*p);
    auto& upper = vyk::test::parameterOf (p->parameters, "maxCorrectionFreq");
    upper.addListener (&host);
    setPlain (*p, "destination", 1.0f);
    kelvane::TestAccess::followCorrectionRangeParameters (*p);
    upper.removeListener (&host);
    ASSERT_FALSE (host.armed) << "no push";

    EXPECT_FLOAT_EQ (p->parameters.getRawParameterValue ("minCorrectionFreq")->load(), 500.0f);
    EXPECT_FALSE (frameOf (*p).awaitingParamSync.load());
    EXPECT_FLOAT_EQ (frameOf (*p).channelMinFreq[1].load(), 500.0f);
    processInBlocks (*p, buffer, 64);
    EXPECT_FLOAT_EQ (p->minFreq.load(), 500.0f);
    EXPECT_FLOAT_EQ (frameOf (*p).channelMinFreq[1].load(), 500.0f);
}

// The host may switch outputs on the message thread while its audio thread processes: the two
// threads then follow the range parameters both, and neither may ever see the other's change half
// made. Every block works on one output's whole range, and each output keeps its own.
TEST (ProcessorFrame, RangesStayWholeWhileTheHostSwitchesOutputsDuringAudio)
{
    auto p = makeProcessor (4, 1);
    const auto& own = ownRanges;
    restore (*p, stateWithOwnRanges (*p));
    auto isOwnRange = [&own] (kelvane::CorrectionRanges::Range r) {
        return std::any_of (std::begin (own), std::end (own), [r] (auto o) { return o.low == r.low && o.high == r.high; });
    };

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 }, mixed { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (bufferChannels (*p), 32);
        juce::MidiBuffer midi;
        while (! done.load())
        {
            buffer.clear();
            p->processBlock (buffer, midi);
            if (++blocks > 1 && ! isOwnRange (kelvane::TestAccess::blockRange (*p)))
                ++mixed;
        }
    });
    while (blocks.load() < 2)
        std::this_thread::yield();
    juce::Random random (5);
    for (int round = 0; round < 2000; ++round)
    {
        setPlain (*p, "destination", (float) random.nextInt (4));
        for (int follow = random.nextInt (3); follow > 0; --follow)
            kelvane::TestAccess::followCorrectionRangeParameters (*p);
        p->handOverPendingValues();
        kelvane::TestAccess::followCorrectionRangeParameters (*p);
    }
    done = true;
    audio.join();
    EXPECT_EQ (mixed.load(), 0) << "of " << blocks.load() << " blocks";

    setPlain (*p, "destination", 2.0f);
    kelvane::TestAccess::followCorrectionRangeParameters (*p);
    juce::AudioBuffer<float> buffer (bufferChannels (*p), 32);
    buffer.clear();
    processInBlocks (*p, buffer, 32);
    for (int c = 0; c < 4; ++c)
    {
        EXPECT_EQ (frameOf (*p).channelMinFreq[c].load(), own[c].low) << c;
        EXPECT_EQ (frameOf (*p).channelMaxFreq[c].load(), own[c].high) << c;
    }
    EXPECT_EQ (p->parameters.getRawParameterValue ("minCorrectionFreq")->load(), 300.0f);
    EXPECT_EQ (p->parameters.getRawParameterValue ("maxCorrectionFreq")->load(), 3000.0f);
}

// A restored session is the host's own: following it brings each range where it already is, and
// the host hears no edit from it, whichever follows first (the processor's timer or a block). What
// the user sets afterwards is taken as usual.
TEST (ProcessorFrame, RestoreMakesNoEditWhereTheRangeParametersShowTheRange)
{
    struct Case
    {
        const char* what;
        int destination;
        bool groupMode;
        bool timerFirst;
    };
    const Case cases[] = {
        { "Out 2, the timer first", 1, false, true },
        { "Out 3, a block first", 2, false, false },
        { "Out 4 in group mode", 3, true, true },
    };
    for (const auto& c : cases)
    {
        auto p = makeProcessor (4, 1);
        juce::AudioBuffer<float> buffer (bufferChannels (*p), 64);
        buffer.clear();
        restore (*p, sessionOnOutput (c.destination, c.groupMode));
        {
            EditsHeard edits (*p);
            if (c.timerFirst)
                kelvane::TestAccess::followCorrectionRangeParameters (*p);
            for (int round = 0; round < 2; ++round)
            {
                processInBlocks (*p, buffer, 64);
                p->handOverPendingValues();
                kelvane::TestAccess::followCorrectionRangeParameters (*p);
            }
            EXPECT_EQ (edits.gestureIds(), "") << c.what;
            EXPECT_EQ (edits.valueIds(), "") << c.what;
        }
        EXPECT_EQ (rangeParametersOf (*p), ownRanges[c.destination]) << c.what;
        EXPECT_EQ (kelvane::TestAccess::blockRange (*p), ownRanges[c.destination]) << c.what;
        EXPECT_FALSE (frameOf (*p).awaitingParamSync.load()) << c.what;

        setPlain (*p, "minCorrectionFreq", 250.0f);
        processInBlocks (*p, buffer, 64);
        EXPECT_EQ (frameOf (*p).channelMinFreq[c.destination].load(), 250.0f) << c.what;
    }
}

// After a restore, a switch of output still brings that output's range to the range parameters,
// from the processor's timer as from a block, and with it the gestures a user's edit would have.
TEST (ProcessorFrame, DestinationSwitchAfterARestoreBringsTheOutputsRange)
{
    auto p = makeProcessor (4, 1);
    juce::AudioBuffer<float> buffer (bufferChannels (*p), 64);
    buffer.clear();
    restore (*p, sessionOnOutput (1));
    kelvane::TestAccess::followCorrectionRangeParameters (*p);

    EditsHeard edits (*p);
    setPlain (*p, "destination", 3.0f);
    kelvane::TestAccess::followCorrectionRangeParameters (*p);
    EXPECT_EQ (edits.gestureIds(), "minCorrectionFreq maxCorrectionFreq");
    EXPECT_EQ (rangeParametersOf (*p), ownRanges[3]);

    setPlain (*p, "destination", 0.0f);
    processInBlocks (*p, buffer, 64);
    p->handOverPendingValues();
    EXPECT_EQ (rangeParametersOf (*p), ownRanges[0]);
    processInBlocks (*p, buffer, 64);
    EXPECT_FALSE (frameOf (*p).awaitingParamSync.load());
    EXPECT_EQ (kelvane::TestAccess::blockRange (*p), ownRanges[0]);
}

// A block pushes Out 2's range, and the selection goes back to Out 1 before the processor's timer
// hands the push over: Out 1's range, which the parameters still show, comes back into force, and
// the push, out of date, never reaches them, whichever follows the switch back.
TEST (ProcessorFrame, SwitchBackBeforeTheHandOverWithdrawsThePush)
{
    for (const bool timerFollowsBack : { false, true })
    {
        auto p = makeProcessor (4, 1);
        juce::AudioBuffer<float> buffer (bufferChannels (*p), 64);
        buffer.clear();
        restore (*p, sessionOnOutput (0));
        processInBlocks (*p, buffer, 64);

        setPlain (*p, "destination", 1.0f);
        processInBlocks (*p, buffer, 64);
        setPlain (*p, "destination", 0.0f);
        if (timerFollowsBack)
            kelvane::TestAccess::followCorrectionRangeParameters (*p);
        else
            processInBlocks (*p, buffer, 64);
        p->handOverPendingValues();
        processInBlocks (*p, buffer, 64);

        EXPECT_EQ (rangeParametersOf (*p), ownRanges[0]) << "timer follows back: " << timerFollowsBack;
        EXPECT_EQ (kelvane::TestAccess::blockRange (*p), ownRanges[0]) << "timer follows back: " << timerFollowsBack;
        EXPECT_EQ ((Range { frameOf (*p).channelMinFreq[1].load(), frameOf (*p).channelMaxFreq[1].load() }), ownRanges[1])
            << "timer follows back: " << timerFollowsBack;
    }
}

// The host switches back to Out 1 just as the processor's timer begins to write Out 2's range to the
// range parameters (a range a block pushed, or its own follow's), and a block runs then, on the
// host's audio thread beside the timer. What the parameters show is about to change: that block
// brings Out 1's range back all the same, and the parameters end showing it, with Out 1 and Out 2
// each keeping its own.
TEST (ProcessorFrame, SwitchBackAsAPushIsWrittenBringsTheRangeBackAfterIt)
{
    struct SwitchBackAsTheWriteBegins : juce::AudioProcessorParameter::Listener
    {
        SwitchBackAsTheWriteBegins (Processor& processor, juce::AudioBuffer<float>& b) : p (processor), buffer (b) {}
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override
        {
            if (starting && std::exchange (armed, false))
            {
                setPlain (p, "destination", 0.0f);
                processInBlocks (p, buffer, 64);
            }
        }
        Processor& p;
        juce::AudioBuffer<float>& buffer;
        bool armed = true;
    };

    for (const bool blockPushes : { true, false })
    {
        const auto what = blockPushes ? "a block's push" : "the timer's push";
        auto p = makeProcessor (4, 1);
        juce::AudioBuffer<float> buffer (bufferChannels (*p), 64);
        buffer.clear();
        restore (*p, sessionOnOutput (0));
        processInBlocks (*p, buffer, 64);

        SwitchBackAsTheWriteBegins host (*p, buffer);
        auto& lower = vyk::test::parameterOf (p->parameters, "minCorrectionFreq");
        setPlain (*p, "destination", 1.0f);
        if (blockPushes)
            processInBlocks (*p, buffer, 64);
        lower.addListener (&host);
        if (blockPushes)
            p->handOverPendingValues();
        else
            kelvane::TestAccess::followCorrectionRangeParameters (*p);
        lower.removeListener (&host);
        ASSERT_FALSE (host.armed) << what << ": nothing written";

        for (int round = 0; round < 2; ++round)
        {
            processInBlocks (*p, buffer, 64);
            p->handOverPendingValues();
        }
        processInBlocks (*p, buffer, 64);
        EXPECT_EQ (rangeParametersOf (*p), ownRanges[0]) << what;
        EXPECT_EQ (kelvane::TestAccess::blockRange (*p), ownRanges[0]) << what;
        for (int c : { 0, 1 })
            EXPECT_EQ ((Range { frameOf (*p).channelMinFreq[c].load(), frameOf (*p).channelMaxFreq[c].load() }), ownRanges[c])
                << what << ", output " << c;
    }
}

// A session with Out 3 selected, restored while the host changes two outputs into four, before it
// prepares the processor again, in either order and in group mode as out of it: the timer's follow
// never selects by two outputs (with the buses set first it selects Out 3 among the four, and with
// the session first it waits for them), so it hands no other Destination back and brings no other
// output's range to the range parameters, which already show Out 3's.
TEST (ProcessorFrame, RestoreIntoOtherBusesBeforePreparationMakesNoEdit)
{
    for (const bool groupMode : { false, true })
        for (const bool busesFirst : { true, false })
        {
            const auto order = std::string (busesFirst ? "buses, then session" : "session, then buses")
                               + (groupMode ? ", group mode" : "");
            auto p = makeProcessor (2, 1);
            if (busesFirst)
            {
                ASSERT_TRUE (p->setBusesLayout (layoutOf (4, 1)));
            }
            restore (*p, sessionOnOutput (2, groupMode));
            EditsHeard edits (*p); // what follows the restore
            kelvane::TestAccess::followCorrectionRangeParameters (*p);
            p->handOverPendingValues();
            if (! busesFirst)
            {
                ASSERT_TRUE (p->setBusesLayout (layoutOf (4, 1)));
                kelvane::TestAccess::followCorrectionRangeParameters (*p);
            }
            EXPECT_EQ (rangeParametersOf (*p), ownRanges[2]) << order;
            EXPECT_EQ ((Range { p->minFreq.load(), p->maxFreq.load() }), ownRanges[2]) << order;

            p->prepareToPlay (48000.0, 64);
            juce::AudioBuffer<float> buffer (bufferChannels (*p), 64);
            buffer.clear();
            processInBlocks (*p, buffer, 64);
            p->handOverPendingValues();
            kelvane::TestAccess::followCorrectionRangeParameters (*p);
            EXPECT_EQ (edits.gestureIds(), "") << order;
            EXPECT_EQ (edits.valueIds(), "") << order;
            EXPECT_EQ (vyk::test::plainValue (*p, "destination"), 2.0f) << order;
            EXPECT_EQ (frameOf (*p).settings.selectedChannel.load(), 2) << order;
            EXPECT_EQ (kelvane::TestAccess::blockRange (*p), ownRanges[2]) << order;
        }
}

// A session with Out 3 selected, restored into two outputs before the host processes: the timer's
// follow waits for the buses, in group mode as out of it, and the plot shows the range the controls
// show. A range set meanwhile, by the user or the host, stands once blocks run, for Out 2, the output
// the Destination is handed back as, and a save keeps it there; with none set, the first block brings
// Out 2's own range (in group mode, the range the controls show).
TEST (ProcessorFrame, RangeSetWhileTheTimerWaitsForTheBusesStands)
{
    struct Case
    {
        const char* what;
        bool groupMode;
        bool rangeSet;
        bool timerFirst;
        Range inForce;
        const char* editsAfterTheSet;
    };
    const Case cases[] = {
        { "set, the timer follows first", false, true, true, { 250.0f, ownRanges[2].high }, "destination" },
        { "set, a block follows first", false, true, false, { 250.0f, ownRanges[2].high }, "destination" },
        { "nothing set", false, false, false, ownRanges[1], "destination minCorrectionFreq maxCorrectionFreq" },
        { "group mode, set, the timer follows first", true, true, true, { 250.0f, ownRanges[2].high }, "destination" },
        { "group mode, set, a block follows first", true, true, false, { 250.0f, ownRanges[2].high }, "destination" },
        { "group mode, nothing set", true, false, false, ownRanges[2], "destination" },
    };
    for (const auto& c : cases)
    {
        auto p = makeProcessor (2, 1);
        restore (*p, sessionOnOutput (2, c.groupMode));
        kelvane::TestAccess::followCorrectionRangeParameters (*p);
        EXPECT_EQ (rangeParametersOf (*p), ownRanges[2]) << c.what;
        EXPECT_EQ (p->correctionRangeOf (1), ownRanges[2]) << c.what;
        if (c.rangeSet)
        {
            setPlain (*p, "minCorrectionFreq", 250.0f);
            EXPECT_EQ (p->correctionRangeOf (1), c.inForce) << c.what;
        }

        EditsHeard edits (*p);
        juce::AudioBuffer<float> buffer (bufferChannels (*p), 64);
        buffer.clear();
        if (c.timerFirst)
        {
            kelvane::TestAccess::followCorrectionRangeParameters (*p);
            EXPECT_EQ (p->correctionRangeOf (1), c.inForce) << c.what;
        }
        for (int round = 0; round < 2; ++round)
        {
            p->handOverPendingValues();
            processInBlocks (*p, buffer, 64);
            p->handOverPendingValues();
            kelvane::TestAccess::followCorrectionRangeParameters (*p);
        }
        EXPECT_EQ (edits.gestureIds(), c.editsAfterTheSet) << c.what;
        EXPECT_EQ (vyk::test::plainValue (*p, "destination"), 1.0f) << c.what;
        EXPECT_EQ (rangeParametersOf (*p), c.inForce) << c.what;
        EXPECT_EQ (kelvane::TestAccess::blockRange (*p), c.inForce) << c.what;
        EXPECT_EQ (p->correctionRangeOf (1), c.inForce) << c.what;

        // Saved and restored into another stereo instance, the range stays Out 2's, with no edit.
        juce::MemoryBlock saved;
        p->getStateInformation (saved);
        auto q = makeProcessor (2, 1);
        restore (*q, saved);
        EditsHeard editsOfTheRestored (*q);
        processInBlocks (*q, buffer, 64);
        q->handOverPendingValues();
        kelvane::TestAccess::followCorrectionRangeParameters (*q);
        EXPECT_EQ (editsOfTheRestored.gestureIds(), "") << c.what;
        EXPECT_EQ (rangeParametersOf (*q), c.inForce) << c.what;
        EXPECT_EQ (kelvane::TestAccess::blockRange (*q), c.inForce) << c.what;
    }
}

// A host may restore on another thread than the one whose timer follows the range parameters, and
// the timer may follow while the restore replaces the parameters, before the restored ranges are in
// place (here it follows as the restore changes Min Correction Freq, after Destination). Nothing
// follows then: a follow would take the restored Destination with the ranges being replaced and
// push them over the session.
TEST (ProcessorFrame, NothingFollowsWhileARestoreReplacesTheParameters)
{
    struct FollowOnChange : juce::AudioProcessorParameter::Listener
    {
        explicit FollowOnChange (Processor& processor) : p (processor) {}
        void parameterValueChanged (int, float) override { kelvane::TestAccess::followCorrectionRangeParameters (p); }
        void parameterGestureChanged (int, bool) override {}
        Processor& p;
    };
    for (const int outputs : { 2, 4 })
    {
        auto p = makeProcessor (outputs, 1);
        auto* rangeLow = p->parameters.getParameter ("minCorrectionFreq");
        FollowOnChange timer (*p);
        rangeLow->addListener (&timer);
        EditsHeard edits (*p);
        restore (*p, sessionOnOutput (2));
        rangeLow->removeListener (&timer);

        EXPECT_EQ (edits.gestureIds(), "") << outputs << " outputs";
        EXPECT_EQ (rangeParametersOf (*p), ownRanges[2]) << outputs << " outputs";
        kelvane::TestAccess::followCorrectionRangeParameters (*p);
        EXPECT_EQ (edits.gestureIds(), "") << outputs << " outputs";
        EXPECT_EQ (rangeParametersOf (*p), ownRanges[2]) << outputs << " outputs";
    }
}

// The timer writes a range it pushes outside the turn at the ranges, and a host may restore on
// another thread meanwhile: here the restore comes once the timer has written Min Correction Freq,
// and Max Correction Freq is written after it. What that write leaves belongs to the state replaced:
// the restored range stays in force, the range controls show it again, and a save keeps it. Into four
// outputs the restored Out 3 is selected at once (in group mode every output takes its range); into
// two the timer goes on waiting for the buses and hands no Destination back.
TEST (ProcessorFrame, RangePushThatCrossesARestoreDoesNotStand)
{
    for (const bool groupMode : { false, true })
        for (const int outputs : { 4, 2 })
        {
            const auto what = std::to_string (outputs) + " outputs" + (groupMode ? ", group mode" : "");
            auto p = makeProcessor (outputs, 1);
            restore (*p, sessionOnOutput (0));
            kelvane::TestAccess::followCorrectionRangeParameters (*p);
            ASSERT_EQ (rangeParametersOf (*p), ownRanges[0]) << what;

            // Out 2 selected: the timer takes its range to push, and the session of Out 3 is restored
            // while it writes it.
            setPlain (*p, "destination", 1.0f);
            kelvane::TestAccess::RangePush push;
            ASSERT_TRUE (kelvane::TestAccess::followCorrectionRangeOnMessageThread (*p, push)) << what;
            ASSERT_EQ (push.range, ownRanges[1]) << what;
            setPlain (*p, "minCorrectionFreq", push.range.low);
            restore (*p, sessionOnOutput (2, groupMode));
            setPlain (*p, "maxCorrectionFreq", push.range.high);
            // The timer's next rounds, and a tick.
            kelvane::TestAccess::followCorrectionRangeParameters (*p);
            p->handOverPendingValues();
            kelvane::TestAccess::followCorrectionRangeParameters (*p);

            EXPECT_EQ (rangeParametersOf (*p), ownRanges[2]) << what;
            EXPECT_EQ (vyk::test::plainValue (*p, "destination"), 2.0f) << what;
            EXPECT_EQ (p->correctionRangeOf (p->selectedChannel()), ownRanges[2]) << what;
            juce::MemoryBlock saved;
            p->getStateInformation (saved);
            auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
            ASSERT_NE (xml, nullptr) << what;
            const bool everyOutputTakesOut3 = groupMode && outputs == 4;
            for (int c = 0; c < 4; ++c)
            {
                const auto stored = everyOutputTakesOut3 ? ownRanges[2] : ownRanges[c];
                EXPECT_EQ (xml->getDoubleAttribute ("minFreq_" + juce::String (c)), stored.low) << what << ", output " << c;
                EXPECT_EQ (xml->getDoubleAttribute ("maxFreq_" + juce::String (c)), stored.high) << what << ", output " << c;
            }
        }
}

// A stereo instance whose Destination the host set to Out 3: a block hands Out 2 back, with Out 2's
// range, whose upper end the range controls show already. A host restores, on its own thread, a
// session of four outputs with Out 3 selected just as the timer begins to write Out 2: the session
// wins. Once the timer's next turns have run, Destination is Out 3 again and the range controls show
// its range, and nothing more is sent while the host does not process (the session waits for its
// buses); the upper end the timer did not take to write is never written. Once the host has widened
// the buses to four outputs, audio runs on Out 3 with its range and tells the host of no edit.
TEST (ProcessorFrame, DestinationHandedBackAsARestoreComesGivesWayToTheSession)
{
    auto p = makeProcessor (2, 1);
    juce::AudioBuffer<float> buffer (bufferChannels (*p), 64);
    buffer.clear();
    setPlain (*p, "destination", 2.0f);
    processInBlocks (*p, buffer, 64);

    const auto session = sessionOnOutput (2);
    EditsHeard edits (*p);
    {
        RestoreAsTheWriteBegins host (*p, "destination", session);
        p->handOverPendingValues();
        ASSERT_FALSE (host.armed) << "the timer wrote no Destination";
    }
    for (int round = 0; round < 3; ++round)
    {
        p->handOverPendingValues();
        kelvane::TestAccess::followCorrectionRangeParameters (*p);
    }
    EXPECT_EQ (edits.gestureIds(), "destination minCorrectionFreq");
    EXPECT_EQ (vyk::test::plainValue (*p, "destination"), 2.0f);
    EXPECT_EQ (rangeParametersOf (*p), ownRanges[2]);
    for (const char* id : { "destination", "minCorrectionFreq", "maxCorrectionFreq" })
        EXPECT_TRUE (edits.hostHolds (id, vyk::test::plainValue (*p, id))) << id;

    EditsHeard editsOnceWidened (*p);
    ASSERT_TRUE (p->setBusesLayout (layoutOf (4, 1)));
    p->prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> wide (bufferChannels (*p), 64);
    wide.clear();
    processInBlocks (*p, wide, 64);
    p->handOverPendingValues();
    kelvane::TestAccess::followCorrectionRangeParameters (*p);
    EXPECT_EQ (editsOnceWidened.gestureIds(), "");
    EXPECT_EQ (vyk::test::plainValue (*p, "destination"), 2.0f);
    EXPECT_EQ (frameOf (*p).settings.selectedChannel.load(), 2);
    EXPECT_EQ (kelvane::TestAccess::blockRange (*p), ownRanges[2]);
}

// A stereo instance whose Destination the host set to Out 3 has handed Out 2 back, and the host heard
// it. The host then stops processing and loads a session of four outputs with Out 3 selected, in group
// mode or not, and its queues bring Out 2 back: its last block, during the restore, or the controller
// after the load. The session wins: Destination is Out 3 again, in a save before the timer's next turn
// too, and nothing more is sent while the session waits for its buses. Once the host has widened them
// to four outputs, audio runs on Out 3 with its range, and the host hears of no edit. Out 2 picked again
// in the window while the session waits for its buses is the user's: it stands, with its own range
// (in group mode, the range the controls show), and so it does once the buses are widened.
TEST (ProcessorFrame, DestinationThatComesBackAroundALoadGivesWayToTheSession)
{
    enum class After
    {
        blockDuringTheRestore,
        controllerAfterTheLoad,
        pickedAgainInTheWindow,
    };
    struct Case
    {
        const char* what;
        After after;
        int destination;
        const char* gestures;          // heard once the load has returned, out of group mode
        const char* groupModeGestures; // and in it
    };
    const Case cases[] = {
        { "a block during the restore", After::blockDuringTheRestore, 2, "", "" },
        { "the controller after the load", After::controllerAfterTheLoad, 2, "destination", "destination" },
        { "Out 2 picked again in the window during the wait for the buses", After::pickedAgainInTheWindow, 1,
          "destination minCorrectionFreq maxCorrectionFreq", "destination" },
    };
    for (const bool groupMode : { false, true })
        for (const auto& c : cases)
        {
            const auto what = std::string (c.what) + (groupMode ? ", group mode" : "");
            auto p = makeProcessor (2, 1);
            juce::AudioBuffer<float> buffer (bufferChannels (*p), 64);
            buffer.clear();
            setPlain (*p, "destination", 2.0f);
            processInBlocks (*p, buffer, 64);
            p->handOverPendingValues();
            ASSERT_EQ (vyk::test::plainValue (*p, "destination"), 1.0f) << what;

            {
                BlockDuringTheRestore block (*p, { { "destination", 1.0f } }, c.after == After::blockDuringTheRestore);
                restore (*p, sessionOnOutput (2, groupMode, -1.0f));
                ASSERT_FALSE (block.pending) << what;
            }
            if (c.after == After::controllerAfterTheLoad)
                setPlain (*p, "destination", 1.0f);
            // A host sends its queue to the plug-in before it asks for a save.
            EXPECT_EQ (savedPlain (*p, "destination"), 2.0f) << what << ": saved before the timer's turn";
            EditsHeard edits (*p);
            if (c.after == After::pickedAgainInTheWindow)
                setInTheWindow (*p, "destination", 1.0f);
            for (int round = 0; round < 3; ++round)
            {
                p->handOverPendingValues();
                kelvane::TestAccess::followCorrectionRangeParameters (*p);
            }
            const auto range = c.destination == 2 || groupMode ? ownRanges[2] : ownRanges[c.destination];
            EXPECT_EQ (edits.gestureIds(), groupMode ? c.groupModeGestures : c.gestures) << what;
            EXPECT_EQ (vyk::test::plainValue (*p, "destination"), (float) c.destination) << what;
            EXPECT_EQ (rangeParametersOf (*p), range) << what;
            EXPECT_EQ (savedPlain (*p, "destination"), (float) c.destination) << what;

            EditsHeard editsOnceWidened (*p);
            ASSERT_TRUE (p->setBusesLayout (layoutOf (4, 1)));
            p->prepareToPlay (48000.0, 64);
            juce::AudioBuffer<float> wide (bufferChannels (*p), 64);
            wide.clear();
            processInBlocks (*p, wide, 64);
            p->handOverPendingValues();
            kelvane::TestAccess::followCorrectionRangeParameters (*p);
            EXPECT_EQ (editsOnceWidened.gestureIds(), "") << what;
            EXPECT_EQ (vyk::test::plainValue (*p, "destination"), (float) c.destination) << what;
            EXPECT_EQ (frameOf (*p).settings.selectedChannel.load(), c.destination) << what;
            EXPECT_EQ (kelvane::TestAccess::blockRange (*p), range) << what;
        }
}

// The timer pushes Out 2's range to the range controls of a four-output instance, and a host restores
// a session of Out 1 on another thread while it writes: just as it begins to write Max Correction
// Freq, with a block running on the host's audio thread as that write lands; or (the write ending
// meanwhile, and the timer going on to its next turn) while the restore replaces the parameters. A
// block follows before the timer's next turn. What the write leaves belongs to the state replaced: the
// range controls come back to the session's range, and in group mode every output takes it, as a save
// shows, in group mode as out of it.
TEST (ProcessorFrame, RangePushThatARestoreCrossesStandsNowhere)
{
    // A block as a parameter's value lands.
    struct BlockAsItLands : juce::AudioProcessorParameter::Listener
    {
        BlockAsItLands (Processor& processor, juce::AudioBuffer<float>& b) : p (processor), buffer (b) {}
        void parameterValueChanged (int, float) override
        {
            if (std::exchange (armed, false))
                processInBlocks (p, buffer, 64);
        }
        void parameterGestureChanged (int, bool) override {}
        Processor& p;
        juce::AudioBuffer<float>& buffer;
        bool armed = true;
    };

    // The write lands as the restore changes a parameter after the range parameters, and the timer
    // goes on to its next turn.
    struct WriteWhileReplacing : juce::AudioProcessorParameter::Listener
    {
        WriteWhileReplacing (Processor& processor, Range written) : p (processor), range (written) {}
        void parameterValueChanged (int, float) override
        {
            if (! std::exchange (armed, false))
                return;
            setPlain (p, "minCorrectionFreq", range.low);
            setPlain (p, "maxCorrectionFreq", range.high);
            kelvane::TestAccess::followCorrectionRangeParameters (p);
        }
        void parameterGestureChanged (int, bool) override {}
        Processor& p;
        Range range;
        bool armed = true;
    };

    for (const bool groupMode : { true, false })
        for (const bool asTheWriteBegins : { true, false })
        {
            const auto what = std::string (asTheWriteBegins ? "as Max is written" : "while the parameters are replaced")
                              + (groupMode ? ", group mode" : "");
            auto p = makeProcessor (4, 1);
            juce::AudioBuffer<float> buffer (bufferChannels (*p), 64);
            buffer.clear();
            restore (*p, sessionOnOutput (0));
            kelvane::TestAccess::followCorrectionRangeParameters (*p);
            setPlain (*p, "destination", 1.0f);
            const auto session = stateWithOwnRanges (*p, { { "destination", 0.0f },
                                                           { "groupMode", groupMode ? 1.0f : 0.0f },
                                                           { "targetTilt", -1.0f } });
            if (asTheWriteBegins)
            {
                RestoreAsTheWriteBegins host (*p, "maxCorrectionFreq", session);
                BlockAsItLands audio (*p, buffer);
                auto& upper = vyk::test::parameterOf (p->parameters, "maxCorrectionFreq");
                upper.addListener (&audio);
                kelvane::TestAccess::followCorrectionRangeParameters (*p);
                upper.removeListener (&audio);
                ASSERT_FALSE (host.armed) << what << ": nothing written";
                ASSERT_FALSE (audio.armed) << what << ": no block";
            }
            else
            {
                kelvane::TestAccess::RangePush push;
                ASSERT_TRUE (kelvane::TestAccess::followCorrectionRangeOnMessageThread (*p, push)) << what;
                WriteWhileReplacing timer (*p, push.range);
                // The tree holds its entries in the order of their IDs: Target Tilt comes after the range.
                auto& targetTilt = vyk::test::parameterOf (p->parameters, "targetTilt");
                targetTilt.addListener (&timer);
                restore (*p, session);
                targetTilt.removeListener (&timer);
                ASSERT_FALSE (timer.armed) << what << ": nothing written";
            }

            processInBlocks (*p, buffer, 64);
            for (int round = 0; round < 2; ++round)
            {
                p->handOverPendingValues();
                kelvane::TestAccess::followCorrectionRangeParameters (*p);
                processInBlocks (*p, buffer, 64);
            }
            EXPECT_EQ (rangeParametersOf (*p), ownRanges[0]) << what;
            EXPECT_EQ (kelvane::TestAccess::blockRange (*p), ownRanges[0]) << what;
            EXPECT_EQ (vyk::test::plainValue (*p, "destination"), 0.0f) << what;
            juce::MemoryBlock saved;
            p->getStateInformation (saved);
            auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
            ASSERT_NE (xml, nullptr) << what;
            for (int c = 0; c < 4; ++c)
            {
                const auto stored = groupMode ? ownRanges[0] : ownRanges[c];
                EXPECT_EQ (xml->getDoubleAttribute ("minFreq_" + juce::String (c)), stored.low) << what << ", output " << c;
                EXPECT_EQ (xml->getDoubleAttribute ("maxFreq_" + juce::String (c)), stored.high) << what << ", output " << c;
            }
        }
}

// The timer has pushed Out 2's range to the range controls of a four-output instance, and the host
// heard it. The host then loads a session of Out 1, in group mode or not, and its queues bring the
// pushed range back: a block during the restore, or the controller after the load, with a block
// following before the timer's next turn. What comes back belongs to the state replaced: a save before
// that turn keeps the session's range, the range controls show it again, and in group mode every
// output takes it, as a save shows. A range the host sets once the echo has come stands, and so does
// the pushed range itself set in the window after the load: the window's range is the user's.
TEST (ProcessorFrame, RangeThatComesBackAroundALoadStandsNowhere)
{
    enum class After
    {
        blockDuringTheRestore,
        controllerAfterTheLoad,
        hostSetsARange, // once the controller's echo has come
        windowSetsThePushedRange,
    };
    struct Case
    {
        const char* what;
        After after;
        const char* gestures; // heard once the load has returned
    };
    const Case cases[] = {
        { "a block during the restore", After::blockDuringTheRestore, "" },
        { "the controller after the load", After::controllerAfterTheLoad, "minCorrectionFreq maxCorrectionFreq" },
        { "a range the host sets after the echo", After::hostSetsARange, "" },
        { "the pushed range set in the window after the load", After::windowSetsThePushedRange,
          "minCorrectionFreq maxCorrectionFreq" },
    };
    constexpr Range setByTheHost { 300.0f, 3000.0f };
    for (const bool groupMode : { true, false })
        for (const auto& c : cases)
        {
            const auto what = std::string (c.what) + (groupMode ? ", group mode" : "");
            auto p = makeProcessor (4, 1);
            juce::AudioBuffer<float> buffer (bufferChannels (*p), 64);
            buffer.clear();
            restore (*p, sessionOnOutput (0));
            kelvane::TestAccess::followCorrectionRangeParameters (*p);
            const auto session = stateWithOwnRanges (*p, { { "destination", 0.0f },
                                                           { "groupMode", groupMode ? 1.0f : 0.0f },
                                                           { "minCorrectionFreq", ownRanges[0].low },
                                                           { "maxCorrectionFreq", ownRanges[0].high },
                                                           { "targetTilt", -1.0f } });
            setPlain (*p, "destination", 1.0f);
            kelvane::TestAccess::followCorrectionRangeParameters (*p);
            ASSERT_EQ (rangeParametersOf (*p), ownRanges[1]) << what;

            {
                const std::vector<std::pair<const char*, float>> pushed { { "minCorrectionFreq", ownRanges[1].low },
                                                                          { "maxCorrectionFreq", ownRanges[1].high } };
                BlockDuringTheRestore block (*p, pushed, c.after == After::blockDuringTheRestore);
                restore (*p, session);
                ASSERT_FALSE (block.pending) << what;
            }
            if (c.after == After::controllerAfterTheLoad || c.after == After::hostSetsARange)
            {
                setPlain (*p, "minCorrectionFreq", ownRanges[1].low);
                setPlain (*p, "maxCorrectionFreq", ownRanges[1].high);
            }
            EditsHeard edits (*p);
            auto expected = ownRanges[0];
            if (c.after == After::hostSetsARange)
            {
                setPlain (*p, "minCorrectionFreq", setByTheHost.low);
                setPlain (*p, "maxCorrectionFreq", setByTheHost.high);
                expected = setByTheHost;
            }
            if (c.after == After::windowSetsThePushedRange)
            {
                setInTheWindow (*p, "minCorrectionFreq", ownRanges[1].low);
                setInTheWindow (*p, "maxCorrectionFreq", ownRanges[1].high);
                expected = ownRanges[1];
            }
            // A host sends its queue to the plug-in before it asks for a save.
            EXPECT_EQ ((Range { savedPlain (*p, "minCorrectionFreq"), savedPlain (*p, "maxCorrectionFreq") }), expected)
                << what << ": saved before the timer's turn";

            processInBlocks (*p, buffer, 64);
            for (int round = 0; round < 2; ++round)
            {
                p->handOverPendingValues();
                kelvane::TestAccess::followCorrectionRangeParameters (*p);
                processInBlocks (*p, buffer, 64);
            }
            EXPECT_EQ (edits.gestureIds(), c.gestures) << what;
            EXPECT_EQ (rangeParametersOf (*p), expected) << what;
            EXPECT_EQ (kelvane::TestAccess::blockRange (*p), expected) << what;
            EXPECT_EQ (vyk::test::plainValue (*p, "destination"), 0.0f) << what;
            juce::MemoryBlock saved;
            p->getStateInformation (saved);
            auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
            ASSERT_NE (xml, nullptr) << what;
            for (int output = 0; output < 4; ++output)
            {
                const auto stored = groupMode || output == 0 ? expected : ownRanges[output];
                EXPECT_EQ (xml->getDoubleAttribute ("minFreq_" + juce::String (output)), stored.low) << what << ", output " << output;
                EXPECT_EQ (xml->getDoubleAttribute ("maxFreq_" + juce::String (output)), stored.high) << what << ", output " << output;
            }
        }
}

// A range goes to the range controls one end at a time: where one end shows it already, only the
// other is written, and that is all the host hears. Only that end is the timer's write. The end a push
// left, set by the host after a load, is the host's own value, never an echo, and stands. And an end a
// push leaves keeps watching for an echo of an earlier push while the written end lands: the host's
// queue bringing that earlier value back gives way to the session, in group mode as out of it.
TEST (ProcessorFrame, ARangeEndAPushLeavesJoinsNoWatchAndEndsNone)
{
    // Out 1's range, and the session's with another lower end; Out 2 and Out 3 with Out 1's lower end.
    constexpr Range out1 { 100.0f, 1000.0f }, session1 { 150.0f, 1000.0f }, out2 { 100.0f, 2000.0f }, out3 { 100.0f, 3000.0f };
    auto withRanges = [] (juce::MemoryBlock state, std::initializer_list<std::pair<int, Range>> ranges) {
        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        EXPECT_NE (xml, nullptr);
        if (xml == nullptr)
            return state;
        for (auto [output, range] : ranges)
        {
            xml->setAttribute ("minFreq_" + juce::String (output), range.low);
            xml->setAttribute ("maxFreq_" + juce::String (output), range.high);
        }
        juce::AudioProcessor::copyXmlToBinary (*xml, state);
        return state;
    };

    for (const bool groupMode : { false, true })
    {
        const std::string mode = groupMode ? ", group mode" : "";
        {
            SCOPED_TRACE ("the end a push left, set by the host after a load" + mode);
            auto p = makeProcessor (4, 1);
            restore (*p, withRanges (sessionOnOutput (0), { { 0, out1 }, { 1, out2 } }));
            kelvane::TestAccess::followCorrectionRangeParameters (*p);
            const auto session = withRanges (stateWithOwnRanges (*p, { { "destination", 0.0f },
                                                                       { "groupMode", groupMode ? 1.0f : 0.0f },
                                                                       { "minCorrectionFreq", session1.low },
                                                                       { "maxCorrectionFreq", session1.high } }),
                                              { { 0, session1 } });
            ASSERT_EQ (rangeParametersOf (*p), out1);
            EditsHeard push (*p);
            setPlain (*p, "destination", 1.0f);
            kelvane::TestAccess::followCorrectionRangeParameters (*p);
            ASSERT_EQ (rangeParametersOf (*p), out2);
            EXPECT_EQ (push.gestureIds(), "maxCorrectionFreq");

            restore (*p, session);
            ASSERT_EQ (rangeParametersOf (*p), session1);
            EditsHeard edits (*p);
            setPlain (*p, "minCorrectionFreq", out1.low);
            for (int round = 0; round < 2; ++round)
            {
                p->handOverPendingValues();
                kelvane::TestAccess::followCorrectionRangeParameters (*p);
            }
            EXPECT_EQ (edits.gestureIds(), "");
            EXPECT_EQ (rangeParametersOf (*p), out1);
            EXPECT_EQ (p->correctionRangeOf (0), out1);
            EXPECT_EQ (savedPlain (*p, "minCorrectionFreq"), out1.low);
        }
        {
            SCOPED_TRACE ("an end a push leaves, while the written end lands" + mode);
            auto p = makeProcessor (4, 1);
            restore (*p, sessionOnOutput (0));
            kelvane::TestAccess::followCorrectionRangeParameters (*p);
            setPlain (*p, "destination", 1.0f);
            kelvane::TestAccess::followCorrectionRangeParameters (*p);
            ASSERT_EQ (rangeParametersOf (*p), ownRanges[1]);
            const auto session = withRanges (stateWithOwnRanges (*p, { { "destination", 0.0f },
                                                                       { "groupMode", 0.0f },
                                                                       { "minCorrectionFreq", out1.low },
                                                                       { "maxCorrectionFreq", out1.high } }),
                                              { { 0, out1 }, { 2, out3 } });

            restore (*p, session);
            ASSERT_EQ (rangeParametersOf (*p), out1);
            EditsHeard edits (*p);
            // Group mode as the row has it, and Out 3 selected: out of group mode only its upper end goes
            // to the controls.
            setPlain (*p, "groupMode", groupMode ? 1.0f : 0.0f);
            setPlain (*p, "destination", 2.0f);
            kelvane::TestAccess::followCorrectionRangeParameters (*p);
            const auto inForce = groupMode ? out1 : out3;
            ASSERT_EQ (rangeParametersOf (*p), inForce);
            // The host's queue brings back the lower end of Out 2's range, pushed before the load.
            setPlain (*p, "minCorrectionFreq", ownRanges[1].low);
            for (int round = 0; round < 2; ++round)
            {
                p->handOverPendingValues();
                kelvane::TestAccess::followCorrectionRangeParameters (*p);
            }
            EXPECT_EQ (edits.gestureIds(), groupMode ? "minCorrectionFreq" : "maxCorrectionFreq minCorrectionFreq");
            EXPECT_EQ (rangeParametersOf (*p), inForce);
            EXPECT_EQ (p->correctionRangeOf (2), inForce);
            EXPECT_EQ (savedPlain (*p, "minCorrectionFreq"), inForce.low);
        }
    }
}

namespace
{
// Calls `action` as a save copies the parameters, once the copy takes parameter `id`'s value.
struct AsTheSaveCopies : juce::ValueTree::Listener
{
    AsTheSaveCopies (Processor& processor, const char* parameterId, std::function<void()> toDo)
        : p (processor), id (parameterId), action (std::move (toDo))
    {
        p.parameters.state.addListener (this);
    }
    ~AsTheSaveCopies() override { p.parameters.state.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree& entry, const juce::Identifier& property) override
    {
        if (! done && property.toString() == "value" && entry.getProperty ("id").toString() == id)
        {
            done = true;
            action();
        }
    }

    Processor& p;
    juce::String id;
    std::function<void()> action;
    bool done = false;
};
} // namespace

// A block reads Destination and Group Mode once, within the turn at the ranges, and works with that
// reading throughout: while the message thread holds the turn, the block keeps the output, group
// mode and range it had, all three, and the next block takes the new ones together. A save shortly
// after a load, while the timer still watches for echoes of a run's writes, copies the parameters
// within the turn, and keeps what the host set.
TEST (ProcessorFrame, BlockKeepsOutputGroupModeAndRangeTogetherWhileTheTurnIsHeld)
{
    enum class Holder
    {
        messageThread,
        saveShortlyAfterALoad,
    };
    struct Case
    {
        const char* what;
        const char* id;
        float plain;
        int selected;
        bool groupMode;
        Range range;
    };
    const Case cases[] = {
        { "Out 3 selected", "destination", 2.0f, 2, false, ownRanges[2] },
        { "group mode on", "groupMode", 1.0f, 1, true, ownRanges[1] },
    };
    for (const auto holder : { Holder::messageThread, Holder::saveShortlyAfterALoad })
        for (const auto& c : cases)
        {
            const auto what = std::string (c.what) + (holder == Holder::messageThread ? "" : ", during a save");
            auto p = makeProcessor (4, 1);
            juce::AudioBuffer<float> buffer (bufferChannels (*p), 64);
            buffer.clear();
            restore (*p, sessionOnOutput (1));
            processInBlocks (*p, buffer, 64);
            auto blockSelection = [&p] {
                return std::make_tuple (frameOf (*p).settings.selectedChannel.load(), frameOf (*p).settings.groupMode.load(),
                                        kelvane::TestAccess::blockRange (*p));
            };
            const auto before = blockSelection();
            auto meanwhile = before;
            const auto blockMeanwhile = [&] {
                processInBlocks (*p, buffer, 64);
                meanwhile = blockSelection();
            };

            if (holder == Holder::messageThread)
            {
                ASSERT_TRUE (kelvane::TestAccess::tryTakeRangeTurn (*p));
                setPlain (*p, c.id, c.plain);
                blockMeanwhile();
                kelvane::TestAccess::giveRangeTurnBack (*p);
            }
            else
            {
                setPlain (*p, c.id, c.plain);
                AsTheSaveCopies block (*p, c.id, blockMeanwhile);
                EXPECT_EQ (savedPlain (*p, c.id), c.plain) << what;
                ASSERT_TRUE (block.done) << what;
            }
            EXPECT_EQ (meanwhile, before) << what;

            processInBlocks (*p, buffer, 64);
            EXPECT_EQ (blockSelection(), (std::make_tuple (c.selected, c.groupMode, c.range))) << what;
        }
}

TEST (ProcessorFrame, ValuesThatAreNotNumbersNeverReachTheWorkingState)
{
    auto p = makeProcessor (2, 1);
    setPlain (*p, "noiseLevel", -30.0f);
    setPlain (*p, "targetTilt", 2.0f);
    setPlain (*p, "noiseEnabled", 1.0f);
    juce::AudioBuffer<float> buffer (bufferChannels (*p), 256);
    buffer.clear();
    processInBlocks (*p, buffer, 256);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const char* id : { "destination", "noiseLevel", "targetTilt", "integrationMs", "minCorrectionFreq",
                            "maxCorrectionFreq", "rtaBandwidth", "qPerOctave", "targetOffset", "noiseEnabled" })
        p->parameters.getRawParameterValue (id)->store (std::strcmp (id, "targetTilt") == 0 ? inf : nan);

    for (int i = 0; i < 20; ++i)
    {
        buffer.clear();
        processInBlocks (*p, buffer, 256);
        ASSERT_TRUE (vyk::test::allFinite (buffer));
    }
    EXPECT_FLOAT_EQ (frameOf (*p).settings.noiseLevel.load(), -30.0f);
    EXPECT_FLOAT_EQ (frameOf (*p).settings.targetTilt.load(), 2.0f);
    EXPECT_TRUE (frameOf (*p).settings.noiseEnabled.load());
    EXPECT_FLOAT_EQ (frameOf (*p).settings.integrationSeconds.load(), 5.0f);
    EXPECT_EQ (p->bandwidthChoice.load(), 2);
    EXPECT_FLOAT_EQ (eqOf (*p).eqQ.load(), 6.0f);
    EXPECT_FLOAT_EQ (p->minFreq.load(), 32.0f);
    EXPECT_EQ (frameOf (*p).settings.selectedChannel.load(), 0);
    EXPECT_GT (buffer.getMagnitude (0, 0, 256), 0.0f);
}

TEST (ProcessorFrame, LayoutAndQChangesMarkTheFiltersForRedesign)
{
    auto p = makeProcessor (2, 1);
    juce::AudioBuffer<float> buffer (bufferChannels (*p), 32);
    buffer.clear();
    processInBlocks (*p, buffer, 32);
    EXPECT_FALSE (analyserOf (*p).analyserDirty.load());
    EXPECT_FALSE (eqOf (*p).eqDirty.load());

    setPlain (*p, "rtaBandwidth", 4.0f);
    updateParameters (*p);
    EXPECT_EQ (p->numBands.load(), 481);
    EXPECT_FLOAT_EQ (eqOf (*p).eqQ.load(), 24.0f);
    EXPECT_TRUE (analyserOf (*p).analyserDirty.load());
    EXPECT_TRUE (eqOf (*p).eqDirty.load());
    EXPECT_EQ (p->bandCentreFrequencies[481].load(), 0.0f);
    processInBlocks (*p, buffer, 32);

    setPlain (*p, "qPerOctave", 0.25f);
    updateParameters (*p);
    EXPECT_EQ (p->numBands.load(), 481);
    EXPECT_FLOAT_EQ (analyserOf (*p).analyserQ.load(), 12.0f);
    EXPECT_TRUE (analyserOf (*p).analyserDirty.load());
    EXPECT_TRUE (eqOf (*p).eqDirty.load());

    // Parameters without an effect change nothing.
    processInBlocks (*p, buffer, 32);
    setPlain (*p, "analysisMode", 1.0f);
    setPlain (*p, "integrationCurve", 0.0f);
    setPlain (*p, "calibrationSpeed", 20.0f);
    updateParameters (*p);
    EXPECT_FALSE (analyserOf (*p).analyserDirty.load());
    EXPECT_FALSE (eqOf (*p).eqDirty.load());
}
