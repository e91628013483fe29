/*
 * Hosts the up-mix engine behind one eight-channel main input and output. The constructor gathers
 * raw pointers to the parameter values into sources. Each processBlock reads a settings snapshot
 * from them, runs the engine in place on the host buffer and publishes its report through atomics
 * that the editor polls. Saved state is the parameter tree's XML plus the UI-scale choice as an
 * attribute; restoring drops stored values that are not finite and clamps the choice to 1–6.
 */
#include "PluginProcessor.h"

#include "PluginEditor.h"

#include "UpmixFormats.h"

#include <processor/VykStateReading.h>

#include <cmath>
#include <cstring>

namespace
{
// Stored on the root element of the saved XML, beside the parameter tree rather than as a
// parameter.
const juce::Identifier uiScaleAttribute { "uiScaleChoice" };

int clampUiScaleChoice (int choice) noexcept
{
    // Out-of-range choices go to the nearest end: 0 becomes 1, 9 becomes 6.
    return juce::jlimit (1, 6, choice);
}

// The leading decimal integer of a text: optional white space and sign, then digits; reading stops
// at the first other character. No digits read as 0. Saturates well beyond any useful choice.
int leadingInteger (const juce::String& text) noexcept
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = (*p == '-');
        ++p;
    }
    int value = 0;
    while (*p >= '0' && *p <= '9')
    {
        // Capping at 1000000 keeps value * 10 + 9 far below the int limit, so any run of digits is
        // read without overflow; "  +3x" reads 3.
        value = juce::jmin (value * 10 + (int) (*p - '0'), 1000000);
        ++p;
    }
    return negative ? -value : value;
}

std::unique_ptr<juce::AudioParameterFloat> makeFloat (const char* id, const char* name, float start, float end,
                                                      float interval, float defaultValue, const char* label)
{
    // Linear range (skew 1) stepped by interval; the label is the unit shown with the value.
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, 1 }, name, juce::NormalisableRange<float> (start, end, interval, 1.0f, false),
        defaultValue, juce::AudioParameterFloatAttributes().withLabel (label));
}
} // namespace

// Both main buses start enabled at eight discrete channels.
PellimarAudioProcessor::PellimarAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::discreteChannels (8), true)
                          .withOutput ("Output", juce::AudioChannelSet::discreteChannels (8), true)),
      apvts (*this, nullptr, "PARAMETERS", createParameterLayout())
{
    // Levels read 0 dB until prepareToPlay lowers them to the -120 dB floor.
    for (auto& level : inputLevelDb)
        level.store (0.0f, std::memory_order_relaxed);
    for (auto& level : outputLevelDb)
        level.store (0.0f, std::memory_order_relaxed);

    // Each ID must match one in createParameterLayout. The pointers live as long as apvts, so the
    // audio thread reads values without a lookup.
    outputFormatParam = apvts.getRawParameterValue ("outputFormat");
    detectThresholdDbParam = apvts.getRawParameterValue ("detectThresholdDb");
    centerGainDbParam = apvts.getRawParameterValue ("centerGainDb");
    surroundGainDbParam = apvts.getRawParameterValue ("surroundGainDb");
    lfeGainDbParam = apvts.getRawParameterValue ("lfeGainDb");
    widthPercentParam = apvts.getRawParameterValue ("widthPercent");
    centerDivergenceParam = apvts.getRawParameterValue ("centerDivergence");
    surroundSteeringParam = apvts.getRawParameterValue ("surroundSteering");
    lfeCrossoverHzParam = apvts.getRawParameterValue ("lfeCrossoverHz");
    steeringCurveParam = apvts.getRawParameterValue ("steeringCurve");

    sources = { outputFormatParam,    detectThresholdDbParam, centerGainDbParam,     surroundGainDbParam,
                lfeGainDbParam,       widthPercentParam,      centerDivergenceParam, surroundSteeringParam,
                lfeCrossoverHzParam,  steeringCurveParam };

    // Build the shared decibel table here rather than in the first up-mixed block.
    juce::ignoreUnused (pellimar::fastDbToGain (0.0f));
}

