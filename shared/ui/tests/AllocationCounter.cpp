/*
 * Replaces the global allocation functions so that every new goes through one malloc-based path,
 * which counts calls on the current thread while a watch is open; every delete frees with free to
 * match. The flag and count are thread_local, so allocations on other threads never show in a
 * watch.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local bool watching = false;
thread_local long allocationCount = 0;

void* allocate (std::size_t size)
{
    if (watching)
        ++allocationCount;
    // A zero-byte request asks malloc for one byte so that a non-null pointer comes back; a null
    // result throws bad_alloc, as operator new must.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

namespace vyk::test
{
void beginAllocationWatch()
{
    allocationCount = 0;
    watching = true;
}

long endAllocationWatch()
{
    watching = false;
    return allocationCount;
}
} // namespace vyk::test

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
