/*
 * Checks the band layouts and the filter design they feed: the band count and centres of each
 * layout choice, the fixed 96-per-octave reference grid, interpolation in log frequency, and how
 * peak and band-pass filters are designed. The last test joins these parts. After
 * BandLayout::select, its stored positions must give, to the bit, what interpolateLogFrequency
 * gives in both directions: from the grid to the bands and from the bands to the grid.
 */
#include "BandLayout.h"
#include "KelvaneTestSupport.h"
#include "FrequencyResponse.h"

#include <cmath>
#include <memory>
#include <vector>

using namespace kelvane;
using namespace kelvane::test;

TEST (BandLayout, CountsAndBandsPerOctaveOfEveryLayout)
{
    const int perOctave[] = { 3, 6, 12, 24, 48, 96 };
    // Each count is 30 × (bands per octave / 3) + 1, so 20 Hz and the top band are both centres.
    const int counts[] = { 31, 61, 121, 241, 481, 961 };
    for (int c = 0; c < 6; ++c)
    {
        EXPECT_EQ (bandsPerOctaveForChoice (c), perOctave[c]);
        EXPECT_EQ (bandCountForChoice (c), counts[c]);
    }
    // A choice outside 0 to 5 falls back to the 31-band layout.
    for (int other : { -1, 6, 99 })
        EXPECT_EQ (bandCountForChoice (other), 31) << other;
}

TEST (BandLayout, CentresRunFrom20HzTo20kHzWithOneBandAt1kHz)
{
    // Centres step by 1000^(1/(n−1)), so band 17 of 31 sits at 20 × 10^1.7 ≈ 1002.374 Hz; each
    // finer layout doubles n − 1, which doubles the index.
    const int oneKilohertz[] = { 17, 34, 68, 136, 272 };
    for (int choice = 0; choice < 5; ++choice)
    {
        const int n = bandCountForChoice (choice);
        EXPECT_FLOAT_EQ (bandCentreFrequency (0, n), 20.0f);
        // The top band lies just below 20 kHz: the literal logarithms keep it inside the range.
        const float top = bandCentreFrequency (n - 1, n);
        EXPECT_NEAR (top, 19999.992f, 0.0005f) << choice;
        EXPECT_LT (top, 20000.0f);

        int near1k = -1, found = 0;
        for (int k = 0; k < n; ++k)
        {
            if (k > 0)
            {
                EXPECT_GT (bandCentreFrequency (k, n), bandCentreFrequency (k - 1, n));
            }
            // At 48 per octave, the neighbours of 1002.374 Hz lie near 988 and 1017 Hz, outside
            // this 10 Hz window, so only one band matches.
            if (std::abs (bandCentreFrequency (k, n) - 1000.0f) <= 10.0f)
            {
                near1k = k;
                ++found;
            }
        }
        EXPECT_EQ (found, 1) << choice;
        EXPECT_EQ (near1k, oneKilohertz[choice]) << choice;
        EXPECT_NEAR (bandCentreFrequency (near1k, n), 1002.374f, 0.001f);
    }
}

TEST (BandLayout, ReferenceGridIsFixedAt96BandsPerOctave)
{
    EXPECT_EQ (referenceGridFrequency (0), 20.0f);
    // Compared exactly: the grid's top point is the same float as the top band centre above.
    EXPECT_EQ (referenceGridFrequency (960), 19999.9921875f);
    for (int j = 1; j <= 960; ++j)
    {
        // The ratio is taken in double, so float rounding of the quotient stays under the 2e-6
        // tolerance.
        const double ratio = referenceGridFrequency (j) / (double) referenceGridFrequency (j - 1);
        ASSERT_NEAR (ratio, std::pow (1000.0, 1.0 / 960.0), 2.0e-6) << j;
    }

    // The processor's own grid table must equal the function point for point.
    auto p = std::make_unique<Processor>();
    for (int j = 0; j < maxBands; ++j)
        ASSERT_EQ (p->referenceGridHz[j], referenceGridFrequency (j));
}

