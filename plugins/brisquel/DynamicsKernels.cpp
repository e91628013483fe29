#include "DynamicsKernels.h"

#include <atomic>

namespace brisquel::kernels
{
namespace
{
bool useAvx() noexcept
{
#if BRISQUEL_HAVE_AVX_KERNELS
    static const bool supported = __builtin_cpu_supports ("avx2");
    return supported;
#else
    return false;
#endif
}

// Decided once, before the first block, so that the audio thread only reads it.
const bool avxSelected = useAvx();
std::atomic<bool> genericForced { false };

bool avxInUse() noexcept
{
    return avxSelected && ! genericForced.load (std::memory_order_relaxed);
}
} // namespace

void splitBands (SplitLanes& lanes, SplitBuffers& buffers, const SectionCoefficients* lowPass,
                 const SectionCoefficients* highPass, int numBands, int stages, int numLanes, int count) noexcept
{
#if BRISQUEL_HAVE_AVX_KERNELS
    if (avxInUse())
        return avx::splitBands (lanes, buffers, lowPass, highPass, numBands, stages, numLanes, count);
#endif
    generic::splitBands (lanes, buffers, lowPass, highPass, numBands, stages, numLanes, count);
}

bool runDynamics (BandBlock& block, BandState& state, const SplitBuffers& buffers, int offset, int count) noexcept
{
#if BRISQUEL_HAVE_AVX_KERNELS
    if (avxInUse())
        return avx::runDynamics (block, state, buffers, offset, count);
#endif
    return generic::runDynamics (block, state, buffers, offset, count);
}

const char* instructionSet() noexcept
{
    return avxInUse() ? "avx2" : "generic";
}

void forceGeneric (bool generic) noexcept
{
    genericForced.store (generic, std::memory_order_relaxed);
}
} // namespace brisquel::kernels
