#include "KelvaneTestSupport.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

using namespace kelvane::test;

namespace
{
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
    p.noiseFloorRemaining = 1.0e9f;
    p.measuringNoiseFloor = true;
}

// The integration of the frame history as a plain walk over the frames, newest first.
float integratedLevel (const Processor& p, int k)
{
    const float T = juce::jlimit (0.1f, 60.0f, p.settings.integrationSeconds.load());
    float sumW = 0.0f, sumWP = 0.0f, remaining = T;
    if (p.hopSampleCount >= 1)
    {
        const float d = (float) p.hopSampleCount / (float) p.currentSampleRate;
        const float w = std::min (d, T);
        sumWP = (float) (p.bandAccumulator[k] / p.hopSampleCount) * w;
        sumW = w;
        remaining = T - w;
    }
    int j = (p.ringWriteIndex - 1 + Processor::ringFrames) % Processor::ringFrames;
    for (int n = 0; n < p.ringFrameCount && remaining > 0.0f; ++n)
    {
        if (p.frameDuration[j] > 0.0f)
        {
            const float w = std::min (p.frameDuration[j], remaining);
            sumWP += p.powerRing[k][j] * w;
            sumW += w;
            remaining -= w;
        }
        j = (j - 1 + Processor::ringFrames) % Processor::ringFrames;
    }
    const float mean = sumW > 0.0f ? std::max (sumWP / sumW, 0.0f) : 0.0f;
    const float root = std::sqrt (mean);
    return (root > 0.0f ? std::max (20.0f * std::log10 (root), -120.0f) : -120.0f) + p.bandCalibrationDb[k];
}
} // namespace

TEST (Analyser, BandPassBankMatchesOneFilterPerBandAndChannel)
{
    constexpr int sidechain = 3, samples = 1000; // less than one hop
    auto p = makeProcessor (2, sidechain);
    setPlain (*p, "rtaBandwidth", 3.0f);
    juce::AudioBuffer<float> buffer (bufferChannels (*p), samples);
    buffer.clear();
    processInBlocks (*p, buffer, samples); // takes the layout, designs the filters
    const int N = p->numBands;

    fillNoise (buffer, 2, sidechain, 0.5f, 3);
    const juce::AudioBuffer<float> input (buffer);
    keepMeasuring (*p);
    p->resetAnalysisState();
    keepMeasuring (*p);
    processInBlocks (*p, buffer, 300);
    ASSERT_EQ (p->hopSampleCount, samples);

    for (int k = 0; k < N; ++k)
    {
        std::vector<juce::dsp::IIR::Filter<float>> filters;
        for (int c = 0; c < sidechain; ++c)
            filters.emplace_back (new juce::dsp::IIR::Coefficients<float> (
                p->analyserFilters.b0[k], 0.0f, p->analyserFilters.b2[k], 1.0f, p->analyserFilters.a1[k], p->analyserFilters.a2[k]));
        double expected = 0.0;
        for (int i = 0; i < samples; ++i)
        {
            double acc = 0.0;
            for (int c = 0; c < sidechain; ++c)
            {
                const float y = filters[(size_t) c].processSample (input.getSample (2 + c, i));
                acc += (double) (y * y);
            }
            expected += acc / sidechain;
        }
        ASSERT_NEAR (p->bandAccumulator[k], expected, 1.0e-5 * expected) << k;
    }
}

TEST (Analyser, CalibrationOffsetIsNeutralAt1kHzAndBounded)
{
    auto p = makeProcessor (2, 1);
    for (int choice = 0; choice < 5; ++choice)
    {
        setPlain (*p, "rtaBandwidth", (float) choice);
        p->updateParametersFromState (false);
        p->updateAnalyzerCoefficients();
        const int n = p->numBands;
        const int oneK = (n - 1) * 17 / 30;
        EXPECT_NEAR (p->bandCalibrationDb[oneK], 0.0f, 0.1f) << choice;
        for (int k = 0; k < 961; ++k)
        {
            ASSERT_LE (std::abs (p->bandCalibrationDb[k]), 18.0f);
            if (k >= n)
            {
                ASSERT_EQ (p->bandCalibrationDb[k], 0.0f);
            }
        }
    }
}

