#include "PluginProcessor.h"

#include "PluginEditor.h"

#include "processor/VykParameterReading.h"

#include <algorithm>
#include <cmath>
#include <thread>

using kelvane::maxBands;
using kelvane::maxOutputs;
using kelvane::maxSidechain;

namespace
{
using vyk::ui::choiceIndexOr;
using vyk::ui::finiteOr;
using vyk::ui::switchOr;

// The output the "destination" parameter names, 0..15; a value that is not a number keeps the
// output selected now.
int destinationIndex (const std::atomic<float>* raw, int selected) noexcept
{
    return choiceIndexOr (raw, maxOutputs - 1, juce::jmax (0, selected));
}

// The level of the measurement input over the block (dB, -120..12; -120 without one).
float measurementLevelDb (const float* const* channels, int numChannels, int numSamples) noexcept
{
    float level = -120.0f;
    if (numChannels > 0)
    {
        double sum = 0.0;
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
            {
                const float v = channels[c][i];
                sum += (double) (v * v);
            }
        const auto mean = (float) (sum / std::max (1.0, (double) numChannels * numSamples));
        const float rms = std::sqrt (std::max (mean, 0.0f));
        level = rms > 0.0f ? std::max (20.0f * std::log10 (rms), -120.0f) : -120.0f;
    }
    return std::isfinite (level) ? juce::jlimit (-120.0f, 12.0f, level) : 12.0f;
}

juce::NormalisableRange<float> floatRange (float start, float end, float step, float skew)
{
    return juce::NormalisableRange<float> (start, end, step, skew);
}
} // namespace

//==============================================================================
KelvaneCalibratorAudioProcessor::KelvaneCalibratorAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withInput ("Sidechain", juce::AudioChannelSet::discreteChannels (maxSidechain), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMETERS", createParameterLayout())
{
    destinationParam = parameters.getRawParameterValue ("destination");
    groupModeParam = parameters.getRawParameterValue ("groupMode");
    noiseEnabledParam = parameters.getRawParameterValue ("noiseEnabled");
    noiseLevelParam = parameters.getRawParameterValue ("noiseLevel");
    autoCalibrateParam = parameters.getRawParameterValue ("autoCalibrate");
    autoTargetParam = parameters.getRawParameterValue ("autoTarget");
    autoTargetMarginParam = parameters.getRawParameterValue ("autoTargetMargin");
    autoToleranceParam = parameters.getRawParameterValue ("autoTolerance");
    integrationMsParam = parameters.getRawParameterValue ("integrationMs");
    devCorrectionCoeffParam = parameters.getRawParameterValue ("devCorrectionCoeff");
    targetOffsetParam = parameters.getRawParameterValue ("targetOffset");
    targetTiltParam = parameters.getRawParameterValue ("targetTilt");
    minCorrectionFreqParam = parameters.getRawParameterValue ("minCorrectionFreq");
    maxCorrectionFreqParam = parameters.getRawParameterValue ("maxCorrectionFreq");
    rtaBandwidthParam = parameters.getRawParameterValue ("rtaBandwidth");
    qPerOctaveParam = parameters.getRawParameterValue ("qPerOctave");
    for (int k = 0; k < handedOverCount; ++k)
    {
        handedOverParameters[k] = parameters.getParameter (handedOverIds[k]);
        handedOverParameters[k]->addListener (this);
    }

    updateBandLayoutFromBandwidthChoice (layout.choice());
    resetAnalysisState();
    calibration.clearPhase();
    updateParametersFromState (true);
    startTimer (handOverPeriodMs);
}

KelvaneCalibratorAudioProcessor::~KelvaneCalibratorAudioProcessor()
{
    stopTimer();
    for (auto* p : handedOverParameters)
        p->removeListener (this);
}

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout KelvaneCalibratorAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    auto addFloat = [&layout] (const char* id, const char* name, juce::NormalisableRange<float> range, float def) {
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, range, def));
    };
    auto addBool = [&layout] (const char* id, const char* name, bool def) {
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, def));
    };
    auto addChoice = [&layout] (const char* id, const char* name, const juce::StringArray& items, int def) {
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, items, def));
    };

    juce::StringArray outputs;
    for (int i = 1; i <= maxOutputs; ++i)
        outputs.add ("Out " + juce::String (i));

    addChoice ("destination", "Destination", outputs, 0);
    addBool ("groupMode", "Group Mode", false);
    addBool ("noiseEnabled", "Pink Noise", false);
    addFloat ("noiseLevel", "Noise Level", floatRange (-90.0f, 0.0f, 0.1f, 1.0f), -24.0f);
    addBool ("autoCalibrate", "Auto Calibrate", false);
    addBool ("autoTarget", "Target Auto", true);
    addFloat ("autoTargetMargin", "Target Auto Margin", floatRange (3.0f, 15.0f, 0.1f, 1.0f), 10.0f);
    addFloat ("autoTolerance", "Auto Tolerance", floatRange (0.5f, 15.0f, 0.1f, 1.0f), 3.0f);
    addFloat ("integrationMs", "Integration", floatRange (0.1f, 60.0f, 0.1f, 0.35f), 5.0f);
    addChoice ("integrationCurve", "Integration Curve", { "Linear", "Exponential" }, 1);
    addFloat ("devCorrectionCoeff", "Dev Correction Coeff", floatRange (0.001f, 10.0f, 0.001f, 0.35f), 1.0f);
    addFloat ("calibrationSpeed", "Correction Speed", floatRange (0.1f, 24.0f, 0.1f, 0.5f), 3.0f);
    addFloat ("targetOffset", "Target Offset", floatRange (-100.0f, -20.0f, 0.1f, 1.0f), -60.0f);
    addFloat ("targetTilt", "Target Tilt", floatRange (-24.0f, 24.0f, 0.1f, 1.0f), -1.5f);
    constexpr float rangeStep = kelvane::CorrectionRanges::stepHz;
    addFloat ("minCorrectionFreq", "Min Correction Freq", floatRange (20.0f, 20000.0f, rangeStep, 0.25f), 31.5f);
    addFloat ("maxCorrectionFreq", "Max Correction Freq", floatRange (20.0f, 20000.0f, rangeStep, 0.25f), 20000.0f);
    addChoice ("rtaBandwidth", "Definition", { "1/3 octave", "1/6 octave", "1/12 octave", "1/24 octave", "1/48 octave" }, 2);
    addChoice ("analysisMode", "Analysis Mode", { "RTA", "FFT" }, 0);
    addFloat ("qPerOctave", "Q / Octave", floatRange (0.25f, 1.0f, 0.01f, 1.0f), 0.5f);
    return layout;
}

