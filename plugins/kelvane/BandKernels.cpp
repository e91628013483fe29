/*
 * Sends both kernel entry points through a dispatch object built from a generic table and, when
 * AVX kernels are compiled in, an AVX table. The calls use whichever table dispatch.kernels()
 * returns, and instructionSet reports the choice.
 */
#include "BandKernels.h"

#include <processor/VykVectorDispatch.h>

namespace kelvane::kernels
{
namespace
{
struct Kernels
{
    // These signatures match the generic and avx functions exactly, so either build fills the
    // table.
    void (*runAnalyser) (AnalyserBank&, const float* const*, int, int, int, double*, double) noexcept;
    void (*runEqCascade) (float (*)[5][eqLanes], float (*)[2][eqLanes], const int*, int, float (*)[eqLanes], int) noexcept;
};

constexpr Kernels genericKernels { generic::runAnalyser, generic::runEqCascade };
#if KELVANE_HAVE_AVX_KERNELS
constexpr Kernels avxKernels { avx::runAnalyser, avx::runEqCascade };
constexpr const Kernels* widerKernels = &avxKernels;
#else
// Null without the AVX build, leaving only the generic table.
constexpr const Kernels* widerKernels = nullptr;
#endif

const vyk::ui::KernelDispatch<Kernels> dispatch { genericKernels, widerKernels, vyk::ui::InstructionSet::avx };
} // namespace

void runAnalyser (AnalyserBank& bank, const float* const* inputs, int numInputs, int numSamples, int numBands,
                  double* accumulator, double scale) noexcept
{
    dispatch.kernels().runAnalyser (bank, inputs, numInputs, numSamples, numBands, accumulator, scale);
}

void runEqCascade (float (*coef)[5][eqLanes], float (*state)[2][eqLanes], const int* bands, int numListed,
                   float (*io)[eqLanes], int numSamples) noexcept
{
    dispatch.kernels().runEqCascade (coef, state, bands, numListed, io, numSamples);
}

const char* instructionSet() noexcept
{
    return dispatch.instructionSet();
}
} // namespace kelvane::kernels
