/*
 * Wraps a multiband dynamics engine in a plug-in processor: a value tree holds the parameters,
 * whose raw values are looked up once and copied into a snapshot at the start of every block, and
 * the engine then processes the main channels with that snapshot. Gain-reduction readings, the
 * band count, mute previews and the last-used look-ahead and mute switches live in atomics, so the
 * editor can read them while the audio thread writes them. Nothing is processed until
 * prepareToPlay has run, and housekeeping silences every block before that. Latency is computed on
 * the audio thread but only requested there; it reaches the host through reportNow in the
 * constructor, in prepareToPlay and after a state restore. When bypassed, the main channels go
 * through a delay line at the engine's latency, and switching between bypassed and active blocks
 * clears the engine state.
 */
#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <processor/VykParameterReading.h>
#include <processor/VykStateReading.h>

#include <algorithm>
#include <cmath>

namespace
{
// Root tag of the saved state; setStateInformation accepts it in any letter case.
const juce::Identifier treeType { "PARAMETERS" };
// Property on the saved copy of the tree that carries the editor's UI-scale choice, kept between 1
// and 6.
const juce::Identifier uiScaleProperty { "uiScaleChoiceId" };
} // namespace

// Builds the tree from createParameterLayout and caches the raw values, so the audio thread never
// looks up a parameter by ID.
BrisquelAudioProcessor::BrisquelAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, treeType, createParameterLayout())
{
    for (auto& band : bandGainReductionDb)
        for (auto& value : band)
            value.store (0.0f);
    for (auto& flag : mutePreview)
        flag.store (false);
    for (auto& flag : keptBandMuted)
        flag.store (false);

    thresholdParam = parameters.getRawParameterValue ("threshold");
    kneeParam = parameters.getRawParameterValue ("knee");
    ratioParam = parameters.getRawParameterValue ("ratio");
    makeupParam = parameters.getRawParameterValue ("makeup");
    tiltParam = parameters.getRawParameterValue ("tilt");
    attackParam = parameters.getRawParameterValue ("attack");
    holdParam = parameters.getRawParameterValue ("hold");
    releaseParam = parameters.getRawParameterValue ("release");
    channelLinkParam = parameters.getRawParameterValue ("channelLink");
    lookAheadParam = parameters.getRawParameterValue ("lookAhead");
    lookAheadEnabledParam = parameters.getRawParameterValue ("lookAheadEnabled");
    detectorModeParam = parameters.getRawParameterValue ("detectorMode");
    attackModeParam = parameters.getRawParameterValue ("attackMode");
    curveModeParam = parameters.getRawParameterValue ("curveMode");

    // Mute IDs are 1-based ("muteBand1" and up), while the cached array is 0-based.
    for (int b = 1; b <= brisquel::maxBands; ++b)
        muteBandParam[(size_t) b - 1] = parameters.getRawParameterValue ("muteBand" + juce::String (b));

    // Publishes the engine's band count and zeroes the meters before any block runs.
    resetMeters();

    // A host may ask for the latency before it activates the plug-in: give the one of the default
    // rate and settings, which preparation then confirms or corrects.
    latency.request (dynamics.latencyFor (paramCache));
    latency.reportNow();
}

BrisquelAudioProcessor::~BrisquelAudioProcessor() = default;