TEST (BandLayout, InterpolatesInLogFrequencyAndHoldsTheEnds)
{
    const float xs[] = { 100.0f, 1000.0f, 10000.0f };
    const float ys[] = { 0.0f, 10.0f, -10.0f };
    // Below the first point and above the last, the end values are held instead of extrapolated.
    EXPECT_FLOAT_EQ (interpolateLogFrequency (xs, ys, 3, 10.0f), 0.0f);
    EXPECT_FLOAT_EQ (interpolateLogFrequency (xs, ys, 3, 100.0f), 0.0f);
    // √1e5 is the log-frequency midpoint of 100 and 1000 Hz, so it reads halfway between 0 and 10.
    EXPECT_NEAR (interpolateLogFrequency (xs, ys, 3, std::sqrt (1.0e5f)), 5.0f, 1.0e-4f);
    EXPECT_NEAR (interpolateLogFrequency (xs, ys, 3, 1000.0f), 10.0f, 1.0e-4f);
    EXPECT_NEAR (interpolateLogFrequency (xs, ys, 3, std::sqrt (1.0e7f)), 0.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (interpolateLogFrequency (xs, ys, 3, 30000.0f), -10.0f);
    // Frequencies below 20 Hz read as 20 Hz.
    const float low[] = { 10.0f, 40.0f };
    const float lowValues[] = { 1.0f, 3.0f };
    EXPECT_FLOAT_EQ (interpolateLogFrequency (low, lowValues, 2, 5.0f), 1.0f);
    // A log reading between 10 and 40 Hz would give 2 at 20 Hz; the 1 expected here means the 10
    // Hz point is also read as 20 Hz.
    EXPECT_FLOAT_EQ (interpolateLogFrequency (low, lowValues, 2, 20.0f), 1.0f);
}

TEST (BandLayout, PeakFilterGivesExactlyItsGainAtItsCentre)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (float gain : { -15.0f, -6.0f, 0.5f, 6.0f, 15.0f })
            for (float hz : { 31.5f, 250.0f, 1002.374f, 12000.0f })
            {
                // Single-precision coefficients lose a little of the gain of the lowest bands.
                const double tolerance = hz < 100.0f ? 0.1 : 0.005;
                const auto c = designPeak (designFrequency (hz, rate), rate, 6.0f, gain);
                EXPECT_NEAR (20.0 * std::log10 (magnitudeAt (c, hz, rate)), gain, tolerance) << rate << " " << hz;
            }
}

TEST (BandLayout, BandPassPeaksAtUnityOnItsCentre)
{
    const auto c = designBandPass (1002.374f, 48000.0, 6.0f);
    EXPECT_NEAR (magnitudeAt (c, 1002.374, 48000.0), 1.0, 1.0e-4);
    EXPECT_LT (magnitudeAt (c, 2004.748, 48000.0), 0.2);
    // b1 = 0 and b2 = −b0 put the band-pass zeros at DC and Nyquist.
    EXPECT_FLOAT_EQ (c.b1, 0.0f);
    EXPECT_FLOAT_EQ (c.b2, -c.b0);
}

TEST (BandLayout, DesignFrequencyIsClampedTo20HzAndBelowNyquist)
{
    EXPECT_EQ (designFrequency (10.0f, 48000.0), 20.0f);
    EXPECT_EQ (designFrequency (19999.992f, 48000.0), 19999.992f);
    EXPECT_FLOAT_EQ (designFrequency (19999.992f, 22050.0), 0.95f * 11025.0f);
    // At a 30 Hz rate, 0.95 × Nyquist is 14.25 Hz; the 20 Hz floor wins over it.
    EXPECT_EQ (designFrequency (1000.0f, 30.0), 20.0f);
}

// The audio thread reads between bands and grid through positions worked out once per layout; they
// must give what interpolateLogFrequency gives, which the message thread uses.
TEST (BandLayout, LaidOutPositionsReadAsTheInterpolationDoes)
{
    auto layout = std::make_unique<BandLayout>();
    std::vector<float> gridValues (maxBands), bandValues (maxBands);
    for (int j = 0; j < maxBands; ++j)
        gridValues[(size_t) j] = std::sin (0.037f * (float) j) * 9.0f;
    for (int choice = 0; choice < 5; ++choice)
    {
        layout->select (choice);
        const int n = layout->count();
        ASSERT_EQ (n, bandCountForChoice (choice));
        EXPECT_EQ (layout->bandsPerOctave(), bandsPerOctaveForChoice (choice));
        EXPECT_EQ (layout->sharedCount().load(), n);
        EXPECT_EQ (layout->sharedChoice().load(), choice);
        for (int k = 0; k < maxBands; ++k)
        {
            // Slots past the layout's count must read zero.
            ASSERT_EQ (layout->centres()[k], k < n ? bandCentreFrequency (k, n) : 0.0f) << k;
            ASSERT_EQ (layout->sharedCentres()[k].load(), layout->centres()[k]) << k;
        }
        for (int k = 0; k < n; ++k)
        {
            // Band values lie between −5 and 5; for example, k = 2 gives 14 % 11 − 5 = −2.
            bandValues[(size_t) k] = (float) ((k * 7) % 11) - 5.0f;
            // ASSERT_EQ rather than NEAR: the audio thread's precomputed positions must reproduce
            // the message thread's float result exactly.
            ASSERT_EQ (layout->atBand (k, gridValues.data()),
                       interpolateLogFrequency (layout->grid(), gridValues.data(), maxBands, layout->centres()[k]))
                << choice << " band " << k;
        }
        for (int j = 0; j < maxBands; ++j)
            ASSERT_EQ (layout->atGridPoint (j, bandValues.data()),
                       interpolateLogFrequency (layout->centres(), bandValues.data(), n, layout->grid()[j]))
                << choice << " point " << j;
    }
}
