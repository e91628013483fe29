// Tovald's processor and signal processing in-process: what the host cannot reach (a second input
// bus, hand-overs between threads, blocks a well-behaved host never sends).

#include "PluginProcessor.h"
#include "BufferChecks.h"
#include "FrequencyResponse.h"
#include "LatencyReports.h"
#include "ParameterAccess.h"
#include "StateDigest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <cmath>
#include <cstdint>
#include <thread>

using vyk::test::setPlain;

namespace
{
// Wraps XML text in the binary envelope that setStateInformation reads, by parsing it and passing
// it through copyXmlToBinary, so tests can feed hand-written states as a host would.
juce::MemoryBlock envelope (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
    return block;
}

// Restores p from hand-written XML by the same route as a host restore: setStateInformation on the
// wrapped bytes.
void restore (TovaldAudioProcessor& p, const juce::String& xmlText)
{
    const auto block = envelope (xmlText);
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// Runs one block of zeroed audio. Tests use it to let the audio side take pending settings, delays
// and filter designs, since those changes wait for the next block.
void processSilence (TovaldAudioProcessor& p, int channels, int samples)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

// Builds a layout with one main input and one output bus, where a count of zero or less gives a
// disabled bus. A second of -1 adds no second input bus at all, while 0 adds a disabled one, so
// the cases can tell an absent bus from a disabled one.
juce::AudioProcessor::BusesLayout layout (int in, int out, int second = -1)
{
    auto set = [] (int n) {
        return n <= 0 ? juce::AudioChannelSet::disabled() : juce::AudioChannelSet::discreteChannels (n);
    };
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (set (in));
    if (second >= 0)
        l.inputBuses.add (set (second));
    l.outputBuses.add (set (out));
    return l;
}
} // namespace

// The table fixes the rule by example. Each bus takes up to 16 channels, and there must be at
// least as many inputs as outputs: 8 in to 6 out passes, 6 to 8 fails. Neither main bus may be
// empty. A second input bus must be disabled or as wide as the main input: 2 passes, 3 fails.
TEST (TovaldProcessor, LayoutRuleCountsChannels)
{
    TovaldAudioProcessor p;
    struct Case
    {
        juce::AudioProcessor::BusesLayout layout;
        bool accepted;
    };
    auto surround = layout (6, 6);
    // Swaps the discrete six-channel input for a named 5.1 set, so the rule is seen to go by
    // channel count, not by the kind of set.
    surround.inputBuses.getReference (0) = juce::AudioChannelSet::create5point1();
    const Case cases[] = {
        { layout (16, 16), true },   { layout (8, 6), true },      { layout (1, 1), true },
        { surround, true },          { layout (2, 2, 2), true },   { layout (2, 2, 0), true },
        { layout (6, 8), false },    { layout (17, 17), false },   { layout (0, 1), false },
        { layout (2, 0), false },    { layout (2, 2, 3), false },  { layout (16, 17), false },
    };
    // The message prints the layout so a failing case can be told apart; -1 there means no second
    // bus.
    for (auto& c : cases)
        EXPECT_EQ (p.isBusesLayoutSupported (c.layout), c.accepted)
            << c.layout.getMainInputChannels() << " in, " << c.layout.getMainOutputChannels() << " out, "
            << (c.layout.inputBuses.size() > 1 ? c.layout.inputBuses[1].size() : -1) << " second";
}

// Before prepareToPlay, a block must leave audio untouched even with 12 dB of makeup set. Blocks
// with no channels or no samples must be passed over both before and after preparation.
TEST (TovaldProcessor, BlocksWithoutChannelsOrBeforePreparationTouchNothing)
{
    TovaldAudioProcessor p;
    juce::MidiBuffer midi;

    juce::AudioBuffer<float> none (0, 64);
    p.processBlock (none, midi); // before preparation

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear(); // a new buffer holds whatever its memory held
    buffer.setSample (0, 3, 0.7f);
    buffer.setSample (1, 5, -0.2f);
    // With 12 dB of makeup and the threshold at 0, any processing shows as a gain: the test
    // expects sample 3 to come out as 0.7 times the makeup alone.
    setPlain (p, "makeup", 12.0f);
    setPlain (p, "threshold", 0.0f);
    p.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 3), 0.7f);
    EXPECT_EQ (buffer.getSample (1, 5), -0.2f);
    // A designed key slope of -1 is how the compressor shows that no key filter has been designed
    // yet.
    EXPECT_EQ (p.getCompressor().getDesignedKeySlope(), -1);

    p.prepareToPlay (48000.0, 64);
    p.processBlock (none, midi);
    juce::AudioBuffer<float> empty (2, 0);
    p.processBlock (empty, midi);
    p.processBlock (buffer, midi);
    // After preparation the same sample gets the makeup only: 10^(12/20) is about 3.981, so 0.7
    // becomes about 2.787.
    EXPECT_NEAR (buffer.getSample (0, 3), 0.7f * std::pow (10.0f, 12.0f / 20.0f), 1.0e-4f);
}

