#include "CorrectionRanges.h"

#include <cmath>

namespace kelvane
{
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
    if (previous >= 0 && previous < maxOutputs && previous != selected && ! selection.group)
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

    // A reversed range is the same range, kept in order.
    if (minFreq > maxFreq)
    {
        const float lower = maxFreq, upper = minFreq;
        minFreq = lower;
        maxFreq = upper;
    }
    if (selection.group)
        storeInForce (0, selection.numOutputs - 1);
    else
        storeInForce (selected, selected);
    return pushToParameters;
}

void CorrectionRanges::storeInForce (int first, int last) noexcept
{
    for (int c = first; c <= last; ++c)
    {
        channelMinFreq[c] = minFreq.load();
        channelMaxFreq[c] = maxFreq.load();
    }
}
} // namespace kelvane
