#include "CorrectionRanges.h"

#include <algorithm>
#include <cmath>

namespace kelvane
{
namespace
{
// A reversed range is the same range, kept in order.
CorrectionRanges::Range ordered (float low, float high) noexcept
{
    return { std::min (low, high), std::max (low, high) };
}

bool isOutput (int channel) noexcept { return channel >= 0 && channel < maxOutputs; }
} // namespace

CorrectionRanges::CorrectionRanges() noexcept
{
    for (int c = 0; c < maxOutputs; ++c)
    {
        channelMinFreq[c] = 20.0f;
        channelMaxFreq[c] = 20000.0f;
    }
}

bool CorrectionRanges::follow (const Selection& selection, float low, float high) noexcept
{
    const int previous = selection.previous, selected = selection.selected;

    // An output the selection leaves keeps the range it had.
    if (isOutput (previous) && previous != selected && ! selection.group)
    {
        channelMinFreq[previous] = minFreq.load();
        channelMaxFreq[previous] = maxFreq.load();
    }

    bool pushToParameters = false;
    if (selection.group)
    {
        awaitingParamSync = false;
        minFreq = low;
        maxFreq = high;
    }
    else if (previous == selected)
    {
        if (! awaitingParamSync)
        {
            minFreq = low;
            maxFreq = high;
            channelMinFreq[selected] = low;
            channelMaxFreq[selected] = high;
        }
        else if (std::abs (low - minFreq) <= 0.01f && std::abs (high - maxFreq) <= 0.01f)
        {
            awaitingParamSync = false;
        }
    }
    else
    {
        minFreq = channelMinFreq[selected].load();
        maxFreq = channelMaxFreq[selected].load();
        awaitingParamSync = true;
        pushToParameters = true;
    }

    const auto inForce = ordered (minFreq, maxFreq);
    minFreq = inForce.low;
    maxFreq = inForce.high;
    if (selection.group)
        storeInForce (0, selection.numOutputs - 1);
    else
        storeInForce (selected, selected);
    followedOutput = selected;
    return pushToParameters;
}

CorrectionRanges::Range CorrectionRanges::rangeAfterFollow (const Selection& selection, int output, float low,
                                                            float high) const noexcept
{
    const int previous = selection.previous, selected = selection.selected;
    const bool takesRangeInForce = selection.group ? output < selection.numOutputs : output == selected;
    if (takesRangeInForce)
    {
        if (selection.group || (previous == selected && ! awaitingParamSync))
            return ordered (low, high);
        if (previous == selected)
            return ordered (minFreq, maxFreq);
        return ordered (channelMinFreq[selected], channelMaxFreq[selected]);
    }
    if (output == previous && ! selection.group)
        return ordered (minFreq, maxFreq);
    if (! isOutput (output))
        return ordered (minFreq, maxFreq);
    return { channelMinFreq[output], channelMaxFreq[output] };
}

bool CorrectionRanges::tryTakeTurn() noexcept
{
    bool taken = false;
    return turnTaken.compare_exchange_strong (taken, true, std::memory_order_acquire, std::memory_order_relaxed);
}

void CorrectionRanges::giveTurnBack() noexcept { turnTaken.store (false, std::memory_order_release); }

void CorrectionRanges::storeInForce (int first, int last) noexcept
{
    for (int c = first; c <= last; ++c)
    {
        channelMinFreq[c] = minFreq.load();
        channelMaxFreq[c] = maxFreq.load();
    }
}
} // namespace kelvane
