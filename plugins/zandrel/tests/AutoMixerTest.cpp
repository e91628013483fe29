/*
 * Checks the auto-mixer on its own. First the dB-to-gain lookup is compared with exact table
 * entries. Then AutoMixer is fed hand-built signals, either one sample per call or in host-sized
 * blocks through Signal, and its state (grDb, holdCounter, peakEnv, meanSquare) and output samples
 * are read after each run. Every AutoMixer test keeps a FlushDenormals guard alive for its whole
 * body, and each test makes its own mixer and settings, so no state carries from one test to the
 * next.
 */
#include "AutoMixer.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <xmmintrin.h>

using zandrel::AutoMixer;
using zandrel::BlockSettings;
using zandrel::fastDbToGain;

namespace
{
// Sample rate passed to every process call; hold and time-constant arithmetic below (e.g. 10 ms ×
// 48 = 480 samples) depends on it.
constexpr float fs = 48000.0f;

// The processor runs every block with denormals flushed; the mixer's tests do the same.
struct FlushDenormals
{
    // Saves the SSE control register, then sets its flush-to-zero and denormals-are-zero bits on
    // top of whatever was already set.
    FlushDenormals() : saved (_mm_getcsr()) { _mm_setcsr (saved | 0x8040); }
    // Restores the saved register so later tests in the same thread see the original rounding and
    // denormal handling.
    ~FlushDenormals() { _mm_setcsr (saved); }
    unsigned int saved;
};

// Reproduces entry i of a 4096-entry gain table spanning −80 dB (i = 0) to +24 dB (i = 4095) in
// steps of 104/4095 ≈ 0.0254 dB, so results of fastDbToGain can be compared bit for bit.
float tableEntry (int i)
{
    // Example: i = 2205 gives 2205 × 104 / 4095 = 56 exactly, so −24 dB; i = 2914 gives about
    // 74.006, so −5.9937 dB.
    const float dB = (float) i * 104.0f / 4095.0f - 80.0f;
    return std::pow (10.0f, dB * 0.05f);
}

// Channels of equal length, processed in blocks as a host would.
struct Signal
{
    // Each channel is a separate zero-filled vector of the same length; process reads the length
    // from channel 0.
    explicit Signal (int channels, int samples) : data ((size_t) channels, std::vector<float> ((size_t) samples, 0.0f)) {}

    // Feeds the channels to the mixer in place, blockSize samples at a time, with the last block
    // shortened to what remains (20000 samples at 333 gives 60 full blocks and a 20-sample tail).
    void process (AutoMixer& mixer, const BlockSettings& settings, int blockSize = 512)
    {
        const int n = (int) data[0].size();
        // Pointer array rebuilt per block so each call sees the channels offset to the block's
        // start, as a host's buffer would.
        std::vector<float*> ptrs (data.size());
        for (int start = 0; start < n; start += blockSize)
        {
            for (size_t c = 0; c < data.size(); ++c)
                ptrs[c] = data[c].data() + start;
            mixer.process (ptrs.data(), (int) data.size(), std::min (blockSize, n - start), fs, settings);
        }
    }

    std::vector<std::vector<float>> data;
};

// Uniform noise in [−amplitude, amplitude] from a fixed seed, so every run and every copy of a
// signal is identical.
void fillNoise (std::vector<float>& x, float amplitude, unsigned seed)
{
    std::mt19937 gen (seed);
    std::uniform_real_distribution<float> d (-amplitude, amplitude);
    for (auto& v : x)
        v = d (gen);
}
} // namespace

