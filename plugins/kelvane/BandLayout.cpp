/*
 * Lays out the analyser and equaliser bands on a logarithmic scale from 20 Hz to 20 kHz, and
 * designs their second-order filters. A layout choice sets the band count. BandLayout::select
 * computes that layout's centres and, once per layout, the interpolation positions between the
 * bands and the fixed 961-point reference grid. It writes plain copies for the selecting thread
 * and relaxed-atomic copies for other threads. atBand and atGridPoint then only blend two table
 * entries with a stored weight, so select must run before either is used.
 */
#include "BandLayout.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace kelvane
{
namespace
{
Biquad normalise (float b0, float b1, float b2, float a0, float a1, float a2) noexcept
{
    // A zero a0 gives all-zero coefficients instead of dividing by zero.
    const float a0Inv = a0 != 0.0f ? 1.0f / a0 : 0.0f;
    return { b0 * a0Inv, b1 * a0Inv, b2 * a0Inv, a1 * a0Inv, a2 * a0Inv };
}

constexpr float pi = 3.14159265358979323846f;
} // namespace

int bandsPerOctaveForChoice (int choice) noexcept
{
    // Any choice outside 1..5, including 0, gives 3 bands per octave.
    switch (choice)
    {
        case 1: return 6;
        case 2: return 12;
        case 3: return 24;
        case 4: return 48;
        case 5: return 96;
        default: return 3;
    }
}

int bandCountForChoice (int choice) noexcept
{
    // Ten per-octave steps plus the end band: choice 2 gives 10 * 12 + 1 = 121 bands, and choice 5
    // gives 961, which is maxBands.
    return 10 * bandsPerOctaveForChoice (choice) + 1;
}

float bandCentreFrequency (int k, int numBands) noexcept
{
    if (numBands < 2)
        return 20.0f;
    // Spacing is even in ln f: k = 0 gives exp(ln20) = 20 Hz, and k = N - 1 gives exp(ln20 +
    // ln1000) = 20 kHz.
    return std::exp (ln20 + ln1000 * (float) k / (float) (numBands - 1));
}

float referenceGridFrequency (int j) noexcept
{
    // Equals band j of the 961-band layout, since 961 - 1 = 960.
    return std::exp (ln20 + ((float) j / 960.0f) * ln1000);
}

float interpolateLogFrequency (const float* xs, const float* ys, int n, float f) noexcept
{
    // The table is assumed ascending. Frequencies under 20 Hz, both queried and tabulated, are
    // raised to 20 Hz, so the first value holds below the first point.
    if (n <= 0)
        return 0.0f;
    const float fc = std::max (f, 20.0f);
    const float x0 = std::max (xs[0], 20.0f);
    if (! (fc > x0))
        return ys[0];
    // Taking the max with x0 makes a one-entry table return ys[0] for every f.
    const float xl = std::max (x0, xs[n - 1]);
    if (fc >= xl)
        return ys[n - 1];

    // First index with xs[i] >= fc; the table ascends.
    const int i = std::max (1, (int) (std::lower_bound (xs + 1, xs + n, fc) - xs));
    if (i >= n)
        return ys[n - 1];

    const float flo = std::max (xs[i - 1], 20.0f);
    // Keeps the segment at least 1e-6 Hz wide, so the log difference below is never zero. Example:
    // xs {100, 1000} at f = 316.2 gives t = ln(3.162) / ln(10) = 0.5, halfway between the two
    // values.
    const float fhi = std::max (flo + 1.0e-6f, xs[i]);
    const float lnLo = std::log (flo);
    float t = (std::log (std::clamp (fc, flo, fhi)) - lnLo) / std::max (std::log (fhi) - lnLo, 1.0e-6f);
    t = std::clamp (t, 0.0f, 1.0f);
    return ys[i - 1] + t * (ys[i] - ys[i - 1]);
}

float designFrequency (float centreHz, double sampleRate) noexcept
{
    if (centreHz < 20.0f)
        return 20.0f;
    // The ceiling is 95 % of Nyquist: 22.8 kHz at 48 kHz, so a 20 kHz centre passes unchanged
    // there.
    return std::min (centreHz, std::max (0.95f * (float) (sampleRate / 2.0), 20.0f));
}

Biquad designBandPass (float frequency, double sampleRate, float q) noexcept
{
    // n is cot(pi f / fs), the bilinear-transform prewarp. With b1 = 0 and b2 = -b0, the response
    // is zero at DC and at Nyquist. a0 is already 1, so normalise leaves the values unchanged.
    const float n = 1.0f / std::tan (pi * frequency / (float) sampleRate);
    const float c1 = 1.0f / (1.0f + n / q + n * n);
    const float b0 = c1 * n / q;
    return normalise (b0, 0.0f, -b0, 1.0f, 2.0f * c1 * (1.0f - n * n), c1 * (1.0f - n / q + n * n));
}

Biquad designPeak (float frequency, double sampleRate, float q, float gainDb) noexcept
{
    // A gain at or below -90 dB becomes a factor of 0. The factor is then floored at 1e-15, so A
    // stays positive for the alpha / A terms.
    float gainFactor = gainDb > -90.0f ? std::pow (10.0f, gainDb / 20.0f) : 0.0f;
    gainFactor = std::max (gainFactor, 1.0e-15f);
    // A = 10^(dB / 40), the usual peaking-filter form; 6 dB gives about 1.41.
    const float A = std::sqrt (gainFactor);
    const float w = 2.0f * pi * frequency / (float) sampleRate;
    const float alpha = std::sin (w) / (2.0f * q);
    const float cosW = std::cos (w);
    return normalise (1.0f + alpha * A, -2.0f * cosW, 1.0f - alpha * A, 1.0f + alpha / A, -2.0f * cosW, 1.0f - alpha / A);
}

float targetLevelDb (float hz, float offset, float tilt) noexcept
{
    // Hz at or under 20 uses the 20 Hz ratio 0.02, so the target holds flat below 20 Hz. Example:
    // offset -30, tilt -1, 2 kHz gives -30 - 1 = -31 dB.
    return offset + tilt * std::log2 (hz > 20.0f ? hz / 1000.0f : 0.02f);
}

double magnitudeAt (const Biquad& c, double frequency, double sampleRate) noexcept
{
    const double w = 2.0 * 3.14159265358979323846 * frequency / sampleRate;
    // z here is e^(-jw), the z^-1 term, so num and den are the transfer function's polynomials in
    // z^-1.
    const std::complex<double> z = std::polar (1.0, -w);
    const auto num = (double) c.b0 + (double) c.b1 * z + (double) c.b2 * z * z;
    const auto den = 1.0 + (double) c.a1 * z + (double) c.a2 * z * z;
    return std::abs (num) / std::abs (den);
}

//==============================================================================
BandLayout::BandLayout() noexcept
{
    // Only the grid is filled here; bands stays 0 until select.
    for (int j = 0; j < maxBands; ++j)
        gridHz[j] = referenceGridFrequency (j);
}

void BandLayout::select (int choice) noexcept
{
    currentChoice = choice;
    choiceShared = choice;
    const int N = bandCountForChoice (choice);
    bands = N;
    countShared = N;
    for (int k = 0; k < maxBands; ++k)
    {
        // Centres past the band count are zeroed in both copies, so shared readers see no stale
        // centres from a larger earlier layout.
        centreHz[k] = k < N ? bandCentreFrequency (k, N) : 0.0f;
        centresShared[k] = centreHz[k];
    }
    for (int k = 0; k < N; ++k)
        bandsFromGrid[k] = locate (gridHz, maxBands, centreHz[k]);
    for (int j = 0; j < maxBands; ++j)
        gridFromBands[j] = locate (centreHz, N, gridHz[j]);
}

float BandLayout::atBand (int k, const float* gridValues) const noexcept
{
    // k must be below count(); only those entries of bandsFromGrid are written by select.
    return read (bandsFromGrid[k], gridValues, maxBands);
}

float BandLayout::atGridPoint (int j, const float* bandValues) const noexcept
{
    // Reads only the first count() entries of bandValues.
    return read (gridFromBands[j], bandValues, bands);
}

BandLayout::Position BandLayout::locate (const float* xs, int n, float f) noexcept
{
    // The same steps as interpolateLogFrequency, kept apart from the values.
    Position at;
    const float fc = std::max (f, 20.0f);
    const float x0 = std::max (xs[0], 20.0f);
    // At or below the first point the default index 0 selects ys[0].
    if (! (fc > x0))
        return at;
    const float xl = std::max (x0, xs[n - 1]);
    const int i = std::max (1, (int) (std::lower_bound (xs + 1, xs + n, fc) - xs));
    if (fc >= xl || i >= n)
    {
        // At or past the last point, index n makes read return ys[n - 1].
        at.index = n;
        return at;
    }
    const float flo = std::max (xs[i - 1], 20.0f);
    const float fhi = std::max (flo + 1.0e-6f, xs[i]);
    const float lnLo = std::log (flo);
    at.index = i;
    at.t = std::clamp ((std::log (std::clamp (fc, flo, fhi)) - lnLo) / std::max (std::log (fhi) - lnLo, 1.0e-6f), 0.0f, 1.0f);
    return at;
}

float BandLayout::read (const Position& at, const float* ys, int n) noexcept
{
    if (at.index <= 0)
        return ys[0];
    // index n, set for points beyond the table's end, reads as the last value.
    if (at.index >= n)
        return ys[n - 1];
    return ys[at.index - 1] + at.t * (ys[at.index] - ys[at.index - 1]);
}
} // namespace kelvane
