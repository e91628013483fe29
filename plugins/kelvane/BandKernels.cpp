#include "BandKernels.h"

namespace kelvane::kernels
{
namespace
{
bool useAvx() noexcept
{
#if KELVANE_HAVE_AVX_KERNELS
    static const bool supported = __builtin_cpu_supports ("avx");
    return supported;
#else
    return false;
#endif
}

// Decided once, before the first block, so that the audio thread only reads it.
const bool avxSelected = useAvx();
} // namespace

void runAnalyser (AnalyserBank& bank, const float* const* inputs, int numInputs, int numSamples, int numBands,
                  double* accumulator, double scale) noexcept
{
#if KELVANE_HAVE_AVX_KERNELS
    if (avxSelected)
        return avx::runAnalyser (bank, inputs, numInputs, numSamples, numBands, accumulator, scale);
#endif
    generic::runAnalyser (bank, inputs, numInputs, numSamples, numBands, accumulator, scale);
}

void runEqCascade (float (*coef)[5][eqLanes], float (*state)[2][eqLanes], const int* bands, int numListed,
                   float (*io)[eqLanes], int numSamples) noexcept
{
#if KELVANE_HAVE_AVX_KERNELS
    if (avxSelected)
        return avx::runEqCascade (coef, state, bands, numListed, io, numSamples);
#endif
    generic::runEqCascade (coef, state, bands, numListed, io, numSamples);
}

const char* instructionSet() noexcept
{
    return avxSelected ? "avx" : "generic";
}
} // namespace kelvane::kernels
