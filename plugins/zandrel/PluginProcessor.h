/*
 * Declares the processor and what it shares with the editor: the parameter tree that the editor's
 * controls attach to, and grDbForUi, which the audio thread fills with each channel's gain
 * reduction every block. Raw pointers into the tree serve the audio thread, and the mixer holds
 * the per-channel states that prepareToPlay resets. There is a single unnamed program, so every
 * setting lives in the tree.
 */
#pragma once

#include "AutoMixer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class ZandrelAudioProcessor : public juce::AudioProcessor
{
public:
    ZandrelAudioProcessor();
    ~ZandrelAudioProcessor() override;

    const juce::String getName() const override { return "Zandrel"; }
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

    // One fixed program: all state goes through getStateInformation and setStateInformation.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // "weight01" for channel index 0 up to "weight64" for 63.
    static juce::String makeWeightParamId (int channelIndex);
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Public so the editor can attach its controls; the constructor builds it from
    // createParameterLayout.
    juce::AudioProcessorValueTreeState apvts;

    // Gain reduction of each channel in dB (positive = attenuation) at the end of the last block.
    // Written by the audio thread, read by the editor; relaxed on both sides.
    std::array<std::atomic<float>, zandrel::maxChannels> grDbForUi;

    // The rate prepareToPlay kept, or 48000 before its first call.
    double getProcessingSampleRate() const noexcept { return sampleRate; }
    const zandrel::AutoMixer& getMixer() const noexcept { return mixer; }

private:
    zandrel::BlockSettings readSettings (int count) const noexcept;

    // Filled by the constructor from apvts and valid for as long as apvts, a member of this
    // object, exists.
    std::array<std::atomic<float>*, zandrel::maxChannels> weightParam {};
    std::atomic<float>* toleranceDbParam = nullptr;
    std::atomic<float>* grMaxDbParam = nullptr;
    std::atomic<float>* detectorModeParam = nullptr;
    std::atomic<float>* attackMsParam = nullptr;
    std::atomic<float>* holdMsParam = nullptr;
    std::atomic<float>* releaseMsParam = nullptr;

    zandrel::AutoMixer mixer;   // per-channel detector, attenuation and hold states
    double sampleRate = 48000.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZandrelAudioProcessor)
};
