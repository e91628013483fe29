#include "CommonHostTests.h"

using namespace vyk::host;

namespace
{
ProductDescriptor harnsel()
{
    ProductDescriptor d;
    d.name = "Harnsel";
    d.bundlePath = VYK_BUNDLE_PATH;
    d.layout = makeLayout (2, 2);
    d.accepted = { makeLayout (2, 2) };
    d.refused = { makeLayout (1, 1), makeLayout (1, 2), makeLayout (2, 1), makeLayout (6, 6) };
    d.latencyAt48k = 0;
    d.parameterIds = { "crossoverHz", "beamKiller" };
    return d;
}
} // namespace

VYK_COMMON_HOST_TESTS (Harnsel, harnsel());
