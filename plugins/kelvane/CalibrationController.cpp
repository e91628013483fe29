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
    calibrationRunning = true;
    stopRequested.store (false);
    startRequested.store (true);
    statusCode = 3;
}

bool CalibrationController::requestNoiseFloorMeasurement (float integrationSeconds) noexcept
{
    if (calibrationRunning)
        return false;
    noiseFloorRequested.store (true);
    statusCode = 1;
    statusSeconds = juce::jlimit (0.1f, 60.0f, integrationSeconds);
    return true;
}

void CalibrationController::cancelNoiseFloorMeasurement (int statusShown) noexcept
{
    noiseFloorRequested.store (false);
    measuringNoiseFloor = false;
    noiseFloorRemaining = 0.0f;
    statusCode = statusShown;
    statusSeconds = 0.0f;
}

void CalibrationController::requestStop (bool fromRestore, bool fromReset) noexcept
{
    const bool wasRunning = calibrationRunning.exchange (false);
    startRequested.store (false);
    if (wasRunning && fromReset)
        userStopRequested.store (true);

    // A restore brings its own target and level: a run it stops, or one whose Stop the audio thread
    // has not yet taken, hands nothing back.
    if (fromRestore && (wasRunning || stopRequested.load()))
        discardHandOver.store (true);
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
    calibrationPhase = 0;
    rampGeneratorOn = false;
    clearCalibrationScalars();
    statusSeconds = 0.0f;
}

void CalibrationController::clearMeasurementAndStatus() noexcept
{
    noiseFloorRemaining = 0.0f;
    measuringNoiseFloor = false;
    noiseFloorRequested.store (false);
    statusCode = 0;
    statusSeconds = 0.0f;
}

