// Calibration controller: the editor's requests, the phases of a run, the stand-alone noise-floor
// measurement and the status.

#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>

using kelvane::maxBands;
using kelvane::maxOutputs;

namespace
{
// A null parameter reads as off; the threshold is 0.5.
bool switchOn (const std::atomic<float>* raw) noexcept
{
    return raw != nullptr && raw->load (std::memory_order_relaxed) > 0.5f;
}
} // namespace

// Group mode spans channels 0 to numOutputs - 1, but at least channel 0 and at most channel 15 (20
// outputs give 0..15). Otherwise the one selected channel is held to 0..15.
void KelvaneCalibratorAudioProcessor::groupChannels (int numOutputs, int selected, int& first, int& last) const noexcept
{
    if (settings.groupMode)
    {
        first = 0;
        last = juce::jlimit (1, maxOutputs, numOutputs) - 1;
    }
    else
    {
        first = last = juce::jlimit (0, maxOutputs - 1, selected);
    }
}

//==============================================================================
// Message thread: the editor's actions.

bool KelvaneCalibratorAudioProcessor::startCalibration()
{
    // With a sidechain level under -90 dB there is nothing to measure: the start is refused and no
    // state changes.
    if (sidechainLevelDb < -90.0f)
        return false;

    int first, last;
    groupChannels (mainOutputChannelCount(), settings.selectedChannel, first, last);
    for (int c = first; c <= last; ++c)
    {
        syncCurrentEqLayoutToReferenceCurve (c);
        analyser.clearFineMeasuredCurve (c);
    }

    setParameterOnMessageThread ("autoCalibrate", 1.0f);
    // With auto target on, the generator is driven by the run's ramp instead of the noise switch.
    if (! switchOn (autoTargetParam))
        setParameterOnMessageThread ("noiseEnabled", 1.0f);

    settings.autoCalibrate = true;
    calibrationRunning = true;
    // A stop still pending from an earlier run is dropped. Otherwise the audio thread would take
    // it first and clear calibrationRunning, and startRun would then leave the run in phase 0.
    stopRequested.store (false);
    startRequested.store (true);
    // Code 3 is the running status that publishStatus also reports.
    statusCode = 3;
    return true;
}

void KelvaneCalibratorAudioProcessor::requestNoiseFloorMeasurement()
{
    // Ignored while a run is active; status 1 counts down the integration time, held to 0.1..60 s.
    if (calibrationRunning)
        return;
    int first, last;
    groupChannels (mainOutputChannelCount(), settings.selectedChannel, first, last);
    for (int c = first; c <= last; ++c)
        analyser.clearFineMeasuredCurve (c);
    noiseFloorRequested.store (true);
    statusCode = 1;
    statusSeconds = juce::jlimit (0.1f, 60.0f, settings.integrationSeconds.load());
}

void KelvaneCalibratorAudioProcessor::stopCalibration()
{
    requestStop (false);
}

void KelvaneCalibratorAudioProcessor::requestStop (bool fromRestore)
{
    // Only shared fields are written here: the audio thread finishes the stop at its next block.
    noiseFloorRequested.store (false);
    measuringNoiseFloor = false;
    statusCode = 0;
    statusSeconds = 0.0f;

    setParameterOnMessageThread ("noiseEnabled", 0.0f);

    settings.noiseEnabled = false;
    // The exchange tells whether a run was active. Only then is a Stop queued, because the audio
    // thread has nothing to stop otherwise.
    const bool wasRunning = calibrationRunning.exchange (false);
    startRequested.store (false);

    // A restore brings its own target and level: a run it stops, or one whose Stop the audio thread
    // has not yet taken, hands nothing back.
    if (fromRestore && (wasRunning || stopRequested.load()))
        handOverDiscarded.store (true);
    if (wasRunning)
        stopRequested.store (true);
}

//==============================================================================
// Audio thread.

void KelvaneCalibratorAudioProcessor::takeCalibrationRequests (const BlockContext& ctx)
{
    // The stop is taken before the start, so a start in the same block begins from a stopped
    // state. A noise-floor request yields to a running calibration.
    if (stopRequested.exchange (false))
        stopCalibrationFromAudioThread();
    if (startRequested.exchange (false))
        startRun (ctx);
    if (noiseFloorRequested.exchange (false) && ! calibrationRunning)
        startNoiseFloorMeasurement (ctx);
}