TEST (DbTable, WorkedValues)
{
    // Zero and negative zero both land on an exact gain of 1, not on a neighbouring table step.
    EXPECT_EQ (fastDbToGain (0.0f), 1.0f);
    EXPECT_EQ (fastDbToGain (-0.0f), 1.0f);
    // −24 dB sits exactly on entry 2205, so the lookup must return that entry unchanged.
    EXPECT_EQ (fastDbToGain (-24.0f), tableEntry (2205));
    EXPECT_NEAR (20.0f * std::log10 (fastDbToGain (-24.0f)), -24.0f, 1.0e-4f);
    // −6 dB falls between entries (2913.75); the lookup takes the nearest, 2914, which reads back
    // as −5.9937 dB.
    EXPECT_EQ (fastDbToGain (-6.0f), tableEntry (2914));
    EXPECT_NEAR (20.0f * std::log10 (fastDbToGain (-6.0f)), -5.9937f, 1.0e-3f);
    // Levels below −80 dB are held to the first entry, 1e−4.
    EXPECT_EQ (fastDbToGain (-100.0f), tableEntry (0));
    EXPECT_NEAR (fastDbToGain (-100.0f), 1.0e-4f, 1.0e-9f);
    EXPECT_EQ (fastDbToGain (30.0f), tableEntry (4095));
    // Infinite levels are held to the table's ends like any other out-of-range level.
    EXPECT_EQ (fastDbToGain (std::numeric_limits<float>::infinity()), tableEntry (4095));
    EXPECT_EQ (fastDbToGain (-std::numeric_limits<float>::infinity()), tableEntry (0));
    // NaN gives the quietest entry rather than propagating.
    EXPECT_EQ (fastDbToGain (std::numeric_limits<float>::quiet_NaN()), tableEntry (0));

    // Inside the range every result lies within half a step of the level asked for.
    for (float dB = -80.0f; dB <= 24.0f; dB += 0.37f)
        EXPECT_NEAR (20.0f * std::log10 (fastDbToGain (dB)), dB, 0.0128f) << dB;
}

// A lone channel is always the loudest, so in either detector mode it must come out bit-identical,
// even through silence, an odd block size and a −12 dB weight.
TEST (AutoMixer, SingleChannelPassesUnchanged)
{
    FlushDenormals ftz;
    for (bool peak : { false, true })
    {
        AutoMixer mixer;
        BlockSettings s;
        s.peakMode = peak;
        s.weightDb[0] = -12.0f;
        Signal sig (1, 20000);
        fillNoise (sig.data[0], 0.8f, 3);
        for (int i = 5000; i < 9000; ++i)
            sig.data[0][(size_t) i] = 0.0f; // silence in between
        const auto input = sig.data;
        // Block size 333 makes block boundaries fall at uneven places, including inside the silent
        // stretch.
        sig.process (mixer, s, 333);
        EXPECT_EQ (sig.data, input) << (peak ? "peak" : "rms");
        EXPECT_EQ (mixer.grDb[0], 0.0f);
    }
}

// With all four channels silent: in Peak mode only channel 0 stays open and the rest reach 24 dB,
// while in RMS mode every channel stays at 0 dB.
TEST (AutoMixer, SilenceOpensOnlyTheFirstChannelInPeakModeAndEveryChannelInRms)
{
    FlushDenormals ftz;
    for (bool peak : { true, false })
    {
        AutoMixer mixer;
        BlockSettings s;
        s.peakMode = peak;
        // A 5 ms release lets the closed channels settle well within the one second of audio.
        s.releaseMs = 5.0f;
        Signal sig (4, 48000);
        sig.process (mixer, s);
        EXPECT_EQ (mixer.grDb[0], 0.0f);
        for (int k = 1; k < 4; ++k)
        {
            if (peak)
                EXPECT_NEAR (mixer.grDb[(size_t) k], 24.0f, 1.0e-3f) << k;
            else
                EXPECT_EQ (mixer.grDb[(size_t) k], 0.0f) << k;
        }
    }
}

// Channels 0, 1, 2 and 4 are pure zeros; only 3 and 5 carry the equal tiny level.
TEST (AutoMixer, TiesGoToTheLowestIndex)
{
    // Channels 3 and 5 carry the same tiny level (below the silence floor in Peak mode): only the
    // loudest is open, and of the two equal ones that is channel 3.
    FlushDenormals ftz;
    AutoMixer mixer;
    BlockSettings s;
    s.peakMode = true;
    s.releaseMs = 5.0f;
    Signal sig (6, 9600);
    std::fill (sig.data[3].begin(), sig.data[3].end(), 1.0e-9f);
    std::fill (sig.data[5].begin(), sig.data[5].end(), 1.0e-9f);
    sig.process (mixer, s);
    EXPECT_EQ (mixer.grDb[3], 0.0f);
    for (int k : { 0, 1, 2, 4, 5 })
        EXPECT_GT (mixer.grDb[(size_t) k], 23.9f) << k;
}

