#include "TovaldCompressor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tovald
{
namespace
{
constexpr float levelFloorDb = -160.0f;
constexpr float magnitudeFloor = 1.0e-8f;
// ln(10) / 20: 10^(x/20) = e^(x * this).
constexpr float dbToNeper = 0.115129254649702284f;
// The key high-pass stays this far below Nyquist, where its design is still stable.
constexpr float maxKeyFrequencyRatio = 0.45f;

int wrapIndex (long index, int length) noexcept
{
    index %= length;
    return (int) (index < 0 ? index + length : index);
}

// The gain computer: the reduction in dB for a level `over` dB above the threshold, with a soft
// knee `knee` dB wide centred on the threshold when it is wider than zero.
forcedinline float reductionDb (float over, float knee, float halfKnee, float slope) noexcept
{
    if (knee > 0.0f)
    {
        if (over <= -halfKnee)
            return 0.0f;
        if (over >= halfKnee)
            return slope * over;
        return slope * (over + halfKnee) * (over + halfKnee) / (2.0f * knee);
    }
    return slope * std::max (over, 0.0f);
}
} // namespace

float dbToGain (float db) noexcept
{
    return db > -100.0f ? std::exp (db * dbToNeper) : 0.0f;
}

float levelToDb (float level) noexcept
{
    // An infinite level (an infinite input sample, or magnitudes summed past the float range) reads
    // as the floor, like NaN: it would otherwise drive a gain state to minus infinity, from which
    // no release returns.
    return level > 0.0f && level <= std::numeric_limits<float>::max()
               ? std::max (20.0f * std::log10 (level), levelFloorDb)
               : levelFloorDb;
}

TovaldCompressor::TovaldCompressor() = default;

void TovaldCompressor::prepare (double newSampleRate, int maximumBlockSize, int numKeyChannels)
{
    sampleRate = newSampleRate;

    keyFilters.resize ((size_t) juce::jlimit (0, maxChannels, numKeyChannels));
    for (auto& cascade : keyFilters)
        for (auto& section : cascade)
            section.reset();

    rmsState.fill (0.0f);
    gainStateDb.fill (0.0f);
    holdCounter.fill (0);

    lastKeySlope = -1;
    lastKeyFrequency = -1.0f;

    const double oneSecond = std::isfinite (newSampleRate) ? std::ceil (std::max (newSampleRate, 0.0)) : 0.0;
    delayLength = (int) std::max (oneSecond + (double) std::max (maximumBlockSize, 0), 0.0) + 2;
    writeIndex = 0;
    for (auto& line : delayLines)
        line.assign ((size_t) delayLength, 0.0f);
}

void TovaldCompressor::updateKeyFilters()
{
    if (settings.keySlope == lastKeySlope && std::abs (settings.keyHighPass - lastKeyFrequency) <= 0.01f)
        return;
    if (! (sampleRate > 0.0) || keyFilters.empty())
        return;

    using Designs = juce::dsp::IIR::ArrayCoefficients<float>;
    const float frequency = std::min (settings.keyHighPass, maxKeyFrequencyRatio * (float) sampleRate);

    // The framework's first-order high-pass and second-order Butterworth high-pass, prewarped to the
    // key frequency, normalised as its filters do. The first-order section is written as a biquad
    // with zero second-order terms, so that every section keeps the same form.
    const auto first = Designs::makeFirstOrderHighPass (sampleRate, frequency);  // b0, b1, a0, a1
    const auto second = Designs::makeHighPass (sampleRate, frequency);           // b0, b1, b2, a0, a1, a2
    const float firstA0Inverse = first[2] != 0.0f ? 1.0f / first[2] : 0.0f;
    const float secondA0Inverse = second[3] != 0.0f ? 1.0f / second[3] : 0.0f;
    const std::array<float, 5> firstOrder { first[0] * firstA0Inverse, first[1] * firstA0Inverse, 0.0f,
                                            first[3] * firstA0Inverse, 0.0f };
    const std::array<float, 5> secondOrder { second[0] * secondA0Inverse, second[1] * secondA0Inverse,
                                             second[2] * secondA0Inverse, second[4] * secondA0Inverse,
                                             second[5] * secondA0Inverse };

    for (auto& cascade : keyFilters)
    {
        cascade[0].coefficients = settings.keySlope == 1 ? firstOrder : secondOrder;
        cascade[1].coefficients = secondOrder;
        cascade[0].reset();
        cascade[1].reset();
    }

    lastKeySlope = settings.keySlope;
    lastKeyFrequency = settings.keyHighPass;
}

void TovaldCompressor::KeySection::process (float* samples, int numSamples) noexcept
{
    const auto [b0, b1, b2, a1, a2] = coefficients;
    auto lv1 = s1;
    auto lv2 = s2;
    for (int i = 0; i < numSamples; ++i)
    {
        const auto input = samples[i];
        const auto output = (input * b0) + lv1;
        samples[i] = output;
        lv1 = (input * b1) - (output * a1) + lv2;
        lv2 = (input * b2) - (output * a2);
    }
    juce::dsp::util::snapToZero (lv1);
    juce::dsp::util::snapToZero (lv2);
    s1 = lv1;
    s2 = lv2;
}

int TovaldCompressor::delayForMilliseconds (float milliseconds, double rate) noexcept
{
    if (! (rate > 0.0) || ! std::isfinite (rate))
        return 0;
    const float samples = milliseconds * 0.001f * (float) rate;
    if (! std::isfinite (samples) || samples <= 0.0f)
        return 0;
    const auto limit = (long) std::ceil (rate);
    return (int) std::min (std::lround (samples), limit);
}

void TovaldCompressor::requestDelay (int samples) noexcept
{
    pendingDelay.store (std::max (samples, 0), std::memory_order_release);
}

void TovaldCompressor::requestDelayWithoutCrossfade() noexcept
{
    pendingDelay.store (cutRequest, std::memory_order_release);
}

void TovaldCompressor::applyDelayRequest() noexcept
{
    const int request = pendingDelay.exchange (noRequest, std::memory_order_acq_rel);
    if (request == noRequest)
        return;

    if (request == cutRequest)
    {
        previousDelay = currentDelay;
        currentDelay = 0;
        crossfadeRemaining = 0;
        crossfadeLength = 0;
        return;
    }

    if (request != currentDelay)
    {
        const int change = std::abs (request - currentDelay);
        previousDelay = currentDelay;
        currentDelay = request;
        crossfadeLength = juce::jlimit (64, 4096, change);
        crossfadeRemaining = crossfadeLength;
    }
}

void TovaldCompressor::settleDelay() noexcept
{
    // Straight after preparation the delay lines hold silence: fading in from another delay would
    // only let the undelayed input through ahead of the reported latency.
    previousDelay = currentDelay;
    crossfadeRemaining = 0;
    crossfadeLength = 0;
}

void TovaldCompressor::releaseDelay() noexcept
{
    pendingDelay.store (noRequest, std::memory_order_release);
    currentDelay = 0;
}

void TovaldCompressor::process (float* const* channels, int numChannels, int numSamples, float fs) noexcept
{
    if (! isPrepared() || channels == nullptr || numChannels <= 0)
        return;

    const auto& s = settings;
    auto& b = block;

    const float attS = std::max (s.attack * 0.001f * fs, 1.0f);
    const float relS = std::max (s.release * 0.001f * fs, 1.0f);
    b.aP = std::exp (-1.0f / attS);
    b.rP = std::exp (-1.0f / relS);
    b.attackStep = 10.0f / attS;
    b.releaseStep = 10.0f / relS;

    auto rmsCoefficient = [fs] (float milliseconds) {
        const float seconds = milliseconds > 0.01f ? milliseconds * 0.001f : 0.00001f;
        const float n = seconds * fs;
        return n > 1.0f ? std::exp (-1.0f / n) : std::exp (-1.0f);
    };
    b.aR = rmsCoefficient (s.attack);
    b.rR = rmsCoefficient (s.release);

    b.holdSamples = (int) std::max (s.hold * 0.001f * fs, 0.0f);
    b.makeupLin = dbToGain (s.makeup);
    b.numDetected = std::max (1, std::min ({ (int) keyFilters.size(), numChannels, maxChannels }));
    b.link = juce::jlimit (0.0f, 1.0f, s.linkPercent / 100.0f);
    b.crossfading = crossfadeRemaining >= 1 && crossfadeLength >= 1 && previousDelay != currentDelay;
    b.keySections = s.keySlope == 3 ? 2 : (s.keySlope == 1 || s.keySlope == 2 ? 1 : 0);
    b.rms = s.detectorMode == 1;
    b.slope = s.ratio > 1.0f ? 1.0f - 1.0f / s.ratio : 0.0f;

    for (int offset = 0; offset < numSamples; offset += chunkSize)
        processChunk (channels, numChannels, offset, std::min (chunkSize, numSamples - offset));

    detectedChannels = b.numDetected;
}

// The steps of one chunk, in the order processChunk takes them. Each is inlined into it.

// Key signal of every detected channel, from the input before any output is written.
forcedinline void TovaldCompressor::filterKeySignals (float* const* channels, int offset, int m) noexcept
{
    for (int c = 0; c < block.numDetected; ++c)
    {
        float* key = keySignal[(size_t) c].data();
        std::copy (channels[c] + offset, channels[c] + offset + m, key);
        for (int section = 0; section < block.keySections; ++section)
            keyFilters[(size_t) c][(size_t) section].process (key, m);
    }
}

// RMS detection: per channel the level in dB of its running mean square, which rises with the
// attack, holds, then falls with the release; per frame the loudest of these levels.
forcedinline void TovaldCompressor::detectRmsLevels (int m) noexcept
{
    const auto& b = block;
    std::fill (combined.begin(), combined.begin() + m, levelFloorDb);
    for (int c = 0; c < b.numDetected; ++c)
    {
        const float* key = keySignal[(size_t) c].data();
        float* level = detected[(size_t) c].data();
        float state = rmsState[(size_t) c];
        int hold = holdCounter[(size_t) c];
        for (int i = 0; i < m; ++i)
        {
            const float p = key[i] * key[i];
            if (p > state)
            {
                state = b.aR * state + (1.0f - b.aR) * p;
                hold = b.holdSamples;
            }
            else if (hold > 0)
            {
                --hold;
            }
            else
            {
                state = b.rR * state + (1.0f - b.rR) * p;
            }

            if (! std::isfinite (state))
                state = 0.0f;

            // The level of sqrt(state), floored at 1e-8: 20 log10 (sqrt x) = 10 log10 x.
            level[i] = state > 1.0e-16f ? std::max (10.0f * std::log10 (state), levelFloorDb) : levelFloorDb;
            combined[(size_t) i] = std::max (combined[(size_t) i], level[i]);
        }
        rmsState[(size_t) c] = state;
        holdCounter[(size_t) c] = hold;
    }
}

// Peak detection: per channel the magnitude of its key signal; per frame their mean.
forcedinline void TovaldCompressor::detectPeakMagnitudes (int m) noexcept
{
    const int det = block.numDetected;
    std::fill (combined.begin(), combined.begin() + m, 0.0f);
    for (int c = 0; c < det; ++c)
    {
        const float* key = keySignal[(size_t) c].data();
        float* magnitude = detected[(size_t) c].data();
        for (int i = 0; i < m; ++i)
        {
            magnitude[i] = std::abs (key[i]);
            combined[(size_t) i] += magnitude[i];
        }
    }
    const auto count = (float) det;
    for (int i = 0; i < m; ++i)
        combined[(size_t) i] = std::max (combined[(size_t) i] / count, magnitudeFloor);
}

// The look-ahead delay of one channel, in place, crossfading from the previous delay while a
// change is under way.
forcedinline void TovaldCompressor::delayChannel (float* x, int c, int m) noexcept
{
    float* line = delayLines[(size_t) c].data();
    int w = writeIndex;
    int r = wrapIndex ((long) writeIndex - currentDelay, delayLength);
    int p = wrapIndex ((long) writeIndex - previousDelay, delayLength);
    const auto length = (float) crossfadeLength;
    for (int i = 0; i < m; ++i)
    {
        line[w] = x[i];
        float d = line[r];
        if (block.crossfading)
        {
            const float previous = line[p];
            const int remaining = std::max (crossfadeRemaining - i, 0);
            const float weight = juce::jlimit (0.0f, 1.0f, 1.0f - (float) remaining / length);
            d = previous + (d - previous) * weight;
        }
        x[i] = d;
        if (++w == delayLength)
            w = 0;
        if (++r == delayLength)
            r = 0;
        if (++p == delayLength)
            p = 0;
    }
}

// The gain of one detected channel with RMS detection: its level moved towards the loudest by the
// link, through the gain computer, and applied at once with the makeup gain (the level has its own
// ballistics).
forcedinline void TovaldCompressor::applyRmsGain (float* x, int c, int m) noexcept
{
    const auto& b = block;
    const float threshold = settings.threshold;
    const float knee = settings.knee;
    const float halfKnee = knee * 0.5f;
    const float link = b.link;
    const float slope = b.slope;

    const float* own = detected[(size_t) c].data();
    float gain = gainStateDb[(size_t) c];

    for (int i = 0; i < m; ++i)
    {
        const float levelDb = own[i] + link * (combined[(size_t) i] - own[i]);
        gain = -reductionDb (levelDb - threshold, knee, halfKnee, slope);
        x[i] *= b.makeupLin * dbToGain (gain);
    }

    gainStateDb[(size_t) c] = gain;
}

// The gain of one detected channel with peak detection: its magnitude moved towards the mean by the
// link, through the gain computer, then the ballistics (attack, hold, release, each linear in dB or
// logarithmic), applied with the makeup gain.
forcedinline void TovaldCompressor::applyPeakGain (float* x, int c, int m) noexcept
{
    const auto& b = block;
    const float threshold = settings.threshold;
    const float knee = settings.knee;
    const float halfKnee = knee * 0.5f;
    const float link = b.link;
    const float slope = b.slope;
    const bool linearAttack = settings.attackMode == 0;
    const bool linearRelease = settings.releaseMode == 0;

    const float* own = detected[(size_t) c].data();
    float gain = gainStateDb[(size_t) c];
    int hold = holdCounter[(size_t) c];

    for (int i = 0; i < m; ++i)
    {
        const float a = std::max (own[i], magnitudeFloor);
        const float levelDb = levelToDb (std::max (a + link * (combined[(size_t) i] - a), magnitudeFloor));
        const float target = -reductionDb (levelDb - threshold, knee, halfKnee, slope);

        if (gain > target)
        {
            gain = linearAttack ? std::max (gain - b.attackStep, target) : b.aP * gain + (1.0f - b.aP) * target;
            hold = b.holdSamples;
        }
        else if (hold > 0)
        {
            --hold;
        }
        else
        {
            const float released = linearRelease ? std::min (gain + b.releaseStep, target)
                                                 : b.rP * gain + (1.0f - b.rP) * target;
            gain = released < 0.0f ? released : 0.0f;
        }

        x[i] *= b.makeupLin * dbToGain (gain);
    }

    gainStateDb[(size_t) c] = gain;
    holdCounter[(size_t) c] = hold;
}

void TovaldCompressor::processChunk (float* const* channels, int numChannels, int offset, int m) noexcept
{
    const auto& b = block;
    const int det = b.numDetected;

    filterKeySignals (channels, offset, m);

    // Detection: per channel, and per frame the combined value the link moves towards.
    if (b.rms)
        detectRmsLevels (m);
    else
        detectPeakMagnitudes (m);

    // Output: look-ahead delay, then the gain.
    for (int c = 0; c < numChannels; ++c)
    {
        float* x = channels[c] + offset;

        if (delayLength >= 2 && c < maxChannels)
            delayChannel (x, c, m);

        if (settings.listenKey)
        {
            if (c < det)
                std::copy (keySignal[(size_t) c].begin(), keySignal[(size_t) c].begin() + m, x);
            else
                std::fill (x, x + m, 0.0f);
            continue;
        }

        if (c >= det)
        {
            for (int i = 0; i < m; ++i)
                x[i] *= b.makeupLin;
            continue;
        }

        if (b.rms)
            applyRmsGain (x, c, m);
        else
            applyPeakGain (x, c, m);
    }

    writeIndex = (int) (((long) writeIndex + m) % delayLength);
    crossfadeRemaining = std::max (crossfadeRemaining - m, 0);
}
} // namespace tovald
