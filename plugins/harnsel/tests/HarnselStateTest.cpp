/*
 * Unit tests of HarnselAudioProcessor used directly, without a host: bus layouts, clearing of
 * channels it does not process, processing before preparation, and mainly how setStateInformation
 * and getStateInformation treat saved state. Restores go through small helpers that wrap XML text
 * with JUCE's copyXmlToBinary. Checks read plain parameter values from the apvts and the atomic
 * uiScaleChoiceId member. The state tests cover missing, duplicate, non-finite, out-of-range and
 * unknown entries, other root tags, malformed, truncated and deeply nested blocks, round trips,
 * partial restores and byte-exact saved output.
 */
#include "PluginProcessor.h"
#include "BufferChecks.h"
#include "ParameterAccess.h"
#include "StateDigest.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock stateFromXml (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    if (auto xml = juce::parseXML (xmlText))
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

void restore (HarnselAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

float value (HarnselAudioProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

juce::String savedXml (HarnselAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    return xml != nullptr ? xml->toString (juce::XmlElement::TextFormat().singleLine()) : juce::String();
}
} // namespace

TEST (HarnselProcessor, HostFacingBasics)
{
    HarnselAudioProcessor p;
    EXPECT_EQ (p.getName(), "Harnsel");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getProgramName (0), "");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi() || p.producesMidi() || p.isMidiEffect());
    // The defaults read back as 125 Hz and 0 %.
    EXPECT_NEAR (value (p, "crossoverHz"), 125.0f, 1.0e-3f);
    EXPECT_EQ (value (p, "beamKiller"), 0.0f);
    auto* crossover = dynamic_cast<juce::AudioParameterFloat*> (p.apvts.getParameter ("crossoverHz"));
    ASSERT_NE (crossover, nullptr);
    // ln 0.5 / ln ((125 - 40) / (800 - 40)) = -0.693 / -2.191 = 0.3164, the skew that puts 125 Hz
    // at normalised 0.5.
    EXPECT_FLOAT_EQ (crossover->range.skew, 0.31640917f);
}

TEST (HarnselProcessor, LayoutsAreExactlyStereo)
{
    HarnselAudioProcessor p;
    using Set = juce::AudioChannelSet;
    auto layout = [] (Set in, Set out) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    // Only stereo in and stereo out is supported; mono, 5.1, and a disabled bus on either side are
    // refused.
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    for (auto& l : { layout (Set::mono(), Set::mono()), layout (Set::create5point1(), Set::create5point1()),
                     layout (Set::disabled(), Set::stereo()), layout (Set::stereo(), Set::disabled()) })
        EXPECT_FALSE (p.checkBusesLayoutSupported (l));
}

TEST (HarnselProcessor, ClearsWhatItDoesNotProcess)
{
    HarnselAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    juce::MidiBuffer midi;

    juce::AudioBuffer<float> mono (1, 64);
    // applyGain (0) zeroes the buffer before an impulse is placed at sample 3. A one-channel
    // buffer is not processed, so the whole channel must come back silent.
    mono.applyGain (0.0f);
    mono.setSample (0, 3, 1.0f);
    p.processBlock (mono, midi);
    EXPECT_EQ (mono.getMagnitude (0, 64), 0.0f);

    juce::AudioBuffer<float> four (4, 64);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 64; ++i)
            four.setSample (c, i, 0.25f);
    p.processBlock (four, midi);
    // With four channels the first stays non-zero after processing, while channels 2 and 3 are
    // cleared.
    EXPECT_GT (four.getMagnitude (0, 0, 64), 0.0f);
    EXPECT_EQ (four.getMagnitude (2, 0, 64), 0.0f);
    EXPECT_EQ (four.getMagnitude (3, 0, 64), 0.0f);
}

TEST (HarnselProcessor, BlockBeforePreparationIsHarmless)
{
    // A host that processes before preparing must get silence for silence on both feeds, not
    // filter state that was never set up.
    HarnselAudioProcessor p;
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 0, 256), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (1, 0, 256), 0.0f);
}

TEST (HarnselState, RestoredCrossoverIsSanitisedInEveryEntry)
{
    struct Case { const char* value; float expected; };
    // Missing, non-finite and overflowing values fall back to the 125 Hz default, finite values
    // outside 40 to 800 Hz clamp to the nearer end, and 300 Hz is kept. 1e300 gives the default
    // rather than 800, so it is handled like the non-finite values.
    const Case cases[] = { { nullptr, 125.0f }, { "inf", 125.0f }, { "nan", 125.0f }, { "-inf", 125.0f },
                           { "20", 40.0f },      { "5000", 800.0f }, { "300", 300.0f }, { "1e300", 125.0f } };
    for (auto& c : cases)
    {
        HarnselAudioProcessor p;
        const juce::String attr = c.value != nullptr ? juce::String (" value=\"") + c.value + "\"" : juce::String();
        // A duplicate entry carries the same bad value: whichever the framework takes must be safe.
        restore (p, stateFromXml ("<PARAMETERS><PARAM id=\"crossoverHz\"" + attr + "/><PARAM id=\"crossoverHz\"" + attr
                                  + "/><PARAM id=\"beamKiller\" value=\"40\"/></PARAMETERS>"));
        EXPECT_NEAR (value (p, "crossoverHz"), c.expected, 1.0e-3f) << (c.value ? c.value : "missing");
        // The beamKiller entry after the duplicates must still be read, and its value is taken as
        // plain percent.
        EXPECT_EQ (value (p, "beamKiller"), 40.0f);
    }
}

