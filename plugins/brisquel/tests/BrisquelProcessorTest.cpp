/*
 * Unit tests for BrisquelAudioProcessor, a ten-band compressor: they cover the parameter layout,
 * accepted bus layouts, saving and restoring state, reported latency, metering, band mutes and
 * bypass. Small helpers in the anonymous namespace fill buffers with seeded noise, feed them
 * through the processor in fixed-size blocks, and capture saved state or all normalised parameter
 * values for comparison. Several tests run processBlock on a second std::thread while the test
 * thread restores state or reads latency. That checks which changes the audio thread picks up at
 * its next block and which the message thread reports at once.
 */
#include "PluginProcessor.h"
#include "BufferChecks.h"
#include "LatencyReports.h"
#include "ParameterAccess.h"
#include "StateDigest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>

using vyk::test::setPlain;
using vyk::test::plainValue;

namespace
{
// Fills every channel with uniform noise in [-amplitude, amplitude); the same seed always gives
// the same samples, so outputs from separately built processors can be compared.
void fillNoise (juce::AudioBuffer<float>& buffer, float amplitude, int seed)
{
    // A single generator runs across all channels, so channel 1 continues the sequence instead of
    // repeating channel 0.
    juce::Random random (seed);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
}

// Splits the buffer into consecutive blocks of `block` samples and runs each through the processor
// in place, taking the bypassed path when asked; the MIDI buffer stays empty throughout.
void processInBlocks (BrisquelAudioProcessor& proc, juce::AudioBuffer<float>& buffer, int block, bool bypassed = false)
{
    juce::MidiBuffer midi;
    for (int pos = 0; pos < buffer.getNumSamples(); pos += block)
    {
        // The last block may be shorter; for example, 1000 samples in blocks of 512 give blocks of
        // 512 and 488.
        const int n = std::min (block, buffer.getNumSamples() - pos);
        // This AudioBuffer constructor refers to the existing channel data starting at `pos`
        // instead of copying it, so the processor writes straight into `buffer`.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), pos, n);
        if (bypassed)
            proc.processBlockBypassed (view, midi);
        else
            proc.processBlock (view, midi);
    }
}

// Returns the block the processor writes from getStateInformation, which is what a host stores in
// a session.
juce::MemoryBlock stateOf (BrisquelAudioProcessor& proc)
{
    juce::MemoryBlock block;
    proc.getStateInformation (block);
    return block;
}

// Parses the XML text and wraps it the way copyXmlToBinary does, giving a state block built by
// hand. Text that does not parse gives an empty block.
juce::MemoryBlock envelope (const juce::String& xmlText)
{
    auto xml = juce::parseXML (xmlText);
    juce::MemoryBlock block;
    if (xml != nullptr)
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

// Compares bit patterns with memcmp rather than float equality, so the result means identical
// output to the bit; buffers of different shape are never equal.
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

// Collects every parameter's normalised value in the processor's parameter order, so two
// processors compare equal only if all 24 values match.
std::vector<float> allValues (BrisquelAudioProcessor& proc)
{
    std::vector<float> values;
    for (auto* p : proc.getParameters())
        values.push_back (p->getValue());
    return values;
}
} // namespace

// Pins the parameter list: 10 floats at indices 0 to 9, the look-ahead switch at 10, three choices
// at 11 to 13 and ten band mutes at 14 to 23, with their ids, names, ranges and defaults.
TEST (BrisquelParameters, IdsNamesRangesAndDefaults)
{
    BrisquelAudioProcessor proc;
    struct Expected { const char* id; const char* name; float start, end, interval, skew, def; };
    const Expected floats[] = {
        { "threshold", "Threshold", -120, 0, 0.1f, 1, -18 },    { "knee", "Knee", 0, 30, 0.1f, 1, 0 },
        { "ratio", "Ratio", 1, 20, 0.01f, 0.35f, 4 },           { "makeup", "Makeup", 0, 60, 0.1f, 1, 0 },
        { "tilt", "Tilt", 0, 9, 0.1f, 1, 4.5f },                { "attack", "Attack", 0.1f, 1000, 0.1f, 0.35f, 10 },
        { "hold", "Hold", 0, 4000, 1, 0.35f, 0 },                { "release", "Release", 10, 20000, 1, 0.35f, 120 },
        { "channelLink", "Channel Link", 0, 100, 1, 1, 100 },   { "lookAhead", "Look Ahead", 0, 1000, 1, 0.35f, 0 },
    };

    const auto& params = proc.getParameters();
    // The index-based casts below depend on this exact count and order.
    ASSERT_EQ (params.size(), 24);
    for (int i = 0; i < 10; ++i)
    {
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (params[i]);
        ASSERT_NE (p, nullptr) << i;
        const auto& e = floats[i];
        EXPECT_EQ (p->getParameterID(), e.id);
        EXPECT_EQ (p->getName (100), e.name);
        EXPECT_TRUE (p->getLabel().isEmpty());
        EXPECT_EQ (p->range.start, e.start);
        EXPECT_EQ (p->range.end, e.end);
        EXPECT_FLOAT_EQ (p->range.interval, e.interval);
        EXPECT_FLOAT_EQ (p->range.skew, e.skew);
        EXPECT_FALSE (p->range.symmetricSkew);
        // get() returns the plain value, so this checks each default in the range's own units,
        // such as -18 for threshold.
        EXPECT_FLOAT_EQ (p->get(), e.def) << e.id;
    }

    auto* enabled = dynamic_cast<juce::AudioParameterBool*> (params[10]);
    ASSERT_NE (enabled, nullptr);
    EXPECT_EQ (enabled->getParameterID(), "lookAheadEnabled");
    EXPECT_EQ (enabled->getName (100), "Look Ahead Enabled");
    EXPECT_FALSE (enabled->get());

    struct Choice { const char* id; const char* name; juce::StringArray items; int def; };
    const Choice choices[] = { { "detectorMode", "Detector Mode", { "Peak", "RMS" }, 0 },
                               { "attackMode", "Attack Curve", { "Linear", "Log" }, 0 },
                               { "curveMode", "Curve", { "Linear", "Log" }, 1 } };
    for (int i = 0; i < 3; ++i)
    {
        auto* p = dynamic_cast<juce::AudioParameterChoice*> (params[11 + i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), choices[i].id);
        EXPECT_EQ (p->getName (100), choices[i].name);
        EXPECT_EQ (p->choices, choices[i].items);
        EXPECT_EQ (p->getIndex(), choices[i].def);
    }

    for (int b = 1; b <= 10; ++b)
    {
        // Band b (from 1) sits at index 13 + b, so muteBand1 is params[14] and muteBand10 is
        // params[23].
        auto* p = dynamic_cast<juce::AudioParameterBool*> (params[13 + b]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), "muteBand" + juce::String (b));
        EXPECT_EQ (p->getName (100), "Mute B" + juce::String (b));
        EXPECT_FALSE (p->get());
    }

