/*
 * Compiles the shared kernel body for the baseline instruction set, cascading two equaliser bands
 * per pass.
 */
#include "BandKernels.h"

namespace kelvane::kernels::generic
{
#define KELVANE_EQ_BANDS_PER_PASS 2
#include "BandKernelsImpl.h"
#undef KELVANE_EQ_BANDS_PER_PASS
} // namespace kelvane::kernels::generic
