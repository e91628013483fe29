#pragma once

#include "MultibandDynamics.h"

#include <array>
#include <vector>

namespace brisquel
{
// The dry path used while the host bypasses the effect: every channel delayed by the latency the
// processor reports, so that the host's latency compensation stays aligned.
class BypassDelayLine
{
public:
    // One ring of `capacity` samples per channel. Allocates; not for the audio thread.
    void prepare (int capacity);

    // Restarts every channel at position 0 with silence behind it (cleared lazily: only the span a
    // read reaches is zeroed, when it is first read).
    void reset() noexcept;

    int getCapacity() const noexcept { return capacity; }

    // Replaces `numSamples` samples of one channel with the same channel `delay` samples earlier.
    // Returns false, leaving the rest of the channel untouched, at the first input or delayed sample
    // that is not finite. A channel without a ring (not prepared) is silenced.
    bool process (int channel, float* data, int numSamples, int delay) noexcept;

private:
    int capacity = 1;
    std::array<std::vector<float>, maxChannels> bypassRing;
    std::array<int, maxChannels> bypassWriteIndex {};
    std::array<int, maxChannels> clean {};
};
} // namespace brisquel
