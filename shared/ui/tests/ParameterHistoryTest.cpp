// Undo history: when changes become entries, the entry cap, the redo branch, undo and redo, and
// the listener callbacks that feed it from any thread.

#include "AllocationCounter.h"
#include "ToolbarTestSupport.h"

#include <thread>

namespace vyk::test
{
namespace
{
using Snapshot = vyk::ui::UtilityToolbar::Snapshot;

class ParameterHistoryTest : public ToolbarFixture
{
protected:
    int historySize() const { return (int) Access::history (*toolbar).size(); }
    int historyIndex() const { return Access::historyIndex (*toolbar); }
    bool undoEnabled() { return Access::undoButton (*toolbar).isEnabled(); }
    bool redoEnabled() { return Access::redoButton (*toolbar).isEnabled(); }

    // Change the gain and let it settle into an entry.
    void commitGain (float value)
    {
        processor.gain->setValueNotifyingHost (value);
        tickAt (nowMs + 10.0);
        tickAt (nowMs + 250.0);
    }
};

TEST_F (ParameterHistoryTest, ChangeBecomesEntryAfter250QuietMilliseconds)
{
    EXPECT_EQ (historySize(), 1);
    EXPECT_FALSE (undoEnabled());
    EXPECT_FALSE (redoEnabled());

    processor.gain->setValueNotifyingHost (0.75f);
    tickAt (10000.0);
    EXPECT_TRUE (Access::pendingCommit (*toolbar));
    tickAt (10249.0);
    EXPECT_EQ (historySize(), 1);
    tickAt (10250.0);
    EXPECT_EQ (historySize(), 2);
    EXPECT_EQ (historyIndex(), 1);
    EXPECT_FALSE (Access::pendingCommit (*toolbar));
    EXPECT_TRUE (undoEnabled());
    EXPECT_FALSE (redoEnabled());

    // Automation that keeps moving postpones the entry until it has been still for 250 ms.
    processor.frequency->setValueNotifyingHost (0.1f);
    tickAt (11000.0);
    processor.frequency->setValueNotifyingHost (0.2f);
    tickAt (11200.0);
    tickAt (11300.0);
    EXPECT_EQ (historySize(), 2);
    tickAt (11450.0);
    EXPECT_EQ (historySize(), 3);
    EXPECT_FLOAT_EQ (Access::history (*toolbar).back()[1], 0.2f);
}

TEST_F (ParameterHistoryTest, OpenGestureHoldsTheEntryUntilItEnds)
{
    processor.gain->beginChangeGesture();
    processor.gain->setValueNotifyingHost (0.3f);
    tickAt (10000.0);
    tickAt (12000.0);
    EXPECT_EQ (Access::activeGestures (*toolbar), 1);
    EXPECT_EQ (historySize(), 1);

    processor.gain->endChangeGesture();
    tickAt (12016.0);
    EXPECT_EQ (historySize(), 2);
    EXPECT_FLOAT_EQ (Access::history (*toolbar).back()[0], 0.3f);
}

TEST_F (ParameterHistoryTest, UnmatchedGestureEndNeverGoesNegative)
{
    processor.gain->endChangeGesture();
    processor.gain->endChangeGesture();
    EXPECT_EQ (Access::activeGestures (*toolbar), 0);

    processor.gain->beginChangeGesture();
    processor.gain->setValueNotifyingHost (0.2f);
    processor.gain->endChangeGesture();
    tickAt (10000.0);
    tickAt (10250.0);
    EXPECT_EQ (Access::activeGestures (*toolbar), 0);
    EXPECT_EQ (historySize(), 2);
}

TEST_F (ParameterHistoryTest, ValuesThatReturnBeforeTheTimerLooksAreNoChange)
{
    const float original = processor.gain->getValue();
    processor.gain->setValueNotifyingHost (0.9f);
    processor.gain->setValueNotifyingHost (original);
    tickAt (10000.0);
    EXPECT_FALSE (Access::pendingCommit (*toolbar));
    tickAt (11000.0);
    EXPECT_EQ (historySize(), 1);
}

TEST_F (ParameterHistoryTest, KeepsTheNewest128Entries)
{
    for (int i = 0; i < 130; ++i)
        commitGain ((float) i / 200.0f);

    const auto& history = Access::history (*toolbar);
    ASSERT_EQ ((int) history.size(), 128);
    EXPECT_EQ (historyIndex(), 127);
    // 131 commits in all (the first entry and 130 changes): the three oldest are gone.
    EXPECT_NEAR (history.front()[0], 2.0f / 200.0f, 1.0e-6f);
    EXPECT_NEAR (history.back()[0], 129.0f / 200.0f, 1.0e-6f);
}

TEST_F (ParameterHistoryTest, UndoRedoAndTheRedoBranch)
{
    GestureCounter gestures (processor);
    commitGain (0.6f);
    processor.mode->setValueNotifyingHost (1.0f);
    processor.bypass->setValueNotifyingHost (1.0f);
    tickAt (nowMs + 10.0);
    tickAt (nowMs + 250.0);
    ASSERT_EQ (historySize(), 3);

    const auto counterBefore = Access::changeCounter (*toolbar);
    Access::undo (*toolbar);
    EXPECT_EQ (historyIndex(), 1);
    EXPECT_FLOAT_EQ (processor.mode->getValue(), 0.0f);
    EXPECT_FLOAT_EQ (processor.bypass->getValue(), 0.0f);
    EXPECT_FLOAT_EQ (processor.gain->getValue(), 0.6f);
    // Each changed parameter got a gesture of its own; the toolbar's own writes are not counted.
    EXPECT_EQ (gestures.begins, (juce::Array<int> { 2, 3 }));
    EXPECT_EQ (gestures.openGestures(), 0);
    EXPECT_EQ (Access::changeCounter (*toolbar), counterBefore);
    EXPECT_TRUE (undoEnabled());
    EXPECT_TRUE (redoEnabled());

    // Nothing is seen as a new change after an undo.
    tickAt (nowMs + 1000.0);
    EXPECT_EQ (historySize(), 3);

    Access::undo (*toolbar);
    EXPECT_EQ (historyIndex(), 0);
    EXPECT_FLOAT_EQ (processor.gain->getValue(), 0.5f);
    EXPECT_FALSE (undoEnabled());

    // Undo at the oldest entry, and a commit equal to the current entry, keep the redo branch.
    Access::undo (*toolbar);
    Access::commit (*toolbar, Access::history (*toolbar)[0]);
    EXPECT_EQ (historySize(), 3);
    EXPECT_TRUE (redoEnabled());

    Access::redo (*toolbar);
    EXPECT_EQ (historyIndex(), 1);
    EXPECT_FLOAT_EQ (processor.gain->getValue(), 0.6f);

    // A new change after undo drops the entry that redo would have brought back.
    commitGain (0.1f);
    EXPECT_EQ (historySize(), 3);
    EXPECT_EQ (historyIndex(), 2);
    EXPECT_FALSE (redoEnabled());
    Access::redo (*toolbar);
    EXPECT_FLOAT_EQ (processor.gain->getValue(), 0.1f);
    EXPECT_FLOAT_EQ (processor.mode->getValue(), 0.0f);
}

TEST_F (ParameterHistoryTest, UndoOfAPendingChangeThenRedo)
{
    processor.gain->setValueNotifyingHost (0.8f);
    tickAt (10000.0);
    tickAt (10100.0);
    ASSERT_TRUE (Access::pendingCommit (*toolbar));

    Access::undo (*toolbar);
    EXPECT_FLOAT_EQ (processor.gain->getValue(), 0.5f);
    EXPECT_EQ (historySize(), 2);
    EXPECT_EQ (historyIndex(), 0);
    EXPECT_FALSE (Access::pendingCommit (*toolbar));

    Access::redo (*toolbar);
    EXPECT_FLOAT_EQ (processor.gain->getValue(), 0.8f);
    EXPECT_EQ (historyIndex(), 1);

    // A change that was never observed by the timer is committed by undo too.
    processor.gain->setValueNotifyingHost (0.2f);
    Access::undo (*toolbar);
    EXPECT_EQ (historySize(), 3);
    EXPECT_FLOAT_EQ (processor.gain->getValue(), 0.8f);
}

TEST_F (ParameterHistoryTest, SnapshotsCompareWithinTolerance)
{
    auto current = Access::history (*toolbar)[0];
    auto close = current;
    close[0] += 0.000009f;
    Access::commit (*toolbar, close);
    EXPECT_EQ (historySize(), 1);

    auto apart = current;
    apart[0] += 0.00002f;
    Access::commit (*toolbar, apart);
    EXPECT_EQ (historySize(), 2);

    auto shorter = apart;
    shorter.pop_back();
    Access::commit (*toolbar, shorter);
    EXPECT_EQ (historySize(), 3);
}

// The listener callbacks may run on the audio thread: they must neither allocate nor lock, and
// counting must stay exact when they come from another thread.
static_assert (std::atomic<std::int64_t>::is_always_lock_free);
static_assert (std::atomic<std::int32_t>::is_always_lock_free);
static_assert (std::atomic<bool>::is_always_lock_free);

TEST_F (ParameterHistoryTest, ListenerCallbacksFromAnotherThreadOnlyCount)
{
    long allocations = -1;
    std::thread audio ([&] {
        beginAllocationWatch();
        for (int i = 0; i < 10000; ++i)
        {
            toolbar->parameterGestureChanged (0, true);
            toolbar->parameterValueChanged (0, 0.25f);
            toolbar->parameterGestureChanged (0, false);
            toolbar->parameterGestureChanged (0, false); // unmatched
        }
        allocations = endAllocationWatch();
    });
    audio.join();

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (Access::changeCounter (*toolbar), 10000);
    EXPECT_EQ (Access::activeGestures (*toolbar), 0);

    // A real parameter written from another thread reaches the history.
    std::thread writer ([&] {
        processor.gain->beginChangeGesture();
        processor.gain->setValueNotifyingHost (0.7f);
        processor.gain->endChangeGesture();
    });
    writer.join();
    tickAt (10000.0);
    tickAt (10250.0);
    ASSERT_EQ (historySize(), 2);
    EXPECT_FLOAT_EQ (Access::history (*toolbar).back()[0], 0.7f);
}
} // namespace
} // namespace vyk::test
