#pragma once

#include "BandAnalyser.h"
#include "BandLayout.h"
#include "CalibrationController.h"
#include "GraphicEqualiser.h"
#include "PinkNoiseGenerator.h"
#include "RelaxedAtomic.h"
#include "Settings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

// Kelvane's processor: passes the main input to the main output through a per-output graphic
// equaliser and master gain, plays pink noise, and analyses the measurement sidechain in
// fractional-octave bands.
//
// The object is large (about 9 MB, mostly the analyser's frame history): create it on the heap.
//
// Threads: everything the editor reads or writes is a RelaxedAtomic (or a std::atomic request
// flag); the arrays the audio thread alone uses are plain. The audio thread takes no lock and
// allocates nothing.
class KelvaneCalibratorAudioProcessor : public juce::AudioProcessor, public juce::AsyncUpdater
{
    // The parts, declared first: the members below refer to them.
    kelvane::BandLayout layout;
    kelvane::GraphicEqualiser equaliser { layout.bandsPerOctave() };
    kelvane::BandAnalyser analyser;
    kelvane::CalibrationController calibration;

public:
    template <typename T>
    using Shared = kelvane::RelaxedAtomic<T>;

    static constexpr int maxBands = kelvane::maxBands;
    static constexpr int maxOutputs = kelvane::maxOutputs;
    static constexpr int maxSidechain = kelvane::maxSidechain;
    static constexpr int ringFrames = kelvane::ringFrames;

    KelvaneCalibratorAudioProcessor();
    ~KelvaneCalibratorAudioProcessor() override;

    const juce::String getName() const override { return "Kelvane"; }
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

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void handleAsyncUpdate() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    static int bandsPerOctaveForChoice (int choice) noexcept { return kelvane::bandsPerOctaveForChoice (choice); }
    static int bandCountForChoice (int choice) noexcept { return kelvane::bandCountForChoice (choice); }

    // Turns the parameter values into the working state; true forces an analyser redesign.
    void updateParametersFromState (bool forceAnalyserRedesign);

    // Band layout and analyser.
    void updateBandLayoutFromBandwidthChoice (int choice);
    void updateAnalyzerCoefficients();
    void resetAnalysisState();

    // Equaliser.
    void syncCurrentEqLayoutToReferenceCurve (int channel);

    // Calibration controller. The editor's actions: Start (refused, returning false, while the
    // measurement input is below -90 dB) and Measure Noise Floor; Stop is stopCalibration().
    bool startCalibration();
    void requestNoiseFloorMeasurement();
    void stopCalibration();

    // Parameter tree ----------------------------------------------------------------------------
    juce::AudioProcessorValueTreeState parameters;

    // Equaliser: gains in dB per output channel and band ------------------------------------------
    const Shared<float> (&eqGainRequested)[maxOutputs][maxBands] = equaliser.requestedGains();
    const Shared<float> (&masterRequested)[maxOutputs] = equaliser.requestedMasters();
    const kelvane::GraphicEqualiser::Clipboard& clipboard = equaliser.clipboard();

    // Analyser curves per output channel and band ------------------------------------------------
    const Shared<float> (&measuredDb)[maxOutputs][maxBands] = analyser.measuredCurves();
    const Shared<float> (&targetDb)[maxOutputs][maxBands] = analyser.targetCurves();
    const Shared<float> (&noiseFloorDb)[maxOutputs][maxBands] = analyser.noiseFloorCurves();
    const Shared<int> (&noiseFloorValid)[maxOutputs] = analyser.noiseFloorCaptured();
    Shared<float> sidechainLevelDb { -120.0f };

    const float (&referenceGridHz)[maxBands] = layout.grid();
    const Shared<float> (&referenceEqCurve)[maxOutputs][maxBands] = equaliser.referenceCurves();

