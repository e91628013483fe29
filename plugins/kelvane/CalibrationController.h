#pragma once

// Kelvane's calibration controller. A run measures the noise floor at the measurement input with the
// generator silent, derives a target level a margin above it, ramps the generator up from -90 dB
// until the measured spectrum comes within 12 dB of the target, then moves each band's gain in
// 0.5 dB steps (faster the further the band is off) and the master gain when bands reach the
// +-15 dB rails, until every corrected band has stayed within the tolerance for the integration
// time. A run without the automatic target goes straight to the correction. The controller also
// runs stand-alone noise-floor measurements and keeps the status the editor shows.
//
// Threads: requests come from the editor's thread (and a restore's stop) as shared flags, which the
// audio thread takes at its next block; the run itself belongs to the audio thread.

#include "BandAnalyser.h"
#include "BandLayout.h"
#include "GraphicEqualiser.h"
#include "RelaxedAtomic.h"
#include "RestoreCount.h"
#include "Settings.h"

#include <atomic>
#include <limits>

namespace kelvane
{
struct TestAccess;

// What a run hands to the message thread, gathered while a block runs and published once at its
// end: values for the host's parameters (empty: NaN, or -1), and whether a run ended. All of it
// belongs to the restore count the block read as it took up the run's requests.
struct HandOver
{
    RestoreCount::Value restoreCount = 0;
    float targetOffset = std::numeric_limits<float>::quiet_NaN();
    float noiseLevel = std::numeric_limits<float>::quiet_NaN();
    int autoTarget = -1;
    int noiseEnabled = -1;
    bool runEnded = false;         // a run that ran ended: the equaliser curves it leaves are new state
};

class CalibrationController
{
public:
    template <typename T>
    using Shared = RelaxedAtomic<T>;

    // What one block gives the controller to work with, and everything it may change.
    struct Block
    {
        Settings& settings;            // a run sets the target offset, level, automatic target and generator switch
        BandAnalyser& analyser;
        GraphicEqualiser& equaliser;
        const BandLayout& layout;
        HandOver& handOver;            // its restore count read as the block takes up the requests
        int numOutputs;                // main outputs, 1..16
        int selected;                  // the selected output
        int first, last;               // the outputs a run works on: all in group mode, else the selected one
        float seconds;                 // duration of the block
        double sampleRate;
        float minFreq, maxFreq;        // the correction range in force
    };

    // How a run drives the generator in a block.
    enum class GeneratorDrive
    {
        none,    // not at all: the generator follows its own switch
        ramp,    // at the ramp level, without a fade
        silent,  // faded out, for the noise-floor capture
        on       // faded in, at the parameter's level
    };

    CalibrationController() noexcept = default;

    // Editor's thread -----------------------------------------------------------------------------
    void requestStart() noexcept;
    // Refused (false) during a run.
    bool requestNoiseFloorMeasurement (float integrationSeconds) noexcept;
    // Ends a stand-alone measurement, requested or running; the status shows `statusShown`.
    void cancelNoiseFloorMeasurement (int statusShown = 0) noexcept;
    // Ends a run at the next block. A stop that comes from Reset EQ keeps the automatic target on,
    // when it ends a run.
    void requestStop (bool fromReset = false) noexcept;

    // Audio thread --------------------------------------------------------------------------------
    // Takes the stop, start and noise-floor requests, in that order. A run belongs to the restore
    // count under which a block took its Start, and a Start waits while a restore is under way: a
    // run that a restore came after hands nothing back when it stops, since the restore brought every
    // value the host is to hold.
    void takeRequests (Block& block) noexcept;
    bool isAnalysing() const noexcept { return calibrationRunning || measuringNoiseFloor; }
    // The target offset in force for the block, then the phases; true when the run ends this block.
    bool runPhases (Block& block, const float* curve, bool generatorSilent) noexcept;
    GeneratorDrive generatorDrive (const Settings& settings) const noexcept;
    float rampLevel() const noexcept { return rampLevelDb; }
    void runNoiseFloorMeasurement (Block& block, const float* curve) noexcept;
    void publishStatus (const Settings& settings) noexcept;
    void stopCalibrationFromAudioThread (Block& block) noexcept;

    // No phase and no timers (a run keeps running); used by preparation and release.
    void clearPhase() noexcept;
    // No stand-alone measurement, no request for one, status idle.
    void clearMeasurementAndStatus() noexcept;

    // Shared values.
    const Shared<bool>& running() const noexcept { return calibrationRunning; }
    const Shared<bool>& measuring() const noexcept { return measuringNoiseFloor; }
    const Shared<int>& status() const noexcept { return statusCode; }
    const Shared<float>& statusTime() const noexcept { return statusSeconds; }

private:
    friend struct TestAccess;

    void clearCalibrationScalars() noexcept;
    void startRun (Block& block) noexcept;
    void runCapturePhase (Block& block, const float* curve, bool generatorSilent) noexcept;
    float targetOffsetAboveFloor (const Block& block, const float* floorCurve) const noexcept;
    void startAutoRamp (Block& block) noexcept;
    void updateAutoRamp (Block& block, const float* curve, float blockSeconds) noexcept;
    bool runCorrection (Block& block, const float* curve) noexcept;

    // The steps of a correction block, on the selected output's gains in correctionGains.
    struct Rails
    {
        int upper = 0, lower = 0;   // corrected bands at +-14.5 dB or beyond
    };
    bool stepBandGains (const Block& block, const float* curve, float stepBase, float bd) noexcept;
    Rails countBandsAtRails (const Block& block) const noexcept;
    bool holdAtRails (Rails rails, float master, float T, float bd) noexcept;
    float stepMaster (Block& block, Rails rails, float master, float stepBase) noexcept;
    bool alignGroupMasters (Block& block) noexcept;
    bool countDownWithinTolerance (bool allWithin, float T, float bd) noexcept;
    bool applyCorrectedGains (Block& block, bool ends, float masterStep) noexcept;
    void handOverTargetAndLevel (Block& block) noexcept;

    // Requests and state the editor reads.
    Shared<bool> calibrationRunning { false };
    std::atomic<bool> startRequested { false };
    std::atomic<bool> stopRequested { false };
    std::atomic<bool> userStopRequested { false };
    std::atomic<bool> noiseFloorRequested { false };
    Shared<bool> measuringNoiseFloor { false };
    Shared<float> noiseFloorRemaining { 0.0f };    // of a stand-alone measurement, s
    Shared<int> statusCode { 0 };
    Shared<float> statusSeconds { 0.0f };

    // The run.
    int calibrationPhase = 0;           // 0 none, 1 noise-floor capture, 2 generator ramp, 3 correction
    float autoTargetOffset = -60.0f;
    float rampLevelDb = -90.0f;
    bool rampGeneratorOn = false;
    bool rampReached = false;           // this run has started its generator ramp
    bool runUnderway = false;           // a block has taken the Start of the run not yet ended
    RestoreCount::Value runRestoreCount = 0; // the restore count under which the last Start was taken
    bool captureWaitingForSilence = false;
    float rampElapsed = 0.0f;
    float rampDuration = 0.0f;
    float rampStartDb = 0.0f;
    float rampEndDb = 1.0f;
    float lastPublishedRampLevel = std::numeric_limits<float>::quiet_NaN();
    float phaseElapsed = 0.0f;
    float bandStepTimers[maxBands] {};
    float withinToleranceTime = 0.0f;
    float railHoldTime = 0.0f;
    float masterStepTimer = 0.0f;
    float correctionGains[maxBands] {};
    bool compensated[maxBands] {};
};
} // namespace kelvane
