#include "AutoMixer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zandrel
{
namespace
{
struct DbLut
{
    static constexpr int size = 4096;

    DbLut()
    {
        for (int i = 0; i < size; ++i)
        {
            const float dB = (float) i * 104.0f / 4095.0f - 80.0f;
            gains[(size_t) i] = std::pow (10.0f, dB * 0.05f);
        }
    }

    std::array<float, size> gains {};
};

const DbLut& dbLut()
{
    static const DbLut lut;
    return lut;
}

inline float lookUp (const DbLut& lut, float dB) noexcept
{
    const float offset = dB < -80.0f ? 0.0f : (dB > 24.0f ? 104.0f : dB + 80.0f);
    const float position = offset * 39.375f + 0.5f;
    // Not a number fails the comparison and reads entry 0; it is never converted.
    const int index = position >= 0.0f ? (int) std::min (position, 4095.0f) : 0;
    return lut.gains[(size_t) index];
}

// Above about +300 dBFS a sample can only be corrupt, and its square would overflow the detector.
constexpr float largestDetectedSample = 1.0e15f;

// Samples that are not finite (or absurdly large) are heard by the detectors as silence, so that
// neither this channel's detector nor, through the loudest-channel rule, any other channel's gate
// is left stuck by them.
inline float detectable (float sample) noexcept
{
    const float x = std::abs (sample);
    return x <= largestDetectedSample ? x : 0.0f;
}

int holdSamplesFor (float holdMs, float fs) noexcept
{
    const float samples = holdMs * 0.001f * fs;
    if (! (samples >= 1.0f))
        return 0;
    if (! (samples < 2147483647.0f))
        return std::numeric_limits<int>::max();
    return (int) samples;
}
} // namespace

float fastDbToGain (float dB) noexcept
{
    return lookUp (dbLut(), dB);
}

void AutoMixer::reset() noexcept
{
    peakEnv.fill (0.0f);
    meanSquare.fill (0.0f);
    grDb.fill (0.0f);
    holdCounter.fill (0);
}

void AutoMixer::process (float* const* channels, int numChannels, int numSamples, float fs,
                         const BlockSettings& settings) noexcept
{
    const int count = std::clamp (numChannels, 0, maxChannels);
    if (count == 0)
        return;

    const float tolerance = std::clamp (settings.toleranceDb, 0.0f, 24.0f);
    const float maxAttenuation = std::clamp (settings.maxAttenuationDb, 3.0f, 60.0f);
    const float peakCoeff = std::exp (-1.0f / (fs * (3.0f * 0.001f)));
    const float rmsCoeff = std::exp (-1.0f / (fs * 0.080000006f));
    const float attackCoeff = std::exp (-1.0f / (std::max (settings.attackMs * 0.001f, 0.001f) * fs));
    const float releaseCoeff = std::exp (-1.0f / (std::max (settings.releaseMs * 0.001f, 0.001f) * fs));
    const float toleranceGain = fastDbToGain (-tolerance);
    const int holdSamples = holdSamplesFor (settings.holdMs, fs);

    std::array<float, maxChannels> weightGain;
    for (int k = 0; k < count; ++k)
        weightGain[(size_t) k] = fastDbToGain (settings.weightDb[(size_t) k]);

    if (settings.peakMode)
        run<true> (channels, count, numSamples, weightGain.data(), peakCoeff, attackCoeff, releaseCoeff,
                   toleranceGain, maxAttenuation, holdSamples);
    else
        run<false> (channels, count, numSamples, weightGain.data(), rmsCoeff, attackCoeff, releaseCoeff,
                    toleranceGain, maxAttenuation, holdSamples);
}

template <bool peak>
void AutoMixer::run (float* const* channels, int count, int numSamples, const float* weightGain,
                     float detectorCoeff, float attackCoeff, float releaseCoeff, float toleranceGain,
                     float maxAttenuation, int holdSamples) noexcept
{
    const DbLut& lut = dbLut();
    const float detectorIn = 1.0f - detectorCoeff;
    const float attackIn = 1.0f - attackCoeff;
    const float releaseIn = 1.0f - releaseCoeff;

    std::array<float*, maxChannels> ch;
    std::copy (channels, channels + count, ch.begin());
    std::array<float, maxChannels> level;

    for (int j = 0; j < numSamples; ++j)
    {
        // Detection, and the loudest channel (ties go to the lowest index).
        float maximum = 0.0f;
        int loudest = 0;
        for (int k = 0; k < count; ++k)
        {
            const float x = detectable (ch[(size_t) k][j]) * weightGain[k];
            float l;
            if constexpr (peak)
            {
                l = peakEnv[(size_t) k] = detectorCoeff * peakEnv[(size_t) k] + detectorIn * x;
            }
            else
            {
                const float ms = meanSquare[(size_t) k] = detectorCoeff * meanSquare[(size_t) k] + detectorIn * (x * x);
                l = std::sqrt (ms + 1.0e-12f);
            }
            level[(size_t) k] = l;
            if (l > maximum)
            {
                maximum = l;
                loudest = k;
            }
        }

        // Gating.
        const float threshold = maximum * toleranceGain;
        const bool silence = maximum < 1.0e-8f;
        for (int k = 0; k < count; ++k)
        {
            const bool open = silence ? (k == loudest) : (level[(size_t) k] >= threshold);
            const float target = open ? 0.0f : maxAttenuation;
            float g = grDb[(size_t) k];

            if (target < g)
            {
                g = attackCoeff * g + attackIn * target;
                holdCounter[(size_t) k] = holdSamples;
            }
            else if (target > g)
            {
                // In single precision the one-pole step stops moving short of the target once the
                // step is below half a unit of the attenuation's last place (about 0.04 dB short at
                // a 400 ms release, more at longer ones); from there it takes the target itself so
                // that a closed channel reaches its full attenuation.
                if (holdCounter[(size_t) k] > 0)
                    --holdCounter[(size_t) k];
                else
                {
                    const float next = releaseCoeff * g + releaseIn * target;
                    g = next > g ? std::min (next, target) : target;
                }
            }

            grDb[(size_t) k] = g;
            float* sample = ch[(size_t) k] + j;
            *sample = *sample * lookUp (lut, -g);
        }
    }
}
} // namespace zandrel
