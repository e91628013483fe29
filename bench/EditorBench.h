#pragma once

// The cost of an editor: how long it takes to open, and the message thread's CPU while it sits
// open with audio running, against the same with no editor. Needs a display (run under xvfb-run).

#include "BenchCommon.h"
#include "RealTimeAudio.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>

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
// process (fonts are loaded then), and reopenMs the second time; cpuIdle and cpuOpen,
// the message thread's CPU as a fraction of one core with audio running and no editor, then with
// the editor open; and cpuEditor, their difference. The processor must be prepared.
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
    double openMs = 0.0, reopenMs = 0.0, idle = 0.0, open = 0.0;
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
    for (auto _ : state)
    {
        messages->runDispatchLoopUntil (300);
        auto t0 = threadCpuSeconds();
        messages->runDispatchLoopUntil ((int) (seconds * 1000.0));
        idle = (threadCpuSeconds() - t0) / seconds;

        auto editor = openEditor (openMs);

        messages->runDispatchLoopUntil (300); // first paints
        t0 = threadCpuSeconds();
        messages->runDispatchLoopUntil ((int) (seconds * 1000.0));
        open = (threadCpuSeconds() - t0) / seconds;

        closeEditor (editor);

        messages->runDispatchLoopUntil (100);
        editor = openEditor (reopenMs);
        messages->runDispatchLoopUntil (100);
        closeEditor (editor);
    }
    state.counters["openMs"] = openMs;
    state.counters["reopenMs"] = reopenMs;
    state.counters["cpuIdle"] = idle;
    state.counters["cpuOpen"] = open;
    state.counters["cpuEditor"] = open - idle;
}
} // namespace vyk::bench
