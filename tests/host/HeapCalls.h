#pragma once

// Counts the heap calls (allocations and frees) one thread makes while it counts, with the call
// stack of each distinct site. The host test program replaces the C allocation functions to see
// them, so that calls made inside a loaded plug-in count too. A build whose sanitizer owns the
// allocator cannot replace them: canCountHeapCalls() then says so.

#include <string>
#include <vector>

namespace vyk::host
{
bool canCountHeapCalls();

// Counts only the calls whose stack passes through the loaded shared object of this file name (a
// plug-in's), so that the host's own calls do not count; false when no such object is loaded. An
// empty name counts every call.
bool countHeapCallsThrough (const std::string& sharedObjectFileName);

// Starts and stops counting on the calling thread. Only one thread counts at a time.
void beginCountingHeapCalls();
void endCountingHeapCalls();

struct HeapCallReport
{
    int calls = 0;
    std::vector<std::string> stacks; // one per distinct call stack, innermost frame first

    // The calls and their stacks, for a failure message.
    std::string describe() const;
};

// What was counted since the last report (the calls of all counting periods), and starts afresh.
HeapCallReport takeHeapCallReport();
} // namespace vyk::host
