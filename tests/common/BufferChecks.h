#pragma once

// Checks on processed audio, shared by the in-process and the host-level tests.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace vyk::test
{
// True when every sample of every channel is a finite number.
inline bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;
    return true;
}
} // namespace vyk::test