// A skew of 0.35 gives the low end of the range more of the knob's travel. For ratio (1 to 20),
// the knob's midpoint is 1 + 19 × 0.5^(1/0.35) ≈ 1 + 19 × 0.138 ≈ 3.6 rather than 10.5.
juce::AudioProcessorValueTreeState::ParameterLayout BrisquelAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    const auto addFloat = [&layout] (const char* id, const char* name, float start, float end, float interval,
                                     float skew, float defaultValue) {
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { id }, name, juce::NormalisableRange<float> (start, end, interval, skew), defaultValue));
    };

    addFloat ("threshold", "Threshold", -120.0f, 0.0f, 0.1f, 1.0f, -18.0f);
    addFloat ("knee", "Knee", 0.0f, 30.0f, 0.1f, 1.0f, 0.0f);
    addFloat ("ratio", "Ratio", 1.0f, 20.0f, 0.01f, 0.35f, 4.0f);
    addFloat ("makeup", "Makeup", 0.0f, 60.0f, 0.1f, 1.0f, 0.0f);
    addFloat ("tilt", "Tilt", 0.0f, 9.0f, 0.1f, 1.0f, 4.5f);
    addFloat ("attack", "Attack", 0.1f, 1000.0f, 0.1f, 0.35f, 10.0f);
    addFloat ("hold", "Hold", 0.0f, 4000.0f, 1.0f, 0.35f, 0.0f);
    addFloat ("release", "Release", 10.0f, 20000.0f, 1.0f, 0.35f, 120.0f);
    addFloat ("channelLink", "Channel Link", 0.0f, 100.0f, 1.0f, 1.0f, 100.0f);
    addFloat ("lookAhead", "Look Ahead", 0.0f, 1000.0f, 1.0f, 0.35f, 0.0f);
    // The look-ahead switch defaults to off. The detector and "attackMode" choices default to
    // index 0, and "curveMode" to index 1.
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "lookAheadEnabled" }, "Look Ahead Enabled", false));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "detectorMode" }, "Detector Mode",
                                                              juce::StringArray { "Peak", "RMS" }, 0));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "attackMode" }, "Attack Curve",
                                                              juce::StringArray { "Linear", "Log" }, 0));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "curveMode" }, "Curve",
                                                              juce::StringArray { "Linear", "Log" }, 1));
    // One mute switch per possible band, all off by default.
    for (int b = 1; b <= brisquel::maxBands; ++b)
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "muteBand" + juce::String (b) },
                                                                "Mute B" + juce::String (b), false));
    return layout;
}

//==============================================================================
brisquel::ParameterSnapshot BrisquelAudioProcessor::readParameters (const brisquel::ParameterSnapshot& fallback) const noexcept
{
    using vyk::ui::choiceIndexOr;
    using vyk::ui::finiteOr;
    using vyk::ui::switchOr;

    // Builds each field from its raw value, falling back to the matching field of the snapshot
    // passed in when the value cannot be read. updateParameters passes the current cache, so a bad
    // value keeps the last good one; setStateInformation passes a default snapshot.
    brisquel::ParameterSnapshot p;
    p.threshold = finiteOr (thresholdParam, fallback.threshold);
    p.knee = finiteOr (kneeParam, fallback.knee);
    p.ratio = finiteOr (ratioParam, fallback.ratio);
    p.makeup = finiteOr (makeupParam, fallback.makeup);
    p.tilt = finiteOr (tiltParam, fallback.tilt);
    p.attack = finiteOr (attackParam, fallback.attack);
    p.hold = finiteOr (holdParam, fallback.hold);
    p.release = finiteOr (releaseParam, fallback.release);
    p.channelLink = finiteOr (channelLinkParam, fallback.channelLink);
    p.lookAhead = finiteOr (lookAheadParam, fallback.lookAhead);
    p.lookAheadEnabled = switchOr (lookAheadEnabledParam, fallback.lookAheadEnabled);
    p.detectorMode = choiceIndexOr (detectorModeParam, 1, fallback.detectorMode);
    p.attackMode = choiceIndexOr (attackModeParam, 1, fallback.attackMode);
    p.curveMode = choiceIndexOr (curveModeParam, 1, fallback.curveMode);
    return p;
}

