#pragma once

// Vector kernels built twice, chosen between at run time: once for the baseline instruction set and
// once for a wider one (AVX or AVX2), which runs only where the processor has it. The build gives
// both (vyk_add_dispatched_kernels in cmake/VykKernels.cmake); each build's entry points are gathered
// in a table of its own, and a KernelDispatch picks the table once, before the first block, so that
// the audio thread only reads which one it is.

#include <atomic>

namespace vyk::ui
{
enum class InstructionSet
{
    generic,
    avx,
    avx2
};

inline const char* nameOf (InstructionSet set) noexcept
{
    switch (set)
    {
        case InstructionSet::avx: return "avx";
        case InstructionSet::avx2: return "avx2";
        case InstructionSet::generic: break;
    }
    return "generic";
}

// True when the processor this runs on executes `set`'s instructions (and the operating system keeps
// their registers).
inline bool processorHas (InstructionSet set) noexcept
{
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    switch (set)
    {
        case InstructionSet::avx: return __builtin_cpu_supports ("avx");
        case InstructionSet::avx2: return __builtin_cpu_supports ("avx2");
        case InstructionSet::generic: return true;
    }
    return false;
#else
    return set == InstructionSet::generic;
#endif
}

// Which of two tables of kernel entry points runs: the wider build's where it was built (`wider` is
// not null) and the processor has its instruction set, else the baseline's. Made as an object at
// namespace scope, it decides during static initialisation; the audio thread then loads one pointer.
template <typename Table>
class KernelDispatch
{
public:
    KernelDispatch (const Table& generic, const Table* wider, InstructionSet widerSet) noexcept
        : genericTable (&generic),
          widerTable (wider != nullptr && processorHas (widerSet) ? wider : nullptr),
          widerName (nameOf (widerSet))
    {
        forceGeneric (false);
    }

    const Table& kernels() const noexcept { return *chosen.load (std::memory_order_relaxed); }

    // "generic", or the wider build's instruction set ("avx", "avx2").
    const char* instructionSet() const noexcept { return &kernels() == genericTable ? "generic" : widerName; }

    // For tests: the baseline build (true) or the best one the processor runs (false).
    void forceGeneric (bool generic) noexcept
    {
        chosen.store (generic || widerTable == nullptr ? genericTable : widerTable, std::memory_order_relaxed);
    }

private:
    const Table* const genericTable;
    const Table* const widerTable;
    const char* const widerName;
    std::atomic<const Table*> chosen { nullptr };
};
} // namespace vyk::ui
