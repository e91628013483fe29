/*
 * Runs the stereo low-band chain one sample at a time: each feed is split at a smoothed crossover
 * by two cascaded first-order low- and high-pass sections, both bands pass through that feed's
 * quadrature channel at an angle set by the smoothed beam amount, and a peaking equaliser at the
 * crossover adds up to 3 dB back. The free functions turn raw parameter values into safe targets:
 * beam percentage to the curved amount E, E to make-up gain, and crossover to 40..800 Hz. prepare
 * sets the rate, smoothers, coefficients and cutoffs before audio runs. process then ramps towards
 * each block's settings and refreshes cutoffs and equaliser once per 8-sample step.
 */
#include "LowBandProcessor.h"

#include <cmath>

namespace harnsel
{
namespace
{
// mapBeamAmount divides by lnOnePlusK, which is ln (1 + beamCurveK), so a beam of 100 % maps to E
// = 100.
constexpr double beamCurveK = 25.60980870659401;
constexpr double lnOnePlusK = 3.281279896184879;
// The loss at E = 100 (cos of π/4); compensationGainDb divides by it so that full beam gives
// exactly the 3 dB ceiling.
constexpr double lossAtNinetyDegrees = 3.010299956639812;
constexpr double alphaDivisor = 1.189207115002721;
constexpr double halfPi = 1.5707963267948966;
// Samples per step in process: cutoffs and equaliser are recomputed once per step, not once per
// sample.
constexpr int subChunk = 8;
} // namespace

void PeakingBiquad::prepare (double rate) noexcept
{
    // Rates of 1000 or below, and NaN, which fails the comparison, become 1000, so setPeak never
    // divides by zero.
    sampleRate = rate > 1000.0 ? rate : 1000.0;
    s1 = s2 = 0.0;
}

void PeakingBiquad::setPeak (float centreHz, float gainDb) noexcept
{
    const double fs = sampleRate > 1000.0 ? sampleRate : 1000.0;
    // Keeps the centre below 0.475 · fs so w0 stays under π; a 800 Hz centre at a 1 kHz rate
    // becomes 475 Hz.
    const double f0 = std::min ((double) centreHz, 0.475 * fs);
    const double w0 = juce::MathConstants<double>::twoPi * f0 / fs;
    // A gain of 0 dB gives A = 1, so b0 = 1, b2 = a2 and b1 = a1, and the filter passes its input
    // unchanged; 3 dB gives A ≈ 1.19.
    const double A = std::pow (10.0, (double) gainDb / 40.0);
    // The bandwidth depends only on w0, not on the gain.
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
    // NaN fails the comparison and lands on 0. Example: 50 % gives u = 0.5 and 100 · ln (1 + 12.8)
    // / 3.28 ≈ 80, so the curve rises quickly at first.
    if (! (percent > 0.0f)) // below 0, or not a number
        u = 0.0f;
    else if (percent > 100.0f)
        u = 1.0f;
    return (float) (100.0 * std::log1p (beamCurveK * (double) u) / lnOnePlusK);
}

float compensationGainDb (float beamAmount) noexcept
{
    const float e = (beamAmount > 0.0f) ? std::min (beamAmount, 100.0f) : 0.0f;
    // Uses half the angle that process rotates by, E · π / 400. E = 100 gives cos (π/4), a loss of
    // 3.01 dB and 3 dB of gain; E = 80 gives about 1.83 dB. NaN fails beamAmount > 0 and gives 0.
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
    // The filters are set up and cleared at once, so that a block arriving before the first
    // preparation reads no state that was never set up.
    prepareFilters (currentSampleRate);
}

void LowBandProcessor::prepareFilters (double sampleRate)
{
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) maxBlockSize, 1 };
    for (auto& stage : lowpassFilters)
        for (auto& f : stage)
        {
            f.setType (juce::dsp::FirstOrderTPTFilterType::lowpass);
            f.prepare (spec);
        }
    for (auto& stage : highpassFilters)
        for (auto& f : stage)
        {
            f.setType (juce::dsp::FirstOrderTPTFilterType::highpass);
            f.prepare (spec);
        }
}

float LowBandProcessor::clampCutoff (float hz) const noexcept
{
    // hi never exceeds 800 Hz or 0.475 of the rate, and lo is pulled down to hi, so jlimit always
    // gets lo ≤ hi; at a 60 Hz rate both are 28.5 Hz.
    const float hi = (float) std::min (0.475 * currentSampleRate, 800.0);
    const float lo = std::min (hi, 40.0f);
    return juce::jlimit (lo, hi, std::isfinite (hz) ? hz : 125.0f);
}

void LowBandProcessor::setCutoffs (float hz) noexcept
{
    // Every stage of both splits gets the same cutoff, so the low and high bands always cross at
    // one frequency.
    for (auto* split : { &lowpassFilters, &highpassFilters })
        for (auto& stage : *split)
            for (auto& f : stage)
                f.setCutoffFrequency (hz);
}

