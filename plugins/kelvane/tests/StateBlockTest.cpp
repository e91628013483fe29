#include "KelvaneTestSupport.h"
#include "BufferChecks.h"
#include "StateDigest.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

using namespace kelvane::test;

namespace
{
juce::MemoryBlock save (Processor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void restore (Processor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    const auto* bytes = static_cast<const char*> (block.getData());
    if (block.getSize() < 9 || std::memcmp (bytes, "VC2!", 4) != 0)
        return {};
    return juce::parseXML (juce::String::fromUTF8 (bytes + 8, (int) block.getSize() - 9));
}

juce::MemoryBlock blockOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

// One block at the host's pace, then the message thread's turn.
void settle (Processor& p)
{
    juce::AudioBuffer<float> buffer (bufferChannels (p), 256);
    buffer.clear();
    processInBlocks (p, buffer, 256);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    p.handOverPendingValues(); // as the processor's timer does
}

float plain (Processor& p, const char* id) { return p.parameters.getRawParameterValue (id)->load(); }

// Gives the processor's curves, masters and ranges values that are not defaults.
void shape (Processor& p)
{
    for (int c = 0; c < 16; ++c)
    {
        // Output 1 keeps the range its parameters show.
        frameOf (p).channelMinFreq[c] = c == 0 ? 32.0f : 20.0f + (float) (c * 7);
        frameOf (p).channelMaxFreq[c] = 20000.0f - (float) (c * 300);
        eqOf (p).masterRequested[c] = -7.5f + 0.5f * (float) c;
        for (int j = 0; j < 961; ++j)
            eqOf (p).referenceEqCurve[c][j] = std::sin (0.01f * (float) (j * (c + 1))) * 12.0f;
    }
    p.setUiScaleChoiceId (4);
}
} // namespace

TEST (StateBlock, EnvelopeHoldsTheTreeAndEveryPropertyInOrder)
{
    auto p = makeProcessor (2, 1);
    const auto block = save (*p);
    const auto* bytes = static_cast<const char*> (block.getData());
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    juce::uint32 count;
    std::memcpy (&count, bytes + 4, 4);
    EXPECT_EQ ((size_t) juce::ByteOrder::swapIfBigEndian (count), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
    const juce::String text (juce::CharPointer_UTF8 (bytes + 8), (size_t) count);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS "));
    EXPECT_FALSE (text.containsChar ('\n'));

    auto xml = xmlOf (block);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    EXPECT_EQ (xml->getNumChildElements(), 19);
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_TRUE (child->hasAttribute ("id") && child->hasAttribute ("value"));
    }

    juce::StringArray expected { "uiScaleChoiceId" };
    for (int c = 0; c < 16; ++c)
    {
        expected.add ("minFreq_" + juce::String (c));
        expected.add ("maxFreq_" + juce::String (c));
        expected.add ("master_" + juce::String (c));
        for (int j = 0; j < 961; ++j)
            expected.add ("eq_" + juce::String (c) + "_" + juce::String (j));
    }
    juce::NamedValueSet properties;
    properties.setFromXmlAttributes (*xml);
    ASSERT_EQ (properties.size(), 15425);
    for (int i = 0; i < properties.size(); ++i)
        ASSERT_EQ (properties.getName (i).toString(), expected[i]) << i;
    EXPECT_EQ (properties["uiScaleChoiceId"].toString(), "1");
    EXPECT_EQ (properties["minFreq_0"].toString(), "32.0");
    EXPECT_EQ (properties["maxFreq_15"].toString(), "20000.0");
    EXPECT_EQ (properties["eq_3_960"].toString(), "0.0");

    // The framework reads it back.
    EXPECT_NE (juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()), nullptr);
}

TEST (StateBlock, RestoresCurvesMastersRangesAndScaleIntoAFreshInstance)
{
    auto p = makeProcessor (2, 1);
    shape (*p);
    setPlain (*p, "rtaBandwidth", 3.0f);
    setPlain (*p, "targetTilt", 2.5f);
    const auto block = save (*p);

    auto q = makeProcessor (2, 1);
    restore (*q, block);
    EXPECT_EQ (q->uiScaleChoiceId.load(), 4);
    for (int c = 0; c < 16; ++c)
    {
        ASSERT_EQ (frameOf (*q).channelMinFreq[c].load(), frameOf (*p).channelMinFreq[c].load()) << c;
        ASSERT_EQ (frameOf (*q).channelMaxFreq[c].load(), frameOf (*p).channelMaxFreq[c].load()) << c;
        ASSERT_EQ (q->masterRequested[c].load(), p->masterRequested[c].load()) << c;
        EXPECT_EQ (eqOf (*q).referenceEqBandsPerOctave[c].load(), 96);
        for (int j = 0; j < 961; ++j)
            ASSERT_EQ (eqOf (*q).referenceEqCurve[c][j].load(), eqOf (*p).referenceEqCurve[c][j].load()) << c << " " << j;
    }
    EXPECT_FLOAT_EQ (plain (*q, "targetTilt"), 2.5f);

    settle (*q);
    EXPECT_EQ (q->numBands.load(), 241);
    float curve1[961];
    for (int j = 0; j < 961; ++j)
        curve1[j] = eqOf (*p).referenceEqCurve[1][j];
    for (int k = 0; k < 241; ++k)
    {
        const float expected = juce::jlimit (-15.0f, 15.0f, kelvane::interpolateLogFrequency (q->referenceGridHz, curve1, 961,
                                                                                              q->bandCentreFrequencies[k]));
        ASSERT_NEAR (q->eqGainRequested[1][k].load(), expected, 1.0e-6f) << k;
        ASSERT_EQ (eqOf (*q).eqGainAudio[1][k], q->eqGainRequested[1][k].load());
        ASSERT_EQ (eqOf (*q).eqGainDesigned[1][k], eqOf (*q).eqGainAudio[1][k]);
    }
    EXPECT_EQ (eqOf (*q).masterAudio[1], p->masterRequested[1].load());

    // Saved again, the same bytes come back.
    EXPECT_EQ (save (*q), block);
}