TEST (HarnselState, NonFiniteBeamReadsAsZero)
{
    for (const char* bad : { "nan", "inf", "-inf" })
    {
        HarnselAudioProcessor p;
        restore (p, stateFromXml (juce::String ("<PARAMETERS><PARAM id=\"beamKiller\" value=\"") + bad
                                  + "\"/></PARAMETERS>"));
        EXPECT_EQ (value (p, "beamKiller"), 0.0f) << bad;
        p.prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> buffer (2, 256);
        for (int i = 0; i < 256; ++i)
            buffer.setSample (0, i, 0.5f), buffer.setSample (1, i, -0.5f);
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        // ASSERT stops the loop at the first bad value that reaches the output.
        ASSERT_TRUE (vyk::test::allFinite (buffer));
    }
}

TEST (HarnselState, ProcessingModeEntriesAreDropped)
{
    HarnselAudioProcessor p;
    // processingMode entries on both sides of the crossover entry must not stop that entry from
    // being read, and saving writes none of them back.
    restore (p, stateFromXml ("<PARAMETERS><PARAM id=\"processingMode\" value=\"1\"/><PARAM id=\"crossoverHz\" "
                              "value=\"200\"/><PARAM id=\"processingMode\" value=\"2\"/></PARAMETERS>"));
    EXPECT_NEAR (value (p, "crossoverHz"), 200.0f, 1.0e-3f);
    EXPECT_FALSE (savedXml (p).contains ("processingMode"));
}

TEST (HarnselState, UiScaleChoice)
{
    HarnselAudioProcessor p;
    p.uiScaleChoiceId = 4;
    // The live tree's property does not matter: the processor's choice is saved.
    p.apvts.state.setProperty ("uiScaleChoiceId", 2, nullptr);
    EXPECT_TRUE (savedXml (p).contains ("uiScaleChoiceId=\"4\""));

    struct Case { const char* attribute; int expected; };
    // The cases run in order on the same processor. No attribute keeps the 4 set above, 0 and 9
    // clamp to 1 and 6, 3 is taken, and nan keeps the 3 from the case before, so reordering the
    // cases changes what they expect.
    const Case cases[] = { { "", 4 }, { " uiScaleChoiceId=\"0\"", 1 }, { " uiScaleChoiceId=\"9\"", 6 },
                           { " uiScaleChoiceId=\"3\"", 3 }, { " uiScaleChoiceId=\"nan\"", 3 } };
    for (auto& c : cases)
    {
        restore (p, stateFromXml (juce::String ("<PARAMETERS") + c.attribute + "/>"));
        EXPECT_EQ (p.uiScaleChoiceId.load(), c.expected) << c.attribute;
    }
}

TEST (HarnselState, AnyRootIsRestoredAndGarbageIgnored)
{
    HarnselAudioProcessor p;
    // A root tag other than PARAMETERS is still read.
    restore (p, stateFromXml ("<Other><PARAM id=\"crossoverHz\" value=\"400\"/></Other>"));
    EXPECT_NEAR (value (p, "crossoverHz"), 400.0f, 1.0e-3f);

    const char garbage[] = "VC2!\x20\0\0\0<PARAMETERS><PARAM id=";
    // sizeof includes the closing zero byte. This block starts like a saved one but its XML stops
    // inside a tag, and the null and three-byte blocks hold nothing usable; none of the three may
    // change the 400 Hz restored above.
    p.setStateInformation (garbage, (int) sizeof (garbage));
    p.setStateInformation (nullptr, 0);
    p.setStateInformation (garbage, 3);
    EXPECT_NEAR (value (p, "crossoverHz"), 400.0f, 1.0e-3f);
}

TEST (HarnselState, RoundTrip)
{
    HarnselAudioProcessor a;
    // setValueNotifyingHost takes normalised values.
    a.apvts.getParameter ("crossoverHz")->setValueNotifyingHost (0.8f);
    a.apvts.getParameter ("beamKiller")->setValueNotifyingHost (0.333f);
    a.uiScaleChoiceId = 5;
    juce::MemoryBlock block;
    a.getStateInformation (block);
    // More than 8 bytes, the header and length field, so the block also holds text; its first four
    // characters are the header the hand-built block below writes.
    ASSERT_GT (block.getSize(), 8u);
    EXPECT_EQ (juce::String (static_cast<const char*> (block.getData()), 4), "VC2!");

    HarnselAudioProcessor b;
    restore (b, block);
    // Plain values must survive the round trip exactly, not just within a tolerance.
    EXPECT_EQ (value (b, "crossoverHz"), value (a, "crossoverHz"));
    EXPECT_EQ (value (b, "beamKiller"), value (a, "beamKiller"));
    EXPECT_EQ (b.uiScaleChoiceId.load(), 5);
}

