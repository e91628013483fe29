/*
 * Tests ZandrelAudioProcessor directly, with no host or bundle. It covers the layout rule,
 * parameter ids and order, unusable sample rates, and clearing of channels that lose their output.
 * It also checks the gain reductions published for the UI and raw parameter values that are NaN.
 * Local helpers build bus layouts and seeded noise, and each test makes its own processor.
 */
#include "PluginProcessor.h"
#include "BufferChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using Layout = juce::AudioProcessor::BusesLayout;

juce::AudioChannelSet setOf (int n)
{
    // A count of zero or less gives a disabled set, so layout (2, 0) has a disabled output bus.
    return n <= 0 ? juce::AudioChannelSet::disabled() : juce::AudioChannelSet::discreteChannels (n);
}

// second defaults to -1, meaning no second input bus; 0 adds a disabled one.
Layout layout (int in, int out, int second = -1)
{
    Layout l;
    l.inputBuses.add (setOf (in));
    if (second >= 0)
        l.inputBuses.add (setOf (second));
    l.outputBuses.add (setOf (out));
    return l;
}

void fillNoise (juce::AudioBuffer<float>& b, float amplitude, int seed)
{
    juce::Random r (seed);
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, amplitude * (2.0f * r.nextFloat() - 1.0f));
}
} // namespace