// While the host does not process, a restore's curves must reach what the editor shows at once, and
// an edit made before the next block must outlive that block.
TEST (StateBlock, RestoredCurvesShowAtOnceAndAnEditBeforeTheNextBlockStays)
{
    auto source = makeProcessor (2, 1);
    shape (*source);
    setPlain (*source, "rtaBandwidth", 4.0f);
    const auto block = save (*source);
    float curve[961];
    for (int j = 0; j < 961; ++j)
        curve[j] = eqOf (*source).referenceEqCurve[0][j];

    auto p = makeProcessor (2, 1);
    restore (*p, block);
    ASSERT_EQ (p->numBands.load(), 121) << "the restored layout waits for a block";
    for (int k = 0; k < 121; ++k)
        ASSERT_EQ (p->eqGainRequested[0][k].load(),
                   juce::jlimit (-15.0f, 15.0f, kelvane::interpolateLogFrequency (p->referenceGridHz, curve, 961,
                                                                                 p->bandCentreFrequencies[k])))
            << k;
    EXPECT_EQ (p->masterRequested[0].load(), source->masterRequested[0].load());

    p->setBandGain (68, 9.0f); // 1 kHz on output 1
    settle (*p);
    ASSERT_EQ (p->numBands.load(), 481);
    EXPECT_NEAR (p->eqGainRequested[0][272].load(), 9.0f, 1.0e-4f) << "the edit stays";
    EXPECT_NEAR (p->eqGainRequested[0][100].load(),
                 kelvane::interpolateLogFrequency (p->referenceGridHz, curve, 961, p->bandCentreFrequencies[100]), 1.0e-6f)
        << "elsewhere the restored curve";
    EXPECT_EQ (p->masterRequested[0].load(), source->masterRequested[0].load());
}

// Sessions and presets hold these bytes: the same settings must keep giving them, to the byte. The
// digests were taken from blocks saved when the format was settled.
TEST (StateBlock, SameSettingsSaveTheSameBytes)
{
    using vyk::test::digestOf;
    auto p = makeProcessor (4, 1);
    auto blocks = [&p] {
        for (int b = 0; b < 2; ++b)
            settle (*p);
    };
    auto edit = [&p] (int channel, int band, float gain) {
        eqOf (*p).eqGainRequested[channel][band] = gain;
        kelvane::TestAccess::syncCurrentEqLayoutToReferenceCurve (*p, channel);
    };

    // Curves, masters and ranges restored from a block, then the blocks take them over.
    auto xml = xmlOf (save (*p));
    ASSERT_NE (xml, nullptr);
    for (int c = 0; c < 16; ++c)
    {
        xml->setAttribute ("minFreq_" + juce::String (c), 20.0 + 13.37 * c);
        xml->setAttribute ("maxFreq_" + juce::String (c), 19000.0 - 111.1 * c);
        xml->setAttribute ("master_" + juce::String (c), -7.3 + 0.61 * c);
        for (int j = 0; j < 961; ++j)
            xml->setAttribute ("eq_" + juce::String (c) + "_" + juce::String (j), 13.0 * std::sin (0.0123 * j * (c + 1)));
    }
    xml->setAttribute ("uiScaleChoiceId", 5);
    restore (*p, blockOf (*xml));
    blocks();
    const auto restored = save (*p);
    EXPECT_EQ (restored.getSize(), 458083u);
    EXPECT_EQ (digestOf (restored), 0x5d2905059e59748cull);

    // Bands edited at 1/48 octave and at 1/3 octave, on three outputs.
    setPlain (*p, "rtaBandwidth", 4.0f);
    blocks();
    edit (0, 100, 4.4f);
    edit (2, 300, -9.9f);
    blocks();
    setPlain (*p, "rtaBandwidth", 0.0f);
    blocks();
    edit (1, 10, 12.1f);
    blocks();
    const auto edited = save (*p);
    EXPECT_EQ (edited.getSize(), 458078u);
    EXPECT_EQ (digestOf (edited), 0xe0fbf6d3a18df4f7ull);
}

TEST (StateBlock, ClampsDefaultsAndSnapsWhatItRestores)
{
    auto p = makeProcessor (2, 1);
    auto xml = xmlOf (save (*p));
    ASSERT_NE (xml, nullptr);

    struct Case
    {
        const char* key;
        const char* text;
    };
    const Case cases[] = { { "minFreq_2", "5" },       { "master_1", "40" },     { "eq_0_100", "-30" },
                           { "maxFreq_3", "31.4" },    { "minFreq_4", "nan" },   { "master_5", "inf" },
                           { "eq_2_7", "abc" },        { "eq_2_8", "-inf" },     { "master_6", "-3.25" } };
    for (auto& c : cases)
        xml->setAttribute (c.key, c.text);
    xml->removeAttribute ("eq_9_960"); // missing: flat
    xml->setAttribute ("maxFreq_7", "1e300");

    for (auto [text, expected] : { std::pair<const char*, int> { "0", 1 }, { "-3", 1 }, { "9", 6 }, { "3", 3 }, { "nan", -1 } })
    {
        p->setUiScaleChoiceId (5);
        xml->setAttribute ("uiScaleChoiceId", text);
        restore (*p, blockOf (*xml));
        EXPECT_EQ (p->uiScaleChoiceId.load(), expected < 0 ? 5 : expected) << text;
    }
    xml->removeAttribute ("uiScaleChoiceId");
    p->setUiScaleChoiceId (2);
    restore (*p, blockOf (*xml));
    EXPECT_EQ (p->uiScaleChoiceId.load(), 2);

    EXPECT_EQ (frameOf (*p).channelMinFreq[2].load(), 20.0f);
    EXPECT_EQ (p->masterRequested[1].load(), 15.0f);
    EXPECT_EQ (eqOf (*p).referenceEqCurve[0][100].load(), -15.0f);
    EXPECT_EQ (frameOf (*p).channelMaxFreq[3].load(), 31.0f);   // snapped to the 1 Hz step
    EXPECT_EQ (frameOf (*p).channelMinFreq[4].load(), 20.0f);   // not a number: missing
    EXPECT_EQ (p->masterRequested[5].load(), 0.0f);
    EXPECT_EQ (eqOf (*p).referenceEqCurve[2][7].load(), 0.0f);
    EXPECT_EQ (eqOf (*p).referenceEqCurve[2][8].load(), 0.0f);
    EXPECT_EQ (p->masterRequested[6].load(), -3.25f);
    EXPECT_EQ (eqOf (*p).referenceEqCurve[9][960].load(), 0.0f);
    EXPECT_EQ (frameOf (*p).channelMaxFreq[7].load(), 20000.0f);

    // A tree of parameters alone: every output flat, 20 Hz to 20 kHz, 0 dB.
    shape (*p);
    auto bare = xmlOf (save (*p));
    bare->removeAllAttributes();
    restore (*p, blockOf (*bare));
    for (int c = 0; c < 16; ++c)
    {
        EXPECT_EQ (frameOf (*p).channelMinFreq[c].load(), 20.0f);
        EXPECT_EQ (frameOf (*p).channelMaxFreq[c].load(), 20000.0f);
        EXPECT_EQ (p->masterRequested[c].load(), 0.0f);
        EXPECT_EQ (eqOf (*p).referenceEqCurve[c][500].load(), 0.0f);
    }
}