PellimarAudioProcessor::~PellimarAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout PellimarAudioProcessor::createParameterLayout() const
{
    // Names follow kFormats in order, so the choice index doubles as the index the engine uses
    // into kFormats.
    juce::StringArray formatNames;
    for (const auto& format : pellimar::kFormats)
        formatNames.add (format.name);

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "outputFormat", 1 },
                                                              "Output Format", formatNames,
                                                              pellimar::defaultFormatIndex));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "autoUpmix", 1 }, "Auto UpMix", true));
    layout.add (makeFloat ("detectThresholdDb", "Stereo Detect Threshold", -120.0f, -20.0f, 0.1f, -90.0f, "dB"));
    layout.add (makeFloat ("centerGainDb", "Center Gain", -24.0f, 12.0f, 0.1f, -3.0f, "dB"));
    layout.add (makeFloat ("surroundGainDb", "Surround Gain", -24.0f, 12.0f, 0.1f, -3.0f, "dB"));
    layout.add (makeFloat ("lfeGainDb", "LFE Gain", -24.0f, 12.0f, 0.1f, -10.0f, "dB"));
    layout.add (makeFloat ("widthPercent", "Width", 0.0f, 200.0f, 0.1f, 100.0f, "%"));
    layout.add (makeFloat ("centerDivergence", "Center Divergence", 0.0f, 100.0f, 0.1f, 50.0f, "%"));
    layout.add (makeFloat ("surroundSteering", "Surround Steering", 0.0f, 100.0f, 0.1f, 70.0f, "%"));
    layout.add (makeFloat ("lfeCrossoverHz", "LFE Crossover", 40.0f, 200.0f, 1.0f, 120.0f, "Hz"));
    // Default index 1 is "Medium"; the same index selects the engine's curve shape.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "steeringCurve", 1 },
                                                              "Steering Curve",
                                                              juce::StringArray { "Soft", "Medium", "Hard" }, 1));
    return layout;
}

void PellimarAudioProcessor::prepareToPlay (double sampleRate, int)
{
    // Resets the engine's detector, filter and smoothing. The -120 dB floor makes the editor show
    // "-inf dB" until the first block is published.
    engine.prepare (sampleRate);
    for (auto& level : inputLevelDb)
        level.store (-120.0f, std::memory_order_relaxed);
    for (auto& level : outputLevelDb)
        level.store (-120.0f, std::memory_order_relaxed);
}

void PellimarAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const auto settings = pellimar::readUpmixSettings (sources);
    // The report member is overwritten each block, then published.
    engine.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), getMainBusNumInputChannels(),
                    getMainBusNumOutputChannels(), buffer.getNumSamples(), settings, report);
    publish (report);
}

void PellimarAudioProcessor::publish (const pellimar::UpmixEngine::Report& r) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    // Stores are separate and relaxed, and only the two status flags share one value, so the
    // editor may read counts, levels and status from neighbouring blocks.
    numInputChannels.store (r.numInputChannels, relaxed);
    numOutputChannels.store (r.numOutputChannels, relaxed);
    for (size_t ch = 0; ch < r.inputLevelDb.size(); ++ch)
        inputLevelDb[ch].store (r.inputLevelDb[ch], relaxed);
    publishStatus ({ r.stereoOnlyDetected != 0, r.upmixActive != 0 });
    for (size_t ch = 0; ch < r.outputLevelDb.size(); ++ch)
        outputLevelDb[ch].store (r.outputLevelDb[ch], relaxed);
}

juce::AudioProcessorEditor* PellimarAudioProcessor::createEditor()
{
    return new PellimarAudioProcessorEditor (*this);
}

void PellimarAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();
    auto xml = state.createXml();
    // If the tree cannot become XML, destData is left untouched.
    if (xml == nullptr)
        return;
    // Clamped on save too, so a saved state holds a choice from 1 to 6.
    xml->setAttribute (uiScaleAttribute, clampUiScaleChoice (uiScaleChoice.load (std::memory_order_relaxed)));
    copyXmlToBinary (*xml, destData);
}

void PellimarAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A negative size is passed on as zero.
    const auto xml = vyk::ui::readStateXml (data, sizeInBytes > 0 ? (size_t) sizeInBytes : 0);
    if (xml == nullptr)
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;

    // A stored value that is not a finite number is treated as absent, so its parameter takes its
    // default. Every entry is checked: with duplicates the last one would win.
    static const juce::Identifier valueProperty { "value" };
    for (auto child : tree)
    {
        if (child.hasProperty (valueProperty) && ! std::isfinite ((float) child.getProperty (valueProperty)))
            child.removeProperty (valueProperty, nullptr);
    }

    // A missing attribute reads 0 and becomes 1; "4.5" reads 4, "-2" becomes 1.
    const auto choice = leadingInteger (xml->getStringAttribute (uiScaleAttribute));
    uiScaleChoice.store (clampUiScaleChoice (choice), std::memory_order_relaxed);

    apvts.replaceState (tree);
}

bool PellimarAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.inputBuses.isEmpty() || layouts.outputBuses.isEmpty())
        return false;

    const int mainIn = layouts.inputBuses.getReference (0).size();
    const int mainOut = layouts.outputBuses.getReference (0).size();
    // Each main bus carries 1 to 8 channels: 2 in and 6 out is accepted, 10 out is not.
    if (mainIn < 1 || mainIn > 8 || mainOut < 1 || mainOut > 8)
        return false;

    // A second input bus may have at most two channels; further buses are not checked.
    if (layouts.inputBuses.size() > 1 && layouts.inputBuses.getReference (1).size() > 2)
        return false;

    return true;
}
