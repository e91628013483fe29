#include "BenchCommon.h"
#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
// Sixteen channels of loud broadband noise, 10 ms look-ahead, 48 kHz, 512-sample blocks.
void Brisquel_SixteenChannelsLookAhead (benchmark::State& state)
{
    BrisquelAudioProcessor proc;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::discreteChannels (16));
    layout.outputBuses.add (juce::AudioChannelSet::discreteChannels (16));
    if (! proc.setBusesLayout (layout))
    {
        state.SkipWithError ("16-channel layout refused");
        return;
    }
    auto set = [&proc] (const char* id, float plain) {
        auto* p = proc.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    };
    set ("lookAheadEnabled", 1.0f);
    set ("lookAhead", 10.0f);
    proc.prepareToPlay (48000.0, 512);

    constexpr int block = 512;
    constexpr int blocks = 94;  // about one second of audio
    juce::AudioBuffer<float> source (16, block * blocks);
    juce::Random random (1);
    for (int c = 0; c < 16; ++c)
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample (c, i, 0.9f * (2.0f * random.nextFloat() - 1.0f));

    juce::AudioBuffer<float> buffer (16, block);
    juce::MidiBuffer midi;
    int k = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < 16; ++c)
            buffer.copyFrom (c, 0, source, c, k * block, block);
        proc.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        k = (k + 1) % blocks;
    }
    vyk::bench::reportRealTimeFraction (state, block);
}
} // namespace

BENCHMARK (Brisquel_SixteenChannelsLookAhead)->Unit (benchmark::kMicrosecond)->MinTime (2.0);
