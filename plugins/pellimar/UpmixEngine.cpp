/*
 * Turns a stereo pair into a multichannel layout when only the first two inputs carry signal,
 * working in place on the host's channel buffers. process measures each input's block level and
 * moves a confidence value by the block's duration. At 0.5 or above it calls upmix; otherwise
 * inputs pass through and extra outputs are silenced. upmix splits left and right into mid and
 * side, steers centre and surround gains from a smoothed side-to-mid ratio and writes each output
 * by its format role. Confidence, the LFE filter state and the smoothed levels carry across blocks
 * until prepare resets them.
 */
#include "UpmixEngine.h"

#include <algorithm>
#include <cmath>

namespace pellimar
{
namespace
{
struct DbLut
{
    float gains[4096];
};

DbLut buildDbLut() noexcept
{
    DbLut lut {};
    for (int i = 0; i < 4096; ++i)
    {
        // Entry 0 is -48 dB and entry 4095 is +12 dB, about 0.0147 dB apart.
        const float d = (float) i * 60.0f / 4095.0f - 48.0f;
        lut.gains[i] = std::pow (10.0f, d * 0.05f);
    }
    return lut;
}

struct CurveShape
{
    float lo, hi, cen;
};

constexpr CurveShape kCurves[3] = {
    { 0.45f, 1.25f, 0.9f },  // Soft
    { 0.35f, 1.55f, 0.82f }, // Medium
    { 0.25f, 1.85f, 0.72f }, // Hard
};
} // namespace

float fastDbToGain (float dB) noexcept
{
    static const DbLut lut = buildDbLut();

    // 68.25 = 4095 / 60 steps per dB. For example, 0 dB gives x = 48, index 3276, gain exactly 1.
    // Anything above +12 dB uses the top entry, and anything below -48 dB uses the bottom one,
    // about 0.004, never zero.
    float x = dB > 12.0f ? 60.0f : dB + 48.0f;
    if (! (dB >= -48.0f)) // also catches a value that is not a number
        x = 0.0f;
    const int index = std::clamp ((int) (x * 68.25f + 0.5f), 0, 4095);
    return lut.gains[index];
}

float blockLevelDb (const float* samples, int numSamples) noexcept
{
    float sum = 0.0f;
    for (int i = 0; i < numSamples; ++i)
        sum += samples[i] * samples[i];

    // An empty block gives mean 0 and, through the 1e-12 floor, exactly -120 dB; a full-scale sine
    // reads about -3 dB.
    const float mean = sum / (float) std::max (numSamples, 1);
    if (! std::isfinite (mean))
        return -120.0f;
    const float rms = std::sqrt (std::max (mean, 1.0e-12f));
    return std::max (20.0f * std::log10 (rms), -120.0f);
}

void UpmixEngine::prepare (double newSampleRate) noexcept
{
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate > 1.0) ? newSampleRate : 48000.0;
    stereoConfidence = 0.0f;
    lfeLowpassState = 0.0f;
    smoothedMidRms = 0.0f;
    smoothedSideRms = 0.0f;
}

void UpmixEngine::process (float* const* channels, int numChannels, int mainIn, int mainOut, int numSamples,
                           const Settings& settings, Report& report) noexcept
{
    const int n = std::max (numSamples, 0);
    const int numOut = std::clamp (std::min (numChannels, mainOut), 0, maxChannels);
    // Working in place, only channels that are also outputs can carry input, so numIn is bounded
    // by mainOut too.
    const int numIn = std::clamp (std::min ({ numChannels, mainIn, mainOut }), 0, maxChannels);

    for (int ch = numOut; ch < numChannels; ++ch)
        std::fill (channels[ch], channels[ch] + n, 0.0f);

    report.numInputChannels = numIn;
    report.numOutputChannels = numOut;

    report.inputLevelDb.fill (-120.0f);
    for (int ch = 0; ch < numIn; ++ch)
        report.inputLevelDb[(size_t) ch] = blockLevelDb (channels[ch], n);

    // Stereo-only detector: climbs while the first two inputs carry signal and any further input is
    // well below them, falls otherwise.
    const float threshold = settings.detectThresholdDb;
    const float fs = (float) std::max (sampleRate, 1.0);
    // Confidence rises by dt / 0.08 and falls by 4 dt. From 0 it reaches 0.5 after 40 ms of
    // qualifying signal, and from 1 it drops below 0.5 after more than 125 ms without.
    const float dt = (float) n / fs;
    const auto& levels = report.inputLevelDb;
    const float pairLevel = std::max (levels[0], levels[1]);

    bool rising = false;
    if (numIn == 2)
    {
        rising = pairLevel > threshold;
    }
    else if (numIn > 2)
    {
        const float othersLevel = *std::max_element (levels.begin() + 2, levels.begin() + numIn);
        // E.g. threshold -90 dB: the pair must exceed -90 dB and every other input stay below -102
        // dB.
        rising = pairLevel > threshold && othersLevel < threshold - 12.0f;
    }

    if (rising)
        stereoConfidence += dt / 0.08f;
    else
        stereoConfidence -= 4.0f * dt;
    stereoConfidence = std::clamp (stereoConfidence, 0.0f, 1.0f);

    // Checked again here because confidence can still be high in the block where the input count
    // drops below two.
    report.stereoOnlyDetected = (stereoConfidence >= 0.5f && numIn >= 2) ? 1 : 0;

    if (report.stereoOnlyDetected != 0)
    {
        report.upmixActive = 1;
        upmix (channels, numOut, n, settings);
    }
    else
    {
        report.upmixActive = 0;
        for (int ch = numIn; ch < numOut; ++ch)
            std::fill (channels[ch], channels[ch] + n, 0.0f);
    }

    report.outputLevelDb.fill (-120.0f);
    for (int ch = 0; ch < numOut; ++ch)
        report.outputLevelDb[(size_t) ch] = blockLevelDb (channels[ch], n);
}

