#pragma once

// The two hot loops of the processor: the analyser's band-pass bank and the equaliser's cascade of
// peak filters. Both keep the coefficients and filter states of all bands in contiguous arrays and
// loop over bands or channels innermost, so that the compiler turns them into vector code. The
// arithmetic per filter and sample is the transposed direct form II of a normalised biquad.

#include "BandLayout.h"

namespace kelvane
{
// Equaliser channels are processed in two groups of eight lanes, one lane per output channel.
constexpr int eqLanes = 8;
constexpr int eqGroups = maxOutputs / eqLanes;

struct AnalyserBank
{
    // Band-pass coefficients (b1 is zero and b2 is -b0 for this design, but b2 is kept as designed).
    // Padded to whole vectors; the padding holds silent filters.
    alignas (64) float b0[paddedBands] {};
    alignas (64) float b2[paddedBands] {};
    alignas (64) float a1[paddedBands] {};
    alignas (64) float a2[paddedBands] {};
    alignas (64) float s1[maxSidechain][paddedBands] {};
    alignas (64) float s2[maxSidechain][paddedBands] {};
};

struct EqBank
{
    // coef[group][band][b0, b1, b2, a1, a2][lane]; a band a lane does not use holds the identity.
    alignas (64) float coef[eqGroups][maxBands][5][eqLanes];
    alignas (64) float state[eqGroups][maxBands][2][eqLanes];
};

namespace kernels
{
// Runs `numSamples` samples of up to eight inputs (a null input reads as silence) through the
// bands 0..numBands-1 of the bank; for every sample the squared outputs are summed over the inputs
// and added, times `scale`, to accumulator[band].
void runAnalyser (AnalyserBank& bank, const float* const* inputs, int numInputs, int numSamples, int numBands,
                  double* accumulator, double scale) noexcept;

// Runs the interleaved block `io` (numSamples frames of eqLanes samples) through the listed bands
// of one lane group, in list order.
void runEqCascade (float (*coef)[5][eqLanes], float (*state)[2][eqLanes], const int* bands, int numListed,
                   float (*io)[eqLanes], int numSamples) noexcept;

// Which instruction set the kernels run with ("avx" or "generic").
const char* instructionSet() noexcept;

// The builds behind the two entry points above, for checking one against the other.
namespace generic
{
void runAnalyser (AnalyserBank&, const float* const*, int, int, int, double*, double) noexcept;
void runEqCascade (float (*)[5][eqLanes], float (*)[2][eqLanes], const int*, int, float (*)[eqLanes], int) noexcept;
} // namespace generic
#if KELVANE_HAVE_AVX_KERNELS
namespace avx
{
void runAnalyser (AnalyserBank&, const float* const*, int, int, int, double*, double) noexcept;
void runEqCascade (float (*)[5][eqLanes], float (*)[2][eqLanes], const int*, int, float (*)[eqLanes], int) noexcept;
} // namespace avx
#endif
} // namespace kernels
} // namespace kelvane