void KelvaneCalibratorAudioProcessor::resetGroupMeasurements (const BlockContext& ctx)
{
    int first, last;
    groupChannels (ctx.numOutputs, ctx.selected, first, last);
    analyser.resetMeasurements (first, last, layout, settings.targetCurveOffset, settings.targetTilt);
}

void KelvaneCalibratorAudioProcessor::startRun (const BlockContext& ctx)
{
    // Phases: 0 idle, 1 noise-floor capture for auto target, 2 level ramp, 3 correction. Without
    // autoCalibrate the run stays in phase 0.
    calibrationPhase = 0;
    rampGeneratorOn = false;
    rampReached = false;
    captureWaitingForSilence = false;
    // A Start may cancel a stop a restore asked for before this block: the restore took what the
    // stopped run had handed over, and what this run finds is wanted again.
    handOverDiscarded.store (false);
    clearCalibrationScalars();
    statusSeconds = 0.0f;

    resetGroupMeasurements (ctx);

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
            // Without auto target, the run goes straight to correction at the user's noise
            // settings.
            calibrationPhase = 3;
            rampGeneratorOn = settings.noiseEnabled;
            rampLevelDb = settings.noiseLevel;
        }
    }
}

void KelvaneCalibratorAudioProcessor::startNoiseFloorMeasurement (const BlockContext& ctx)
{
    resetGroupMeasurements (ctx);
    noiseFloorRemaining = juce::jlimit (0.1f, 60.0f, settings.integrationSeconds.load());
    measuringNoiseFloor = true;
}

// Runs once per block with curve holding the measured level of each of numBands bands. It returns
// true when correction says the run should end.
bool KelvaneCalibratorAudioProcessor::runCalibrationPhases (const BlockContext& ctx, const float* curve)
{
    const int N = numBands;
    const float* centres = layout.centres();
    const float T = juce::jlimit (0.1f, 60.0f, settings.integrationSeconds.load());
    const float bd = std::max (ctx.blockSeconds, 0.0f);
    const bool active = calibrationRunning && settings.autoCalibrate;

    if (active)
    {
        if (! settings.autoTarget)
        {
            // Without auto target these settings are re-read every block, so live changes to the
            // noise settings take effect.
            calibrationPhase = 3;
            rampGeneratorOn = settings.noiseEnabled;
            rampLevelDb = settings.noiseLevel;
        }
        else if (calibrationPhase == 1)
        {
            rampGeneratorOn = false;
            // The floor is captured from silence: the count starts, on a fresh history, once the
            // generator has faded out completely.
            if (! generator.isSilent())
            {
                // Any sound from the fading generator restarts the count.
                phaseElapsed = 0.0f;
                captureWaitingForSilence = true;
            }
            else
            {
                if (captureWaitingForSilence)
                {
                    // History is cleared once, at the first silent block, so the floor holds no
                    // generator sound.
                    analyser.clearHistory();
                    captureWaitingForSilence = false;
                    phaseElapsed = 0.0f;
                }
                phaseElapsed += bd;

                // The floor is captured after T silent seconds, and only if the analyser heard
                // something.
                if (phaseElapsed >= T && N >= 1 && analyser.heardAnything (N))
                {
                    analyser.captureNoiseFloor (curve, N);

                    bool anyInRange = false;
                    float candidate = -std::numeric_limits<float>::infinity();
                    const float tilt = settings.targetTilt;
                    for (int k = 0; k < N; ++k)
                    {
                        const float fk = centres[k];
                        if (fk < minFreq || fk > maxFreq)
                            continue;
                        anyInRange = true;
                        // The largest of (floor + margin - tilt term) over the in-range bands is
                        // the offset at 1 kHz that puts the tilted target at least margin above
                        // the floor in every band. Tilt 0, margin 10, highest floor -70 gives -60.
                        candidate = std::max (candidate, curve[k] + settings.autoTargetMargin
                                                             - tilt * std::log2 (fk > 20.0f ? fk / 1000.0f : 0.02f));
                    }
                    // Held to -100..-20 dB; with no band in range, the stored target offset is
                    // used.
                    autoTargetOffset = juce::jlimit (-100.0f, -20.0f, anyInRange ? candidate : settings.targetOffset.load());
                    startAutoRamp();
                }
            }
        }
        else if (calibrationPhase == 2)
        {
            updateAutoRamp (curve, ctx.blockSeconds);
        }

        // While active with auto target, the curve offset follows the found offset each block.
        if (settings.autoTarget)
            settings.targetCurveOffset = autoTargetOffset;
    }
    else if (calibrationPhase != 0)
    {
        // Runs once after a run ends, returning to idle.
        calibrationPhase = 0;
        rampGeneratorOn = false;
        clearCalibrationScalars();
        statusSeconds = 0.0f;
    }

    int first, last;
    groupChannels (ctx.numOutputs, ctx.selected, first, last);
    // Targets are written every block, active or not, so they follow setting changes.
    analyser.writeTargets (first, last, layout, settings.targetCurveOffset, settings.targetTilt);

    // Correction runs only in phase 3, or at once without auto target.
    if (active && calibrationRunning && (! settings.autoTarget || calibrationPhase == 3))
        return runCorrection (ctx, curve);
    return false;
}