    // Normalised defaults of the skewed ranges.
    EXPECT_NEAR (proc.parameters.getParameter ("ratio")->getDefaultValue(), 0.5241f, 1.0e-4f);
    // A normalised default is ((def - start) / (end - start)) ^ skew. Ratio gives ((4 - 1) / 19) ^
    // 0.35 ≈ 0.5241, attack gives ((10 - 0.1) / 999.9) ^ 0.35 ≈ 0.1988 and release gives ((120 -
    // 10) / 19990) ^ 0.35 ≈ 0.1619.
    EXPECT_NEAR (proc.parameters.getParameter ("attack")->getDefaultValue(), 0.1988f, 1.0e-4f);
    EXPECT_NEAR (proc.parameters.getParameter ("release")->getDefaultValue(), 0.1619f, 1.0e-4f);
    // Hold and look-ahead default to their range start, so their normalised default is 0 whatever
    // the skew.
    EXPECT_EQ (proc.parameters.getParameter ("hold")->getDefaultValue(), 0.0f);
    EXPECT_EQ (proc.parameters.getParameter ("lookAhead")->getDefaultValue(), 0.0f);
}

// The cases mark the edges of the accepted layouts: up to 16 channels, no more outputs than
// inputs, both main buses enabled, and an optional second input only when it is stereo.
TEST (BrisquelLayouts, AcceptedByChannelCount)
{
    BrisquelAudioProcessor proc;
    using Set = juce::AudioChannelSet;
    // Builds a layout with one main input, an optional second input bus added after it, and one
    // output.
    const auto layout = [] (Set in, Set out, std::optional<Set> side = {}) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        if (side)
            l.inputBuses.add (*side);
        l.outputBuses.add (out);
        return l;
    };
    struct Case { juce::AudioProcessor::BusesLayout l; bool ok; const char* what; };
    const Case cases[] = {
        { layout (Set::stereo(), Set::stereo()), true, "stereo" },
        { layout (Set::discreteChannels (16), Set::discreteChannels (16)), true, "16 in 16 out" },
        { layout (Set::create7point1(), Set::create5point1()), true, "8 in 6 out" },
        { layout (Set::stereo(), Set::mono()), true, "stereo in mono out" },
        { layout (Set::mono(), Set::mono()), true, "mono" },
        { layout (Set::discreteChannels (17), Set::discreteChannels (17)), false, "17 channels" },
        { layout (Set::discreteChannels (17), Set::stereo()), false, "17 in" },
        { layout (Set::mono(), Set::stereo()), false, "mono in stereo out" },
        { layout (Set::disabled(), Set::stereo()), false, "no input" },
        { layout (Set::stereo(), Set::disabled()), false, "no output" },
        { layout (Set::stereo(), Set::stereo(), Set::discreteChannels (3)), false, "3-channel second input" },
        { layout (Set::stereo(), Set::stereo(), Set::stereo()), true, "stereo second input" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (proc.isBusesLayoutSupported (c.l), c.ok) << c.what;
}

// A saved block holds the parameter tree as XML under a PARAMETERS root, with the editor's scale
// choice added as an attribute and one PARAM child per parameter.
TEST (BrisquelState, EnvelopeHoldsTheTreeAndTheScaleChoice)
{
    BrisquelAudioProcessor proc;
    const auto block = stateOf (proc);
    ASSERT_GT (block.getSize(), 8u);
    // The first four bytes are the marker that copyXmlToBinary writes ahead of the XML text.
    EXPECT_EQ (juce::String (static_cast<const char*> (block.getData()), 4), "VC2!");

    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    // A fresh processor has not changed the scale choice, so the saved attribute shows 1, the
    // value the restore rules below also fall back to.
    EXPECT_EQ (xml->getIntAttribute ("uiScaleChoiceId"), 1);
    EXPECT_EQ (xml->getNumChildElements(), 24);
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_TRUE (child->hasAttribute ("id"));
        EXPECT_TRUE (child->hasAttribute ("value"));
    }
    // Saving leaves the live tree alone.
    EXPECT_FALSE (proc.parameters.state.hasProperty ("uiScaleChoiceId"));
}

