/*
 * Tests PellimarAudioProcessor directly, without a host: its published meters and status, its
 * sample-rate fallback and layout rule, and its state block. For the state block it checks the
 * format, the clamping, the rejection of bad input, and that the same settings save the same
 * bytes. Restores go through setStateInformation via `restore`, and saved text is read back with
 * `textOf`. Envelopes come either from the framework's copyXmlToBinary, for well-formed XML, or
 * from `envelopeText`, which wraps any text by hand.
 */
#include "PluginProcessor.h"
#include "ParameterAccess.h"
#include "StateDigest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using vyk::test::plainValue;

namespace
{
juce::MemoryBlock envelopeOf (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    // Uses the framework's own binary envelope: the magic "VC2!", a little-endian length, the text
    // and a zero byte.
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
    return block;
}

// An envelope around any text, well-formed or not.
juce::MemoryBlock envelopeText (const juce::String& text)
{
    juce::MemoryBlock block;
    block.append ("VC2!", 4);
    // Stored little-endian on any machine. The count excludes the terminating zero appended below.
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) text.getNumBytesAsUTF8());
    block.append (&length, 4);
    // The +1 copies the string's terminating zero.
    block.append (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);
    return block;
}

juce::String textOf (const juce::MemoryBlock& block)
{
    // Envelope: "VC2!", a 32-bit little-endian length, the text and a terminating zero.
    if (block.getSize() < 9 || block.toString().substring (0, 4) != "VC2!")
        return {};
    // The four length bytes are read least significant first.
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    const auto length = (size_t) bytes[4] | ((size_t) bytes[5] << 8) | ((size_t) bytes[6] << 16) | ((size_t) bytes[7] << 24);
    // A length running past the block yields an empty string instead of reading beyond it.
    if (8 + length > block.getSize())
        return {};
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), (int) length);
}

void restore (PellimarAudioProcessor& p, const juce::MemoryBlock& block)
{
    // The size goes through an int, which these test blocks fit.
    p.setStateInformation (block.getData(), (int) block.getSize());
}
} // namespace

TEST (PellimarProcessor, PublishedValuesBeforeAndAfterPreparation)
{
    PellimarAudioProcessor p;
    for (int ch = 0; ch < 8; ++ch)
    {
        // Before preparation, the meters read 0 and both channel counts read 2.
        EXPECT_EQ (p.inputLevelDb[(size_t) ch].load(), 0.0f);
        EXPECT_EQ (p.outputLevelDb[(size_t) ch].load(), 0.0f);
    }
    EXPECT_EQ (p.numInputChannels.load(), 2);
    EXPECT_EQ (p.numOutputChannels.load(), 2);
    EXPECT_EQ ((int) p.readStatus().stereoOnlyDetected, 0);
    EXPECT_EQ ((int) p.readStatus().upmixActive, 0);
    EXPECT_EQ (p.getLatencySamples(), 0);

    p.prepareToPlay (44100.0, 512);
    for (int ch = 0; ch < 8; ++ch)
    {
        // Preparation resets every meter to the −120 dB floor.
        EXPECT_EQ (p.inputLevelDb[(size_t) ch].load(), -120.0f);
        EXPECT_EQ (p.outputLevelDb[(size_t) ch].load(), -120.0f);
    }
    EXPECT_EQ (p.numInputChannels.load(), 2);
}

TEST (PellimarProcessor, PublishesEveryBlockAndIgnoresAutoUpmix)
{
    PellimarAudioProcessor p;
    // Stereo in and 5.1 out, so six output meters should come alive.
    ASSERT_TRUE (p.setBusesLayout ({ { juce::AudioChannelSet::stereo() }, { juce::AudioChannelSet::create5point1() } }));
    // Switching "autoUpmix" off changes nothing: detection still leads to the up-mix.
    p.apvts.getParameter ("autoUpmix")->setValueNotifyingHost (0.0f);
    p.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (6, 512);
    juce::MidiBuffer midi;
    juce::Random random (3);
    for (int b = 0; b < 4; ++b)
    {
        buffer.clear();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, 0.5f * (random.nextFloat() - 0.5f));
        p.processBlock (buffer, midi);
        // The up-mix turns on with the fourth block: 4 × 512 = 2048 samples, the first count to
        // reach 40 ms (1920 samples) at 48 kHz.
        EXPECT_EQ ((int) p.readStatus().upmixActive, b == 3 ? 1 : 0);
        // In every block the two status flags must agree.
        EXPECT_EQ ((int) p.readStatus().stereoOnlyDetected, (int) p.readStatus().upmixActive);
    }
    EXPECT_EQ (p.numInputChannels.load(), 2);
    EXPECT_EQ (p.numOutputChannels.load(), 6);
    EXPECT_NEAR (p.inputLevelDb[0].load(), -16.8f, 0.5f);
    // Input 2 does not exist in this layout, so its meter stays at the floor.
    EXPECT_EQ (p.inputLevelDb[2].load(), -120.0f);
    for (int ch = 0; ch < 6; ++ch)
        EXPECT_GT (p.outputLevelDb[(size_t) ch].load(), -60.0f) << ch;
    // Output 6 lies past the six outputs, so its meter stays at the floor.
    EXPECT_EQ (p.outputLevelDb[6].load(), -120.0f);
}

