#pragma once

// What the tests and the benchmarks reach inside the processor and its parts, beyond what the
// editor sees: every part is private to the processor, every part's state private to the part.

#include "PluginProcessor.h"

namespace kelvane
{
struct TestAccess
{
    using Processor = KelvaneCalibratorAudioProcessor;
    template <typename T>
    using Shared = RelaxedAtomic<T>;

    struct EqualiserView
    {
        Shared<float> (&eqGainRequested)[maxOutputs][maxBands];
        float (&eqGainAudio)[maxOutputs][maxBands];
        float (&eqGainDesigned)[maxOutputs][maxBands];
        int (&activeBandList)[maxOutputs][maxBands];
        int (&activeBandCount)[maxOutputs];
        float (&masterAudio)[maxOutputs];
        Shared<float> (&masterRequested)[maxOutputs];
        Shared<float> (&referenceEqCurve)[maxOutputs][maxBands];
        Shared<int> (&referenceEqBandsPerOctave)[maxOutputs];
        Shared<float>& eqQ;
        Shared<bool>& eqDirty;
    };
    static EqualiserView view (GraphicEqualiser& e)
    {
        return { e.eqGainRequested, e.eqGainAudio, e.eqGainDesigned, e.activeBandList, e.activeBandCount, e.masterAudio,
                 e.masterRequested, e.referenceEqCurve, e.referenceEqBandsPerOctave, e.eqQ, e.eqDirty };
    }
    static EqualiserView equaliser (Processor& p) { return view (p.equaliser); }

    struct AnalyserView
    {
        AnalyserBank& analyserFilters;
        Shared<float>& analyserQ;
        Shared<bool>& analyserDirty;
        float (&bandCalibrationDb)[maxBands];
        double (&bandAccumulator)[maxBands];
        int& hopSampleCount;
        int& analysisHopSamples;
        float (&powerRing)[maxBands][ringFrames];
        float (&frameDuration)[ringFrames];
        int& ringWriteIndex;
        int& ringFrameCount;
        Shared<int> (&referenceMeasuredBandsPerOctave)[maxOutputs];
    };
    static AnalyserView view (BandAnalyser& a)
    {
        return { a.analyserFilters, a.analyserQ,     a.analyserDirty,  a.bandCalibrationDb, a.bandAccumulator,
                 a.hopSampleCount,  a.analysisHopSamples, a.powerRing, a.frameDuration,     a.ringWriteIndex,
                 a.ringFrameCount,  a.referenceMeasuredBandsPerOctave };
    }
    static AnalyserView analyser (Processor& p) { return view (p.analyser); }

    struct CalibrationView
    {
        Shared<bool>& calibrationRunning;
        std::atomic<bool>& startRequested;
        std::atomic<bool>& stopRequested;
        std::atomic<bool>& userStopRequested;
        std::atomic<bool>& noiseFloorRequested;
        Shared<bool>& measuringNoiseFloor;
        Shared<float>& noiseFloorRemaining;
        int& calibrationPhase;
        float& autoTargetOffset;
        float& rampLevelDb;
        bool& rampGeneratorOn;
        float (&bandStepTimers)[maxBands];
        float& withinToleranceTime;
        float& masterStepTimer;
    };
    static CalibrationView view (CalibrationController& c)
    {
        return { c.calibrationRunning,  c.startRequested,      c.stopRequested,      c.userStopRequested,
                 c.noiseFloorRequested, c.measuringNoiseFloor, c.noiseFloorRemaining, c.calibrationPhase,
                 c.autoTargetOffset,    c.rampLevelDb,         c.rampGeneratorOn,    c.bandStepTimers,
                 c.withinToleranceTime, c.masterStepTimer };
    }
    static CalibrationView calibration (Processor& p) { return view (p.calibration); }

