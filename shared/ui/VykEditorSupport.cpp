/*
 * Owns an editor's tooltip window and keeps the drag state of each slider it is asked to track.
 * trackGestures links a slider to a parameter and listens to it, the drag callbacks set and clear
 * the entry's flag, and the destructor unregisters from every slider still alive and ends the
 * gesture of any drag still open.
 */
#include "VykEditorSupport.h"

namespace vyk::ui
{
// The tooltip window is attached to the editor, so it serves all of the editor's child controls.
EditorSupport::EditorSupport (juce::Component& editor) : tooltipWindow (&editor) {}

EditorSupport::~EditorSupport()
{
    for (auto& t : tracked)
    {
        // The SafePointer is null once the slider has been deleted, and that entry is skipped
        // along with any gesture it had open.
        if (t.slider == nullptr)
            continue;
        t.slider->removeListener (this);
        if (t.dragging && t.parameter != nullptr)
            t.parameter->endChangeGesture();
    }
}

void EditorSupport::trackGestures (juce::Slider& slider, juce::AudioProcessorParameter& parameter)
{
    if (auto* t = find (&slider))
    {
        // Re-attached: a drag still open belongs to the old parameter, whose attachment is gone.
        if (t->dragging && t->parameter != nullptr && t->parameter != &parameter)
            t->parameter->endChangeGesture();
        t->parameter = &parameter;
        // The new attachment starts with no drag, so the flag is cleared even when the parameter
        // is unchanged.
        t->dragging = false;
        return;
    }
    // Each slider gets one entry and one listener registration, because a repeated call returns
    // above; find() searches the entries in order.
    tracked.push_back ({ &slider, &parameter, false });
    slider.addListener (this);
}

void EditorSupport::trackGestures (juce::Slider& slider, juce::AudioProcessorValueTreeState& tree,
                                   const juce::String& parameterId)
{
    auto* parameter = tree.getParameter (parameterId);
    jassert (parameter != nullptr);
    if (parameter != nullptr)
        trackGestures (slider, *parameter);
}

int EditorSupport::openDrags() const noexcept
{
    int n = 0;
    for (auto& t : tracked)
        n += t.dragging ? 1 : 0;
    return n;
}

EditorSupport::Tracked* EditorSupport::find (juce::Slider* slider) noexcept
{
    for (auto& t : tracked)
        if (t.slider == slider)
            return &t;
    return nullptr;
}

void EditorSupport::sliderDragStarted (juce::Slider* slider)
{
    if (auto* t = find (slider))
        t->dragging = true;
}

void EditorSupport::sliderDragEnded (juce::Slider* slider)
{
    if (auto* t = find (slider))
        t->dragging = false;
}
} // namespace vyk::ui
