#pragma once

// Shared by the products' benchmarks: every case processes audio at 48 kHz and reports its cost
// as a fraction of real time ("rt" counter: CPU seconds per second of audio).

#include <benchmark/benchmark.h>

namespace vyk::bench
{
inline void reportRealTimeFraction (benchmark::State& state, double samplesPerIteration, double sampleRate = 48000.0)
{
    // kAvgIterations | kInvert would give a rate; what we want is seconds of CPU per second of audio.
    state.counters["rt"] = benchmark::Counter (samplesPerIteration / sampleRate,
                                               benchmark::Counter::kIsIterationInvariantRate
                                                   | benchmark::Counter::kInvert);
}
} // namespace vyk::bench