// Preparation must size the look-ahead line from the rate and block size, and design the key
// filter from the restored parameters. This must hold at every rate, a fractional one included.
TEST (TovaldProcessor, PreparationSizesLinesAndRedesignsKeyFilters)
{
    TovaldAudioProcessor p;
    // Slope 2 with the high-pass at 1000 Hz and listenKey on makes the output the key filter
    // itself, so its response at 1000 Hz can be measured from an impulse.
    restore (p, "<PARAMETERS><PARAM id=\"keySlope\" value=\"2\"/><PARAM id=\"keyHighPass\" value=\"1000\"/>"
                "<PARAM id=\"listenKey\" value=\"1\"/></PARAMETERS>");
    EXPECT_EQ (p.getCompressor().getDesignedKeySlope(), -1) << "no filter before preparation";

    for (double rate : { 48000.0, 96000.0, 44100.5 })
    {
        p.prepareToPlay (rate, 512);
        // The line holds one second of samples rounded up, plus one block and two spare. At 48000
        // Hz that is 48000 + 512 + 2 = 48514; at 44100.5 Hz the rate rounds up to 44101.
        EXPECT_EQ (p.getCompressor().getDelayLength(), (int) std::ceil (rate) + 512 + 2);
        EXPECT_EQ (p.getCompressor().getDesignedKeySlope(), 2);

        juce::AudioBuffer<float> impulse (2, 8192);
        impulse.clear();
        impulse.setSample (0, 0, 1.0f);
        juce::MidiBuffer midi;
        p.processBlock (impulse, midi);
        const auto response = vyk::test::responseAt (impulse.getReadPointer (0), 8192, 1000.0, rate);
        // At its cutoff the 12 dB/oct Butterworth high-pass is 3.0103 dB down. The response is
        // taken over all 8192 output samples of the impulse.
        EXPECT_NEAR (vyk::test::toDb (std::abs (response)), -3.0103, 0.05) << rate;
    }
}

// A restore changes parameter values at once, but the compressor keeps its filter, settings and
// delay until the next block takes them. Only the latency report moves straight away.
TEST (TovaldProcessor, StateRestoreLeavesFiltersAndCacheToTheNextBlock)
{
    TovaldAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    processSilence (p, 2, 512);
    // 80 Hz is the key high-pass the first block designs from the defaults.
    ASSERT_EQ (p.getCompressor().getDesignedKeyFrequency(), 80.0f);

    restore (p, "<PARAMETERS><PARAM id=\"keyHighPass\" value=\"500\"/><PARAM id=\"threshold\" value=\"-40\"/>"
                "<PARAM id=\"lookAhead\" value=\"10\"/><PARAM id=\"lookAheadAttackLink\" value=\"1\"/></PARAMETERS>");
    EXPECT_EQ (p.getCompressor().getDesignedKeyFrequency(), 80.0f);
    // -18 is the threshold the compressor still holds from the defaults, not the restored -40.
    EXPECT_EQ (p.getCompressor().getSettings().threshold, -18.0f);
    EXPECT_EQ (p.getCompressor().getCurrentDelay(), 0);
    // 10 ms of look-ahead at 48000 Hz is 480 samples.
    EXPECT_EQ (p.getLatencySamples(), 480) << "the host hears of the new latency at once";

    processSilence (p, 2, 512);
    EXPECT_EQ (p.getCompressor().getDesignedKeyFrequency(), 500.0f);
    EXPECT_EQ (p.getCompressor().getSettings().threshold, -40.0f);
    EXPECT_EQ (p.getCompressor().getCurrentDelay(), 480);
}

