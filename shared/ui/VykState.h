#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vyk::ui
{
// A copy of the parameter tree for saving, in which every parameter entry carries its value.
// After a restore from a state that did not name every parameter, the framework leaves the new
// entries of those parameters without a value until they next change; saved like that, a reload
// would put them back to their defaults instead of the values they hold.
inline juce::ValueTree copyStateForSaving (juce::AudioProcessorValueTreeState& apvts)
{
    auto state = apvts.copyState();
    for (auto* parameter : apvts.processor.getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            auto child = state.getChildWithProperty ("id", ranged->paramID);
            if (child.isValid() && ! child.hasProperty ("value"))
                child.setProperty ("value", ranged->convertFrom0to1 (ranged->getValue()), nullptr);
        }
    }
    return state;
}
} // namespace vyk::ui
