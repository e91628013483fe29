/*
 * Unit tests for a stereo-to-multichannel upmix engine and its helpers: the dB-to-gain table, the
 * block level meter, sample-rate checks, format-index rounding and the engine's block-by-block
 * stereo detection. The fixture keeps every parameter in its own atomic, points a ParameterSources
 * at them and rereads the settings on each run. A test can therefore change a parameter between
 * blocks, and the next block sees the change. Blocks are filled with seeded noise, so the expected
 * verdict sequences and confidence values repeat exactly from run to run.
 */
#include "UpmixEngine.h"
#include "UpmixFormats.h"
#include "UpmixParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using pellimar::UpmixEngine;

namespace
{
// An engine with its own parameter values (at their defaults) and a multichannel block.
class EngineFixture : public ::testing::Test
{
protected:
    // These start at the parameters' defaults; outputFormat 3 rounds to format index 3, the "5.1"
    // layout that the FormatIndex test names as the default.
    std::atomic<float> outputFormat { 3.0f }, detectThresholdDb { -90.0f }, centerGainDb { -3.0f },
        surroundGainDb { -3.0f }, lfeGainDb { -10.0f }, widthPercent { 100.0f }, centerDivergence { 50.0f },
        surroundSteering { 70.0f }, lfeCrossoverHz { 120.0f }, steeringCurve { 1.0f };

    pellimar::ParameterSources sources { &outputFormat,     &detectThresholdDb, &centerGainDb,     &surroundGainDb,
                                   &lfeGainDb,        &widthPercent,      &centerDivergence, &surroundSteering,
                                   &lfeCrossoverHz,   &steeringCurve };
    UpmixEngine engine;
    // Each run fills this report, and the tests read verdicts, channel counts and per-channel
    // levels from it.
    UpmixEngine::Report report;
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;

    void SetUp() override { engine.prepare (48000.0); }

    void makeBlock (int channels, int samples)
    {
        // assign builds new channel vectors, so every earlier pointer is stale; pointers must be
        // rebuilt, as below, before the next run.
        data.assign ((size_t) channels, std::vector<float> ((size_t) samples, 0.0f));
        pointers.clear();
        for (auto& channel : data)
            pointers.push_back (channel.data());
    }

    void fillNoise (int channel, float amplitude, unsigned seed)
    {
        // A fixed seed for each channel and block gives the same noise on every run, and the exact
        // verdict sequences below depend on that.
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> dist (-amplitude, amplitude);
        for (auto& x : data[(size_t) channel])
            x = dist (random);
    }

    void run (int mainIn, int mainOut)
    {
        // The total channel count is the number of buffers, while mainIn and mainOut say how many
        // of them are inputs and outputs; a block with no channels is passed as zero samples.
        engine.process (pointers.data(), (int) pointers.size(), mainIn, mainOut,
                        data.empty() ? 0 : (int) data[0].size(), pellimar::readUpmixSettings (sources), report);
    }

    // Runs `blocks` blocks of fresh stereo noise on two inputs and returns the verdicts.
    std::vector<int> runStereoBlocks (int blocks, float amplitude, int outputs = 2)
    {
        std::vector<int> verdicts;
        for (int b = 0; b < blocks; ++b)
        {
            makeBlock (outputs, 512);
            // Different seeds for left and right (10 + b and 1000 + b) keep the two channels
            // uncorrelated and new in every block.
            fillNoise (0, amplitude, 10u + (unsigned) b);
            fillNoise (1, amplitude, 1000u + (unsigned) b);
            run (2, outputs);
            // In these runs the engine upmixes exactly when it has judged the input stereo-only.
            EXPECT_EQ (report.upmixActive, report.stereoOnlyDetected);
            verdicts.push_back (report.stereoOnlyDetected);
        }
        return verdicts;
    }
};

using EngineTest = EngineFixture;
} // namespace

TEST (DbTable, NearestEntryAndEnds)
{
    // 0 dB must map to exactly 1, but -3 dB gives 0.70765 rather than the exact 0.70795, and -10
    // dB reads back as -9.9927 dB: the result is the nearest table entry, not a computed power.
    EXPECT_EQ (pellimar::fastDbToGain (0.0f), 1.0f);
    EXPECT_NEAR (pellimar::fastDbToGain (-3.0f), 0.70765f, 2.0e-5f);
    EXPECT_NEAR (20.0f * std::log10 (pellimar::fastDbToGain (-10.0f)), -9.9927f, 1.0e-3f);
    // Inputs are held to -48..12 dB: -60 gives the -48 entry, 20 gives the 12 entry, and NaN falls
    // to the bottom end.
    EXPECT_EQ (pellimar::fastDbToGain (-60.0f), pellimar::fastDbToGain (-48.0f));
    EXPECT_NEAR (pellimar::fastDbToGain (-48.0f), 0.00398f, 1.0e-5f);
    EXPECT_EQ (pellimar::fastDbToGain (20.0f), pellimar::fastDbToGain (12.0f));
    EXPECT_NEAR (pellimar::fastDbToGain (12.0f), 3.981f, 1.0e-3f);
    EXPECT_EQ (pellimar::fastDbToGain (std::numeric_limits<float>::quiet_NaN()), pellimar::fastDbToGain (-48.0f));
}

