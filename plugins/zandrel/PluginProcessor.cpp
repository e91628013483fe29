/*
 * Runs an automatic mixer in place over up to zandrel::maxChannels channels, with one weight per
 * channel plus shared gating settings as parameters. The constructor caches raw pointers into the
 * parameter tree. Each processBlock turns them into a BlockSettings through readSettings, lets the
 * mixer process the buffer and copies its per-channel gain reduction into grDbForUi for the
 * editor. prepareToPlay sets the rate the mixer works at and clears its states. State is saved as
 * the tree's binary stream; a restored block is read with bounds and cleaned of non-finite values
 * before it replaces the tree.
 */
#include "PluginProcessor.h"

#include "PluginEditor.h"

#include <processor/VykParameterReading.h>
#include <processor/VykStateReading.h>

#include <cmath>

namespace
{
juce::AudioParameterFloatAttributes withUnit (const char* unit)
{
    return juce::AudioParameterFloatAttributes().withLabel (unit);
}
} // namespace

// Both buses default to 8 discrete channels, and isBusesLayoutSupported decides what else a host
// may pick. The tree is built from createParameterLayout here, so every id looked up below exists
// in it.
ZandrelAudioProcessor::ZandrelAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::discreteChannels (8), true)
                          .withOutput ("Output", juce::AudioChannelSet::discreteChannels (8), true)),
      apvts (*this, nullptr, "PARAMETERS", createParameterLayout())
{
    // Meters start at no reduction, so an editor opened before the first block shows nothing.
    for (auto& gr : grDbForUi)
        gr.store (0.0f, std::memory_order_relaxed);
    mixer.reset();

    // The weight ids come from the same makeWeightParamId the layout uses, so each cached pointer
    // matches its parameter, and the audio thread needs no string lookups.
    for (int k = 0; k < zandrel::maxChannels; ++k)
        weightParam[(size_t) k] = apvts.getRawParameterValue (makeWeightParamId (k));
    toleranceDbParam = apvts.getRawParameterValue ("toleranceDb");
    grMaxDbParam = apvts.getRawParameterValue ("grMaxDb");
    detectorModeParam = apvts.getRawParameterValue ("detectorMode");
    attackMsParam = apvts.getRawParameterValue ("attackMs");
    holdMsParam = apvts.getRawParameterValue ("holdMs");
    releaseMsParam = apvts.getRawParameterValue ("releaseMs");

    // Build the shared decibel table here rather than on the first audio block.
    juce::ignoreUnused (zandrel::fastDbToGain (0.0f));
}

ZandrelAudioProcessor::~ZandrelAudioProcessor() = default;

// Channel index 9 gives "weight10": the number is one-based and padded to two digits.
juce::String ZandrelAudioProcessor::makeWeightParamId (int channelIndex)
{
    return juce::String::formatted ("weight%02d", channelIndex + 1);
}

juce::AudioProcessorValueTreeState::ParameterLayout ZandrelAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (int k = 0; k < zandrel::maxChannels; ++k)
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { makeWeightParamId (k), 1 }, juce::String::formatted ("Weight %d", k + 1),
            juce::NormalisableRange<float> (-12.0f, 12.0f, 0.1f, 1.0f, false), 0.0f, withUnit ("dB")));

    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { "toleranceDb", 1 }, "Tolerance",
        juce::NormalisableRange<float> (0.0f, 24.0f, 0.1f, 1.0f, false), 6.0f, withUnit ("dB")));
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { "grMaxDb", 1 }, "GR Max",
        juce::NormalisableRange<float> (3.0f, 60.0f, 0.1f, 1.0f, false), 24.0f, withUnit ("dB")));
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { "detectorMode", 1 }, "Detector Mode", juce::StringArray { "Peak", "RMS" }, 1));
    // A skew of 0.35 gives short times more of the control's travel: for Attack, the middle of the
    // normalised range maps to 1 + 999 × 0.5^(1/0.35) ≈ 139 ms, not about 500.
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { "attackMs", 1 }, "Attack",
        juce::NormalisableRange<float> (1.0f, 1000.0f, 1.0f, 0.35f, false), 30.0f, withUnit ("ms")));
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { "holdMs", 1 }, "Hold",
        juce::NormalisableRange<float> (0.0f, 2000.0f, 1.0f, 0.35f, false), 120.0f, withUnit ("ms")));
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { "releaseMs", 1 }, "Release",
        juce::NormalisableRange<float> (5.0f, 4000.0f, 1.0f, 0.35f, false), 400.0f, withUnit ("ms")));

    return layout;
}

