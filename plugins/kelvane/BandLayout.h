#pragma once

// Band layouts, the reference grid and the filter designs shared by the analyser and the equaliser.
// Everything here is computed in single precision with the literal logarithms below, so that the
// band centres and the grid come out the same on every platform.

#include "RelaxedAtomic.h"

namespace kelvane
{
struct TestAccess;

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

// The target level of a band centred at `hz`: `offset` at 1 kHz, tilted by `tilt` dB per octave.
float targetLevelDb (float hz, float offset, float tilt) noexcept;

// The band layout in force: band count and centres of the chosen layout index, and the positions
// at which interpolateLogFrequency reads between its bands and the reference grid, worked out once
// per layout. The thread that selects layouts (the audio thread while the host processes) reads
// the plain tables; other threads read the shared copies of the index, the count and the centres.
class BandLayout
{
public:
    BandLayout() noexcept; // the reference grid; no bands until the first select()

    // Lays out the bands of layout index `choice` (0..4 from the band-width choice).
    void select (int choice) noexcept;

    int choice() const noexcept { return currentChoice; }
    int count() const noexcept { return bands; }
    int bandsPerOctave() const noexcept { return bandsPerOctaveForChoice (currentChoice); }
    const float* centres() const noexcept { return centreHz; }   // zero beyond count()
    const float (&grid() const noexcept)[maxBands] { return gridHz; } // the reference grid

    // A table over the reference grid read at band k; a table over the bands read at grid point j.
    float atBand (int k, const float* gridValues) const noexcept;
    float atGridPoint (int j, const float* bandValues) const noexcept;

    const RelaxedAtomic<int>& sharedChoice() const noexcept { return choiceShared; }
    const RelaxedAtomic<int>& sharedCount() const noexcept { return countShared; }
    const RelaxedAtomic<float> (&sharedCentres() const noexcept)[maxBands] { return centresShared; }

private:
    friend struct TestAccess;

    struct Position
    {
        int index = 0;   // 0: the first value; n: the last; else between index - 1 and index
        float t = 0.0f;
    };
    static Position locate (const float* xs, int n, float f) noexcept;
    static float read (const Position& at, const float* ys, int n) noexcept;

    int currentChoice = 2;
    int bands = 0;
    float centreHz[maxBands] {};
    float gridHz[maxBands] {};
    Position gridFromBands[maxBands];
    Position bandsFromGrid[maxBands];

    RelaxedAtomic<int> choiceShared { 2 };
    RelaxedAtomic<int> countShared { 31 };
    RelaxedAtomic<float> centresShared[maxBands];
};
} // namespace kelvane
