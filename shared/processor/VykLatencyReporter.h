#pragma once

// Carries a processor's latency to the host without two threads ever writing it. Whichever thread
// works the latency out, the audio thread included, only asks for it: a lock-free store that
// allocates and posts nothing. The report itself (the framework's setLatencySamples, which tells
// the host and may post a message) is made on the host's calls from its message thread, at once
// (preparation, release, a state restore), or on the reporter's timer, on the message thread, within
// one period of the request.

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

namespace vyk::ui
{
class LatencyReporter : private juce::Timer
{
public:
    static constexpr int periodMs = 10;

    // `reportToHost` makes the report (the processor's setLatencySamples); `initialSamples` is the
    // latency the processor reports before any request.
    explicit LatencyReporter (std::function<void (int)> reportToHost, int initialSamples = 0);
    ~LatencyReporter() override;

    // Any thread, the audio thread included.
    void request (int samples) noexcept;
    int getRequested() const noexcept { return requested.load (std::memory_order_relaxed); }

    // Not the audio thread: reports the latency last asked for now.
    void reportNow();

private:
    void timerCallback() override;

    std::function<void (int)> report;
    std::atomic<int> requested { 0 };
    std::atomic<int> reported { 0 };
    // The host may call from its own thread while the timer runs on the message thread.
    juce::CriticalSection reportLock;

    JUCE_DECLARE_NON_COPYABLE (LatencyReporter)
};
} // namespace vyk::ui