// Every kind of parameter is changed (float, choice, mute) together with the scale choice, and all
// of them must come through a save and restore into a second instance.
TEST (BrisquelState, RestoresIntoAFreshInstance)
{
    BrisquelAudioProcessor source;
    setPlain (source, "threshold", -33.3f);
    setPlain (source, "ratio", 7.5f);
    setPlain (source, "lookAhead", 12.0f);
    setPlain (source, "detectorMode", 1.0f);
    setPlain (source, "muteBand4", 1.0f);
    source.uiScaleChoiceId = 4;
    const auto block = stateOf (source);

    BrisquelAudioProcessor target;
    target.prepareToPlay (48000.0, 512);
    target.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (allValues (target), allValues (source));
    // The restore sets both the atomic member the editor reads and the property on the live tree.
    EXPECT_EQ (target.uiScaleChoiceId.load(), 4);
    EXPECT_EQ ((int) target.parameters.state.getProperty ("uiScaleChoiceId"), 4);
}

// Sessions and presets hold these bytes: the same settings must keep giving them, to the byte. The
// digests were taken from blocks saved when the format was settled.
TEST (BrisquelState, SameSettingsSaveTheSameBytes)
{
    using vyk::test::digestOf;
    // Runs 2048 samples of fixed noise through the processor, so the state is saved after audio
    // has run, not only right after construction.
    auto run = [] (BrisquelAudioProcessor& proc) {
        juce::AudioBuffer<float> buffer (2, 2048);
        fillNoise (buffer, 0.5f, 7);
        processInBlocks (proc, buffer, 512);
    };

    // Defaults, after a few blocks.
    BrisquelAudioProcessor proc;
    proc.prepareToPlay (48000.0, 512);
    run (proc);
    const auto defaults = stateOf (proc);
    // The expected size and digest are fixed reference values: any change to the saved format, the
    // attribute order or the number formatting breaks them.
    EXPECT_EQ (defaults.getSize(), 940u);
    EXPECT_EQ (digestOf (defaults), 0x560f0a0cfbe22db6ull);

    // Every parameter away from its default (values off the parameters' steps too), a band muted from
    // the editor, and a scale choice.
    const std::pair<const char*, float> edits[] = {
        { "threshold", -41.37f }, { "knee", 7.25f }, { "ratio", 2.345f }, { "makeup", 3.3f },
        { "tilt", 1.9f }, { "attack", 0.7f }, { "hold", 33.0f }, { "release", 777.7f },
        { "channelLink", 45.0f }, { "lookAhead", 12.5f }, { "lookAheadEnabled", 1.0f },
        { "detectorMode", 1.0f }, { "attackMode", 1.0f }, { "curveMode", 0.0f },
        { "muteBand1", 1.0f }, { "muteBand10", 1.0f },
    };
    // setPlain sets values in each parameter's own units; the off-step values here check that
    // saving does not round them differently.
    for (auto [id, value] : edits)
        setPlain (proc, id, value);
    // The index is 0-based, so this mutes muteBand6, which the edits list does not touch.
    proc.toggleBandMute (5);
    proc.uiScaleChoiceId = 5;
    run (proc);
    const auto edited = stateOf (proc);
    EXPECT_EQ (edited.getSize(), 1011u);
    EXPECT_EQ (digestOf (edited), 0xda136e7f6dc3d78cull);

    // A block restored with its root in another letter case, an entry that is not a number, an unknown
    // entry and a scale choice out of range, saved again.
    const auto block = envelope ("<parameters uiScaleChoiceId=\"12\" extra=\"kept\"><PARAM id=\"threshold\" value=\"-7.77\"/>"
                                 "<PARAM id=\"ratio\" value=\"nan\"/><PARAM id=\"curveMode\" value=\"0\"/>"
                                 "<PARAM id=\"muteBand3\" value=\"1\"/><PARAM id=\"unknown\" value=\"2\"/></parameters>");
    BrisquelAudioProcessor restored;
    restored.prepareToPlay (48000.0, 512);
    restored.setStateInformation (block.getData(), (int) block.getSize());
    run (restored);
    const auto again = stateOf (restored);
    // This digest covers what the restore did with each odd entry: the lowercase root, the nan
    // ratio, the unknown id and the out-of-range scale choice of 12.
    EXPECT_EQ (again.getSize(), 735u);
    EXPECT_EQ (digestOf (again), 0xc748b5a46b99b576ull);
}