void BrisquelAudioProcessor::updateParameters() noexcept
{
    // A value that is not a number keeps the one the processing already works with.
    paramCache = readParameters (paramCache);
    // Mirrors the switch the audio thread now uses, so readLookAheadOn has a value to fall back on
    // from other threads.
    keptLookAheadOn.store (paramCache.lookAheadEnabled, std::memory_order_relaxed);

    for (size_t b = 0; b < bandMuted.size(); ++b)
    {
        // A mute value that cannot be read keeps the band's previous state.
        bandMuted[b] = vyk::ui::switchOr (muteBandParam[b], bandMuted[b]);
        keptBandMuted[b].store (bandMuted[b], std::memory_order_relaxed);
        // Once a band is unmuted in the snapshot, its preview flag set by toggleBandMute is
        // dropped.
        if (! bandMuted[b])
            mutePreview[b].store (false, std::memory_order_relaxed);
    }

    // The engine takes the new settings before its latency is read, so the requested latency
    // matches this block.
    dynamics.applyParameters (paramCache, bandMuted);
    // Only asked for here: the report reaches the host from the message thread.
    latency.request (dynamics.getLatencySamples());
}

bool BrisquelAudioProcessor::readLookAheadOn() const noexcept
{
    // Uses the live parameter when it can be read, or otherwise the value the last block used.
    return vyk::ui::switchOr (lookAheadEnabledParam, keptLookAheadOn.load (std::memory_order_relaxed));
}

bool BrisquelAudioProcessor::readBandMuted (int bandIndex) const noexcept
{
    // An out-of-range band index reads as unmuted.
    if (! juce::isPositiveAndBelow (bandIndex, brisquel::maxBands))
        return false;
    const auto b = (size_t) bandIndex;
    return vyk::ui::switchOr (muteBandParam[b], keptBandMuted[b].load (std::memory_order_relaxed));
}

void BrisquelAudioProcessor::resetMeters() noexcept
{
    activeBandCount.store (dynamics.getActiveBandCount(), std::memory_order_relaxed);
    for (auto& band : bandGainReductionDb)
        for (auto& value : band)
            value.store (0.0f, std::memory_order_relaxed);
}

// With clearBypass false, the bypass delay line keeps its contents. processBlock uses this when it
// leaves bypass.
void BrisquelAudioProcessor::resetProcessingState (bool clearBypass) noexcept
{
    dynamics.reset();
    if (clearBypass)
        bypassLine.reset();
    for (auto& flag : mutePreview)
        flag.store (false, std::memory_order_relaxed);
    resetMeters();
}

//==============================================================================
void BrisquelAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // A host rate of 1 Hz or less is replaced by 48 kHz, and a block size of 0 or less becomes 1.
    const double rate = sampleRate > 1.0 ? sampleRate : 48000.0;
    const int block = std::max (samplesPerBlock, 1);

    // The crossovers are designed (inside prepare) before the first snapshot derives the latency
    // from the band delays.
    dynamics.prepare (rate);
    // Sized so the largest look-ahead plus band delay, a whole block and 8 spare samples fit.
    // processBlockBypassed clamps its delay to capacity − 1.
    bypassLine.prepare (block + dynamics.getLookAheadCapacity() + dynamics.getBandDelayCapacity() + 8);

    updateParameters();
    // Every line starts out silent: the look-ahead simply stands at its new delay.
    dynamics.dropCrossfade();

    // Clears the bypass line as well. With wasBypassed false, the first bypassed block resets
    // again before using the line.
    resetProcessingState (true);
    wasBypassed = false;
    // Reports the latency that updateParameters requested at the new rate.
    latency.reportNow();
}

void BrisquelAudioProcessor::releaseResources()
{
    resetProcessingState (true);
    wasBypassed = false;
}

void BrisquelAudioProcessor::reset()
{
    resetProcessingState (true);
    wasBypassed = false;
}

