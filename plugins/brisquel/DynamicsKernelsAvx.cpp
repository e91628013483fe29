#include "DynamicsKernels.h"
#include "MultibandDynamics.h"

#include <immintrin.h>

// Compiled with AVX2 enabled (see CMakeLists.txt); only called after a run-time check.
namespace brisquel::kernels::avx
{
#include "DynamicsKernelsImpl.h"
} // namespace brisquel::kernels::avx
