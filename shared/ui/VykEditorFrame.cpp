/*
 * Implements the helpers every editor shares: UI-scale choices and their box, editor sizing and
 * header layout, fonts, the brand mark and version text, reading and formatting typed values, and
 * open slider gestures. Choice IDs are clamped wherever they come in or go out, so an out-of-range
 * ID lands on 1 or numUiScaleChoices. The three text readers share leadingNumber, and
 * installValueText puts a reader and a formatter into a slider. EditorSupport listens to each
 * tracked slider to know which drags are open, and ends their gestures when it is destroyed.
 */
#include "VykEditorFrame.h"

#include <cmath>

namespace vyk::ui
{
//==============================================================================
int clampUiScaleChoice (int choiceId) noexcept
{
    // Out-of-range IDs snap to the nearest end: 0 becomes 1 and 9 becomes numUiScaleChoices.
    return juce::jlimit (1, numUiScaleChoices, choiceId);
}

float uiScaleForChoice (int choiceId) noexcept
{
    // Indexed by choice ID minus one, so choice 3 gives 0.8; the entries run in the same order as
    // the "100%" to "50%" labels setUpUiScaleBox writes.
    static constexpr float scales[numUiScaleChoices] = { 1.0f, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f };
    return scales[clampUiScaleChoice (choiceId) - 1];
}

int uiScaleChoiceOf (const juce::ComboBox& box) noexcept
{
    // A box with nothing selected returns ID 0, which the clamp turns into choice 1, that is 100
    // %.
    return clampUiScaleChoice (box.getSelectedId());
}

void setUpUiScaleBox (juce::ComboBox& box, int storedChoiceId, const UiScaleBoxColours& colours)
{
    box.setComponentID ("uiScaleBox");
    // Rebuilding without notification keeps the box's change callback from firing while it is
    // being set up.
    box.clear (juce::dontSendNotification);
    for (int id = 1; id <= numUiScaleChoices; ++id)
        box.addItem (juce::String (110 - 10 * id) + "%", id);
    box.setSelectedId (clampUiScaleChoice (storedChoiceId), juce::dontSendNotification);
    box.setColour (juce::ComboBox::backgroundColourId, colours.background);
    box.setColour (juce::ComboBox::outlineColourId, colours.outline);
    box.setColour (juce::ComboBox::textColourId, colours.text);
    box.setColour (juce::ComboBox::buttonColourId, colours.button);
}

void setUpUiScaleLabel (juce::Label& label, juce::Colour textColour)
{
    label.setComponentID ("uiScaleLabel");
    label.setText ("UI Scale", juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centredRight);
    label.setColour (juce::Label::textColourId, textColour);
}

void storeUiScaleChoice (std::atomic<int>& processorChoice, int choiceId) noexcept
{
    // Clamped before it is stored, so the processor never holds an ID the scale table cannot
    // index.
    processorChoice.store (clampUiScaleChoice (choiceId));
}

//==============================================================================
juce::Point<int> scaledSize (int designWidth, int designHeight, float s) noexcept
{
    return { scaled ((float) designWidth, s), scaled ((float) designHeight, s) };
}

void applyEditorSize (juce::Component& editor, juce::Point<int> size)
{
    // setSize with an unchanged size does not call resized, so resized is called directly: a new
    // scale at the same pixel size must still lay the children out again.
    if (editor.getWidth() == size.x && editor.getHeight() == size.y)
        editor.resized();
    else
        editor.setSize (size.x, size.y);
}

HeaderControls takeUiScaleControls (juce::Rectangle<int>& header, float s)
{
    // Cuts the controls' strip off the right end of the caller's header, which shrinks by that
    // much. Each width is capped by what is left: a 150 wide header gives all 150 to the strip,
    // and 78 of those go to the label.
    auto part = header.removeFromRight (juce::jmin (header.getWidth(), scaled (200.0f, s)));
    HeaderControls result;
    result.label = part.removeFromLeft (juce::jmin (part.getWidth(), scaled (78.0f, s)));
    result.box = part.reduced (scaled (4.0f, s), scaled (8.0f, s));
    return result;
}

void setFontIfChanged (juce::Label& label, const juce::Font& font)
{
    // Setting a label's font repaints it, so an equal font is not set again on every layout pass.
    if (label.getFont() != font)
        label.setFont (font);
}

//==============================================================================
bool isTypefaceInstalled (const juce::String& familyName)
{
    // The list is built on the first call and kept, so a typeface installed after that is not
    // seen. The lookup ignores case.
    static const juce::StringArray installed = juce::Font::findAllTypefaceNames();
    return installed.contains (familyName, true);
}

juce::Font titleFont (float height)
{
    static const juce::String preferred ("Avenir Next");
    if (isTypefaceInstalled (preferred))
        return juce::Font (preferred, "Bold", juce::jmax (0.1f, height));
    return makeFont (height, juce::Font::bold);
}

//==============================================================================
const BrandPalette coolBrand { juce::Colour (0x3d070d17), juce::Colour (0x24d7e5f7), juce::Colour (0x0dffffff),
                               juce::Colour (0x42070d17), juce::Colour (0x21d7e5f7), juce::Colour (0x17d7e5f7) };
const BrandPalette warmBrand { juce::Colour (0x3d0f1216), juce::Colour (0x24f2e9d6), juce::Colour (0x0dffffff),
                               juce::Colour (0x420f1216), juce::Colour (0x21f2e9d6), juce::Colour (0x17f2e9d6) };
const BrandPalette flatBrand { juce::Colour(), juce::Colour (0x1fffffff), juce::Colour(),
                               juce::Colour(), juce::Colour (0x1fffffff), juce::Colour (0x17ffffff) };

namespace
{
const juce::String brandText ("Vyk-audio");
} // namespace

juce::Font brandFont (float s)
{
    return makeFont (25.0f * s);
}

float brandTextWidth (float s)
{
    return stringWidth (brandFont (s), brandText);
}

void paintBrandMark (juce::Graphics& g, float s, float rowTop, const BrandPalette& palette)
{
    const float side = 26.0f * s;
    const float badgeX = 24.0f * s;
    const float textX = badgeX + side + 7.0f * s;
    const float offset = 0.8f * s;
    // At s = 1 the text box starts at 57 (badge x 24, side 26, gap 7) and is as wide as
    // brandTextWidth measures.
    const juce::Rectangle<float> textBox (textX, rowTop, brandTextWidth (s), side);

    g.setFont (brandFont (s));
    auto text = [&] (juce::Colour colour, float dx, float dy) {
        if (colour.isTransparent())
            return;
        g.setColour (colour);
        g.drawText (brandText, textBox.translated (dx, dy), juce::Justification::centredLeft, false);
    };
    text (palette.textShadow, offset, offset);
    text (palette.text, 0.0f, 0.0f);
    text (palette.textHighlight, 0.0f, -0.5f * s);

    const juce::Rectangle<float> badge (badgeX, rowTop, side, side);
    auto outline = [&] (juce::Colour colour, float d) {
        if (colour.isTransparent())
            return;
        g.setColour (colour);
        g.drawRoundedRectangle (badge.translated (d, d), 3.0f * s, s);
    };
    outline (palette.badgeShadow, offset);
    outline (palette.badge, 0.0f);

    if (! palette.bars.isTransparent())
    {
        const float inset = 2.5f * s;
        const float gap = 1.8f * s;
        // At s = 1 each of the three bars is (26 - 5 - 3.6) / 3 = 5.8 wide; their heights grow
        // from 4 to 8.8, and all stand on one base.
        const float barWidth = (side - 2.0f * inset - 2.0f * gap) / 3.0f;
        const float base = rowTop + side - inset;
        const float heights[3] = { 4.0f * s, 6.4f * s, 8.8f * s };
        g.setColour (palette.bars);
        for (int i = 0; i < 3; ++i)
            g.fillRoundedRectangle (badgeX + inset + (float) i * (barWidth + gap), base - heights[i], barWidth, heights[i],
                                    0.8f * s);
    }
}

juce::Rectangle<int> versionBoxFor (juce::Rectangle<int> editorBounds, float s, VersionBox form)
{
    if (form == VersionBox::inset)
    {
        const int p = scaled (4.0f, s);
        auto area = editorBounds.reduced (p, p);
        // Holds the reduced area at zero size or more when the editor is smaller than twice the
        // padding.
        area.setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));
        const int w = juce::jmin (area.getWidth(), scaled (136.0f, s));
        const int h = juce::jmin (area.getHeight(), scaled (18.0f, s));
        return { area.getRight() - w, area.getBottom() - h, w, h };
    }
    const int w = juce::jmin (editorBounds.getWidth(), scaled (132.0f, s));
    const int h = juce::jmin (editorBounds.getHeight(), scaled (16.0f, s));
    return { editorBounds.getRight() - w, editorBounds.getBottom() - h, w, h };
}