// Each case starts from a scale choice of 2 on both the atomic member and the tree, and checks
// what a restore leaves behind.
TEST (BrisquelState, RootTagAndScaleChoiceRules)
{
    struct Case { juce::String xml; bool replaces; int choice; };
    // The root tag is matched in any letter case. A missing, zero, negative or non-numeric choice
    // gives 1, and 9 is clamped to 6. A SETTINGS root is refused as a whole, so threshold keeps
    // its default of -18 and the choice stays 2.
    const Case cases[] = {
        { "<parameters uiScaleChoiceId=\"3\"><PARAM id=\"threshold\" value=\"-40\"/></parameters>", true, 3 },
        { "<Parameters><PARAM id=\"threshold\" value=\"-40\"/></Parameters>", true, 1 },
        { "<PARAMETERS uiScaleChoiceId=\"9\"><PARAM id=\"threshold\" value=\"-40\"/></PARAMETERS>", true, 6 },
        { "<PARAMETERS uiScaleChoiceId=\"0\"><PARAM id=\"threshold\" value=\"-40\"/></PARAMETERS>", true, 1 },
        { "<PARAMETERS uiScaleChoiceId=\"-3\"><PARAM id=\"threshold\" value=\"-40\"/></PARAMETERS>", true, 1 },
        { "<PARAMETERS uiScaleChoiceId=\"big\"><PARAM id=\"threshold\" value=\"-40\"/></PARAMETERS>", true, 1 },
        { "<SETTINGS uiScaleChoiceId=\"5\"><PARAM id=\"threshold\" value=\"-40\"/></SETTINGS>", false, 2 },
    };
    for (const auto& c : cases)
    {
        BrisquelAudioProcessor proc;
        proc.uiScaleChoiceId = 2;
        // The property is set by hand so that the refused case can show that a rejected block
        // leaves it unchanged.
        proc.parameters.state.setProperty ("uiScaleChoiceId", 2, nullptr);
        const auto block = envelope (c.xml);
        proc.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_FLOAT_EQ (plainValue (proc, "threshold"), c.replaces ? -40.0f : -18.0f) << c.xml;
        EXPECT_EQ (proc.uiScaleChoiceId.load(), c.choice) << c.xml;
        EXPECT_EQ ((int) proc.parameters.state.getProperty ("uiScaleChoiceId"), c.choice) << c.xml;

        // Whatever the letter case of the restored root, the tree and the next saved block keep
        // the tree type.
        EXPECT_EQ (proc.parameters.state.getType().toString(), "PARAMETERS") << c.xml;
        const auto saved = stateOf (proc);
        auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "PARAMETERS") << c.xml;
    }
}

// Blocks that cannot be read must leave every parameter, the scale choice and the live tree as
// they were.
TEST (BrisquelState, BrokenBlocksChangeNothing)
{
    BrisquelAudioProcessor proc;
    proc.prepareToPlay (48000.0, 512);
    setPlain (proc, "threshold", -30.0f);
    setPlain (proc, "knee", 6.0f);
    proc.uiScaleChoiceId = 3;
    const auto good = stateOf (proc);
    const auto before = allValues (proc);

    std::vector<juce::MemoryBlock> broken;
    // The broken inputs are an empty block, the first half of a valid block, only its first 6
    // bytes, and 2048 seeded random bytes.
    broken.emplace_back();
    broken.emplace_back (good.getData(), good.getSize() / 2);
    // Six bytes is shorter than the 8 that a valid block was shown to exceed above.
    broken.emplace_back (good.getData(), 6);
    juce::MemoryBlock garbage (2048);
    juce::Random random (3);
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = (char) random.nextInt (256);
    broken.push_back (garbage);

    for (auto& block : broken)
    {
        proc.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (allValues (proc), before);
        // The choice the editor made stays, and the live tree is not written.
        EXPECT_EQ (proc.uiScaleChoiceId.load(), 3);
        // getStateInformation ran before this loop without writing the property, and a refused
        // block must not add it either.
        EXPECT_FALSE (proc.parameters.state.hasProperty ("uiScaleChoiceId"));
    }
    // A null pointer with a non-zero size must also be refused without reading memory.
    proc.setStateInformation (nullptr, 100);
    EXPECT_EQ (allValues (proc), before);
}

