/*
 * Turns measurement-channel audio into per-band levels and keeps the per-output curves the editor
 * reads. updateAnalyzerCoefficients designs one band-pass per layout band and derives a per-band
 * offset that levels their readings. measure runs blocks through that bank and closes a frame of
 * mean squared output each hop. integrate weighs the newest frames over the integration time into
 * dB levels, using running per-band sums so it need not re-add every frame on each call. prepare
 * sets the hop length; until it runs, every sample closes a frame. The other methods reset,
 * resample or copy the measured, target, noise-floor and fine reference curves.
 */
#include "BandAnalyser.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace kelvane
{
namespace
{
// Input calibration of the analyser, in dB over frequency.
float getEmpiricalRtaInputCalibrationDb (float hz)
{
    // Frequency/level pairs in ascending frequency; the search below depends on that order.
    static constexpr float points[31][2] = {
        { 20.0f, 0.8f },   { 25.0f, 0.6f },   { 31.5f, 0.3f },   { 40.0f, 0.1f },    { 50.0f, 0.0f },
        { 63.0f, 0.0f },   { 80.0f, 0.0f },   { 100.0f, 0.0f },  { 125.0f, 0.0f },   { 160.0f, 0.0f },
        { 200.0f, 0.0f },  { 250.0f, 0.0f },  { 315.0f, 0.0f },  { 400.0f, 0.0f },   { 500.0f, 0.0f },
        { 630.0f, 0.0f },  { 800.0f, 0.0f },  { 1000.0f, 0.0f }, { 1250.0f, 0.0f },  { 1600.0f, 0.0f },
        { 2000.0f, 0.0f }, { 2500.0f, 0.0f }, { 3150.0f, 0.0f }, { 4000.0f, -0.1f }, { 5000.0f, 0.0f },
        { 6300.0f, 0.2f }, { 8000.0f, 0.0f }, { 10000.0f, 0.1f }, { 12500.0f, 0.2f }, { 16000.0f, 0.3f },
        { 20000.0f, 0.4f }
    };
    // Frequencies outside 20 Hz..20 kHz return the end values 0.8 and 0.4 dB directly.
    const float fc = std::clamp (hz, 20.0f, 20000.0f);
    if (fc <= 20.0f)
        return 0.8f;
    if (fc >= 20000.0f)
        return 0.4f;
    int i = 1;
    // Stops at the first point at or above fc, so fc lies between points i-1 and i; i never passes
    // 30, the last index.
    while (i < 30 && points[i][0] < fc)
        ++i;
    const float flo = std::max (points[i - 1][0], 20.0f);
    const float fhi = std::max (flo + 1.0e-6f, points[i][0]);
    const float lnLo = std::log (flo);
    // Interpolates linearly in log frequency. At 5600 Hz, between 5000 Hz (0.0) and 6300 Hz (0.2),
    // t = ln(1.12)/ln(1.26) ≈ 0.49, which gives about 0.098 dB. The 1e-6 floors keep the division
    // finite.
    const float t = std::clamp ((std::log (std::clamp (fc, flo, fhi)) - lnLo) / std::max (std::log (fhi) - lnLo, 1.0e-6f),
                                0.0f, 1.0f);
    return points[i - 1][1] + t * (points[i][1] - points[i - 1][1]);
}
} // namespace

// Every output's fine curve and noise floor start at -120 dB, the floor used throughout for no
// level.
BandAnalyser::BandAnalyser() noexcept
{
    for (int c = 0; c < maxOutputs; ++c)
        for (int j = 0; j < maxBands; ++j)
        {
            referenceMeasuredCurve[c][j] = -120.0f;
            noiseFloorDb[c][j] = -120.0f;
        }
}

void BandAnalyser::prepare (double sampleRate) noexcept
{
    // The hop is a thirtieth of a second and at least one sample: 48 kHz gives 1600 samples, so a
    // frame lasts about 33 ms.
    analysisHopSamples = std::max (1, (int) std::lround (sampleRate / 30.0));
}

void BandAnalyser::resetFilterStates() noexcept
{
    for (int c = 0; c < maxSidechain; ++c)
    {
        std::fill (std::begin (analyserFilters.s1[c]), std::end (analyserFilters.s1[c]), 0.0f);
        std::fill (std::begin (analyserFilters.s2[c]), std::end (analyserFilters.s2[c]), 0.0f);
    }
}

void BandAnalyser::setQ (float q) noexcept
{
    // Changes of 1e-6 or less are ignored, so sending the same Q again does not force a redesign.
    if (std::abs (q - analyserQ) > 1.0e-6f)
    {
        analyserQ = q;
        analyserDirty = true;
    }
}

void BandAnalyser::resampleToLayout (const BandLayout& layout, float targetOffset, float targetTilt) noexcept
{
    const int N = layout.count();
    const float* centres = layout.centres();
    for (int c = 0; c < maxOutputs; ++c)
    {
        // A resolution of at least one band per octave marks a fine curve as present; zero marks
        // it empty.
        const bool haveMeasured = referenceMeasuredBandsPerOctave[c] >= 1;
        for (int j = 0; j < maxBands; ++j)
            curveScratch[j] = referenceMeasuredCurve[c][j];
        for (int k = 0; k < N; ++k)
        {
            const float m = haveMeasured ? layout.atBand (k, curveScratch) : -120.0f;
            measuredDb[c][k] = juce::jlimit (-120.0f, 12.0f, m);
            targetDb[c][k] = juce::jlimit (-120.0f, 12.0f, targetLevelDb (centres[k], targetOffset, targetTilt));
        }

        // Bands past the layout's count go to -120 dB, so values from a longer layout do not
        // linger.
        for (int k = N; k < maxBands; ++k)
        {
            measuredDb[c][k] = -120.0f;
            targetDb[c][k] = -120.0f;
        }
    }
}

void BandAnalyser::updateAnalyzerCoefficients (const BandLayout& layout, double sampleRate) noexcept
{
    const int N = layout.count();
    const float* centres = layout.centres();
    const double rate = sampleRate;
    const float q = analyserQ;

    for (int k = 0; k < N; ++k)
    {
        const auto c = designBandPass (designFrequency (centres[k], rate), rate, q);
        analyserFilters.b0[k] = c.b0;
        analyserFilters.b2[k] = c.b2;
        analyserFilters.a1[k] = c.a1;
        analyserFilters.a2[k] = c.a2;
    }
    // Padding bands up to paddedBands get zero coefficients and zero state. With b0 = b2 = 0 their
    // output is zero, so the vector kernel's extra lanes add nothing.
    for (int k = N; k < paddedBands; ++k)
    {
        analyserFilters.b0[k] = analyserFilters.b2[k] = analyserFilters.a1[k] = analyserFilters.a2[k] = 0.0f;
        for (int c = 0; c < maxSidechain; ++c)
            analyserFilters.s1[c][k] = analyserFilters.s2[c][k] = 0.0f;
    }

    // Mean power response of each band over 512 log-spaced points up to 20 kHz (or just below
    // Nyquist), in the order the points ascend.
    float* sum = responseScratch[0];
    std::fill (sum, sum + maxBands, 0.0f);
    // The sweep tops out at 98% of Nyquist, at least 980 Hz and at most 20 kHz. 44.1 kHz gives
    // 20000 Hz; 32 kHz gives 15680 Hz.
    const float top = std::min (0.98f * (float) std::max (rate / 2.0, 1000.0), 20000.0f);
    const float lnTop = std::log (top);
    for (int i = 0; i < 512; ++i)
    {
        // Point i sits at fraction i/511 of the way from ln20 to ln(top), so points 0 and 511 land
        // on the ends.
        const float f = std::exp (ln20 + ((float) i / 511.0f) * (lnTop - ln20));
        const double w = 2.0 * juce::MathConstants<double>::pi * (double) f / rate;
        // zr + j·zi is e^(-jw), which is z^-1 on the unit circle; z2 is its square, z^-2.
        const double zr = std::cos (w), zi = -std::sin (w);
        const double z2r = zr * zr - zi * zi, z2i = 2.0 * zr * zi;
        for (int k = 0; k < N; ++k)
        {
            // b1 is zero for this design.
            const double b0 = analyserFilters.b0[k], b2 = analyserFilters.b2[k];
            const double a1 = analyserFilters.a1[k], a2 = analyserFilters.a2[k];
            const double nr = b0 + b2 * z2r, ni = b2 * z2i;
            const double dr = 1.0 + a1 * zr + a2 * z2r, di = a1 * zi + a2 * z2i;
            // |H| = |b0 + b2·z^-2| / |1 + a1·z^-1 + a2·z^-2|, and its square is summed as power.
            const auto h = (float) std::sqrt ((nr * nr + ni * ni) / (dr * dr + di * di));
            sum[k] += h * h;
        }
    }

    float* meanPower = responseScratch[1];
    float* bandDb = responseScratch[2];
    float referencePower = 1.0e-9f;
    for (int k = 0; k < N; ++k)
    {
        meanPower[k] = std::max (sum[k] / 512.0f, 1.0e-9f);
        // 20·log10 of the square root equals 10·log10 of the mean power, floored at -120 dB.
        bandDb[k] = std::max (20.0f * std::log10 (std::sqrt (meanPower[k])), -120.0f);
        // The band centred within 10 Hz of 1 kHz sets the reference. With several such bands the
        // last one wins; with none, referencePower stays at 1e-9.
        if (std::abs (centres[k] - 1000.0f) <= 10.0f)
            referencePower = std::max (meanPower[k], 1.0e-9f);
    }

    float* raw = responseScratch[3];
    for (int k = 0; k < N; ++k)
    {
        float p = 0.0f;
        if (bandDb[k] > -120.0f)
        {
            const float a = std::pow (10.0f, bandDb[k] / 20.0f);
            p = a * a;
        }
        // raw is the dB gain that brings the band's mean power to the reference: a band with half
        // the reference power gets +3.01 dB. A band at the -120 dB floor has p = 0, which the 1e-9
        // floor turns into a large ratio that the ±18 dB clamp caps.
        raw[k] = juce::jlimit (-18.0f, 18.0f, 10.0f * std::log10 (std::max (referencePower / std::max (p, 1.0e-9f), 1.0e-6f)));
    }

    const float qNorm = juce::jlimit (0.0f, 1.0f, (q - 0.1f) / 9.9f);
    // Q 0.1..10 maps to qNorm 0..1. Q below about 3.37 gets two smoothing passes, below about 6.63
    // one, and above that none. The default 1.5 gives qNorm ≈ 0.141 and two passes.
    const int passes = qNorm < 0.33f ? 2 : (qNorm < 0.66f ? 1 : 0);
    for (int pass = 0; pass < passes; ++pass)
    {
        // A 1-2-1 smoothing done in place. previous holds band k-1's unsmoothed value, so each
        // band sees its neighbours' original values; the end bands repeat their own value for the
        // missing neighbour.
        float previous = raw[0];
        for (int k = 0; k < N; ++k)
        {
            const float next = raw[std::min (k + 1, N - 1)];
            const float current = raw[k];
            raw[k] = (previous + 2.0f * current + next) / 4.0f;
            previous = current;
        }
    }

    for (int k = 0; k < maxBands; ++k)
    {
        if (k >= N)
        {
            bandCalibrationDb[k] = 0.0f;
            continue;
        }
        const float fk = centres[k];
        // Bands outside 40 Hz..12.5 kHz take only part of the levelling gain, from 0.82 at the
        // lowest Q to 1.0 at the highest; Q 1.5 gives about 0.845.
        const float weight = (fk >= 40.0f && fk <= 12500.0f) ? 1.0f : 0.82f + 0.18f * qNorm;
        // The final offset is the table's value at the band centre plus the weighted levelling
        // gain, clamped to ±18 dB.
        bandCalibrationDb[k] = juce::jlimit (-18.0f, 18.0f, getEmpiricalRtaInputCalibrationDb (fk) + raw[k] * weight);
    }

    // needsRedesign reports false from here until setQ changes Q or markForRedesign is called.
    analyserDirty = false;
}

void BandAnalyser::clearHistory() noexcept
{
    std::fill (std::begin (bandAccumulator), std::end (bandAccumulator), 0.0);
    hopSampleCount = 0;
    ringWriteIndex = 0;
    ringFrameCount = 0;
    for (auto& band : powerRing)
        std::fill (std::begin (band), std::end (band), 0.0f);
    std::fill (std::begin (frameDuration), std::end (frameDuration), 0.0f);
    std::fill (std::begin (windowSum), std::end (windowSum), 0.0);
    // -1 makes pushFrameIntoWindow leave the running sums alone until alignWindowSums rebuilds
    // them, since the frames they covered are gone.
    windowFrames = -1;
}

void BandAnalyser::resetCurves (const BandLayout& layout, float targetOffset, float targetTilt) noexcept
{
    const float* centres = layout.centres();
    for (int c = 0; c < maxOutputs; ++c)
        for (int k = 0; k < maxBands; ++k)
        {
            measuredDb[c][k] = -120.0f;
            targetDb[c][k] = targetLevelDb (centres[k], targetOffset, targetTilt);
        }
}

void BandAnalyser::resetMeasurements (int first, int last, const BandLayout& layout, float targetOffset, float targetTilt) noexcept
{
    // The history is shared by all outputs, so resetting any range of outputs clears it for every
    // one.
    clearHistory();
    const int N = layout.count();
    const float* centres = layout.centres();
    for (int c = first; c <= last; ++c)
    {
        // Resolution 0 marks the fine curve empty. resampleToLayout then reads -120 dB, and
        // refreshFineMeasuredCurves accepts any new curve.
        referenceMeasuredBandsPerOctave[c] = 0;
        for (int j = 0; j < maxBands; ++j)
        {
            referenceMeasuredCurve[c][j] = -120.0f;
            measuredDb[c][j] = -120.0f;
        }
        // Only the layout's N bands get targets; entries past N keep their previous values.
        for (int k = 0; k < N; ++k)
            targetDb[c][k] = targetLevelDb (centres[k], targetOffset, targetTilt);
    }
}

void BandAnalyser::writeTargets (int first, int last, const BandLayout& layout, float targetOffset, float targetTilt) noexcept
{
    const int N = layout.count();
    const float* centres = layout.centres();
    for (int c = first; c <= last; ++c)
        for (int k = 0; k < N; ++k)
            targetDb[c][k] = juce::jlimit (-120.0f, 12.0f, targetLevelDb (centres[k], targetOffset, targetTilt));
}

bool BandAnalyser::heardAnything (int numBands) const noexcept
{
    // A dead measurement input reads -120 dB before the offsets.
    for (int k = 0; k < numBands; ++k)
        if (rawLevelDb[k] > -119.0f)
            return true;
    return false;
}

void BandAnalyser::captureNoiseFloor (const float* curve, int numBands) noexcept
{
    for (int c = 0; c < maxOutputs; ++c)
    {
        for (int k = 0; k < numBands; ++k)
            noiseFloorDb[c][k] = curve[k];
        // Every output is marked as captured, though only numBands entries of each were written.
        noiseFloorValid[c] = 1;
    }
}

void BandAnalyser::clearMeasurement (int channel) noexcept
{
    // Unlike resetMeasurements, this leaves the history and the targets untouched.
    referenceMeasuredBandsPerOctave[channel] = 0;
    for (int j = 0; j < maxBands; ++j)
    {
        referenceMeasuredCurve[channel][j] = -120.0f;
        measuredDb[channel][j] = -120.0f;
    }
}

//==============================================================================
void BandAnalyser::measure (const float* const* sidechain, int numSidechain, int numSamples, const BandLayout& layout,
                            double sampleRate) noexcept
{
    const int N = layout.count();
    // With no sidechain, m is 1 and the only input is null, which runAnalyser reads as silence, so
    // frames keep closing. At most maxSidechain inputs are used.
    const int m = numSidechain > 0 ? std::min (numSidechain, maxSidechain) : 1;
    const float* inputs[maxSidechain] {};
    for (int c = 0; c < m; ++c)
        inputs[c] = numSidechain > 0 ? sidechain[c] : nullptr;
    // Dividing by m makes each frame's power the mean over the inputs rather than their sum.
    const double scale = 1.0 / (double) m;

    int pos = 0;
    while (pos < numSamples)
    {
        // Each segment ends at the hop boundary at the latest, so a frame normally closes at
        // exactly analysisHopSamples. With a hop of 1600 and 1500 already counted, a 512-sample
        // block runs as 100 then 412. max(1, ...) keeps the loop advancing if the count already
        // reaches the hop.
        const int n = std::min (numSamples - pos, std::max (1, analysisHopSamples - hopSampleCount));
        const float* segment[maxSidechain] {};
        for (int c = 0; c < m; ++c)
            segment[c] = inputs[c] != nullptr ? inputs[c] + pos : nullptr;
        kernels::runAnalyser (analyserFilters, segment, m, n, N, bandAccumulator, scale);
        hopSampleCount += n;
        pos += n;

        if (hopSampleCount >= analysisHopSamples)
        {
            const int slot = ringWriteIndex;
            // The duration comes from the actual sample count, e.g. 1600/48000 ≈ 0.0333 s;
            // integrate weighs frames by it.
            frameDuration[slot] = (float) hopSampleCount / (float) std::max (sampleRate, 1.0);
            for (int k = 0; k < N; ++k)
            {
                // Mean squared output per sample over the frame.
                const auto power = (float) (bandAccumulator[k] / hopSampleCount);
                // A sidechain that carried something other than numbers must not stick in the window.
                powerRing[k][slot] = std::isfinite (power) ? power : 0.0f;
                bandAccumulator[k] = 0.0;
            }
            hopSampleCount = 0;
            ringWriteIndex = (ringWriteIndex + 1) % ringFrames;
            // ringFrameCount grows by one per frame until it saturates at ringFrames.
            ringFrameCount = std::min (ringFrameCount, ringFrames - 1) + 1;
            pushFrameIntoWindow (slot, N);
        }
    }

    // Same for the filters themselves: a state that is no longer a number starts again from rest.
    for (int c = 0; c < m; ++c)
    {
        float check = 0.0f;
        for (int k = 0; k < N; ++k)
            check += analyserFilters.s1[c][k] * 0.0f + analyserFilters.s2[c][k] * 0.0f;
        if (! std::isfinite (check))
        {
            std::fill (std::begin (analyserFilters.s1[c]), std::end (analyserFilters.s1[c]), 0.0f);
            std::fill (std::begin (analyserFilters.s2[c]), std::end (analyserFilters.s2[c]), 0.0f);
        }
    }
    for (int k = 0; k < N; ++k)
        if (! std::isfinite (bandAccumulator[k]))
            bandAccumulator[k] = 0.0;
}

void BandAnalyser::pushFrameIntoWindow (int slot, int N) noexcept
{
    // Sums marked for rebuild are skipped; alignWindowSums rebuilds them from the ring.
    if (windowFrames < 0)
        return;
    for (int k = 0; k < N; ++k)
        windowSum[k] += powerRing[k][slot];
    // The frame that has just left the window (it is still in the ring: the window is shorter).
    if (windowFrames < ringFrameCount)
    {
        // This is the frame windowFrames positions behind the new one. With slot 5 and
        // windowFrames 3 it is slot 2, the fourth newest, while the window keeps the three newest.
        const int leaving = (slot - windowFrames + ringFrames) % ringFrames;
        for (int k = 0; k < N; ++k)
            windowSum[k] -= powerRing[k][leaving];
    }
}

void BandAnalyser::rebuildWindowSums (int frames, int N) noexcept
{
    // The clamp to ringFrames - 1 keeps the leaving frame's slot distinct from the slot just
    // written, so pushFrameIntoWindow can still subtract it.
    windowFrames = std::clamp (frames, 0, ringFrames - 1);
    // Right after clearHistory the ring may hold fewer frames than the window.
    const int count = std::min (windowFrames, ringFrameCount);
    for (int k = 0; k < N; ++k)
    {
        double s = 0.0;
        for (int p = 0; p < count; ++p)
            s += powerRing[k][(ringWriteIndex - 1 - p + 2 * ringFrames) % ringFrames];
        windowSum[k] = s;
    }
}

//==============================================================================
// Integration, step by step. The steps run on the audio thread for every block, once or once per
// band: they are inlined into integrate().

// How the window's frames weigh, the same for every band: the frame in progress at its duration so
// far, then complete frames newest first until the integration time is used up.
struct BandAnalyser::IntegrationWindow
{
    float seconds = 0.0f;        // the integration time
    float partialWeight = 0.0f;  // the frame in progress
    float sumW = 0.0f;           // every weight together
    int fullFrames = 0;          // newest frames taken at their whole duration
    int lastFrame = -1;          // position of a frame taken in part, or -1
    // The weight given to the frame at lastFrame.
    float lastWeight = 0.0f;
    float frameWeight = 0.0f;    // the duration every fully taken frame shares
    bool uniform = true;         // false: frames of differing durations, to be walked one by one
};

forcedinline int BandAnalyser::slotAt (int position) const noexcept
{
    return (ringWriteIndex - 1 - position + 2 * ringFrames) % ringFrames;
}

forcedinline BandAnalyser::IntegrationWindow BandAnalyser::weighWindow (float T, float rate) const noexcept
{
    IntegrationWindow w;
    w.seconds = T;
    float remaining = T;
    if (hopSampleCount >= 1)
    {
        const float d = (float) hopSampleCount / rate;
        if (d > 0.0f)
        {
            // The frame in progress counts first, at its elapsed time capped at T: 500 samples at
            // 48 kHz weigh about 10.4 ms.
            w.partialWeight = std::min (d, T);
            remaining = T - w.partialWeight;
        }
    }
    w.sumW = w.partialWeight;

    // Walks back from the newest complete frame until T is used up or the ring runs out. With a
    // shorter history, sumW stays below T and the mean covers what exists.
    int j = (ringWriteIndex - 1 + ringFrames) % ringFrames;
    for (int p = 0; p < ringFrameCount && remaining > 0.0f; ++p)
    {
        const float dur = frameDuration[j];
        if (dur > 0.0f)
        {
            const float weight = std::min (dur, remaining);
            w.sumW += weight;
            remaining -= weight;
            // A leading run of wholly taken frames of one duration becomes fullFrames at
            // frameWeight. The frame that breaks the run, taken in part or of another duration,
            // becomes lastFrame. Example: T = 0.1 s, frames of 1/30 s and 10 ms in progress give
            // two full frames and lastFrame 2 at about 23.3 ms.
            if (weight == dur && w.lastFrame < 0 && (w.fullFrames == 0 || dur == w.frameWeight) && p == w.fullFrames)
            {
                w.frameWeight = dur;
                ++w.fullFrames;
            }
            else if (w.lastFrame < 0 && p == w.fullFrames)
            {
                w.lastFrame = p;
                w.lastWeight = weight;
            }
            else
            {
                // Any frame after lastFrame is beyond what the sum path can express.
                w.uniform = false;
            }
        }
        else
        {
            // A zero-duration frame also breaks the pattern, leaving the window to the walked
            // path.
            w.uniform = false;
        }
        j = (j - 1 + ringFrames) % ringFrames;
    }
    return w;
}

// Brings the running sums to exactly the window's `fullFrames` frames, or near enough for the
// per-band step to make up the difference.
forcedinline void BandAnalyser::alignWindowSums (const IntegrationWindow& w, int N) noexcept
{
    // covered is -1 while the sums await a rebuild.
    const int covered = windowFrames < 0 ? -1 : std::min (windowFrames, ringFrameCount);
    // A mismatch of up to two frames is left for addFramesFromSum to correct band by band. Beyond
    // that, or after clearHistory, the sums are rebuilt.
    if (covered < 0 || std::abs (covered - w.fullFrames) > 2)
    {
        // The rebuilt window is the integration time's frame count, seconds / frameWeight
        // truncated, but never fewer than fullFrames.
        const int nominal = w.frameWeight > 0.0f ? (int) (w.seconds / w.frameWeight) : w.fullFrames;
        rebuildWindowSums (std::max (w.fullFrames, nominal), N);
    }
}

// Band k's power in the frame in progress, at its weight, added to `weighted`.
forcedinline double BandAnalyser::addPartialFrame (double weighted, int k, const IntegrationWindow& w) const noexcept
{
    // Adds the frame in progress's mean power so far times its elapsed weight; adds nothing when
    // no sample has arrived since the last frame closed.
    if (hopSampleCount >= 1 && w.partialWeight > 0.0f)
        weighted += (double) ((float) (bandAccumulator[k] / hopSampleCount) * w.partialWeight);
    return weighted;
}

// Band k's complete frames of a uniform window, from its running sum, added to `weighted`.
forcedinline double BandAnalyser::addFramesFromSum (double weighted, int k, const IntegrationWindow& w) const noexcept
{
    // windowFrames is non-negative here because integrate runs alignWindowSums first.
    const int covered = std::min (windowFrames, ringFrameCount);
    double frames = windowSum[k];
    // Removes the frames the sum holds beyond fullFrames, or adds the ones it lacks, so the total
    // covers exactly the fullFrames newest frames.
    for (int p = w.fullFrames; p < covered; ++p)
        frames -= powerRing[k][slotAt (p)];
    for (int p = covered; p < w.fullFrames; ++p)
        frames += powerRing[k][slotAt (p)];
    // Floored at 0 because subtracting from a running sum can leave a small negative residue.
    weighted += std::max (frames, 0.0) * (double) w.frameWeight;
    if (w.lastFrame >= 0)
        weighted += (double) powerRing[k][slotAt (w.lastFrame)] * (double) w.lastWeight;
    return weighted;
}

// Band k's complete frames of differing durations, walked one by one, added to `weighted`.
forcedinline double BandAnalyser::addFramesWalked (double weighted, int k, const IntegrationWindow& w) const noexcept
{
    // Starts from the same remaining time as weighWindow, so these weights add up to its sumW.
    float rem = w.seconds - w.partialWeight;
    int j = slotAt (0);
    for (int p = 0; p < ringFrameCount && rem > 0.0f; ++p)
    {
        if (frameDuration[j] > 0.0f)
        {
            const float weight = std::min (frameDuration[j], rem);
            weighted += (double) powerRing[k][j] * (double) weight;
            rem -= weight;
        }
        j = (j - 1 + ringFrames) % ringFrames;
    }
    return weighted;
}

namespace
{
// The level of the mean power, -120 dB for none.
forcedinline float levelOfMeanPower (double weighted, float sumW) noexcept
{
    // A non-positive total weight gives zero power and so -120 dB.
    const float mean = sumW > 0.0f ? std::max ((float) weighted / sumW, 0.0f) : 0.0f;
    const float root = std::sqrt (mean);
    // 20·log10 of the RMS equals 10·log10 of the mean power, so a mean of 0.01 gives -20 dB.
    return root > 0.0f ? std::max (20.0f * std::log10 (root), -120.0f) : -120.0f;
}
} // namespace

void BandAnalyser::integrate (int channel, float integrationSeconds, double sampleRate, const BandLayout& layout,
                              float* curve) noexcept
{
    const int N = layout.count();
    // The rate floored at 1 Hz keeps weighWindow from dividing by zero.
    const auto window = weighWindow (juce::jlimit (0.1f, 60.0f, integrationSeconds), (float) std::max (sampleRate, 1.0));
    // Only a uniform window can use the running sums; otherwise each band walks every frame.
    if (window.uniform)
        alignWindowSums (window, N);

    for (int k = 0; k < N; ++k)
    {
        double weighted = addPartialFrame (0.0, k, window);
        weighted = window.uniform ? addFramesFromSum (weighted, k, window) : addFramesWalked (weighted, k, window);
        const float level = levelOfMeanPower (weighted, window.sumW);
        // Stored before the offset, for heardAnything.
        rawLevelDb[k] = level;
        const float value = level + bandCalibrationDb[k];
        // measuredDb keeps the unclamped value; only curve is clamped.
        measuredDb[channel][k] = value;
        curve[k] = juce::jlimit (-120.0f, 12.0f, value);
    }
}

void BandAnalyser::readMeasured (int channel, const BandLayout& layout, float* curve) const noexcept
{
    const int N = layout.count();
    for (int k = 0; k < N; ++k)
        curve[k] = juce::jlimit (-120.0f, 12.0f, measuredDb[channel][k].load());
}

void BandAnalyser::refreshFineMeasuredCurves (int first, int last, int selected, const float* curve,
                                              const BandLayout& layout) noexcept
{
    const int N = layout.count();
    const int b = layout.bandsPerOctave();
    bool gridReady = false;

    for (int c = first; c <= last; ++c)
    {
        // The selected output's measuredDb is left as it is.
        if (c != selected)
            for (int k = 0; k < N; ++k)
                measuredDb[c][k] = curve[k];

        // An output holding a finer curve, with more bands per octave than this layout, keeps it;
        // an equal resolution is overwritten.
        if (referenceMeasuredBandsPerOctave[c] > b)
            continue;

        // The grid resampling is the same for every output, so it is done once on first need and
        // reused.
        if (! gridReady)
        {
            for (int j = 0; j < maxBands; ++j)
                curveScratch[j] = juce::jlimit (-120.0f, 12.0f, layout.atGridPoint (j, curve));
            gridReady = true;
        }
        for (int j = 0; j < maxBands; ++j)
            referenceMeasuredCurve[c][j] = curveScratch[j];
        referenceMeasuredBandsPerOctave[c] = b;
    }
}
} // namespace kelvane
