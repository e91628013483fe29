/*
 * Passes a processor's latency to a host callback: any thread stores the latency it wants in an
 * atomic, and reportNow, or the timer when that differs from the last reported value, calls the
 * callback under a lock and records what it reported.
 */
#include "VykLatencyReporter.h"

#include <utility>

namespace vyk::ui
{
LatencyReporter::LatencyReporter (std::function<void (int)> reportToHost, int initialSamples)
    : report (std::move (reportToHost))
{
    requested.store (initialSamples);
    reported.store (initialSamples);
    startTimer (periodMs);
}

LatencyReporter::~LatencyReporter()
{
    stopTimer();
}

void LatencyReporter::request (int samples) noexcept
{
    // Negative requests are stored as zero.
    requested.store (juce::jmax (0, samples), std::memory_order_relaxed);
}

void LatencyReporter::reportNow()
{
    // The lock keeps a host call and the timer from interleaving their store of reported and their
    // report.
    const juce::ScopedLock lock (reportLock);
    const int latency = requested.load (std::memory_order_relaxed);
    reported.store (latency, std::memory_order_relaxed);
    report (latency);
}

void LatencyReporter::timerCallback()
{
    if (requested.load (std::memory_order_relaxed) != reported.load (std::memory_order_relaxed))
        reportNow();
}
} // namespace vyk::ui
