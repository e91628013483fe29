/*
 * Tests the band analyser inside the processor and on its own. It compares the filter bank against
 * one JUCE IIR filter per band and channel, then checks the calibration offset, a sine's reading,
 * and the running integration sums against a plain walk over the history. Further cases cover
 * short and empty blocks, layout changes and restores that must clear filter memory, non-finite
 * input, and the fine measured curve kept across layouts. The helpers fill sidechain channels with
 * seeded noise, keep a noise-floor measurement running, and recompute an integrated level from the
 * ring of frames.
 */
#include "KelvaneTestSupport.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

using namespace kelvane::test;

namespace
{
// Writes uniform noise of ±amplitude into the given channels, the same sequence for the same seed.
void fillNoise (juce::AudioBuffer<float>& buffer, int firstChannel, int channels, float amplitude, int seed)
{
    juce::Random random (seed);
    for (int c = firstChannel; c < firstChannel + channels; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
}

// Runs the analyser for as long as a test needs, as a noise-floor measurement that does not end.
void keepMeasuring (Processor& p)
{
    // A remaining time of 10^9 never runs out during a test.
    calibrationOf (p).noiseFloorRemaining = 1.0e9f;
    calibrationOf (p).measuringNoiseFloor = true;
}

// The integration of the frame history as a plain walk over the frames, newest first.
float integratedLevel (Processor& p, int k)
{
    const auto a = analyserOf (p);
    // The integration time is clamped to 0.1–60 before use; remaining counts how much of that
    // window is still to fill.
    const float T = juce::jlimit (0.1f, 60.0f, frameOf (p).settings.integrationSeconds.load());
    float sumW = 0.0f, sumWP = 0.0f, remaining = T;
    // The hop still being accumulated counts first, as its mean power (sum ÷ samples) weighted by
    // its duration, at most the whole window: 1000 samples at 48 kHz weigh about 0.0208 s.
    if (a.hopSampleCount >= 1)
    {
        const float d = (float) a.hopSampleCount / (float) frameOf (p).currentSampleRate;
        const float w = std::min (d, T);
        sumWP = (float) (a.bandAccumulator[k] / a.hopSampleCount) * w;
        sumW = w;
        remaining = T - w;
    }
    // The newest finished frame sits one before the write index, wrapping to ringFrames − 1 when
    // the index is 0.
    int j = (a.ringWriteIndex - 1 + Processor::ringFrames) % Processor::ringFrames;
    // Walks back until the window is filled or the stored frames run out; frames of zero duration
    // add nothing, and the last frame used counts only for what the window still lacks.
    for (int n = 0; n < a.ringFrameCount && remaining > 0.0f; ++n)
    {
        if (a.frameDuration[j] > 0.0f)
        {
            const float w = std::min (a.frameDuration[j], remaining);
            sumWP += a.powerRing[k][j] * w;
            sumW += w;
            remaining -= w;
        }
        j = (j - 1 + Processor::ringFrames) % Processor::ringFrames;
    }
    // Negative means are clamped to 0, and the RMS in dB is floored at −120 before the band's
    // offset is added, so silence reads −120 plus that offset.
    const float mean = sumW > 0.0f ? std::max (sumWP / sumW, 0.0f) : 0.0f;
    const float root = std::sqrt (mean);
    return (root > 0.0f ? std::max (20.0f * std::log10 (root), -120.0f) : -120.0f) + a.bandCalibrationDb[k];
}
} // namespace

TEST (Analyser, BandPassBankMatchesOneFilterPerBandAndChannel)
{
    // 1000 samples stay below one hop, so all of them remain in the band accumulators for
    // comparison.
    constexpr int sidechain = 3, samples = 1000; // less than one hop
    auto p = makeProcessor (2, sidechain);
    setPlain (*p, "rtaBandwidth", 3.0f);
    juce::AudioBuffer<float> buffer (bufferChannels (*p), samples);
    buffer.clear();
    processInBlocks (*p, buffer, samples); // takes the layout, designs the filters
    const int N = p->numBands;

    // With two outputs, the three sidechain channels are 2, 3 and 4.
    fillNoise (buffer, 2, sidechain, 0.5f, 3);
    const juce::AudioBuffer<float> input (buffer);
    keepMeasuring (*p);
    kelvane::TestAccess::resetAnalysisState (*p);
    keepMeasuring (*p);
    processInBlocks (*p, buffer, 300);
    ASSERT_EQ (analyserOf (*p).hopSampleCount, samples);

    for (int k = 0; k < N; ++k)
    {
        std::vector<juce::dsp::IIR::Filter<float>> filters;
        const auto& bank = analyserOf (*p).analyserFilters;
        for (int c = 0; c < sidechain; ++c)
            filters.emplace_back (new juce::dsp::IIR::Coefficients<float> (bank.b0[k], 0.0f, bank.b2[k], 1.0f, bank.a1[k], bank.a2[k]));
        double expected = 0.0;
        for (int i = 0; i < samples; ++i)
        {
            double acc = 0.0;
            for (int c = 0; c < sidechain; ++c)
            {
                const float y = filters[(size_t) c].processSample (input.getSample (2 + c, i));
                acc += (double) (y * y);
            }
            // The accumulator is expected to hold, summed over samples, the squared band output
            // averaged across channels.
            expected += acc / sidechain;
        }
        // The match is relative, within 1e-5 of the expected sum.
        ASSERT_NEAR (analyserOf (*p).bandAccumulator[k], expected, 1.0e-5 * expected) << k;
    }
}

TEST (Analyser, CalibrationOffsetIsNeutralAt1kHzAndBounded)
{
    auto p = makeProcessor (2, 1);
    for (int choice = 0; choice < 5; ++choice)
    {
        setPlain (*p, "rtaBandwidth", (float) choice);
        updateParameters (*p);
        kelvane::TestAccess::updateAnalyzerCoefficients (*p);
        const int n = p->numBands;
        // The test takes band (n − 1) × 17 / 30 as the one at 1 kHz: band 17 when n is 31.
        const int oneK = (n - 1) * 17 / 30;
        EXPECT_NEAR (analyserOf (*p).bandCalibrationDb[oneK], 0.0f, 0.1f) << choice;
        for (int k = 0; k < 961; ++k)
        {
            // Each of the 961 slots stays within ±18, and slots beyond the layout's n bands hold
            // 0.
            ASSERT_LE (std::abs (analyserOf (*p).bandCalibrationDb[k]), 18.0f);
            if (k >= n)
            {
                ASSERT_EQ (analyserOf (*p).bandCalibrationDb[k], 0.0f);
            }
        }
    }
}

TEST (Analyser, SineReadsItsLevelInItsBand)
{
    auto p = makeProcessor (2, 2);
    juce::AudioBuffer<float> buffer (bufferChannels (*p), 48000);
    // A sine of amplitude 0.1 near 1 kHz on both sidechain channels; its RMS is 0.1 / √2, about
    // −23.0 dB before the band offset.
    const double f = 1002.374;
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto v = (float) (0.1 * std::sin (juce::MathConstants<double>::twoPi * f * i / 48000.0));
        buffer.setSample (2, i, v);
        buffer.setSample (3, i, v);
    }
    keepMeasuring (*p);
    processInBlocks (*p, buffer, 512);
    const float expected = 20.0f * std::log10 (0.1f / std::sqrt (2.0f)) + analyserOf (*p).bandCalibrationDb[68];
    EXPECT_NEAR (p->measuredDb[0][68].load(), expected, 0.3f);
    // 24 bands higher, two octaves up at 12 bands per octave, the reading must be more than 20 dB
    // lower.
    EXPECT_LT (p->measuredDb[0][68 + 24].load(), expected - 20.0f);
    // sidechainLevelDb carries no band offset, so the offset is taken back out of the expectation.
    EXPECT_NEAR (p->sidechainLevelDb.load(), expected - analyserOf (*p).bandCalibrationDb[68], 0.1f);
    EXPECT_EQ (analyserOf (*p).referenceMeasuredBandsPerOctave[0].load(), 12);
    // Only output 0, the selected one, records a measured layout.
    EXPECT_EQ (analyserOf (*p).referenceMeasuredBandsPerOctave[1].load(), 0);
}