// The editor polls the status while blocks publish it: what it reads is always one block's, never
// one block's detection with another's up-mix (which showed a third status for one frame).
TEST (PellimarProcessor, StatusIsReadAsOneBlockLeftIt)
{
    PellimarAudioProcessor p;
    std::atomic<bool> done { false };
    // Publishes pairs that alternate between both true and both false, so a torn read would show
    // as unequal flags.
    std::thread audio ([&] {
        for (int i = 0; i < 200000; ++i)
            p.publishStatus ({ i % 2 == 0, i % 2 == 0 });
        done = true;
    });
    int mixed = 0;
    // Polls the status for as long as the writer runs.
    while (! done)
    {
        const auto status = p.readStatus();
        mixed += status.stereoOnlyDetected != status.upmixActive ? 1 : 0;
    }
    audio.join();
    EXPECT_EQ (mixed, 0);
}

TEST (PellimarProcessor, PreparationReplacesUnusableRates)
{
    PellimarAudioProcessor p;
    const struct { double given, used; } cases[] = {
        { 0.0, 48000.0 }, { -44100.0, 48000.0 }, { std::numeric_limits<double>::quiet_NaN(), 48000.0 },
        { 1.0, 48000.0 }, { 1.5, 1.5 }, { 96000.0, 96000.0 },
    };
    for (auto c : cases)
    {
        // The same processor is prepared again for each case.
        p.prepareToPlay (c.given, 512);
        // Zero, negative, NaN and 1.0 are replaced with 48 kHz, while 1.5 is kept, so the cut lies
        // between those two rates.
        EXPECT_EQ (p.getEngine().getSampleRate(), c.used) << c.given;
    }
}

TEST (PellimarProcessor, LayoutRule)
{
    PellimarAudioProcessor p;
    auto layout = [] (int in, int out, int second = -1) {
        juce::AudioProcessor::BusesLayout l;
        // Zero or fewer channels means a disabled bus.
        auto set = [] (int n) { return n <= 0 ? juce::AudioChannelSet::disabled() : juce::AudioChannelSet::discreteChannels (n); };
        l.inputBuses.add (set (in));
        if (second >= 0)
            l.inputBuses.add (set (second));
        l.outputBuses.add (set (out));
        return l;
    };
    // A second input bus is accepted with two channels or disabled, and rejected with three.
    const struct { int in, out, second; bool ok; } cases[] = {
        { 2, 6, -1, true },  { 8, 2, -1, true },  { 1, 8, -1, true }, { 8, 8, -1, true },
        { 0, 2, -1, false }, { 2, 0, -1, false }, { 9, 2, -1, false }, { 2, 9, -1, false },
        { 2, 2, 3, false },  { 2, 2, 2, true },   { 2, 2, 0, true },
    };
    for (auto c : cases)
        EXPECT_EQ (p.isBusesLayoutSupported (layout (c.in, c.out, c.second)), c.ok)
            << c.in << " in, " << c.out << " out, second " << c.second;

    // A layout with an input bus and no output bus at all.
    juce::AudioProcessor::BusesLayout noOutput;
    noOutput.inputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_FALSE (p.isBusesLayoutSupported (noOutput));
}

TEST (PellimarState, SavedUiScaleChoiceIsClamped)
{
    // The member is clamped as it is saved: 9 saves as 6, and 0 or −2 save as 1.
    const struct { int member; const char* saved; } cases[] = { { 1, "1" }, { 4, "4" }, { 9, "6" }, { 0, "1" }, { -2, "1" } };
    for (auto c : cases)
    {
        PellimarAudioProcessor p;
        p.uiScaleChoice = c.member;
        juce::MemoryBlock block;
        p.getStateInformation (block);
        const auto text = textOf (block);
        ASSERT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS ")) << text;
        EXPECT_FALSE (text.containsChar ('\n'));
        // Header, text and terminating zero, with nothing more.
        EXPECT_EQ (block.getSize(), 8 + (size_t) text.getNumBytesAsUTF8() + 1);
        auto xml = juce::parseXML (text);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("uiScaleChoice"), juce::String (c.saved)) << c.member;
        // One child per parameter.
        EXPECT_EQ (xml->getNumChildElements(), 11);
    }
}