void UpmixEngine::upmix (float* const* channels, int numOut, int numSamples, const Settings& settings) noexcept
{
    const float gC = fastDbToGain (settings.centerGainDb);
    const float gS = fastDbToGain (settings.surroundGainDb);
    const float gLfe = fastDbToGain (settings.lfeGainDb);
    const float width = settings.widthPercent;
    const float divergence = settings.centerDivergence;
    const float steering = settings.surroundSteering;
    const float cornerHz = settings.lfeCrossoverHz;
    const int curve = settings.steeringCurve;

    const float fs = (float) std::max (sampleRate, 1.0);
    // 120 Hz at 48 kHz gives a ≈ 0.984; feeding 1 - a keeps the low-pass at unity gain for DC.
    const float a = std::exp (-6.2831855f * cornerHz / fs);

    const auto& layout = kFormats[settings.formatIndex];
    std::int32_t roles[maxChannels] = {};
    for (int k = 0; k < numOut; ++k)
        roles[k] = k < layout.count ? layout.roles[k] : roleNone;

    // Reached only with two or more inputs. Left and right alias outputs 0 and 1, which works
    // because each sample's l and r are read before that sample is written.
    const float* left = channels[0];
    const float* right = channels[1];

    // Mid and side level of the block, then one smoothing step per block.
    float sumM = 0.0f, sumS = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        const float m = (left[i] + right[i]) * 0.5f;
        const float s = (left[i] - right[i]) * 0.5f;
        sumM += m * m;
        sumS += s * s;
    }
    const float invN = 1.0f / (float) std::max (numSamples, 1);
    const float rmsM = std::sqrt (sumM * invN + 1.0e-12f);
    const float rmsS = std::sqrt (sumS * invN + 1.0e-12f);

    // At 48 kHz cUp ≈ 0.99896 and it is applied once per block, so one block moves the smoothed
    // level about 0.1 % toward the new reading.
    const float cUp = std::exp (-1.0f / (fs * 0.02f));
    const float cDown = std::exp (-1.0f / (fs * 0.14f));
    // A block holding a sample that is not finite gives no usable level: the smoothing skips it
    // rather than carry the bad value on.
    if (std::isfinite (rmsM))
    {
        const float c = rmsM > smoothedMidRms ? cUp : cDown;
        smoothedMidRms = rmsM * (1.0f - c) + smoothedMidRms * c;
    }
    if (std::isfinite (rmsS))
    {
        const float c = rmsS > smoothedSideRms ? cUp : cDown;
        smoothedSideRms = rmsS * (1.0f - c) + smoothedSideRms * c;
    }

    // Ambience estimate and the steering it drives.
    const float ratio = smoothedSideRms / (smoothedMidRms + 1.0e-6f);
    // Side equal to mid gives amb 1 / 1.7 ≈ 0.59, and mono gives 0. Soft's power 1.35 lowers it,
    // Hard's 0.65 raises it, and Medium keeps it.
    const float amb = std::clamp (ratio / (ratio + 0.7f), 0.0f, 1.0f);
    float shaped = amb;
    if (curve == 0)
        shaped = std::pow (amb, 1.35f);
    else if (curve == 2)
        shaped = std::pow (amb, 0.65f);
    const auto& shape = kCurves[curve];

    const float st = steering * 0.01f;
    // At the defaults (divergence 50, steering 70, Medium) with shaped 0.5: cf ≈ 0.469, front ≈
    // 0.766, sf ≈ 0.965 * gS.
    const float cf = (1.0f - divergence * 0.01f) * (1.0f + st * shaped * (shape.cen - 1.0f));
    const float sf = gS * (1.0f + st * (shape.lo + shaped * (shape.hi - shape.lo) - 1.0f));
    const float w = width * 0.01f;
    const float front = 1.0f - 0.5f * cf;
    const float lfeIn = 1.0f - a;

    float lfe = lfeLowpassState;
    // Roles the loop never writes stay zero, giving silence on their channels.
    float signal[numRoleCodes] = {};
    for (int i = 0; i < numSamples; ++i)
    {
        const float l = left[i];
        const float r = right[i];
        const float m = (l + r) * 0.5f;
        lfe = a * lfe + lfeIn * m;
        // A sample that is not finite must not stay in the filter: it restarts from rest.
        if (! std::isfinite (lfe))
            lfe = 0.0f;
        const float s = (l - r) * 0.5f;

        signal[roleL] = front * m + w * s;
        signal[roleR] = front * m - w * s;
        signal[roleC] = cf * (gC * m);
        signal[roleLfe] = gLfe * lfe;
        signal[roleLs] = sf * s;
        signal[roleRs] = -(sf * s);
        signal[roleLm] = sf * (0.68f * s + 0.1f * m);
        signal[roleRm] = sf * (-0.68f * s + 0.1f * m);
        signal[roleCs] = (sf * m) * 0.66f;

        for (int k = 0; k < numOut; ++k)
            channels[k][i] = signal[roles[k]];
    }
    // Kept so the low-pass runs on unbroken into the next block.
    lfeLowpassState = lfe;
}
} // namespace pellimar
