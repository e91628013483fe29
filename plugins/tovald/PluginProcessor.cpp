/*
 * Runs a compressor whose parameters are declared in createParameterLayout and reached through raw
 * value pointers and defaults cached by the constructor. readSettings turns those values into
 * Settings, falling back to a default wherever a value is not finite. Each processBlock calls
 * updateDsp, which passes the settings and the look-ahead delay request to the compressor and then
 * publishes each channel's gain reduction as positive dB in atomics for the editor. Changes to the
 * look-ahead parameters, from any thread, only raise a delay and latency request. Saved state is
 * the parameter tree as XML plus the UI-scale choice.
 */
#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <processor/VykParameterReading.h>
#include <processor/VykStateReading.h>

#include <cmath>

namespace
{
// Root type of the parameter tree; setStateInformation matches it ignoring case.
const juce::Identifier treeType { "PARAMETERS" };
const juce::Identifier uiScaleProperty { "uiScaleChoiceId" };

// The float cast is checked too: 1e300 is a finite double but becomes infinity as a float.
bool isFiniteNumber (const juce::var& v)
{
    const auto asDouble = (double) v;
    return std::isfinite (asDouble) && std::isfinite ((float) asDouble);
}

// A missing or non-finite value gives 1; anything else is converted to int and clamped, so 9 reads
// as 6 and -2 reads as 1.
int uiScaleChoiceFrom (const juce::ValueTree& tree)
{
    if (! tree.hasProperty (uiScaleProperty) || ! isFiniteNumber (tree.getProperty (uiScaleProperty)))
        return 1;
    return juce::jlimit (1, 6, (int) tree.getProperty (uiScaleProperty));
}
} // namespace

TovaldAudioProcessor::TovaldAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::discreteChannels (2), true)
                          .withOutput ("Output", juce::AudioChannelSet::discreteChannels (2), true)),
      apvts (*this, nullptr, treeType, createParameterLayout())
{
    // Looked up once here so that readers on any thread, the audio thread included, avoid a string
    // lookup on every block.
    auto find = [this] (const char* id) { return apvts.getRawParameterValue (id); };
    raw.threshold = find ("threshold");
    raw.knee = find ("knee");
    raw.ratio = find ("ratio");
    raw.attack = find ("attack");
    raw.hold = find ("hold");
    raw.release = find ("release");
    raw.makeup = find ("makeup");
    raw.keyHighPass = find ("keyHighPass");
    raw.linkPercent = find ("linkPercent");
    raw.attackMode = find ("attackMode");
    raw.releaseMode = find ("releaseMode");
    raw.detectorMode = find ("detectorMode");
    raw.keySlope = find ("keySlope");
    raw.listenKey = find ("listenKey");
    raw.lookAhead = find ("lookAhead");
    raw.lookAheadAttackLink = find ("lookAheadAttackLink");

    // getDefaultValue is normalised to 0..1, and convertFrom0to1 maps it back into the plain
    // range, so threshold gives -18. Choices come back as their index and bools as 0 or 1.
    auto defaultOf = [this] (const char* id) {
        auto* parameter = apvts.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getDefaultValue());
    };
    defaults.threshold = defaultOf ("threshold");
    defaults.knee = defaultOf ("knee");
    defaults.ratio = defaultOf ("ratio");
    defaults.attack = defaultOf ("attack");
    defaults.hold = defaultOf ("hold");
    defaults.release = defaultOf ("release");
    defaults.makeup = defaultOf ("makeup");
    defaults.keyHighPass = defaultOf ("keyHighPass");
    defaults.linkPercent = defaultOf ("linkPercent");
    defaults.attackMode = (int) defaultOf ("attackMode");
    defaults.releaseMode = (int) defaultOf ("releaseMode");
    defaults.detectorMode = (int) defaultOf ("detectorMode");
    defaults.keySlope = (int) defaultOf ("keySlope");
    defaults.listenKey = defaultOf ("listenKey") > 0.5f;
    lookAheadDefault = defaultOf ("lookAhead");
    lookAheadOnDefault = defaultOf ("lookAheadAttackLink") > 0.5f;

    // The listeners are added last because parameterChanged reads the raw pointers and defaults
    // set up above.
    clearMeters();
    apvts.addParameterListener ("lookAhead", this);
    apvts.addParameterListener ("lookAheadAttackLink", this);
}