// Each step moves the look-ahead time and its switch. The delay must change only at the next
// block, and a change of delay starts a crossfade whose length the table gives.
TEST (TovaldProcessor, LookAheadChangesAreTakenByTheAudioThreadWithACrossfade)
{
    TovaldAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    processSilence (p, 2, 512);

    struct Step
    {
        float milliseconds;
        bool enabled;
        int delay, crossfade;
    };
    // At 48000 Hz, 10 ms is 480 samples, 11 ms is 528 and 300 ms is 14400. A crossfade of 0 means
    // the step checks no crossfade.
    const Step steps[] = {
        { 10.0f, false, 0, 0 },   // switch off: nothing changes
        { 10.0f, true, 480, 480 },
        { 10.2f, true, 480, 0 },  // rounds to the same delay: no new crossfade
        { 11.0f, true, 528, 64 },
        { 300.0f, true, 14400, 4096 },
        { 300.0f, false, 0, 4096 },
    };
    // Carries the delay taken at the last step, which must hold until a block runs.
    int previousDelay = 0;
    for (auto& s : steps)
    {
        setPlain (p, "lookAhead", s.milliseconds);
        setPlain (p, "lookAheadAttackLink", s.enabled ? 1.0f : 0.0f);
        EXPECT_EQ (p.getCompressor().getCurrentDelay(), previousDelay) << "not before the next block";
        EXPECT_TRUE (vyk::test::latencyArrives (p, s.delay)) << s.milliseconds;

        processSilence (p, 2, 32);
        EXPECT_EQ (p.getCompressor().getCurrentDelay(), s.delay) << s.milliseconds;
        if (s.crossfade > 0)
        {
            EXPECT_EQ (p.getCompressor().getCrossfadeLength(), s.crossfade) << s.milliseconds;
            // The 32-sample block has used 32 samples of the crossfade, so that many fewer remain.
            EXPECT_EQ (p.getCompressor().getCrossfadeRemaining(), s.crossfade - 32) << s.milliseconds;
        }
        // A long block lets the crossfade finish, so the next step starts from a settled delay.
        processSilence (p, 2, 4096);
        previousDelay = s.delay;
    }

    // Releasing must reset the reported latency to 0 and zero every channel meter.
    p.releaseResources();
    EXPECT_EQ (p.getLatencySamples(), 0);
    for (auto& meter : p.channelGainReductionDb)
        EXPECT_EQ (meter.load(), 0.0f);
}

TEST (TovaldProcessor, TheAudioThreadLeavesTheLatencyReportToTheMessageThread)
{
    // The host's automation of the look-ahead arrives on the audio thread, which takes it at its
    // next block: the new latency reaches the host from the message thread, never from there.
    TovaldAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    // The watch records which thread each latency report to the host came from.
    vyk::test::LatencyReportWatch watch (p);
    juce::Thread::ThreadID audioThread {};
    // A separate thread stands in for the audio thread: it moves the parameters and runs the
    // block, and its ID is kept for the count below.
    std::thread audio ([&] {
        audioThread = juce::Thread::getCurrentThreadId();
        setPlain (p, "lookAhead", 10.0f);
        setPlain (p, "lookAheadAttackLink", 1.0f);
        processSilence (p, 2, 512);
    });
    audio.join();
    EXPECT_EQ (p.getCompressor().getCurrentDelay(), 480);
    EXPECT_TRUE (vyk::test::latencyArrives (p, 480));
    EXPECT_EQ (watch.reportsFrom (audioThread), 0);
    // Exactly one report is expected, made from this thread, once the audio thread has taken the
    // 480-sample delay.
    EXPECT_EQ (watch.reportsFrom (juce::Thread::getCurrentThreadId()), 1);
}

// With four inputs and three outputs, only the three processed channels may show reduction, and
// only where the level is over the threshold. Meters past them stay at zero.
TEST (TovaldProcessor, MetersPublishReductionOfDetectedChannelsOnly)
{
    TovaldAudioProcessor p;
    ASSERT_TRUE (p.setBusesLayout (layout (4, 3)));
    p.prepareToPlay (48000.0, 512);
    // No key filter, RMS detection and no linking make each channel's meter depend only on its own
    // steady level.
    setPlain (p, "keySlope", 0.0f);
    setPlain (p, "detectorMode", 1.0f);
    setPlain (p, "linkPercent", 0.0f);

    juce::AudioBuffer<float> buffer (4, 24000);
    juce::MidiBuffer midi;
    // Four blocks of half a second each, on a steady level, leave the RMS detector settled for the
    // 0.01 dB tolerance below.
    for (int block = 0; block < 4; ++block)
    {
        for (int c = 0; c < 4; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), c == 1 ? 0.01f : 0.398107f, 24000);
        p.processBlock (buffer, midi);
    }
    EXPECT_NEAR (p.channelGainReductionDb[0].load(), 7.5f, 0.01f);
    EXPECT_EQ (p.channelGainReductionDb[1].load(), 0.0f);
    EXPECT_NEAR (p.channelGainReductionDb[2].load(), 7.5f, 0.01f);
    for (int c = 3; c < 16; ++c)
        EXPECT_EQ (p.channelGainReductionDb[(size_t) c].load(), 0.0f) << c;
    // The buffer is refilled before each block, so this zero comes from the last block clearing
    // input channel 3, which has no output.
    EXPECT_EQ (buffer.getMagnitude (3, 0, 24000), 0.0f) << "the input channel beyond the outputs is cleared";
}

