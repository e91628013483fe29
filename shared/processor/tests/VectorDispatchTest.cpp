/*
 * Checks KernelDispatch with two one-entry tables whose kernels return 1 (baseline) and 2 (wider),
 * so one call shows which table was chosen. The expectations follow processorHas, so the same
 * tests pass on processors with and without AVX.
 */
#include "processor/VykVectorDispatch.h"

#include <gtest/gtest.h>

namespace
{
struct Table
{
    int (*kernel)() noexcept;
};

int genericKernel() noexcept { return 1; }
int widerKernel() noexcept { return 2; }

constexpr Table genericTable { genericKernel };
constexpr Table widerTable { widerKernel };

TEST (VectorDispatch, TheWiderBuildRunsWhereTheProcessorHasItsInstructions)
{
    using vyk::ui::InstructionSet;
    vyk::ui::KernelDispatch<Table> dispatch { genericTable, &widerTable, InstructionSet::avx };
    // The expectation uses the same probe the constructor uses, so it holds on either kind of
    // machine.
    const bool wider = vyk::ui::processorHas (InstructionSet::avx);
    EXPECT_EQ (dispatch.kernels().kernel(), wider ? 2 : 1);
    EXPECT_STREQ (dispatch.instructionSet(), wider ? "avx" : "generic");

    // Tests can hold the kernels to the baseline build, and let go again.
    dispatch.forceGeneric (true);
    EXPECT_EQ (dispatch.kernels().kernel(), 1);
    EXPECT_STREQ (dispatch.instructionSet(), "generic");
    dispatch.forceGeneric (false);
    EXPECT_EQ (dispatch.kernels().kernel(), wider ? 2 : 1);
}

TEST (VectorDispatch, WithoutAWiderBuildTheBaselineRuns)
{
    // A null wider table leaves widerTable null, so forceGeneric (false) still chooses the
    // baseline and instructionSet reports "generic" even though avx2 is named.
    vyk::ui::KernelDispatch<Table> dispatch { genericTable, nullptr, vyk::ui::InstructionSet::avx2 };
    dispatch.forceGeneric (false);
    EXPECT_EQ (dispatch.kernels().kernel(), 1);
    EXPECT_STREQ (dispatch.instructionSet(), "generic");
    EXPECT_TRUE (vyk::ui::processorHas (vyk::ui::InstructionSet::generic));
}
} // namespace
