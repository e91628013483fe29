#include "BenchCommon.h"
#include "PluginProcessor.h"
#include "ParameterAccess.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace
{
// CPU time of the calling thread in seconds: unlike the wall clock, it does not count the time the
// thread waits while other work has the core.
double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// Loud broadband noise on every channel, 10 ms look-ahead, 48 kHz, 512-sample blocks, about one
// second of it played over and over. Reports the average cost ("rt") or, with `worstBlock`, the
// costliest single block as a fraction of its duration ("worst"): then the programme starts from a
// fresh preparation on every pass, and each of its blocks is taken at its cheapest pass, so that
// what the block itself costs is measured and not a moment when the core was busy elsewhere.
void runLoudNoise (benchmark::State& state, int numChannels, bool worstBlock)
{
    BrisquelAudioProcessor proc;
    juce::AudioProcessor::BusesLayout layout;
    const auto set = numChannels == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::discreteChannels (numChannels);
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! proc.setBusesLayout (layout))
    {
        state.SkipWithError ("layout refused");
        return;
    }
    vyk::test::setPlain (proc, "lookAheadEnabled", 1.0f);
    vyk::test::setPlain (proc, "lookAhead", 10.0f);

    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr int blocks = 94;  // about one second of audio
    proc.prepareToPlay (rate, block);

    juce::AudioBuffer<float> source (numChannels, block * blocks);
    juce::Random random (1);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample (c, i, 0.9f * (2.0f * random.nextFloat() - 1.0f));

    juce::AudioBuffer<float> buffer (numChannels, block);
    juce::MidiBuffer midi;
    std::vector<double> cheapest ((size_t) blocks, 1.0e9);
    int k = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < numChannels; ++c)
            buffer.copyFrom (c, 0, source, c, k * block, block);
        if (worstBlock)
        {
            const double start = threadSeconds();
            proc.processBlock (buffer, midi);
            cheapest[(size_t) k] = std::min (cheapest[(size_t) k], threadSeconds() - start);
        }
        else
        {
            proc.processBlock (buffer, midi);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        if (++k == blocks)
        {
            k = 0;
            if (worstBlock)
                proc.prepareToPlay (rate, block);
        }
    }
    state.SetLabel (brisquel::kernels::instructionSet());
    if (! worstBlock)
        vyk::bench::reportRealTimeFraction (state, block);
    else if (state.iterations() >= blocks)
        state.counters["worst"] = *std::max_element (cheapest.begin(), cheapest.end()) / ((double) block / rate);
}

void Brisquel_SixteenChannelsLookAhead (benchmark::State& state) { runLoudNoise (state, 16, false); }
void Brisquel_StereoLookAhead (benchmark::State& state) { runLoudNoise (state, 2, false); }
void Brisquel_SixteenChannelsLookAhead_WorstBlock (benchmark::State& state) { runLoudNoise (state, 16, true); }
} // namespace

BENCHMARK (Brisquel_SixteenChannelsLookAhead)->Unit (benchmark::kMicrosecond)->MinTime (2.0);
BENCHMARK (Brisquel_StereoLookAhead)->Unit (benchmark::kMicrosecond)->MinTime (2.0);
BENCHMARK (Brisquel_SixteenChannelsLookAhead_WorstBlock)->Unit (benchmark::kMicrosecond)->MinTime (2.0);
