/*
 * Reads numbers from typed text and formats values with digits grouped in threes. leadingNumber
 * scans the sign, digits, point and exponent by hand to find where the number ends, then converts
 * only that span. readTypedNumber normalises the comma and the minus and looks for a "k" after
 * that end, and installValueText puts such readers and writers on a slider.
 */
#include "VykValueText.h"

#include <processor/VykRounding.h>

#include <cmath>

namespace vyk::ui
{
namespace
{
// The leading number of `text` as readLeadingNumber reads it; `end` is left just after it.
std::optional<double> leadingNumber (const juce::String& text, juce::String::CharPointerType& end)
{
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;
    const auto start = p;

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
    // A lone sign or point such as "-" or "." has no digits and reads as nothing.
    if (digits == 0)
        return std::nullopt;

    // The exponent is taken only when at least one digit follows it, so "2e" and "3e+" read as 2
    // and 3 and end before the 'e'.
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
    // An exponent too large to hold overflows to infinity, as with "1e999", and is refused.
    if (! std::isfinite (value))
        return std::nullopt;
    return value;
}
} // namespace

std::optional<double> readLeadingNumber (const juce::String& text)
{
    auto end = text.getCharPointer();
    return leadingNumber (text, end);
}

std::optional<double> readTypedNumber (const juce::String& text, bool kiloSuffix)
{
    const auto t = text.replace (juce::String::charToString ((juce::juce_wchar) 0x2212), "-").replaceCharacter (',', '.');
    auto end = t.getCharPointer();
    auto value = leadingNumber (t, end);
    // Example: "1,25 kHz" becomes "1.25 kHz" and reads as 1.25; the rest, trimmed, starts with
    // "k", which gives 1250.
    if (value && kiloSuffix && juce::String (end).trimStart().startsWithIgnoreCase ("k"))
        *value *= 1000.0;
    return value;
}

void installValueText (juce::Slider& slider, ValueToText toText, TextToValue fromText)
{
    slider.textFromValueFunction = std::move (toText);
    juce::Component::SafePointer<juce::Slider> safe (&slider);
    // The slider is captured as a SafePointer, so a call after the slider is gone returns 0
    // instead of reading it.
    slider.valueFromTextFunction = [safe, fromText = std::move (fromText)] (const juce::String& text) {
        if (auto value = fromText (text))
            return *value;
        // Nothing readable: the slider keeps its value and puts its text back.
        return safe != nullptr ? safe->getValue() : 0.0;
    };
    slider.updateText();
}

juce::String formatGroupedValue (double v, int decimals)
{
    // A host can write a value that is not a number; it shows as such, never through an integer.
    if (! std::isfinite (v))
        return juce::String (v);
    decimals = juce::jlimit (0, 9, decimals);
    const double p = std::pow (10.0, decimals);
    // The magnitude is rounded, then split into whole and fraction. Example: 1234.567 at 2
    // decimals gives p = 100, r = 1234.57, whole 1234 and fraction 57, so the result is "1
    // 234.57".
    const double r = (double) roundHalfAway (std::abs (v) * p) / p;
    const auto whole = (long long) r;
    const auto fraction = (long long) roundHalfAway (p * (r - (double) whole));

    juce::String digits (whole);
    juce::String grouped;
    for (int i = 0; i < digits.length(); ++i)
    {
        // A space goes before each digit that starts a group of three counted from the right:
        // "20000" has length 5, so the space goes before index 2, giving "20 000".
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
    if (step >= 1.0)
        return 0;
    return step >= 0.1 ? 1 : 2;
}

std::optional<double> readGroupedValue (const juce::String& text, const juce::String& suffix)
{
    auto t = text;
    // Example: "20 000 Hz" with the suffix "Hz" is cut to "20 000 ", then trimmed and stripped of
    // spaces to "20000".
    if (suffix.isNotEmpty() && t.contains (suffix))
        t = t.upToFirstOccurrenceOf (suffix, false, false);
    return readLeadingNumber (t.trim().removeCharacters (" "));
}
} // namespace vyk::ui