void LowBandProcessor::updateCompensationEq (float beamAmount, float crossoverHz) noexcept
{
    const float g = compensationGainDb (beamAmount);
    for (auto& eq : compensationEqs)
        eq.setPeak (crossoverHz, g);
}

void LowBandProcessor::prepare (double sampleRate, int maxBlock, const LowBandSettings& settings)
{
    // NaN, infinite and rates of 1 or below fall back to 48 kHz, so the filters and smoothers
    // never see an unusable rate.
    currentSampleRate = std::isfinite (sampleRate) && sampleRate > 1.0 ? sampleRate : 48000.0;
    maxBlockSize = std::max (1, maxBlock);
    prepareFilters (currentSampleRate);

    const float v = sanitiseCrossover (settings.crossoverHz);
    // sanitiseCrossover never returns less than 40, so this multiplicative ramp never starts or
    // ends at zero.
    crossoverSmoother.reset (currentSampleRate, 0.04);
    crossoverSmoother.setCurrentAndTargetValue (v);

    const float e = mapBeamAmount (settings.beamPercent);
    beamSmoother.reset (currentSampleRate, 0.03);
    beamSmoother.setCurrentAndTargetValue (e);

    const auto coefficients = designQuadratureCoefficients (currentSampleRate);
    for (auto& q : quadratureChannels)
        q.prepare (coefficients);

    for (auto& eq : compensationEqs)
        eq.prepare (currentSampleRate);
    // The equaliser gets the crossover without clampCutoff; setPeak limits it against the rate
    // itself.
    updateCompensationEq (e, v);

    setCutoffs (clampCutoff (v));
    // Runs last, so the cleared state belongs to the coefficients and cutoffs just set.
    reset();
}

void LowBandProcessor::reset() noexcept
{
    for (size_t c = 0; c < 2; ++c)
        resetChannel (c);
}

void LowBandProcessor::resetChannel (size_t channel) noexcept
{
    for (auto* split : { &lowpassFilters, &highpassFilters })
        for (auto& stage : *split)
            stage[channel].reset();
    quadratureChannels[channel].reset();
    // Zeroes only the equaliser's state; its coefficients stay.
    compensationEqs[channel].s1 = compensationEqs[channel].s2 = 0.0;
}

void LowBandProcessor::process (float* left, float* right, int numSamples, const LowBandSettings& settings) noexcept
{
    if (numSamples <= 0)
        return;

    // Targets are sanitised the same way as in prepare; the smoothers then ramp towards them over
    // the block.
    crossoverSmoother.setTargetValue (sanitiseCrossover (settings.crossoverHz));
    beamSmoother.setTargetValue (mapBeamAmount (settings.beamPercent));

    // One feed through its split, rotation and make-up equaliser. A sample that leaves the feed's
    // state not finite (a NaN or infinite input, or an overflow) clears that state and gives
    // silence, so the feed carries on from rest as soon as finite input returns.
    auto feed = [this] (size_t c, float x, float cosTheta, float sinTheta) noexcept {
        // Each filter was prepared for one channel, so it is always fed as channel 0.
        const float low = lowpassFilters[1][c].processSample (0, lowpassFilters[0][c].processSample (0, x));
        const float high = highpassFilters[1][c].processSample (0, highpassFilters[0][c].processSample (0, x));
        const float y = compensationEqs[c].processSample (quadratureChannels[c].processSample (low, high, cosTheta, sinTheta));
        if (std::isfinite (y))
            return y;
        // Clears only this feed, so the other feed keeps playing undisturbed.
        resetChannel (c);
        return 0.0f;
    };

    // Steps start again at each chunk boundary, so no step spans two chunks; a step at a chunk's
    // end may be shorter than subChunk.
    for (int chunkStart = 0; chunkStart < numSamples; chunkStart += maxBlockSize)
    {
        const int chunkEnd = std::min (numSamples, chunkStart + maxBlockSize);
        for (int start = chunkStart; start < chunkEnd; start += subChunk)
        {
            const int m = std::min (subChunk, chunkEnd - start);
            // skip moves the ramp on by m samples and returns the value it reaches, so the whole
            // step uses the crossover of its last sample.
            const float fc = crossoverSmoother.skip (m);
            setCutoffs (clampCutoff (fc));

            for (int s = start; s < start + m; ++s)
            {
                const float e = beamSmoother.getNextValue();
                // E of 0..100 becomes a rotation of 0..π/2; E = 80 gives 0.4 π.
                const float theta = e * 1.5707964f * 0.01f;
                const float sinTheta = std::sin (theta);
                const float cosTheta = std::cos (theta);

                // The equaliser is set once per step, from the step's first beam value and its
                // crossover.
                if (s == start)
                    updateCompensationEq (e, fc);

                left[s] = feed (0, left[s], cosTheta, sinTheta);
                // The right feed gets the negated sine, so its low band turns the opposite way to
                // the left's.
                right[s] = feed (1, right[s], cosTheta, -sinTheta);
            }
        }
    }
}
} // namespace harnsel