// Returns how many channels the engine should process, or 0 when nothing is to be processed.
int BrisquelAudioProcessor::housekeeping (juce::AudioBuffer<float>& buffer) noexcept
{
    const int ins = getMainBusNumInputChannels();
    const int outs = getMainBusNumOutputChannels();
    const int bufferChannels = buffer.getNumChannels();
    const int n = buffer.getNumSamples();

    // Output channels that have no matching input start silent rather than holding stale data.
    for (int ch = std::max (ins, 0); ch < outs && ch < bufferChannels; ++ch)
        buffer.clear (ch, 0, n);

    // Example: a 4-channel buffer with 2 main outputs gives numCh = 2 (when maxChannels is at
    // least 2), and channels 2 and 3 are cleared.
    int numCh = std::max (std::min ({ bufferChannels, outs, brisquel::maxChannels }), 0);
    for (int ch = numCh; ch < bufferChannels; ++ch)
        buffer.clear (ch, 0, n);

    if (! dynamics.isPrepared())
    {
        // Nothing to process with before preparation: silence rather than an unaligned signal.
        for (int ch = 0; ch < numCh; ++ch)
            buffer.clear (ch, 0, n);
        numCh = 0;
    }
    // Without this, the editor would keep showing the last readings while nothing is processed.
    if (numCh < 1)
        resetMeters();
    return numCh;
}

void BrisquelAudioProcessor::refreshFromParameters() noexcept
{
    updateParameters();
    // Crossovers are redesigned only here, on the audio thread, and only when the engine asks for
    // it.
    if (dynamics.needsRedesign())
        dynamics.updateCrossovers();
}

void BrisquelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numCh = housekeeping (buffer);
    if (numCh < 1)
        return;

    // The engine's state from before the bypass is stale. It is cleared, but the bypass line is
    // left as it is.
    if (wasBypassed)
    {
        resetProcessingState (false);
        wasBypassed = false;
    }

    refreshFromParameters();

    activeBandCount.store (dynamics.getActiveBandCount(), std::memory_order_relaxed);
    // Read once, so that the reduction copied below is from a block that was asked to compute it.
    const bool publishMeters = meteringEnabled.load (std::memory_order_relaxed);
    // Only active bands copy their preview flag; the rest stay false.
    std::array<bool, brisquel::maxBands> preview {};
    for (int b = 0; b < dynamics.getActiveBandCount(); ++b)
        preview[(size_t) b] = mutePreview[(size_t) b].load (std::memory_order_relaxed);

    const auto result = dynamics.process (buffer.getArrayOfWritePointers(), numCh, buffer.getNumSamples(),
                                          preview, publishMeters);

    switch (result)
    {
        case brisquel::MultibandDynamics::BlockResult::silent:
            resetMeters();
            break;

        // A non-finite result resets everything and outputs a silent block.
        case brisquel::MultibandDynamics::BlockResult::nonFinite:
            resetProcessingState (true);
            wasBypassed = false;
            buffer.clear();
            break;

        case brisquel::MultibandDynamics::BlockResult::processed:
            if (publishMeters)
            {
                const auto& reduction = dynamics.getBlockGainReductionDb();
                for (size_t b = 0; b < reduction.size(); ++b)
                    for (size_t c = 0; c < reduction[b].size(); ++c)
                        bandGainReductionDb[b][c].store (reduction[b][c], std::memory_order_relaxed);
            }
            break;
    }
}

void BrisquelAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numCh = housekeeping (buffer);
    if (numCh < 1)
        return;

    // Parameters are still tracked while bypassed, so the latency and the bypass delay follow the
    // settings.
    refreshFromParameters();

    // The first bypassed block clears the engine and the bypass line, so the delay starts from
    // silence.
    if (! wasBypassed)
    {
        resetProcessingState (true);
        wasBypassed = true;
    }
    resetMeters();

    // A latency of 0 leaves the buffer untouched. Any other latency delays the dry signal by the
    // same amount the active path adds.
    const int delay = std::clamp (dynamics.getLatencySamples(), 0, bypassLine.getCapacity() - 1);
    if (delay < 1)
        return;

    const int n = buffer.getNumSamples();
    for (int ch = 0; ch < numCh; ++ch)
    {
        // If the line refuses the block, the plug-in stays bypassed but outputs silence and starts
        // again from a cleared line.
        if (! bypassLine.process (ch, buffer.getWritePointer (ch), n, delay))
        {
            resetProcessingState (true);
            wasBypassed = true;
            buffer.clear();
            return;
        }
    }
}

//==============================================================================
juce::AudioProcessorEditor* BrisquelAudioProcessor::createEditor()
{
    return new BrisquelAudioProcessorEditor (*this);
}

void BrisquelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The choice goes into the copy: saving never writes the live tree.
    auto copy = parameters.copyState();
    // Stored from the atomic, which the editor writes.
    copy.setProperty (uiScaleProperty, uiScaleChoiceId.load(), nullptr);
    if (auto xml = copy.createXml())
        copyXmlToBinary (*xml, destData);
}

void BrisquelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    std::unique_ptr<juce::XmlElement> xml;
    // Null or empty data leaves the tree as it is, but the latency below is still re-reported.
    if (data != nullptr && sizeInBytes > 0)
        xml = vyk::ui::readStateXml (data, (size_t) sizeInBytes);

    if (xml != nullptr && xml->getTagName().equalsIgnoreCase (treeType.toString()))
    {
        // Rebuilt under the tree type itself: a root in another letter case must not rename the
        // live tree, nor the blocks saved from it.
        juce::ValueTree tree (treeType);
        tree.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (*xml), nullptr);

        // A value that is not a finite number would pass the parameters' own range limits: such an
        // entry keeps the parameter where it is (every duplicate included).
        for (auto child : tree)
        {
            // Children with no "value" property, and IDs the tree does not know, are left as
            // loaded.
            if (! child.hasProperty ("value"))
                continue;
            if (auto* raw = parameters.getRawParameterValue (child.getProperty ("id").toString()))
            {
                const auto v = (double) child.getProperty ("value");
                // A double such as 1e300 is finite, but becomes infinite as a float, so it is also
                // replaced by the current value.
                if (! std::isfinite (v) || ! std::isfinite ((float) v))
                    child.setProperty ("value", (double) raw->load(), nullptr);
            }
        }
        // The block's UI-scale choice, clamped, goes in with the tree. A refused block leaves the
        // choice where the editor last put it (the editor keeps it in the atomic only).
        const auto stored = tree.getProperty (uiScaleProperty, 1).toString().getLargeIntValue();
        const int choice = (int) juce::jlimit ((juce::int64) 1, (juce::int64) 6, stored);
        tree.setProperty (uiScaleProperty, choice, nullptr);
        uiScaleChoiceId.store (choice);

        parameters.replaceState (tree);
    }

    // The audio thread takes the restored values at its next block: nothing it is using is touched
    // from here. The band count and crossover order do not come from the state, so the filters need
    // no redesign; should they ever differ, the audio thread redesigns them itself before its next
    // block. Only the latency is reported at once.
    latency.request (dynamics.latencyFor (readParameters ({})));
    latency.reportNow();
}

bool BrisquelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Example: stereo in with mono out is accepted, but mono in with stereo out is not, because
    // the input must have at least as many channels as the output.
    const int in = layouts.getMainInputChannelSet().size();
    const int out = layouts.getMainOutputChannelSet().size();
    if (in < 1 || out < 1)
        return false;
    // A second input bus may have at most 2 channels.
    if (layouts.inputBuses.size() > 1 && layouts.inputBuses[1].size() > 2)
        return false;
    return in >= out && in <= brisquel::maxChannels && out <= brisquel::maxChannels;
}

void BrisquelAudioProcessor::toggleBandMute (int bandIndex)
{
    if (bandIndex < 0 || bandIndex >= brisquel::maxBands)
        return;

    // bandIndex is 0-based, while the parameter IDs are 1-based.
    auto* parameter = parameters.getParameter ("muteBand" + juce::String (bandIndex + 1));
    if (parameter == nullptr)
        return;

    // Reads the live parameter, falling back to the audio thread's last value, so a toggle flips
    // what is actually in effect.
    const bool wasMuted = readBandMuted (bandIndex);

    // A band being unmuted keeps its preview until the next block's snapshot clears it; a band being
    // muted loses it at once.
    mutePreview[(size_t) bandIndex].store (wasMuted);

    // The gesture makes the host record a single change. The normalised value is 1 for muted and 0
    // for unmuted.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (wasMuted ? 0.0f : 1.0f);
    parameter->endChangeGesture();
}