// A hand-edited or foreign block may name a key twice, or give a parameter a value that is not a
// number: the first usable value of a key counts, and a parameter without one keeps its value.
TEST (StateBlock, FirstUsableValueOfAKeyCountsAndParametersKeepTheirValueOtherwise)
{
    auto p = makeProcessor (2, 1);
    setPlain (*p, "targetTilt", 2.5f);
    setPlain (*p, "noiseLevel", -30.0f);
    setPlain (*p, "targetOffset", -50.0f);
    p->setUiScaleChoiceId (2);
    auto xml = xmlOf (save (*p));
    ASSERT_NE (xml, nullptr);
    for (auto* child : xml->getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        if (id == "targetTilt")
            child->setAttribute ("value", "nan");
        else if (id == "noiseLevel")
            child->setAttribute ("value", "-inf");
        else if (id == "targetOffset")
            child->setAttribute ("value", "-40");
    }
    auto* stranger = xml->createNewChildElement ("PARAM");
    stranger->setAttribute ("id", "noSuchParameter");
    stranger->setAttribute ("value", "nan");

    // These come before the saved values of the same keys.
    const juce::String firsts = "uiScaleChoiceId=\"nan\" uiScaleChoiceId=\"3\" uiScaleChoiceId=\"5\" "
                                "master_2=\"4\" master_2=\"-4\" master_4=\"nan\" master_4=\"3\" "
                                "minFreq_3=\"100\" maxFreq_3=\"inf\" maxFreq_3=\"900\" eq_1_5=\"2\" eq_1_5=\"-2\" ";
    auto text = xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    ASSERT_TRUE (text.startsWith ("<PARAMETERS "));
    text = "<PARAMETERS " + firsts + text.substring (12);
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out (block, false);
        out.write ("VC2!", 4);
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte (0);
    }

    restore (*p, block);
    EXPECT_EQ (p->uiScaleChoiceId.load(), 3);
    EXPECT_EQ (p->masterRequested[2].load(), 4.0f);
    EXPECT_EQ (p->masterRequested[4].load(), 3.0f);
    EXPECT_EQ (frameOf (*p).channelMinFreq[3].load(), 100.0f);
    EXPECT_EQ (frameOf (*p).channelMaxFreq[3].load(), 900.0f);
    EXPECT_EQ (eqOf (*p).referenceEqCurve[1][5].load(), 2.0f);
    EXPECT_EQ (eqOf (*p).referenceEqCurve[1][6].load(), 0.0f);
    EXPECT_FLOAT_EQ (plain (*p, "targetTilt"), 2.5f);
    EXPECT_FLOAT_EQ (plain (*p, "noiseLevel"), -30.0f);
    EXPECT_FLOAT_EQ (plain (*p, "targetOffset"), -40.0f);
}

TEST (StateBlock, AcceptsTheTreeTagInAnyCaseAndIgnoresOtherRoots)
{
    auto p = makeProcessor (2, 1);
    shape (*p);
    auto xml = xmlOf (save (*p));
    ASSERT_NE (xml, nullptr);

    auto q = makeProcessor (2, 1);
    xml->setTagName ("parameters");
    restore (*q, blockOf (*xml));
    EXPECT_EQ (q->masterRequested[3].load(), p->masterRequested[3].load());
    EXPECT_EQ (q->parameters.state.getType().toString(), "PARAMETERS");

    auto r = makeProcessor (2, 1);
    calibrationOf (*r).calibrationRunning = true;
    xml->setTagName ("STATE");
    restore (*r, blockOf (*xml));
    EXPECT_EQ (r->masterRequested[3].load(), 0.0f);
    EXPECT_TRUE (r->calibrationRunning.load()); // nothing changed, nothing stopped
    EXPECT_FALSE (calibrationOf (*r).stopRequested.load());

    // A block cut short, which the framework's own reader would half accept.
    xml->setTagName ("PARAMETERS");
    const auto whole = blockOf (*xml);
    for (size_t cut : { (size_t) 20, whole.getSize() / 2, whole.getSize() - 30 })
    {
        juce::MemoryBlock shortBlock (whole.getData(), cut);
        restore (*r, shortBlock);
        EXPECT_TRUE (r->calibrationRunning.load()) << cut;
        EXPECT_EQ (r->masterRequested[3].load(), 0.0f) << cut;
    }
}

TEST (StateBlock, RestoreSwitchesTheGeneratorOffAndKeepsTheRestoredTargetAndLevel)
{
    auto p = makeProcessor (2, 1);
    setPlain (*p, "targetOffset", -45.0f);
    setPlain (*p, "noiseLevel", -30.0f);
    setPlain (*p, "noiseEnabled", 1.0f);
    const auto block = save (*p);

    // While idle: no stop request, the restored values stand.
    auto q = makeProcessor (2, 1);
    restore (*q, block);
    EXPECT_FALSE (calibrationOf (*q).stopRequested.load());
    EXPECT_EQ (plain (*q, "noiseEnabled"), 0.0f);
    settle (*q);
    EXPECT_FLOAT_EQ (plain (*q, "targetOffset"), -45.0f);
    EXPECT_FLOAT_EQ (plain (*q, "noiseLevel"), -30.0f);
    EXPECT_EQ (plain (*q, "autoTarget"), 1.0f);
    EXPECT_FALSE (frameOf (*q).settings.noiseEnabled.load());

    // During a run that has reached its ramp: the run stops and hands nothing back.
    calibrationOf (*q).calibrationRunning = true;
    frameOf (*q).settings.autoCalibrate = true;
    calibrationOf (*q).calibrationPhase = 2;
    calibrationOf (*q).autoTargetOffset = -70.0f;
    calibrationOf (*q).rampLevelDb = -12.0f;
    restore (*q, block);
    EXPECT_TRUE (calibrationOf (*q).stopRequested.load());
    settle (*q);
    EXPECT_FALSE (q->calibrationRunning.load());
    EXPECT_FLOAT_EQ (plain (*q, "targetOffset"), -45.0f);
    EXPECT_FLOAT_EQ (plain (*q, "noiseLevel"), -30.0f);
    EXPECT_EQ (plain (*q, "autoTarget"), 1.0f);
    EXPECT_EQ (plain (*q, "noiseEnabled"), 0.0f);
}