// Threshold (nan) and knee (inf) keep their current values, and ratio (1e99) keeps its default of
// 4 rather than being clamped to 20. For the duplicated makeup entry the test only requires a
// finite result.
TEST (BrisquelState, ValuesThatAreNotNumbersKeepTheParameter)
{
    BrisquelAudioProcessor proc;
    proc.prepareToPlay (48000.0, 512);
    setPlain (proc, "threshold", -30.0f);
    const auto block = envelope ("<PARAMETERS><PARAM id=\"threshold\" value=\"nan\"/><PARAM id=\"knee\" value=\"inf\"/>"
                                 "<PARAM id=\"ratio\" value=\"1e99\"/><PARAM id=\"makeup\" value=\"12\"/>"
                                 "<PARAM id=\"makeup\" value=\"-nan\"/></PARAMETERS>");
    proc.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ (plainValue (proc, "threshold"), -30.0f);
    EXPECT_FLOAT_EQ (plainValue (proc, "knee"), 0.0f);
    EXPECT_FLOAT_EQ (plainValue (proc, "ratio"), 4.0f);
    EXPECT_TRUE (std::isfinite (plainValue (proc, "makeup")));

    juce::AudioBuffer<float> buffer (2, 2048);
    fillNoise (buffer, 0.5f, 1);
    // Audio run after the restore must stay finite, so no non-number reached the working values.
    processInBlocks (proc, buffer, 512);
    EXPECT_TRUE (vyk::test::allFinite (buffer));
}

// A restore while the audio thread runs: the filters keep their coefficients, the latency is reported
// at once, and the audio thread picks up the new look-ahead itself.
TEST (BrisquelState, RestoreLeavesTheRunningStateAlone)
{
    BrisquelAudioProcessor proc;
    proc.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 4096);
    fillNoise (buffer, 0.5f, 2);
    processInBlocks (proc, buffer, 512);
    // Band 3's low-pass coefficients after warm-up are the reference for checking that the restore
    // does not touch them.
    const auto low = proc.getDynamics().getLowPassCoefficients (3);

    BrisquelAudioProcessor other;
    setPlain (other, "lookAheadEnabled", 1.0f);
    setPlain (other, "lookAhead", 10.0f);
    const auto block = stateOf (other);
    proc.setStateInformation (block.getData(), (int) block.getSize());

    // 1140 is the 660 samples of base latency plus 10 ms of look-ahead at 48 kHz (480 samples),
    // reported as soon as the restore returns.
    EXPECT_EQ (proc.getLatencySamples(), 1140);
    EXPECT_EQ (proc.getDynamics().getCurrentDelay(), 0);  // not touched from this thread
    EXPECT_EQ (proc.getDynamics().getLowPassCoefficients (3).b0, low.b0);
    EXPECT_EQ (proc.getDynamics().getLowPassCoefficients (3).a1, low.a1);

    // The audio thread applies the new look-ahead at its next block, which moves the delay to 480.
    processInBlocks (proc, buffer, 512);
    EXPECT_EQ (proc.getDynamics().getCurrentDelay(), 480);
    EXPECT_EQ (proc.getLatencySamples(), 1140);
}

// Stress test: 300 restores alternate between the default state and one with 300 ms of look-ahead
// and RMS detection while a second thread runs blocks without pause; only finite output is
// required.
TEST (BrisquelState, RestoresWhileAudioRuns)
{
    BrisquelAudioProcessor proc;
    proc.prepareToPlay (48000.0, 256);

    BrisquelAudioProcessor a, b;
    setPlain (b, "lookAheadEnabled", 1.0f);
    setPlain (b, "lookAhead", 300.0f);
    setPlain (b, "detectorMode", 1.0f);
    const juce::MemoryBlock states[] = { stateOf (a), stateOf (b) };

    std::atomic<bool> stop { false };
    std::atomic<bool> finite { true };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        int k = 0;
        while (! stop.load())
        {
            // A new seed for each block keeps the input changing, so a broken sample would show in
            // the output check.
            fillNoise (buffer, 0.7f, ++k);
            proc.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        finite = false;
        }
    });
    for (int i = 0; i < 300; ++i)
    {
        const auto& s = states[i % 2];
        proc.setStateInformation (s.getData(), (int) s.getSize());
    }
    stop = true;
    audio.join();
    EXPECT_TRUE (finite.load());
}

// Latency right after prepareToPlay must already match what processing reports: 660 at 48 kHz, 607
// at 44.1 kHz and 1320 at 96 kHz. A rate of 0 gives the 48 kHz figure, and look-ahead adds 480 for
// 10 ms or 48000 for 1000 ms.
TEST (BrisquelProcessor, LatencyRightAfterPreparation)
{
    struct Case { double rate; bool lookAhead; float ms; int latency; };
    for (const auto& c : { Case { 48000.0, false, 0, 660 }, Case { 44100.0, false, 0, 607 }, Case { 96000.0, false, 0, 1320 },
                           Case { 0.0, false, 0, 660 }, Case { 48000.0, true, 10, 1140 }, Case { 48000.0, true, 1000, 48660 } })
    {
        BrisquelAudioProcessor proc;
        setPlain (proc, "lookAheadEnabled", c.lookAhead ? 1.0f : 0.0f);
        setPlain (proc, "lookAhead", c.ms);
        proc.prepareToPlay (c.rate, 512);
        EXPECT_EQ (proc.getLatencySamples(), c.latency) << c.rate;
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        processInBlocks (proc, buffer, 512);
        EXPECT_EQ (proc.getLatencySamples(), c.latency) << c.rate;
    }

    BrisquelAudioProcessor proc;
    proc.prepareToPlay (48000.0, 512);
    // The look-ahead line holds 48001 samples, one more than the 48000 that the 1000 ms maximum
    // needs at 48 kHz.
    EXPECT_EQ (proc.getDynamics().getLookAheadCapacity(), 48001);
    EXPECT_EQ (proc.getDynamics().getBandDelayCapacity(), 2404);
    EXPECT_EQ (proc.getBypassCapacity(), 50925);
    // With a block size of 0 the bypass capacity is the sum of those lines plus 1 and 8, that is
    // 50414. The 512-sample figure of 50925 is 511 larger.
    proc.prepareToPlay (48000.0, 0);
    EXPECT_EQ (proc.getBypassCapacity(), 1 + 48001 + 2404 + 8);
}

