#pragma once

// Kelvane's correction ranges: the band range a calibration run corrects. Each output keeps a range
// of its own; the range in force is the selected output's, or in group mode one range that every
// output present takes. The two range parameters show the range in force. When the selection moves
// to another output, that output's range comes into force and goes to the parameters, and what the
// parameters say is not taken until they show it.
//
// Threads: every range is a shared value, which the editor and the state block read while blocks
// run; a block follows the parameters with follow(). The state block writes the stored ranges while
// no block runs, or has the audio thread take them over.

#include "BandLayout.h"
#include "RelaxedAtomic.h"

namespace kelvane
{
struct CorrectionRanges
{
    template <typename T>
    using Shared = RelaxedAtomic<T>;

    // One block's selection: the output selected at the block before (-1 right after a restore, or
    // any other output outside 0..15: none), the output selected now (0..numOutputs - 1), group mode
    // and the main outputs present (1..16).
    struct Selection
    {
        int previous = -1;
        int selected = 0;
        bool group = false;
        int numOutputs = 1;
    };

    // Every output 20 Hz to 20 kHz.
    CorrectionRanges() noexcept;

    // Follows the range parameters' values `low` and `high` (Hz) for one block, and keeps the range
    // in force in order and stored with the outputs it belongs to. True when the range in force must
    // go to the range parameters: the selection moved to another output.
    bool follow (const Selection& selection, float low, float high) noexcept;

    Shared<float> minFreq { 20.0f };        // the range in force (Hz)
    Shared<float> maxFreq { 20000.0f };
    Shared<float> channelMinFreq[maxOutputs]; // the range stored per output
    Shared<float> channelMaxFreq[maxOutputs];
    bool awaitingParamSync = false;         // the range parameters have not yet taken a pushed range

private:
    void storeInForce (int first, int last) noexcept;
};
} // namespace kelvane