// The running sums of the integration window must give what walking the history gives, through
// history shorter than the window, a full ring, a change of the integration time and odd blocks.
TEST (Analyser, RunningWindowMatchesAWalkOverTheHistory)
{
    auto p = makeProcessor (2, 1);
    // The values 0.4, 3, 0.1 and 60 all fall within the 0.1–60 clamp the walk applies, the last
    // two on its limits.
    setPlain (*p, "integrationMs", 0.4f);
    keepMeasuring (*p);
    juce::Random random (17);
    juce::MidiBuffer midi;
    // Block sizes cycle through seven values from 1 to 4096 samples, so blocks are of uneven and
    // odd lengths.
    const int blockSizes[] = { 512, 1, 7, 1600, 3333, 64, 4096 };
    int blockIndex = 0;
    for (int round = 0; round < 2600; ++round)
    {
        if (round == 500)
            setPlain (*p, "integrationMs", 3.0f);
        if (round == 1400)
            setPlain (*p, "integrationMs", 0.1f);
        if (round == 1500)
            setPlain (*p, "integrationMs", 60.0f);

        const int n = blockSizes[blockIndex++ % 7];
        juce::AudioBuffer<float> buffer (bufferChannels (*p), n);
        buffer.clear();
        // Loudness changing over time, so that old and new frames differ.
        const float amplitude = 0.5f * (float) (1 + (round / 37) % 5);
        for (int i = 0; i < n; ++i)
            buffer.setSample (2, i, amplitude * (random.nextFloat() - 0.5f));
        p->processBlock (buffer, midi);

        // Checked on every 97th round and on each of the last nine, every fifth band, to within
        // 0.002 dB.
        if (round % 97 == 0 || round > 2590)
        {
            for (int k = 0; k < p->numBands; k += 5)
                ASSERT_NEAR (p->measuredDb[0][k].load(), integratedLevel (*p, k), 2.0e-3f) << "round " << round << " band " << k;
        }
    }
    // By the end the ring holds as many frames as it can.
    EXPECT_EQ (analyserOf (*p).ringFrameCount, Processor::ringFrames);
}

