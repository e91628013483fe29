/*
 * Tests CorrectionRanges, which decides per block what correction range is in force for the output
 * being followed and what each output keeps stored. Each row of the first test seeds the stored
 * ranges of outputs 0..3, may report a restore, and sets the range in force and the waiting flag.
 * It then calls follow with a selection and the range the parameters show, and checks the push it
 * returns, the output followed, the range in force, the flag and every output's stored range.
 * Before follow, rangeAfterFollow is asked for every output and must predict exactly what follow
 * then stores. The second test checks waitsForTheBuses after a restore, and that setSinceRestore
 * stops counting once a follow has run.
 */
#include "CorrectionRanges.h"

#include <gtest/gtest.h>

namespace
{
using kelvane::CorrectionRanges;
using kelvane::maxOutputs;
using Push = CorrectionRanges::Push;

// A low and high frequency in Hz; rows give low above high to feed a reversed range.
struct Range
{
    float low, high;
};

// What outputs 0..3 have stored before each case.
constexpr Range storedBefore[] = { { 100.0f, 10000.0f }, { 200.0f, 5000.0f }, { 300.0f, 4000.0f }, { 400.0f, 3000.0f } };

// One follow: the inputs come first (selection, before, awaitingBefore, parameters), then what the
// block must leave.
struct Case
{
    const char* what;
    // Restore rows give previous as -1; some rows also give a fifth field, which the others leave
    // at its default.
    CorrectionRanges::Selection selection; // previous, selected, group, outputs present
    Range before;                          // the range in force before the block
    // Seeds awaitingParamSync: true means a pushed range is still waiting to show in the
    // parameters, so parameters that differ from it are not taken.
    bool awaitingBefore;
    Range parameters;
    // What the block leaves.
    CorrectionRanges::Push push;
    // The range in force after follow; for the rows that push, it is the range follow reports to
    // the parameters.
    Range inForce;
    bool awaiting;
    // Expected stored ranges of outputs 0..3 only; the outputs above them are checked against 20
    // and 20000 Hz.
    Range stored[4];
    // Right after a restore: what the range parameters showed then (the rows without one follow no
    // restore of their own).
    const Range* shownAtRestore = nullptr;
};

// What the range parameters showed at the restore of the rows that have one.
constexpr Range restoredOut3 { 63.0f, 12000.0f };

// Worked tolerance: the row with 200.005 / 4999.995 is within 0.01 Hz of 200 / 5000 and ends the
// wait, while 5001 against 5000 is 1 Hz off and is pushed as a new range.
const Case cases[] = {
    { "the same output takes the parameters' range",
      { 0, 0, false, 4 }, { 100.0f, 10000.0f }, false, { 150.0f, 8000.0f },
      Push::keep, { 150.0f, 8000.0f }, false, { { 150.0f, 8000.0f }, storedBefore[1], storedBefore[2], storedBefore[3] } },
    { "a reversed range is the same range, in order",
      { 0, 0, false, 4 }, { 100.0f, 10000.0f }, false, { 8000.0f, 150.0f },
      Push::keep, { 150.0f, 8000.0f }, false, { { 150.0f, 8000.0f }, storedBefore[1], storedBefore[2], storedBefore[3] } },
    { "a switched output keeps the range it left and brings its own to the parameters",
      { 0, 1, false, 4 }, { 120.0f, 9000.0f }, false, { 150.0f, 8000.0f },
      Push::rangeInForce, { 200.0f, 5000.0f }, true, { { 120.0f, 9000.0f }, storedBefore[1], storedBefore[2], storedBefore[3] } },
    { "parameters that do not yet show the pushed range are not taken",
      { 1, 1, false, 4 }, { 200.0f, 5000.0f }, true, { 120.0f, 9000.0f },
      Push::keep, { 200.0f, 5000.0f }, true, { storedBefore[0], storedBefore[1], storedBefore[2], storedBefore[3] } },
    { "parameters that show it within 0.01 Hz end the wait",
      { 1, 1, false, 4 }, { 200.0f, 5000.0f }, true, { 200.005f, 4999.995f },
      Push::keep, { 200.0f, 5000.0f }, false, { storedBefore[0], storedBefore[1], storedBefore[2], storedBefore[3] } },
    { "group mode gives every output present the parameters' range, waiting for nothing",
      { 0, 2, true, 3 }, { 100.0f, 10000.0f }, true, { 50.0f, 12000.0f },
      Push::keep, { 50.0f, 12000.0f }, false, { { 50.0f, 12000.0f }, { 50.0f, 12000.0f }, { 50.0f, 12000.0f }, storedBefore[3] } },
    { "right after a restore the selected output's range comes into force",
      { -1, 0, false, 2 }, { 20.0f, 20000.0f }, false, { 150.0f, 8000.0f },
      Push::rangeInForce, storedBefore[0], true, { storedBefore[0], storedBefore[1], storedBefore[2], storedBefore[3] } },
    { "right after a restore, parameters that already show the selected output's range get no push",
      { -1, 1, false, 2 }, { 20.0f, 20000.0f }, false, storedBefore[1],
      Push::withdraw, storedBefore[1], false, { storedBefore[0], storedBefore[1], storedBefore[2], storedBefore[3] } },
    { "a switched output whose range the parameters show reversed gets no push",
      { 0, 2, false, 4 }, { 120.0f, 9000.0f }, false, { 4000.0f, 300.0f },
      Push::withdraw, storedBefore[2], false, { { 120.0f, 9000.0f }, storedBefore[1], storedBefore[2], storedBefore[3] } },
    { "one step of the parameters away is another range, and is pushed",
      { 0, 1, false, 4 }, { 120.0f, 9000.0f }, false, { 200.0f, 5001.0f },
      Push::rangeInForce, storedBefore[1], true, { { 120.0f, 9000.0f }, storedBefore[1], storedBefore[2], storedBefore[3] } },
    { "right after a restore of Out 3 into two outputs, the last one's range comes into force",
      { -1, 1, false, 2, true }, { 20.0f, 20000.0f }, false, restoredOut3,
      Push::rangeInForce, storedBefore[1], true, { storedBefore[0], storedBefore[1], storedBefore[2], storedBefore[3] },
      &restoredOut3 },
    { "a range set since a restore stands: the output selected takes it, and nothing is pushed",
      { -1, 1, false, 2, true }, { 20.0f, 20000.0f }, false, { 250.0f, 12000.0f },
      Push::withdraw, { 250.0f, 12000.0f }, false, { storedBefore[0], { 250.0f, 12000.0f }, storedBefore[2], storedBefore[3] },
      &restoredOut3 },
    { "a range set since a restore stands with the Destination's own output too",
      { -1, 2, false, 4 }, { 20.0f, 20000.0f }, false, { 63.0f, 11000.0f },
      Push::withdraw, { 63.0f, 11000.0f }, false, { storedBefore[0], storedBefore[1], { 63.0f, 11000.0f }, storedBefore[3] },
      &restoredOut3 },
};

TEST (CorrectionRanges, FollowGroupSameAndSwitchedOutputs)
{
    for (const auto& c : cases)
    {
        // A fresh object per row, so no state carries over from the previous row.
        CorrectionRanges ranges;
        for (int k = 0; k < 4; ++k)
        {
            ranges.channelMinFreq[k] = storedBefore[k].low;
            ranges.channelMaxFreq[k] = storedBefore[k].high;
        }
        // The restore comes first, so the row's before range and flag, set just after it, are what
        // follow sees.
        if (c.shownAtRestore != nullptr)
            ranges.restored ({ c.shownAtRestore->low, c.shownAtRestore->high });
        ranges.minFreq = c.before.low;
        ranges.maxFreq = c.before.high;
        ranges.awaitingParamSync = c.awaitingBefore;
        // What the editor shows before the follow: what the follow leaves.
        CorrectionRanges::Range foreseen[maxOutputs];
        for (int k = 0; k < maxOutputs; ++k)
            foreseen[k] = ranges.rangeAfterFollow (c.selection, k, c.parameters.low, c.parameters.high);

        EXPECT_EQ (ranges.follow (c.selection, c.parameters.low, c.parameters.high), c.push) << c.what;
        // In every row, follow records the selected output as the one it followed.
        EXPECT_EQ (ranges.followedOutput.load(), c.selection.selected) << c.what;
        for (int k = 0; k < maxOutputs; ++k)
        {
            EXPECT_EQ (foreseen[k].low, ranges.channelMinFreq[k].load()) << c.what << ", output " << k;
            EXPECT_EQ (foreseen[k].high, ranges.channelMaxFreq[k].load()) << c.what << ", output " << k;
        }
        EXPECT_EQ (ranges.minFreq.load(), c.inForce.low) << c.what;
        EXPECT_EQ (ranges.maxFreq.load(), c.inForce.high) << c.what;
        EXPECT_EQ (ranges.awaitingParamSync, c.awaiting) << c.what;
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ (ranges.channelMinFreq[k].load(), c.stored[k].low) << c.what << ", output " << k;
            EXPECT_EQ (ranges.channelMaxFreq[k].load(), c.stored[k].high) << c.what << ", output " << k;
        }
        // Outputs no row touches keep the defaults of 20 and 20000 Hz.
        for (int k = 4; k < maxOutputs; ++k)
        {
            EXPECT_EQ (ranges.channelMinFreq[k].load(), 20.0f) << c.what << ", output " << k;
            EXPECT_EQ (ranges.channelMaxFreq[k].load(), 20000.0f) << c.what << ", output " << k;
        }
    }
}