// A message thread restores states, moves the look-ahead and saves while an audio thread keeps
// processing noise on 16 channels. Every output must stay finite throughout.
TEST (TovaldProcessor, StatesAndLookAheadFromAnotherThreadWhileAudioRuns)
{
    TovaldAudioProcessor p;
    ASSERT_TRUE (p.setBusesLayout (layout (16, 16)));
    p.prepareToPlay (48000.0, 256);

    std::atomic<bool> stop { false };
    std::atomic<bool> finite { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (16, 256);
        juce::MidiBuffer midi;
        // A fixed seed makes the noise the same on every run.
        juce::Random random (3);
        while (! stop.load())
        {
            for (int c = 0; c < 16; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, random.nextFloat() - 0.5f);
            p.processBlock (buffer, midi);
            for (int c = 0; c < 16; ++c)
                if (! std::isfinite (buffer.getMagnitude (c, 0, 256)))
                    finite = false;
            ++blocks;
        }
    });

    // Runs at least 300 rounds, and more until the audio thread has processed 200 blocks, so the
    // two threads overlap for a real stretch.
    for (int i = 0; i < 300 || blocks.load() < 200; ++i)
    {
        // Each round cycles the UI scale through 1 to 6, the key slope through 0 to 3, the
        // look-ahead through 0 to 49 ms and its switch on and off. The high-pass rises by 13 Hz
        // each round.
        restore (p, "<PARAMETERS uiScaleChoiceId=\"" + juce::String (1 + i % 6) + "\"><PARAM id=\"keySlope\" value=\""
                        + juce::String (i % 4) + "\"/><PARAM id=\"keyHighPass\" value=\"" + juce::String (40 + i * 13)
                        + "\"/><PARAM id=\"lookAhead\" value=\"" + juce::String (i % 50)
                        + "\"/><PARAM id=\"lookAheadAttackLink\" value=\"" + juce::String (i % 2) + "\"/></PARAMETERS>");
        // A plain set right after the restore moves the look-ahead again, so both paths race with
        // the block.
        setPlain (p, "lookAhead", (float) (i % 37));
        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        EXPECT_GT (saved.getSize(), 0u);
    }
    stop = true;
    audio.join();
    EXPECT_TRUE (finite.load());
}

// Saving must write the UI scale choice into the saved XML without adding it to the live parameter
// tree.
TEST (TovaldProcessor, SavingLeavesTheLiveTreeAlone)
{
    TovaldAudioProcessor p;
    p.uiScaleChoiceId.store (4);
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("uiScaleChoiceId"), 4);
    // The live tree is left as it was; the choice appears only in the saved copy.
    EXPECT_FALSE (p.apvts.state.hasProperty ("uiScaleChoiceId"));

    // A restore takes the choice from the block and keeps it in the tree too.
    TovaldAudioProcessor other;
    other.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (other.uiScaleChoiceId.load(), 4);
    EXPECT_EQ ((int) other.apvts.state.getProperty ("uiScaleChoiceId"), 4);
}

// A reduction past 100 dB must give exact silence, not merely a very small signal.
TEST (TovaldProcessor, ReductionBeyond100DbMutes)
{
    TovaldAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    setPlain (p, "keySlope", 0.0f);
    setPlain (p, "detectorMode", 1.0f);
    // A -120 threshold with a 20:1 ratio puts a 0.9 signal, about -0.9 dBFS, far over the
    // threshold. The test expects more than 100 dB of reduction by the end of the 4800 samples.
    setPlain (p, "threshold", -120.0f);
    setPlain (p, "ratio", 20.0f);

    juce::AudioBuffer<float> buffer (2, 4800);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.9f, 4800);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 4799), 0.0f);
    EXPECT_EQ (buffer.getSample (1, 4799), 0.0f);
    EXPECT_GT (p.channelGainReductionDb[0].load(), 100.0f);
}