void CalibrationController::takeRequests (Block& block) noexcept
{
    if (stopRequested.exchange (false))
        stopCalibrationFromAudioThread (block);
    if (startRequested.exchange (false))
        startRun (block);
    if (noiseFloorRequested.exchange (false) && ! calibrationRunning)
    {
        auto& settings = block.settings;
        block.analyser.resetMeasurements (block.first, block.last, block.layout, settings.targetCurveOffset, settings.targetTilt);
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
    captureWaitingForSilence = false;
    // A Start may cancel a stop a restore asked for before this block: the restore took what the
    // stopped run had handed over, and what this run finds is wanted again.
    discardHandOver.store (false);
    // A Reset EQ's stop belongs to the run it ended, never to this one.
    userStopRequested.store (false);
    // Nor does a stand-alone measurement that the audio thread took up as the Start came.
    measuringNoiseFloor = false;
    noiseFloorRemaining = 0.0f;
    clearCalibrationScalars();
    statusSeconds = 0.0f;

    block.analyser.resetMeasurements (block.first, block.last, block.layout, settings.targetCurveOffset, settings.targetTilt);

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
    auto& analyser = block.analyser;
    settings.targetCurveOffset = settings.autoTarget ? autoTargetOffset : settings.targetOffset.load();

    const int N = block.layout.count();
    const float* centres = block.layout.centres();
    const float minFreq = block.minFreq, maxFreq = block.maxFreq;
    const float T = juce::jlimit (0.1f, 60.0f, settings.integrationSeconds.load());
    const float bd = std::max (block.seconds, 0.0f);
    const bool active = calibrationRunning && settings.autoCalibrate;

    if (active)
    {
        if (! settings.autoTarget)
        {
            calibrationPhase = 3;
            rampGeneratorOn = settings.noiseEnabled;
            rampLevelDb = settings.noiseLevel;
        }
        else if (calibrationPhase == 1)
        {
            rampGeneratorOn = false;
            // The floor is captured from silence: the count starts, on a fresh history, once the
            // generator has faded out completely.
            if (! generatorSilent)
            {
                phaseElapsed = 0.0f;
                captureWaitingForSilence = true;
            }
            else
            {
                if (captureWaitingForSilence)
                {
                    analyser.clearHistory();
                    captureWaitingForSilence = false;
                    phaseElapsed = 0.0f;
                }
                phaseElapsed += bd;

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
                        candidate = std::max (candidate, curve[k] + settings.autoTargetMargin
                                                             - tilt * std::log2 (fk > 20.0f ? fk / 1000.0f : 0.02f));
                    }
                    autoTargetOffset = juce::jlimit (-100.0f, -20.0f, anyInRange ? candidate : settings.targetOffset.load());
                    startAutoRamp (block);
                }
            }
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

    analyser.writeTargets (block.first, block.last, block.layout, settings.targetCurveOffset, settings.targetTilt);

    if (active && calibrationRunning && (! settings.autoTarget || calibrationPhase == 3))
        return runCorrection (block, curve);
    return false;
}

void CalibrationController::startAutoRamp (Block& block) noexcept
{
    auto& settings = block.settings;
    calibrationPhase = 2;
    rampReached = true;
    rampElapsed = 0.0f;
    rampDuration = std::max (2.0f * juce::jlimit (0.1f, 60.0f, settings.integrationSeconds.load()), 0.1f);
    rampStartDb = -90.0f;
    rampEndDb = 0.0f;
    rampGeneratorOn = true;
    lastPublishedRampLevel = -90.0f;
    rampLevelDb = -90.0f;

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
    const float fraction = juce::jlimit (0.0f, 1.0f, rampElapsed / std::max (rampDuration, 0.1f));
    rampLevelDb = juce::jlimit (-90.0f, 0.0f, rampStartDb + (rampEndDb - rampStartDb) * fraction);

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

    if (inRange > 0 && deviation / inRange >= -12.0)
    {
        calibrationPhase = 3;
        std::fill (std::begin (bandStepTimers), std::end (bandStepTimers), 0.0f);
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
    auto& equaliser = block.equaliser;
    const auto& layout = block.layout;
    const int N = layout.count();
    const float* centres = layout.centres();
    const int s = block.selected;
    const float T = juce::jlimit (0.1f, 60.0f, settings.integrationSeconds.load());
    const float bd = std::max (block.seconds, 0.0f);
    const float tolerance = settings.autoTolerance;
    const float low = block.minFreq, high = block.maxFreq;
    float* g = correctionGains;
    std::copy (equaliser.appliedGains (s), equaliser.appliedGains (s) + maxBands, g);
    std::fill (compensated, compensated + maxBands, false);

    const float stepBase = std::max (settings.devCorrectionCoeff * T, 0.01f);
    bool allWithin = true;
    for (int k = 0; k < N; ++k)
    {
        const float fk = centres[k];
        if (fk < low || fk > high)
        {
            if (std::abs (g[k]) > 1.0e-6f)
                g[k] = 0.0f;
            bandStepTimers[k] = 0.0f;
            continue;
        }
        const float t = targetLevelDb (fk, settings.targetCurveOffset, settings.targetTilt);
        const float dev = std::abs (t - curve[k]);
        allWithin = allWithin && dev <= tolerance;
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
        upper += g[k] >= 14.5f ? 1 : 0;
        lower += g[k] <= -14.5f ? 1 : 0;
    }
    const float m = equaliser.appliedMaster (s);

    bool ends = false, endedAtRails = false, redesign = false;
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

    const int first = block.first, last = block.last;
    for (int c = first; c <= last; ++c)
    {
        if (std::abs (equaliser.appliedMaster (c) - equaliser.appliedMaster (s)) > 1.0e-6f)
        {
            equaliser.setCalibratedMaster (c, equaliser.appliedMaster (s));
            redesign = true;
        }
    }

    if (allWithin)
    {
        withinToleranceTime += bd;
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
            equaliser.syncReferenceCurveOnAudioThread (c, layout);
            redesign = true;
        }
    }

    // Stepped gains reach the filters.
    if (redesign)
    {
        if (settings.groupMode)
            for (int c = 0; c < block.numOutputs; ++c)
                equaliser.updateEqCoefficientsForChannel (c, false, layout, block.sampleRate);
        else
            equaliser.updateEqCoefficientsForChannel (s, false, layout, block.sampleRate);
    }
    return ends;
}

void CalibrationController::runNoiseFloorMeasurement (Block& block, const float* curve) noexcept
{
    if (! measuringNoiseFloor)
        return;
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
    lastPublishedRampLevel = rampLevelDb;
    block.handOver.targetOffset = autoTargetOffset;
    block.handOver.noiseLevel = rampLevelDb;
}

void CalibrationController::stopCalibrationFromAudioThread (Block& block) noexcept
{
    auto& settings = block.settings;
    auto& handOver = block.handOver;
    const bool userStop = userStopRequested.exchange (false);
    const bool discard = discardHandOver.exchange (false);

    calibrationRunning = false;
    startRequested.store (false);
    stopRequested.store (false);
    calibrationPhase = 0;

    // A run stopped by a restore takes back what it handed over and has not yet been delivered.
    if (discard)
    {
        handOver.targetOffset = std::numeric_limits<float>::quiet_NaN();
        handOver.noiseLevel = std::numeric_limits<float>::quiet_NaN();
        handOver.discardEarlier = true;
    }

    // Only a run that reached its ramp has found a target and a level to hand back.
    if (settings.autoTarget && rampReached && ! discard)
    {
        handOverTargetAndLevel (block);
        if (! userStop)
        {
            settings.autoTarget = false;
            handOver.autoTarget = 0;
        }
    }
    rampReached = false;
    settings.targetCurveOffset = settings.targetOffset.load();

    rampElapsed = 0.0f;
    rampDuration = 0.0f;
    rampStartDb = 0.0f;
    rampEndDb = 1.0f;
    std::fill (std::begin (bandStepTimers), std::end (bandStepTimers), 0.0f);
    withinToleranceTime = railHoldTime = masterStepTimer = 0.0f;
    rampGeneratorOn = false;

    settings.noiseEnabled = false;
    handOver.noiseEnabled = 0;

    statusCode = 0;
    statusSeconds = 0.0f;
}
} // namespace kelvane