    // The processor's own state and steps.
    struct FrameView
    {
        Settings& settings;
        Shared<float> (&channelMinFreq)[maxOutputs];
        Shared<float> (&channelMaxFreq)[maxOutputs];
        Shared<bool>& awaitingParamSync;
        double& currentSampleRate;
        Shared<float>& sidechainLevelDb;
        CountedSlot<float>& pendingTargetOffset;
        CountedSlot<float>& pendingNoiseLevel;
        CountedSlot<float>& pendingMinFreq;
        CountedSlot<int>& pendingAutoTarget;
        CountedSlot<int>& pendingNoiseEnabled;
    };
    static FrameView frame (Processor& p)
    {
        return { p.settings,          p.frame.channelMinFreq, p.frame.channelMaxFreq, p.frame.awaitingParamSync,
                 p.currentSampleRate, p.frame.sidechainLevelDb, p.pendingTargetOffset,  p.pendingNoiseLevel,
                 p.pendingMinFreq,    p.pendingAutoTarget,    p.pendingNoiseEnabled };
    }
    static void updateParametersFromState (Processor& p, bool force = false) { p.updateParametersFromState (force); }
    // The restore count now: a value published under it reaches the parameters.
    static RestoreCount::Value restoreCount (const Processor& p) { return p.restores.current(); }
    // The processor's timer, step by step: what it takes from the slots under the current restore
    // count (NaN where nothing), and its writes of that to the parameters.
    using HandedOverValues = Processor::HandedOverValues;
    static HandedOverValues takeHandOver (Processor& p) { return p.takeHandOver(); }
    static void deliverHandOver (Processor& p, const HandedOverValues& taken) { p.deliverHandOver (taken); }
    // The message thread's follow of the range parameters, as the processor's timer runs it, and the
    // range the last block's follow left it (audio thread).
    static void followCorrectionRangeParameters (Processor& p) { p.followCorrectionRangeParameters(); }
    // One round of it, which takes the range it is to write (true) within the turn at the ranges.
    using RangePush = Processor::RangePush;
    static bool followCorrectionRangeOnMessageThread (Processor& p, RangePush& push)
    {
        return p.followCorrectionRangeOnMessageThread (push);
    }
    static Processor::FrequencyRange blockRange (const Processor& p) { return p.blockRange; }
    // The turn at changing the correction ranges, held as the message thread's follow holds it.
    static bool tryTakeRangeTurn (Processor& p) { return p.frame.tryTakeTurn(); }
    static void giveRangeTurnBack (Processor& p) { p.frame.giveTurnBack(); }
    static void resetAnalysisState (Processor& p) { p.resetAnalysisState(); }
    // A block's first steps, as far as the calibration's taking of the editor's requests (a stop, a
    // start), and a block's last, the publishing of what the run handed over: a test runs the message
    // thread between the two, as it may run while a block does.
    static void takeCalibrationRequests (Processor& p, juce::AudioBuffer<float>& buffer)
    {
        Processor::BlockContext ctx;
        if (! p.viewBuses (buffer, ctx))
            return;
        p.takeRestoreAndParameters (ctx);
        auto run = p.calibrationBlock (ctx);
        p.calibration.takeRequests (run);
    }
    static void publishHandOver (Processor& p) { p.publishHandOver(); }
    // What the block's run hands over, until publishHandOver.
    static HandOver& handOver (Processor& p) { return p.handOver; }
    static void updateAnalyzerCoefficients (Processor& p) { p.analyser.updateAnalyzerCoefficients (p.layout, p.currentSampleRate); }
    static void syncCurrentEqLayoutToReferenceCurve (Processor& p, int channel)
    {
        p.equaliser.syncCurrentEqLayoutToReferenceCurve (channel, p.layout);
    }

    // The same noise on every run, so that results never depend on the clock.
    static void seed (PinkNoiseGenerator& g, juce::int64 value) { g.random.setSeed (value); }
    static void seedGenerator (Processor& p, juce::int64 value) { seed (p.generator, value); }
};
} // namespace kelvane
