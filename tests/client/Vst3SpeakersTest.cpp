#include "Vst3SpeakerHelpers.h"

#include <gtest/gtest.h>

#include <bitset>
#include <cstdint>

namespace
{
constexpr std::uint64_t speakerBit (int index) { return std::uint64_t (1) << index; }

// The plug-in client builds its channel sets from the host's speaker arrangements with its own copy
// of the framework's helpers, changed only in how it finds a speaker's bit, so that the 64th speaker
// no longer negates the lowest 64-bit integer. Every speaker must map as the framework maps it.
TEST (Vst3ClientSpeakers, EverySpeakerMapsAsTheFrameworkMapsIt)
{
    const auto framework = vyk::test::frameworkSpeakerHelpers();
    const auto client = vyk::test::clientSpeakerHelpers();

    for (int index = 0; index < 64; ++index)
        for (const auto arrangement : { speakerBit (index), ~std::uint64_t (0) })
            EXPECT_EQ (client.channelType (arrangement, speakerBit (index)), framework.channelType (arrangement, speakerBit (index)))
                << "speaker " << index << " in arrangement " << std::hex << arrangement;

    // The 64th speaker is the last of the discrete channels that follow the named VST3 speakers.
    EXPECT_EQ (client.channelType (speakerBit (63), speakerBit (63)),
               juce::AudioChannelSet::ChannelType (juce::AudioChannelSet::discreteChannel0 + 36));
}

TEST (Vst3ClientSpeakers, ArrangementsLayOutAsTheFrameworkLaysThemOut)
{
    const auto framework = vyk::test::frameworkSpeakerHelpers();
    const auto client = vyk::test::clientSpeakerHelpers();

    const std::uint64_t arrangements[] = {
        ~std::uint64_t (0),                     // all 64 speakers
        0xffffffff00000000ull,                  // the upper half only, the 64th included
        speakerBit (63),
        speakerBit (19),                        // mono alone
        speakerBit (19) | speakerBit (2),       // mono beside a centre
        0x3ull,                                 // stereo
        0x3full,                                // 5.1
        0xffffull,                              // the first sixteen speakers
    };
    for (const auto arrangement : arrangements)
    {
        const auto order = client.speakerOrder (arrangement);
        EXPECT_EQ (order, framework.speakerOrder (arrangement)) << std::hex << arrangement;
        EXPECT_EQ (order.size(), std::bitset<64> (arrangement).count()) << std::hex << arrangement;
    }
}
} // namespace