void KelvaneCalibratorAudioProcessor::startAutoRamp()
{
    calibrationPhase = 2;
    // Marks that the run has found a target; only then does a stop hand values back.
    rampReached = true;
    rampElapsed = 0.0f;
    // The ramp rises from -90 to 0 dB over 2T: T = 5 s gives 10 s, 9 dB per second.
    rampDuration = std::max (2.0f * juce::jlimit (0.1f, 60.0f, settings.integrationSeconds.load()), 0.1f);
    rampStartDb = -90.0f;
    rampEndDb = 0.0f;
    rampGeneratorOn = true;
    lastPublishedRampLevel = -90.0f;
    rampLevelDb = -90.0f;

    settings.targetOffset = autoTargetOffset;
    settings.noiseLevel = -90.0f;
    // Values go to the message thread through the pending slots and an async update.
    pendingTargetOffset.store (autoTargetOffset, std::memory_order_relaxed);
    triggerAsyncUpdate();
    pendingNoiseLevel.store (-90.0f, std::memory_order_relaxed);
    triggerAsyncUpdate();
}

void KelvaneCalibratorAudioProcessor::updateAutoRamp (const float* curve, float blockSeconds)
{
    if (calibrationPhase != 2)
        return;

    rampElapsed += std::max (blockSeconds, 0.0f);
    const float fraction = juce::jlimit (0.0f, 1.0f, rampElapsed / std::max (rampDuration, 0.1f));
    rampLevelDb = juce::jlimit (-90.0f, 0.0f, rampStartDb + (rampEndDb - rampStartDb) * fraction);

    // A level is published only once it moves 0.1 dB past the last one: at 9 dB/s with 10 ms
    // blocks, about every other block.
    if (! std::isfinite (lastPublishedRampLevel) || std::abs (lastPublishedRampLevel - rampLevelDb) >= 0.1f)
    {
        lastPublishedRampLevel = rampLevelDb;
        pendingNoiseLevel.store (rampLevelDb, std::memory_order_relaxed);
        triggerAsyncUpdate();
    }

    const int N = numBands;
    const float* centres = layout.centres();
    const float tilt = settings.targetTilt;
    double deviation = 0.0;
    int inRange = 0;
    for (int k = 0; k < N; ++k)
    {
        const float fk = centres[k];
        if (fk < minFreq || fk > maxFreq)
            continue;
        // Sums the curve's deviation from the tilted auto target over the in-range bands.
        deviation += curve[k] - (autoTargetOffset + tilt * std::log2 (fk > 20.0f ? fk / 1000.0f : 0.02f));
        ++inRange;
    }

    // Once the mean deviation reaches -12 dB, the ramp stops at the current level and correction
    // starts with fresh timers. If the ramp ends first, the run stops.
    if (inRange > 0 && deviation / inRange >= -12.0)
    {
        calibrationPhase = 3;
        std::fill (std::begin (bandStepTimers), std::end (bandStepTimers), 0.0f);
        withinToleranceTime = railHoldTime = masterStepTimer = 0.0f;
        rampGeneratorOn = true;
        handOverTargetAndLevel();
    }
    else if (fraction >= 1.0f)
    {
        stopCalibrationFromAudioThread();
    }
}

