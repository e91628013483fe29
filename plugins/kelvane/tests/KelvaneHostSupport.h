#pragma once

// What Kelvane's host-level programs share: plain values as the host sets them, layouts, and the
// editor's Start pressed as a user presses it.

#include "HostHarness.h"

#include <gtest/gtest.h>

namespace kelvane_host
{
using namespace vyk::host;

constexpr double rate = 48000.0;

// A float parameter's range as the product declares it, to turn plain values into what the host sets.
inline float normalisedOf (float start, float end, float step, float skew, float plain)
{
    return juce::NormalisableRange<float> (start, end, step, skew).convertTo0to1 (plain);
}

inline float correctionFreqNormalised (float hz) { return normalisedOf (20.0f, 20000.0f, 1.0f, 0.25f, hz); }
inline float noiseLevelNormalised (float db) { return normalisedOf (-90.0f, 0.0f, 0.1f, 1.0f, db); }
inline float integrationNormalised (float seconds) { return normalisedOf (0.1f, 60.0f, 0.1f, 0.35f, seconds); }

// Main input and output of `mainChannels`, and a sidechain of `sidechainChannels` (0 = off).
inline juce::AudioProcessor::BusesLayout layoutOf (int mainChannels, int sidechainChannels)
{
    return makeLayout (mainChannels, mainChannels, sidechainChannels);
}

// Opens the editor, clicks Start as a user does and closes the editor again.
inline void pressStartInTheEditor (juce::AudioPluginInstance& plugin)
{
    openAndCloseEditor (plugin, 300, [&] (juce::AudioProcessorEditor& editor) {
        EXPECT_TRUE (clickInPluginEditor (editor, { 1450, 962 }, { 1326, 188 })) << "no window of the plug-in's editor";
        runMessageLoop (100);
    });
}
} // namespace kelvane_host
