/*
 * Replaces the C library's allocation entry points so that each heap call made on the counting
 * thread is recorded before being handed to the library's own functions. noteHeapCall walks the
 * stack and, when countHeapCallsThrough has set an address range, keeps only stacks passing
 * through it. It tallies them in file-level tables of up to 32 distinct stacks plus a dropped
 * count. beginCountingHeapCalls and endCountingHeapCalls set a thread-local flag and an atomic
 * guard. takeHeapCallReport reads the unsynchronised tables, symbolises each stack with dladdr and
 * addr2line, and resets them. Under a sanitizer the replacements are left out.
 */
#include "HeapCalls.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <map>
#include <sstream>

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_MEMORY__)
 #define VYK_SANITIZER_OWNS_HEAP 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define VYK_SANITIZER_OWNS_HEAP 1
 #endif
#endif
#ifndef VYK_SANITIZER_OWNS_HEAP
 // canCountHeapCalls uses the macro as an expression, so it must be defined to 0 or 1 in every
 // build.
 #define VYK_SANITIZER_OWNS_HEAP 0
#endif

namespace
{
constexpr int maxFrames = 40;
constexpr int maxStacks = 32;
constexpr int framesOfTheCounter = 2; // noteHeapCall and the allocation function

// One distinct call stack: depth return addresses from backtrace, innermost first, and the number
// of heap calls that came through it.
struct Stack
{
    void* frames[maxFrames];
    int depth;
    int calls;
};

// Written only by the one counting thread; read after it has stopped.
Stack stacks[maxStacks];
int numStacks = 0;
int droppedStacks = 0;
std::atomic<int> totalCalls { 0 };
std::atomic<bool> anyThreadCounting { false };
// The address range of the shared object whose calls count (all calls while empty).
std::atomic<std::uintptr_t> moduleStart { 0 }, moduleEnd { 0 };

// Initial-exec TLS is read with no lazy allocation, so checking these flags cannot itself re-enter
// malloc.
__attribute__ ((tls_model ("initial-exec"))) thread_local bool counting = false;
// Stops recursion: backtrace may allocate, and those nested calls must neither count nor touch the
// tables mid-update.
__attribute__ ((tls_model ("initial-exec"))) thread_local bool insideCounter = false;

// noinline keeps this a frame of its own, so describeStack can skip exactly framesOfTheCounter
// frames.
__attribute__ ((noinline)) void noteHeapCall()
{
    if (! counting || insideCounter)
        return;
    insideCounter = true;

    void* frames[maxFrames];
    const int depth = backtrace (frames, maxFrames);
    const auto start = moduleStart.load(), end = moduleEnd.load();
    // With both bounds zero, start < end fails and every stack counts.
    if (start < end)
    {
        bool through = false;
        for (int i = 0; i < depth && ! through; ++i)
        {
            const auto address = reinterpret_cast<std::uintptr_t> (frames[i]);
            through = address >= start && address < end;
        }
        if (! through)
        {
            insideCounter = false;
            return;
        }
    }
    totalCalls.fetch_add (1, std::memory_order_relaxed);
    bool known = false;
    // Linear search; stacks match only on equal depth and identical addresses, so the same site
    // reached from another caller is a separate entry.
    for (int s = 0; s < numStacks && ! known; ++s)
    {
        if (stacks[s].depth == depth && std::memcmp (stacks[s].frames, frames, sizeof (void*) * (size_t) depth) == 0)
        {
            ++stacks[s].calls;
            known = true;
        }
    }
    if (! known)
    {
        // Once 32 stacks are held, calls from new stacks still add to totalCalls but only bump
        // droppedStacks.
        if (numStacks < maxStacks)
        {
            auto& s = stacks[numStacks++];
            std::memcpy (s.frames, frames, sizeof (void*) * (size_t) depth);
            s.depth = depth;
            s.calls = 1;
        }
        else
        {
            ++droppedStacks;
        }
    }
    insideCounter = false;
}

// Names the frames of one module with the system's symboliser, or says where they lie.
std::vector<std::string> symbolise (const juce::String& module, const std::vector<std::uintptr_t>& offsets)
{
    std::vector<std::string> names;
    // addr2line -f prints two lines per address, the function name and then file:line; -C
    // demangles the name.
    juce::StringArray command { "addr2line", "-f", "-C", "-e", module };
    for (auto offset : offsets)
        command.add ("0x" + juce::String::toHexString ((juce::int64) offset));
    juce::ChildProcess process;
    if (process.start (command, juce::ChildProcess::wantStdOut))
    {
        juce::StringArray lines;
        lines.addLines (process.readAllProcessOutput());
        // Takes the first line of each pair, up to one per offset; if the process cannot start,
        // names stays empty and the dladdr names remain.
        for (int i = 0; i + 1 < lines.size() && (int) names.size() < (int) offsets.size(); i += 2)
            names.push_back (lines[i].toStdString());
    }
    return names;
}

std::string describeStack (const Stack& stack)
{
    struct Frame
    {
        juce::String module;
        std::uintptr_t offset = 0;
        std::string name;
    };
    std::vector<Frame> frames;
    // Skips noteHeapCall and the replaced allocation function at the top of the stack.
    for (int i = framesOfTheCounter; i < stack.depth; ++i)
    {
        Frame f;
        Dl_info info {};
        const auto address = reinterpret_cast<std::uintptr_t> (stack.frames[i]);
        if (dladdr (stack.frames[i], &info) != 0 && info.dli_fname != nullptr)
        {
            f.module = info.dli_fname;
            // The call instruction lies just before the return address.
            f.offset = address - reinterpret_cast<std::uintptr_t> (info.dli_fbase) - 1;
            if (info.dli_sname != nullptr)
                f.name = info.dli_sname;
        }
        frames.push_back (f);
    }

    // Grouping by module runs addr2line once per shared object; frames dladdr could not place keep
    // an empty module and offset 0.
    std::map<juce::String, std::vector<size_t>> byModule;
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i].module.isNotEmpty())
            byModule[frames[i].module].push_back (i);
    for (auto& [module, indices] : byModule)
    {
        std::vector<std::uintptr_t> offsets;
        for (auto i : indices)
            offsets.push_back (frames[i].offset);
        const auto names = symbolise (module, offsets);
        for (size_t k = 0; k < names.size() && k < indices.size(); ++k)
            if (names[k] != "??")
                frames[indices[k]].name = names[k];
    }

    std::ostringstream out;
    for (auto& f : frames)
    {
        out << "    " << juce::File (f.module).getFileName() << "  ";
        if (! f.name.empty())
            out << f.name;
        else
            out << "+0x" << std::hex << f.offset << std::dec;
        out << "\n";
    }
    return out.str();
}
} // namespace