// A rate of 1 or less, or one that becomes infinite as a float (1e39, for example), falls back to
// 48000. The block size is not needed. Clearing the mixer and meters keeps state from an earlier
// rate or session from carrying over.
void ZandrelAudioProcessor::prepareToPlay (double newSampleRate, int)
{
    // The processing runs in single precision: a rate that is not finite there is no rate.
    const bool usable = newSampleRate > 1.0 && std::isfinite ((float) newSampleRate);
    sampleRate = usable ? newSampleRate : 48000.0;

    mixer.reset();
    for (auto& gr : grDbForUi)
        gr.store (0.0f, std::memory_order_relaxed);
}

// Each fallback equals that parameter's default, so a non-finite value acts as the default would.
// Only the first count weights are read.
zandrel::BlockSettings ZandrelAudioProcessor::readSettings (int count) const noexcept
{
    // Raw values normally come clamped from the tree; a host that writes a value that is not a
    // number must still not reach the processing with it.
    zandrel::BlockSettings s;
    s.toleranceDb = vyk::ui::finiteOr (toleranceDbParam, 6.0f);
    s.maxAttenuationDb = vyk::ui::finiteOr (grMaxDbParam, 24.0f);
    s.peakMode = vyk::ui::choiceIndexOr (detectorModeParam, 1, 1) == 0; // "Peak", "RMS"
    s.attackMs = vyk::ui::finiteOr (attackMsParam, 30.0f);
    s.holdMs = vyk::ui::finiteOr (holdMsParam, 120.0f);
    s.releaseMs = vyk::ui::finiteOr (releaseMsParam, 400.0f);
    for (int k = 0; k < count; ++k)
        s.weightDb[(size_t) k] = vyk::ui::finiteOr (weightParam[(size_t) k], 0.0f);
    return s;
}

// count is the number of channels that are both in the buffer and routed to an output, capped at
// maxChannels. With 8 in, 6 out and an 8-channel buffer, count is 6, and the second loop silences
// channels 6 and 7, so only processed channels carry signal.
void ZandrelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int nIn = getMainBusNumInputChannels();
    const int nOut = getMainBusNumOutputChannels();
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    const int active = juce::jmin (numChannels, nOut);
    const int count = juce::jmin (active, zandrel::maxChannels);

    for (int ch = nIn; ch < juce::jmin (nOut, numChannels); ++ch)
        buffer.clear (ch, 0, numSamples);
    for (int ch = juce::jmax (count, 0); ch < numChannels; ++ch)
        buffer.clear (ch, 0, numSamples);

    // With no output channel nothing is processed, and the meters keep the values they had.
    if (active < 1)
        return;

    const auto settings = readSettings (count);
    mixer.process (buffer.getArrayOfWritePointers(), count, numSamples, (float) sampleRate, settings);

    for (int k = 0; k < count; ++k)
        grDbForUi[(size_t) k].store (mixer.grDb[(size_t) k], std::memory_order_relaxed);

    // Channels past count are no longer processed, so their reduction is reset in the mixer and on
    // the meters instead of staying at its last value.
    if (active <= zandrel::maxChannels - 1)
    {
        for (int k = count; k < zandrel::maxChannels; ++k)
        {
            mixer.grDb[(size_t) k] = 0.0f;
            grDbForUi[(size_t) k].store (0.0f, std::memory_order_relaxed);
        }
    }
}

juce::AudioProcessorEditor* ZandrelAudioProcessor::createEditor()
{
    return new ZandrelAudioProcessorEditor (*this);
}

void ZandrelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // A copy, so that values changed since the tree was last brought up to date are included.
    juce::MemoryOutputStream out (destData, true);
    apvts.copyState().writeToStream (out);
}

// Null, empty or refused data leaves the current parameters as they are. Values that are not
// finite numbers are removed before replaceState sees them.
void ZandrelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    auto tree = vyk::ui::readValueTreeBounded (data, (size_t) sizeInBytes);
    if (! tree.isValid())
        return;

    vyk::ui::removeNonFiniteValues (tree);
    apvts.replaceState (tree);
}

// The main input may hold at most maxChannels channels, and the main output from 1 up to the
// input's count. So 8 in with 2 out is accepted, and 8 in with 10 out is not. A second input bus
// may have at most 2 channels.
bool ZandrelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.inputBuses.size() > 1 && layouts.inputBuses[1].size() > 2)
        return false;

    const int nIn = layouts.inputBuses.isEmpty() ? 0 : layouts.inputBuses[0].size();
    const int nOut = layouts.outputBuses.isEmpty() ? 0 : layouts.outputBuses[0].size();
    return 1 <= nOut && nOut <= nIn && nIn <= zandrel::maxChannels;
}
