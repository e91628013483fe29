// The vector band processing against the plain scalar one it replaced (kept in ReferenceDynamics):
// the same input gives the same output within -120 dB of full scale, the same block results and
// the same meters; and the baseline and AVX builds of the kernels agree exactly.

#include "MultibandDynamics.h"
#include "ReferenceDynamics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

using brisquel::MultibandDynamics;
using brisquel::ParameterSnapshot;
using brisquel::reference::ReferenceDynamics;

namespace
{
using Mutes = std::array<bool, brisquel::maxBands>;
using Channels = std::vector<std::vector<float>>;

constexpr double rate = 48000.0;
constexpr float tolerance = 1.0e-6f;   // -120 dB of full scale

// The programmes: each fills `channels` (already sized); channels differ so that the link matters.
void loudNoise (Channels& channels)
{
    std::mt19937 rng (11);
    for (size_t c = 0; c < channels.size(); ++c)
    {
        std::uniform_real_distribution<float> dist (-0.9f, 0.9f);
        const float scale = 1.0f - 0.04f * (float) c;
        for (auto& s : channels[c])
            s = scale * dist (rng);
    }
}

void sineSweep (Channels& channels)
{
    // 20 Hz to 20 kHz, exponentially, at a level that crosses the thresholds of every band.
    for (size_t c = 0; c < channels.size(); ++c)
    {
        const auto n = channels[c].size();
        const double ratio = std::log (1000.0);
        double phase = 0.1 * (double) c;
        for (size_t i = 0; i < n; ++i)
        {
            const double f = 20.0 * std::exp (ratio * (double) i / (double) n);
            phase += 2.0 * M_PI * f / rate;
            channels[c][i] = (0.7f - 0.02f * (float) c) * (float) std::sin (phase);
        }
    }
}

void silenceAfterNoise (Channels& channels)
{
    // Noise, then silence long enough for every channel to settle and rest, then noise again.
    loudNoise (channels);
    for (auto& ch : channels)
        std::fill (ch.begin() + (long) ch.size() / 10, ch.end() - (long) ch.size() / 10, 0.0f);
}

void nanRecovery (Channels& channels)
{
    // Noise with one not-a-number in the last channel, in the block starting at sample 6 * 512.
    loudNoise (channels);
    channels.back()[6 * 512 + 200] = std::numeric_limits<float>::quiet_NaN();
}

struct Programme
{
    const char* name;
    std::function<void (Channels&)> fill;
    double seconds;
};

const Programme programmes[] = { { "loud noise", loudNoise, 0.4 },
                                 { "sine sweep", sineSweep, 0.4 },
                                 { "silence", silenceAfterNoise, 2.5 },
                                 { "NaN recovery", nanRecovery, 0.3 } };

// Block sizes cycled through, so that stretches inside the kernels start and end everywhere.
const int blockSizes[] = { 512, 512, 100, 37, 512, 1, 300, 512, 64 };

template <typename Dsp>
std::unique_ptr<Dsp> preparedDsp (const ParameterSnapshot& p, const Mutes& mutes)
{
    auto dsp = std::make_unique<Dsp>();
    dsp->prepare (rate);
    dsp->applyParameters (p, mutes);
    dsp->dropCrossfade();
    return dsp;
}

struct Settings
{
    std::string name;
    ParameterSnapshot params;
    Mutes mutes {};
    Mutes preview {};
    // When set, these parameters take over half-way through (a change that starts a crossfade).
    bool changeHalfWay = false;
    ParameterSnapshot later {};
};

// Runs both paths over the same programme, block by block, and holds the new one against the old.
void compare (const Settings& settings, const Programme& programme, int numChannels)
{
    const int total = (int) (rate * programme.seconds);
    Channels input ((size_t) numChannels, std::vector<float> ((size_t) total, 0.0f));
    programme.fill (input);
    Channels fresh = input, old = input;

    auto dsp = preparedDsp<MultibandDynamics> (settings.params, settings.mutes);
    auto ref = preparedDsp<ReferenceDynamics> (settings.params, settings.mutes);

    const std::string where = settings.name + ", " + programme.name + ", " + std::to_string (numChannels) + " channels";
    std::vector<float*> pf ((size_t) numChannels), po ((size_t) numChannels);
    // The makeup gain scales what the bands leave.
    const float allowed = tolerance * std::pow (10.0f, settings.params.makeup / 20.0f);
    float worst = 0.0f;
    int processed = 0, nonFinite = 0;
    bool changed = false;
    for (int pos = 0, k = 0; pos < total; ++k)
    {
        if (settings.changeHalfWay && ! changed && pos >= total / 2)
        {
            dsp->applyParameters (settings.later, settings.mutes);
            ref->applyParameters (settings.later, settings.mutes);
            changed = true;
        }
        const int n = std::min (blockSizes[(size_t) k % std::size (blockSizes)], total - pos);
        for (int c = 0; c < numChannels; ++c)
        {
            pf[(size_t) c] = fresh[(size_t) c].data() + pos;
            po[(size_t) c] = old[(size_t) c].data() + pos;
        }
        const auto rf = dsp->process (pf.data(), numChannels, n, settings.preview, true);
        const auto ro = ref->process (po.data(), numChannels, n, settings.preview, true);
        ASSERT_EQ ((int) rf, (int) ro) << where << ", block at " << pos;

        if (rf == MultibandDynamics::BlockResult::nonFinite)
        {
            ++nonFinite;
        }
        else
        {
            processed += rf == MultibandDynamics::BlockResult::processed ? 1 : 0;
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < n; ++i)
                {
                    const float a = pf[(size_t) c][i], b = po[(size_t) c][i];
                    ASSERT_TRUE (std::isfinite (a)) << where << ", channel " << c << ", sample " << pos + i;
                    worst = std::max (worst, std::abs (a - b));
                    ASSERT_LE (std::abs (a - b), allowed) << where << ", channel " << c << ", sample " << pos + i;
                }
            for (int b = 0; b < brisquel::maxBands; ++b)
                for (int c = 0; c < brisquel::maxChannels; ++c)
                    ASSERT_NEAR (dsp->getBlockGainReductionDb()[(size_t) b][(size_t) c],
                                 ref->getBlockGainReductionDb()[(size_t) b][(size_t) c], 1.0e-3f)
                        << where << ", band " << b << ", channel " << c << ", block at " << pos;
        }
        pos += n;
    }