TEST (ZandrelProcessor, LayoutRuleCountsChannels)
{
    ZandrelAudioProcessor p;
    struct Case { Layout l; bool ok; };
    // The rule these cases show: 1 to 64 channels, no more outputs than inputs, and an optional
    // second input of at most 2 channels.
    const Case cases[] = {
        { layout (1, 1), true },   { layout (64, 64), true }, { layout (8, 4), true },  { layout (64, 1), true },
        { layout (65, 65), false }, { layout (65, 64), false }, { layout (64, 65), false },
        { layout (4, 8), false },  { layout (2, 0), false },  { layout (0, 0), false },
        { layout (8, 8, 2), true }, { layout (8, 8, 1), true }, { layout (8, 8, 3), false }, { layout (8, 8, 64), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (p.isBusesLayoutSupported (c.l), c.ok)
            << c.l.getMainInputChannels() << " in, " << c.l.getMainOutputChannels() << " out, "
            << c.l.inputBuses.size() << " input buses";

    // Named sets count by their size alone.
    Layout named;
    named.inputBuses.add (juce::AudioChannelSet::create7point1());
    named.outputBuses.add (juce::AudioChannelSet::create5point1());
    // 7.1 has 8 channels and 5.1 has 6, so this passes as 8 in and 6 out.
    EXPECT_TRUE (p.isBusesLayoutSupported (named));
}

TEST (ZandrelProcessor, ParameterIdsAndNames)
{
    // Takes a zero-based index and gives a one-based, two-digit id.
    EXPECT_EQ (ZandrelAudioProcessor::makeWeightParamId (0), "weight01");
    EXPECT_EQ (ZandrelAudioProcessor::makeWeightParamId (9), "weight10");
    EXPECT_EQ (ZandrelAudioProcessor::makeWeightParamId (63), "weight64");

    ZandrelAudioProcessor p;
    ASSERT_EQ (p.getParameters().size(), 70);
    // Index 6 is weight07, so the weights come first in the parameter list.
    auto* w7 = dynamic_cast<juce::AudioProcessorParameterWithID*> (p.getParameters()[6]);
    ASSERT_NE (w7, nullptr);
    EXPECT_EQ (w7->paramID, "weight07");
    EXPECT_EQ (w7->getName (100), "Weight 7");
}

TEST (ZandrelProcessor, PreparationTakesOnlyUsableRates)
{
    ZandrelAudioProcessor p;
    const double rates[][2] = { { 44100.0, 44100.0 },
                                { 0.0, 48000.0 },
                                { 1.0, 48000.0 },
                                { -96000.0, 48000.0 },
                                { std::numeric_limits<double>::quiet_NaN(), 48000.0 },
                                { std::numeric_limits<double>::infinity(), 48000.0 },
                                { 1.0e300, 48000.0 } };
    for (const auto& r : rates)
    {
        p.prepareToPlay (r[0], 512);
        // Every unusable rate falls back to 48000 rather than keeping the 44100 set just before.
        EXPECT_EQ (p.getProcessingSampleRate(), r[1]) << r[0];
    }
}

TEST (ZandrelProcessor, SurplusChannelsClearedAndTheirReductionsZeroed)
{
    ZandrelAudioProcessor p;
    ASSERT_TRUE (p.setBusesLayout (layout (8, 8)));
    p.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;

    // Channel 0 loud, the rest quiet: channels 1 to 7 are attenuated.
    juce::AudioBuffer<float> buffer (8, 512);
    // 40 blocks, about 427 ms, with channel 0 at 0.5 against 0.01 elsewhere; grDbForUi holds
    // reductions as positive dB.
    for (int i = 0; i < 40; ++i)
    {
        fillNoise (buffer, 0.01f, i);
        buffer.applyGain (0, 0, 512, 50.0f);
        p.processBlock (buffer, midi);
    }
    for (int k = 1; k < 8; ++k)
        EXPECT_GT (p.grDbForUi[(size_t) k].load(), 1.0f) << k;

    // Copies the mixer state before the layout change, for comparing detector and hold state
    // afterwards.
    const auto before = p.getMixer();
    // Shrinks to four outputs without a new prepareToPlay; the next block alone must clear
    // channels 4 to 7.
    ASSERT_TRUE (p.setBusesLayout (layout (8, 4)));
    fillNoise (buffer, 0.5f, 7);
    p.processBlock (buffer, midi);
    for (int k = 4; k < 8; ++k)
    {
        EXPECT_EQ (buffer.getMagnitude (k, 0, 512), 0.0f) << k;
        // Attenuation dropped; detector and hold kept for when the channel comes back.
        EXPECT_EQ (p.getMixer().grDb[(size_t) k], 0.0f) << k;
        EXPECT_EQ (p.getMixer().meanSquare[(size_t) k], before.meanSquare[(size_t) k]) << k;
        EXPECT_EQ (p.getMixer().peakEnv[(size_t) k], before.peakEnv[(size_t) k]) << k;
        EXPECT_EQ (p.getMixer().holdCounter[(size_t) k], before.holdCounter[(size_t) k]) << k;
    }
    for (int k = 4; k < 64; ++k)
        EXPECT_EQ (p.grDbForUi[(size_t) k].load(), 0.0f) << k;
    // Channel 1 still has an output, so it keeps its reduction.
    EXPECT_GT (p.grDbForUi[1].load(), 0.0f);

    // A block of no samples republishes what is there.
    p.grDbForUi[1].store (-1.0f);
    juce::AudioBuffer<float> empty (8, 0);
    p.processBlock (empty, midi);
    EXPECT_EQ (p.grDbForUi[1].load(), p.getMixer().grDb[1]);

    // A new prepareToPlay must zero every published reduction.
    p.prepareToPlay (48000.0, 512);
    for (auto& gr : p.grDbForUi)
        EXPECT_EQ (gr.load(), 0.0f);
}

TEST (ZandrelProcessor, RawValuesThatAreNotNumbersDoNotReachTheAudio)
{
    ZandrelAudioProcessor p;
    ASSERT_TRUE (p.setBusesLayout (layout (2, 2)));
    p.prepareToPlay (48000.0, 512);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Writes NaN straight into the raw values, past the parameters' ranges.
    for (const char* id : { "toleranceDb", "grMaxDb", "detectorMode", "attackMs", "holdMs", "releaseMs", "weight02" })
        p.apvts.getRawParameterValue (id)->store (nan);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // 400 blocks, about 4.3 s, with channel 1 at 0.01 of channel 0's level, 40 dB down.
    for (int i = 0; i < 400; ++i)
    {
        fillNoise (buffer, 0.5f, i);
        buffer.applyGain (1, 0, 512, 0.01f);
        p.processBlock (buffer, midi);
    }
    ASSERT_TRUE (vyk::test::allFinite (buffer));
    // Defaults stand in: the quiet channel settles at 24 dB of attenuation.
    EXPECT_NEAR (p.grDbForUi[1].load(), 24.0f, 0.01f);
    // The loud channel must stay unattenuated.
    EXPECT_EQ (p.grDbForUi[0].load(), 0.0f);
}
