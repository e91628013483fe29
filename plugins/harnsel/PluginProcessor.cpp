/*
 * Runs Harnsel as a stereo-only effect. The constructor builds the two float parameters and keeps
 * pointers to their atomic raw values. Each audio block reads them into a LowBandSettings and
 * hands both channel pointers to the low-band processor. Saving copies the parameter tree and adds
 * the UI-scale choice as a root property. Loading parses the stored XML, drops any
 * "processingMode" entry, makes the crossover and beam values finite numbers (the crossover also
 * held to 40..800 Hz), replaces the tree, and then restores the UI-scale choice, clamped to 1..6.
 */
#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <processor/VykParameterReading.h>
#include <processor/VykStateReading.h>

#include <cmath>

namespace
{
// Key for the UI-scale choice on the saved tree's root; getStateInformation sets it only on the
// copy it makes for saving.
const juce::Identifier uiScaleProperty { "uiScaleChoiceId" };

// Reads a "value" property as a finite number, or gives the fallback.
double finiteValueOr (const juce::ValueTree& child, double fallback)
{
    // A missing property gives the fallback, and so does a value that is NaN or infinite.
    if (! child.hasProperty ("value"))
        return fallback;
    const auto v = (double) child.getProperty ("value");
    return std::isfinite (v) ? v : fallback;
}
} // namespace

HarnselAudioProcessor::HarnselAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMETERS", createParameterLayout())
{
    // The audio thread reads these atomics through readSettings without locks; they live as long
    // as apvts, which lives as long as the processor.
    crossoverParam = apvts.getRawParameterValue ("crossoverHz");
    beamParam = apvts.getRawParameterValue ("beamKiller");
}

HarnselAudioProcessor::~HarnselAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout HarnselAudioProcessor::createParameterLayout()
{
    juce::NormalisableRange<float> crossoverRange (40.0f, 800.0f);
    // Puts 125 Hz at the middle of the knob's travel, so 40..125 Hz gets as much rotation as
    // 125..800 Hz.
    crossoverRange.setSkewForCentre (125.0f);

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { "crossoverHz", 1 }, "Cross Over", crossoverRange, 125.0f,
        juce::AudioParameterFloatAttributes().withLabel ("Hz")));
    // Beam runs from 0 to 100 in 0.1 steps and defaults to 0.
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { "beamKiller", 1 }, "Beam Killer", juce::NormalisableRange<float> (0.0f, 100.0f, 0.1f), 0.0f,
        juce::AudioParameterFloatAttributes().withLabel ("%")));
    return layout;
}

harnsel::LowBandSettings HarnselAudioProcessor::readSettings() const noexcept
{
    // A raw value that is not a finite number reads as the parameter's default.
    harnsel::LowBandSettings s;
    s.crossoverHz = vyk::ui::finiteOr (crossoverParam, 125.0f);
    s.beamPercent = vyk::ui::finiteOr (beamParam, 0.0f);
    return s;
}

void HarnselAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // The low band gets the current settings along with the rate and block size.
    lowBand.prepare (sampleRate, samplesPerBlock, readSettings());
    setLatencySamples (0);
}

void HarnselAudioProcessor::releaseResources()
{
    // Releasing clears the DSP memory so a later restart does not carry old samples.
    resetDspState();
}

void HarnselAudioProcessor::resetDspState()
{
    lowBand.reset();
}

void HarnselAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();

    // Only channels 0 and 1 are processed, so any further channels are silenced rather than passed
    // through.
    for (int ch = 2; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, n);

    // With fewer than two channels or an empty block there is nothing to process, so whatever is
    // there is cleared.
    if (buffer.getNumChannels() < 2 || n <= 0)
    {
        buffer.clear();
        return;
    }

    // Settings are read fresh for every block, so parameter changes reach the low band once per
    // block.
    lowBand.process (buffer.getWritePointer (0), buffer.getWritePointer (1), n, readSettings());
}

juce::AudioProcessorEditor* HarnselAudioProcessor::createEditor()
{
    return new HarnselAudioProcessorEditor (*this);
}

void HarnselAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    // The choice is written on the copy, so the live parameter tree is not given it here.
    state.setProperty (uiScaleProperty, uiScaleChoiceId.load(), nullptr);
    // If createXml gives null, destData is left untouched.
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void HarnselAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Null or empty data leaves the current state as it is, and so do unreadable XML and an
    // invalid tree below.
    if (data == nullptr || sizeInBytes <= 0)
        return;

    auto xml = vyk::ui::readStateXml (data, (size_t) sizeInBytes);
    if (xml == nullptr)
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;

    // Counting down means removing child i does not shift the children still to be checked, so
    // every "processingMode" entry goes, however many there are.
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (tree.getChild (i).getProperty ("id").toString() == "processingMode")
            tree.removeChild (i, nullptr);

    // Every entry is made safe, not just the first: duplicates must not smuggle a value that is
    // not a number past the clamps.
    for (auto child : tree)
    {
        const auto id = child.getProperty ("id").toString();
        if (id == "crossoverHz")
        {
            auto v = (float) finiteValueOr (child, 125.0);
            // A stored 1000 becomes 800 and a NaN becomes 125; a huge finite double can turn into
            // infinity when cast to float, which the second check catches.
            v = std::isfinite (v) ? juce::jlimit (40.0f, 800.0f, v) : 125.0f;
            child.setProperty ("value", (double) v, nullptr);
        }
        else if (id == "beamKiller" && child.hasProperty ("value"))
        {
            // A beam value that is not finite becomes 0, while finite values pass through
            // unchanged; an entry without a value is left as it is.
            child.setProperty ("value", finiteValueOr (child, 0.0), nullptr);
        }
    }

    // The tree that was made safe replaces the whole parameter state at once.
    apvts.replaceState (tree);

    if (tree.hasProperty (uiScaleProperty))
    {
        // A stored 0 becomes 1 and a 9 becomes 6; a fraction is truncated after clamping, so 2.7
        // gives 2. A value that is not finite keeps the current choice.
        const auto choice = (double) tree.getProperty (uiScaleProperty);
        if (std::isfinite (choice))
            uiScaleChoiceId.store ((int) juce::jlimit (1.0, 6.0, choice));
    }
}

bool HarnselAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Only stereo in and stereo out is offered; processBlock still guards against fewer channels.
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
        && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}