TovaldAudioProcessor::~TovaldAudioProcessor()
{
    // Removed in the body, before apvts is destroyed, so that no callback reaches a processor that
    // is being torn down.
    apvts.removeParameterListener ("lookAhead", this);
    apvts.removeParameterListener ("lookAheadAttackLink", this);
}

juce::AudioProcessorValueTreeState::ParameterLayout TovaldAudioProcessor::createParameterLayout()
{
    using Range = juce::NormalisableRange<float>;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    auto addFloat = [&layout] (const char* id, const char* name, Range range, float defaultValue) {
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id }, name, range, defaultValue));
    };
    auto addChoice = [&layout] (const char* id, const char* name, juce::StringArray choices, int defaultIndex) {
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id }, name, choices, defaultIndex));
    };
    auto addBool = [&layout] (const char* id, const char* name, bool defaultValue) {
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id }, name, defaultValue));
    };

    // Each Range is start, end, step and skew; a skew of 0.35 gives the low end more of the knob's
    // travel.
    addFloat ("threshold", "Threshold", Range (-120.0f, 0.0f, 0.1f, 1.0f), -18.0f);
    addFloat ("knee", "Knee", Range (0.0f, 30.0f, 0.1f, 1.0f), 0.0f);
    addFloat ("ratio", "Ratio", Range (1.0f, 20.0f, 0.01f, 0.35f), 4.0f);
    addFloat ("attack", "Attack", Range (0.1f, 1000.0f, 0.1f, 0.35f), 10.0f);
    addFloat ("hold", "Hold", Range (0.0f, 4000.0f, 1.0f, 0.35f), 0.0f);
    addFloat ("release", "Release", Range (10.0f, 20000.0f, 1.0f, 0.35f), 120.0f);
    addFloat ("makeup", "Makeup Gain", Range (0.0f, 24.0f, 0.1f, 1.0f), 0.0f);
    addChoice ("attackMode", "Attack Mode", { "Linear", "Logarithmic" }, 0);
    addChoice ("releaseMode", "Release Mode", { "Linear", "Logarithmic" }, 1);
    addChoice ("detectorMode", "Detector Mode", { "Peak", "RMS" }, 0);
    addFloat ("keyHighPass", "Key High-Pass", Range (20.0f, 4000.0f, 1.0f, 0.35f), 80.0f);
    // Index 0 is OFF; readSettings accepts indices only up to 3.
    addChoice ("keySlope", "Key Slope", { "OFF", "6 dB/oct", "12 dB/oct", "24 dB/oct" }, 1);
    addFloat ("linkPercent", "Link %", Range (0.0f, 100.0f, 1.0f, 1.0f), 100.0f);
    // Milliseconds of look-ahead, which count only while lookAheadAttackLink, shown as "Look Ahead
    // Enabled", is on.
    addFloat ("lookAhead", "Look Ahead", Range (0.0f, 1000.0f, 1.0f, 0.35f), 0.0f);
    addBool ("lookAheadAttackLink", "Look Ahead Enabled", false);
    addBool ("listenKey", "Listen Key", false);
    return layout;
}

// Release stores pair with the editor's reads, so a reading is never older than the clear.
void TovaldAudioProcessor::clearMeters() noexcept
{
    for (auto& meter : channelGainReductionDb)
        meter.store (0.0f, std::memory_order_release);
}

// Order matters: the compressor is prepared for the output channel count, updateDsp sets the
// settings and applies the delay request, settleDelay runs, and only then is the latency reported
// to the host.
void TovaldAudioProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    sampleRate.store (newSampleRate);
    compressor.prepare (newSampleRate, maximumExpectedSamplesPerBlock, getTotalNumOutputChannels());
    clearMeters();
    updateDsp();
    compressor.settleDelay();
    latency.reportNow();
}

