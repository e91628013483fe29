#include "BandKernels.h"

// Compiled with AVX2 enabled (see CMakeLists.txt); only called after a run-time check.
namespace kelvane::kernels::avx2
{
#include "BandKernelsImpl.h"
} // namespace kelvane::kernels::avx2
