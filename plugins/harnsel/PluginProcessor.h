/*
 * Declares the stereo processor. apvts holds the two parameters and is public, so the editor,
 * tests and bench use it directly. uiScaleChoiceId carries the editor's scale choice through
 * saves. The private lowBand does the DSP, fed on each block by readSettings. It takes and makes
 * no MIDI, reports no tail and has one program with no name.
 */
#pragma once

#include "LowBandProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class HarnselAudioProcessor : public juce::AudioProcessor
{
public:
    HarnselAudioProcessor();
    ~HarnselAudioProcessor() override;

    const juce::String getName() const override { return "Harnsel"; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    // One program that cannot be switched or renamed; the setters do nothing.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Built in the constructor's initializer list, before the body fills the raw parameter
    // pointers from it.
    juce::AudioProcessorValueTreeState apvts;

    // The editor's UI-scale choice, 1 (100 %) to 6 (50 %). Written by the editor and by a state
    // restore, read when saving: any of them may run on its own thread.
    std::atomic<int> uiScaleChoiceId { 1 };

    // Read-only access to the DSP object, with no way to change it from outside.
    const harnsel::LowBandProcessor& getLowBandProcessor() const noexcept { return lowBand; }

private:
    void resetDspState();
    harnsel::LowBandSettings readSettings() const noexcept;

    // Point into apvts's raw values; they are null until the constructor body sets them.
    std::atomic<float>* crossoverParam = nullptr;
    std::atomic<float>* beamParam = nullptr;
    harnsel::LowBandProcessor lowBand;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HarnselAudioProcessor)
};