bool KelvaneCalibratorAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    if (in.isDisabled() || out.isDisabled() || in.size() < 1 || out != in || out.size() > maxOutputs)
        return false;
    if (layouts.inputBuses.size() > 1)
    {
        const auto& sidechain = layouts.inputBuses.getReference (1);
        if (! sidechain.isDisabled() && (sidechain.size() < 1 || sidechain.size() > maxSidechain))
            return false;
    }
    return true;
}

juce::AudioProcessorEditor* KelvaneCalibratorAudioProcessor::createEditor()
{
    return new KelvaneCalibratorAudioProcessorEditor (*this);
}

//==============================================================================
int KelvaneCalibratorAudioProcessor::mainOutputChannelCount() const noexcept
{
    const int outs = getBusCount (false) > 0 ? getChannelCountOfBus (false, 0) : 0;
    return juce::jlimit (1, maxOutputs, outs);
}

void KelvaneCalibratorAudioProcessor::updateParametersFromState (bool forceAnalyserRedesign)
{
    takeParameters (readParameters(), forceAnalyserRedesign);
}

kelvane::BlockParameters KelvaneCalibratorAudioProcessor::readParameters() const noexcept
{
    // A value that is not a number keeps the working value. Destination and Group Mode are read
    // with the correction ranges, in their turn.
    kelvane::BlockParameters read;
    read.noiseEnabled = switchOr (noiseEnabledParam, settings.noiseEnabled);
    read.noiseLevel = finiteOr (noiseLevelParam, settings.noiseLevel);
    read.autoCalibrate = switchOr (autoCalibrateParam, settings.autoCalibrate);
    read.autoTarget = switchOr (autoTargetParam, settings.autoTarget);
    read.autoTargetMargin = juce::jlimit (3.0f, 15.0f, finiteOr (autoTargetMarginParam, settings.autoTargetMargin));
    read.autoTolerance = juce::jlimit (0.5f, 15.0f, finiteOr (autoToleranceParam, settings.autoTolerance));
    read.integrationSeconds = juce::jlimit (0.1f, 60.0f, finiteOr (integrationMsParam, settings.integrationSeconds));
    read.devCorrectionCoeff = juce::jlimit (0.001f, 10.0f, finiteOr (devCorrectionCoeffParam, settings.devCorrectionCoeff));
    read.targetOffset = juce::jlimit (-100.0f, -20.0f, finiteOr (targetOffsetParam, settings.targetOffset));
    read.targetTilt = finiteOr (targetTiltParam, settings.targetTilt);
    read.bandwidthChoice = choiceIndexOr (rtaBandwidthParam, 4, layout.choice());
    read.qPerOctave = juce::jlimit (0.25f, 1.0f, finiteOr (qPerOctaveParam, qPerOctaveSetting));
    return read;
}

