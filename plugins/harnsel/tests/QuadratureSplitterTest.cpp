/*
 * Tests of the quadrature splitter in the harnsel namespace: the twelve allpass coefficients
 * designed for a rate, the allpass cascade, and LiveQuadratureChannel. The channel's processSample
 * takes a low and a high input and two rotation weights. Impulse responses of the in-phase and
 * quadrature paths are measured with the shared frequency-response helpers to check a 90 degree
 * lag at unity gain.
 */
#include "QuadratureSplitter.h"
#include "FrequencyResponse.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>

using namespace harnsel;

TEST (QuadratureDesign, CoefficientsAt48k)
{
    // The expected coefficients are fixed values, checked to 5e-7.
    const double expected[] = { 0.081304, 0.278148, 0.498889, 0.681052, 0.808002, 0.888278,
                                0.936304, 0.964179, 0.980141, 0.989317, 0.994789, 0.998444 };
    const auto c = designQuadratureCoefficients (48000.0);
    for (size_t i = 0; i < 12; ++i)
        EXPECT_NEAR (c[i], expected[i], 5.0e-7) << i;
}

TEST (QuadratureDesign, OtherRates)
{
    const auto c441 = designQuadratureCoefficients (44100.0);
    EXPECT_NEAR (c441[0], 0.079536, 5.0e-7);
    EXPECT_NEAR (c441[11], 0.998326, 5.0e-7);

    const auto c1000 = designQuadratureCoefficients (1000.0);
    EXPECT_NEAR (c1000[0], 0.019059, 5.0e-7);
    EXPECT_NEAR (c1000[11], 0.965670, 5.0e-7);

    // Below 1 kHz, and for a rate that is not a number, the 1 kHz design is used.
    for (double rate : { 500.0, 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN() })
        EXPECT_EQ (designQuadratureCoefficients (rate), c1000) << rate;
}

TEST (AllpassCascade, FreshCascadeIsATwelveSampleDelay)
{
    // Each zero-coefficient section is -z^-2: six of them make +z^-12.
    AllpassCascade cascade;
    for (int n = 0; n < 20; ++n)
        EXPECT_EQ (cascade.process (n == 0 ? 1.0f : 0.0f), n == 12 ? 1.0f : 0.0f) << n;
}

TEST (LiveQuadratureChannel, PrepareClampsCoefficients)
{
    QuadratureCoefficients c {};
    c.fill (0.5);
    c[0] = 1.2;
    c[1] = -0.3;
    LiveQuadratureChannel channel;
    // prepare clamps each coefficient into 0 to 0.999999999: 1.2 at index 0 lands in the in-phase
    // and high-band first sections, and -0.3 at index 1 becomes 0 in the quadrature first section.
    channel.prepare (c);
    EXPECT_EQ (channel.inPhaseCascade.sections[0].coefficient, 0.999999999);
    EXPECT_EQ (channel.highBandCascade.sections[0].coefficient, 0.999999999);
    EXPECT_EQ (channel.quadratureCascade.sections[0].coefficient, 0.0);
    EXPECT_EQ (channel.quadratureCascade.sections[1].coefficient, 0.5);
}

TEST (LiveQuadratureChannel, FirstSampleUsesZeroQuadrature)
{
    LiveQuadratureChannel channel;
    channel.prepare (designQuadratureCoefficients (48000.0));
    channel.processSample (0.3f, 0.1f, 0.0f, 1.0f);
    // reset must return the channel to the state of a freshly prepared one, so its next output
    // equals the reference's first output.
    channel.reset();
    // With cos 0 and sin 1 only the high band and the delayed quadrature value remain.
    LiveQuadratureChannel reference;
    reference.prepare (designQuadratureCoefficients (48000.0));
    // -0.1 because the high input enters negated, as the low - high reference in the unrotated
    // test also shows.
    const float h = reference.highBandCascade.process (-0.1f);
    EXPECT_EQ (channel.processSample (0.3f, 0.1f, 0.0f, 1.0f), h);
}

// Impulse responses of the in-phase and quadrature outputs of one channel.
static void quadratureResponses (std::vector<float>& inPhase, std::vector<float>& quadrature, int length)
{
    LiveQuadratureChannel i, q;
    i.prepare (designQuadratureCoefficients (48000.0));
    q.prepare (designQuadratureCoefficients (48000.0));
    inPhase.resize ((size_t) length);
    quadrature.resize ((size_t) length);
    for (int n = 0; n < length; ++n)
    {
        const float x = n == 0 ? 1.0f : 0.0f;
        // Weights (1, 0) give the in-phase path and (0, 1) the quadrature path, each from its own
        // channel fed the same unit impulse with the high input silent.
        inPhase[(size_t) n] = i.processSample (x, 0.0f, 1.0f, 0.0f);
        quadrature[(size_t) n] = q.processSample (x, 0.0f, 0.0f, 1.0f);
    }
}

TEST (LiveQuadratureChannel, QuadratureLagsInPhaseByNinetyDegrees)
{
    // 131072 samples. At 60 frequencies the lag must be within 0.06 degree of -90 and both
    // magnitudes within 1e-3 of 1, so both paths are allpass.
    const int length = 1 << 17;
    std::vector<float> i, q;
    quadratureResponses (i, q, length);
    for (double f : vyk::test::logFrequencies (20.0, 20000.0, 60))
    {
        const auto hi = vyk::test::responseAt (i.data(), length, f, 48000.0);
        const auto hq = vyk::test::responseAt (q.data(), length, f, 48000.0);
        const double lag = std::arg (hq / hi) * 180.0 / 3.14159265358979323846;
        EXPECT_NEAR (lag, -90.0, 0.06) << f << " Hz";
        EXPECT_NEAR (std::abs (hi), 1.0, 1.0e-3) << f << " Hz";
        EXPECT_NEAR (std::abs (hq), 1.0, 1.0e-3) << f << " Hz";
    }
}

TEST (LiveQuadratureChannel, UnrotatedIsInPhaseAllpassOfLowMinusHigh)
{
    LiveQuadratureChannel channel;
    channel.prepare (designQuadratureCoefficients (48000.0));
    AllpassCascade ref;
    // ref copies the in-phase sections and is fed low - high, so the channel with weights (1, 0)
    // must reproduce it to within 2e-6.
    ref.sections = channel.inPhaseCascade.sections;
    juce::Random random (3);
    for (int n = 0; n < 2000; ++n)
    {
        const float low = random.nextFloat() - 0.5f, high = random.nextFloat() - 0.5f;
        const float expected = ref.process (low - high);
        EXPECT_NEAR (channel.processSample (low, high, 1.0f, 0.0f), expected, 2.0e-6f) << n;
    }
}
