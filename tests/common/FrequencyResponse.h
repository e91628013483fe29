#pragma once

// Frequency response of a measured impulse response, for tests that check magnitudes and phases.

#include <cmath>
#include <complex>
#include <vector>

namespace vyk::test
{
// The discrete-time Fourier transform of `impulseResponse` at `frequency` (Hz).
inline std::complex<double> responseAt (const float* impulseResponse, int length, double frequency, double sampleRate)
{
    const double w = 2.0 * 3.14159265358979323846 * frequency / sampleRate;
    // Rotating phasor, renormalised now and then to keep it on the unit circle.
    const std::complex<double> step (std::cos (w), -std::sin (w));
    std::complex<double> phasor (1.0, 0.0), sum (0.0, 0.0);
    for (int n = 0; n < length; ++n)
    {
        sum += (double) impulseResponse[n] * phasor;
        phasor *= step;
        if ((n & 1023) == 1023)
            phasor /= std::abs (phasor);
    }
    return sum;
}

inline double toDb (double magnitude) { return 20.0 * std::log10 (magnitude); }

// Log-spaced frequencies from `low` to `high` inclusive.
inline std::vector<double> logFrequencies (double low, double high, int count)
{
    std::vector<double> result;
    for (int i = 0; i < count; ++i)
        result.push_back (low * std::pow (high / low, (double) i / (count - 1)));
    return result;
}
} // namespace vyk::test
