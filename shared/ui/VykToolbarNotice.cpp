#include "VykToolbarNotice.h"
#include "VykFonts.h"

#include <cmath>

namespace vyk::ui
{
namespace
{
// Design figures at UI scale 1, in pixels.
namespace figure
{
constexpr float fontHeight = 14.0f;
constexpr float paddingX = 10.0f;
constexpr float paddingY = 7.0f;
constexpr float arrowHeight = 7.0f;
constexpr float arrowBase = 12.0f;
constexpr float cornerSize = 5.0f;
constexpr float gapBelowTarget = 1.0f;
constexpr float edgeMargin = 8.0f; // kept free at the parent's left and right edges
constexpr float widestText = 340.0f;
} // namespace figure

const juce::Colour background (0xff121a24);
const juce::Colour textColour (0xfff2eee5);
constexpr float outlineAlpha = 0.75f;
} // namespace

ToolbarNotice::ToolbarNotice()
{
    setComponentID ("toolbarNotice");
    setAlwaysOnTop (true);
}

ToolbarNotice::~ToolbarNotice() { dismiss(); }

void ToolbarNotice::show (juce::Component& parent, juce::Rectangle<int> target, const juce::String& newMessage,
                          float newScale, juce::Colour newAccent)
{
    dismiss();
    message = newMessage;
    scale = newScale;
    accent = newAccent;
    setTitle (message);

    layOut (target, parent.getWidth());
    parent.addAndMakeVisible (this);
    toFront (false);
    parent.addMouseListener (this, true);
    listenedTo = &parent;
    shownAt = juce::Time::getMillisecondCounter();
    startTimer (showMilliseconds);
}

void ToolbarNotice::dismiss()
{
    stopTimer();
    if (listenedTo != nullptr)
        listenedTo->removeMouseListener (this);
    listenedTo = nullptr;
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
}

// The text wraps within the widest line the parent leaves room for; the bubble starts at the
// target's left edge where it fits, its arrow under the target's centre.
void ToolbarNotice::layOut (juce::Rectangle<int> target, int parentWidth)
{
    const auto scaled = [this] (float k) { return k * scale; };
    const float margin = scaled (figure::edgeMargin);
    const float roomForText = (float) parentWidth - 2.0f * margin - 2.0f * scaled (figure::paddingX);

    juce::AttributedString attributed;
    attributed.append (message, makeFont (scaled (figure::fontHeight)), textColour);
    attributed.setWordWrap (juce::AttributedString::byWord);
    text.createLayout (attributed, juce::jmax (1.0f, juce::jmin (scaled (figure::widestText), roomForText)));

    const float width = std::ceil (text.getWidth() + 2.0f * scaled (figure::paddingX));
    const float bodyHeight = std::ceil (text.getHeight() + 2.0f * scaled (figure::paddingY));
    const float arrowHeight = std::round (scaled (figure::arrowHeight));
    const float left = juce::jlimit (margin, juce::jmax (margin, (float) parentWidth - margin - width), (float) target.getX());
    const float top = (float) target.getBottom() + scaled (figure::gapBelowTarget);

    setBounds (juce::Rectangle<float> (left, top, width, arrowHeight + bodyHeight).getSmallestIntegerContainer());
    body = juce::Rectangle<float> (0.0f, arrowHeight, width, bodyHeight);
    const float halfBase = 0.5f * scaled (figure::arrowBase);
    const float corner = scaled (figure::cornerSize);
    const float tipX = juce::jlimit (corner + halfBase, juce::jmax (corner + halfBase, width - corner - halfBase),
                                     (float) target.getCentreX() - left);
    arrowTip = { tipX, 0.0f };
}

void ToolbarNotice::paint (juce::Graphics& g)
{
    const float line = scale;
    juce::Path bubble;
    bubble.addBubble (body.reduced (0.5f * line), getLocalBounds().toFloat(), arrowTip.translated (0.0f, 0.5f * line),
                      figure::cornerSize * scale, figure::arrowBase * scale);
    g.setColour (background);
    g.fillPath (bubble);
    g.setColour (accent.withAlpha (outlineAlpha));
    g.strokePath (bubble, juce::PathStrokeType (line));

    text.draw (g, body.reduced (figure::paddingX * scale, figure::paddingY * scale));
}

void ToolbarNotice::mouseDown (const juce::MouseEvent&) { dismiss(); }

// The framework's timers may come early: a hold-up of the message thread just before the notice
// came up can be counted against its time. So the notice measures its own time and waits on for
// what is left.
void ToolbarNotice::timerCallback()
{
    const auto shownFor = (int) (juce::Time::getMillisecondCounter() - shownAt);
    if (shownFor < showMilliseconds)
        startTimer (showMilliseconds - shownFor);
    else
        dismiss();
}
} // namespace vyk::ui