// Hold values convert to 0, 480 and 5760 samples at 48 kHz.
TEST (AutoMixer, HoldDelaysTheReleaseByExactlyTheHoldSamples)
{
    FlushDenormals ftz;
    for (float holdMs : { 0.0f, 10.0f, 120.0f })
    {
        // Truncating conversion, matching what holdCounter is expected to be loaded with.
        const int hold = (int) (holdMs * 0.001f * fs);
        AutoMixer mixer;
        BlockSettings s;
        s.peakMode = true;
        s.holdMs = holdMs;
        s.attackMs = 1.0f;
        s.releaseMs = 5.0f;

        // Channel 1 is closed for a while, then speaks alone long enough to open fully (the
        // opening loads the hold), then falls silent while channel 0 speaks.
        float loud = 1.0f;
        // One sample per call, so the exact sample where the release begins can be observed.
        std::vector<float*> ptrs (2);
        float x[2];
        ptrs[0] = &x[0];
        ptrs[1] = &x[1];
        for (int i = 0; i < 2400; ++i)
        {
            x[0] = loud;
            x[1] = 0.0f;
            mixer.process (ptrs.data(), 2, 1, fs, s);
        }
        // After 50 ms of only channel 0 with a 5 ms release, channel 1 must already be well over
        // 20 dB down.
        ASSERT_GT (mixer.grDb[1], 20.0f);
        for (int i = 0; i < 4800; ++i)
        {
            x[0] = 0.0f;
            x[1] = loud;
            mixer.process (ptrs.data(), 2, 1, fs, s);
        }
        // 100 ms alone with a 1 ms attack opens channel 1 completely, and its counter holds the
        // full hold length.
        ASSERT_EQ (mixer.grDb[1], 0.0f);
        ASSERT_EQ (mixer.holdCounter[1], hold);

        int heldFor = -1;
        for (int i = 0; i < 20000 && heldFor < 0; ++i)
        {
            x[0] = loud;
            x[1] = 0.0f;
            // Reads the counter before the call so the sample at which attenuation first rises can
            // be tied to the counter having reached zero.
            const int counterBefore = mixer.holdCounter[1];
            mixer.process (ptrs.data(), 2, 1, fs, s);
            if (mixer.grDb[1] > 0.0f)
            {
                // The first sample of release: the counter had run out.
                EXPECT_EQ (counterBefore, 0);
                // Counting back from the full hold: heldFor equals hold only when the counter was
                // exactly zero at that sample.
                heldFor = hold - counterBefore;
            }
        }
        EXPECT_EQ (heldFor, hold) << holdMs;
    }
}

// Channel 1 sits 40 dB under channel 0 (0.01 against 1.0), so it closes from the first sample.
TEST (AutoMixer, ReleaseAndAttackFollowTheirTimeConstants)
{
    FlushDenormals ftz;
    AutoMixer mixer;
    BlockSettings s;
    s.peakMode = true;
    s.attackMs = 30.0f;
    s.releaseMs = 100.0f;
    float x[2];
    float* ptrs[2] = { &x[0], &x[1] };

    // Closed from the first sample: one release time later the attenuation is 1 - 1/e of the way.
    for (int i = 0; i < 4800; ++i)
    {
        x[0] = 1.0f;
        x[1] = 0.01f;
        mixer.process (ptrs, 2, 1, fs, s);
    }
    // 4800 samples is 100 ms, one release time constant: 24 × (1 − 1/e) ≈ 15.17 dB.
    EXPECT_NEAR (mixer.grDb[1], 24.0f * (1.0f - std::exp (-1.0f)), 0.01f);

    // Two more seconds, 20 release times, leave it within 0.001 dB of the 24 dB maximum.
    for (int i = 0; i < 96000; ++i)
    {
        x[0] = 1.0f;
        x[1] = 0.01f;
        mixer.process (ptrs, 2, 1, fs, s);
    }
    EXPECT_NEAR (mixer.grDb[1], 24.0f, 1.0e-3f);

    // Opening: from the first open sample, one attack time brings it to 1/e of the way.
    int opened = 0;
    // Both channels at 1.0 now: channel 1 starts to open, and its fall in attenuation is timed
    // from the first sample at which grDb drops.
    for (int i = 0; i < 48000; ++i)
    {
        x[0] = 1.0f;
        x[1] = 1.0f;
        const float before = mixer.grDb[1];
        mixer.process (ptrs, 2, 1, fs, s);
        // opened becomes 1 on the first falling sample and then counts on, so the loop stops after
        // 1440 samples in all, 30 ms at 48 kHz: 24 / e ≈ 8.83 dB left.
        if (opened == 0 && mixer.grDb[1] < before)
            opened = 1;
        else if (opened > 0 && ++opened == 1440)
            break;
    }
    EXPECT_NEAR (mixer.grDb[1], 24.0f * std::exp (-1.0f), 0.02f);
}

