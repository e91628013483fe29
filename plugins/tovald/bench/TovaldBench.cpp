// Tovald's processor at its heaviest common set-up: 16 channels, RMS detection, 24 dB/oct key
// filter, 10 ms look-ahead, 48 kHz, 512-sample blocks.

#include "BenchCommon.h"
#include "EditorBench.h"
#include "PluginProcessor.h"
#include "ParameterAccess.h"

using vyk::test::setPlain;

namespace
{
void Tovald_16ch_RMS_24dB_LookAhead10ms (benchmark::State& state)
{
    constexpr int channels = 16, blockSize = 512;
    TovaldAudioProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::discreteChannels (channels));
    layout.outputBuses.add (juce::AudioChannelSet::discreteChannels (channels));
    if (! p.setBusesLayout (layout))
    {
        state.SkipWithError ("16-channel layout refused");
        return;
    }
    setPlain (p, "detectorMode", 1.0f);
    setPlain (p, "keySlope", 3.0f);
    setPlain (p, "lookAhead", 10.0f);
    setPlain (p, "lookAheadAttackLink", 1.0f);
    setPlain (p, "threshold", -30.0f);
    p.prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> source (channels, blockSize), buffer (channels, blockSize);
    juce::Random random (1);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < blockSize; ++i)
            source.setSample (c, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true); // a fresh block each time; the copy is counted too
        p.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    vyk::bench::reportRealTimeFraction (state, blockSize);
}
} // namespace

BENCHMARK (Tovald_16ch_RMS_24dB_LookAhead10ms);

// The editor: time to open it, and the message thread's CPU while it sits open with loud audio
// on all 16 channels, so that every meter moves at every tick.
static void Tovald_Editor (benchmark::State& state)
{
    TovaldAudioProcessor processor;
    processor.setPlayConfigDetails (16, 16, 48000.0, 512);
    if (processor.getTotalNumOutputChannels() != 16)
    {
        state.SkipWithError ("16-channel layout refused");
        return;
    }
    setPlain (processor, "threshold", -30.0f);
    processor.prepareToPlay (48000.0, 512);
    vyk::bench::measureEditor (state, processor, vyk::bench::fillLoudNoise, 20.0); // twenty rounds each way
}
BENCHMARK (Tovald_Editor)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
