#pragma once

#include "BandAnalyser.h"
#include "BandLayout.h"
#include "CalibrationController.h"
#include "CorrectionRanges.h"
#include "GraphicEqualiser.h"
#include "PinkNoiseGenerator.h"
#include "RelaxedAtomic.h"
#include "RestoreCount.h"
#include "Settings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <limits>

// Kelvane's processor: passes the main input to the main output through a per-output graphic
// equaliser and master gain, plays pink noise, and analyses the measurement sidechain in
// fractional-octave bands to calibrate the equaliser towards a target curve.
//
// The work is done by four parts, each with its own state: the pink-noise generator, the graphic
// equaliser, the band analyser and the calibration controller, on the band layout in force and the
// correction ranges. The processor owns them and keeps the glue: parameters (read once per block
// into plain values, then taken into the working settings the parts use), buses, the block, whose
// steps processBlock lists in order, the state block and the hand-over to the message thread.
//
// The object is large (about 9 MB, mostly the analyser's frame history): create it on the heap.
// The audio thread takes no lock, allocates nothing and posts nothing: what it hands to the host
// (parameter values, the end of a run) waits in atomic slots that the message thread empties on
// the processor's timer. A restore may come on any thread meanwhile; the restore count
// (RestoreCount.h) decides what of that still reaches the host, and what of the timer's earlier
// writes, should the host send them back, gives way to the state restored.
class KelvaneCalibratorAudioProcessor : public juce::AudioProcessor,
                                        private juce::Timer,
                                        private juce::AudioProcessorParameter::Listener
{
    template <typename T>
    using Shared = kelvane::RelaxedAtomic<T>;

    // The parts, and the shared values of the frame, declared first: the editor's view below
    // refers to them.
    kelvane::BandLayout layout;
    kelvane::GraphicEqualiser equaliser { layout.bandsPerOctave() };
    kelvane::BandAnalyser analyser;
    kelvane::CalibrationController calibration;
    kelvane::PinkNoiseGenerator generator;

    // The correction ranges (in force and per output), the measurement level, the UI scale, the
    // main outputs present as the last parameter update or change of the buses left them (1..16),
    // for the message thread, which leaves the buses to the host's threads, and the blocks the host
    // has begun so far (the audio thread counts them; the count wraps round).
    struct Frame : kelvane::CorrectionRanges
    {
        Shared<float> sidechainLevelDb { -120.0f };
        Shared<int> uiScaleChoiceId { 1 };
        Shared<int> outputsPresent { 1 };
        Shared<std::uint32_t> blocksBegun { 0 };
    };
    Frame frame;

public:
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

    // Message thread: sets back what the last restore brought wherever one of the processor's own
    // earlier writes came back over it, then writes what the audio thread left in the hand-over slots
    // to the host's parameters. The processor's timer calls it every handOverPeriodMs.
    void handOverPendingValues();
    static constexpr int handOverPeriodMs = 10;

    // Message thread: when a calibration run has ended since the last call, tells the host that the
    // state outside the parameters (the equaliser curves the run leaves) has changed, whether or not
    // an editor is open. The processor's timer calls it after handOverPendingValues. Only a run that
    // a block took up counts, and only under the restore count it ended under: a restore since leaves
    // nothing to tell, as the state it brings is the host's.
    void reportFinishedRun();

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    static int bandsPerOctaveForChoice (int choice) noexcept { return kelvane::bandsPerOctaveForChoice (choice); }
    static int bandCountForChoice (int choice) noexcept { return kelvane::bandCountForChoice (choice); }

    // The parameter tree, for the editor's attachments and the toolbar.
    juce::AudioProcessorValueTreeState parameters;

    //==============================================================================================
    // What the editor reads and calls.
    //
    // Reads: the values below are relaxed atomics (the grid is fixed, the clipboard belongs to the
    // message thread), so a timer may poll them while blocks run; a poll may mix values of two
    // blocks. Outputs are 0..15 and bands 0..960; band k of an output is in use while k < numBands,
    // and per-band reads must check that. Calls: message thread only; none takes a lock the audio
    // thread takes, and none waits for a block.

    // The selected output (the parameter "destination", limited to the outputs present, at once,
    // whether or not the host processes), and the channel count of the main output bus, 1..16.
    int selectedChannel() const noexcept;
    int mainOutputChannelCount() const noexcept;

    // The band layout in force.
    const Shared<int>& numBands = layout.sharedCount();
    const Shared<float> (&bandCentreFrequencies)[maxBands] = layout.sharedCentres(); // Hz; 0 beyond numBands
    const Shared<int>& bandwidthChoice = layout.sharedChoice();                       // "rtaBandwidth" index 0..4
    const float (&referenceGridHz)[maxBands] = layout.grid();                         // fixed, 20 Hz to 20 kHz

    // Per-output curves (dB) and the correction range in force (Hz).
    const Shared<float> (&eqGainRequested)[maxOutputs][maxBands] = equaliser.requestedGains();
    const Shared<float> (&masterRequested)[maxOutputs] = equaliser.requestedMasters();
    const Shared<float> (&measuredDb)[maxOutputs][maxBands] = analyser.measuredCurves();
    const Shared<float> (&targetDb)[maxOutputs][maxBands] = analyser.targetCurves();
    const Shared<float> (&noiseFloorDb)[maxOutputs][maxBands] = analyser.noiseFloorCurves();
    const Shared<int> (&noiseFloorValid)[maxOutputs] = analyser.noiseFloorCaptured(); // 1 once captured
    const Shared<float>& minFreq = frame.minFreq;
    const Shared<float>& maxFreq = frame.maxFreq;
    // The correction range of an output (Hz) as the controls have it: for the output they address
    // (all present, in group mode), the range the parameters show, or the one pushed to them that
    // they do not yet show; for any other, the range stored for it. It does not wait for a block.
    using FrequencyRange = kelvane::CorrectionRanges::Range;
    FrequencyRange correctionRangeOf (int channel) const noexcept;
    float autoTolerance() const noexcept; // dB either side of the target that counts as reached, as the control has it

    // Status. statusCode: 0 idle, 1 measuring the noise floor, 2 ramping the generator, 3
    // calibrating, 4 counting down to the automatic stop; statusSeconds goes with 1 and 4.
    const Shared<bool>& calibrationRunning = calibration.running();
    const Shared<bool>& measuringNoiseFloor = calibration.measuring();
    const Shared<int>& statusCode = calibration.status();
    const Shared<float>& statusSeconds = calibration.statusTime();
    const Shared<float>& sidechainLevelDb = frame.sidechainLevelDb; // the measurement input, dB

    // The actions. Those that work on outputs address every present output in group mode,
    // otherwise the selected one.
    bool startCalibration();               // Start; refused (false, nothing changes) below -90 dB input
    void requestNoiseFloorMeasurement();   // Measure Noise Floor; nothing during a run
    void stopCalibration();                // Stop
    void resetEq();                        // Reset EQ
    void setBandGain (int band, float gainDb); // a band slider, -15..15 dB; nothing at or beyond numBands
    void setMasterGain (float gainDb);     // the master slider, -15..15 dB
    void copyEq();                         // Copy GEQ, of the selected output
    void pasteEq();                        // Paste GEQ, to the selected output; nothing before a Copy
    const kelvane::GraphicEqualiser::Clipboard& clipboard = equaliser.clipboard(); // `valid` after a Copy

    // The UI-scale choice, 1..6 for 100 % down to 50 %; saved with the state.
    const Shared<int>& uiScaleChoiceId = frame.uiScaleChoiceId;
    void setUiScaleChoiceId (int choiceId);

private:
    friend struct kelvane::TestAccess;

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

    // Turns the parameter values into the working state; true forces an analyser redesign.
    void updateParametersFromState (bool forceAnalyserRedesign);
    kelvane::BlockParameters readParameters() const noexcept;
    void takeParameters (const kelvane::BlockParameters& read, bool forceAnalyserRedesign);
    void takeBandLayoutChoice (int choice);
    // The correction ranges: what they follow, read from the parameters now, or with the output
    // `destination` names (0..15); a block's follow, which leaves the block the output, group mode
    // and range it uses; the message thread's; a restore's new ranges.
    kelvane::CorrectionRanges::Selection rangeSelection (int numOutputs) const noexcept;
    kelvane::CorrectionRanges::Selection selectionOf (int destination, int numOutputs) const noexcept;
    FrequencyRange rangeParameters() const noexcept;
    void followSelectionAndRangeInBlock (int numOutputs);
    // An output beyond the buses selects the last one present, and the parameter is told so.
    void handBackDestinationBeyondTheOutputs (const kelvane::CorrectionRanges::Selection& selection,
                                              kelvane::RestoreCount::Value restoreCount);
    void takeRangeTurnOnMessageThread();
    // Whether a follow, by the holder of the turn, may take the parameters under `restoreCount`: not
    // while a restore is under way, nor while Destination or a range parameter shows an echo of the
    // timer's own writes that the timer has yet to set back.
    bool mayFollow (kelvane::RestoreCount::Value restoreCount) const noexcept;
    // Message thread: follows the range parameters as a block does (a switch of output or of group
    // mode, a range set), so that the correction ranges keep up while the host does not process. A
    // switch of output brings the output's stored range to the range parameters at once. The
    // processor's timer calls it after handOverPendingValues.
    void followCorrectionRangeParameters();
    // Keeps the count of outputs present that the message thread's follow selects by.
    void processorLayoutsChanged() override;

    // The parameters the processor's timer writes, in the order it writes them: a Destination handed
    // back, a range pushed, what a run finds. Their plain values: NaN where there is none.
    enum HandedOverParameter
    {
        destinationValue, minCorrectionFreqValue, maxCorrectionFreqValue, targetOffsetValue, noiseLevelValue,
        noiseEnabledValue, autoTargetValue, handedOverCount
    };
    static const char* const handedOverIds[handedOverCount];
    // Their plain values, with the restore count they were taken under.
    struct HandedOverValues
    {
        float plain[handedOverCount];
        kelvane::RestoreCount::Value count = 0;
        HandedOverValues() noexcept;
        bool any() const noexcept;
    };
    using OwnWrites = kelvane::OwnWrites<handedOverCount>;
    // A range the message thread's follow brings into force for an output, the ends of it that go to
    // the range parameters (those they do not show already), and whether they have gone.
    struct RangePush
    {
        int output = -1;
        FrequencyRange range {};
        HandedOverValues sent;
        bool delivered = false;
        kelvane::RestoreCount::Value count = 0; // the restore count it was taken under
    };
    bool followCorrectionRangeOnMessageThread (RangePush& push);
    // A range end the turn's holder takes to write: none where the parameter shows it already, since
    // writing the value a parameter holds still reaches the host as an edit.
    float rangeEndToWrite (HandedOverParameter which, float hz) const noexcept;
    OwnWrites::Moment now() const noexcept; // the time, and the blocks begun so far
    // Message thread, the timer's steps. Its writes: takes what waits in the slots under the current
    // restore count, and notes it among its own writes, in the turn at the ranges; writes it to the
    // parameters; and once the writes have landed, notes that too, in the turn.
    HandedOverValues takeHandOver();
    void deliverHandOver (const HandedOverValues& taken);
    void writeToParameters (const HandedOverValues& values);
    void noteLanded (const HandedOverValues& written);
    // The window's change gestures on the parameters the timer writes (the processor's own writes
    // aside), which end those parameters' watch for echoes.
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;
    void parameterValueChanged (int, float) override {}
    // What the last restore brought, for each parameter that shows an echo of the timer's own writes
    // (in the turn), and its writing back: by the timer, as one of its own writes, or by the restore
    // as it ends, which a host that loads does not hear.
    HandedOverValues echoesShown() const;
    void writeBackEchoes();
    void setEchoesBackAsTheRestoreEnds();
    // A save's copy of the parameters, with the restored value wherever the copy took an echo: a host
    // sends what it queued to the plug-in before it asks for a save, which may come before the timer's
    // turn, or cross it.
    juce::ValueTree copyStateWithRestoredValuesOverEchoes();
    // A restore: what the timer last wrote, as it starts; it begins (nothing follows the parameters,
    // and nothing handed over before reaches them) before the parameters are replaced, and ends once
    // the restored ranges are in place, with the values it brought for the parameters the timer
    // writes, from then on watched for echoes of the timer's own writes.
    OwnWrites::Recent recentOwnWrites();
    HandedOverValues handedOverValuesOf (const juce::ValueTree& restoredTree) const;
    void beginRestore();
    void endRestore (const float (&low)[maxOutputs], const float (&high)[maxOutputs], const HandedOverValues& brought,
                     const OwnWrites::Recent& writtenBefore);
    // Lays out the bands of `choice` and resamples every output's curves to them.
    void updateBandLayoutFromBandwidthChoice (int choice);
    // No history, no stand-alone measurement, idle status, every measured curve at -120 dB.
    void resetAnalysisState();
    // The steps of a block, in the order processBlock takes them.
    bool viewBuses (juce::AudioBuffer<float>& buffer, BlockContext& ctx);
    void takeRestoreAndParameters (BlockContext& ctx);
    kelvane::CalibrationController::Block calibrationBlock (const BlockContext& ctx);
    void analyseMeasurementInput (const BlockContext& ctx, int first, int last);
    void runOutputStage (const BlockContext& ctx);
    void groupChannels (int numOutputs, int selected, int& first, int& last) const noexcept;
    void addressedChannels (int& first, int& last) const noexcept;
    // The user's Stop, or Reset EQ's (which keeps the automatic target on).
    void requestStop (bool fromReset = false);
    void switchGeneratorOff();
    // Before a restore replaces the parameters: the run and any noise-floor measurement stop.
    void stopRunForRestore();
    void applyPendingRestore();
    void keepPendingRestoreCurrent (int first, int last);
    void publishHandOver();
    void timerCallback() override
    {
        handOverPendingValues();
        followCorrectionRangeParameters();
        reportFinishedRun();
    }
    void setParameterOnMessageThread (const char* id, float plainValue);

    // Working copies of the parameters.
    kelvane::Settings settings;
    float qPerOctaveSetting = 0.5f;
    double currentSampleRate = 48000.0;
    FrequencyRange blockRange { 20.0f, 20000.0f }; // the correction range in force, as the block's follow left it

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

    // Values waiting for the message thread to write them to host parameters, each with the restore
    // count it was published under.
    kelvane::RestoreCount restores;
    kelvane::CountedSlot<float> pendingTargetOffset, pendingNoiseLevel, pendingMinFreq, pendingMaxFreq;
    kelvane::CountedSlot<int> pendingNoiseEnabled, pendingAutoTarget, pendingDestination;
    kelvane::CountedSlot<int> pendingRunEnded;  // a run has ended: the host is to hear of its curves
    kelvane::HandOver handOver;                 // what the block's run hands to the message thread
    // The parameters the timer writes, looked up once; what it wrote to them, and what a restore
    // watches for (in the turn at the ranges).
    juce::RangedAudioParameter* handedOverParameters[handedOverCount] {};
    OwnWrites ownWrites;

    // What the last restore brought, for the audio thread to take over at its next block.
    struct RestoredCurves
    {
        Shared<float> master[maxOutputs];
        Shared<float> eq[maxOutputs][maxBands];
        Shared<int> bandsPerOctave[maxOutputs];
    };
    RestoredCurves restored;
    std::atomic<bool> restorePending { false };

    float blockCurve[maxBands] {};           // the block's measured curve
    float restoreScratch[maxBands] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelvaneCalibratorAudioProcessor)
};