bool KelvaneCalibratorAudioProcessor::runCorrection (const BlockContext& ctx, const float* curve)
{
    const int N = numBands;
    const float* centres = layout.centres();
    const int s = ctx.selected;
    const float T = juce::jlimit (0.1f, 60.0f, settings.integrationSeconds.load());
    const float bd = std::max (ctx.blockSeconds, 0.0f);
    const float tolerance = settings.autoTolerance;
    const float low = minFreq, high = maxFreq;
    float* g = correctionGains;
    // g starts from the selected channel's applied gains; compensated marks bands shifted for a
    // master step.
    std::copy (equaliser.appliedGains (s), equaliser.appliedGains (s) + maxBands, g);
    std::fill (compensated, compensated + maxBands, false);

    // Each band steps 0.5 dB once its timer reaches stepBase / deviation, so larger errors step
    // sooner. stepBase 1 and 4 dB off gives a step every 0.25 s.
    const float stepBase = std::max (settings.devCorrectionCoeff * T, 0.01f);
    bool allWithin = true;
    for (int k = 0; k < N; ++k)
    {
        const float fk = centres[k];
        if (fk < low || fk > high)
        {
            // Bands outside minFreq..maxFreq are returned to 0 dB and take no part.
            if (std::abs (g[k]) > 1.0e-6f)
                g[k] = 0.0f;
            bandStepTimers[k] = 0.0f;
            continue;
        }
        const float t = targetForBand (fk);
        const float dev = std::abs (t - curve[k]);
        allWithin = allWithin && dev <= tolerance;
        // Deviations under 0.3 dB are left alone, but still count against the tolerance above.
        if (dev < 0.3f)
        {
            bandStepTimers[k] = 0.0f;
        }
        else
        {
            bandStepTimers[k] += bd;
            if (bandStepTimers[k] >= stepBase / dev)
            {
                g[k] += t > curve[k] ? 0.5f : -0.5f;
                bandStepTimers[k] = 0.0f;
            }
        }
        g[k] = juce::jlimit (-15.0f, 15.0f, g[k]);
    }

    masterStepTimer += bd;
    int upper = 0, lower = 0;
    for (int k = 0; k < N; ++k)
    {
        if (centres[k] < low || centres[k] > high)
            continue;
        // Counts in-range bands within 0.5 dB of the ±15 dB rails.
        upper += g[k] >= 14.5f ? 1 : 0;
        lower += g[k] <= -14.5f ? 1 : 0;
    }
    const float m = equaliser.appliedMaster (s);

    bool ends = false, endedAtRails = false, redesign = false;
    // Bands pinned at both rails, or the master at a rail with any band pinned, cannot be
    // corrected further. Held for max(0.1T, 0.1) s, this ends the run.
    if ((upper > 0 && lower > 0) || (std::abs (m) >= 14.5f && upper + lower > 0))
    {
        railHoldTime += bd;
        if (railHoldTime >= std::max (0.1f * T, 0.1f))
            ends = endedAtRails = true;
    }
    else
    {
        railHoldTime = 0.0f;
    }

    float masterStep = 0.0f;
    if (! endedAtRails)
    {
        // If only upper rails are hit, the master rises 0.5 dB; if only lower, it falls. Each
        // in-range band not at a rail moves the opposite way to keep its total level. Master steps
        // come at most every half stepBase.
        const float d = (upper > 0 && lower == 0) ? 1.0f : ((lower > 0 && upper == 0) ? -1.0f : 0.0f);
        if (d != 0.0f && masterStepTimer >= std::max (0.5f * stepBase, 0.01f))
        {
            masterStepTimer = 0.0f;
            const float stepped = juce::jlimit (-15.0f, 15.0f, m + 0.5f * d);
            if (std::abs (stepped - m) > 1.0e-6f)
            {
                for (int k = 0; k < N; ++k)
                {
                    if (centres[k] < low || centres[k] > high || std::abs (g[k]) >= 14.5f)
                        continue;
                    g[k] = juce::jlimit (-15.0f, 15.0f, g[k] - 0.5f * d);
                    compensated[k] = true;
                }
                equaliser.setCalibratedMaster (s, stepped);
                masterStep = d;
                redesign = true;
            }
        }
    }

    int first, last;
    groupChannels (ctx.numOutputs, s, first, last);
    for (int c = first; c <= last; ++c)
    {
        // Other channels of the group take the selected channel's master.
        if (std::abs (equaliser.appliedMaster (c) - equaliser.appliedMaster (s)) > 1.0e-6f)
        {
            equaliser.setCalibratedMaster (c, equaliser.appliedMaster (s));
            redesign = true;
        }
    }

    if (allWithin)
    {
        withinToleranceTime += bd;
        // Ending on success needs every in-range band within tolerance for T seconds.
        if (withinToleranceTime >= std::max (T, 0.1f))
            ends = true;
    }
    else
    {
        withinToleranceTime = 0.0f;
    }

    for (int c = first; c <= last; ++c)
    {
        const float* applied = equaliser.appliedGains (c);
        bool changed = false;
        for (int k = 0; k < N; ++k)
        {
            float wanted;
            // When ending, this block's per-band steps are dropped; only bands compensated for a
            // master step this block move with it.
            if (! ends)
                wanted = g[k];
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
            // A channel whose gains changed also updates its reference curve.
            equaliser.syncReferenceCurveOnAudioThread (c, layout);
            redesign = true;
        }
    }

    // Stepped gains reach the filters.
    if (redesign)
    {
        // In group mode every output channel is redesigned, not just the group range.
        if (settings.groupMode)
            for (int c = 0; c < ctx.numOutputs; ++c)
                equaliser.updateEqCoefficientsForChannel (c, false, layout, currentSampleRate);
        else
            equaliser.updateEqCoefficientsForChannel (s, false, layout, currentSampleRate);
    }
    return ends;
}

