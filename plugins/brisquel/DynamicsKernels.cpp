/*
 * Routes the two kernel entry points to the generic build or the AVX build through a
 * vyk::ui::KernelDispatch. The dispatch is built once from the generic table and the wider table,
 * which is null without BRISQUEL_HAVE_AVX_KERNELS, with InstructionSet::avx2 passed alongside. The
 * entry points, instructionSet and forceGeneric just forward to it.
 */
#include "DynamicsKernels.h"

#include <processor/VykVectorDispatch.h>

namespace brisquel::kernels
{
namespace
{
// Holds one function pointer per entry point, so that a build is always chosen as a whole and
// split and dynamics never mix builds.
struct Kernels
{
    void (*splitBands) (SplitLanes&, SplitBuffers&, const SectionCoefficients*, const SectionCoefficients*, int, int, int,
                        int) noexcept;
    bool (*runDynamics) (BandBlock&, BandState&, const SplitBuffers&, int, int) noexcept;
};

constexpr Kernels genericKernels { generic::splitBands, generic::runDynamics };
#if BRISQUEL_HAVE_AVX_KERNELS
constexpr Kernels avxKernels { avx::splitBands, avx::runDynamics };
constexpr const Kernels* widerKernels = &avxKernels;
#else
// Without the AVX kernels there is no wider table, and only the generic one can be chosen.
constexpr const Kernels* widerKernels = nullptr;
#endif

vyk::ui::KernelDispatch<Kernels> dispatch { genericKernels, widerKernels, vyk::ui::InstructionSet::avx2 };
} // namespace

void splitBands (SplitLanes& lanes, SplitBuffers& buffers, const SectionCoefficients* lowPass,
                 const SectionCoefficients* highPass, int numBands, int stages, int numLanes, int count) noexcept
{
    dispatch.kernels().splitBands (lanes, buffers, lowPass, highPass, numBands, stages, numLanes, count);
}

bool runDynamics (BandBlock& block, BandState& state, const SplitBuffers& buffers, int offset, int count) noexcept
{
    return dispatch.kernels().runDynamics (block, state, buffers, offset, count);
}

const char* instructionSet() noexcept
{
    return dispatch.instructionSet();
}

void forceGeneric (bool generic) noexcept
{
    dispatch.forceGeneric (generic);
}
} // namespace brisquel::kernels