TEST (PellimarState, RestoredUiScaleChoice)
{
    // Leading spaces and trailing text are tolerated (" 5x" gives 5). A value too big for an int
    // gives 6, and a non-numeric or missing value gives 1.
    const struct { const char* attribute; int restored; } cases[] = {
        { "uiScaleChoice=\"4\"", 4 }, { "uiScaleChoice=\"9\"", 6 },   { "uiScaleChoice=\"0\"", 1 },
        { "uiScaleChoice=\"-3\"", 1 }, { "uiScaleChoice=\"abc\"", 1 }, { "", 1 },
        { "uiScaleChoice=\" 5x\"", 5 }, { "uiScaleChoice=\"99999999999999\"", 6 },
    };
    for (auto c : cases)
    {
        PellimarAudioProcessor p;
        // Starting from 3 shows that bad and missing attributes reset the choice to 1 instead of
        // keeping the old value.
        p.uiScaleChoice = 3;
        restore (p, envelopeOf (juce::String ("<PARAMETERS ") + c.attribute + "/>"));
        EXPECT_EQ (p.uiScaleChoice.load(), c.restored) << c.attribute;
    }
}

TEST (PellimarState, RoundTripAndForeignRootTag)
{
    PellimarAudioProcessor a;
    // 0.8 of the 0–200 width is 160 %, and 1.0 on the format is the last choice, 10.
    a.apvts.getParameter ("widthPercent")->setValueNotifyingHost (0.8f);
    a.apvts.getParameter ("outputFormat")->setValueNotifyingHost (1.0f);
    a.apvts.getParameter ("autoUpmix")->setValueNotifyingHost (0.0f);
    a.uiScaleChoice = 5;
    juce::MemoryBlock saved;
    a.getStateInformation (saved);

    PellimarAudioProcessor b;
    restore (b, saved);
    EXPECT_EQ (plainValue (b, "widthPercent"), 160.0f);
    EXPECT_EQ (plainValue (b, "outputFormat"), 10.0f);
    EXPECT_EQ (plainValue (b, "autoUpmix"), 0.0f);
    EXPECT_EQ (b.uiScaleChoice.load(), 5);
    juce::MemoryBlock again;
    b.getStateInformation (again);
    // Saving the restored instance must reproduce the first block byte for byte.
    EXPECT_EQ (again, saved);

    // Any root tag is taken as the tree.
    restore (b, envelopeOf ("<Other><PARAM id=\"lfeCrossoverHz\" value=\"80\"/></Other>"));
    EXPECT_EQ (plainValue (b, "lfeCrossoverHz"), 80.0f);
}

TEST (PellimarState, UnreadableBlocksChangeNothing)
{
    PellimarAudioProcessor p;
    // 0.25 of the −24 to 12 dB range is −15 dB, a value away from the default that a bad restore
    // would disturb.
    p.apvts.getParameter ("centerGainDb")->setValueNotifyingHost (0.25f);
    p.uiScaleChoice = 4;
    juce::MemoryBlock before;
    p.getStateInformation (before);

    const char garbage[] = { 'x', '\x01', '\xff', 'q' };
    // Correct magic, but the length field is larger than the 13 text bytes that follow.
    juce::MemoryBlock other;
    other.append ("VC2!", 4);
    other.append ("\xff\xff\xff\x7f", 4);
    other.append ("<PARAMETERS/>", 13);
    // Text that the framework's parser would take in part.
    const auto openTag = envelopeText ("<PARAMETERS uiScaleChoice=\"2\"");
    const auto openElement = envelopeText ("<PARAMETERS uiScaleChoice=\"2\"><PARAM id=\"centerGainDb\" value=\"1\"/>");
    const auto badEscape = envelopeText ("<PARAMETERS uiScaleChoice=\"2&bogus;\"/>");
    // Adds an empty block, half of the saved block, and the saved block with its last 30 bytes cut
    // off.
    for (const auto& block : { juce::MemoryBlock (garbage, sizeof (garbage)), juce::MemoryBlock(),
                               juce::MemoryBlock (before.getData(), before.getSize() / 2),
                               juce::MemoryBlock (before.getData(), before.getSize() - 30), other, openTag,
                               openElement, badEscape })
    {
        restore (p, block);
        juce::MemoryBlock after;
        p.getStateInformation (after);
        EXPECT_EQ (after, before) << block.getSize() << " bytes";
    }
    // A null pointer with a non-zero size must leave the state as it was.
    p.setStateInformation (nullptr, 100);
    EXPECT_EQ (p.uiScaleChoice.load(), 4);
}