void KelvaneCalibratorAudioProcessor::takeParameters (const kelvane::BlockParameters& read, bool forceAnalyserRedesign)
{
    const int outputs = mainOutputChannelCount();
    frame.outputsPresent = outputs;
    followSelectionAndRangeInBlock (outputs);

    settings.noiseEnabled = read.noiseEnabled;
    settings.noiseLevel = read.noiseLevel;
    settings.autoCalibrate = read.autoCalibrate;
    settings.autoTarget = read.autoTarget;
    settings.autoTargetMargin = read.autoTargetMargin;
    settings.autoTolerance = read.autoTolerance;
    settings.integrationSeconds = read.integrationSeconds;
    settings.devCorrectionCoeff = read.devCorrectionCoeff;
    settings.targetOffset = read.targetOffset;
    settings.targetCurveOffset = read.targetOffset;
    settings.targetTilt = read.targetTilt;

    takeBandLayoutChoice (read.bandwidthChoice);
    qPerOctaveSetting = read.qPerOctave;
    const float q = qPerOctaveSetting * (float) layout.bandsPerOctave();
    analyser.setQ (q);
    equaliser.setQ (q);

    if (forceAnalyserRedesign)
        analyser.markForRedesign();
}

void KelvaneCalibratorAudioProcessor::takeBandLayoutChoice (int choice)
{
    if (choice == layout.choice())
        return;
    updateBandLayoutFromBandwidthChoice (choice);
    analyser.markForRedesign();
    equaliser.markForRedesign();
    analyser.clearHistory();
    // Band k now lies elsewhere: what its analyser filters hold was heard on another frequency,
    // and would ring on in the new design far louder than anything the input carried.
    analyser.resetFilterStates();
}

//==============================================================================
void KelvaneCalibratorAudioProcessor::prepareToPlay (double sampleRate, int)
{
    // Nothing runs concurrently with the preparation: a restore waiting for a block is taken now.
    if (restorePending.exchange (false, std::memory_order_acquire))
        applyPendingRestore();

    currentSampleRate = sampleRate > 1.0 ? sampleRate : 48000.0;
    analyser.prepare (currentSampleRate);

    equaliser.resetFilterStates();
    analyser.resetFilterStates();
    equaliser.takeRequestsAsApplied();

    resetAnalysisState();
    calibration.clearPhase();

    updateParametersFromState (true);

    generator.prepare (settings.noiseEnabled, settings.integrationSeconds, currentSampleRate);

    analyser.updateAnalyzerCoefficients (layout, currentSampleRate);

    // The applied gains were just taken over from the requested ones: design every band again, at
    // the rate now in force, in the first block.
    equaliser.markForRedesign();
    for (int c = 0; c < maxOutputs; ++c)
        equaliser.updateEqCoefficientsForChannel (c, false, layout, currentSampleRate);

    setLatencySamples (0);
}

void KelvaneCalibratorAudioProcessor::releaseResources()
{
    resetAnalysisState();
    calibration.clearPhase();
}

void KelvaneCalibratorAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    frame.blocksBegun = frame.blocksBegun + 1u;

    BlockContext ctx;
    if (! viewBuses (buffer, ctx))
    {
        resetAnalysisState();
        return;
    }
    frame.sidechainLevelDb = measurementLevelDb (ctx.sidechain, ctx.numSidechain, ctx.numSamples);
    takeRestoreAndParameters (ctx);
    if (analyser.needsRedesign())
        analyser.updateAnalyzerCoefficients (layout, currentSampleRate);

    // The run takes the editor's requests, the equaliser the requested gains, the analyser the
    // measurement input; then the run's phases correct the equaliser before it plays.
    auto run = calibrationBlock (ctx);
    calibration.takeRequests (run);
    equaliser.syncFromRequests (ctx.numOutputs, layout, currentSampleRate);
    analyseMeasurementInput (ctx, run.first, run.last);
    const bool runEnds = calibration.runPhases (run, blockCurve, generator.isSilent());
    runOutputStage (ctx);

    calibration.runNoiseFloorMeasurement (run, blockCurve);
    calibration.publishStatus (settings);
    if (runEnds)
        calibration.stopCalibrationFromAudioThread (run);
    publishHandOver();
}

