#pragma once

// What the tests and the benchmarks reach inside the processor and its parts, beyond what the
// editor sees: every part is private to the processor, every part's state private to the part.

#include "PluginProcessor.h"

namespace kelvane
{
struct TestAccess
{
    using Processor = KelvaneCalibratorAudioProcessor;

    // The same noise on every run, so that results never depend on the clock.
    static void seed (PinkNoiseGenerator& g, juce::int64 value) { g.random.setSeed (value); }
    static void seedGenerator (Processor& p, juce::int64 value) { seed (p.generator, value); }
};
} // namespace kelvane