namespace
{
// A processor set for short runs, its measurement input fed with steady noise, and the state it
// had before any run.
struct MeasuringProcessor
{
    MeasuringProcessor()
    {
        setPlain (*p, "integrationMs", 0.5f);
        setPlain (*p, "autoTargetMargin", 15.0f);
        setPlain (*p, "noiseLevel", -24.0f);
        setPlain (*p, "targetOffset", -45.0f);
        saved = save (*p);
        measure();
    }

    void measure()
    {
        juce::AudioBuffer<float> buffer (bufferChannels (*p), 512);
        buffer.clear();
        for (int i = 0; i < 512; ++i)
            buffer.setSample (2, i, 0.2f * (random.nextFloat() - 0.5f));
        processInBlocks (*p, buffer, 512);
    }

    // Measures until the status shows `statusCode` (two seconds at the most).
    void measureUntilStatus (int statusCode)
    {
        for (int n = 0; n < 400 && p->statusCode.load() != statusCode; ++n)
            measure();
        EXPECT_EQ (p->statusCode.load(), statusCode);
    }

    // Starts a calibration run and measures until it has ramped its generator for a few blocks.
    void startARunIntoItsRamp()
    {
        EXPECT_TRUE (p->startCalibration());
        measureUntilStatus (2);
        for (int i = 0; i < 5; ++i)
            measure();
    }

    std::unique_ptr<Processor> p = makeProcessor (2, 1);
    juce::MemoryBlock saved;
    juce::Random random { 5 };
};

// Such a processor whose calibration run has reached its generator ramp.
struct RunInItsRamp : MeasuringProcessor
{
    RunInItsRamp() { startARunIntoItsRamp(); }
};
} // namespace

// A run in its ramp hands the level over to the message thread block after block. A restore (the
// end of a preset morph, a host recalling a session) must not be overwritten by what the run had
// handed over and the message thread had not yet delivered, nor by what a Stop the audio thread
// has not yet taken would hand over.
TEST (StateBlock, RestoreDuringARunIsNotOverwrittenByItsHandOver)
{
    for (bool stoppedFirst : { false, true })
    {
        SCOPED_TRACE (stoppedFirst ? "stopped, then restored" : "restored while running");
        RunInItsRamp run;
        auto& p = run.p;
        ASSERT_EQ (p->statusCode.load(), 2);
        if (stoppedFirst)
            p->stopCalibration();

        restore (*p, run.saved);
        p->handOverPendingValues(); // what the run had queued arrives after the restore
        run.measure();
        p->handOverPendingValues();
        EXPECT_FALSE (p->calibrationRunning.load());
        EXPECT_FLOAT_EQ (plain (*p, "noiseLevel"), -24.0f);
        EXPECT_FLOAT_EQ (plain (*p, "targetOffset"), -45.0f);
        EXPECT_EQ (plain (*p, "autoTarget"), 1.0f);
    }
}

