// The state block and the hand-over of values from the audio thread to host parameters.

#include "PluginProcessor.h"

#include <cmath>

namespace
{
void setParameterFromMessageThread (juce::AudioProcessorValueTreeState& tree, const char* id, float value)
{
    if (auto* p = tree.getParameter (id))
    {
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 (value));
        p->endChangeGesture();
    }
}

float takeFloatSlot (std::atomic<float>& slot)
{
    return slot.exchange (std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
}

int takeIntSlot (std::atomic<int>& slot)
{
    return slot.exchange (-1, std::memory_order_relaxed);
}
} // namespace

void KelvaneCalibratorAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    if (! state.isValid())
        return;
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void KelvaneCalibratorAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    // Always under the tree's own type, whatever the case of the stored tag.
    juce::ValueTree tree (parameters.state.getType());
    tree.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (*xml), nullptr);

    // A parameter entry whose value is not a finite number counts as missing: the parameter keeps
    // the value it has.
    for (auto child : tree)
    {
        if (! child.hasProperty ("value"))
            continue;
        const auto value = (double) child.getProperty ("value");
        if (! std::isfinite (value))
        {
            if (auto* p = parameters.getParameter (child.getProperty ("id").toString()))
                child.setProperty ("value", p->convertFrom0to1 (p->getValue()), nullptr);
            else
                child.removeProperty ("value", nullptr);
        }
    }

    parameters.replaceState (tree);
    updateParametersFromState (true);
}

void KelvaneCalibratorAudioProcessor::handleAsyncUpdate()
{
    if (const int destination = takeIntSlot (pendingDestination); destination >= 0)
        setParameterFromMessageThread (parameters, "destination", (float) destination);

    const std::pair<std::atomic<float>*, const char*> floatSlots[] = {
        { &pendingMinFreq, "minCorrectionFreq" },
        { &pendingMaxFreq, "maxCorrectionFreq" },
        { &pendingTargetOffset, "targetOffset" },
        { &pendingNoiseLevel, "noiseLevel" },
    };
    for (auto& [slot, id] : floatSlots)
        if (const float value = takeFloatSlot (*slot); std::isfinite (value))
            setParameterFromMessageThread (parameters, id, value);

    if (const int enabled = takeIntSlot (pendingNoiseEnabled); enabled >= 0)
        setParameterFromMessageThread (parameters, "noiseEnabled", enabled != 0 ? 1.0f : 0.0f);
    if (const int autoTarget = takeIntSlot (pendingAutoTarget); autoTarget >= 0)
        setParameterFromMessageThread (parameters, "autoTarget", autoTarget != 0 ? 1.0f : 0.0f);
}