TEST (BlockLevel, SilenceNonNumbersAndSine)
{
    std::vector<float> x (512, 0.0f);
    // -120 dB is the floor, both for silence and for a zero-length block.
    EXPECT_EQ (pellimar::blockLevelDb (x.data(), 512), -120.0f);
    EXPECT_EQ (pellimar::blockLevelDb (x.data(), 0), -120.0f);

    for (int i = 0; i < 512; ++i)
        x[(size_t) i] = 0.5f * std::sin (0.1f * (float) i);
    // A sine of peak 0.5 has an RMS of 0.5/√2 ≈ 0.354, which is about -9.0 dB.
    EXPECT_NEAR (pellimar::blockLevelDb (x.data(), 512), 20.0f * std::log10 (0.5f / std::sqrt (2.0f)), 0.1f);

    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        // A single non-finite sample anywhere makes the whole block read as the floor.
        x[100] = bad;
        EXPECT_EQ (pellimar::blockLevelDb (x.data(), 512), -120.0f);
    }
}

TEST_F (EngineTest, PrepareTakesOnlyUsableRates)
{
    // Rates above 1 are kept as given, even 1.5; a rate of 1 or below, NaN and infinity all fall
    // back to 48000.
    const struct { double given, used; } cases[] = {
        { 44100.0, 44100.0 }, { 1.5, 1.5 }, { 1.0, 48000.0 }, { 0.0, 48000.0 }, { -96000.0, 48000.0 },
        { std::numeric_limits<double>::quiet_NaN(), 48000.0 }, { std::numeric_limits<double>::infinity(), 48000.0 },
    };
    for (auto c : cases)
    {
        engine.prepare (c.given);
        EXPECT_EQ (engine.getSampleRate(), c.used) << c.given;
    }
}

TEST_F (EngineTest, DetectsInTheFourthBlockAndDropsInTheTwelfthFallingBlock)
{
    // Uniform noise of amplitude 0.3 has an RMS of 0.3/√3 ≈ 0.173, about -15 dB, far above the
    // default -90 dB threshold; the verdict turns on in the fourth block.
    const auto rise = runStereoBlocks (10, 0.3f);
    EXPECT_EQ (rise, (std::vector<int> { 0, 0, 0, 1, 1, 1, 1, 1, 1, 1 }));
    EXPECT_EQ (engine.getStereoConfidence(), 1.0f);

    // Below the threshold: falling blocks.
    detectThresholdDb = -20.0f;
    // Amplitude 0.01 measures about -45 dB, which is under the new -20 dB threshold; the verdict
    // holds for eleven blocks and drops on the twelfth, with the confidence then just under one
    // half.
    const auto fall = runStereoBlocks (12, 0.01f);
    EXPECT_EQ (fall, (std::vector<int> { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0 }));
    EXPECT_NEAR (engine.getStereoConfidence(), 0.488f, 1.0e-3f);
}

TEST_F (EngineTest, OneInputNeverDetects)
{
    for (int b = 0; b < 20; ++b)
    {
        makeBlock (6, 512);
        fillNoise (0, 0.5f, (unsigned) b);
        // With only one main input the engine never judges the input stereo, whatever the signal.
        run (1, 6);
        EXPECT_EQ (report.stereoOnlyDetected, 0);
        EXPECT_EQ (report.numInputChannels, 1);
        EXPECT_EQ (report.numOutputChannels, 6);
    }
    EXPECT_EQ (engine.getStereoConfidence(), 0.0f);
}

TEST_F (EngineTest, LeftOnlyIsStereoOnly)
{
    for (int b = 0; b < 4; ++b)
    {
        makeBlock (6, 512);
        fillNoise (0, 0.3f, (unsigned) b);
        // The right channel stays zero, and four blocks is where detection rises in the previous
        // test.
        run (2, 6);
    }
    EXPECT_EQ (report.upmixActive, 1);
    // M and S are both half the left signal: the centre and the left surround follow the input.
    EXPECT_GT (report.outputLevelDb[2], -60.0f);
    EXPECT_GT (report.outputLevelDb[4], -60.0f);
}

