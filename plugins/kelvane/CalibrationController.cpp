/*
 * Runs Kelvane's calibration and its stand-alone noise-floor measurements. Editor-thread methods
 * only set shared flags and status, and takeRequests turns those flags into audio-thread state.
 * Each block, runPhases dispatches on calibrationPhase: the silent noise-floor capture (1), the
 * generator ramp (2) and the correction (3). A correction block steps the selected output's gains
 * in the correctionGains scratch array, may step the master, and then copies the result to outputs
 * first..last. stopCalibrationFromAudioThread ends a run and writes the values the host is to get
 * into the block's HandOver, and publishStatus turns the state into the status code and seconds
 * the editor shows.
 */
#include "CalibrationController.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace kelvane
{
//==============================================================================
// Editor's thread.

void CalibrationController::requestStart() noexcept
{
    // Set at once on this thread, so isAnalysing and requestNoiseFloorMeasurement see the run
    // before a block takes the Start. Clearing stopRequested drops a stop that no block has taken
    // yet; startRun then resets the phase state for the new run.
    calibrationRunning = true;
    stopRequested.store (false);
    startRequested.store (true);
    // Status 3 is "running"; publishStatus recomputes it from the audio thread's state on later
    // blocks.
    statusCode = 3;
}

bool CalibrationController::requestNoiseFloorMeasurement (float integrationSeconds) noexcept
{
    // A refused request changes nothing. An accepted one is also dropped by takeRequests if a run
    // has started before a block takes it.
    if (calibrationRunning)
        return false;
    noiseFloorRequested.store (true);
    statusCode = 1;
    // Only the status countdown uses this argument, clamped so that 120 s shows as 60.
    // takeRequests times the measurement from settings.integrationSeconds instead.
    statusSeconds = juce::jlimit (0.1f, 60.0f, integrationSeconds);
    return true;
}

void CalibrationController::cancelNoiseFloorMeasurement (int statusShown) noexcept
{
    // Clears both the pending request and a measurement already running, so the next
    // runNoiseFloorMeasurement returns at once without capturing.
    noiseFloorRequested.store (false);
    measuringNoiseFloor = false;
    noiseFloorRemaining = 0.0f;
    statusCode = statusShown;
    statusSeconds = 0.0f;
}

void CalibrationController::requestStop (bool fromReset) noexcept
{
    // The exchange makes only the call that finds a run raise the stop; a stop with no run only
    // drops a pending Start.
    const bool wasRunning = calibrationRunning.exchange (false);
    startRequested.store (false);
    // Read and consumed by stopCalibrationFromAudioThread, where it keeps the automatic target
    // switched on.
    if (wasRunning && fromReset)
        userStopRequested.store (true);
    if (wasRunning)
        stopRequested.store (true);
}

//==============================================================================
// Audio thread.

void CalibrationController::clearCalibrationScalars() noexcept
{
    rampElapsed = 0.0f;
    rampDuration = 0.0f;
    rampStartDb = 0.0f;
    // rampEndDb 1 and a NaN last level are the idle values; the NaN makes the next updateAutoRamp
    // publish its level whatever it is.
    rampEndDb = 1.0f;
    lastPublishedRampLevel = std::numeric_limits<float>::quiet_NaN();
    phaseElapsed = 0.0f;
    std::fill (std::begin (bandStepTimers), std::end (bandStepTimers), 0.0f);
    withinToleranceTime = 0.0f;
    railHoldTime = 0.0f;
    masterStepTimer = 0.0f;
}

void CalibrationController::clearPhase() noexcept
{
    // Leaves calibrationRunning alone, so a run that is still running restarts from phase 0
    // handling in runPhases.
    calibrationPhase = 0;
    rampGeneratorOn = false;
    clearCalibrationScalars();
    statusSeconds = 0.0f;
}

void CalibrationController::clearMeasurementAndStatus() noexcept
{
    // Also drops a request that no block has taken yet.
    noiseFloorRemaining = 0.0f;
    measuringNoiseFloor = false;
    noiseFloorRequested.store (false);
    statusCode = 0;
    statusSeconds = 0.0f;
}

void CalibrationController::takeRequests (Block& block) noexcept
{
    // Stop is taken before Start, so a Stop and a Start that both land before one block end the
    // old run and then begin a fresh one.
    if (stopRequested.exchange (false))
        stopCalibrationFromAudioThread (block);
    // While a restore is under way the && skips the exchange, so the Start stays pending and a
    // later block takes it.
    if (! RestoreCount::underway (block.handOver.restoreCount) && startRequested.exchange (false))
        startRun (block);
    // The flag is consumed first, so a request that meets a running run is discarded rather than
    // kept for later.
    if (noiseFloorRequested.exchange (false) && ! calibrationRunning)
    {
        auto& settings = block.settings;
        block.analyser.resetMeasurements (block.first, block.last, block.layout, settings.targetCurveOffset, settings.targetTilt);
        // Clamped like every use of the integration time: 0 gives 0.1 s and 90 gives 60 s.
        noiseFloorRemaining = juce::jlimit (0.1f, 60.0f, settings.integrationSeconds.load());
        measuringNoiseFloor = true;
    }
}

void CalibrationController::startRun (Block& block) noexcept
{
    auto& settings = block.settings;
    calibrationPhase = 0;
    rampGeneratorOn = false;
    rampReached = false;
    runUnderway = true;
    // Compared with the block's restore count when the run stops, to tell whether a restore came
    // after this Start.
    runRestoreCount = block.handOver.restoreCount;
    captureWaitingForSilence = false;
    // A Reset EQ's stop belongs to the run it ended, never to this one.
    userStopRequested.store (false);
    // Nor does a stand-alone measurement that the audio thread took up as the Start came.
    measuringNoiseFloor = false;
    noiseFloorRemaining = 0.0f;
    clearCalibrationScalars();
    statusSeconds = 0.0f;

    // The analyser starts the run from fresh measurements, so levels from before the Start do not
    // count.
    block.analyser.resetMeasurements (block.first, block.last, block.layout, settings.targetCurveOffset, settings.targetTilt);

    // With the automatic target the run starts by capturing the floor in silence; without it, it
    // goes straight to correction with the generator on its own switch and level. If autoCalibrate
    // is off, the phase stays 0 while the run counts as running.
    if (calibrationRunning && settings.autoCalibrate)
    {
        if (settings.autoTarget)
        {
            calibrationPhase = 1;
            rampGeneratorOn = false;
            phaseElapsed = 0.0f;
        }
        else
        {
            calibrationPhase = 3;
            rampGeneratorOn = settings.noiseEnabled;
            rampLevelDb = settings.noiseLevel;
        }
    }
}

CalibrationController::GeneratorDrive CalibrationController::generatorDrive (const Settings& settings) const noexcept
{
    // For example, with autoTarget on, phases 1 and 2 give silent and ramp, and phase 3 gives ramp
    // because the ramp leaves rampGeneratorOn set. Without autoTarget a run gives on.
    const bool running = calibrationRunning && settings.autoCalibrate;
    if (running && settings.autoTarget && rampGeneratorOn)
        return GeneratorDrive::ramp;
    if (running && settings.autoTarget)
        return GeneratorDrive::silent;
    return running ? GeneratorDrive::on : GeneratorDrive::none;
}

bool CalibrationController::runPhases (Block& block, const float* curve, bool generatorSilent) noexcept
{
    auto& settings = block.settings;
    // Chosen before the phases so the analyser's targets and the correction use the offset in
    // force; it is set again afterwards because a capture in this block can change
    // autoTargetOffset.
    settings.targetCurveOffset = settings.autoTarget ? autoTargetOffset : settings.targetOffset.load();
    const bool active = calibrationRunning && settings.autoCalibrate;

    if (active)
    {
        // Re-applied every block, so switching the automatic target off during a run jumps
        // straight to correction.
        if (! settings.autoTarget)
        {
            calibrationPhase = 3;
            rampGeneratorOn = settings.noiseEnabled;
            rampLevelDb = settings.noiseLevel;
        }
        else if (calibrationPhase == 1)
        {
            runCapturePhase (block, curve, generatorSilent);
        }
        else if (calibrationPhase == 2)
        {
            updateAutoRamp (block, curve, block.seconds);
        }

        if (settings.autoTarget)
            settings.targetCurveOffset = autoTargetOffset;
    }
    else if (calibrationPhase != 0)
    {
        calibrationPhase = 0;
        rampGeneratorOn = false;
        clearCalibrationScalars();
        statusSeconds = 0.0f;
    }

    // Targets are written every block, run or not, so the analyser follows offset and tilt
    // changes.
    block.analyser.writeTargets (block.first, block.last, block.layout, settings.targetCurveOffset, settings.targetTilt);

    // calibrationRunning is checked again because updateAutoRamp can stop the run within this
    // block; with the automatic target, only phase 3 corrects.
    if (active && calibrationRunning && (! settings.autoTarget || calibrationPhase == 3))
        return runCorrection (block, curve);
    return false;
}

void CalibrationController::runCapturePhase (Block& block, const float* curve, bool generatorSilent) noexcept
{
    auto& analyser = block.analyser;
    const int N = block.layout.count();
    const float T = juce::jlimit (0.1f, 60.0f, block.settings.integrationSeconds.load());
    rampGeneratorOn = false;

    // The floor is captured from silence: the count starts, on a fresh history, once the generator
    // has faded out completely.
    if (! generatorSilent)
    {
        phaseElapsed = 0.0f;
        captureWaitingForSilence = true;
        return;
    }
    if (captureWaitingForSilence)
    {
        // Cleared on the first silent block, so the capture's history holds only silent blocks.
        analyser.clearHistory();
        captureWaitingForSilence = false;
        phaseElapsed = 0.0f;
    }
    phaseElapsed += std::max (block.seconds, 0.0f);

    // Past T, a capture waits for the analyser to have heard something; until then phaseElapsed
    // keeps growing and each block tries again.
    if (phaseElapsed >= T && N >= 1 && analyser.heardAnything (N))
    {
        analyser.captureNoiseFloor (curve, N);
        autoTargetOffset = targetOffsetAboveFloor (block, curve);
        startAutoRamp (block);
    }
}

float CalibrationController::targetOffsetAboveFloor (const Block& block, const float* floorCurve) const noexcept
{
    // The lowest target offset that puts the target curve the margin above the floor in every band
    // of the range; the parameter's offset when no band lies in it.
    const auto& settings = block.settings;
    const int N = block.layout.count();
    const float* centres = block.layout.centres();
    const float tilt = settings.targetTilt;
    bool anyInRange = false;
    float candidate = -std::numeric_limits<float>::infinity();
    for (int k = 0; k < N; ++k)
    {
        const float fk = centres[k];
        if (fk < block.minFreq || fk > block.maxFreq)
            continue;
        anyInRange = true;
        // The offset the band needs, floor plus margin minus the tilt term. For example, a floor
        // of -85 dB at 2 kHz with margin 10 and tilt -3 needs -85+10+3 = -72, and a floor of -80
        // at 1 kHz with tilt 0 needs -70; the maximum, -70, clears both. Bands at or below 20 Hz
        // use 0.02 (20 Hz over 1 kHz), so the log stays finite.
        candidate = std::max (candidate, floorCurve[k] + settings.autoTargetMargin
                                             - tilt * std::log2 (fk > 20.0f ? fk / 1000.0f : 0.02f));
    }
    // Clamped to -100..-20, so a very high floor gives -20.
    return juce::jlimit (-100.0f, -20.0f, anyInRange ? candidate : settings.targetOffset.load());
}

void CalibrationController::startAutoRamp (Block& block) noexcept
{
    auto& settings = block.settings;
    calibrationPhase = 2;
    rampReached = true;
    rampElapsed = 0.0f;
    // The ramp takes twice the integration time: T = 5 s sweeps -90 to 0 dB in 10 s, 9 dB/s.
    rampDuration = std::max (2.0f * juce::jlimit (0.1f, 60.0f, settings.integrationSeconds.load()), 0.1f);
    rampStartDb = -90.0f;
    rampEndDb = 0.0f;
    rampGeneratorOn = true;
    lastPublishedRampLevel = -90.0f;
    rampLevelDb = -90.0f;

    // The found offset and the starting level go into the parameters and into the HandOver for the
    // host.
    settings.targetOffset = autoTargetOffset;
    settings.noiseLevel = -90.0f;
    block.handOver.targetOffset = autoTargetOffset;
    block.handOver.noiseLevel = -90.0f;
}

void CalibrationController::updateAutoRamp (Block& block, const float* curve, float blockSeconds) noexcept
{
    if (calibrationPhase != 2)
        return;

    rampElapsed += std::max (blockSeconds, 0.0f);
    // For example, 2.5 s into a 10 s ramp gives fraction 0.25 and a level of -67.5 dB.
    const float fraction = juce::jlimit (0.0f, 1.0f, rampElapsed / std::max (rampDuration, 0.1f));
    rampLevelDb = juce::jlimit (-90.0f, 0.0f, rampStartDb + (rampEndDb - rampStartDb) * fraction);

    // The host's level is written at most once per 0.1 dB of movement, plus once after a reset has
    // left the last value NaN.
    if (! std::isfinite (lastPublishedRampLevel) || std::abs (lastPublishedRampLevel - rampLevelDb) >= 0.1f)
    {
        lastPublishedRampLevel = rampLevelDb;
        block.handOver.noiseLevel = rampLevelDb;
    }

    const int N = block.layout.count();
    const float* centres = block.layout.centres();
    const float minFreq = block.minFreq, maxFreq = block.maxFreq;
    const float tilt = block.settings.targetTilt;
    double deviation = 0.0;
    int inRange = 0;
    for (int k = 0; k < N; ++k)
    {
        const float fk = centres[k];
        if (fk < minFreq || fk > maxFreq)
            continue;
        deviation += curve[k] - (autoTargetOffset + tilt * std::log2 (fk > 20.0f ? fk / 1000.0f : 0.02f));
        ++inRange;
    }

    // The mean deviation of measured from target over the bands in range: -15 dB keeps ramping,
    // -11 dB starts correction at the level reached. A ramp that reaches 0 dB without coming
    // within 12 dB stops the run.
    if (inRange > 0 && deviation / inRange >= -12.0)
    {
        calibrationPhase = 3;
        std::fill (std::begin (bandStepTimers), std::end (bandStepTimers), 0.0f);
        // Correction starts with fresh timers, so nothing counted before it counts, and the
        // generator stays at the ramp level, which is handed over as the parameter.
        withinToleranceTime = railHoldTime = masterStepTimer = 0.0f;
        rampGeneratorOn = true;
        handOverTargetAndLevel (block);
    }
    else if (fraction >= 1.0f)
    {
        stopCalibrationFromAudioThread (block);
    }
}

bool CalibrationController::runCorrection (Block& block, const float* curve) noexcept
{
    const auto& settings = block.settings;
    const auto& equaliser = block.equaliser;
    const int s = block.selected;
    const float T = juce::jlimit (0.1f, 60.0f, settings.integrationSeconds.load());
    const float bd = std::max (block.seconds, 0.0f);
    // Each band's step interval is stepBase divided by its deviation. For example, coefficient 0.5
    // and T 4 give stepBase 2, so a band 4 dB off steps every 0.5 s and one 1 dB off every 2 s.
    const float stepBase = std::max (settings.devCorrectionCoeff * T, 0.01f);

    // The selected output's gains, each band stepped towards its target.
    std::copy (equaliser.appliedGains (s), equaliser.appliedGains (s) + maxBands, correctionGains);
    std::fill (compensated, compensated + maxBands, false);
    const bool allWithin = stepBandGains (block, curve, stepBase, bd);

    masterStepTimer += bd;
    const Rails rails = countBandsAtRails (block);
    const float master = equaliser.appliedMaster (s);
    // A hold at the rails that ends the run takes no master step in the same block.
    const bool endedAtRails = holdAtRails (rails, master, T, bd);
    const float masterStep = endedAtRails ? 0.0f : stepMaster (block, rails, master, stepBase);
    bool redesign = masterStep != 0.0f;
    if (alignGroupMasters (block))
        redesign = true;
    const bool withinLongEnough = countDownWithinTolerance (allWithin, T, bd);
    const bool ends = endedAtRails || withinLongEnough;

    if (applyCorrectedGains (block, ends, masterStep))
        redesign = true;

    // Stepped gains reach the filters.
    if (redesign)
    {
        // In group mode every main output is redesigned, not only first..last; otherwise only the
        // selected one is.
        if (settings.groupMode)
            for (int c = 0; c < block.numOutputs; ++c)
                block.equaliser.updateEqCoefficientsForChannel (c, false, block.layout, block.sampleRate);
        else
            block.equaliser.updateEqCoefficientsForChannel (s, false, block.layout, block.sampleRate);
    }
    return ends;
}

bool CalibrationController::stepBandGains (const Block& block, const float* curve, float stepBase, float bd) noexcept
{
    const auto& settings = block.settings;
    const int N = block.layout.count();
    const float* centres = block.layout.centres();
    const float tolerance = settings.autoTolerance;
    const float low = block.minFreq, high = block.maxFreq;
    float* g = correctionGains;

    // A band outside the range goes flat; one inside steps by 0.5 dB, sooner the further it is off.
    bool allWithin = true;
    for (int k = 0; k < N; ++k)
    {
        const float fk = centres[k];
        if (fk < low || fk > high)
        {
            // Bands out of range are reset to flat and take no part in allWithin.
            if (std::abs (g[k]) > 1.0e-6f)
                g[k] = 0.0f;
            bandStepTimers[k] = 0.0f;
            continue;
        }
        const float t = targetLevelDb (fk, settings.targetCurveOffset, settings.targetTilt);
        const float dev = std::abs (t - curve[k]);
        allWithin = allWithin && dev <= tolerance;
        // Deviations under 0.3 dB never step, whatever the tolerance is.
        if (dev < 0.3f)
        {
            bandStepTimers[k] = 0.0f;
        }
        else
        {
            bandStepTimers[k] += bd;
            if (bandStepTimers[k] >= stepBase / dev)
            {
                // One 0.5 dB step towards the target, then the timer starts again.
                g[k] += t > curve[k] ? 0.5f : -0.5f;
                bandStepTimers[k] = 0.0f;
            }
        }
        // Gains stay within ±15 dB, which is why the rail counts below test 14.5.
        g[k] = juce::jlimit (-15.0f, 15.0f, g[k]);
    }
    return allWithin;
}

CalibrationController::Rails CalibrationController::countBandsAtRails (const Block& block) const noexcept
{
    const int N = block.layout.count();
    const float* centres = block.layout.centres();
    Rails rails;
    for (int k = 0; k < N; ++k)
    {
        if (centres[k] < block.minFreq || centres[k] > block.maxFreq)
            continue;
        // 14.5 rather than 15 counts a band one step short of the limit as railed.
        rails.upper += correctionGains[k] >= 14.5f ? 1 : 0;
        rails.lower += correctionGains[k] <= -14.5f ? 1 : 0;
    }
    return rails;
}

bool CalibrationController::holdAtRails (Rails rails, float master, float T, float bd) noexcept
{
    // Bands at both rails, or at one with the master at its own, leave nothing to correct: the run
    // ends once they have stayed so for a tenth of the integration time.
    if ((rails.upper > 0 && rails.lower > 0) || (std::abs (master) >= 14.5f && rails.upper + rails.lower > 0))
    {
        railHoldTime += bd;
        // For example, T = 5 needs 0.5 s at the rails, and any T of 1 s or less needs 0.1 s; a
        // block off the rails restarts the count.
        return railHoldTime >= std::max (0.1f * T, 0.1f);
    }
    railHoldTime = 0.0f;
    return false;
}

float CalibrationController::stepMaster (Block& block, Rails rails, float master, float stepBase) noexcept
{
    // Bands at one rail only move the master 0.5 dB their way, and every band not at a rail the
    // other way, so that the sound stays where it was.
    const float d = (rails.upper > 0 && rails.lower == 0) ? 1.0f : ((rails.lower > 0 && rails.upper == 0) ? -1.0f : 0.0f);
    // The master steps at most every half stepBase, at least 0.01 s, and the timer keeps running
    // between calls.
    if (d == 0.0f || masterStepTimer < std::max (0.5f * stepBase, 0.01f))
        return 0.0f;
    masterStepTimer = 0.0f;
    const float stepped = juce::jlimit (-15.0f, 15.0f, master + 0.5f * d);
    // A master already at ±15 dB moves no further, so the bands are left alone.
    if (std::abs (stepped - master) <= 1.0e-6f)
        return 0.0f;

    const int N = block.layout.count();
    const float* centres = block.layout.centres();
    float* g = correctionGains;
    for (int k = 0; k < N; ++k)
    {
        // Railed bands keep their gain; with bands at the upper rail, the master rises 0.5 dB and
        // every other band in range falls 0.5 dB.
        if (centres[k] < block.minFreq || centres[k] > block.maxFreq || std::abs (g[k]) >= 14.5f)
            continue;
        g[k] = juce::jlimit (-15.0f, 15.0f, g[k] - 0.5f * d);
        compensated[k] = true;
    }
    // Only the selected output's master is set here; alignGroupMasters copies it to the others.
    block.equaliser.setCalibratedMaster (block.selected, stepped);
    return d;
}

bool CalibrationController::alignGroupMasters (Block& block) noexcept
{
    // The outputs the run works on take the selected output's master.
    auto& equaliser = block.equaliser;
    bool changed = false;
    for (int c = block.first; c <= block.last; ++c)
    {
        if (std::abs (equaliser.appliedMaster (c) - equaliser.appliedMaster (block.selected)) > 1.0e-6f)
        {
            equaliser.setCalibratedMaster (c, equaliser.appliedMaster (block.selected));
            changed = true;
        }
    }
    return changed;
}

bool CalibrationController::countDownWithinTolerance (bool allWithin, float T, float bd) noexcept
{
    // Every corrected band within the tolerance for the integration time ends the run.
    if (! allWithin)
    {
        withinToleranceTime = 0.0f;
        return false;
    }
    withinToleranceTime += bd;
    // For example, with T = 3 every corrected band must stay within tolerance for 3 s of blocks;
    // one band outside restarts the count.
    return withinToleranceTime >= std::max (T, 0.1f);
}

bool CalibrationController::applyCorrectedGains (Block& block, bool ends, float masterStep) noexcept
{
    auto& equaliser = block.equaliser;
    const int N = block.layout.count();
    bool redesign = false;
    for (int c = block.first; c <= block.last; ++c)
    {
        const float* applied = equaliser.appliedGains (c);
        bool changed = false;
        for (int k = 0; k < N; ++k)
        {
            float wanted;
            // While the run goes on, the whole scratch copy is applied. When it ends, this block's
            // band steps are dropped, and only bands that a master step in this block shifted
            // move, from each output's own applied gain.
            if (! ends)
                wanted = correctionGains[k];
            else if (masterStep != 0.0f && compensated[k])
                // The run ends with this block's master step: its band compensation goes with it.
                wanted = juce::jlimit (-15.0f, 15.0f, applied[k] - 0.5f * masterStep);
            else
                continue;

            if (std::abs (wanted - applied[k]) > 1.0e-6f)
            {
                equaliser.setCalibratedGain (c, k, wanted);
                changed = true;
            }
        }
        if (changed)
        {
            // Each output whose gains changed resyncs its reference curve and makes the redesign
            // flag true.
            equaliser.syncReferenceCurveOnAudioThread (c, block.layout);
            redesign = true;
        }
    }
    return redesign;
}

void CalibrationController::runNoiseFloorMeasurement (Block& block, const float* curve) noexcept
{
    if (! measuringNoiseFloor)
        return;
    // For example, 0.02 s left and a 0.05 s block give -0.03, so this block captures.
    const float remaining = noiseFloorRemaining - std::max (block.seconds, 0.0f);
    noiseFloorRemaining = remaining;
    if (remaining <= 0.0f)
    {
        block.analyser.captureNoiseFloor (curve, block.layout.count());
        noiseFloorRemaining = 0.0f;
        measuringNoiseFloor = false;
    }
}

void CalibrationController::publishStatus (const Settings& settings) noexcept
{
    const float T = juce::jlimit (0.1f, 60.0f, settings.integrationSeconds.load());
    const bool running = calibrationRunning;
    const bool autoTarget = settings.autoTarget;
    // The checks run in priority order: stand-alone measurement, ramp, capture countdown,
    // tolerance countdown, running, idle.
    if (measuringNoiseFloor)
    {
        statusCode = 1;
        statusSeconds = std::max (noiseFloorRemaining.load(), 0.0f);
    }
    else if (running && autoTarget && calibrationPhase == 2)
    {
        statusCode = 2;
        statusSeconds = 0.0f;
    }
    else if (running && autoTarget && calibrationPhase == 1)
    {
        statusCode = 1;
        statusSeconds = std::max (T - phaseElapsed, 0.0f);
    }
    else if (running && withinToleranceTime > 0.0f)
    {
        statusCode = 4;
        statusSeconds = std::max (T - withinToleranceTime, 0.0f);
    }
    else
    {
        statusCode = running ? 3 : 0;
        statusSeconds = 0.0f;
    }
}

void CalibrationController::handOverTargetAndLevel (Block& block) noexcept
{
    block.settings.targetOffset = autoTargetOffset;
    block.settings.noiseLevel = rampLevelDb;
    // Recorded as published, so the next updateAutoRamp publishes only after the level has moved
    // by 0.1 dB.
    lastPublishedRampLevel = rampLevelDb;
    block.handOver.targetOffset = autoTargetOffset;
    block.handOver.noiseLevel = rampLevelDb;
}

void CalibrationController::stopCalibrationFromAudioThread (Block& block) noexcept
{
    auto& settings = block.settings;
    auto& handOver = block.handOver;
    // Consumed here, so a Reset's stop affects only the run it ended.
    const bool userStop = userStopRequested.exchange (false);
    // A run that a restore came after (a restore stops it) hands nothing back: the restore brought
    // every value the host is to hold, the generator's switch off included, and a value written again
    // would reach the host as an edit of what it loaded. Nor are its curves news to the host.
    const bool restoredSince = runRestoreCount != block.handOver.restoreCount;

    calibrationRunning = false;
    startRequested.store (false);
    stopRequested.store (false);
    calibrationPhase = 0;

    // Only a run that reached its ramp has found a target and a level to hand back.
    if (settings.autoTarget && rampReached && ! restoredSince)
    {
        handOverTargetAndLevel (block);
        if (! userStop)
        {
            settings.autoTarget = false;
            handOver.autoTarget = 0;
        }
    }
    rampReached = false;
    // The curve goes back to the parameter offset, which is the found one if the target was handed
    // over.
    settings.targetCurveOffset = settings.targetOffset.load();

    rampElapsed = 0.0f;
    rampDuration = 0.0f;
    rampStartDb = 0.0f;
    rampEndDb = 1.0f;
    std::fill (std::begin (bandStepTimers), std::end (bandStepTimers), 0.0f);
    withinToleranceTime = railHoldTime = masterStepTimer = 0.0f;
    rampGeneratorOn = false;

    // The generator switch is always turned off here; the host hears of it only if no restore came
    // after the Start.
    settings.noiseEnabled = false;
    if (! restoredSince)
        handOver.noiseEnabled = 0;

    statusCode = 0;
    statusSeconds = 0.0f;
    // Only a run that ran may have changed the curves; those a restore stops it brings itself.
    handOver.runEnded = runUnderway && ! restoredSince;
    runUnderway = false;
}
} // namespace kelvane
