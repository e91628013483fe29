#include "BandKernels.h"

// Compiled with AVX enabled (see CMakeLists.txt); only called after a run-time check.
namespace kelvane::kernels::avx
{
#define KELVANE_EQ_BANDS_PER_PASS 4
#include "BandKernelsImpl.h"
#undef KELVANE_EQ_BANDS_PER_PASS
} // namespace kelvane::kernels::avx