// The message thread waits for the buses right after a restore whose Destination names an output
// beyond those present, and only until a range is set: then the output selected takes it.
TEST (CorrectionRanges, MessageThreadWaitsForTheBusesUntilARangeIsSet)
{
    struct WaitCase
    {
        const char* what;
        CorrectionRanges::Selection selection;
        Range parameters;
        bool waits;
    };
    // Each row's expected answer is whether the message thread should wait for the buses, given
    // the selection and the range the parameters show.
    const WaitCase waitCases[] = {
        { "the restored range, Destination beyond the outputs", { -1, 1, false, 2, true }, restoredOut3, true },
        { "a range set since", { -1, 1, false, 2, true }, { 250.0f, 12000.0f }, false },
        { "the restored range shown reversed", { -1, 1, false, 2, true }, { 12000.0f, 63.0f }, true },
        { "the Destination's own output present", { -1, 2, false, 4, false }, restoredOut3, false },
        { "group mode, the restored range", { -1, 1, true, 2, true }, restoredOut3, true },
        { "group mode, a range set since", { -1, 1, true, 2, true }, { 250.0f, 12000.0f }, false },
        { "a range in force since", { 1, 1, false, 2, true }, restoredOut3, false },
    };
    for (const auto& c : waitCases)
    {
        CorrectionRanges ranges;
        // Every wait case starts right after a restore that showed restoredOut3.
        ranges.restored ({ restoredOut3.low, restoredOut3.high });
        EXPECT_EQ (ranges.waitsForTheBuses (c.selection, c.parameters.low, c.parameters.high), c.waits) << c.what;
    }

    // Once a follow has brought a range into force, a restore's range no longer counts.
    CorrectionRanges ranges;
    ranges.restored ({ restoredOut3.low, restoredOut3.high });
    // This follow brings the selected output's range into force, so a range differing from the
    // restore's is no longer taken as set since the restore.
    ranges.follow ({ -1, 1, false, 2, true }, restoredOut3.low, restoredOut3.high);
    EXPECT_FALSE (ranges.setSinceRestore (250.0f, 12000.0f));
}
} // namespace