TEST (Analyser, FirstShortBlockReadsThePartialFrameAndSilenceReadsTheFloor)
{
    auto p = makeProcessor (2, 1);
    keepMeasuring (*p);
    juce::AudioBuffer<float> buffer (bufferChannels (*p), 100);
    buffer.clear();
    fillNoise (buffer, 2, 1, 0.5f, 9);
    processInBlocks (*p, buffer, 100);
    // 100 samples finish no frame, so the reading comes from the partial hop alone.
    EXPECT_EQ (analyserOf (*p).ringFrameCount, 0);
    for (int k = 0; k < p->numBands; ++k)
        ASSERT_NEAR (p->measuredDb[0][k].load(), integratedLevel (*p, k), 1.0e-3f);

    // Without a sidechain the analyser hears silence.
    auto q = makeProcessor (2, 0);
    keepMeasuring (*q);
    juce::AudioBuffer<float> silence (bufferChannels (*q), 4800);
    silence.clear();
    processInBlocks (*q, silence, 480);
    // With no sidechain channels, both the overall level and every band read the −120 floor, the
    // bands with their calibration offset added.
    EXPECT_EQ (q->sidechainLevelDb.load(), -120.0f);
    for (int k = 0; k < q->numBands; ++k)
        ASSERT_FLOAT_EQ (q->measuredDb[0][k].load(), -120.0f + analyserOf (*q).bandCalibrationDb[k]);
}