// A host can write a value that is not a number into a parameter: the processing keeps the value it
// works with, not the parameter's default.
TEST (BrisquelProcessor, ParameterValuesThatAreNotNumbersKeepTheWorkingValue)
{
    // The same checks run for NaN and for infinity written straight into the atomic parameter
    // values, bypassing the parameter's range.
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        // A value and a switch: the look-ahead stays where it was (the defaults have none).
        BrisquelAudioProcessor proc;
        setPlain (proc, "lookAheadEnabled", 1.0f);
        setPlain (proc, "lookAhead", 10.0f);
        proc.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> buffer (2, 1024);
        fillNoise (buffer, 0.5f, 3);
        processInBlocks (proc, buffer, 512);
        ASSERT_EQ (proc.getDynamics().getCurrentDelay(), 480);
        // Both look-ahead parameters are spoilt at once, so neither the amount nor the on/off
        // switch may fall back to its default of no look-ahead.
        proc.parameters.getRawParameterValue ("lookAhead")->store (bad);
        proc.parameters.getRawParameterValue ("lookAheadEnabled")->store (bad);
        processInBlocks (proc, buffer, 512);
        EXPECT_EQ (proc.getDynamics().getCurrentDelay(), 480) << bad;

        // A choice: the detector stays on RMS (the default is Peak, which sounds otherwise).
        BrisquelAudioProcessor rms, spoilt, peak;
        // rms and spoilt both use RMS detection until spoilt's choice is made a non-number. peak
        // keeps the default detector, to show that a fallback to the default would change the
        // output.
        for (auto* p : { &rms, &spoilt })
            setPlain (*p, "detectorMode", 1.0f);
        juce::AudioBuffer<float> outputs[3];
        BrisquelAudioProcessor* procs[] = { &rms, &spoilt, &peak };
        for (int k = 0; k < 3; ++k)
        {
            procs[k]->prepareToPlay (48000.0, 512);
            outputs[k].setSize (2, 2048);
            fillNoise (outputs[k], 0.5f, 4);
            processInBlocks (*procs[k], outputs[k], 512);
        }
        spoilt.parameters.getRawParameterValue ("detectorMode")->store (bad);
        for (int k = 0; k < 3; ++k)
        {
            fillNoise (outputs[k], 0.5f, 5);
            processInBlocks (*procs[k], outputs[k], 512);
        }
        // Bitwise equality with the RMS instance shows that spoilt kept RMS detection after its
        // value became a non-number.
        EXPECT_TRUE (sameSamples (outputs[1], outputs[0])) << bad;
        EXPECT_FALSE (sameSamples (outputs[2], outputs[0])) << bad;
    }
}

// LatencyReportWatch records which thread each latency report comes from. Exactly one report must
// come from the test thread, which acts as the message thread, and none from the audio thread.
TEST (BrisquelProcessor, TheAudioThreadLeavesTheLatencyReportToTheMessageThread)
{
    // The host's automation of the look-ahead arrives on the audio thread, which takes it at its
    // next block, processed or bypassed: the new latency reaches the host from the message thread.
    for (const bool bypassed : { false, true })
    {
        BrisquelAudioProcessor proc;
        proc.prepareToPlay (48000.0, 512);
        vyk::test::LatencyReportWatch watch (proc);
        // Written by the audio thread before anything else and read only after join, so the test
        // thread sees the id it set.
        juce::Thread::ThreadID audioThread {};
        std::thread audio ([&] {
            audioThread = juce::Thread::getCurrentThreadId();
            // The look-ahead is changed from the audio thread itself, in the same way as host
            // automation arriving there.
            setPlain (proc, "lookAheadEnabled", 1.0f);
            setPlain (proc, "lookAhead", 10.0f);
            juce::AudioBuffer<float> buffer (2, 512);
            buffer.clear();
            processInBlocks (proc, buffer, 512, bypassed);
        });
        audio.join();
        EXPECT_EQ (proc.getDynamics().getCurrentDelay(), 480) << bypassed;
        EXPECT_TRUE (vyk::test::latencyArrives (proc, 1140)) << bypassed;
        EXPECT_EQ (watch.reportsFrom (audioThread), 0) << bypassed;
        EXPECT_EQ (watch.reportsFrom (juce::Thread::getCurrentThreadId()), 1) << bypassed;
    }
}

