#pragma once

// Value texts: the numbers users type into controls, and grouped values as editors show them.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace vyk::ui
{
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
// A value that is not finite shows as the framework writes it ("nan", "inf", "-inf").
juce::String formatGroupedValue (double v, int decimals);

// Decimals that show a step: at least 1 gives 0, at least 0.1 gives 1, smaller 2.
int decimalsForStep (double step) noexcept;

// Typed text as grouped values are read: cut before the first occurrence of `suffix` (when not
// empty), spaces removed, then the leading number.
std::optional<double> readGroupedValue (const juce::String& text, const juce::String& suffix);
} // namespace vyk::ui