// Drops the delay and tells the host the latency is now 0 samples.
void TovaldAudioProcessor::releaseResources()
{
    clearMeters();
    compressor.releaseDelay();
    latency.request (0);
    latency.reportNow();
}

// Can arrive on any thread, so it only refreshes the delay request; the settings themselves are
// copied in updateDsp.
void TovaldAudioProcessor::parameterChanged (const juce::String& parameterID, float)
{
    if (parameterID == "lookAhead" || parameterID == "lookAheadAttackLink")
        refreshLookAheadLatencyFromState();
}

// choiceIndexOr's second argument is the highest valid index: 1 for the two-way choices and 3 for
// the key slope.
tovald::Settings TovaldAudioProcessor::readSettings() const noexcept
{
    using vyk::ui::choiceIndexOr;
    using vyk::ui::finiteOr;

    tovald::Settings s;
    s.threshold = finiteOr (raw.threshold, defaults.threshold);
    s.knee = finiteOr (raw.knee, defaults.knee);
    s.ratio = finiteOr (raw.ratio, defaults.ratio);
    s.attack = finiteOr (raw.attack, defaults.attack);
    s.hold = finiteOr (raw.hold, defaults.hold);
    s.release = finiteOr (raw.release, defaults.release);
    s.makeup = finiteOr (raw.makeup, defaults.makeup);
    s.keyHighPass = finiteOr (raw.keyHighPass, defaults.keyHighPass);
    s.linkPercent = finiteOr (raw.linkPercent, defaults.linkPercent);
    s.attackMode = choiceIndexOr (raw.attackMode, 1, defaults.attackMode);
    s.releaseMode = choiceIndexOr (raw.releaseMode, 1, defaults.releaseMode);
    s.detectorMode = choiceIndexOr (raw.detectorMode, 1, defaults.detectorMode);
    s.keySlope = choiceIndexOr (raw.keySlope, 3, defaults.keySlope);
    s.listenKey = vyk::ui::switchOr (raw.listenKey, defaults.listenKey);
    return s;
}

bool TovaldAudioProcessor::readLookAheadOn() const noexcept
{
    return vyk::ui::switchOr (raw.lookAheadAttackLink, lookAheadOnDefault);
}

float TovaldAudioProcessor::readLookAheadMilliseconds() const noexcept
{
    return vyk::ui::finiteOr (raw.lookAhead, lookAheadDefault);
}

void TovaldAudioProcessor::refreshLookAheadLatencyFromState()
{
    // The rate stored by prepareToPlay is preferred; before the first prepare, getSampleRate is
    // used instead.
    const double preparedRate = sampleRate.load();
    const double fs = preparedRate > 0.0 ? preparedRate : getSampleRate();

    int delay = 0;
    // With no known rate, no delay is computed: the compressor gets a request without a crossfade
    // and the latency asked for stays 0.
    if (fs > 0.0)
    {
        const float milliseconds = readLookAheadOn() ? readLookAheadMilliseconds() : 0.0f;
        delay = tovald::TovaldCompressor::delayForMilliseconds (milliseconds, fs);
        compressor.requestDelay (delay);
    }
    else
    {
        compressor.requestDelayWithoutCrossfade();
    }

    // Asked for on every call (a repeat changes nothing), so that the audio thread's refresh of each
    // block also settles a request that raced with one from another thread.
    latency.request (delay);
}

// Settings go first; the delay request is then refreshed and applied in the same call, before the
// key filters are redesigned.
void TovaldAudioProcessor::updateDsp()
{
    compressor.setSettings (readSettings());

    refreshLookAheadLatencyFromState();
    compressor.applyDelayRequest();
    compressor.updateKeyFilters();
}

void TovaldAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int bufferChannels = buffer.getNumChannels();
    // An empty buffer or an unprepared compressor leaves the audio untouched and the meters
    // unchanged.
    if (bufferChannels <= 0 || ! compressor.isPrepared())
        return;

    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();
    const int numIn = getMainBusNumInputChannels();
    const int numOut = getMainBusNumOutputChannels();

    // Output channels with no matching main input are zeroed; with 1 input, 2 outputs and 2 buffer
    // channels, channel 1 is cleared.
    for (int ch = numIn; ch < juce::jmin (numOut, bufferChannels); ++ch)
        buffer.clear (ch, 0, numSamples);

    updateDsp();

    // Channels beyond the main outputs, such as a side-chain's, are zeroed before processing; a
    // 4-channel buffer with 2 outputs gives numCh 2 and clears channels 2 and 3.
    const int numCh = juce::jmax (1, juce::jmin (bufferChannels, numOut));
    for (int ch = numCh; ch < bufferChannels; ++ch)
        buffer.clear (ch, 0, numSamples);

    compressor.process (buffer.getArrayOfWritePointers(), numCh, numSamples, (float) getSampleRate());

    const int detected = compressor.getDetectedChannels();
    // The gain state is negated so that the meters hold reduction as a positive number. Channel 0
    // is always written, and channels the compressor did not detect read 0.
    channelGainReductionDb[0].store (-compressor.getGainStateDb (0), std::memory_order_release);
    for (int c = 1; c < tovald::maxChannels; ++c)
        channelGainReductionDb[(size_t) c].store (c < detected ? -compressor.getGainStateDb (c) : 0.0f,
                                                  std::memory_order_release);
}

juce::AudioProcessorEditor* TovaldAudioProcessor::createEditor()
{
    return new TovaldAudioProcessorEditor (*this);
}

void TovaldAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The UI-scale choice goes into the copy only: saving may run on the host's thread.
    auto state = apvts.copyState();
    // Stored as the atomic's current value, so a choice the editor made since the last restore is
    // saved.
    state.setProperty (uiScaleProperty, uiScaleChoiceId.load(), nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void TovaldAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data != nullptr && sizeInBytes > 0)
    {
        if (auto xml = vyk::ui::readStateXml (data, (size_t) sizeInBytes))
        {
            // The root tag must match the tree type, ignoring case, or the whole block is refused.
            if (xml->getTagName().equalsIgnoreCase (treeType.toString()))
            {
                // Rebuilt under the tree type itself, so that a lower-case root does not rename
                // the live tree.
                juce::ValueTree restored (treeType);
                restored.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (*xml), nullptr);
                // Values that are not finite count as missing.
                vyk::ui::removeNonFiniteValues (restored);
                const int choice = uiScaleChoiceFrom (restored);
                // Written back into the tree, so the stored property always holds the clamped 1..6
                // value.
                restored.setProperty (uiScaleProperty, choice, nullptr);
                apvts.replaceState (restored);
                uiScaleChoiceId.store (choice);
            }
        }
    }

    // A refused block leaves the UI-scale choice as it is, including one the editor picked since
    // the last restore.
    //
    // The parameter values now in the tree reach the audio thread at its next block, which copies
    // them and redesigns the key filters there; only the look-ahead request is raised here, and the
    // host hears of the latency at once.
    refreshLookAheadLatencyFromState();
    latency.reportNow();
}

bool TovaldAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& in = layouts.getMainInputChannelSet();
    const auto& out = layouts.getMainOutputChannelSet();
    // Both main buses must be enabled, and an enabled second input bus may have at most two
    // channels.
    if (in.isDisabled() || out.isDisabled())
        return false;
    if (layouts.inputBuses.size() > 1 && ! layouts.inputBuses[1].isDisabled() && layouts.inputBuses[1].size() > 2)
        return false;

    const int numIn = in.size();
    const int numOut = out.size();
    // Needs 1 <= outputs <= inputs <= maxChannels: 2 in with 1 out is accepted, 1 in with 2 out is
    // refused.
    return numIn >= numOut && numIn >= 1 && numIn <= tovald::maxChannels && numOut >= 1
        && numOut <= tovald::maxChannels;
}