// Before prepareToPlay both the processed and the bypassed paths write silence.
TEST (BrisquelProcessor, BlocksBeforePreparationAreHarmless)
{
    BrisquelAudioProcessor proc;
    juce::AudioBuffer<float> buffer (2, 512);
    fillNoise (buffer, 0.5f, 4);
    juce::MidiBuffer midi;
    proc.processBlock (buffer, midi);
    // getMagnitude with a start and length covers all channels, so both channels must be silent.
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
    fillNoise (buffer, 0.5f, 5);
    proc.processBlockBypassed (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (proc.getLatencySamples(), 660);  // the default rate's, known before preparation
}

// With two inputs and one output, the output channel carries processed audio and the second buffer
// channel, which has no output, is zeroed.
TEST (BrisquelProcessor, ExtraChannelsAreCleared)
{
    BrisquelAudioProcessor proc;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (proc.setBusesLayout (layout));
    proc.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 1024);
    fillNoise (buffer, 0.5f, 6);
    processInBlocks (proc, buffer, 512);
    EXPECT_GT (buffer.getMagnitude (0, 0, 1024), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (1, 0, 1024), 0.0f);
}

// Gain-reduction meters are published only while meteringEnabled is set, and hold their last
// values when it is cleared.
TEST (BrisquelProcessor, MetersArePublishedOnlyWhileMetering)
{
    BrisquelAudioProcessor proc;
    proc.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 24000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, 0.316f * (float) std::sin (2.0 * M_PI * 905.0 * i / 48000.0));

    juce::AudioBuffer<float> copy (buffer);
    processInBlocks (proc, copy, 512);
    // The first pass runs with metering off, so the meter is still at its starting 0 even though
    // the band is compressing.
    EXPECT_EQ (proc.bandGainReductionDb[5][0].load(), 0.0f);

    proc.meteringEnabled = true;
    copy.makeCopyOf (buffer);
    processInBlocks (proc, copy, 512);
    EXPECT_GT (proc.bandGainReductionDb[5][0].load(), 3.0f);
    EXPECT_GT (proc.bandGainReductionDb[5][1].load(), 3.0f);
    EXPECT_LT (proc.bandGainReductionDb[2][0].load(), 0.05f);
    EXPECT_EQ (proc.activeBandCount.load(), 10);

    // With the editor gone the meters keep their last values.
    proc.meteringEnabled = false;
    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    processInBlocks (proc, silence, 512);
    EXPECT_GT (proc.bandGainReductionDb[5][0].load(), 3.0f);

    // Once every channel settled in silence, the meters read 0.
    proc.meteringEnabled = true;
    // Four seconds of silence give every band time to release fully, so each meter reads exactly
    // 0.
    juce::AudioBuffer<float> longSilence (2, 48000 * 4);
    longSilence.clear();
    processInBlocks (proc, longSilence, 512);
    for (int b = 0; b < 10; ++b)
        EXPECT_EQ (proc.bandGainReductionDb[(size_t) b][0].load(), 0.0f) << b;
}

// A single NaN in either channel zeroes the whole block on every channel, and normal processing
// resumes at the next block.
TEST (BrisquelProcessor, NonFiniteSampleSilencesTheBlock)
{
    for (int channel : { 0, 1 })
    {
        BrisquelAudioProcessor proc;
        proc.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> buffer (2, 2048);
        fillNoise (buffer, 0.5f, 7);
        processInBlocks (proc, buffer, 512);

        juce::AudioBuffer<float> bad (2, 512);
        fillNoise (bad, 0.5f, 8);
        bad.setSample (channel, 100, std::nanf (""));
        processInBlocks (proc, bad, 512);
        EXPECT_EQ (bad.getMagnitude (0, 512), 0.0f);

        fillNoise (buffer, 0.5f, 9);
        processInBlocks (proc, buffer, 512);
        // Output above 0.01 shows that the NaN did not leave state behind that keeps the processor
        // silent.
        EXPECT_GT (buffer.getMagnitude (0, 2048), 0.01f);
    }
}

TEST (BrisquelProcessor, ToggleBandMute)
{
    BrisquelAudioProcessor proc;
    proc.prepareToPlay (48000.0, 512);

    // Counts gesture begin and end notifications, so the test can check that each toggle wraps its
    // change in one gesture.
    struct Listener : juce::AudioProcessorListener
    {
        int begins = 0, ends = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }
    } listener;
    proc.addListener (&listener);

    proc.toggleBandMute (0);
    EXPECT_EQ (plainValue (proc, "muteBand1"), 1.0f);
    // mutePreview stays off when a band is muted; it is set only when a band is unmuted.
    EXPECT_FALSE (proc.mutePreview[0].load());
    EXPECT_EQ (listener.begins, 1);
    EXPECT_EQ (listener.ends, 1);

    proc.toggleBandMute (0);
    EXPECT_EQ (plainValue (proc, "muteBand1"), 0.0f);
    // Set when a band is unmuted and cleared by the next processed block, which takes its snapshot
    // of the mutes.
    EXPECT_TRUE (proc.mutePreview[0].load());  // until the next block's snapshot
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    processInBlocks (proc, buffer, 512);
    EXPECT_FALSE (proc.mutePreview[0].load());

    const auto before = allValues (proc);
    // Indices outside 0 to 9 change no parameter and start no gesture, so begins stays at 2.
    proc.toggleBandMute (10);
    proc.toggleBandMute (-1);
    EXPECT_EQ (allValues (proc), before);
    EXPECT_EQ (listener.begins, 2);
    proc.removeListener (&listener);
}