void KelvaneCalibratorAudioProcessor::runNoiseFloorMeasurement (const BlockContext& ctx, const float* curve)
{
    if (! measuringNoiseFloor)
        return;
    // Counts down by block duration and captures the floor once it reaches zero.
    noiseFloorRemaining -= std::max (ctx.blockSeconds, 0.0f);
    if (noiseFloorRemaining <= 0.0f)
    {
        analyser.captureNoiseFloor (curve, numBands);
        noiseFloorRemaining = 0.0f;
        measuringNoiseFloor = false;
    }
}

void KelvaneCalibratorAudioProcessor::publishStatus()
{
    // Priority: noise-floor countdown, ramp (2), phase-1 countdown (1), tolerance countdown (4),
    // then running (3) or idle (0).
    const float T = juce::jlimit (0.1f, 60.0f, settings.integrationSeconds.load());
    const bool running = calibrationRunning;
    const bool autoTarget = settings.autoTarget;
    if (measuringNoiseFloor)
    {
        statusCode = 1;
        statusSeconds = std::max (noiseFloorRemaining, 0.0f);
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

void KelvaneCalibratorAudioProcessor::handOverTargetAndLevel()
{
    settings.targetOffset = autoTargetOffset;
    settings.noiseLevel = rampLevelDb;
    // Stored as published, so the ramp does not publish the same level again.
    lastPublishedRampLevel = rampLevelDb;
    pendingTargetOffset.store (autoTargetOffset, std::memory_order_relaxed);
    triggerAsyncUpdate();
    pendingNoiseLevel.store (rampLevelDb, std::memory_order_relaxed);
    triggerAsyncUpdate();
}

void KelvaneCalibratorAudioProcessor::stopCalibrationFromAudioThread()
{
    // Both flags are consumed here, so each affects only this stop.
    const bool userStop = userStopRequested.exchange (false);
    const bool discard = handOverDiscarded.exchange (false);

    calibrationRunning = false;
    startRequested.store (false);
    stopRequested.store (false);
    calibrationPhase = 0;

    // A run stopped by a restore takes back what it handed over and has not yet been delivered.
    if (discard)
    {
        // The queued target and level are replaced with NaN.
        pendingTargetOffset.store (std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
        pendingNoiseLevel.store (std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
    }

    // Only a run that reached its ramp has found a target and a level to hand back.
    if (settings.autoTarget && rampReached && ! discard)
    {
        // A run that ends by itself hands its values over and turns auto target off; a user's stop
        // keeps auto target on.
        handOverTargetAndLevel();
        if (! userStop)
        {
            settings.autoTarget = false;
            pendingAutoTarget.store (0, std::memory_order_relaxed);
            triggerAsyncUpdate();
        }
    }
    rampReached = false;
    // The curve offset returns to the stored target offset, which is the handed-over one when auto
    // target applied.
    settings.targetCurveOffset = settings.targetOffset.load();

    rampElapsed = 0.0f;
    rampDuration = 0.0f;
    rampStartDb = 0.0f;
    rampEndDb = 1.0f;
    std::fill (std::begin (bandStepTimers), std::end (bandStepTimers), 0.0f);
    withinToleranceTime = railHoldTime = masterStepTimer = 0.0f;
    rampGeneratorOn = false;

    // The noise generator is switched off in the settings and on the message thread.
    settings.noiseEnabled = false;
    pendingNoiseEnabled.store (0, std::memory_order_relaxed);
    triggerAsyncUpdate();

    statusCode = 0;
    statusSeconds = 0.0f;
}
