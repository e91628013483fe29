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

    // The parameters as the signal path reads them, any thread: a value that is not a number reads
    // as the parameter's default, a choice as its index.
    tovald::Settings readSettings() const noexcept;
    bool readLookAheadOn() const noexcept;
    float readLookAheadMilliseconds() const noexcept;

private:
    // Each parameter's raw value, looked up once.
    struct RawValues
    {
        const std::atomic<float>* threshold = nullptr;
        const std::atomic<float>* knee = nullptr;
        const std::atomic<float>* ratio = nullptr;
        const std::atomic<float>* attack = nullptr;
        const std::atomic<float>* hold = nullptr;
        const std::atomic<float>* release = nullptr;
        const std::atomic<float>* makeup = nullptr;
        const std::atomic<float>* keyHighPass = nullptr;
        const std::atomic<float>* linkPercent = nullptr;
        const std::atomic<float>* attackMode = nullptr;
        const std::atomic<float>* releaseMode = nullptr;
        const std::atomic<float>* detectorMode = nullptr;
        const std::atomic<float>* keySlope = nullptr;
        const std::atomic<float>* listenKey = nullptr;
        const std::atomic<float>* lookAhead = nullptr;
        const std::atomic<float>* lookAheadAttackLink = nullptr;
    };

    // Audio thread, or while no audio runs: copies the parameters, takes the look-ahead request
    // and designs the key filters.
    void updateDsp();
    // Any thread: turns the look-ahead parameters into a delay request and asks for the latency.
    void refreshLookAheadLatencyFromState();
    void clearMeters() noexcept;

    RawValues raw;
    // What each parameter reads as when its raw value is not a number: its default.
    tovald::Settings defaults;
    float lookAheadDefault = 0.0f;
    bool lookAheadOnDefault = false;

    std::atomic<double> sampleRate { 0.0 };
    tovald::TovaldCompressor compressor;
    vyk::ui::LatencyReporter latency { [this] (int samples) { setLatencySamples (samples); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovaldAudioProcessor)
};