    // Values waiting for the message thread to write them to host parameters.
    std::atomic<float> pendingTargetOffset { std::numeric_limits<float>::quiet_NaN() };
    std::atomic<float> pendingNoiseLevel { std::numeric_limits<float>::quiet_NaN() };
    std::atomic<int> pendingNoiseEnabled { -1 };
    std::atomic<int> pendingAutoTarget { -1 };
    std::atomic<int> pendingDestination { -1 };
    std::atomic<float> pendingMinFreq { std::numeric_limits<float>::quiet_NaN() };
    std::atomic<float> pendingMaxFreq { std::numeric_limits<float>::quiet_NaN() };

    // Raw parameter values, looked up once.
    std::atomic<float>* destinationParam = nullptr;
    std::atomic<float>* groupModeParam = nullptr;
    std::atomic<float>* noiseEnabledParam = nullptr;
    std::atomic<float>* noiseLevelParam = nullptr;
    std::atomic<float>* autoCalibrateParam = nullptr;
    std::atomic<float>* autoTargetParam = nullptr;
    std::atomic<float>* autoTargetMarginParam = nullptr;
    std::atomic<float>* autoToleranceParam = nullptr;
    std::atomic<float>* integrationMsParam = nullptr;
    std::atomic<float>* devCorrectionCoeffParam = nullptr;
    std::atomic<float>* targetOffsetParam = nullptr;
    std::atomic<float>* targetTiltParam = nullptr;
    std::atomic<float>* minCorrectionFreqParam = nullptr;
    std::atomic<float>* maxCorrectionFreqParam = nullptr;
    std::atomic<float>* rtaBandwidthParam = nullptr;
    std::atomic<float>* qPerOctaveParam = nullptr;

    // Working copies of the parameters.
    using Settings = kelvane::Settings;
    Settings settings;

    // Band layout, destination and correction range.
    const Shared<int>& numBands = layout.sharedCount();
    const Shared<float> (&bandCentreFrequencies)[maxBands] = layout.sharedCentres();
    Shared<float> minFreq { 20.0f };
    Shared<float> maxFreq { 20000.0f };
    Shared<float> channelMinFreq[maxOutputs];
    Shared<float> channelMaxFreq[maxOutputs];
    bool awaitingParamSync = false;
    const Shared<int>& bandwidthChoice = layout.sharedChoice();
    float qPerOctaveSetting = 0.5f;

    // Calibration status.
    const Shared<bool>& calibrationRunning = calibration.running();
    const Shared<bool>& measuringNoiseFloor = calibration.measuring();
    const Shared<int>& statusCode = calibration.status();
    const Shared<float>& statusSeconds = calibration.statusTime();

    double currentSampleRate = 48000.0;
    Shared<int> uiScaleChoiceId { 1 };

private:
    friend struct kelvane::TestAccess;

    kelvane::PinkNoiseGenerator generator;

    // One block's view of the buses.
    struct BlockContext
    {
        int numSamples = 0;
        int numOutputs = 0;                 // main output channels, at most 16
        int selected = 0;                   // selected output
        float* outputs[maxOutputs] {};
        const float* sidechain[maxSidechain] {};
        int numSidechain = 0;
        float blockSeconds = 0.0f;
    };

    int mainOutputChannelCount() const noexcept;
    void runOutputStage (const BlockContext& ctx);
    void groupChannels (int numOutputs, int selected, int& first, int& last) const noexcept;
    void requestStop (bool fromRestore);
    void applyPendingRestore();
    void publishHandOver();
    void setParameterOnMessageThread (const char* id, float plainValue);

    kelvane::HandOver handOver;                    // what the block's run hands to the host's parameters
    std::atomic<bool> restorePending { false };    // restored curves wait for the audio thread

    // What the last restore brought, for the audio thread to take over at its next block.
    struct RestoredCurves
    {
        Shared<float> minFreq[maxOutputs], maxFreq[maxOutputs], master[maxOutputs];
        Shared<float> eq[maxOutputs][maxBands];
    };
    RestoredCurves restored;

    float blockCurve[maxBands] {};           // the block's measured curve
    float restoreScratch[maxBands] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelvaneCalibratorAudioProcessor)
};
