#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vyk::ui
{
// A short message in a bubble just below the toolbar, its arrow pointing at one of the toolbar's
// controls: how the toolbar says that a preset could not be loaded or saved. It lives on the
// toolbar's parent (the editor), above the editor's own content, and only while it shows: it
// goes after a few seconds, at the next click anywhere in the editor, or when its owner takes it
// down. It is drawn at its owner's UI scale.
class ToolbarNotice : public juce::Component, private juce::Timer
{
public:
    static constexpr int showMilliseconds = 5000;

    ToolbarNotice();
    ~ToolbarNotice() override;

    // Puts `message` on `parent`, pointing at `target` (in the parent's coordinates), replacing a
    // notice that is showing.
    void show (juce::Component& parent, juce::Rectangle<int> target, const juce::String& message, float scale,
               juce::Colour accent);
    // Takes the notice down; nothing when none shows.
    void dismiss();

    bool isUp() const noexcept { return getParentComponent() != nullptr; }
    const juce::String& getMessage() const noexcept { return message; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    void timerCallback() override;
    void layOut (juce::Rectangle<int> target, int parentWidth);

    juce::String message;
    juce::TextLayout text;
    float scale = 1.0f;
    juce::Colour accent;
    juce::Rectangle<float> body; // the bubble without its arrow, in the notice's coordinates
    juce::Point<float> arrowTip;
    juce::Component::SafePointer<juce::Component> listenedTo;
    juce::uint32 shownAt = 0; // the millisecond counter when the notice came up

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToolbarNotice)
};
} // namespace vyk::ui
