#include "RestoreCount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using kelvane::CountedSlot;
using kelvane::RestoreCount;

// A value reaches the message thread only under the restore count it was published under, and never
// while a restore is under way; taking it empties the slot either way.
TEST (RestoreCount, ASlotHandsOverOnlyWhatWasPublishedUnderTheCurrentCount)
{
    struct Case
    {
        const char* what;
        int restoreStepsBeforePublishing; // begin and end of restores, each one step
        int restoreStepsBeforeTaking;
        bool delivered;
    };
    const Case cases[] = {
        { "no restore between", 0, 0, true },
        { "published before a restore, taken while it is under way", 0, 1, false },
        { "published before a restore, taken after it", 0, 2, false },
        { "published while a restore is under way, taken after it", 1, 1, false },
        { "published after a restore, taken after it", 2, 0, true },
    };
    for (const auto& c : cases)
    {
        RestoreCount restores;
        for (int step = 0; step < c.restoreStepsBeforePublishing; ++step)
            restores.begin();
        CountedSlot<float> slot;
        slot.publish (-48.7f, restores.current());
        for (int step = 0; step < c.restoreStepsBeforeTaking; ++step)
            restores.begin();
        EXPECT_EQ (RestoreCount::underway (restores.current()), (c.restoreStepsBeforePublishing + c.restoreStepsBeforeTaking) % 2 == 1)
            << c.what;

        float value = 0.0f;
        EXPECT_EQ (slot.take (restores.current(), value), c.delivered) << c.what;
        if (c.delivered)
        {
            EXPECT_EQ (value, -48.7f) << c.what;
        }
        EXPECT_TRUE (slot.isEmpty()) << c.what;
        EXPECT_FALSE (slot.take (restores.current(), value)) << c.what << ": taken twice";
    }
}

// A slot keeps the last value published, bit for bit (negative switches and infinities included: the
// message thread judges them), and a clear withdraws it.
TEST (RestoreCount, ASlotKeepsTheLastValueWholeUntilCleared)
{
    RestoreCount restores;
    const auto now = restores.current();
    CountedSlot<int> destination;
    destination.publish (3, now);
    destination.publish (-1, now);
    int index = 0;
    ASSERT_TRUE (destination.take (now, index));
    EXPECT_EQ (index, -1);

    CountedSlot<float> level;
    for (const float v : { -0.0f, std::numeric_limits<float>::infinity(), -90.0f })
    {
        level.publish (v, now);
        float taken = 1.0f;
        ASSERT_TRUE (level.take (now, taken));
        EXPECT_EQ (taken, v);
        EXPECT_EQ (std::signbit (taken), std::signbit (v));
    }

    level.publish (-24.0f, now);
    level.clear();
    float taken = 0.0f;
    EXPECT_FALSE (level.take (now, taken));
}
} // namespace