#if ! VYK_SANITIZER_OWNS_HEAP
// The allocation functions of the C library, under their own names, so that the replacements
// below can hand over to them.
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);

#define VYK_EXPORTED __attribute__ ((visibility ("default")))

// Default visibility keeps these symbols exported even where the build hides others, so they can
// stand in for the library's.
VYK_EXPORTED void* malloc (size_t size) noexcept
{
    noteHeapCall();
    return __libc_malloc (size);
}

VYK_EXPORTED void* calloc (size_t count, size_t size) noexcept
{
    noteHeapCall();
    return __libc_calloc (count, size);
}

VYK_EXPORTED void* realloc (void* pointer, size_t size) noexcept
{
    noteHeapCall();
    return __libc_realloc (pointer, size);
}

VYK_EXPORTED void free (void* pointer) noexcept
{
    // free of a null pointer does nothing, so it is not counted.
    if (pointer != nullptr)
        noteHeapCall();
    __libc_free (pointer);
}

VYK_EXPORTED void* memalign (size_t alignment, size_t size) noexcept
{
    noteHeapCall();
    return __libc_memalign (alignment, size);
}

VYK_EXPORTED void* aligned_alloc (size_t alignment, size_t size) noexcept
{
    noteHeapCall();
    return __libc_memalign (alignment, size);
}

