#include "DynamicsKernels.h"
#include "MultibandDynamics.h"

namespace brisquel::kernels::generic
{
#include "DynamicsKernelsImpl.h"
} // namespace brisquel::kernels::generic
