#pragma once

// Kelvane's correction ranges: the band range a calibration run corrects. Each output keeps a range
// of its own; the range in force is the selected output's, or in group mode one range that every
// output present takes. The two range parameters show the range in force. When the selection moves
// to another output, that output's range comes into force and, unless the parameters already show
// it, goes to them, and what the parameters say is not taken until they show it.
//
// Threads: every range is a shared value, which the editor and the state block read while blocks
// run. Each block follows the parameters with follow(), and so does the message thread, so that the
// ranges keep up with the parameters while the host does not process. The two take turns: only the
// holder of the turn changes the ranges, and the audio thread never waits for it. The message
// thread writes pushed ranges to the parameters outside its turn, and says so while it does. A
// restore takes the turn too, and the processor lets nothing follow until it has ended.

#include "BandLayout.h"
#include "RelaxedAtomic.h"

#include <atomic>
#include <limits>

namespace kelvane
{
struct CorrectionRanges
{
    template <typename T>
    using Shared = RelaxedAtomic<T>;

    // One follow's selection: the output the range in force belongs to (-1 right after a restore, or
    // any other output outside 0..15: none), the output selected now (0..numOutputs - 1), group mode,
    // the main outputs present (1..16), and whether the Destination names an output beyond them
    // (`selected` is then the last one present).
    struct Selection
    {
        int previous = -1;
        int selected = 0;
        bool group = false;
        int numOutputs = 1;
        bool beyondOutputs = false;
    };

    struct Range
    {
        float low, high; // Hz
    };

    // The range parameters' step (Hz): every value they hold lies on it.
    static constexpr float stepHz = 1.0f;

    // A reversed range is the same range, kept in order.
    static Range ordered (float low, float high) noexcept;
    // Whether two frequencies are one value of the range parameters: within half a step. The
    // parameters' skew only maps their values onto the host's 0..1 and changes nothing here.
    static bool sameOnParameters (float a, float b) noexcept;
    // Whether parameters at `low` and `high` show `range` (a reversed range is the same range).
    static bool parametersShow (Range range, float low, float high) noexcept;

    // Every output 20 Hz to 20 kHz.
    CorrectionRanges() noexcept;

    // What a follow leaves for the range parameters.
    enum class Push
    {
        keep,         // the selection stayed: a range pushed before stands
        withdraw,     // it moved to an output whose range they show: a range pushed before is out of date
        rangeInForce, // it moved to an output whose range they do not show: that range goes to them
    };

    // Follows the range parameters' values `low` and `high` (Hz), and keeps the range in force in
    // order and stored with the outputs it belongs to; the selected output becomes the one followed.
    // Only the holder of the turn calls it.
    Push follow (const Selection& selection, float low, float high) noexcept;

    // A restore, once the restored ranges are in place: no range in force and none awaited, and the
    // range parameters show `shown`, the range the restored state brought them. Until a follow brings
    // a range into force, parameters that show another range have been set since (by the user or the
    // host), and that range stands: the output selected then takes it, whatever it had stored. Only
    // the holder of the turn calls it.
    void restored (Range shown) noexcept;
    bool setSinceRestore (float low, float high) const noexcept;

    // Whether the message thread's follow of `selection` waits for the host's buses. Right after a
    // restore whose Destination names an output beyond those present, the host may be about to set
    // its buses, which a host may do after the session: selecting the last output present at once
    // would hand that output back to the Destination and (out of group mode) bring its range to the
    // range parameters, edits of the session just loaded. The wait ends with a change of the buses, a
    // block (which selects the last output present and brings its range), or a range set meanwhile,
    // which that output then takes; in group mode as out of it.
    bool waitsForTheBuses (const Selection& selection, float low, float high) const noexcept;

    // The range `output` has once follow() has taken `selection` and the parameters' `low` and
    // `high`: the range then in force for the outputs it applies to, the stored one for any other.
    // Changes nothing, takes no turn: the editor shows with it what the controls say before anything
    // has followed them. Read while the ranges change, a range may be one of two follows.
    Range rangeAfterFollow (const Selection& selection, int output, float low, float high) const noexcept;

    // The turn at changing the ranges: one compare-and-swap to take it, one store to give it back.
    // False while another thread holds it.
    bool tryTakeTurn() noexcept;
    void giveTurnBack() noexcept;

    Shared<float> minFreq { 20.0f };        // the range in force (Hz)
    Shared<float> maxFreq { 20000.0f };
    Shared<float> channelMinFreq[maxOutputs]; // the range stored per output
    Shared<float> channelMaxFreq[maxOutputs];
    Shared<bool> awaitingParamSync { false }; // the range parameters have not yet taken a pushed range
    Shared<bool> writingToParameters { false }; // the message thread is writing a range to them
    Shared<int> followedOutput { 0 };         // the output selected at the last follow; -1: none

private:
    bool noRangeInForce (const Selection& selection) const noexcept;

    // What the range parameters showed at the last restore, until a follow brings a range into
    // force; NaN: no restore since then.
    Shared<float> restoredLow { std::numeric_limits<float>::quiet_NaN() };
    Shared<float> restoredHigh { std::numeric_limits<float>::quiet_NaN() };
    void storeInForce (int first, int last) noexcept;

    std::atomic<bool> turnTaken { false };
};
} // namespace kelvane