TEST_F (EngineTest, FurtherInputsMustStayTwelveDecibelsBelowTheThreshold)
{
    // With a -40 dB threshold, a further input must measure below -52 dB.
    detectThresholdDb = -40.0f;
    // A third channel measuring about -46 dB (below -52 rises, above does not), with the pair at
    // about -15 dB.
    const struct { float thirdAmplitude; bool detects; } cases[] = { { 0.0f, true }, { 0.001f, true }, { 0.01f, false } };
    // Uniform noise of amplitude a measures a/√3: 0.001 is about -65 dB, under -52, and 0.01 is
    // about -45 dB, above it; silence reads -120 dB.
    for (auto c : cases)
    {
        // Each case starts again from prepare and runs six blocks, more than the four that
        // detection needs.
        engine.prepare (48000.0);
        for (int b = 0; b < 6; ++b)
        {
            makeBlock (3, 512);
            fillNoise (0, 0.3f, (unsigned) b);
            fillNoise (1, 0.3f, 50u + (unsigned) b);
            fillNoise (2, c.thirdAmplitude, 90u + (unsigned) b);
            run (3, 3);
        }
        EXPECT_EQ (report.stereoOnlyDetected, c.detects ? 1 : 0) << c.thirdAmplitude;
        EXPECT_EQ (report.numInputChannels, 3);
    }

    // At a threshold of -108 dB or below, a silent third channel (-120 dB) is not far enough below.
    detectThresholdDb = -110.0f;
    engine.prepare (48000.0);
    // -110 less 12 is -122, which is below the -120 dB floor that a silent channel reads; so even
    // eight blocks of a clear pair never detect.
    for (int b = 0; b < 8; ++b)
    {
        makeBlock (3, 512);
        fillNoise (0, 0.3f, (unsigned) b);
        fillNoise (1, 0.3f, 70u + (unsigned) b);
        run (3, 3);
        EXPECT_EQ (report.stereoOnlyDetected, 0);
    }
}

TEST_F (EngineTest, ManyInputsFewOutputsJudgesOnlyTheFirstTwo)
{
    for (int b = 0; b < 4; ++b)
    {
        makeBlock (8, 512);
        for (int ch = 0; ch < 8; ++ch)
            fillNoise (ch, 0.3f, (unsigned) (b * 8 + ch));
        // Eight buffers with only two of them outputs: the engine reports two inputs and two
        // outputs and judges only channels 0 and 1.
        run (8, 2);
        EXPECT_EQ (report.numInputChannels, 2);
        EXPECT_EQ (report.numOutputChannels, 2);
        for (int ch = 2; ch < 8; ++ch)
        {
            // Channels past the outputs read the -120 dB floor and are zeroed, even though they
            // held noise.
            EXPECT_EQ (report.inputLevelDb[(size_t) ch], -120.0f);
            EXPECT_EQ (report.outputLevelDb[(size_t) ch], -120.0f);
            for (float x : data[(size_t) ch])
                ASSERT_EQ (x, 0.0f);
        }
    }
    EXPECT_EQ (report.upmixActive, 1);
}

TEST_F (EngineTest, EmptyBlockKeepsConfidenceAndReadsSilence)
{
    runStereoBlocks (2, 0.3f);
    const float confidence = engine.getStereoConfidence();
    // A zero-sample block on two channels.
    makeBlock (2, 0);
    run (2, 2);
    // An empty block leaves the detector untouched and reports each of the eight level slots at
    // the floor.
    EXPECT_EQ (engine.getStereoConfidence(), confidence);
    for (size_t ch = 0; ch < 8; ++ch)
    {
        EXPECT_EQ (report.inputLevelDb[ch], -120.0f);
        EXPECT_EQ (report.outputLevelDb[ch], -120.0f);
    }
}