bool KelvaneCalibratorAudioProcessor::viewBuses (juce::AudioBuffer<float>& buffer, BlockContext& ctx)
{
    ctx.numSamples = buffer.getNumSamples();

    const int mainIns = getBusCount (true) > 0 ? getChannelCountOfBus (true, 0) : 0;
    const int mainOuts = getBusCount (false) > 0 ? getChannelCountOfBus (false, 0) : 0;
    ctx.numOutputs = std::min ({ mainOuts, maxOutputs, buffer.getNumChannels() });

    if (getBusCount (true) > 1)
    {
        if (auto* bus = getBus (true, 1); bus != nullptr && bus->isEnabled())
        {
            const int first = getChannelIndexInProcessBlockBuffer (true, 1, 0);
            const int count = std::min (getChannelCountOfBus (true, 1), maxSidechain);
            for (int c = 0; c < count && first + c < buffer.getNumChannels(); ++c)
                ctx.sidechain[ctx.numSidechain++] = buffer.getReadPointer (first + c);
        }
    }

    if (ctx.numOutputs <= 0)
        return false;

    // Input and output share the buffer's first channels; outputs without an input are cleared.
    for (int c = 0; c < ctx.numOutputs; ++c)
    {
        ctx.outputs[c] = buffer.getWritePointer (c);
        if (c >= mainIns)
            buffer.clear (c, 0, ctx.numSamples);
    }
    return ctx.numSamples > 0;
}

void KelvaneCalibratorAudioProcessor::takeRestoreAndParameters (BlockContext& ctx)
{
    if (restorePending.exchange (false, std::memory_order_acquire))
        applyPendingRestore();
    updateParametersFromState (false);
    ctx.selected = juce::jlimit (0, ctx.numOutputs - 1, settings.selectedChannel.load());
    ctx.blockSeconds = (float) ctx.numSamples / (float) std::max (currentSampleRate, 1.0);
}

kelvane::CalibrationController::Block KelvaneCalibratorAudioProcessor::calibrationBlock (const BlockContext& ctx)
{
    handOver.restoreCount = restores.current();
    kelvane::CalibrationController::Block run { settings, analyser, equaliser, layout, handOver };
    run.numOutputs = ctx.numOutputs;
    run.selected = ctx.selected;
    groupChannels (ctx.numOutputs, ctx.selected, run.first, run.last);
    run.seconds = ctx.blockSeconds;
    run.sampleRate = currentSampleRate;
    run.minFreq = blockRange.low;
    run.maxFreq = blockRange.high;
    return run;
}

void KelvaneCalibratorAudioProcessor::analyseMeasurementInput (const BlockContext& ctx, int first, int last)
{
    // The block's curve: integrated while a run or a measurement goes on, otherwise as it stands.
    if (calibration.isAnalysing())
    {
        analyser.measure (ctx.sidechain, ctx.numSidechain, ctx.numSamples, layout, currentSampleRate);
        analyser.integrate (ctx.selected, settings.integrationSeconds, currentSampleRate, layout, blockCurve);
        std::fill (blockCurve + layout.count(), blockCurve + maxBands, 0.0f);
        analyser.refreshFineMeasuredCurves (first, last, ctx.selected, blockCurve, layout);
    }
    else
    {
        analyser.readMeasured (ctx.selected, layout, blockCurve);
        std::fill (blockCurve + layout.count(), blockCurve + maxBands, 0.0f);
    }
}

//==============================================================================
void KelvaneCalibratorAudioProcessor::runOutputStage (const BlockContext& ctx)
{
    const int n = ctx.numSamples;

    // Generator level and fade.
    using Drive = kelvane::CalibrationController::GeneratorDrive;
    float level = settings.noiseLevel;
    const float integration = settings.integrationSeconds;
    switch (calibration.generatorDrive (settings))
    {
        case Drive::ramp:
            level = calibration.rampLevel();
            generator.holdFullLevel();
            break;
        case Drive::silent: generator.aimFade (0.0, integration, currentSampleRate); break;
        case Drive::on: generator.aimFade (1.0, integration, currentSampleRate); break;
        case Drive::none: generator.aimFade (settings.noiseEnabled ? 1.0 : 0.0, integration, currentSampleRate); break;
    }

    const float noiseGain = kelvane::PinkNoiseGenerator::gainForLevel (level);
    const bool generatorActive = generator.isActive (noiseGain);
    const bool group = settings.groupMode;

    for (int c = 0; c < ctx.numOutputs; ++c)
        if (generatorActive && (group || c == ctx.selected))
            generator.addTo (ctx.outputs[c], n, noiseGain); // each channel takes the next stretch of one sequence

    equaliser.process (ctx.outputs, ctx.numOutputs, n, layout);
    generator.advanceFade (n);
}

