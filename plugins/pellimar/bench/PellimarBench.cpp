#include "BenchCommon.h"
#include "EditorBench.h"
#include "PluginProcessor.h"

namespace
{
// Two inputs up-mixed into "7.1" on eight outputs at 48 kHz, 512-sample blocks: the full block
// processing of the plug-in, measurement and detection included.
void Pellimar_Upmix_2in_8out_71 (benchmark::State& state)
{
    constexpr int blockSize = 512;
    PellimarAudioProcessor processor;
    if (! processor.setBusesLayout ({ { juce::AudioChannelSet::stereo() }, { juce::AudioChannelSet::discreteChannels (8) } }))
        state.SkipWithError ("layout refused");
    processor.apvts.getParameter ("outputFormat")->setValueNotifyingHost (0.4f); // "7.1"
    processor.prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> source (2, blockSize * 16);
    juce::Random random (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample (ch, i, 0.3f * (2.0f * random.nextFloat() - 1.0f));

    juce::AudioBuffer<float> buffer (8, blockSize);
    juce::MidiBuffer midi;
    int offset = 0;
    auto nextBlock = [&] {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, source, ch, offset, blockSize);
        offset = (offset + blockSize) % source.getNumSamples();
        processor.processBlock (buffer, midi);
    };

    // Long enough for the detector to reach its verdict: every timed block is up-mixed.
    for (int b = 0; b < 8; ++b)
        nextBlock();

    for (auto _ : state)
    {
        nextBlock();
        benchmark::DoNotOptimize (buffer.getReadPointer (7));
    }
    if (! processor.readStatus().upmixActive)
        state.SkipWithError ("the block was not up-mixed");
    vyk::bench::reportRealTimeFraction (state, blockSize);
}
BENCHMARK (Pellimar_Upmix_2in_8out_71);
} // namespace

namespace
{
// The editor with two inputs up-mixed into "7.1" on eight outputs: its open time and the message
// thread's CPU while it polls the levels, against no editor.
void Pellimar_Editor (benchmark::State& state)
{
    PellimarAudioProcessor processor;
    if (! processor.setBusesLayout ({ { juce::AudioChannelSet::stereo() }, { juce::AudioChannelSet::discreteChannels (8) } }))
        state.SkipWithError ("layout refused");
    processor.apvts.getParameter ("outputFormat")->setValueNotifyingHost (0.4f); // "7.1"
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    // Ten rounds of a second each way: the difference sought is a fraction of a percent of one core.
    vyk::bench::measureEditor (state, processor, vyk::bench::fillLoudNoise, 10.0);
    if (! processor.readStatus().upmixActive)
        state.SkipWithError ("the audio was not up-mixed");
}
BENCHMARK (Pellimar_Editor)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
