#pragma once

// What Kelvane's host-level programs share: plain values as the host sets them, layouts, the
// editor's Start pressed as a user presses it, and what the host heard once a session was loaded.

#include "HostHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>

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

// Blocks of quiet noise on every input, the measurement input included, on a thread of its own at the
// pace of real time, as BackgroundAudio plays (HostHarness.h). Its level lies so far below the top of
// the automatic target that a run's ramp never finds its target: it rises for its whole length,
// handing its Level to the host block after block, and then ends the run.
class QuietAudio : public vyk::test::RealTimeAudio
{
public:
    explicit QuietAudio (juce::AudioPluginInstance& plugin)
        : RealTimeAudio (plugin, [] (juce::AudioBuffer<float>& b, int block) { fillNoise (b, 0.01f, block + 1); })
    {
    }
};

// Opens the editor, clicks Start as a user does and closes the editor again.
inline void pressStartInTheEditor (juce::AudioPluginInstance& plugin)
{
    openAndCloseEditor (plugin, 300, [&] (juce::AudioProcessorEditor& editor) {
        EXPECT_TRUE (clickInPluginEditor (editor, { 1450, 962 }, { 1326, 188 })) << "no window of the plug-in's editor";
        runMessageLoop (100);
    });
}

// Whether what the host heard (the lines of HostNotices, in HostHarness.h) holds gestures, and whether
// every value in it is the one `expected` gives for that parameter's name; the first other line goes
// to `other`.
inline bool heardOnly (const std::string& heard, const std::map<std::string, float>& expected, bool& gestures,
                       std::string& other)
{
    std::istringstream lines (heard);
    for (std::string line; std::getline (lines, line);)
    {
        if (line.rfind ("gesture ", 0) == 0)
        {
            gestures = true;
            continue;
        }
        const auto of = line.find (" of ");
        if (line.rfind ("value ", 0) == 0 && of != std::string::npos)
        {
            const auto known = expected.find (line.substr (of + 4));
            if (known != expected.end() && std::abs (std::stof (line.substr (6, of - 6)) - known->second) < 2.0e-6f)
                continue;
        }
        other = line;
        return false;
    }
    return true;
}
} // namespace kelvane_host
