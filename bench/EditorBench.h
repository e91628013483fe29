#pragma once

// The cost of an editor: how long it takes to open, and the message thread's CPU while it sits
// open with audio running, against the same with no editor. Needs a display (run under xvfb-run).

#include "BenchCommon.h"
#include "RealTimeAudio.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace vyk::bench
{
// CPU time of the calling thread, in seconds.
inline double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1.0e-9 * (double) ts.tv_nsec;
}

// Loud noise on every channel.
inline void fillLoudNoise (juce::AudioBuffer<float>& buffer, int)
{
    static thread_local juce::Random random (7);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, 0.9f * (2.0f * random.nextFloat() - 1.0f));
}

// Reports (in its counters) openMs, the time to create and show the editor the first time in the
// process (fonts are loaded then), and reopenMs the second time; cpuIdle and cpuOpen, the message
// thread's CPU as a fraction of one core with audio running and no editor, then with the editor
// open; and cpuEditor, the editor's share. The two states alternate in rounds of about a second
// (`seconds` each way in all), so that a change in the machine's load falls on both alike, and
// cpuEditor is the median of the rounds' differences. The processor must be prepared.
inline void measureEditor (benchmark::State& state, juce::AudioProcessor& processor,
                           vyk::test::RealTimeAudio::Fill fill = fillLoudNoise, double seconds = 3.0)
{
    if (std::getenv ("DISPLAY") == nullptr)
    {
        state.SkipWithError ("needs a display (run under xvfb-run)");
        return;
    }
    auto* messages = juce::MessageManager::getInstance();
    vyk::test::RealTimeAudio audio (processor, std::move (fill));
    double openMs = 0.0, reopenMs = 0.0, idle = 0.0, open = 0.0, editorShare = 0.0;
    auto openEditor = [&processor] (double& ms) {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        ms = juce::Time::getMillisecondCounterHiRes() - start;
        return editor;
    };
    auto closeEditor = [&processor] (std::unique_ptr<juce::AudioProcessorEditor>& editor) {
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    };
    // The message thread's CPU over a window, as a fraction of one core.
    auto cpuOver = [messages] (double windowSeconds) {
        const auto t0 = threadCpuSeconds();
        messages->runDispatchLoopUntil ((int) (windowSeconds * 1000.0));
        return (threadCpuSeconds() - t0) / windowSeconds;
    };
    const int rounds = std::max (3, (int) std::lround (seconds));
    const double window = seconds / rounds;
    for (auto _ : state)
    {
        messages->runDispatchLoopUntil (300);
        auto editor = openEditor (openMs);
        messages->runDispatchLoopUntil (100);
        closeEditor (editor);
        messages->runDispatchLoopUntil (100);
        editor = openEditor (reopenMs);
        messages->runDispatchLoopUntil (100);
        closeEditor (editor);

        std::vector<double> differences;
        idle = open = 0.0;
        for (int round = 0; round < rounds; ++round)
        {
            messages->runDispatchLoopUntil (200);
            const double idleRound = cpuOver (window);
            double unused = 0.0;
            editor = openEditor (unused);
            messages->runDispatchLoopUntil (300); // first paints
            const double openRound = cpuOver (window);
            closeEditor (editor);
            idle += idleRound / rounds;
            open += openRound / rounds;
            differences.push_back (openRound - idleRound);
        }
        std::sort (differences.begin(), differences.end());
        const auto middle = differences.size() / 2;
        editorShare = differences.size() % 2 != 0 ? differences[middle]
                                                  : 0.5 * (differences[middle - 1] + differences[middle]);
    }
    state.counters["openMs"] = openMs;
    state.counters["reopenMs"] = reopenMs;
    state.counters["cpuIdle"] = idle;
    state.counters["cpuOpen"] = open;
    state.counters["cpuEditor"] = editorShare;
}
} // namespace vyk::bench
