/*
 * Checks the three readers of a parameter's atomic raw value against tables of cases. The cases
 * expect a finite value to pass as read or become a switch or a clamped choice index. A null
 * pointer, NaN or infinity gives the caller's fallback.
 */
#include "processor/VykParameterReading.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

TEST (ParameterReading, FiniteValuesPassAndEverythingElseTakesTheFallback)
{
    struct Case { float raw; float expected; };
    for (const auto c : { Case { 3.25f, 3.25f }, Case { -0.0f, -0.0f }, Case { nan, 7.0f }, Case { inf, 7.0f }, Case { -inf, 7.0f } })
    {
        const std::atomic<float> raw { c.raw };
        EXPECT_EQ (vyk::ui::finiteOr (&raw, 7.0f), c.expected) << c.raw;
    }
    EXPECT_EQ (vyk::ui::finiteOr (nullptr, 7.0f), 7.0f);
}

TEST (ParameterReading, SwitchesAreOnAboveOneHalf)
{
    struct Case { float raw; bool fallback; bool expected; };
    // Exactly 0.5 is off, since a switch needs more than one half. NaN with fallback true expects
    // true, and infinity with fallback false expects false, so both non-finite values take the
    // fallback instead of being compared with 0.5.
    for (const auto c : { Case { 0.0f, true, false }, Case { 0.5f, true, false }, Case { 0.51f, false, true },
                          Case { 1.0f, false, true }, Case { nan, true, true }, Case { inf, false, false } })
    {
        const std::atomic<float> raw { c.raw };
        EXPECT_EQ (vyk::ui::switchOr (&raw, c.fallback), c.expected) << c.raw;
    }
    EXPECT_TRUE (vyk::ui::switchOr (nullptr, true));
}

TEST (ParameterReading, ChoiceIndicesRoundHalvesAwayFromZeroWithinTheChoices)
{
    struct Case { float raw; int expected; };
    // Three choices (0..2), fallback 1.
    for (const auto c : { Case { 0.49f, 0 }, Case { 0.5f, 1 }, Case { 1.5f, 2 }, Case { 2.5f, 2 }, Case { 40.0f, 2 },
                          Case { -0.4f, 0 }, Case { -0.5f, 0 }, Case { -7.0f, 0 }, Case { nan, 1 }, Case { -inf, 1 },
                          Case { 3.0e38f, 2 }, Case { -3.0e38f, 0 } })
    {
        const std::atomic<float> raw { c.raw };
        EXPECT_EQ (vyk::ui::choiceIndexOr (&raw, 2, 1), c.expected) << c.raw;
    }
    EXPECT_EQ (vyk::ui::choiceIndexOr (nullptr, 2, 1), 1);
}
} // namespace
