#include "BenchCommon.h"

#include "PluginProcessor.h"

namespace
{
// The whole processor as a host drives it: 64 channels, 48 kHz, 512-sample blocks.
void Zandrel64Channels (benchmark::State& state)
{
    const bool rms = state.range (0) != 0;
    ZandrelAudioProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::discreteChannels (64));
    layout.outputBuses.add (juce::AudioChannelSet::discreteChannels (64));
    if (! processor.setBusesLayout (layout))
    {
        state.SkipWithError ("64-channel layout refused");
        return;
    }
    auto* mode = processor.apvts.getParameter ("detectorMode");
    mode->setValueNotifyingHost (rms ? 1.0f : 0.0f);
    processor.prepareToPlay (48000.0, 512);

    // Speech-like: a few loud channels, the rest at assorted lower levels.
    constexpr int block = 512;
    juce::AudioBuffer<float> source (64, 48000);
    juce::Random random (1);
    for (int c = 0; c < 64; ++c)
    {
        const float level = c % 16 == 0 ? 0.5f : 0.5f * std::pow (10.0f, -(float) (c % 7) * 4.0f / 20.0f);
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample (c, i, level * (2.0f * random.nextFloat() - 1.0f));
    }

    juce::AudioBuffer<float> buffer (64, block);
    juce::MidiBuffer midi;
    int pos = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < 64; ++c)
            buffer.copyFrom (c, 0, source, c, pos, block);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        pos = (pos + block) % (source.getNumSamples() - block);
    }
    vyk::bench::reportRealTimeFraction (state, block);
}
} // namespace

BENCHMARK (Zandrel64Channels)->ArgName ("rms")->Arg (1)->Arg (0);
