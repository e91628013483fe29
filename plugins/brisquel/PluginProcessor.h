#pragma once

#include "BypassDelayLine.h"
#include "MultibandDynamics.h"

#include <processor/VykLatencyReporter.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class BrisquelAudioProcessor : public juce::AudioProcessor
{
public:
    BrisquelAudioProcessor();
    ~BrisquelAudioProcessor() override;

    const juce::String getName() const override { return "Brisquel"; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    void reset() override;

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

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Flips "muteBand<n>" (n = bandIndex + 1) from the mute the processing takes (readBandMuted)
    // inside one change gesture. Message thread.
    void toggleBandMute (int bandIndex);

    // The look-ahead switch and a band's mute as the processing takes them, for the editor (any
    // thread, atomics only): the parameter's value when it is a number, else the one the processing
    // kept at its last parameter snapshot. A band outside 0..9 reads as not muted.
    bool readLookAheadOn() const noexcept;
    bool readBandMuted (int bandIndex) const noexcept;

    juce::AudioProcessorValueTreeState parameters;

    // Published for the editor (read on its timer) and written by it; all lock-free.
    std::array<std::array<std::atomic<float>, brisquel::maxChannels>, brisquel::maxBands> bandGainReductionDb;
    std::atomic<int> activeBandCount { brisquel::maxBands };
    std::atomic<bool> meteringEnabled { false };
    std::array<std::atomic<bool>, brisquel::maxBands> mutePreview;
    std::atomic<int> uiScaleChoiceId { 1 };

    const brisquel::MultibandDynamics& getDynamics() const noexcept { return dynamics; }
    int getBypassCapacity() const noexcept { return bypassLine.getCapacity(); }

private:
    void updateParameters() noexcept;
    // The settings the signal path takes, read from the cached parameter values through the shared
    // readers; a value that is not a finite number (or a parameter that is missing) gives the
    // fallback's.
    brisquel::ParameterSnapshot readParameters (const brisquel::ParameterSnapshot& fallback) const noexcept;
    void resetProcessingState (bool clearBypass) noexcept;
    void resetMeters() noexcept;
    // Clears the output channels this block does not fill; returns how many channels to process
    // (0 also when there is nothing to process with yet).
    int housekeeping (juce::AudioBuffer<float>& buffer) noexcept;
    void refreshFromParameters() noexcept;

    brisquel::MultibandDynamics dynamics;
    brisquel::BypassDelayLine bypassLine;
    brisquel::ParameterSnapshot paramCache;
    std::array<bool, brisquel::maxBands> bandMuted {};
    // The switches as the last parameter snapshot took them (paramCache's look-ahead switch and
    // bandMuted), published for readLookAheadOn and readBandMuted.
    std::atomic<bool> keptLookAheadOn { false };
    std::array<std::atomic<bool>, brisquel::maxBands> keptBandMuted;
    vyk::ui::LatencyReporter latency { [this] (int samples) { setLatencySamples (samples); } };
    bool wasBypassed = false;

    std::atomic<float>* thresholdParam = nullptr;
    std::atomic<float>* kneeParam = nullptr;
    std::atomic<float>* ratioParam = nullptr;
    std::atomic<float>* makeupParam = nullptr;
    std::atomic<float>* tiltParam = nullptr;
    std::atomic<float>* attackParam = nullptr;
    std::atomic<float>* holdParam = nullptr;
    std::atomic<float>* releaseParam = nullptr;
    std::atomic<float>* channelLinkParam = nullptr;
    std::atomic<float>* lookAheadParam = nullptr;
    std::atomic<float>* lookAheadEnabledParam = nullptr;
    std::atomic<float>* detectorModeParam = nullptr;
    std::atomic<float>* attackModeParam = nullptr;
    std::atomic<float>* curveModeParam = nullptr;
    std::array<std::atomic<float>*, brisquel::maxBands> muteBandParam {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrisquelAudioProcessor)
};