void KelvaneCalibratorAudioProcessor::updateBandLayoutFromBandwidthChoice (int choice)
{
    layout.select (choice);
    equaliser.resampleToLayout (layout);
    analyser.resampleToLayout (layout, settings.targetCurveOffset, settings.targetTilt);
}

void KelvaneCalibratorAudioProcessor::resetAnalysisState()
{
    analyser.clearHistory();

    calibration.clearMeasurementAndStatus();

    analyser.resetCurves (layout, settings.targetCurveOffset, settings.targetTilt);
}

//==============================================================================
// The editor's actions.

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
// The correction ranges. A block and the message thread both follow the parameters, each in its
// turn; the ranges hold everything a follow needs, so whichever follows next carries on from the
// other.

kelvane::CorrectionRanges::Selection KelvaneCalibratorAudioProcessor::rangeSelection (int numOutputs) const noexcept
{
    return selectionOf (destinationIndex (destinationParam, settings.selectedChannel), numOutputs);
}

kelvane::CorrectionRanges::Selection KelvaneCalibratorAudioProcessor::selectionOf (int destination, int numOutputs) const noexcept
{
    const int selected = juce::jmin (numOutputs - 1, destination);
    return { frame.followedOutput, selected, switchOr (groupModeParam, settings.groupMode), numOutputs, destination > selected };
}

KelvaneCalibratorAudioProcessor::FrequencyRange KelvaneCalibratorAudioProcessor::rangeParameters() const noexcept
{
    return { finiteOr (minCorrectionFreqParam, frame.minFreq), finiteOr (maxCorrectionFreqParam, frame.maxFreq) };
}

void KelvaneCalibratorAudioProcessor::followSelectionAndRangeInBlock (int numOutputs)
{
    // The audio thread never waits for the turn: while the message thread holds it, the block keeps
    // the output, group mode and range it had, all three, and the next block follows. The parameters
    // are read within the turn, so that a follow never takes values older than those the last
    // follow took; Destination and Group Mode are read once, and the block's run works with the
    // same reading as its follow. So does a block that runs while a restore is under way.
    if (! frame.tryTakeTurn())
        return;
    const auto restoreCount = restores.current();
    if (! mayFollow (restoreCount))
    {
        frame.giveTurnBack();
        return;
    }
    const auto selection = selectionOf (destinationIndex (destinationParam, settings.selectedChannel), numOutputs);
    handBackDestinationBeyondTheOutputs (selection, restoreCount);
    settings.selectedChannel = selection.selected;
    settings.groupMode = selection.group;

    const auto shown = rangeParameters();
    using Push = kelvane::CorrectionRanges::Push;
    if (const auto push = frame.follow (selection, shown.low, shown.high); push != Push::keep)
    {
        constexpr float none = std::numeric_limits<float>::quiet_NaN();
        const bool pushed = push == Push::rangeInForce;
        pendingMinFreq.publish (pushed ? frame.minFreq.load() : none, restoreCount);
        pendingMaxFreq.publish (pushed ? frame.maxFreq.load() : none, restoreCount);
    }
    blockRange = { frame.minFreq, frame.maxFreq };
    frame.giveTurnBack();
}

void KelvaneCalibratorAudioProcessor::takeRangeTurnOnMessageThread()
{
    // A block holds the turn for the few instructions of its follow.
    while (! frame.tryTakeTurn())
        std::this_thread::yield();
}

bool KelvaneCalibratorAudioProcessor::mayFollow (kelvane::RestoreCount::Value restoreCount) const noexcept
{
    if (kelvane::RestoreCount::underway (restoreCount))
        return false;
    // An echo of the state a restore replaced would be taken as an edit: the timer sets it back first.
    for (const auto which : { destinationValue, minCorrectionFreqValue, maxCorrectionFreqValue })
        if (ownWrites.watches (which) && ownWrites.showsAnEcho (which, handedOverParameters[which]->getValue()))
            return false;
    return true;
}