TEST (Analyser, SineReadsItsLevelInItsBand)
{
    auto p = makeProcessor (2, 2);
    juce::AudioBuffer<float> buffer (bufferChannels (*p), 48000);
    const double f = 1002.374;
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto v = (float) (0.1 * std::sin (juce::MathConstants<double>::twoPi * f * i / 48000.0));
        buffer.setSample (2, i, v);
        buffer.setSample (3, i, v);
    }
    keepMeasuring (*p);
    processInBlocks (*p, buffer, 512);
    const float expected = 20.0f * std::log10 (0.1f / std::sqrt (2.0f)) + p->bandCalibrationDb[68];
    EXPECT_NEAR (p->measuredDb[0][68].load(), expected, 0.3f);
    EXPECT_LT (p->measuredDb[0][68 + 24].load(), expected - 20.0f);
    EXPECT_NEAR (p->sidechainLevelDb.load(), expected - p->bandCalibrationDb[68], 0.1f);
    EXPECT_EQ (p->referenceMeasuredBandsPerOctave[0].load(), 12);
    EXPECT_EQ (p->referenceMeasuredBandsPerOctave[1].load(), 0);
}

// The running sums of the integration window must give what walking the history gives, through
// history shorter than the window, a full ring, a change of the integration time and odd blocks.
TEST (Analyser, RunningWindowMatchesAWalkOverTheHistory)
{
    auto p = makeProcessor (2, 1);
    setPlain (*p, "integrationMs", 0.4f);
    keepMeasuring (*p);
    juce::Random random (17);
    juce::MidiBuffer midi;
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

        if (round % 97 == 0 || round > 2590)
        {
            for (int k = 0; k < p->numBands; k += 5)
                ASSERT_NEAR (p->measuredDb[0][k].load(), integratedLevel (*p, k), 2.0e-3f) << "round " << round << " band " << k;
        }
    }
    EXPECT_EQ (p->ringFrameCount, Processor::ringFrames);
}

TEST (Analyser, FirstShortBlockReadsThePartialFrameAndSilenceReadsTheFloor)
{
    auto p = makeProcessor (2, 1);
    keepMeasuring (*p);
    juce::AudioBuffer<float> buffer (bufferChannels (*p), 100);
    buffer.clear();
    fillNoise (buffer, 2, 1, 0.5f, 9);
    processInBlocks (*p, buffer, 100);
    EXPECT_EQ (p->ringFrameCount, 0);
    for (int k = 0; k < p->numBands; ++k)
        ASSERT_NEAR (p->measuredDb[0][k].load(), integratedLevel (*p, k), 1.0e-3f);

    // Without a sidechain the analyser hears silence.
    auto q = makeProcessor (2, 0);
    keepMeasuring (*q);
    juce::AudioBuffer<float> silence (bufferChannels (*q), 4800);
    silence.clear();
    processInBlocks (*q, silence, 480);
    EXPECT_EQ (q->sidechainLevelDb.load(), -120.0f);
    for (int k = 0; k < q->numBands; ++k)
        ASSERT_FLOAT_EQ (q->measuredDb[0][k].load(), -120.0f + q->bandCalibrationDb[k]);
}

TEST (Analyser, EmptyBlocksAndLayoutChangesClearTheHistory)
{
    auto p = makeProcessor (2, 1);
    keepMeasuring (*p);
    juce::AudioBuffer<float> buffer (bufferChannels (*p), 4000);
    fillNoise (buffer, 2, 1, 0.5f, 1);
    processInBlocks (*p, buffer, 512);
    EXPECT_GT (p->ringFrameCount, 0);

    juce::AudioBuffer<float> empty (bufferChannels (*p), 0);
    juce::MidiBuffer midi;
    p->processBlock (empty, midi);
    EXPECT_EQ (p->ringFrameCount, 0);
    EXPECT_EQ (p->hopSampleCount, 0);
    EXPECT_FALSE (p->measuringNoiseFloor.load());
    EXPECT_EQ (p->measuredDb[0][5].load(), -120.0f);

    keepMeasuring (*p);
    processInBlocks (*p, buffer, 512);
    EXPECT_GT (p->ringFrameCount, 0);
    setPlain (*p, "rtaBandwidth", 0.0f);
    p->updateParametersFromState (false);
    EXPECT_EQ (p->ringFrameCount, 0);
    EXPECT_EQ (p->bandAccumulator[3], 0.0);
}

TEST (Analyser, InputThatIsNotANumberDoesNotStickInTheHistory)
{
    auto p = makeProcessor (2, 1);
    keepMeasuring (*p);
    juce::AudioBuffer<float> buffer (bufferChannels (*p), 512);
    buffer.clear();
    buffer.setSample (2, 10, std::numeric_limits<float>::quiet_NaN());
    buffer.setSample (2, 20, std::numeric_limits<float>::infinity());
    processInBlocks (*p, buffer, 512);
    for (int i = 0; i < 40; ++i)
    {
        fillNoise (buffer, 2, 1, 0.3f, i);
        processInBlocks (*p, buffer, 512);
    }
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
