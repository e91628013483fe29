#include "LowBandProcessor.h"

#include <cmath>

namespace harnsel
{
namespace
{
constexpr double beamCurveK = 25.60980870659401;
constexpr double lnOnePlusK = 3.281279896184879;
constexpr double lossAtNinetyDegrees = 3.010299956639812;
constexpr double alphaDivisor = 1.189207115002721;
constexpr double halfPi = 1.5707963267948966;
constexpr int subChunk = 8;
} // namespace

void PeakingBiquad::prepare (double rate) noexcept
{
    sampleRate = rate > 1000.0 ? rate : 1000.0;
    s1 = s2 = 0.0;
}

void PeakingBiquad::setPeak (float centreHz, float gainDb) noexcept
{
    const double fs = sampleRate > 1000.0 ? sampleRate : 1000.0;
    const double f0 = std::min ((double) centreHz, 0.475 * fs);
    const double w0 = juce::MathConstants<double>::twoPi * f0 / fs;
    const double A = std::pow (10.0, (double) gainDb / 40.0);
    const double alpha = std::sin (w0) / alphaDivisor;
    const double a0 = 1.0 + alpha / A;
    b0 = (1.0 + alpha * A) / a0;
    b1 = -2.0 * std::cos (w0) / a0;
    b2 = (1.0 - alpha * A) / a0;
    a1 = b1;
    a2 = (1.0 - alpha / A) / a0;
}

float mapBeamAmount (float percent) noexcept
{
    float u = percent / 100.0f;
    if (! (percent > 0.0f)) // below 0, or not a number
        u = 0.0f;
    else if (percent > 100.0f)
        u = 1.0f;
    return (float) (100.0 * std::log1p (beamCurveK * (double) u) / lnOnePlusK);
}

float compensationGainDb (float beamAmount) noexcept
{
    const float e = (beamAmount > 0.0f) ? std::min (beamAmount, 100.0f) : 0.0f;
    const double loss = -20.0 * std::log10 (std::cos ((double) e * halfPi / 100.0 * 0.5));
    const float g = (float) (loss * 3.0 / lossAtNinetyDegrees);
    return juce::jlimit (0.0f, 3.0f, g);
}

float sanitiseCrossover (float hz) noexcept
{
    if (! std::isfinite (hz))
        return 125.0f;
    return juce::jlimit (40.0f, 800.0f, hz);
}

LowBandProcessor::LowBandProcessor()
{
    // The filters are sized for both feeds and cleared at once, so that a block arriving before
    // the first preparation reads no state that was never set up.
    const juce::dsp::ProcessSpec spec { currentSampleRate, (juce::uint32) maxBlockSize, 2 };
    for (auto& f : lowpassFilters)
    {
        f.setType (juce::dsp::FirstOrderTPTFilterType::lowpass);
        f.prepare (spec);
    }
    for (auto& f : highpassFilters)
    {
        f.setType (juce::dsp::FirstOrderTPTFilterType::highpass);
        f.prepare (spec);
    }
}

float LowBandProcessor::clampCutoff (float hz) const noexcept
{
    const float hi = (float) std::min (0.475 * currentSampleRate, 800.0);
    const float lo = std::min (hi, 40.0f);
    return juce::jlimit (lo, hi, std::isfinite (hz) ? hz : 125.0f);
}

void LowBandProcessor::setCutoffs (float hz) noexcept
{
    for (auto& f : lowpassFilters)
        f.setCutoffFrequency (hz);
    for (auto& f : highpassFilters)
        f.setCutoffFrequency (hz);
}

void LowBandProcessor::updateCompensationEq (float beamAmount, float crossoverHz) noexcept
{
    const float g = compensationGainDb (beamAmount);
    for (auto& eq : compensationEqs)
        eq.setPeak (crossoverHz, g);
}

void LowBandProcessor::prepare (double sampleRate, int maxBlock, float crossoverHz, float beamPercent)
{
    currentSampleRate = std::isfinite (sampleRate) && sampleRate > 1.0 ? sampleRate : 48000.0;
    maxBlockSize = std::max (1, maxBlock);

    const juce::dsp::ProcessSpec spec { currentSampleRate, (juce::uint32) maxBlockSize, 2 };
    for (auto& f : lowpassFilters)
    {
        f.setType (juce::dsp::FirstOrderTPTFilterType::lowpass);
        f.prepare (spec);
    }
    for (auto& f : highpassFilters)
    {
        f.setType (juce::dsp::FirstOrderTPTFilterType::highpass);
        f.prepare (spec);
    }

    const float v = sanitiseCrossover (crossoverHz);
    crossoverSmoother.reset (currentSampleRate, 0.04);
    crossoverSmoother.setCurrentAndTargetValue (v);

    const float e = mapBeamAmount (beamPercent);
    beamSmoother.reset (currentSampleRate, 0.03);
    beamSmoother.setCurrentAndTargetValue (e);

    const auto coefficients = designQuadratureCoefficients (currentSampleRate);
    for (auto& q : quadratureChannels)
        q.prepare (coefficients);

    for (auto& eq : compensationEqs)
        eq.prepare (currentSampleRate);
    updateCompensationEq (e, v);

    setCutoffs (clampCutoff (v));
    reset();
}

void LowBandProcessor::reset() noexcept
{
    for (auto& f : lowpassFilters)
        f.reset();
    for (auto& f : highpassFilters)
        f.reset();
    for (auto& q : quadratureChannels)
        q.reset();
    for (auto& eq : compensationEqs)
        eq.s1 = eq.s2 = 0.0;
}

void LowBandProcessor::process (float* left, float* right, int numSamples, float crossoverHz, float beamPercent) noexcept
{
    if (numSamples <= 0)
        return;

    crossoverSmoother.setTargetValue (sanitiseCrossover (crossoverHz));
    beamSmoother.setTargetValue (mapBeamAmount (beamPercent));

    auto& lp1 = lowpassFilters[0];
    auto& lp2 = lowpassFilters[1];
    auto& hp1 = highpassFilters[0];
    auto& hp2 = highpassFilters[1];

    for (int chunkStart = 0; chunkStart < numSamples; chunkStart += maxBlockSize)
    {
        const int chunkEnd = std::min (numSamples, chunkStart + maxBlockSize);
        for (int start = chunkStart; start < chunkEnd; start += subChunk)
        {
            const int m = std::min (subChunk, chunkEnd - start);
            const float fc = crossoverSmoother.skip (m);
            setCutoffs (clampCutoff (fc));

            for (int s = start; s < start + m; ++s)
            {
                const float e = beamSmoother.getNextValue();
                const float theta = e * 1.5707964f * 0.01f;
                const float sinTheta = std::sin (theta);
                const float cosTheta = std::cos (theta);

                if (s == start)
                    updateCompensationEq (e, fc);

                const float xl = left[s];
                const float lowL = lp2.processSample (0, lp1.processSample (0, xl));
                const float highL = hp2.processSample (0, hp1.processSample (0, xl));
                left[s] = compensationEqs[0].processSample (
                    quadratureChannels[0].processSample (lowL, highL, cosTheta, sinTheta));

                const float xr = right[s];
                const float lowR = lp2.processSample (1, lp1.processSample (1, xr));
                const float highR = hp2.processSample (1, hp1.processSample (1, xr));
                right[s] = compensationEqs[1].processSample (
                    quadratureChannels[1].processSample (lowR, highR, cosTheta, -sinTheta));
            }
        }
    }
}
} // namespace harnsel