TEST (PellimarState, NonFiniteValuesCountAsMissing)
{
    // "1e39" is finite text but too large for a float, so it is treated like the infinities.
    for (const char* bad : { "nan", "-nan", "inf", "-inf", "1e39" })
    {
        PellimarAudioProcessor p;
        p.apvts.getParameter ("widthPercent")->setValueNotifyingHost (0.9f);
        p.apvts.getParameter ("outputFormat")->setValueNotifyingHost (0.0f);
        // widthPercent appears twice, first valid and then bad. The result is the default, not 12,
        // so the later entry decides.
        restore (p, envelopeOf (juce::String ("<PARAMETERS>"
                                              "<PARAM id=\"widthPercent\" value=\"12\"/>"
                                              "<PARAM id=\"widthPercent\" value=\"")
                                + bad + "\"/><PARAM id=\"outputFormat\" value=\"" + bad + "\"/>"
                                + "<PARAM id=\"lfeGainDb\" value=\"1e30\"/></PARAMETERS>"));
        // The width returns to its default of 100 % rather than the 180 % set above.
        EXPECT_EQ (plainValue (p, "widthPercent"), 100.0f) << bad;
        EXPECT_EQ (plainValue (p, "outputFormat"), 3.0f) << bad;
        EXPECT_EQ (plainValue (p, "lfeGainDb"), 12.0f) << bad; // finite: clamped into range
        for (auto* param : p.getParameters())
            EXPECT_TRUE (std::isfinite (param->getValue()));
    }
}

// Sessions and presets hold these bytes: the same settings must keep giving them, to the byte. The
// digests were taken from blocks saved when the format was settled.
TEST (PellimarState, SameSettingsSaveTheSameBytes)
{
    const auto digestOf = vyk::test::hexDigestOf;
    auto save = [] (PellimarAudioProcessor& p) {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    };

    PellimarAudioProcessor defaults;
    // Default settings with the default scale.
    const auto fresh = save (defaults);
    EXPECT_EQ (fresh.getSize(), 533u);
    EXPECT_EQ (digestOf (fresh), "28c0019afe5d4e6c");

    // Every parameter away from its default, and a scale other than 100 %.
    PellimarAudioProcessor edited;
    // Each plain value differs from its default, including format 10, curve 2 and auto up-mix off.
    const struct { const char* id; float plain; } values[] = {
        { "outputFormat", 10.0f },     { "autoUpmix", 0.0f },         { "detectThresholdDb", -57.3f },
        { "centerGainDb", 4.6f },      { "surroundGainDb", -11.2f },  { "lfeGainDb", 2.5f },
        { "widthPercent", 163.4f },    { "centerDivergence", 12.7f }, { "surroundSteering", 88.8f },
        { "lfeCrossoverHz", 73.0f },   { "steeringCurve", 2.0f },
    };
    for (auto v : values)
        vyk::test::setPlain (edited, v.id, v.plain);
    // Written after the parameters; it is saved as the root attribute.
    edited.uiScaleChoice = 5;
    const auto all = save (edited);
    EXPECT_EQ (all.getSize(), 609u);
    EXPECT_EQ (digestOf (all), "82eae4278925d9c");

    // Restored from a block the processor had to put right: values between steps and out of range,
    // one missing, a scale with trailing text.
    PellimarAudioProcessor restored;
    // Exercises each correction at once: " 3x" reads as 3, 1e30 is clamped to 12 dB, 5.5 lies
    // between two format choices, and NaN falls back to the default.
    restore (restored, envelopeOf ("<PARAMETERS uiScaleChoice=\" 3x\">"
                                   "<PARAM id=\"widthPercent\" value=\"123.456\"/>"
                                   "<PARAM id=\"lfeGainDb\" value=\"1e30\"/>"
                                   "<PARAM id=\"outputFormat\" value=\"5.5\"/>"
                                   "<PARAM id=\"centerGainDb\" value=\"nan\"/>"
                                   "<PARAM id=\"steeringCurve\" value=\"0\"/></PARAMETERS>"));
    const auto putRight = save (restored);
    EXPECT_EQ (putRight.getSize(), 438u);
    EXPECT_EQ (digestOf (putRight), "533fdf4aa2ee3dc7");
}