TEST (TovaldProcessor, NothingComesOutAheadOfTheLatencyAfterPreparation)
{
    // With the look-ahead on, a fresh preparation (first, after a release, at another rate) starts
    // at the full delay: nothing of the input may leak out ahead of it through a crossfade.
    TovaldAudioProcessor p;
    // With the threshold at 0, the 0.5 impulse stays below it, so it must come out unchanged, only
    // late.
    setPlain (p, "threshold", 0.0f);
    setPlain (p, "lookAhead", 100.0f);
    setPlain (p, "lookAheadAttackLink", 1.0f);
    for (double rate : { 48000.0, 44100.0 })
    {
        // Releasing before each preparation covers both a preparation after a release and one at a
        // new rate.
        p.releaseResources();
        p.prepareToPlay (rate, 512);
        const int latency = p.getLatencySamples();
        // 100 ms is 4800 samples at 48000 Hz and 4410 at 44100 Hz.
        ASSERT_EQ (latency, (int) std::lround (0.1 * rate));

        juce::AudioBuffer<float> buffer (2, latency + 512);
        buffer.clear();
        buffer.setSample (0, 0, 0.5f);
        buffer.setSample (1, 0, 0.5f);
        juce::MidiBuffer midi;
        for (int start = 0; start < buffer.getNumSamples(); start += 512)
        {
            // The view writes into the whole buffer 512 samples at a time, as a host hands over
            // blocks, so the output can be read as one stretch.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, start,
                                           std::min (512, buffer.getNumSamples() - start));
            p.processBlock (view, midi);
        }
        // Every sample before the latency must be an exact zero, and the impulse must land whole
        // on the latency sample.
        EXPECT_EQ (buffer.getMagnitude (0, 0, latency), 0.0f) << rate;
        EXPECT_NEAR (buffer.getSample (0, latency), 0.5f, 1.0e-6f) << rate;
    }
}

// NaN is stored straight into each raw parameter value, past the parameters' own ranges, and one
// block must still give finite output.
TEST (TovaldProcessor, ParameterValuesThatAreNotNumbersReadAsDefaults)
{
    TovaldAudioProcessor p;
    p.prepareToPlay (48000.0, 256);
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            p.apvts.getRawParameterValue (ranged->paramID)->store (std::numeric_limits<float>::quiet_NaN());

    juce::AudioBuffer<float> buffer (2, 256);
    for (int i = 0; i < 256; ++i)
        buffer.setSample (0, i, 0.5f), buffer.setSample (1, i, -0.5f);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_TRUE (vyk::test::allFinite (buffer));
}

// What the block hands the compressor, and what the editor shows: a value that is not a number
// reads as the parameter's default, a choice as its index rounded halves away from zero and kept
// within the choices.
TEST (TovaldProcessor, SettingsReadNonNumbersAsDefaultsAndChoicesAsIndices)
{
    TovaldAudioProcessor p;
    // Writes straight to the raw value the settings are read from, skipping the parameter's range
    // and steps.
    auto store = [&p] (const char* id, float value) { p.apvts.getRawParameterValue (id)->store (value); };
    // Gives the default in plain units, converted from the parameter's normalised default.
    auto plainDefault = [&p] (const char* id) {
        auto* parameter = p.apvts.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getDefaultValue());
    };

    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            store (ranged->paramID.toRawUTF8(), nan);
    const auto s = p.readSettings();
    const std::pair<const char*, float> floats[] = {
        { "threshold", s.threshold }, { "knee", s.knee },       { "ratio", s.ratio },
        { "attack", s.attack },       { "hold", s.hold },       { "release", s.release },
        { "makeup", s.makeup },       { "keyHighPass", s.keyHighPass }, { "linkPercent", s.linkPercent },
    };
    for (auto& [id, value] : floats)
        EXPECT_EQ (value, plainDefault (id)) << id;
    // The choices and switches fall back to their defaults too, shown here as indices.
    EXPECT_EQ (s.attackMode, 0);
    EXPECT_EQ (s.releaseMode, 1);
    EXPECT_EQ (s.detectorMode, 0);
    EXPECT_EQ (s.keySlope, 1);
    EXPECT_FALSE (s.listenKey);
    EXPECT_FALSE (p.readLookAheadOn());
    EXPECT_EQ (p.readLookAheadMilliseconds(), 0.0f);

    struct Case
    {
        float raw;
        int keySlope, detectorMode;
    };
    // Each raw value reads as its rounded index, clamped. 0.5 and 2.5 round up to 1 and 3, and
    // 1.49 rounds down to 1. 9 clamps to 3 for the slope and to 1 for the detector. -0.5 rounds to
    // -1, then clamps to 0.
    const Case cases[] = { { 0.0f, 0, 0 }, { 0.5f, 1, 1 }, { 1.49f, 1, 1 }, { 2.5f, 3, 1 },
                           { 9.0f, 3, 1 }, { -0.5f, 0, 0 }, { -3.0f, 0, 0 } };
    for (auto& c : cases)
    {
        store ("keySlope", c.raw);
        store ("detectorMode", c.raw);
        EXPECT_EQ (p.readSettings().keySlope, c.keySlope) << c.raw;
        EXPECT_EQ (p.readSettings().detectorMode, c.detectorMode) << c.raw;
    }
}