TEST (Analyser, EmptyBlocksAndLayoutChangesClearTheHistory)
{
    auto p = makeProcessor (2, 1);
    keepMeasuring (*p);
    juce::AudioBuffer<float> buffer (bufferChannels (*p), 4000);
    fillNoise (buffer, 2, 1, 0.5f, 1);
    processInBlocks (*p, buffer, 512);
    EXPECT_GT (analyserOf (*p).ringFrameCount, 0);

    juce::AudioBuffer<float> empty (bufferChannels (*p), 0);
    juce::MidiBuffer midi;
    // A block of zero samples clears the frame history and the partial hop, ends the measurement
    // and resets the readings to −120.
    p->processBlock (empty, midi);
    EXPECT_EQ (analyserOf (*p).ringFrameCount, 0);
    EXPECT_EQ (analyserOf (*p).hopSampleCount, 0);
    EXPECT_FALSE (p->measuringNoiseFloor.load());
    EXPECT_EQ (p->measuredDb[0][5].load(), -120.0f);

    keepMeasuring (*p);
    processInBlocks (*p, buffer, 512);
    EXPECT_GT (analyserOf (*p).ringFrameCount, 0);
    // A change of layout through the parameter clears the history again, down to the accumulators.
    setPlain (*p, "rtaBandwidth", 0.0f);
    updateParameters (*p);
    EXPECT_EQ (analyserOf (*p).ringFrameCount, 0);
    EXPECT_EQ (analyserOf (*p).bandAccumulator[3], 0.0);
}

// Band k of a new layout lies elsewhere than band k of the old one: what the old filter held would
// ring on in the new one, far above anything the input carried (the narrow low bands of 1/48 octave
// read louder than full scale for seconds). After a change of layout, by the parameter or by a
// restored state, a measurement of silence hears nothing in any band.
TEST (Analyser, NewLayoutHearsNothingOfTheOldLayoutsFilters)
{
    // Three cases move between layouts by the parameter, and one by restoring state saved from
    // another processor.
    const struct
    {
        int from, to;
        bool byRestore;
    } cases[] = { { 0, 4, false }, { 2, 4, false }, { 4, 0, false }, { 1, 3, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "layout " << c.from << " to " << c.to << (c.byRestore ? " by a restore" : ""));
        auto p = makeProcessor (2, 1);
        setPlain (*p, "rtaBandwidth", (float) c.from);
        keepMeasuring (*p);
        juce::AudioBuffer<float> buffer (bufferChannels (*p), 12000);
        buffer.clear();
        fillNoise (buffer, 2, 1, 0.5f, 5);
        processInBlocks (*p, buffer, 512);
        calibrationOf (*p).measuringNoiseFloor = false; // the filters rest until the next measurement

        if (c.byRestore)
        {
            auto saved = makeProcessor (2, 1);
            setPlain (*saved, "rtaBandwidth", (float) c.to);
            juce::MemoryBlock block;
            saved->getStateInformation (block);
            p->setStateInformation (block.getData(), (int) block.getSize());
        }
        else
        {
            setPlain (*p, "rtaBandwidth", (float) c.to);
        }
        // Silent blocks with no measurement running; the assertion below checks that they have
        // taken the new layout's band count.
        juce::AudioBuffer<float> silence (bufferChannels (*p), 4800);
        silence.clear();
        processInBlocks (*p, silence, 512);
        ASSERT_EQ (p->numBands.load(), kelvane::bandCountForChoice (c.to));

        // A fresh measurement of silence must read exactly the floor plus offset in every band,
        // with nothing left of the old filters.
        p->requestNoiseFloorMeasurement();
        processInBlocks (*p, silence, 512);
        ASSERT_TRUE (p->measuringNoiseFloor.load());
        for (int k = 0; k < p->numBands; ++k)
            ASSERT_FLOAT_EQ (p->measuredDb[0][k].load(), -120.0f + analyserOf (*p).bandCalibrationDb[k])
                << "band " << k << " at " << p->bandCentreFrequencies[k].load() << " Hz";
    }
}