void paintVersion (juce::Graphics& g, juce::Rectangle<int> editorBounds, float s, const juce::String& version,
                   const VersionStyle& style)
{
    // Drawn over the children, so it comes with every repaint of the editor: lay the text out only
    // when the repaint reaches the box.
    const auto box = versionBoxFor (editorBounds, s, style.form);
    // Repaints that miss the corner box skip the font setup and the text layout.
    if (! g.clipRegionIntersects (box))
        return;
    g.setFont (makeFont (9.0f * s));
    g.setColour (style.colour);
    g.drawFittedText ("v" + version, box, juce::Justification::centredRight, 1, style.minimumHorizontalScale);
}

//==============================================================================
namespace
{
// The leading number of `text` as readLeadingNumber reads it; `end` is left just after it.
std::optional<double> leadingNumber (const juce::String& text, juce::String::CharPointerType& end)
{
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;
    const auto start = p;

    // A sign is accepted only at the start, after leading spaces. Digits may come before the
    // point, after it or both, so "+.5" reads 0.5, while "." or "-" alone gives no number.
    if (*p == '+' || *p == '-')
        ++p;
    int digits = 0;
    while (p.isDigit())
    {
        ++p;
        ++digits;
    }
    if (*p == '.')
    {
        ++p;
        while (p.isDigit())
        {
            ++p;
            ++digits;
        }
    }
    if (digits == 0)
        return std::nullopt;

    // The exponent is taken only when a digit follows the 'e' and its optional sign, so "3e" reads
    // 3 and leaves `end` on the 'e'; "-1.5e3 Hz" reads -1500 with `end` on the space.
    if (*p == 'e' || *p == 'E')
    {
        auto q = p + 1;
        if (*q == '+' || *q == '-')
            ++q;
        if (q.isDigit())
        {
            while (q.isDigit())
                ++q;
            p = q;
        }
    }

    end = p;
    const double value = juce::String (start, p).getDoubleValue();
    // An exponent large enough to overflow gives no number at all rather than an infinite one.
    if (! std::isfinite (value))
        return std::nullopt;
    return value;
}
} // namespace