    EXPECT_GT (processed, 0) << where;
    EXPECT_EQ (nonFinite, programme.name == std::string ("NaN recovery") ? 1 : 0) << where;
    ::testing::Test::RecordProperty (where, std::to_string (worst));
    if (std::getenv ("BRISQUEL_SHOW_DIFFERENCE") != nullptr)
        std::printf ("%s: largest difference %g\n", where.c_str(), (double) worst);
}

ParameterSnapshot withLookAhead (float ms)
{
    ParameterSnapshot p;
    p.lookAheadEnabled = ms > 0.0f;
    p.lookAhead = ms;
    return p;
}
} // namespace

TEST (BrisquelReferencePath, DefaultsMatchTheScalarPathForEveryProgrammeAndChannelCount)
{
    for (float lookAhead : { 0.0f, 10.0f })
        for (int numChannels : { 1, 2, 16 })
            for (const auto& programme : programmes)
            {
                Settings s { lookAhead > 0.0f ? "10 ms look-ahead" : "no look-ahead", withLookAhead (lookAhead) };
                compare (s, programme, numChannels);
                if (HasFatalFailure())
                    return;
            }
}

TEST (BrisquelReferencePath, OtherDetectorsCurvesLinksAndMutesMatchTheScalarPath)
{
    std::vector<Settings> table;

    Settings rms { "RMS, soft knee, half link, makeup", withLookAhead (5.0f) };
    rms.params.detectorMode = 1;
    rms.params.knee = 12.0f;
    rms.params.channelLink = 50.0f;
    rms.params.makeup = 6.0f;
    rms.params.hold = 20.0f;
    table.push_back (rms);

    Settings unlinked { "Peak, log attack, linear release, no link", withLookAhead (0.0f) };
    unlinked.params.attackMode = 1;
    unlinked.params.curveMode = 0;
    unlinked.params.channelLink = 0.0f;
    unlinked.params.knee = 6.0f;
    unlinked.params.ratio = 20.0f;
    unlinked.params.threshold = -30.0f;
    table.push_back (unlinked);

    Settings muted { "bands 3 and 6 muted, band 6 previewed, tilt 1", withLookAhead (0.0f) };
    muted.params.tilt = 1.0f;
    muted.mutes[2] = muted.mutes[5] = true;
    muted.preview[5] = true;
    table.push_back (muted);

    Settings fade { "look-ahead switched on half-way", withLookAhead (0.0f) };
    fade.changeHalfWay = true;
    fade.later = withLookAhead (10.0f);
    table.push_back (fade);

    Settings longer { "look-ahead lengthened half-way", withLookAhead (3.0f) };
    longer.changeHalfWay = true;
    longer.later = withLookAhead (200.0f);
    table.push_back (longer);

    for (const auto& settings : table)
        for (int numChannels : { 2, 5 })
            for (const auto& programme : { programmes[0], programmes[1] })
            {
                compare (settings, programme, numChannels);
                if (HasFatalFailure())
                    return;
            }
}

TEST (BrisquelReferencePath, BaselineAndAvxBuildsAgreeExactly)
{
    // Each build runs the whole signal path; with no AVX on this processor both runs use the same.
    ParameterSnapshot p = withLookAhead (10.0f);
    p.channelLink = 60.0f;
    for (int numChannels : { 2, 16 })
    {
        // Every other channel noise, the rest a sweep.
        Channels input ((size_t) numChannels, std::vector<float> (24000, 0.0f));
        Channels sweep = input;
        loudNoise (input);
        sineSweep (sweep);
        for (size_t c = 1; c < input.size(); c += 2)
            input[c] = sweep[c];

        Channels outputs[2] = { input, input };
        for (int build = 0; build < 2; ++build)
        {
            brisquel::kernels::forceGeneric (build == 0);
            auto dsp = preparedDsp<MultibandDynamics> (p, {});
            std::vector<float*> ptrs ((size_t) numChannels);
            for (int pos = 0; pos < 24000; pos += 480)
            {
                for (int c = 0; c < numChannels; ++c)
                    ptrs[(size_t) c] = outputs[build][(size_t) c].data() + pos;
                dsp->process (ptrs.data(), numChannels, 480, {}, true);
            }
        }
        brisquel::kernels::forceGeneric (false);

        for (int c = 0; c < numChannels; ++c)
            EXPECT_EQ (0, std::memcmp (outputs[0][(size_t) c].data(), outputs[1][(size_t) c].data(), 24000 * sizeof (float)))
                << numChannels << " channels, channel " << c;
    }
}