// A mute that is not a number leaves the band as the processing had it: the toggle flips that.
TEST (BrisquelProcessor, ToggleBandMuteFlipsTheMuteBeingProcessed)
{
    BrisquelAudioProcessor proc;
    proc.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    for (const bool mutedBefore : { true, false })
    {
        setPlain (proc, "muteBand2", mutedBefore ? 1.0f : 0.0f);
        buffer.clear();
        processInBlocks (proc, buffer, 512);
        // A NaN sent through the host path; the processing keeps the mute state it had, and the
        // toggle flips that state.
        proc.parameters.getParameter ("muteBand2")->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
        processInBlocks (proc, buffer, 512);

        proc.toggleBandMute (1);
        // The new value is the opposite of the processed state, not of the NaN now held by the
        // parameter.
        EXPECT_EQ (plainValue (proc, "muteBand2"), mutedBefore ? 0.0f : 1.0f) << mutedBefore;
        // mutePreview is set only when the toggle unmutes, which is the case whose previous state
        // was muted.
        EXPECT_EQ (proc.mutePreview[1].load(), mutedBefore) << mutedBefore;
    }
}

// Bypass outputs the dry input delayed by the reported latency, so a host sees the same timing
// whether the plug-in is bypassed or not.
TEST (BrisquelBypass, DrySignalDelayedByTheLatency)
{
    BrisquelAudioProcessor proc;
    proc.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> warm (2, 4096);
    fillNoise (warm, 0.5f, 10);
    processInBlocks (proc, warm, 512);

    // Metering is on during bypass, yet band 5 must still read 0 afterwards, so the bypassed path
    // does not publish meters.
    proc.meteringEnabled = true;
    juce::AudioBuffer<float> input (2, 8192);
    fillNoise (input, 0.5f, 11);
    juce::AudioBuffer<float> output (input);
    processInBlocks (proc, output, 512, true);
    const int d = proc.getLatencySamples();
    ASSERT_EQ (d, 660);
    for (int c = 0; c < 2; ++c)
    {
        // The first 660 output samples come from the dry line, which was empty because this
        // processor had not been bypassed before.
        for (int i = 0; i < d; ++i)
            ASSERT_EQ (output.getSample (c, i), 0.0f);
        for (int i = d; i < 8192; ++i)
            ASSERT_EQ (output.getSample (c, i), input.getSample (c, i - d));
    }
    EXPECT_EQ (proc.bandGainReductionDb[5][0].load(), 0.0f);

    // The look-ahead changes while bypassed: the delay follows at the next bypassed block.
    setPlain (proc, "lookAheadEnabled", 1.0f);
    setPlain (proc, "lookAhead", 10.0f);
    // 60000 samples exceed the bypass capacity of 50925, so the write position wraps around the
    // line at least once.
    juce::AudioBuffer<float> more (2, 60000);  // longer than the dry line, so that it wraps
    fillNoise (more, 0.5f, 12);
    processInBlocks (proc, more, 512, true);
    EXPECT_TRUE (vyk::test::latencyArrives (proc, 1140));

    // A value that is not a number silences its block; the dry path restarts from silence.
    juce::AudioBuffer<float> bad (2, 512);
    fillNoise (bad, 0.5f, 13);
    bad.setSample (1, 10, INFINITY);
    // An infinite sample in channel 1 zeroes both channels of the block on the bypassed path as
    // well.
    processInBlocks (proc, bad, 512, true);
    EXPECT_EQ (bad.getMagnitude (0, 512), 0.0f);

    juce::AudioBuffer<float> again (2, 4096);
    fillNoise (again, 0.5f, 14);
    juce::AudioBuffer<float> out (again);
    processInBlocks (proc, out, 512, true);
    // After the bad block the dry line restarts from silence, so the first 1140 samples are zero,
    // the latency now that 10 ms of look-ahead is on.
    for (int i = 0; i < 1140; ++i)
        ASSERT_EQ (out.getSample (0, i), 0.0f);
    for (int i = 1140; i < 4096; ++i)
        ASSERT_EQ (out.getSample (0, i), again.getSample (0, i - 1140));

    // Leaving bypass: the compressor restarts from its cleared lines.
    juce::AudioBuffer<float> resumed (2, 4096);
    fillNoise (resumed, 0.5f, 15);
    // Back on the processed path after bypass, output must be finite and non-silent once the
    // 1140-sample latency has passed.
    processInBlocks (proc, resumed, 512);
    EXPECT_TRUE (std::isfinite (resumed.getMagnitude (0, 4096)));
    EXPECT_GT (resumed.getMagnitude (0, 1140, 4096 - 1140), 0.01f);
}
