/*
 * Delays each channel through its own ring of samples. prepare sizes and zeroes the rings, reset
 * rewinds them, and process writes each input at the write index and reads the sample `delay`
 * behind it. The clean count per channel is passed with the delay to clearRingGap before each
 * block is read.
 */
#include "BypassDelayLine.h"

#include <algorithm>
#include <cmath>

namespace brisquel
{
void BypassDelayLine::prepare (int newCapacity)
{
    capacity = std::max (newCapacity, 1);
    for (auto& ring : bypassRing)
        ring.assign ((size_t) capacity, 0.0f);
    bypassWriteIndex.fill (0);
    // prepare zeroes the whole ring, so all of it counts as clean. reset leaves old samples in
    // place and sets clean to zero instead.
    clean.fill (capacity);
}

void BypassDelayLine::reset() noexcept
{
    bypassWriteIndex.fill (0);
    clean.fill (0);
}

bool BypassDelayLine::process (int channel, float* data, int numSamples, int delay) noexcept
{
    if (channel < 0 || channel >= maxChannels || data == nullptr || numSamples <= 0)
        return true;

    auto& ring = bypassRing[(size_t) channel];
    if (ring.empty())
    {
        std::fill (data, data + numSamples, 0.0f);
        return true;
    }

    const int size = (int) ring.size();
    int w = std::clamp (bypassWriteIndex[(size_t) channel], 0, size - 1);
    // A delay beyond the ring is clamped: with 4800 samples, a delay of 6000 reads 4799 behind.
    const int d = std::clamp (delay, 0, size - 1);
    float* line = ring.data();
    clearRingGap (line, size, w, clean[(size_t) channel], d);

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = data[i];
        if (! std::isfinite (x))
            return false;
        line[w] = x;
        int r = w - d;
        if (r < 0)
            r += size;
        const float y = line[r];
        if (! std::isfinite (y))
            return false;
        data[i] = y;
        if (++w >= size)
            w = 0;
    }

    bypassWriteIndex[(size_t) channel] = w;
    // The sum is taken in long long so that the clean count cannot overflow int before it is
    // capped at the ring size.
    clean[(size_t) channel] = (int) std::min ((long long) clean[(size_t) channel] + numSamples, (long long) size);
    return true;
}
} // namespace brisquel