TEST (AutoMixer, NonFiniteSamplesLeaveNothingStuck)
{
    FlushDenormals ftz;
    // The huge finite value is treated like the non-finite ones.
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 3.0e38f };
    for (bool peak : { false, true })
    {
        for (float value : bad)
        {
            BlockSettings s;
            s.peakMode = peak;
            Signal clean (3, 4096);
            fillNoise (clean.data[0], 0.5f, 1);
            fillNoise (clean.data[1], 0.5f, 2);
            // Channel 2 is quiet enough to be attenuated for the whole run, so its output shows
            // whether the bad sample disturbed the gain of the other channels.
            fillNoise (clean.data[2], 0.01f, 3); // attenuated throughout
            // The hit copy differs from clean in exactly one sample, at index 1000 of channel 0.
            Signal hit = clean;
            hit.data[0][1000] = value;

            AutoMixer a, b;
            clean.process (a, s);
            hit.process (b, s);

            // The bad sample is heard as silence: the other channels are untouched and the hit
            // channel differs only at that sample; every state stays finite.
            EXPECT_EQ (hit.data[1], clean.data[1]);
            EXPECT_EQ (hit.data[2], clean.data[2]);
            for (int i = 0; i < 4096; ++i)
            {
                if (i != 1000)
                {
                    ASSERT_EQ (hit.data[0][(size_t) i], clean.data[0][(size_t) i]) << i;
                }
            }
            for (int k = 0; k < 3; ++k)
            {
                EXPECT_TRUE (std::isfinite (b.peakEnv[(size_t) k]) && std::isfinite (b.meanSquare[(size_t) k])
                             && std::isfinite (b.grDb[(size_t) k]));
                // Ending with exactly the same gain reductions as the clean run shows the bad
                // sample left no trace in the detector state.
                EXPECT_EQ (b.grDb[(size_t) k], a.grDb[(size_t) k]);
            }
        }
    }
}

// Each out-of-range setting is paired with the limit it must be held to; if both mixers produce
// identical samples, the limits are the ones applied.
TEST (AutoMixer, SettingsOutOfRangeAreHeldToTheirLimits)
{
    FlushDenormals ftz;
    BlockSettings wild;
    wild.maxAttenuationDb = 500.0f;
    wild.toleranceDb = -10.0f;
    wild.attackMs = -5.0f;
    wild.releaseMs = 0.0f;
    wild.holdMs = -100.0f;
    BlockSettings tame = wild;
    tame.maxAttenuationDb = 60.0f;
    tame.toleranceDb = 0.0f;
    tame.attackMs = 1.0f;
    tame.releaseMs = 1.0f;
    tame.holdMs = 0.0f;

    Signal a (2, 9600), b (2, 9600);
    fillNoise (a.data[0], 0.5f, 4);
    // Channel 1 is 20 dB under channel 0, so with zero tolerance it closes, and after 200 ms with
    // a 1 ms release it reaches the 60 dB limit.
    fillNoise (a.data[1], 0.05f, 5);
    b.data = a.data;
    AutoMixer ma, mb;
    a.process (ma, wild);
    b.process (mb, tame);
    EXPECT_EQ (a.data, b.data);
    EXPECT_NEAR (ma.grDb[1], 60.0f, 1.0e-3f);
}

TEST (AutoMixer, ClosedChannelReachesItsFullAttenuation)
{
    // Slow releases and deep attenuations included: the attenuation arrives at the maximum itself
    // rather than stalling short of it.
    FlushDenormals ftz;
    for (float releaseMs : { 400.0f, 1000.0f, 4000.0f })
    {
        for (float maxDb : { 24.0f, 60.0f })
        {
            AutoMixer mixer;
            BlockSettings s;
            s.releaseMs = releaseMs;
            s.maxAttenuationDb = maxDb;
            // Eight release times of audio: 153600 samples at 400 ms, 1536000 at 4000 ms.
            Signal sig (2, (int) (fs * releaseMs * 0.001f * 8.0f));
            std::fill (sig.data[0].begin(), sig.data[0].end(), 0.5f);
            // 0.001 is 54 dB under channel 0's 0.5, so channel 1 is closed throughout.
            std::fill (sig.data[1].begin(), sig.data[1].end(), 0.001f);
            sig.process (mixer, s, 4096);
            EXPECT_EQ (mixer.grDb[1], maxDb) << releaseMs << " ms, " << maxDb << " dB";
            // The last output sample must be exactly the input times the table gain for −maxDb, so
            // the applied gain matches the reported attenuation.
            EXPECT_EQ (sig.data[1].back(), 0.001f * fastDbToGain (-maxDb));
        }
    }
}