bool KelvaneCalibratorAudioProcessor::followCorrectionRangeOnMessageThread (RangePush& push)
{
    const auto landedAt = now();
    takeRangeTurnOnMessageThread();
    frame.writingToParameters = false;
    const auto restoreCount = restores.current();
    // A range pushed from here reaches the parameters at once: from then on, what they show is the
    // range, the push or an edit made since, unless a block has brought another range into force.
    if (push.delivered)
    {
        if (frame.followedOutput == push.output && frame.minFreq == push.range.low && frame.maxFreq == push.range.high)
            frame.awaitingParamSync = false;
        for (const auto which : { minCorrectionFreqValue, maxCorrectionFreqValue })
            if (std::isfinite (push.sent.plain[which]))
                ownWrites.landed (which, push.count, restoreCount, landedAt);
    }

    const auto selection = selectionOf (destinationIndex (destinationParam, settings.selectedChannel), frame.outputsPresent);
    const auto shown = rangeParameters();
    if (! mayFollow (restoreCount))
    {
        frame.giveTurnBack();
        return false;
    }
    if (frame.waitsForTheBuses (selection, shown.low, shown.high))
    {
        frame.giveTurnBack();
        return false;
    }
    // A follow right after a restore whose Destination lies beyond the outputs present (a range set
    // meanwhile has ended the wait for the buses) selects the last output present: the host's
    // Destination is told so at once, as a block tells it, so that it names the output the range was
    // set for whatever buses the host sets later.
    if (selection.previous < 0)
        handBackDestinationBeyondTheOutputs (selection, restoreCount);

    using Push = kelvane::CorrectionRanges::Push;
    const auto toParameters = frame.follow (selection, shown.low, shown.high);
    if (toParameters != Push::keep)
    {
        // What a block pushed before is out of date; a range to push goes to the parameters from here.
        pendingMinFreq.clear();
        pendingMaxFreq.clear();
    }
    const bool pushes = toParameters == Push::rangeInForce;
    if (pushes)
    {
        push = { selection.selected, { frame.minFreq, frame.maxFreq }, {}, false, restoreCount };
        push.sent.plain[minCorrectionFreqValue] = rangeEndToWrite (minCorrectionFreqValue, push.range.low);
        push.sent.plain[maxCorrectionFreqValue] = rangeEndToWrite (maxCorrectionFreqValue, push.range.high);
        for (const auto which : { minCorrectionFreqValue, maxCorrectionFreqValue })
            if (std::isfinite (push.sent.plain[which]))
                ownWrites.wrote (which, handedOverParameters[which]->convertTo0to1 (push.sent.plain[which]));
    }
    frame.writingToParameters = pushes;
    frame.giveTurnBack();
    return pushes;
}

void KelvaneCalibratorAudioProcessor::handBackDestinationBeyondTheOutputs (const kelvane::CorrectionRanges::Selection& selection,
                                                                          kelvane::RestoreCount::Value restoreCount)
{
    if (selection.beyondOutputs)
        pendingDestination.publish (selection.selected, restoreCount);
}

void KelvaneCalibratorAudioProcessor::followCorrectionRangeParameters()
{
    RangePush push;
    while (followCorrectionRangeOnMessageThread (push))
    {
        writeToParameters (push.sent);
        push.delivered = true;
    }
}

float KelvaneCalibratorAudioProcessor::rangeEndToWrite (HandedOverParameter which, float hz) const noexcept
{
    // A range may differ from what the parameters show at one end only: the other end is left alone,
    // so that the host hears, and a restore watches for, only what was written.
    const auto* shown = which == minCorrectionFreqValue ? minCorrectionFreqParam : maxCorrectionFreqParam;
    return kelvane::CorrectionRanges::sameOnParameters (shown->load(), hz) ? std::numeric_limits<float>::quiet_NaN() : hz;
}

void KelvaneCalibratorAudioProcessor::processorLayoutsChanged()
{
    // Called on the host's thread that changes the buses, once they have changed and before the
    // processor is prepared for them. The message thread's follow selects among the outputs
    // present but leaves the buses to the host's threads, whose changes it would race with: it
    // reads the count that every block keeps, and that is kept here too. So a follow between a
    // change of the buses and the next block (a session restored into the new buses before the
    // host prepares the processor) never selects by the old count, and the ranges still keep up
    // while the host does not process, which a follow waiting for a block would not give.
    frame.outputsPresent = mainOutputChannelCount();
}