TEST (TovaldProcessor, ANonFiniteInputSampleLeavesNoTrace)
{
    // One NaN or infinite sample from upstream must not stop the detector (a key filter holding a
    // NaN) nor mute a linked channel for good: a second later the output is what it would have been.
    struct Case
    {
        const char* what;
        float keySlope, detectorMode, attackMode, listenKey;
        float bad;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        { "peak, 6 dB/oct key, NaN", 1.0f, 0.0f, 0.0f, 0.0f, nan },
        { "peak, 24 dB/oct key, infinity", 3.0f, 0.0f, 1.0f, 0.0f, inf },
        { "RMS, 12 dB/oct key, NaN", 2.0f, 1.0f, 0.0f, 0.0f, nan },
        { "peak, no key filter, logarithmic attack, infinity", 0.0f, 0.0f, 1.0f, 0.0f, inf },
        { "peak, no key filter, logarithmic attack, -infinity", 0.0f, 0.0f, 1.0f, 0.0f, -inf },
        { "listening to the 12 dB/oct key, NaN", 2.0f, 0.0f, 0.0f, 1.0f, nan },
        { "RMS, 6 dB/oct key, infinity", 1.0f, 1.0f, 0.0f, 0.0f, inf },
        { "listening to the 24 dB/oct key, -infinity", 3.0f, 0.0f, 0.0f, 1.0f, -inf },
    };
    // 94 blocks of 512 are 48128 samples, just over one second at 48000 Hz.
    constexpr int blockSize = 512, blocks = 94;
    for (auto& c : cases)
    {
        // Two processors get the same settings and the same sine; only the poisoned one gets the
        // bad sample.
        TovaldAudioProcessor reference, poisoned;
        juce::AudioBuffer<float> expected, actual;
        for (auto* p : { &reference, &poisoned })
        {
            setPlain (*p, "keySlope", c.keySlope);
            setPlain (*p, "detectorMode", c.detectorMode);
            setPlain (*p, "attackMode", c.attackMode);
            setPlain (*p, "listenKey", c.listenKey);
            setPlain (*p, "threshold", -30.0f);
            // Half linking lets channel 0's bad sample reach channel 1's gain, so channel 1's
            // meter is checked as well.
            setPlain (*p, "linkPercent", 50.0f);
            p->prepareToPlay (48000.0, blockSize);

            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            for (int b = 0; b < blocks; ++b)
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    // A 1 kHz sine kept in phase across blocks by the running frame count. Channel
                    // 0 runs at 0.5 and channel 1 at 0.1, both over the -30 threshold.
                    const auto phase = (float) (2.0 * juce::MathConstants<double>::pi * 1000.0 * (b * blockSize + i) / 48000.0);
                    buffer.setSample (0, i, 0.5f * std::sin (phase));
                    buffer.setSample (1, i, 0.1f * std::sin (phase));
                }
                // The bad value goes into channel 0 at frame 100 of the first block only.
                if (p == &poisoned && b == 0)
                    buffer.setSample (0, 100, c.bad);
                p->processBlock (buffer, midi);
            }
            (p == &reference ? expected : actual).makeCopyOf (buffer);
        }

        EXPECT_TRUE (vyk::test::allFinite (actual)) << c.what;
        for (int ch = 0; ch < 2; ++ch)
        {
            float worst = 0.0f;
            for (int i = 0; i < blockSize; ++i)
                worst = std::max (worst, std::abs (actual.getSample (ch, i) - expected.getSample (ch, i)));
            // Every sample of the last block must match the reference within 1e-4 on both
            // channels.
            EXPECT_LT (worst, 1.0e-4f) << c.what << ", channel " << ch;
        }
        EXPECT_NEAR (poisoned.channelGainReductionDb[1].load(), reference.channelGainReductionDb[1].load(), 0.01f)
            << c.what;
    }
}

