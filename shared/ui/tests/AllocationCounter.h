#pragma once

// Counts heap allocations made by the calling thread while a watch is open (the test program
// replaces the global allocation functions).

namespace vyk::test
{
void beginAllocationWatch();
// Ends the watch and returns how many allocations the thread made during it.
long endAllocationWatch();
} // namespace vyk::test