TEST (HarnselState, PartialStateKeepsUnnamedValuesThroughTheNextSave)
{
    HarnselAudioProcessor a;
    // 0.4 normalised is 40 % beam. The restore that follows names only the crossover, yet the beam
    // value must survive into the saved block and a second processor.
    a.apvts.getParameter ("beamKiller")->setValueNotifyingHost (0.4f);
    restore (a, stateFromXml ("<PARAMETERS><PARAM id=\"crossoverHz\" value=\"300\"/></PARAMETERS>"));
    juce::MemoryBlock block;
    a.getStateInformation (block);

    HarnselAudioProcessor b;
    restore (b, block);
    EXPECT_NEAR (value (b, "beamKiller"), value (a, "beamKiller"), 1.0e-4f);
    EXPECT_NEAR (value (b, "crossoverHz"), 300.0f, 1.0e-3f);
}

TEST (HarnselState, DeeplyNestedOrCutShortBlocksChangeNothing)
{
    HarnselAudioProcessor p;
    restore (p, stateFromXml ("<PARAMETERS><PARAM id=\"crossoverHz\" value=\"250\"/></PARAMETERS>"));

    // A hundred thousand nested elements would exhaust the stack of a recursive parser.
    juce::MemoryOutputStream text;
    // The text is later wrapped by hand in the layout copyXmlToBinary writes: the four-character
    // header, a 32-bit length counting the text plus its zero terminator, the text, then the zero
    // byte.
    text << "<PARAMETERS>";
    for (int i = 0; i < 100000; ++i)
        text << "<a>";
    juce::MemoryOutputStream deep;
    deep << "VC2!";
    deep.writeInt ((int) text.getDataSize() + 1);
    deep << text.getMemoryBlock();
    deep.writeByte (0);
    restore (p, deep.getMemoryBlock());

    // An envelope whose length claims more text than the block holds.
    auto good = stateFromXml ("<PARAMETERS><PARAM id=\"crossoverHz\" value=\"600\"/></PARAMETERS>");
    // Dropping the last 20 bytes leaves the length field claiming more text than follows.
    restore (p, juce::MemoryBlock (good.getData(), good.getSize() - 20));

    // Neither block may change the 250 Hz restored first.
    EXPECT_NEAR (value (p, "crossoverHz"), 250.0f, 1.0e-3f);
}

// Sessions and presets hold these bytes: the same settings must keep giving them, to the byte. The
// digests were taken from blocks saved when the format was settled.
TEST (HarnselState, SameSettingsSaveTheSameBytes)
{
    // The expected sizes and digests are fixed values, so any change to the bytes written for the
    // same settings breaks them.
    const auto digestOf = vyk::test::hexDigestOf;
    auto save = [] (HarnselAudioProcessor& p) {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    };

    HarnselAudioProcessor defaults;
    const auto fresh = save (defaults);
    EXPECT_EQ (fresh.getSize(), 180u);
    EXPECT_EQ (digestOf (fresh), "7726c3ff7c18f0ab");

    // Both parameters away from their defaults, and a scale other than 100 %, with blocks processed
    // in between.
    HarnselAudioProcessor edited;
    vyk::test::setPlain (edited, "crossoverHz", 333.3f);
    vyk::test::setPlain (edited, "beamKiller", 42.5f);
    edited.uiScaleChoiceId = 4;
    edited.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    buffer.clear();
    // Four 256-sample blocks of silence run after the edits, so the saved bytes must not depend on
    // processing having happened.
    for (int b = 0; b < 4; ++b)
        edited.processBlock (buffer, midi);
    const auto all = save (edited);
    EXPECT_EQ (all.getSize(), 181u);
    EXPECT_EQ (digestOf (all), "f7cb67051c467363");

    // Restored from a block the processor had to put right.
    HarnselAudioProcessor restored;
    // One block holds an out-of-range crossover, a NaN beam, a fractional scale choice and an
    // unknown entry; the bytes saved afterwards show what the processor kept.
    restore (restored, stateFromXml ("<PARAMETERS uiScaleChoiceId=\"7.5\">"
                                     "<PARAM id=\"crossoverHz\" value=\"1e5\"/>"
                                     "<PARAM id=\"beamKiller\" value=\"nan\"/>"
                                     "<PARAM id=\"processingMode\" value=\"1\"/></PARAMETERS>"));
    const auto putRight = save (restored);
    EXPECT_EQ (putRight.getSize(), 168u);
    EXPECT_EQ (digestOf (putRight), "7cd46a421cf02ac3");
}