TEST (TovaldProcessor, RmsDetectorAttackHoldAndRelease)
{
    // In RMS mode the smoothing is the detector's own: the mean square rises with the attack time,
    // holds for the hold time once the level falls, then falls with the release time; the gain
    // follows the level at once.
    TovaldAudioProcessor p;
    setPlain (p, "keySlope", 0.0f);
    setPlain (p, "detectorMode", 1.0f);
    setPlain (p, "linkPercent", 0.0f);
    setPlain (p, "attack", 10.0f);
    setPlain (p, "hold", 100.0f);
    setPlain (p, "release", 120.0f);
    p.setRateAndBufferSizeDetails (48000.0, 512); // as a host does: the time constants use this rate
    p.prepareToPlay (48000.0, 512);

    // 2400 loud frames, 50 ms at 48000 Hz, then quiet to the end. Loud is -8 dBFS and quiet is
    // -40.
    constexpr int loudFrames = 2400, total = 20000;
    const float loud = std::pow (10.0f, -8.0f / 20.0f), quiet = 0.01f;
    juce::AudioBuffer<float> buffer (2, total);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < total; ++i)
            buffer.setSample (c, i, i < loudFrames ? loud : quiet);
    const juce::AudioBuffer<float> input (buffer);
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += 512)
    {
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, start, std::min (512, total - start));
        p.processBlock (view, midi);
    }

    // With a 10 ms attack and a 120 ms release at 48000 Hz, the one-pole coefficients are
    // exp(-1/480) and exp(-1/5760). The 100 ms hold is 4800 samples.
    const double aR = std::exp (-1.0 / 480.0), rR = std::exp (-1.0 / 5760.0);
    double state = 0.0;
    int hold = 0, checked = 0;
    // Models the rule under test. A rising mean square moves by the attack and restarts the hold.
    // A falling one waits out the hold, then moves by the release.
    for (int i = 0; i < total; ++i)
    {
        const double power = (double) input.getSample (0, i) * input.getSample (0, i);
        if (power > state)
            state = aR * state + (1.0 - aR) * power, hold = 4800;
        else if (hold > 0)
            --hold;
        else
            state = rR * state + (1.0 - rR) * power;
        // The expected gain in dB is the level's excess over the -18 threshold times -0.75, or
        // zero below it. Once the loud part settles, -8 dBFS is 10 dB over, giving -7.5 dB.
        const double expectedDb = -0.75 * std::max (10.0 * std::log10 (state) + 18.0, 0.0);

        // Checks every 100th frame, plus the frames on either side of the hold's end.
        if (i % 100 == 0 || i == loudFrames + 4799 || i == loudFrames + 4800)
        {
            for (int c = 0; c < 2; ++c)
                EXPECT_NEAR (vyk::test::toDb (buffer.getSample (c, i) / input.getSample (c, i)), expectedDb, 0.01)
                    << "frame " << i << ", channel " << c;
            ++checked;
        }
    }
    EXPECT_GT (checked, 200);
    // The hold is visible: a frame before the release starts the gain is still that of the loud part.
    EXPECT_LT (vyk::test::toDb (buffer.getSample (0, loudFrames + 4799) / quiet), -5.0);
}

TEST (TovaldCompressor, KeyFiltersAreTheFrameworkHighPassDesigns)
{
    // The key filter listened to is the framework's first-order high-pass (6 dB/oct), its
    // second-order Butterworth high-pass (12 dB/oct) or two of those (24 dB/oct), sample for sample,
    // across chunks and blocks; a frequency past 0.45 of the rate is taken at 0.45.
    using Filter = juce::dsp::IIR::Filter<float>;
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    struct Case
    {
        int slope;
        float frequency;
        double rate;
    };
    const Case cases[] = { { 1, 80.0f, 48000.0 }, { 2, 80.0f, 48000.0 }, { 3, 80.0f, 48000.0 },
                           { 1, 1000.0f, 44100.0 }, { 3, 2500.0f, 96000.0 }, { 2, 4000.0f, 8000.0 } };
    for (const auto& c : cases)
    {
        tovald::TovaldCompressor compressor;
        // The compressor is prepared for blocks of 700 on one channel, matching the chunks fed
        // below.
        compressor.prepare (c.rate, 700, 1);
        tovald::Settings s;
        s.keySlope = c.slope;
        s.keyHighPass = c.frequency;
        s.listenKey = true;
        compressor.setSettings (s);
        // Called after setSettings so the filters are designed from the new slope and frequency
        // before any audio runs.
        compressor.updateKeyFilters();

        // The design frequency is capped at 0.45 of the rate: 4000 Hz at 8000 Hz becomes 3600.
        const float designed = std::min (c.frequency, 0.45f * (float) c.rate);
        std::vector<Filter> reference;
        if (c.slope == 1)
            reference.emplace_back (Coefficients::makeFirstOrderHighPass (c.rate, designed));
        // The loop adds no second-order stage for slope 1, one for slope 2 and two for slope 3.
        for (int k = c.slope == 1 ? 0 : (c.slope == 2 ? 1 : 2); k > 0; --k)
            reference.emplace_back (Coefficients::makeHighPass (c.rate, designed));

        constexpr int total = 2100;
        juce::AudioBuffer<float> signal (1, total);
        juce::Random random (c.slope);
        for (int i = 0; i < total; ++i)
            signal.setSample (0, i, random.nextFloat() - 0.5f);
        juce::AudioBuffer<float> expected (signal);
        juce::dsp::AudioBlock<float> block (expected);
        for (auto& filter : reference)
            filter.process (juce::dsp::ProcessContextReplacing<float> (block));

        // In blocks of 700, each processed in chunks: the reference filtered the whole at once, so
        // the states must carry over exactly.
        for (int start = 0; start < total; start += 700)
        {
            float* channel[] = { signal.getWritePointer (0, start) };
            compressor.process (channel, 1, 700, (float) c.rate);
        }
        int differing = 0;
        for (int i = 0; i < total; ++i)
            differing += signal.getSample (0, i) != expected.getSample (0, i) ? 1 : 0;
        EXPECT_EQ (differing, 0) << "slope " << c.slope << ", " << c.frequency << " Hz at " << c.rate;
    }
}

