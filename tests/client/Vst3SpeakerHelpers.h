#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

// The speaker helpers of the framework's VST3 layer, as the framework builds them and as the
// plug-in client's patched copy builds them, each from its own translation unit.
namespace vyk::test
{
struct SpeakerHelpers
{
    // The channel type of one speaker bit within an arrangement.
    juce::AudioChannelSet::ChannelType (*channelType) (std::uint64_t arrangement, std::uint64_t speaker);
    // The channel types of an arrangement, in the order the client lays its channels out.
    std::vector<juce::AudioChannelSet::ChannelType> (*speakerOrder) (std::uint64_t arrangement);
};

SpeakerHelpers frameworkSpeakerHelpers();
SpeakerHelpers clientSpeakerHelpers();
} // namespace vyk::test
