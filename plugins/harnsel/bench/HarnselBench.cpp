#include "BenchCommon.h"
#include "EditorBench.h"
#include "PluginProcessor.h"

#include <cmath>

// Stereo, 48 kHz, 512-sample blocks, with the beam and the crossover moving all the time.
static void Harnsel_Stereo_MovingParameters (benchmark::State& state)
{
    constexpr int block = 512;
    HarnselAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, block);
    processor.prepareToPlay (48000.0, block);
    auto* crossover = processor.apvts.getParameter ("crossoverHz");
    auto* beam = processor.apvts.getParameter ("beamKiller");

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    juce::Random random (1);
    int blockIndex = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);
        // A slow sweep of both controls, as an automated session would do.
        const float phase = (float) (blockIndex++ % 200) / 200.0f;
        crossover->setValueNotifyingHost (0.5f + 0.5f * std::sin (6.2831853f * phase));
        beam->setValueNotifyingHost (0.5f + 0.5f * std::cos (6.2831853f * phase));
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    vyk::bench::reportRealTimeFraction (state, block);
}
BENCHMARK (Harnsel_Stereo_MovingParameters);

// The editor: time to open it, and the message thread's CPU while it sits open with audio running.
static void Harnsel_Editor (benchmark::State& state)
{
    HarnselAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    vyk::bench::measureEditor (state, processor);
}
BENCHMARK (Harnsel_Editor)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