// A sample that is not finite reaches that sample's outputs, but the filter, the smoothing and the
// steering are clean again within the same block.
TEST_F (EngineTest, NonFiniteSampleDoesNotPoisonTheState)
{
    outputFormat = 4.0f; // 7.1: every role
    // Six blocks make sure detection has risen before the bad sample arrives.
    runStereoBlocks (6, 0.3f, 8);
    ASSERT_EQ (report.upmixActive, 1);

    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity() })
    {
        makeBlock (8, 512);
        fillNoise (0, 0.3f, 5u);
        fillNoise (1, 0.3f, 6u);
        // Sample 200 of the left input is the bad one; the check below starts at 201, because that
        // sample's own outputs may carry it.
        data[0][200] = bad;
        run (2, 8);
        // The LFE low-pass state and the mid and side RMS smoothers must all be finite at the end
        // of the block.
        EXPECT_TRUE (std::isfinite (engine.getLfeLowpassState()));
        EXPECT_TRUE (std::isfinite (engine.getSmoothedMidRms()));
        EXPECT_TRUE (std::isfinite (engine.getSmoothedSideRms()));
        for (size_t ch = 0; ch < 8; ++ch)
            for (size_t i = 201; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (data[ch][i])) << "channel " << ch << " sample " << i;

        // The next block is entirely clean.
        const auto next = runStereoBlocks (1, 0.3f, 8);
        // The following fresh block is still judged stereo-only.
        EXPECT_EQ (next[0], 1);
        for (auto& channel : data)
            for (float x : channel)
                ASSERT_TRUE (std::isfinite (x));
    }
}

TEST_F (EngineTest, PassThroughLeavesInputsAndClearsTheRest)
{
    makeBlock (6, 512);
    for (int ch = 0; ch < 6; ++ch)
        fillNoise (ch, 0.3f, (unsigned) ch);
    // A copy of the input, for a bit-for-bit comparison.
    const auto before = data;
    // Three main inputs in a first block give no upmix: the first three channels pass through
    // untouched and the other three are zeroed.
    run (3, 6);
    EXPECT_EQ (report.upmixActive, 0);
    for (size_t ch = 0; ch < 6; ++ch)
        for (size_t i = 0; i < 512; ++i)
            ASSERT_EQ (data[ch][i], ch < 3 ? before[ch][i] : 0.0f);
}

TEST_F (EngineTest, OutOfRangeParametersAreClamped)
{
    outputFormat = 57.0f;         // reads as "7.1 Film"
    widthPercent = 900.0f;        // 200 %
    lfeCrossoverHz = std::numeric_limits<float>::quiet_NaN();
    // A negative steering curve and a NaN crossover must still give finite output.
    steeringCurve = -4.0f;
    runStereoBlocks (5, 0.3f, 8);
    ASSERT_EQ (report.upmixActive, 1);
    for (auto& channel : data)
        for (float x : channel)
            ASSERT_TRUE (std::isfinite (x));
    // "7.1 Film" puts the LFE last and the centre second.
    EXPECT_GT (report.outputLevelDb[7], -120.0f);
    EXPECT_GT (report.outputLevelDb[1], -60.0f);
}

// The processing and the editor read the format through this one rule.
TEST (FormatIndex, RoundsHalvesAwayAndTakesTheDefaultForNoNumber)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float raw;
        int index;
    } cases[] = { { 0.0f, 0 },  { 0.49f, 0 }, { 0.5f, 1 },   { 5.5f, 6 }, { 10.0f, 10 }, { 10.6f, 10 },
                  { 57.0f, 10 }, { -0.4f, 0 }, { -3.0f, 0 }, { nan, 3 },  { inf, 3 },    { -inf, 3 } };
    // 0.5 → 1 and 5.5 → 6 round away from zero; results are held to 0..10 (10.6 and 57 give 10,
    // and negatives give 0); every non-finite value gives 3.
    for (auto& c : cases)
    {
        const std::atomic<float> raw { c.raw };
        EXPECT_EQ (pellimar::formatIndexOf (&raw), c.index) << c.raw;
    }
    // A null source reads as the default index.
    EXPECT_EQ (pellimar::formatIndexOf (nullptr), pellimar::defaultFormatIndex);
    EXPECT_STREQ (pellimar::kFormats[pellimar::defaultFormatIndex].name, "5.1");
}

TEST_F (EngineTest, StereoWithFullDivergenceReturnsThePair)
{
    outputFormat = 1.0f;      // "Stereo"
    centerDivergence = 100.0f; // no centre: front = 1
    // After three blocks, the block compared below is the fourth, the first one in which the
    // engine upmixes.
    runStereoBlocks (3, 0.3f);
    makeBlock (2, 512);
    fillNoise (0, 0.3f, 77u);
    // The two channels get different amplitudes, so a swapped pair would fail the check.
    fillNoise (1, 0.2f, 78u);
    const auto before = data;
    run (2, 2);
    ASSERT_EQ (report.upmixActive, 1);
    // With no centre and a two-channel layout, each output must match its input to within 1e-6.
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < 512; ++i)
            ASSERT_NEAR (data[ch][i], before[ch][i], 1.0e-6f);
}
