#pragma once

// Band layouts, the reference grid and the filter designs shared by the analyser and the equaliser.
// Everything here is computed in single precision with the literal logarithms below, so that the
// band centres and the grid come out the same on every platform.

namespace kelvane
{
constexpr int maxBands = 961;       // the reference layout: 96 bands per octave
constexpr int maxOutputs = 16;
constexpr int maxSidechain = 8;
constexpr int ringFrames = 2048;
constexpr int paddedBands = 968;    // maxBands rounded up to whole vectors of eight

constexpr float ln20 = 2.9957323f;
constexpr float ln1000 = 6.9077549f;

// Layout index (0..4 from the band-width choice, 5 for the reference grid) to bands per octave and
// band count; any other index reads as 0.
int bandsPerOctaveForChoice (int choice) noexcept;
int bandCountForChoice (int choice) noexcept;

// Centre of band k of an N-band layout, 20 Hz to 20 kHz.
float bandCentreFrequency (int k, int numBands) noexcept;

// Point j (0..960) of the fixed reference grid.
float referenceGridFrequency (int j) noexcept;

// Value of a table over n ascending frequencies at f, linear in ln f, ends held.
float interpolateLogFrequency (const float* xs, const float* ys, int n, float f) noexcept;

// The 20 Hz .. 0.475 x rate clamp every design applies to a centre frequency.
float designFrequency (float centreHz, double sampleRate) noexcept;

// Normalised second-order coefficients, in the order b0, b1, b2, a1, a2 (a0 divided out).
struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};

Biquad designBandPass (float frequency, double sampleRate, float q) noexcept;
Biquad designPeak (float frequency, double sampleRate, float q, float gainDb) noexcept;

// |H(f)| of normalised coefficients, in double precision.
double magnitudeAt (const Biquad& c, double frequency, double sampleRate) noexcept;
} // namespace kelvane
