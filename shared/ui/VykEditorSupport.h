#pragma once

// What every editor owns once: its tooltips, and the end of change gestures a closing editor
// leaves open.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace vyk::ui
{
// Every editor owns one, declared after its slider attachments so that it goes first: it shows
// the tooltips of the editor's controls, and when the editor closes in the middle of a drag it
// ends the change gesture the drag opened, so no host keeps the parameter "touched".
class EditorSupport : private juce::Slider::Listener
{
public:
    explicit EditorSupport (juce::Component& editor);
    ~EditorSupport() override;

    // The slider's drags open gestures on `parameter` (through its attachment). Calling it again
    // for the same slider points it at another parameter, as when a control is re-attached.
    void trackGestures (juce::Slider& slider, juce::AudioProcessorParameter& parameter);

    // The same for the parameter with this ID. An ID the tree lacks is a fault of the editor:
    // a debug build stops at it, a release build leaves the slider untracked.
    void trackGestures (juce::Slider& slider, juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId);

    // How many tracked drags are open now.
    int openDrags() const noexcept;

private:
    struct Tracked
    {
        juce::Component::SafePointer<juce::Slider> slider;
        juce::AudioProcessorParameter* parameter = nullptr;
        bool dragging = false;
    };

    void sliderValueChanged (juce::Slider*) override {}
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    Tracked* find (juce::Slider*) noexcept;

    juce::TooltipWindow tooltipWindow;
    std::vector<Tracked> tracked;

    JUCE_DECLARE_NON_COPYABLE (EditorSupport)
};
} // namespace vyk::ui
