#include "BenchCommon.h"
#include "EditorBench.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

namespace
{
bool useSixteenChannels (BrisquelAudioProcessor& processor)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::discreteChannels (16));
    layout.outputBuses.add (juce::AudioChannelSet::discreteChannels (16));
    return processor.setBusesLayout (layout);
}

// The editor: time to open it, and the message thread's CPU while it sits open with sixteen
// channels of loud noise running (every meter moving).
void Brisquel_Editor (benchmark::State& state)
{
    BrisquelAudioProcessor processor;
    if (! useSixteenChannels (processor))
    {
        state.SkipWithError ("16-channel layout refused");
        return;
    }
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    vyk::bench::measureEditor (state, processor, vyk::bench::fillLoudNoise, 10.0);
}

// One meter frame with all 160 readings moved, painted as the window does it (the strip's changed
// area cleared, then the editor painted within it). "rt" is the share of one core this costs at
// the strip's rate of new readings (every other 16 ms poll).
void Brisquel_MeterStripFrame (benchmark::State& state)
{
    BrisquelAudioProcessor processor;
    if (! useSixteenChannels (processor))
    {
        state.SkipWithError ("16-channel layout refused");
        return;
    }
    BrisquelAudioProcessorEditor editor (processor);
    BandLayerMeterStrip* strip = nullptr;
    for (auto* child : editor.getChildren())
        if (auto* s = dynamic_cast<BandLayerMeterStrip*> (child))
            strip = s;
    if (strip == nullptr)
    {
        state.SkipWithError ("no meter strip");
        return;
    }

    juce::Image window (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    {
        juce::Graphics g (window);
        editor.paintEntireComponent (g, false);
    }
    juce::Random random (1);
    for (auto _ : state)
    {
        for (auto& band : processor.bandGainReductionDb)
            for (auto& reading : band)
                reading.store (15.0f + 20.0f * random.nextFloat());
        auto area = strip->refresh();
        if (area.isEmpty())
            area = strip->refresh();
        area.offsetAll (strip->getX(), strip->getY());
        for (auto& r : area)
            window.clear (r);
        juce::Graphics g (window);
        g.reduceClipRegion (area);
        editor.paintEntireComponent (g, false);
    }
    vyk::bench::reportRealTimeFraction (state, 1.0, 1000.0 / 32.0);
}
} // namespace

BENCHMARK (Brisquel_Editor)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (Brisquel_MeterStripFrame)->Unit (benchmark::kMicrosecond);