// A run started after a restore hands the target it finds to the host: started again before the
// audio thread took the restore's stop, started after a restore that found no run, or pressed while
// a restore is under way on another thread (here as the restore changes the parameters, after it
// stopped the run). A block that runs while the restore is under way leaves that Start waiting (a new
// run would begin by measuring the noise floor), and the first block after it starts the run.
TEST (StateBlock, RunStartedRightAfterARestoreHandsOverWhatItFinds)
{
    // The Start, and a block, as the restore changes Target Tilt.
    struct StartAndABlock : juce::AudioProcessorParameter::Listener
    {
        explicit StartAndABlock (MeasuringProcessor& r) : run (r) {}
        void parameterValueChanged (int, float) override
        {
            if (! std::exchange (pending, false))
                return;
            started = run.p->startCalibration();
            run.measure();
            phaseMeanwhile = calibrationOf (*run.p).calibrationPhase;
        }
        void parameterGestureChanged (int, bool) override {}
        MeasuringProcessor& run;
        bool pending = true, started = false;
        int phaseMeanwhile = -1;
    };
    struct Case
    {
        const char* what;
        bool restoredDuringARun;
        bool startedDuringTheRestore;
    };
    const Case cases[] = {
        { "restored during a run", true, false },
        { "restored while idle", false, false },
        { "Start pressed while the restore is under way", true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MeasuringProcessor run;
        auto& p = run.p;
        if (c.restoredDuringARun)
            run.startARunIntoItsRamp();
        if (c.startedDuringTheRestore)
        {
            StartAndABlock user (run);
            auto& targetTilt = vyk::test::parameterOf (p->parameters, "targetTilt");
            auto xml = xmlOf (run.saved);
            ASSERT_NE (xml, nullptr);
            for (auto* entry : xml->getChildIterator())
                if (entry->getStringAttribute ("id") == "targetTilt")
                    entry->setAttribute ("value", -1.0);
            targetTilt.addListener (&user);
            restore (*p, blockOf (*xml));
            targetTilt.removeListener (&user);
            ASSERT_TRUE (user.started);
            EXPECT_NE (user.phaseMeanwhile, 1) << "a block took the Start while the restore was under way";
        }
        else
        {
            restore (*p, run.saved);
            p->handOverPendingValues();
            ASSERT_TRUE (p->startCalibration());
        }
        run.measure();
        EXPECT_TRUE (p->calibrationRunning.load());
        EXPECT_EQ (calibrationOf (*p).calibrationPhase, 1);

        run.measureUntilStatus (2);
        p->handOverPendingValues();
        ASSERT_GT (std::abs (calibrationOf (*p).autoTargetOffset - -45.0f), 1.0f);
        EXPECT_NEAR (plain (*p, "targetOffset"), calibrationOf (*p).autoTargetOffset, 0.051f);
        EXPECT_FLOAT_EQ (plain (*p, "noiseLevel"), -90.0f);
    }
}

// A block publishes what a run hands over and the processor's timer, on the plug-in's own thread,
// hands it to the host, while a host may restore on another thread. Nothing that the run stopped by
// the restore published reaches the host: neither what a block publishes while the restore replaces
// the parameters, handed over there and then, nor what a block published before the stop's block,
// handed over while that block runs, whether it takes the stop or a Start pressed after the restore.
TEST (StateBlock, NothingAStoppedRunPublishedCrossesARestore)
{
    struct Case
    {
        const char* what;
        bool whileReplacing; // published and handed over while the restore replaces the parameters
        bool startAfter;     // Start pressed after the restore, before the next block
        const char* gestures;
    };
    const Case cases[] = {
        { "while the restore replaces the parameters", true, false, "" },
        { "during the block that takes the stop", false, false, "" },
        { "during the block that takes a Start pressed after the restore", false, true, "autoCalibrate" },
    };
    // A level the ramp publishes late, from a block that began before the restore, and the timer
    // hands over at once.
    struct PublishAndHandOver : juce::AudioProcessorParameter::Listener
    {
        explicit PublishAndHandOver (Processor& processor) : p (processor) {}
        void parameterValueChanged (int, float) override
        {
            if (std::exchange (pending, false))
            {
                frameOf (p).pendingNoiseLevel.publish (-33.0f, blockBegan);
                p.handOverPendingValues();
            }
        }
        void parameterGestureChanged (int, bool) override {}
        Processor& p;
        kelvane::RestoreCount::Value blockBegan = kelvane::TestAccess::restoreCount (p);
        bool pending = true;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RunInItsRamp run;
        auto& p = run.p;
        ASSERT_EQ (p->statusCode.load(), 2);
        p->handOverPendingValues(); // what the run handed over so far is the host's already
        EditsHeard edits (*p);

        // The restore changes Auto Calibrate back to off.
        PublishAndHandOver blockAndTimer (*p);
        auto* autoCalibrate = p->parameters.getParameter ("autoCalibrate");
        if (c.whileReplacing)
            autoCalibrate->addListener (&blockAndTimer);
        restore (*p, run.saved);
        autoCalibrate->removeListener (&blockAndTimer);
        EXPECT_EQ (blockAndTimer.pending, ! c.whileReplacing);

        if (! c.whileReplacing)
        {
            frameOf (*p).pendingNoiseLevel.publish (-33.0f, blockAndTimer.blockBegan);
            if (c.startAfter)
            {
                ASSERT_TRUE (p->startCalibration());
            }
            juce::AudioBuffer<float> buffer (bufferChannels (*p), 512);
            buffer.clear();
            kelvane::TestAccess::takeCalibrationRequests (*p, buffer);
            p->handOverPendingValues();
            kelvane::TestAccess::publishHandOver (*p);
        }
        p->handOverPendingValues();
        EXPECT_EQ (edits.gestureIds(), c.gestures);
        EXPECT_FLOAT_EQ (plain (*p, "noiseLevel"), -24.0f);
        EXPECT_EQ (p->calibrationRunning.load(), c.startAfter);
    }
}

namespace
{
// One turn of the processor's timer.
void timerTurn (Processor& p)
{
    p.handOverPendingValues();
    kelvane::TestAccess::followCorrectionRangeParameters (p);
    p.reportFinishedRun();
}
} // namespace

// A host restores a session on its own thread while the processor's timer, on another, writes what a
// run handed over: the restore comes after the timer took the values and before its writes land. The
// restore wins: once the timer's next turns have run, with blocks between them, the parameters, what
// the host last heard and a save all hold the session's values, the host heard no gesture but on the
// parameters written over the session (that write, and the session's value written back), and no
// notice of a changed state. A value the host sets before the timer's next turn stands.
TEST (StateBlock, ARestoreThatComesWhileTheTimerWritesARunsValuesWins)
{
    struct Case
    {
        const char* what;
        bool stoppedInTheRamp;  // the run's end hands back its values, not the ramp's start
        float levelSetMeanwhile; // by the host, before the timer's next turn (NaN: none)
        const char* gestures;
    };
    constexpr float none = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        // The ramp's first block hands over the target it found and its level, -90 dB: the session
        // was saved before the run.
        { "the ramp's start", false, none, "targetOffset noiseLevel" },
        { "the ramp's start, Level set by the host meanwhile", false, -30.0f, "targetOffset noiseLevel" },
        // Stop in the ramp hands back the target, the level the ramp stands at, the generator off
        // and Auto off: the session was saved during the ramp, with the target already found.
        { "the run's end", true, none, "targetOffset noiseLevel noiseEnabled autoTarget" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MeasuringProcessor run;
        auto& p = run.p;
        ASSERT_TRUE (p->startCalibration());
        run.measureUntilStatus (2);
        auto session = run.saved;
        if (c.stoppedInTheRamp)
        {
            p->handOverPendingValues();
            session = save (*p);
            for (int i = 0; i < 10; ++i)
                run.measure();
            p->handOverPendingValues();
            p->stopCalibration();
            run.measure();
        }

        EditsHeard edits (*p);
        {
            RestoreAsTheWriteBegins host (*p, "targetOffset", session);
            p->handOverPendingValues();
            ASSERT_FALSE (host.armed) << "the timer wrote nothing";
        }
        if (std::isfinite (c.levelSetMeanwhile))
            setPlain (*p, "noiseLevel", c.levelSetMeanwhile);
        for (int round = 0; round < 3; ++round)
        {
            timerTurn (*p);
            run.measure();
        }
        timerTurn (*p);

        EXPECT_FALSE (p->calibrationRunning.load());
        EXPECT_EQ (edits.gestureIds(), c.gestures);
        EXPECT_EQ (edits.stateChanges, 0);
        const auto saved = save (*p);
        for (const char* id : { "targetOffset", "noiseLevel", "noiseEnabled", "autoTarget" })
        {
            const bool setMeanwhile = std::strcmp (id, "noiseLevel") == 0 && std::isfinite (c.levelSetMeanwhile);
            const float expected = setMeanwhile ? c.levelSetMeanwhile : savedPlain (session, id);
            EXPECT_FLOAT_EQ (plain (*p, id), expected) << id;
            EXPECT_TRUE (edits.hostHolds (id, expected)) << id;
            EXPECT_FLOAT_EQ (savedPlain (saved, id), expected) << id;
        }
    }
}

// A block that began before a restore publishes a level at its end, after the restore; the timer
// takes what waits in the slots, and the block that takes the restore's stop runs before the timer
// writes what it took: nothing of the stopped run reaches the host.
TEST (StateBlock, ALevelPublishedAfterARestoreByABlockThatBeganBeforeItNeverReachesTheHost)
{
    RunInItsRamp run;
    auto& p = run.p;
    p->handOverPendingValues();
    juce::AudioBuffer<float> buffer (bufferChannels (*p), 512);
    buffer.clear();
    EditsHeard edits (*p);

    kelvane::TestAccess::takeCalibrationRequests (*p, buffer);
    restore (*p, run.saved);
    kelvane::TestAccess::handOver (*p).noiseLevel = -33.0f;
    kelvane::TestAccess::publishHandOver (*p);

    const auto taken = kelvane::TestAccess::takeHandOver (*p);
    kelvane::TestAccess::takeCalibrationRequests (*p, buffer);
    kelvane::TestAccess::publishHandOver (*p);
    kelvane::TestAccess::deliverHandOver (*p, taken);
    timerTurn (*p);

    EXPECT_EQ (edits.gestureIds(), "");
    EXPECT_FLOAT_EQ (plain (*p, "noiseLevel"), -24.0f);
    EXPECT_FALSE (p->calibrationRunning.load());
}

// What a block publishes at its end belongs to the restore count it began under: a run's end that
// a block took up before a restore and published after it, and the stop of a run whose Start a block
// took just before a second restore, tell the host nothing: no gesture (Pink Noise among them), and
// no notice of a changed state, which would mark the session just loaded as changed.
TEST (StateBlock, ABlockThatARestoreCrossesTellsTheHostNothing)
{
    struct Case
    {
        const char* what;
        bool startAfterAFirstRestore; // else: Stop, and the block takes it
    };
    const Case cases[] = {
        { "a run's end, taken up before the restore", false },
        { "a Start taken after one restore, just before a second", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RunInItsRamp run;
        auto& p = run.p;
        p->handOverPendingValues();
        if (c.startAfterAFirstRestore)
        {
            restore (*p, run.saved);
            p->handOverPendingValues();
            ASSERT_TRUE (p->startCalibration());
        }
        else
        {
            p->stopCalibration();
        }
        EditsHeard edits (*p);

        juce::AudioBuffer<float> buffer (bufferChannels (*p), 512);
        buffer.clear();
        kelvane::TestAccess::takeCalibrationRequests (*p, buffer);
        ASSERT_EQ (p->calibrationRunning.load(), c.startAfterAFirstRestore);
        restore (*p, run.saved);
        kelvane::TestAccess::publishHandOver (*p);
        for (int round = 0; round < 3; ++round)
        {
            timerTurn (*p);
            run.measure();
        }
        timerTurn (*p);

        EXPECT_EQ (edits.gestureIds(), "");
        EXPECT_EQ (edits.stateChanges, 0);
        EXPECT_FALSE (p->calibrationRunning.load());
        EXPECT_EQ (plain (*p, "noiseEnabled"), 0.0f);
        EXPECT_EQ (plain (*p, "autoTarget"), 1.0f);
        EXPECT_FLOAT_EQ (plain (*p, "noiseLevel"), -24.0f);
    }
}

// A host passes on what it heard of the processor's edits through queues of its own: to the
// processor's controller at its message thread's next turn, which may come after it has loaded a
// session over them, and to its next blocks, which may run while it loads. So a run's Level, written
// just before a load, may come back once the session has replaced it, and the host is not told. The
// session wins: where such a block came while the restore was under way, the restore sets the
// session's Level back before it returns, and where the echo comes later, the timer's next turn does;
// a save, even one before that turn, and what the host heard last hold the session's Level. A Level
// written before the last may come back too, several writes before it even (a host stops listening
// some while before it loads, and what it heard last may be that old by then). A Level the host sets
// after the load stands, as does one a run started after the load writes, even where it is one the
// old run wrote, and one set in the window, even the run's last: the window's Level is the user's,
// also where the user's drag began before the load.
TEST (StateBlock, ARunsLevelThatComesBackAroundALoadGivesWayToTheSession)
{
    enum class After
    {
        blockDuringTheRestore, // the run's last Level
        controllerAfterIt,     // the run's last Level
        theOneBeforeLast,      // through the controller
        severalBeforeTheLast,  // the ramp's first, through the controller
        hostSetsALevel,
        newRun,                // started after the load: its ramp begins where the old one's did
        windowSetsTheLast,     // the run's last Level, in the window
        windowDragsAcrossIt,   // to the run's last Level, in a drag begun before the load
    };
    struct Case
    {
        const char* what;
        After after;
        const char* gestures; // heard once the load has returned
    };
    const Case cases[] = {
        { "a block during the restore", After::blockDuringTheRestore, "" },
        { "the controller's queue after the load", After::controllerAfterIt, "noiseLevel" },
        { "the Level written before the last", After::theOneBeforeLast, "noiseLevel" },
        { "a Level written four writes before the last", After::severalBeforeTheLast, "noiseLevel" },
        { "a Level the host sets after the load", After::hostSetsALevel, "" },
        { "a run started after the load", After::newRun, "autoCalibrate targetOffset noiseLevel" },
        { "the run's last Level set in the window after the load", After::windowSetsTheLast, "noiseLevel" },
        { "the run's last Level dragged to in the window across the load", After::windowDragsAcrossIt, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MeasuringProcessor run;
        auto& p = run.p;
        auto xml = xmlOf (run.saved); // Level -24 dB, Target Tilt -1 dB/oct
        ASSERT_NE (xml, nullptr);
        for (auto* entry : xml->getChildIterator())
            if (entry->getStringAttribute ("id") == "targetTilt")
                entry->setAttribute ("value", -1.0);
        const auto session = blockOf (*xml);

        // The ramp's first Level (-90 dB), then four later ones.
        ASSERT_TRUE (p->startCalibration());
        run.measureUntilStatus (2);
        p->handOverPendingValues();
        std::vector<float> written { plain (*p, "noiseLevel") };
        ASSERT_EQ (written[0], -90.0f);
        for (int w = 0; w < 4; ++w)
        {
            for (int i = 0; i < 3; ++i)
                run.measure();
            p->handOverPendingValues();
            written.push_back (plain (*p, "noiseLevel"));
            ASSERT_GT (written.back(), written[written.size() - 2]);
        }
        const float first = written.front(), beforeLast = written[written.size() - 2], last = written.back();

        auto& level = vyk::test::parameterOf (p->parameters, "noiseLevel");
        if (c.after == After::windowDragsAcrossIt)
            level.beginChangeGesture();
        {
            BlockDuringTheRestore block (*p, { { "noiseLevel", last } }, c.after == After::blockDuringTheRestore);
            restore (*p, session);
            ASSERT_FALSE (block.pending);
        }
        EXPECT_FLOAT_EQ (plain (*p, "noiseLevel"), -24.0f) << "as the restore returns";
        if (c.after == After::controllerAfterIt)
            setPlain (*p, "noiseLevel", last);
        if (c.after == After::theOneBeforeLast)
            setPlain (*p, "noiseLevel", beforeLast);
        if (c.after == After::severalBeforeTheLast)
            setPlain (*p, "noiseLevel", first);

        EditsHeard edits (*p);
        float expected = -24.0f;
        if (c.after == After::hostSetsALevel)
        {
            setPlain (*p, "noiseLevel", -30.0f);
            expected = -30.0f;
        }
        if (c.after == After::windowSetsTheLast)
        {
            setInTheWindow (*p, "noiseLevel", last);
            expected = last;
        }
        if (c.after == After::windowDragsAcrossIt)
        {
            level.setValueNotifyingHost (level.convertTo0to1 (last));
            timerTurn (*p);
            level.endChangeGesture();
            expected = last;
        }
        // A host sends its queue to the plug-in before it asks for a save.
        if (c.after != After::newRun)
        {
            EXPECT_FLOAT_EQ (savedPlain (save (*p), "noiseLevel"), expected) << "saved before the timer's turn";
        }
        if (c.after == After::newRun)
        {
            ASSERT_TRUE (p->startCalibration());
            run.measureUntilStatus (2);
            expected = -90.0f;
        }
        // The timer's next turns, with blocks between them; the new run's without, so that its ramp
        // stays where it began.
        for (int round = 0; round < 3; ++round)
        {
            timerTurn (*p);
            if (c.after != After::newRun)
                run.measure();
        }
        timerTurn (*p);

        EXPECT_EQ (edits.gestureIds(), c.gestures);
        EXPECT_FLOAT_EQ (plain (*p, "noiseLevel"), expected);
        EXPECT_TRUE (edits.hostHolds ("noiseLevel", expected));
        EXPECT_FLOAT_EQ (savedPlain (save (*p), "noiseLevel"), expected);
    }
}

namespace
{
// The processor's timer taking its turn, on a thread of its own, just as a save copies the parameters
// (as the copy takes Level's value): it finds the echo there and writes the session's value back. It
// is given a while to finish before the copy goes on.
struct TimerTurnAsTheSaveCopies : juce::ValueTree::Listener
{
    explicit TimerTurnAsTheSaveCopies (Processor& processor) : p (processor) { p.parameters.state.addListener (this); }
    ~TimerTurnAsTheSaveCopies() override
    {
        p.parameters.state.removeListener (this);
        if (timer.joinable())
            timer.join();
    }

    void valueTreePropertyChanged (juce::ValueTree& entry, const juce::Identifier& property) override
    {
        if (timer.joinable() || property.toString() != "value" || entry.getProperty ("id").toString() != "noiseLevel")
            return;
        timer = std::thread ([this] {
            timerTurn (p);
            finished = true;
        });
        for (int ms = 0; ms < 200 && ! finished; ++ms)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    Processor& p;
    std::thread timer;
    std::atomic<bool> finished { false };
};
} // namespace

// The host's queue brings a run's Level back just before it asks for a save, and the processor's
// timer writes the session's Level back while the save copies the parameters: the save keeps the
// session's Level, whichever of the two the copy took.
TEST (StateBlock, ASaveThatTheTimersWriteBackCrossesKeepsTheSession)
{
    MeasuringProcessor run;
    auto& p = run.p;
    ASSERT_TRUE (p->startCalibration());
    run.measureUntilStatus (2);
    for (int i = 0; i < 10; ++i)
        run.measure();
    p->handOverPendingValues();
    const float last = plain (*p, "noiseLevel");
    ASSERT_NE (last, -24.0f);

    restore (*p, run.saved);
    setPlain (*p, "noiseLevel", last);
    EditsHeard edits (*p);
    juce::MemoryBlock saved;
    {
        TimerTurnAsTheSaveCopies crossing (*p);
        saved = save (*p);
        ASSERT_TRUE (crossing.timer.joinable()) << "the save copied no Level";
    }

    EXPECT_FLOAT_EQ (savedPlain (saved, "noiseLevel"), -24.0f);
    EXPECT_FLOAT_EQ (plain (*p, "noiseLevel"), -24.0f);
    EXPECT_EQ (edits.gestureIds(), "noiseLevel");
    EXPECT_TRUE (edits.hostHolds ("noiseLevel", -24.0f));
    EXPECT_FLOAT_EQ (savedPlain (save (*p), "noiseLevel"), -24.0f);
}

// A restore that stops a run, in any of its phases, or a stand-alone noise-floor measurement brings
// every value the host is to hold, the generator's switch off among them. What follows it tells the
// host of no edit: no gesture and no value, neither from the stopped run's hand-over nor from the
// stop itself, while blocks run and the message thread hands over what they leave.
TEST (StateBlock, RestoreDuringARunOrAMeasurementTellsTheHostOfNoEdit)
{
    struct Case
    {
        const char* what;
        bool autoTarget;
        int statusShown;      // once the run or measurement is where the case wants it
        bool standAlone;
    };
    const Case cases[] = {
        { "noise-floor capture", true, 1, false },
        { "ramp", true, 2, false },
        { "correction, target set by hand", false, 3, false },
        { "stand-alone noise-floor measurement", true, 1, true },
    };
    for (const auto& c : cases)
    {
        MeasuringProcessor run;
        auto& p = run.p;
        setPlain (*p, "autoTarget", c.autoTarget ? 1.0f : 0.0f);
        const auto session = save (*p);
        if (c.standAlone)
            p->requestNoiseFloorMeasurement();
        else
            ASSERT_TRUE (p->startCalibration()) << c.what;
        run.measureUntilStatus (c.statusShown);
        run.measure();
        ASSERT_EQ (p->statusCode.load(), c.statusShown) << c.what;
        ASSERT_EQ (p->measuringNoiseFloor.load(), c.standAlone) << c.what;
        p->handOverPendingValues(); // what the run handed over so far is the host's already

        restore (*p, session);
        EditsHeard edits (*p);
        for (int round = 0; round < 3; ++round)
        {
            run.measure();
            settle (*p);
        }
        EXPECT_FALSE (p->calibrationRunning.load()) << c.what;
        EXPECT_FALSE (p->measuringNoiseFloor.load()) << c.what;
        EXPECT_EQ (edits.gestureIds(), "") << c.what;
        EXPECT_EQ (edits.valueIds(), "") << c.what;
        EXPECT_EQ (plain (*p, "noiseEnabled"), 0.0f) << c.what;
        EXPECT_EQ (plain (*p, "autoTarget"), c.autoTarget ? 1.0f : 0.0f) << c.what;
    }
}

TEST (StateBlock, ReversedRangeIsRestoredInOrderAndItsControlsKeepWorking)
{
    auto p = makeProcessor (2, 1);
    settle (*p);
    auto xml = xmlOf (save (*p));
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("minFreq_0", 5000.0);
    xml->setAttribute ("maxFreq_0", 100.0);
    restore (*p, blockOf (*xml));
    settle (*p);
    settle (*p);
    EXPECT_FLOAT_EQ (plain (*p, "minCorrectionFreq"), 100.0f);
    EXPECT_FLOAT_EQ (plain (*p, "maxCorrectionFreq"), 5000.0f);

    setPlain (*p, "minCorrectionFreq", 200.0f);
    setPlain (*p, "maxCorrectionFreq", 2000.0f);
    settle (*p);
    settle (*p);
    EXPECT_FLOAT_EQ (p->minFreq.load(), 200.0f);
    EXPECT_FLOAT_EQ (p->maxFreq.load(), 2000.0f);
}

// The host may restore on the message thread while its audio thread processes: the audio thread
// must keep running on consistent filters and end up with the last restored curve.
TEST (StateBlock, RestoresWhileAudioRuns)
{
    auto p = makeProcessor (2, 1);
    auto blocks = std::vector<juce::MemoryBlock>();
    for (int v = 0; v < 4; ++v)
    {
        auto source = makeProcessor (2, 1);
        setPlain (*source, "rtaBandwidth", (float) v);
        for (int c = 0; c < 16; ++c)
            for (int j = 0; j < 961; ++j)
                eqOf (*source).referenceEqCurve[c][j] = (float) (v + 1) * (j % 2 == 0 ? 2.0f : -2.0f);
        blocks.push_back (save (*source));
    }

    std::atomic<bool> done { false };
    std::atomic<bool> finite { true };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (bufferChannels (*p), 128);
        juce::MidiBuffer midi;
        juce::Random random (3);
        while (! done.load())
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < 128; ++i)
                    buffer.setSample (c, i, 0.25f * (random.nextFloat() - 0.5f));
            p->processBlock (buffer, midi);
            for (int i = 0; i < 128; ++i)
                if (! std::isfinite (buffer.getSample (0, i)))
                    finite = false;
        }
    });
    for (int round = 0; round < 60; ++round)
    {
        restore (*p, blocks[(size_t) (round % 4)]);
        juce::MemoryBlock saved;
        p->getStateInformation (saved);
        juce::Thread::sleep (2);
    }
    done = true;
    audio.join();
    EXPECT_TRUE (finite.load());

    restore (*p, blocks[3]);
    settle (*p);
    EXPECT_EQ (p->numBands.load(), 241);
    for (int k = 0; k < 241; ++k)
    {
        ASSERT_EQ (eqOf (*p).eqGainAudio[0][k], p->eqGainRequested[0][k].load()) << k;
        ASSERT_EQ (eqOf (*p).eqGainDesigned[0][k], eqOf (*p).eqGainAudio[0][k]) << k;
    }
    EXPECT_NEAR (eqOf (*p).referenceEqCurve[0][10].load(), 8.0f, 1.0e-6f);
}

