#pragma once

// What an in-process test needs to follow a processor's latency reports: which threads made them,
// and a wait for a report to arrive through the message loop (where processors make them).

#include <juce_audio_processors/juce_audio_processors.h>

#include <mutex>
#include <vector>

namespace vyk::test
{
// Records the thread of every latency report the processor makes while the watch lives.
class LatencyReportWatch : private juce::AudioProcessorListener
{
public:
    explicit LatencyReportWatch (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~LatencyReportWatch() override { processor.removeListener (this); }

    // How many reports came from the given thread.
    int reportsFrom (juce::Thread::ThreadID thread) const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        int n = 0;
        for (auto t : threads)
            n += t == thread ? 1 : 0;
        return n;
    }

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (! details.latencyChanged)
            return;
        const std::lock_guard<std::mutex> lock (mutex);
        threads.push_back (juce::Thread::getCurrentThreadId());
    }

    juce::AudioProcessor& processor;
    mutable std::mutex mutex;
    std::vector<juce::Thread::ThreadID> threads;
};

// Runs the message loop until the processor reports `expected` or a few seconds have passed;
// returns whether it did.
inline bool latencyArrives (const juce::AudioProcessor& p, int expected)
{
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    while (p.getLatencySamples() != expected && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return p.getLatencySamples() == expected;
}
} // namespace vyk::test
