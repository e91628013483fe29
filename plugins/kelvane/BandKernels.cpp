#include "BandKernels.h"

namespace kelvane::kernels
{
namespace generic
{
void runAnalyser (AnalyserBank&, const float* const*, int, int, int, double*, double) noexcept;
void runEqCascade (float (*)[5][eqLanes], float (*)[2][eqLanes], const int*, int, float (*)[eqLanes], int) noexcept;
} // namespace generic

#if KELVANE_HAVE_AVX2_KERNELS
namespace avx2
{
void runAnalyser (AnalyserBank&, const float* const*, int, int, int, double*, double) noexcept;
void runEqCascade (float (*)[5][eqLanes], float (*)[2][eqLanes], const int*, int, float (*)[eqLanes], int) noexcept;
} // namespace avx2
#endif

namespace
{
bool useAvx2() noexcept
{
#if KELVANE_HAVE_AVX2_KERNELS
    static const bool supported = __builtin_cpu_supports ("avx2");
    return supported;
#else
    return false;
#endif
}

// Decided once, before the first block, so that the audio thread only reads it.
const bool avx2Selected = useAvx2();
} // namespace

void runAnalyser (AnalyserBank& bank, const float* const* inputs, int numInputs, int numSamples, int numBands,
                  double* accumulator, double scale) noexcept
{
#if KELVANE_HAVE_AVX2_KERNELS
    if (avx2Selected)
        return avx2::runAnalyser (bank, inputs, numInputs, numSamples, numBands, accumulator, scale);
#endif
    generic::runAnalyser (bank, inputs, numInputs, numSamples, numBands, accumulator, scale);
}

void runEqCascade (float (*coef)[5][eqLanes], float (*state)[2][eqLanes], const int* bands, int numListed,
                   float (*io)[eqLanes], int numSamples) noexcept
{
#if KELVANE_HAVE_AVX2_KERNELS
    if (avx2Selected)
        return avx2::runEqCascade (coef, state, bands, numListed, io, numSamples);
#endif
    generic::runEqCascade (coef, state, bands, numListed, io, numSamples);
}

const char* instructionSet() noexcept
{
    return avx2Selected ? "avx2" : "generic";
}
} // namespace kelvane::kernels