TEST (StateBlock, HandOverDeliversOnlyFiniteValuesInSlotOrder)
{
    auto p = makeProcessor (2, 1);
    const auto now = kelvane::TestAccess::restoreCount (*p);
    frameOf (*p).pendingTargetOffset.publish (std::numeric_limits<float>::infinity(), now);
    frameOf (*p).pendingNoiseLevel.publish (-33.3f, now);
    frameOf (*p).pendingMinFreq.publish (123.4f, now);
    frameOf (*p).pendingAutoTarget.publish (0, now);
    frameOf (*p).pendingNoiseEnabled.publish (1, now);
    p->handOverPendingValues();
    EXPECT_FLOAT_EQ (plain (*p, "targetOffset"), -60.0f);
    EXPECT_FLOAT_EQ (plain (*p, "noiseLevel"), -33.3f);
    EXPECT_FLOAT_EQ (plain (*p, "minCorrectionFreq"), 123.0f);
    EXPECT_EQ (plain (*p, "autoTarget"), 0.0f);
    EXPECT_EQ (plain (*p, "noiseEnabled"), 1.0f);
    EXPECT_TRUE (frameOf (*p).pendingNoiseLevel.isEmpty());
    EXPECT_TRUE (frameOf (*p).pendingAutoTarget.isEmpty());
}