std::optional<double> readLeadingNumber (const juce::String& text)
{
    // The end position is not used here; it only gives leadingNumber somewhere to write.
    auto end = text.getCharPointer();
    return leadingNumber (text, end);
}

std::optional<double> readTypedNumber (const juce::String& text, bool kiloSuffix)
{
    // Code point 0x2212 becomes '-' and every comma becomes a point, so "2,5" reads 2.5.
    const auto t = text.replace (juce::String::charToString ((juce::juce_wchar) 0x2212), "-").replaceCharacter (',', '.');
    auto end = t.getCharPointer();
    auto value = leadingNumber (t, end);
    // With kiloSuffix, a 'k' or 'K' after the number multiplies it by 1000, with or without spaces
    // between: "2.5 k" and "2.5kHz" both give 2500.
    if (value && kiloSuffix && juce::String (end).trimStart().startsWithIgnoreCase ("k"))
        *value *= 1000.0;
    return value;
}

void installValueText (juce::Slider& slider, ValueToText toText, TextToValue fromText)
{
    slider.textFromValueFunction = std::move (toText);
    // The reader lives inside the slider, so it reaches the slider through a SafePointer and falls
    // back to 0 once the slider is gone.
    juce::Component::SafePointer<juce::Slider> safe (&slider);
    slider.valueFromTextFunction = [safe, fromText = std::move (fromText)] (const juce::String& text) {
        if (auto value = fromText (text))
            return *value;
        // Nothing readable: the slider keeps its value and puts its text back.
        return safe != nullptr ? safe->getValue() : 0.0;
    };
    // Refreshes the shown text at once so that it comes from the new formatter.
    slider.updateText();
}

