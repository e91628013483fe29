/*
 * Runs the benchmarks with the GUI framework initialised; the window manager's atoms are created
 * first so that editor cases can open real windows.
 */
#include "WindowManagerAtoms.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

int main (int argc, char** argv)
{
    vyk::test::createWindowManagerAtoms(); // editor cases open real windows (run under xvfb-run)
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