// Sessions and presets hold these bytes: the same settings must keep giving them, to the byte. The
// digests were taken from blocks saved when the format was settled.
TEST (TovaldProcessor, SameSettingsSaveTheSameBytes)
{
    using vyk::test::digestOf;
    // Saves a processor's state as a host would.
    auto save = [] (TovaldAudioProcessor& p) {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    };
    struct Expected
    {
        const char* what;
        size_t size;
        std::uint64_t digest;
    };

    TovaldAudioProcessor defaults;
    // A size and a digest pin the saved bytes of a fresh processor, so any change to what is
    // saved, or how, fails here.
    const Expected fresh { "defaults", 671u, 0x03c160dbae2f179aull };

    // Every parameter away from its default (floats off their steps, every choice and switch moved),
    // and a UI scale picked in the editor; a block processed in between changes nothing saved.
    TovaldAudioProcessor edited;
    const std::pair<const char*, float> values[] = {
        { "threshold", -31.37f },   { "knee", 7.25f },         { "ratio", 2.718f },      { "attack", 0.33f },
        { "hold", 123.4f },         { "release", 987.65f },    { "makeup", 5.55f },      { "attackMode", 1.0f },
        { "releaseMode", 0.0f },    { "detectorMode", 1.0f },  { "keyHighPass", 333.3f }, { "keySlope", 3.0f },
        { "linkPercent", 42.0f },   { "lookAhead", 12.5f },    { "lookAheadAttackLink", 1.0f },
        { "listenKey", 1.0f },
    };
    for (auto& [id, value] : values)
        setPlain (edited, id, value);
    edited.uiScaleChoiceId.store (4);
    // Preparing and running a block must leave what is saved afterwards unchanged.
    edited.prepareToPlay (48000.0, 256);
    processSilence (edited, 2, 256);
    const Expected moved { "every parameter moved", 728u, 0x3832e0da859aeea1ull };

    // Restored from a block in lower case, with values off the grid, out of range and not numbers.
    TovaldAudioProcessor restored;
    // The block has a lower-case root tag, an extra attribute and a UI scale of 9. It also holds a
    // threshold out of range, a ratio and a slope off their grids, a knee and a look-ahead that
    // are not numbers, and an unknown parameter.
    restore (restored, "<parameters uiScaleChoiceId=\"9\" extra=\"kept\"><PARAM id=\"threshold\" value=\"-200\"/>"
                       "<PARAM id=\"ratio\" value=\"7.777\"/><PARAM id=\"keySlope\" value=\"2.6\"/>"
                       "<PARAM id=\"knee\" value=\"nan\"/><PARAM id=\"lookAhead\" value=\"inf\"/>"
                       "<PARAM id=\"unknown\" value=\"3\"/></parameters>");
    const Expected fromBlock { "restored", 555u, 0xe27dfe4c4ae21179ull };

    // Each processor is saved and checked against its own pinned size and digest.
    for (auto [p, expected] : { std::pair<TovaldAudioProcessor*, Expected> { &defaults, fresh },
                                { &edited, moved },
                                { &restored, fromBlock } })
    {
        const auto block = save (*p);
        EXPECT_EQ (block.getSize(), expected.size) << expected.what;
        EXPECT_EQ (digestOf (block), expected.digest) << expected.what;
    }
}