juce::String formatGroupedValue (double v, int decimals)
{
    // Decimals are held to 0 .. 9. The magnitude is rounded at that precision and split into whole
    // and fraction, and the sign is put back at the end.
    decimals = juce::jlimit (0, 9, decimals);
    const double p = std::pow (10.0, decimals);
    const double r = (double) roundHalfAway (std::abs (v) * p) / p;
    const auto whole = (long long) r;
    // The fraction is rounded again because p * (r - whole) lands near an integer but not on it:
    // 12345.678 with 2 decimals gives r = 12345.68, whole 12345 and fraction 68.
    const auto fraction = (long long) roundHalfAway (p * (r - (double) whole));

    juce::String digits (whole);
    juce::String grouped;
    for (int i = 0; i < digits.length(); ++i)
    {
        // A space goes before each digit that starts a group of three counted from the right, so
        // "12345" becomes "12 345".
        if (i > 0 && (digits.length() - i) % 3 == 0)
            grouped << ' ';
        grouped << digits[i];
    }
    if (decimals > 0)
        grouped << '.' << juce::String (fraction).paddedLeft ('0', decimals);
    return v < 0.0 ? "-" + grouped : grouped;
}

int decimalsForStep (double step) noexcept
{
    // A step of 1 or more shows no decimals, a step from 0.1 shows one, and anything finer shows
    // two, so 0.001 also gives 2.
    if (step >= 1.0)
        return 0;
    return step >= 0.1 ? 1 : 2;
}

std::optional<double> readGroupedValue (const juce::String& text, const juce::String& suffix)
{
    auto t = text;
    // Everything from the first occurrence of the suffix on is dropped, then all spaces, including
    // the grouping spaces formatGroupedValue adds: "12 345.68 Hz" with the suffix "Hz" reads
    // 12345.68.
    if (suffix.isNotEmpty() && t.contains (suffix))
        t = t.upToFirstOccurrenceOf (suffix, false, false);
    return readLeadingNumber (t.trim().removeCharacters (" "));
}

//==============================================================================
EditorSupport::EditorSupport (juce::Component& editor) : tooltipWindow (&editor) {}

EditorSupport::~EditorSupport()
{
    // Entries whose slider is already gone are skipped. For the rest, the listener is removed and
    // any drag still open has its gesture ended, so no parameter is left inside a gesture once the
    // support object is gone.
    for (auto& t : tracked)
    {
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
        t->dragging = false;
        return;
    }
    // Each slider is listened to once; a second call for the same slider takes only the branch
    // above.
    tracked.push_back ({ &slider, &parameter, false });
    slider.addListener (this);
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
    // A linear search that returns null for a slider never tracked, so the drag callbacks ignore
    // such sliders.
    for (auto& t : tracked)
        if (t.slider == slider)
            return &t;
    return nullptr;
}

void EditorSupport::sliderDragStarted (juce::Slider* slider)
{
    // Only the flag is set here; openDrags and the destructor read it.
    if (auto* t = find (slider))
        t->dragging = true;
}

void EditorSupport::sliderDragEnded (juce::Slider* slider)
{
    if (auto* t = find (slider))
        t->dragging = false;
}
} // namespace vyk::ui