void KelvaneCalibratorAudioProcessor::beginRestore()
{
    // In the turn at the ranges: a follow under way ends first, and none begins until the restore
    // has ended.
    takeRangeTurnOnMessageThread();
    restores.begin();
    frame.giveTurnBack();
}

void KelvaneCalibratorAudioProcessor::endRestore (const float (&low)[maxOutputs], const float (&high)[maxOutputs],
                                                  const HandedOverValues& brought,
                                                  const OwnWrites::Recent& writtenBefore)
{
    const auto endedAt = now();
    takeRangeTurnOnMessageThread();
    for (int c = 0; c < maxOutputs; ++c)
    {
        frame.channelMinFreq[c] = low[c];
        frame.channelMaxFreq[c] = high[c];
    }
    // No range in force: the next follow brings the selected output's into force, and pushes it to
    // the range parameters only where they do not show it yet (in group mode it takes theirs), unless
    // they have been set since the range the restore brought them (where the restored state names
    // none, they keep theirs). What a block or the timer's follow pushed or handed back before
    // carries an earlier count, and never reaches the parameters.
    const auto shown = rangeParameters();
    const auto& restoredLow = brought.plain[minCorrectionFreqValue];
    const auto& restoredHigh = brought.plain[maxCorrectionFreqValue];
    frame.restored ({ std::isfinite (restoredLow) ? restoredLow : shown.low, std::isfinite (restoredHigh) ? restoredHigh : shown.high });
    float restoredNormalised[handedOverCount];
    for (int k = 0; k < handedOverCount; ++k)
        restoredNormalised[k] = std::isfinite (brought.plain[k])
                                    ? handedOverParameters[k]->convertTo0to1 (brought.plain[k])
                                    : std::numeric_limits<float>::quiet_NaN();
    ownWrites.watch (writtenBefore, restoredNormalised, endedAt);
    restores.end();
    frame.giveTurnBack();
}

//==============================================================================
// Message thread: what the editor reads and calls.

KelvaneCalibratorAudioProcessor::FrequencyRange KelvaneCalibratorAudioProcessor::correctionRangeOf (int channel) const noexcept
{
    const auto shown = rangeParameters();
    const auto selection = rangeSelection (frame.outputsPresent);
    const int output = juce::jlimit (0, maxOutputs - 1, channel);
    // While the message thread waits for the buses, the selected output shows what the controls show:
    // a range set meanwhile comes into force with it, as does the restored one with the buses the
    // session names.
    if (output == selection.selected && frame.waitsForTheBuses (selection, shown.low, shown.high))
        return kelvane::CorrectionRanges::ordered (shown.low, shown.high);
    return frame.rangeAfterFollow (selection, output, shown.low, shown.high);
}

int KelvaneCalibratorAudioProcessor::selectedChannel() const noexcept
{
    // Derived as the blocks derive it, so that it does not wait for one.
    return juce::jmin (mainOutputChannelCount() - 1, destinationIndex (destinationParam, settings.selectedChannel));
}

float KelvaneCalibratorAudioProcessor::autoTolerance() const noexcept
{
    // As a block takes it.
    return juce::jlimit (0.5f, 15.0f, finiteOr (autoToleranceParam, settings.autoTolerance));
}

void KelvaneCalibratorAudioProcessor::addressedChannels (int& first, int& last) const noexcept
{
    // A group mode that is not a number reads as off here.
    const bool group = switchOr (groupModeParam, false);
    if (group)
    {
        first = 0;
        last = mainOutputChannelCount() - 1;
    }
    else
    {
        first = last = juce::jlimit (0, maxOutputs - 1, selectedChannel());
    }
}

bool KelvaneCalibratorAudioProcessor::startCalibration()
{
    if (frame.sidechainLevelDb < -90.0f)
        return false;

    int first, last;
    addressedChannels (first, last);
    const int bandsPerOctave = bandsPerOctaveForChoice (bandwidthChoice);
    for (int c = first; c <= last; ++c)
    {
        // The run corrects the bands of the layout in force: the reference curve takes them whole.
        equaliser.setReferenceBandsPerOctave (c, bandsPerOctave);
        equaliser.syncCurrentEqLayoutToReferenceCurve (c, layout);
        analyser.clearMeasurement (c);
    }
    keepPendingRestoreCurrent (first, last);
    // A stand-alone measurement must not go on during the run, which may play the noise.
    calibration.cancelNoiseFloorMeasurement (3);

    setParameterOnMessageThread ("autoCalibrate", 1.0f);
    if (! switchOr (autoTargetParam, false))
        setParameterOnMessageThread ("noiseEnabled", 1.0f);

    settings.autoCalibrate = true;
    calibration.requestStart();
    return true;
}

