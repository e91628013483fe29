#pragma once

#include "TovaldCompressor.h"

#include <processor/VykLatencyReporter.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class TovaldAudioProcessor : public juce::AudioProcessor,
                             public juce::AudioProcessorValueTreeState::Listener
{
public:
    TovaldAudioProcessor();
    ~TovaldAudioProcessor() override;

    const juce::String getName() const override { return "Tovald"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    juce::AudioProcessorValueTreeState apvts;

    // Gain reduction of each channel at the end of the last block, in dB as a positive number.
    // Written by the audio thread, read by the editor.
    std::array<std::atomic<float>, tovald::maxChannels> channelGainReductionDb;

    // The editor's UI-scale choice, 1 (100 %) to 6 (50 %).
    std::atomic<int> uiScaleChoiceId { 1 };

    const tovald::TovaldCompressor& getCompressor() const noexcept { return compressor; }

private:
    // Audio thread, or while no audio runs: copies the parameters, takes the look-ahead request
    // and designs the key filters.
    void updateDsp();
    // Any thread: turns the look-ahead parameters into a delay request and asks for the latency.
    void refreshLookAheadLatencyFromState();
    void clearMeters() noexcept;

    std::atomic<double> sampleRate { 0.0 };
    tovald::TovaldCompressor compressor;
    vyk::ui::LatencyReporter latency { [this] (int samples) { setLatencySamples (samples); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovaldAudioProcessor)
};