TEST (StateBlock, DamagedBlocksLeaveAWorkingProcessor)
{
    auto p = makeProcessor (2, 1);
    shape (*p);
    auto xml = xmlOf (save (*p));
    ASSERT_NE (xml, nullptr);
    // Keys that look like the processor's own but are not.
    for (const char* key : { "eq_16_0", "eq_0_961", "eq_00_1", "eq_1", "eq__", "minFreq_", "minFreq_-1", "master_99999" })
        xml->setAttribute (key, "7");
    const auto good = blockOf (*xml);

    juce::Random random (23);
    juce::AudioBuffer<float> buffer (bufferChannels (*p), 256);
    for (int round = 0; round < 25; ++round)
    {
        juce::MemoryBlock damaged (good);
        for (int n = 0; n < 20; ++n)
            damaged[(size_t) random.nextInt ((int) damaged.getSize())] = (char) random.nextInt (256);
        restore (*p, damaged);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (c, i, 0.5f * (random.nextFloat() - 0.5f));
        processInBlocks (*p, buffer, 256);
        ASSERT_TRUE (vyk::test::allFinite (buffer));
    }
    restore (*p, good);
    settle (*p);
    EXPECT_EQ (p->masterRequested[3].load(), -6.0f);
    EXPECT_EQ (eqOf (*p).referenceEqCurve[0][1].load(), std::sin (0.01f) * 12.0f);
}
