// Calibration controller: requests from the editor, the phases of a run and the status.

#include "PluginProcessor.h"

void KelvaneCalibratorAudioProcessor::takeCalibrationRequests (const BlockContext&)
{
}

bool KelvaneCalibratorAudioProcessor::runCalibrationPhases (const BlockContext&, const float*)
{
    return false;
}

void KelvaneCalibratorAudioProcessor::runNoiseFloorMeasurement (const BlockContext&, const float*)
{
}

void KelvaneCalibratorAudioProcessor::publishStatus()
{
}

void KelvaneCalibratorAudioProcessor::startAutoRamp()
{
}

void KelvaneCalibratorAudioProcessor::updateAutoRamp (const float*, float)
{
}

void KelvaneCalibratorAudioProcessor::stopCalibrationFromAudioThread()
{
    calibrationRunning = false;
    startRequested.store (false);
    stopRequested.store (false);
    calibrationPhase = 0;
}

void KelvaneCalibratorAudioProcessor::stopCalibration()
{
    noiseFloorRequested.store (false);
    measuringNoiseFloor = false;
    noiseFloorRemaining = 0.0f;
    statusCode = 0;
    statusSeconds = 0.0f;
    settings.noiseEnabled = false;
    calibrationRunning = false;
    startRequested.store (false);
    stopRequested.store (true);
}