void KelvaneCalibratorAudioProcessor::requestNoiseFloorMeasurement()
{
    if (calibrationRunning)
        return;
    int first, last;
    addressedChannels (first, last);
    for (int c = first; c <= last; ++c)
        analyser.clearMeasurement (c);
    calibration.requestNoiseFloorMeasurement (settings.integrationSeconds);
}

void KelvaneCalibratorAudioProcessor::resetEq()
{
    requestStop (true);

    int first, last;
    addressedChannels (first, last);
    const int bandsPerOctave = bandsPerOctaveForChoice (bandwidthChoice);
    for (int c = first; c <= last; ++c)
    {
        equaliser.reset (c, bandsPerOctave);
        analyser.clearMeasurement (c);
    }
    keepPendingRestoreCurrent (first, last);
}

void KelvaneCalibratorAudioProcessor::setBandGain (int band, float gainDb)
{
    if (band < 0 || band >= numBands)
        return;
    const float g = juce::jlimit (-15.0f, 15.0f, gainDb);
    int first, last;
    addressedChannels (first, last);
    for (int c = first; c <= last; ++c)
    {
        equaliser.requestGain (c, band, g);
        equaliser.syncCurrentEqLayoutToReferenceCurve (c, layout);
    }
    keepPendingRestoreCurrent (first, last);
}

void KelvaneCalibratorAudioProcessor::setMasterGain (float gainDb)
{
    const float m = juce::jlimit (-15.0f, 15.0f, gainDb);
    int first, last;
    addressedChannels (first, last);
    for (int c = first; c <= last; ++c)
        equaliser.requestMaster (c, m);
    keepPendingRestoreCurrent (first, last);
}

void KelvaneCalibratorAudioProcessor::copyEq()
{
    equaliser.copy (juce::jlimit (0, maxOutputs - 1, selectedChannel()));
}

void KelvaneCalibratorAudioProcessor::pasteEq()
{
    const int channel = juce::jlimit (0, maxOutputs - 1, selectedChannel());
    equaliser.paste (channel, layout);
    keepPendingRestoreCurrent (channel, channel);
}

void KelvaneCalibratorAudioProcessor::setUiScaleChoiceId (int choiceId)
{
    frame.uiScaleChoiceId = juce::jlimit (1, 6, choiceId);
}

void KelvaneCalibratorAudioProcessor::stopCalibration()
{
    requestStop();
}

void KelvaneCalibratorAudioProcessor::requestStop (bool fromReset)
{
    // Only shared fields are written here: the audio thread finishes the stop at its next block.
    calibration.cancelNoiseFloorMeasurement();
    switchGeneratorOff();
    calibration.requestStop (fromReset);
}

void KelvaneCalibratorAudioProcessor::switchGeneratorOff()
{
    // Only where the noise is on (or not a number): writing the value a parameter holds still
    // reaches the host as an edit, of a session just restored, say.
    if (switchOr (noiseEnabledParam, true))
        setParameterOnMessageThread ("noiseEnabled", 0.0f);
    settings.noiseEnabled = false;
}

//==============================================================================
void KelvaneCalibratorAudioProcessor::publishHandOver()
{
    const auto restoreCount = handOver.restoreCount;
    if (std::isfinite (handOver.targetOffset))
        pendingTargetOffset.publish (handOver.targetOffset, restoreCount);
    if (std::isfinite (handOver.noiseLevel))
        pendingNoiseLevel.publish (handOver.noiseLevel, restoreCount);
    if (handOver.autoTarget >= 0)
        pendingAutoTarget.publish (handOver.autoTarget, restoreCount);
    if (handOver.noiseEnabled >= 0)
        pendingNoiseEnabled.publish (handOver.noiseEnabled, restoreCount);
    if (handOver.runEnded)
        pendingRunEnded.publish (1, restoreCount);
    handOver = {};
}

void KelvaneCalibratorAudioProcessor::reportFinishedRun()
{
    if (int ended; pendingRunEnded.take (restores.current(), ended))
        updateHostDisplay (ChangeDetails {}.withNonParameterStateChanged (true));
}
