#include "RestoreCount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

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

namespace
{
using OwnWrites = kelvane::OwnWrites<2>;
using Moment = OwnWrites::Moment;
constexpr float none = std::numeric_limits<float>::quiet_NaN();

// The timer's writes to a parameter (normalised values, landing at moments: a time in ms and the
// blocks begun by then) and a restore that begins at 1000 ms, 100 blocks, and ends 30 ms and one
// block later, bringing 0.5: what the parameter may show from then on without being set back, and
// what is an echo of the timer's writes.
TEST (RestoreCount, ARestoreWatchesForTheTimersLastWritesFromShortlyBeforeItAndAcrossIt)
{
    constexpr Moment began { 1000.0, 100 }, ended { 1030.0, 101 };
    constexpr Moment inFlight { std::numeric_limits<double>::quiet_NaN(), 0 }; // landing only after the restore
    constexpr double longBefore = began.ms - OwnWrites::echoMs - 1.0;
    struct Write
    {
        float value;
        Moment landed;
    };
    // `count` writes, 0.001 apart, landing a millisecond apart before the restore.
    auto lastOf = [] (int count) {
        std::vector<Write> writes;
        for (int i = 1; i <= count; ++i)
            writes.push_back ({ 0.001f * (float) i, { 950.0 + i, 98 } });
        return writes;
    };
    struct Case
    {
        const char* what;
        std::vector<Write> before, since; // taken before the restore began, and since
        std::vector<float> echoes, notEchoes;
    };
    const Case cases[] = {
        { "the last write", { { 0.2f, { 600.0, 60 } }, { 0.3f, { 990.0, 99 } } }, {}, { 0.3f, 0.2f }, { 0.5f, 0.30001f } },
        // A host stops listening some while before the restore begins: it may send back a write that
        // several more followed.
        { "every write still recent, however many followed it",
          { { 0.1f, { 980.0, 98 } }, { 0.2f, { 985.0, 98 } }, { 0.3f, { 990.0, 99 } } }, {}, { 0.1f, 0.2f, 0.3f }, {} },
        { "no more than the last writes remembered", lastOf (OwnWrites::remembered + 1), {}, { 0.002f, 0.033f }, { 0.001f } },
        { "nothing landed within the echo time, with blocks since", { { 0.3f, { longBefore, 98 } } }, {}, {}, { 0.3f } },
        // A host that does not process keeps what it heard for its next block.
        { "landed long before, the host's next block not yet begun", { { 0.3f, { longBefore, 99 } } }, {}, { 0.3f }, {} },
        // Taken long before, and held up: it lands across the restore.
        { "a write in flight as the restore begins", { { 0.2f, { longBefore, 10 } }, { 0.3f, inFlight } }, {}, { 0.3f }, { 0.2f } },
        // Writes the timer made as the restore read the state, or that crossed its replacing the
        // parameters: the last of them.
        { "writes since the restore began", { { 0.3f, { 990.0, 99 } } }, { { 0.6f, { 1010.0, 100 } }, { 0.7f, inFlight } },
          { 0.3f, 0.7f }, { 0.6f } },
        { "the restored value itself", { { 0.5f, { 990.0, 99 } } }, {}, {}, { 0.5f } },
    };
    for (const auto& c : cases)
    {
        RestoreCount restores;
        const auto taken = restores.current();
        OwnWrites writes;
        auto write = [&] (const Write& w) {
            writes.wrote (0, w.value);
            if (! std::isnan (w.landed.ms))
                writes.landed (0, taken, restores.current(), w.landed);
        };
        for (const auto& w : c.before)
            write (w);
        const auto recent = writes.recent (began);
        restores.begin();
        for (const auto& w : c.since)
            write (w);
        writes.watch (recent, { 0.5f, none }, ended);
        restores.end();

        EXPECT_EQ (writes.watches (0), ! c.echoes.empty()) << c.what;
        for (const float v : c.echoes)
            EXPECT_TRUE (writes.showsAnEcho (0, v)) << c.what << ": " << v;
        for (const float v : c.notEchoes)
            EXPECT_FALSE (writes.showsAnEcho (0, v)) << c.what << ": " << v;
        EXPECT_EQ (writes.restored (0), 0.5f) << c.what;
        // A parameter the restore left as it was is not watched.
        EXPECT_FALSE (writes.watches (1)) << c.what;
        EXPECT_TRUE (writes.watching()) << c.what;
    }
}

// A parameter's watch ends once the timer's own write under the count the restore ended with has
// landed (the host heard it after anything that could come back), but not with a write that crossed
// the restore; every watch ends once echoMs have passed since the restore, whether or not the host
// has processed a block since.
TEST (RestoreCount, AWatchEndsWithTheTimersNextWriteOrOnceItsTimeHasPassed)
{
    RestoreCount restores;
    const auto before = restores.current();
    OwnWrites writes;
    for (int parameter : { 0, 1 })
        writes.wrote (parameter, parameter == 0 ? 0.3f : 0.8f);
    writes.landed (1, before, before, { 990.0, 99 });
    const auto recent = writes.recent ({ 1000.0, 100 });
    restores.begin();
    restores.end();
    const auto after = restores.current();
    constexpr Moment ended { 1030.0, 100 };
    writes.watch (recent, { 0.5f, 0.1f }, ended);

    writes.landed (0, before, after, { 1031.0, 100 }); // the crossing write
    EXPECT_TRUE (writes.showsAnEcho (0, 0.3f));
    writes.wrote (0, 0.3f); // a new run's first value, the same as the old one's
    writes.landed (0, after, after, { 1040.0, 100 });
    EXPECT_FALSE (writes.watches (0));
    EXPECT_FALSE (writes.showsAnEcho (0, 0.3f));

    const auto later = [&] (double ms, std::uint32_t blocks) { return Moment { ended.ms + ms, ended.blocks + blocks }; };
    for (const auto& stillOn : { later (OwnWrites::echoMs - 1.0, 0), later (OwnWrites::echoMs - 1.0, 50) })
    {
        writes.endIfOver (stillOn);
        EXPECT_TRUE (writes.showsAnEcho (1, 0.8f)) << stillOn.ms << " ms, " << stillOn.blocks << " blocks";
        EXPECT_TRUE (writes.watching());
    }
    // A host that does not process, or processes its blocks bypassed, begins none.
    writes.endIfOver (later (OwnWrites::echoMs, 0));
    EXPECT_FALSE (writes.watches (1));
    EXPECT_FALSE (writes.showsAnEcho (1, 0.8f));
    EXPECT_FALSE (writes.watching());
}

// What the window sets is the user's: a change gesture the window begins or ends on a parameter after
// a restore ends that parameter's watch, and a parameter the window holds a gesture on as the restore
// ends is not watched, even once the gesture has ended. Other parameters stay watched.
TEST (RestoreCount, TheWindowsGesturesEndTheWatchOfTheirParameter)
{
    struct Case
    {
        const char* what;
        std::vector<bool> beforeTheRestoreEnds, after; // gestures begun (true) or ended (false) on parameter 0
        bool watched;
    };
    const Case cases[] = {
        { "no gesture", {}, {}, true },
        { "a gesture before the restore", { true, false }, {}, true },
        { "a gesture after it", {}, { true, false }, false },
        { "a gesture begun after it, still open", {}, { true }, false },
        { "a gesture open as it ends", { true }, {}, false },
        { "a gesture open as it ends, ended since", { true }, { false }, false },
        { "an end without a beginning, after it", {}, { false }, false },
    };
    for (const auto& c : cases)
    {
        RestoreCount restores;
        OwnWrites writes;
        for (int parameter : { 0, 1 })
            writes.wrote (parameter, 0.3f);
        const auto recent = writes.recent ({ 1000.0, 100 });
        restores.begin();
        for (const bool starting : c.beforeTheRestoreEnds)
            writes.windowGesture (0, starting);
        writes.watch (recent, { 0.5f, 0.5f }, { 1030.0, 100 });
        restores.end();
        for (const bool starting : c.after)
            writes.windowGesture (0, starting);

        EXPECT_EQ (writes.watches (0), c.watched) << c.what;
        EXPECT_EQ (writes.showsAnEcho (0, 0.3f), c.watched) << c.what;
        EXPECT_TRUE (writes.showsAnEcho (1, 0.3f)) << c.what;
        EXPECT_EQ (writes.restored (0), 0.5f) << c.what;
    }
}
} // namespace