TEST (Analyser, InputThatIsNotANumberDoesNotStickInTheHistory)
{
    auto p = makeProcessor (2, 1);
    keepMeasuring (*p);
    juce::AudioBuffer<float> buffer (bufferChannels (*p), 512);
    buffer.clear();
    // NaN at sample 10 and infinity at sample 20 on the sidechain.
    buffer.setSample (2, 10, std::numeric_limits<float>::quiet_NaN());
    buffer.setSample (2, 20, std::numeric_limits<float>::infinity());
    processInBlocks (*p, buffer, 512);
    for (int i = 0; i < 40; ++i)
    {
        fillNoise (buffer, 2, 1, 0.3f, i);
        processInBlocks (*p, buffer, 512);
    }
    // A shorter integration after the bad samples, then 20 more noise blocks; every reading must
    // be finite, and band 68 must still hear the noise above −60.
    setPlain (*p, "integrationMs", 0.2f);
    for (int i = 0; i < 20; ++i)
    {
        fillNoise (buffer, 2, 1, 0.3f, 100 + i);
        processInBlocks (*p, buffer, 512);
    }
    for (int k = 0; k < p->numBands; ++k)
        ASSERT_TRUE (std::isfinite (p->measuredDb[0][k].load())) << k;
    EXPECT_GT (p->measuredDb[0][68].load(), -60.0f);
}

// The finest measurement since an output's last reset is what a change of layout reads back.
TEST (Analyser, FinerMeasuredCurveSurvivesCoarserLayouts)
{
    auto layout = std::make_unique<kelvane::BandLayout>();
    auto analyser = std::make_unique<kelvane::BandAnalyser>();
    const auto& measured = analyser->measuredCurves();
    const auto& targets = analyser->targetCurves();
    float curve[kelvane::maxBands] {};

    // Choice 4 gives 481 bands; the targets start at −50.
    layout->select (4);
    analyser->resetCurves (*layout, -50.0f, 0.0f);
    for (int k = 0; k < 481; ++k)
        curve[k] = -60.0f + 10.0f * std::sin (0.05f * (float) k);
    // The checks that follow expect curves 0 and 2 to take these values and output 1 to stay at
    // −120.
    analyser->refreshFineMeasuredCurves (0, 2, 1, curve, *layout);
    EXPECT_EQ (measured[0][100].load(), curve[100]);
    EXPECT_EQ (measured[1][100].load(), -120.0f) << "the selected output's levels come from the integration";

    layout->select (0);
    // Resampling to 1/3 octave reads the finer curve back onto the coarse bands.
    analyser->resampleToLayout (*layout, -50.0f, 0.0f);
    for (int k = 0; k < 31; ++k)
    {
        // Band k of 1/3 octave is band 16 k of 1/48 octave.
        ASSERT_NEAR (measured[2][k].load(), curve[16 * k], 1.0e-3f) << k;
        ASSERT_EQ (targets[2][k].load(), -50.0f);
    }
    EXPECT_EQ (measured[3][5].load(), -120.0f) << "nothing measured on output 4";
    // Slots past the 31 bands read −120.
    EXPECT_EQ (measured[2][31].load(), -120.0f);

    // Coarser results reach the levels but not the finer curve.
    float coarse[kelvane::maxBands] {};
    for (int k = 0; k < 31; ++k)
        coarse[k] = -30.0f;
    // Coarse values at 1/3 octave replace output 2's levels, yet switching back to 1/48 octave
    // brings back the finer curve.
    analyser->refreshFineMeasuredCurves (0, 2, 1, coarse, *layout);
    EXPECT_EQ (measured[2][7].load(), -30.0f);
    layout->select (4);
    analyser->resampleToLayout (*layout, -50.0f, 0.0f);
    EXPECT_NEAR (measured[2][200].load(), curve[200], 1.0e-3f);

    // Emptied, an output reads nothing back.
    analyser->clearMeasurement (2);
    analyser->resampleToLayout (*layout, -50.0f, 0.0f);
    EXPECT_EQ (measured[2][200].load(), -120.0f);
    EXPECT_NEAR (measured[0][200].load(), curve[200], 1.0e-3f);
}
