#include "BandKernels.h"

namespace kelvane::kernels::generic
{
#include "BandKernelsImpl.h"
} // namespace kelvane::kernels::generic
