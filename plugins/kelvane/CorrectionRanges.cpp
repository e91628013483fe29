/*
 * Keeps a correction range for each output, plus the range in force, and reconciles them with the
 * two range parameters each time follow() runs under the turn. follow() first files the in-force
 * range with the output the selection leaves. It then picks one of four cases (group, same output,
 * a range set since a restore, a move to another output), and its Push result tells the caller
 * whether to send the range to the parameters. restored() records what the parameters showed,
 * which the next follow clears. rangeAfterFollow() replays the same choice without writing
 * anything.
 */
#include "CorrectionRanges.h"

#include <algorithm>
#include <cmath>

namespace kelvane
{
namespace
{
// Slots 0..maxOutputs-1 are outputs; -1, which restored() leaves in followedOutput, and any other
// value mean no output.
bool isOutput (int channel) noexcept { return channel >= 0 && channel < maxOutputs; }
} // namespace

CorrectionRanges::Range CorrectionRanges::ordered (float low, float high) noexcept
{
    return { std::min (low, high), std::max (low, high) };
}

// With stepHz at 1, 100.3 and 100.0 count as one value (0.3 < 0.5), but 100.6 and 100.0 do not.
bool CorrectionRanges::sameOnParameters (float a, float b) noexcept { return std::abs (a - b) < 0.5f * stepHz; }

bool CorrectionRanges::parametersShow (Range range, float low, float high) noexcept
{
    const auto shown = ordered (low, high);
    return sameOnParameters (shown.low, range.low) && sameOnParameters (shown.high, range.high);
}

CorrectionRanges::CorrectionRanges() noexcept
{
    for (int c = 0; c < maxOutputs; ++c)
    {
        channelMinFreq[c] = 20.0f;
        channelMaxFreq[c] = 20000.0f;
    }
}

CorrectionRanges::Push CorrectionRanges::follow (const Selection& selection, float low, float high) noexcept
{
    const int previous = selection.previous, selected = selection.selected;

    // An output the selection leaves keeps the range it had.
    if (isOutput (previous) && previous != selected && ! selection.group)
    {
        // Filed before minFreq and maxFreq are overwritten below. In group mode nothing is filed
        // here, because storeInForce at the end writes the group range to every output present.
        channelMinFreq[previous] = minFreq.load();
        channelMaxFreq[previous] = maxFreq.load();
    }

    auto push = Push::keep;
    if (selection.group)
    {
        awaitingParamSync = false;
        minFreq = low;
        maxFreq = high;
    }
    else if (previous == selected)
    {
        // While a pushed range is awaited, the parameters still show the old values, and taking
        // them would undo the push. So they are taken only once nothing is awaited, and the wait
        // ends when they come to show the range in force.
        if (! awaitingParamSync)
        {
            minFreq = low;
            maxFreq = high;
            channelMinFreq[selected] = low;
            channelMaxFreq[selected] = high;
        }
        else if (parametersShow ({ minFreq, maxFreq }, low, high))
        {
            awaitingParamSync = false;
        }
    }
    else if (noRangeInForce (selection) && setSinceRestore (low, high))
    {
        // A range set since a restore, before any follow, stands: the output selected now takes it,
        // and nothing is pushed over it.
        minFreq = low;
        maxFreq = high;
        awaitingParamSync = false;
        push = Push::withdraw;
    }
    else
    {
        // Right after a restore, the parameters usually show the selected output's range already:
        // pushing it again would reach the host as an edit of a session it has just loaded. While
        // the message thread writes a range to them, though, what they show is about to change, and
        // the range goes to them all the same, to land after that write.
        minFreq = channelMinFreq[selected].load();
        maxFreq = channelMaxFreq[selected].load();
        // Example: the newly selected output stores 100–8000 Hz and the parameters show
        // 100.2–8000. Both bounds lie within half a step, so nothing is awaited and the result is
        // Push::withdraw, unless the message thread is writing.
        awaitingParamSync = writingToParameters || ! parametersShow ({ minFreq, maxFreq }, low, high);
        push = awaitingParamSync ? Push::rangeInForce : Push::withdraw;
    }

    // A reversed pair from the parameters, say 5000 and 200, becomes 200–5000, both in force and
    // in the per-output slots.
    const auto inForce = ordered (minFreq, maxFreq);
    minFreq = inForce.low;
    maxFreq = inForce.high;
    if (selection.group)
        storeInForce (0, selection.numOutputs - 1);
    else
        storeInForce (selected, selected);
    followedOutput = selected;
    // Any follow ends the window in which a restore's shown range counts, so setSinceRestore() is
    // false from here until the next restored().
    restoredLow = restoredHigh = std::numeric_limits<float>::quiet_NaN();
    return push;
}

void CorrectionRanges::restored (Range shown) noexcept
{
    const auto inOrder = ordered (shown.low, shown.high);
    restoredLow = inOrder.low;
    restoredHigh = inOrder.high;
    followedOutput = -1;
    awaitingParamSync = false;
}

bool CorrectionRanges::setSinceRestore (float low, float high) const noexcept
{
    const Range shown { restoredLow, restoredHigh };
    // NaN bounds fail isfinite, so with no restore pending this is false.
    return std::isfinite (shown.low) && std::isfinite (shown.high) && ! parametersShow (shown, low, high);
}

bool CorrectionRanges::noRangeInForce (const Selection& selection) const noexcept { return ! isOutput (selection.previous); }

bool CorrectionRanges::waitsForTheBuses (const Selection& selection, float low, float high) const noexcept
{
    return noRangeInForce (selection) && selection.beyondOutputs && ! setSinceRestore (low, high);
}

CorrectionRanges::Range CorrectionRanges::rangeAfterFollow (const Selection& selection, int output, float low,
                                                            float high) const noexcept
{
    const int previous = selection.previous, selected = selection.selected;
    // The same split as follow(): in group mode every output present takes the range in force,
    // otherwise only the selected one does.
    const bool takesRangeInForce = selection.group ? output < selection.numOutputs : output == selected;
    if (takesRangeInForce)
    {
        if (selection.group || (previous == selected && ! awaitingParamSync))
            return ordered (low, high);
        if (previous == selected)
            return ordered (minFreq, maxFreq);
        if (noRangeInForce (selection) && setSinceRestore (low, high))
            return ordered (low, high);
        return ordered (channelMinFreq[selected], channelMaxFreq[selected]);
    }
    // follow() files the in-force range with the output it leaves, so that output gets minFreq and
    // maxFreq rather than its stored slot.
    if (output == previous && ! selection.group)
        return ordered (minFreq, maxFreq);
    if (! isOutput (output))
        return ordered (minFreq, maxFreq);
    return { channelMinFreq[output], channelMaxFreq[output] };
}

bool CorrectionRanges::tryTakeTurn() noexcept
{
    bool taken = false;
    // Succeeds only on a false-to-true swap. Acquire pairs with the release in giveTurnBack(), so
    // the new holder sees the ranges the last holder wrote.
    return turnTaken.compare_exchange_strong (taken, true, std::memory_order_acquire, std::memory_order_relaxed);
}

void CorrectionRanges::giveTurnBack() noexcept { turnTaken.store (false, std::memory_order_release); }

void CorrectionRanges::storeInForce (int first, int last) noexcept
{
    // Inclusive bounds: storeInForce (3, 3) writes one output.
    for (int c = first; c <= last; ++c)
    {
        channelMinFreq[c] = minFreq.load();
        channelMaxFreq[c] = maxFreq.load();
    }
}
} // namespace kelvane
