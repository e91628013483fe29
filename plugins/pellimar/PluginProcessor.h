#pragma once

#include "UpmixEngine.h"
#include "UpmixParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class PellimarAudioProcessor : public juce::AudioProcessor
{
public:
    PellimarAudioProcessor();
    ~PellimarAudioProcessor() override;

    const juce::String getName() const override { return "Pellimar"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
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

    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout() const;

    juce::AudioProcessorValueTreeState apvts;

    std::atomic<float>* outputFormatParam = nullptr;
    std::atomic<float>* detectThresholdDbParam = nullptr;
    std::atomic<float>* centerGainDbParam = nullptr;
    std::atomic<float>* surroundGainDbParam = nullptr;
    std::atomic<float>* lfeGainDbParam = nullptr;
    std::atomic<float>* widthPercentParam = nullptr;
    std::atomic<float>* centerDivergenceParam = nullptr;
    std::atomic<float>* surroundSteeringParam = nullptr;
    std::atomic<float>* lfeCrossoverHzParam = nullptr;
    std::atomic<float>* steeringCurveParam = nullptr;

    // Published once per block by the audio thread for the editor, which polls them without a lock.
    // Each value is read whole; a reading may mix two consecutive blocks.
    std::array<std::atomic<float>, 8> inputLevelDb;
    std::array<std::atomic<float>, 8> outputLevelDb;
    std::atomic<int> numInputChannels { 2 };
    std::atomic<int> numOutputChannels { 2 };

    // Whether the last block found only the first two inputs carrying signal, and whether it
    // up-mixed them, published as one value so that a reading never pairs one block's detection
    // with another block's up-mix.
    struct UpmixStatus
    {
        bool stereoOnlyDetected = false;
        bool upmixActive = false;
    };
    void publishStatus (UpmixStatus status) noexcept
    {
        upmixStatus.store ((status.stereoOnlyDetected ? 1 : 0) | (status.upmixActive ? 2 : 0), std::memory_order_relaxed);
    }
    UpmixStatus readStatus() const noexcept
    {
        const int bits = upmixStatus.load (std::memory_order_relaxed);
        return { (bits & 1) != 0, (bits & 2) != 0 };
    }

private:
    std::atomic<int> upmixStatus { 0 };

public:
    // The editor's UI-scale choice, 1 (100 %) to 6 (50 %). Written by the editor and by a state
    // restore, read when saving: each may run on its own thread.
    std::atomic<int> uiScaleChoice { 1 };

    // The processing state, for inspection.
    const pellimar::UpmixEngine& getEngine() const noexcept { return engine; }

private:
    void publish (const pellimar::UpmixEngine::Report& report) noexcept;

    pellimar::UpmixEngine engine;
    pellimar::ParameterSources sources;
    pellimar::UpmixEngine::Report report;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PellimarAudioProcessor)
};
