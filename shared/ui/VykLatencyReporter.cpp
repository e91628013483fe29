/*
 * Lets any thread ask for a latency in samples while the report goes to the processor from the
 * timer. request() only stores an atomic, and each tick compares it with the last reported value
 * and calls setLatencySamples only when they differ.
 */
#include "VykLatencyReporter.h"

namespace vyk::ui
{
LatencyReporter::LatencyReporter (juce::AudioProcessor& processorToReport)
    : processor (processorToReport)
{
    // Both start at the processor's current latency, so no tick reports anything until a new
    // request arrives.
    requested.store (processor.getLatencySamples());
    reported.store (processor.getLatencySamples());
    startTimer (periodMs);
}

LatencyReporter::~LatencyReporter()
{
    stopTimer();
}

void LatencyReporter::request (int samples) noexcept
{
    // A negative request is stored as 0.
    requested.store (juce::jmax (0, samples), std::memory_order_relaxed);
}

void LatencyReporter::reportNow()
{
    const juce::ScopedLock lock (reportLock);
    const int latency = requested.load (std::memory_order_relaxed);
    reported.store (latency, std::memory_order_relaxed);
    processor.setLatencySamples (latency);
}

void LatencyReporter::timerCallback()
{
    if (requested.load (std::memory_order_relaxed) != reported.load (std::memory_order_relaxed))
        reportNow();
}
} // namespace vyk::ui
