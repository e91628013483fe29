#pragma once

// What every product's editor shares: the UI-scale choice, the header row, the title font, the
// "Vyk-audio" brand mark, the version text, typed values, tooltips and the end of open gestures.
// Products differ only in the data they hand in (palettes, sizes, version box form).

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "VykFonts.h"

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace vyk::ui
{
//==============================================================================
// UI scale

constexpr int numUiScaleChoices = 6;

// A stored or selected choice limited to 1 (100 %) .. 6 (50 %); 0 (no selection) counts as 1.
int clampUiScaleChoice (int choiceId) noexcept;

// 1.0f, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f for the (clamped) choices 1 .. 6.
float uiScaleForChoice (int choiceId) noexcept;

// The choice a box shows, clamped.
int uiScaleChoiceOf (const juce::ComboBox& box) noexcept;

// Colours of the UI-scale box (background, outline, text, arrow button).
struct UiScaleBoxColours
{
    juce::Colour background, outline, text, button;
};

// Fills the box with "100%" .. "50%" (ids 1 .. 6), selects the clamped choice without a change
// message, gives it its colours and the component ID "uiScaleBox".
void setUpUiScaleBox (juce::ComboBox& box, int storedChoiceId, const UiScaleBoxColours& colours);

// "UI Scale", right-aligned, in the given colour; component ID "uiScaleLabel".
void setUpUiScaleLabel (juce::Label& label, juce::Colour textColour);

// Remembers the editor's choice where the processor keeps it. Only the processor's atomic is
// written: saving copies it into the state, so the live parameter tree is never touched from here.
void storeUiScaleChoice (std::atomic<int>& processorChoice, int choiceId) noexcept;

//==============================================================================
// Layout

// v × s in single precision, rounded halves away from zero.
inline int scaled (float v, float s) noexcept { return roundHalfAway ((double) (v * s)); }

// The window size for a design size at scale s (each side rounded halves away from zero).
juce::Point<int> scaledSize (int designWidth, int designHeight, float s) noexcept;

// Gives the editor its size; when the size is already right, lays it out again instead.
void applyEditorSize (juce::Component& editor, juce::Point<int> size);

// The UI-scale controls at the right of a header row: the right min(w, S(200)) of the row, of
// which the label takes the left min(that, S(78)) and the box the rest reduced by S(4), S(8).
// `header` loses the part taken.
struct HeaderControls
{
    juce::Rectangle<int> label, box;
};
HeaderControls takeUiScaleControls (juce::Rectangle<int>& header, float s);

// Sets a label's font only when it differs, so that a relayout does not repaint what is unchanged.
void setFontIfChanged (juce::Label& label, const juce::Font& font);

//==============================================================================
// Fonts

// The title face: "Avenir Next" bold where it is installed, otherwise the default sans-serif face
// in bold (asking for a missing face would give a face that is neither bold nor placed right).
juce::Font titleFont (float height);

// Whether a typeface of this family name is installed (the list is read once).
bool isTypefaceInstalled (const juce::String& familyName);

//==============================================================================
// Brand mark and version text

// The colours of the brand mark's layers; a transparent colour leaves its layer out.
struct BrandPalette
{
    juce::Colour textShadow, text, textHighlight; // shadow at (+0.8, +0.8) s, face, highlight at (0, -0.5) s
    juce::Colour badgeShadow, badge, bars;        // badge outline shadow at (+0.8, +0.8) s, outline, bars
};

extern const BrandPalette coolBrand; // Kelvane, Zandrel, Pellimar
extern const BrandPalette warmBrand; // Brisquel, Tovald
extern const BrandPalette flatBrand; // Harnsel: white text and badge, no shadows

// The brand text's font (plain, 25 s) and the width of "Vyk-audio" set in it.
juce::Font brandFont (float s);
float brandTextWidth (float s);

// Paints "Vyk-audio" with its badge: the badge is a 26 s square at (24 s, rowTop) holding three
// bars; the text box starts at 57 s, is as wide as the text and 26 s high.
void paintBrandMark (juce::Graphics& g, float s, float rowTop, const BrandPalette& palette);

// The lower right corner box of the version text.
enum class VersionBox
{
    inset,  // editor bounds reduced by S(4), then its bottom-right min(w, S(136)) x min(h, S(18))
    flush   // the editor's bottom-right min(W, S(132)) x min(H, S(16))
};
juce::Rectangle<int> versionBoxFor (juce::Rectangle<int> editorBounds, float s, VersionBox form);

struct VersionStyle
{
    VersionBox form = VersionBox::flush;
    juce::Colour colour;
    float minimumHorizontalScale = 0.0f; // 0 keeps the framework's default
};

// "v" followed by the version, plain 9 s, fitted on one line, right-aligned, in the corner box.
void paintVersion (juce::Graphics& g, juce::Rectangle<int> editorBounds, float s, const juce::String& version,
                   const VersionStyle& style);

//==============================================================================
// Typed values

// The leading decimal number of `text` (after white space: an optional sign, digits with an
// optional point and fraction, an optional exponent), or nothing when the text does not start with
// a number or the number is not finite ("abc", "", "nan", "inf", "1e999").
std::optional<double> readLeadingNumber (const juce::String& text);

// Typed text as a user means it: a decimal comma reads as a point and a typographic minus as a
// minus, then the leading number; with `kiloSuffix`, a "k" right after the number ("1.2k",
// "1,25 kHz", but not "125 (kick)") multiplies it by 1000.
std::optional<double> readTypedNumber (const juce::String& text, bool kiloSuffix);

using ValueToText = std::function<juce::String (double)>;
using TextToValue = std::function<std::optional<double> (const juce::String&)>;

// Gives a slider its own value texts. Call it after the slider's parameter attachment is made (an
// attachment installs texts of its own and would replace these). Text that yields no value leaves
// the slider's value as it is; the shown text is refreshed at once.
void installValueText (juce::Slider& slider, ValueToText toText, TextToValue fromText);

// |v| rounded halves away from zero to `decimals` places, the integer digits in groups of three
// separated by a space, "-" in front when v is below zero: 20000 -> "20 000", -0.04 -> "-0.0".
juce::String formatGroupedValue (double v, int decimals);

// Decimals that show a step: at least 1 gives 0, at least 0.1 gives 1, smaller 2.
int decimalsForStep (double step) noexcept;

// Typed text as grouped values are read: cut before the first occurrence of `suffix` (when not
// empty), spaces removed, then the leading number.
std::optional<double> readGroupedValue (const juce::String& text, const juce::String& suffix);

//==============================================================================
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
