#pragma once

// The cost of an editor: how long it takes to open, and the message thread's CPU while it sits
// open with audio running, against the same with no editor. Under valgrind, a fixed schedule
// instead, whose instruction counts repeat (see countEditor). Needs a display (run under xvfb-run).

#include "BenchCommon.h"
#include "RealTimeAudio.h"
#include "WindowSystemEvents.h"

#include <juce_audio_processors/juce_audio_processors.h>

#if __has_include(<valgrind/valgrind.h>)
 #include <valgrind/valgrind.h>
 #define VYK_BENCH_KNOWS_VALGRIND 1
#else
 #define VYK_BENCH_KNOWS_VALGRIND 0
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string_view>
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

// Whether the editor cases run countEditor's fixed schedule in place of the timing measurement.
// Under valgrind they must. Its tools run the code tens of times slower than real time, so the
// audio thread, paced by the clock, falls behind and never sleeps; valgrind runs one thread at a
// time, and the message thread gets what the audio thread leaves it, as much as valgrind's
// scheduling and the machine's load allow. The timing measurement counts in spans of the clock,
// so how many ticks and paints fall in them, and what they draw, changes from run to run, and so
// does how long a run takes. bench/instructions-per-block.sh sets VYK_BENCH_FIXED_SCHEDULE too,
// so that the schedule holds in a build made before valgrind (and its header) was installed.
inline bool fixedEditorSchedule()
{
#if VYK_BENCH_KNOWS_VALGRIND
    if (RUNNING_ON_VALGRIND)
        return true;
#endif
    const char* set = std::getenv ("VYK_BENCH_FIXED_SCHEDULE");
    return set != nullptr && *set != '\0' && std::string_view (set) != "0";
}

// A timer of an editor, stopped and ticked by hand on the fixed schedule's clock.
struct HandTickedTimer
{
    juce::Timer* timer;
    int intervalMs;
    int dueMs;
};

// Stops every timer that runs in `root` or in a component within it (a component whose
// juce::Timer base is public: the editors' polls, the toolbar's), and returns them with their
// intervals. Called before the message loop runs again, none of them has ticked.
inline std::vector<HandTickedTimer> takeOverTimers (juce::Component& root)
{
    std::vector<HandTickedTimer> timers;
    std::function<void (juce::Component&)> visit = [&timers, &visit] (juce::Component& component) {
        if (auto* timer = dynamic_cast<juce::Timer*> (&component); timer != nullptr && timer->isTimerRunning())
        {
            timers.push_back ({ timer, timer->getTimerInterval(), timer->getTimerInterval() });
            timer->stopTimer();
        }
        for (auto* child : component.getChildren())
            visit (*child);
    };
    visit (root);
    return timers;
}

// Paints what the window has asked for, then takes the window system's answers (a new window's
// map and exposure, the completions of the paints), and again until there are none: the next
// paint is never held back by one still on its way to the screen, nor merged with it.
inline void paintUntilStill (juce::ComponentPeer& peer)
{
    for (int round = 0; round < 16; ++round)
    {
        peer.performAnyPendingRepaintsNow();
        if (takeWindowSystemEvents() == 0)
            return;
    }
}

// How much audio the fixed schedule plays with the editor open.
inline constexpr int fixedScheduleMs = 2000;

// The fixed schedule: the same instructions every time, for callgrind. All on the message thread,
// which never runs its message loop, with every request to the window system answered before the
// next (synchroniseWindowSystem). The editor opens (its timers and its components' stopped at
// once) and its first paints are made; then the schedule plays fixedScheduleMs of audio, a block
// of 512 samples at 48 kHz whenever its own clock of whole milliseconds reaches the block's start,
// with `fill` writing the input of block n as the audio thread would; it ticks each timer when
// this clock reaches its interval and paints the window after every millisecond with a tick. So
// the blocks, the readings and the paints are the same in every run. Other timers (a processor's,
// the window's own repaint timer) and posted messages do not run at all, and no other thread does
// either: the framework's timer thread is started from the message loop. The counters: blocks,
// ticks (timer callbacks) and timers (how many were ticked by hand).
inline void countEditor (benchmark::State& state, juce::AudioProcessor& processor,
                         const vyk::test::RealTimeAudio::Fill& fill)
{
    constexpr int blockSize = 512, sampleRate = 48000;
    const int channels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    buffer.clear(); // `fill` may read a channel before it writes it
    juce::MidiBuffer midi;
    int blocks = 0, ticks = 0;
    size_t timerCount = 0;
    synchroniseWindowSystem();
    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        auto timers = takeOverTimers (*editor);
        timerCount = timers.size();
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        auto& peer = *editor->getPeer();
        paintUntilStill (peer);
        for (int ms = 1; ms <= fixedScheduleMs; ++ms)
        {
            for (; (juce::int64) blocks * blockSize * 1000 < (juce::int64) ms * sampleRate; ++blocks)
            {
                fill (buffer, blocks);
                processor.processBlock (buffer, midi);
                midi.clear();
            }
            bool ticked = false;
            for (auto& t : timers)
                if (t.dueMs <= ms)
                {
                    t.timer->timerCallback();
                    t.dueMs += t.intervalMs;
                    ticked = true;
                    ++ticks;
                }
            if (ticked)
                paintUntilStill (peer);
        }
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }
    state.counters["blocks"] = blocks;
    state.counters["ticks"] = ticks;
    state.counters["timers"] = (double) timerCount;
}

// Reports (in its counters) openMs, the time to create and show the editor the first time in the
// process (fonts are loaded then), and reopenMs the second time; cpuIdle and cpuOpen, the message
// thread's CPU as a fraction of one core with audio running and no editor, then with the editor
// open; and cpuEditor, the editor's share. The two states alternate in rounds of about a second
// (`seconds` each way in all), so that a change in the machine's load falls on both alike, and
// cpuEditor is the median of the rounds' differences. The processor must be prepared. Under
// valgrind, countEditor's fixed schedule in place of all this.
inline void measureEditor (benchmark::State& state, juce::AudioProcessor& processor,
                           vyk::test::RealTimeAudio::Fill fill = fillLoudNoise, double seconds = 3.0)
{
    if (std::getenv ("DISPLAY") == nullptr)
    {
        state.SkipWithError ("needs a display (run under xvfb-run)");
        return;
    }
    if (fixedEditorSchedule())
    {
        countEditor (state, processor, fill);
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