VYK_EXPORTED int posix_memalign (void** result, size_t alignment, size_t size) noexcept
{
    // Requires a power of two that is a multiple of sizeof(void*): 24 passes the first test but 24
    // & 23 is 16, so it fails. Zero passes both bit tests and is caught by the last. Rejected
    // requests are not counted.
    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0)
        return EINVAL;
    noteHeapCall();
    void* p = __libc_memalign (alignment, size);
    // On failure *result is left untouched, as posix_memalign requires.
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}
}
#endif

namespace vyk::host
{
bool canCountHeapCalls()
{
    return ! VYK_SANITIZER_OWNS_HEAP;
}

bool countHeapCallsThrough (const std::string& sharedObjectFileName)
{
    struct Search
    {
        std::string name;
        std::uintptr_t start = 0, end = 0;
    } search { sharedObjectFileName };

    if (! sharedObjectFileName.empty())
    {
        dl_iterate_phdr (
            [] (dl_phdr_info* info, size_t, void* data) {
                auto& s = *static_cast<Search*> (data);
                // Matches on file name alone, so any path to the object qualifies; returning 1
                // stops the walk at the first match.
                if (info->dlpi_name == nullptr || juce::File (info->dlpi_name).getFileName().toStdString() != s.name)
                    return 0;
                for (int i = 0; i < info->dlpi_phnum; ++i)
                {
                    const auto& segment = info->dlpi_phdr[i];
                    if (segment.p_type != PT_LOAD)
                        continue;
                    const auto from = (std::uintptr_t) (info->dlpi_addr + segment.p_vaddr);
                    const auto to = from + (std::uintptr_t) segment.p_memsz;
                    // A start of 0 means unset; the range spans all loadable segments, gaps
                    // between them included.
                    s.start = s.start == 0 ? from : std::min (s.start, from);
                    s.end = std::max (s.end, to);
                }
                return 1;
            },
            &search);
    }
    // An empty or unfound name leaves both zero, which clears any earlier filter.
    moduleStart = search.start;
    moduleEnd = search.end;
    return sharedObjectFileName.empty() || search.start < search.end;
}

void beginCountingHeapCalls()
{
    // The first stack walk loads the unwinder, which allocates: do that before counting.
    static const bool unwinderLoaded = [] {
        void* frames[4];
        return backtrace (frames, 4) > 0;
    }();
    juce::ignoreUnused (unwinderLoaded);
    // exchange returns the previous value, so a second thread starting while one counts trips the
    // assertion.
    const bool wasCounting = anyThreadCounting.exchange (true);
    jassert (! wasCounting);
    juce::ignoreUnused (wasCounting);
    counting = true;
}

void endCountingHeapCalls()
{
    // Clears this thread's flag before releasing the guard, so no counted call runs after another
    // thread may begin.
    counting = false;
    anyThreadCounting.store (false);
}

HeapCallReport takeHeapCallReport()
{
    HeapCallReport report;
    // exchange resets the total; the stack tables are plain data, so call this only while no
    // thread is counting.
    report.calls = totalCalls.exchange (0);
    for (int s = 0; s < numStacks; ++s)
        report.stacks.push_back (std::to_string (stacks[s].calls) + " call(s) from\n" + describeStack (stacks[s]));
    if (droppedStacks > 0)
        report.stacks.push_back (std::to_string (droppedStacks) + " call(s) from further stacks not kept");
    numStacks = 0;
    droppedStacks = 0;
    return report;
}

std::string HeapCallReport::describe() const
{
    std::string text = std::to_string (calls) + " heap call(s)";
    for (auto& s : stacks)
        text += "\n  " + s;
    return text;
}
} // namespace vyk::host
