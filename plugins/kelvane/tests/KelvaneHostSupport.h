#pragma once

// What Kelvane's host-level programs share: plain values as the host sets them, layouts, the
// editor's Start pressed as a user presses it, and what the host heard once a session was loaded.

#include "HostHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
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
// handing its Level to the host block after block, and then ends the run. With `bypassed`, through
// the host's bypass.
class QuietAudio : public vyk::test::RealTimeAudio
{
public:
    explicit QuietAudio (juce::AudioPluginInstance& plugin, bool bypassed = false)
        : RealTimeAudio (plugin, [] (juce::AudioBuffer<float>& b, int block) { fillNoise (b, 0.01f, block + 1); }, 512,
                         48000.0, bypassed)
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

// Whether what the host heard (the lines of HostNotices, in HostHarness.h) is no more than the session's
// values written back where an echo came: every line names a parameter of `sessionValues` (by name),
// and what the host heard of that parameter is its session value, each time inside a change gesture of
// its own (begin, the value, end). `wroteBack` tells whether the host heard any such write; the first
// other line goes to `other`.
inline bool heardOnly (const std::string& heard, const std::map<std::string, float>& sessionValues, bool& wroteBack,
                       std::string& other)
{
    enum class Step
    {
        outside,  // no gesture open
        begun,    // a gesture begun, its value still to come
        written,  // the session's value written inside it
    };
    std::map<std::string, Step> steps;
    std::istringstream lines (heard);
    for (std::string line; std::getline (lines, line);)
    {
        auto fits = [&] (const char* head, Step from, Step to, std::string& name) {
            if (line.rfind (head, 0) != 0)
                return false;
            name = line.substr (std::strlen (head));
            if (sessionValues.count (name) == 0 || steps[name] != from)
                return false;
            steps[name] = to;
            return true;
        };
        std::string name;
        if (fits ("gesture begin on ", Step::outside, Step::begun, name) || fits ("gesture end on ", Step::written, Step::outside, name))
            continue;
        const auto of = line.find (" of ");
        if (line.rfind ("value ", 0) == 0 && of != std::string::npos)
        {
            name = line.substr (of + 4);
            const auto session = sessionValues.find (name);
            if (session != sessionValues.end() && steps[name] == Step::begun
                && std::abs (std::stof (line.substr (6, of - 6)) - session->second) < 2.0e-6f)
            {
                steps[name] = Step::written;
                wroteBack = true;
                continue;
            }
        }
        other = line;
        return false;
    }
    for (const auto& [name, step] : steps)
        if (step != Step::outside)
        {
            other = "a gesture on " + name + " left open";
            return false;
        }
    return true;
}
} // namespace kelvane_host
