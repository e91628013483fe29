/*
 * A toolbar component for an audio processor that gives undo and redo of parameter changes, lets
 * the user load, save and delete preset files, and can lock the preset controls. Parameter
 * listener callbacks only bump atomic counters. A 60 Hz timer either advances a running preset
 * morph, or compares parameter snapshots and commits one to the history once changes have been
 * quiet for a while and no gesture is open. Loading a preset reads the file and turns its
 * "id"/"value" pairs into normalized targets. It then morphs the continuous parameters toward
 * those targets for a second and applies the file's full state at the end. Saving writes the
 * processor state to a temporary file that then replaces the target, and ignoreParameterCallbacks
 * keeps the toolbar's own writes from being counted as user changes.
 */
#include "VYKUtilityToolbar.h"
#include <processor/VykStateReading.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace vyk::ui
{
namespace
{
// The history holds at most this many snapshots. Because the oldest is dropped once a commit goes
// past this count, undo reaches back at most 127 steps from the newest entry.
constexpr int historyCapacity = 128;
// Two normalized values closer than this count as equal. The same rule decides whether settings
// have changed and whether a parameter write can be skipped because the value already matches.
constexpr float valueTolerance = 1.0e-5f;
// A change is committed only after this many milliseconds pass with no further change and no
// gesture open. As a result, a knob drag becomes one history entry rather than one entry per timer
// tick.
constexpr double commitDelayMs = 250.0;
// The duration of a preset morph. With the 60 Hz timer this works out to about 60 interpolation
// steps.
constexpr double morphLengthMs = 1000.0;
// What the question before replacing a file returns for its first button, "Overwrite".
constexpr int overwriteAnswer = 1;
// The leading dot is kept here so that "*" plus this string forms the wildcard for listing and for
// the chooser. presetFileFor drops the dot when it sets the extension.
const juce::String presetExtension (".vykpreset");

// The file a preset chosen as `chosenFile` is written to.
juce::File presetFileFor (const juce::File& chosenFile)
{
    // This replaces whatever extension the chosen file has. For example, "Warm.txt" becomes
    // "Warm.vykpreset", while "Warm.vykpreset" comes back unchanged.
    return chosenFile.withFileExtension (presetExtension.substring (1));
}

// By parameter index, in the processor's order: whether `ids` names the parameter.
std::vector<bool> parametersNamedIn (const juce::AudioProcessor& processor, const juce::StringArray& ids)
{
    // There is one entry per parameter, in the processor's order, so index i lines up with index i
    // of every Snapshot. A parameter without an ID is never named.
    std::vector<bool> named;
    for (auto* parameter : processor.getParameters())
    {
        const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (parameter);
        named.push_back (withId != nullptr && ids.contains (withId->paramID));
    }
    return named;
}

using ParameterValueMap = std::map<juce::String, float>;

// One "id"/"value" pair found in a state block. A value that does not parse to a finite number is
// treated as if the node carried none, so it can never reach a parameter.
void addParameterEntry (ParameterValueMap& values, const juce::String& id, const juce::String& valueText)
{
    if (id.isEmpty())
        return;
    // Narrowing to float can overflow. For example, "1e40" parses to a finite double but becomes
    // infinity as a float, which the next check rejects.
    const auto value = (float) valueText.getDoubleValue();
    if (! std::isfinite (value))
        return;
    // A later entry for the same ID overwrites the earlier one.
    values[id] = value;
}

// Depth-first, a node before its children: every node with both "id" and "value" counts, and the
// last one met for an ID wins.
void collectParameterValues (const juce::ValueTree& tree, ParameterValueMap& values)
{
    // These are static so the identifiers are built once rather than on every recursive call.
    static const juce::Identifier idProperty ("id"), valueProperty ("value");

    if (tree.hasProperty (idProperty) && tree.hasProperty (valueProperty))
        addParameterEntry (values, tree.getProperty (idProperty).toString(), tree.getProperty (valueProperty).toString());

    for (const auto& child : tree)
        collectParameterValues (child, values);
}

// The framework's binary XML envelope: "VC2!", a 32-bit little-endian length, then the text.
bool hasBinaryXmlEnvelope (const juce::MemoryBlock& data)
{
    // The data must be longer than the 8 header bytes so that some text follows the header. Its
    // size must also fit in an int.
    return data.getSize() > 8 && data.getSize() <= (size_t) std::numeric_limits<int>::max()
           && std::memcmp (data.getData(), "VC2!", 4) == 0;
}

using PresetProblem = UtilityToolbar::PresetProblem;

// Reads a whole preset file, refusing one that cannot be read completely or is too large to be a
// state block.
PresetProblem readPresetFile (const juce::File& file, juce::MemoryBlock& result)
{
    // The checks run from cheapest to costliest, and the size limit is checked before any buffer
    // is allocated, so an oversized file is never read into memory.
    if (! file.exists())
        return PresetProblem::missing;
    if (file.isDirectory())
        return PresetProblem::unreadable;
    const auto size = file.getSize();
    if (size <= 0)
        return PresetProblem::empty;
    if (size > UtilityToolbar::maxPresetFileBytes)
        return PresetProblem::tooLarge;

    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return PresetProblem::unreadable;

    // The buffer is sized from the length reported before reading. If the file shrinks meanwhile,
    // read returns 0 and the file is refused as unreadable instead of being loaded in part.
    juce::MemoryBlock block ((size_t) size);
    auto* dest = static_cast<char*> (block.getData());
    for (juce::int64 done = 0; done < size;)
    {
        const int got = in.read (dest + done, (int) (size - done));
        if (got <= 0)
            return PresetProblem::unreadable;
        done += got;
    }

    // result is only assigned on success, so the caller's block is left untouched on every
    // problem.
    result = std::move (block);
    return PresetProblem::none;
}

// Every text the toolbar shows about presets that could not be loaded or saved.
namespace message
{
const char* const noSettingsToSave = "there are no settings to save";
const char* const notEveryByteWritten = "not every byte could be written";
const char* const fileNotReplaced = "the file could not be replaced";

// A preset's name as a message quotes it: a long one is cut short.
juce::String quoted (const juce::String& presetName)
{
    // A name longer than 32 characters keeps its first 31 characters, with trailing spaces
    // trimmed, followed by one appended character. For example, a 40-character name comes out as
    // at most 32 characters inside the quotes.
    constexpr int longestName = 32;
    const auto name = presetName.length() <= longestName
                          ? presetName
                          : presetName.substring (0, longestName - 1).trimEnd() + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    return "\"" + name + "\"";
}

juce::String reasonFor (PresetProblem problem, const juce::String& productName)
{
    // none has no reason and yields an empty string.
    switch (problem)
    {
        case PresetProblem::missing: return "the file is no longer there";
        case PresetProblem::unreadable: return "the file cannot be read";
        case PresetProblem::empty: return "the file is empty";
        case PresetProblem::tooLarge: return "the file is too large to be a preset";
        case PresetProblem::notAState: return "the file is damaged or not a preset";
        case PresetProblem::foreign: return "the file holds no " + productName + " settings";
        case PresetProblem::none: break;
    }
    return {};
}

juce::String notLoaded (const juce::String& presetName, PresetProblem problem, const juce::String& productName)
{
    return quoted (presetName) + " was not loaded: " + reasonFor (problem, productName) + ".";
}

// `reason` is ours or the system's ("No space left on device"), which then starts a clause.
juce::String notSaved (const juce::String& presetName, const juce::String& reason)
{
    // Only a reason whose first letter is capital and whose second is not gets its first letter
    // lowered. For example, "Disk full" becomes "disk full", while "IO failure" stays as written
    // and so does a one-character reason.
    const bool startsWithCapitalOnly = reason.length() > 1 && juce::CharacterFunctions::isUpperCase (reason[0])
                                       && ! juce::CharacterFunctions::isUpperCase (reason[1]);
    const auto clause = startsWithCapitalOnly ? reason.substring (0, 1).toLowerCase() + reason.substring (1) : reason;
    // Trailing full stops are trimmed before one is added, so "Disk full." still ends with a
    // single full stop.
    return quoted (presetName) + " was not saved: " + clause.trimCharactersAtEnd (".") + ".";
}
} // namespace message

// Writes every byte of `data` to a new file and flushes it to the disk. The stream is unbuffered,
// so that a short write shows as one; the reason of a failure is the system's where it gives one.
juce::Result writeWholeFile (const juce::File& file, const juce::MemoryBlock& data)
{
    juce::FileOutputStream out (file, 0);
    if (out.failedToOpen())
        return out.getStatus();

    const auto* bytes = static_cast<const char*> (data.getData());
    for (size_t written = 0; written < data.getSize();)
    {
        // Progress is measured by the stream position rather than by write's return value. A write
        // that reports no error but moves nothing therefore ends the loop with a failure instead
        // of spinning forever.
        const auto before = out.getPosition();
        out.write (bytes + written, data.getSize() - written);
        if (out.getStatus().failed())
            return out.getStatus();
        const auto progress = out.getPosition() - before;
        if (progress <= 0)
            return juce::Result::fail (message::notEveryByteWritten);
        written += (size_t) progress;
    }

    out.flush();
    if (out.getStatus().failed())
        return out.getStatus();
    // The temporary file starts new, so its final size on disk must equal the block exactly. Any
    // shortfall or excess is reported as a failure.
    return file.getSize() == (juce::int64) data.getSize() ? juce::Result::ok() : juce::Result::fail (message::notEveryByteWritten);
}

// Writes `data` to a temporary file beside `target` and only then puts it in the target's place,
// so that a failed write leaves an existing target as it was.
juce::Result replaceFileContent (const juce::File& target, const juce::MemoryBlock& data)
{
    // Not named like a preset, so that it is never listed, even if left behind by a crash.
    const juce::File beside (target.getFullPathName() + ".saving-"
                             + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    // If this function returns before overwriteTargetFileWithTemporary runs, the TemporaryFile
    // destructor removes the temporary file, and the target is never touched.
    const juce::TemporaryFile temporary (target, beside);
    if (const auto written = writeWholeFile (temporary.getFile(), data); written.failed())
        return written;
    return temporary.overwriteTargetFileWithTemporary() ? juce::Result::ok() : juce::Result::fail (message::fileNotReplaced);
}
} // namespace

//==============================================================================
UtilityToolbar::PresetLockButton::PresetLockButton() : juce::Button ("Preset lock") {}

UtilityToolbar::PresetLockButton::~PresetLockButton() = default;

// The button repaints only when the state actually changes.
void UtilityToolbar::PresetLockButton::setLocked (bool shouldBeLocked)
{
    if (locked == shouldBeLocked)
        return;
    locked = shouldBeLocked;
    repaint();
}

void UtilityToolbar::PresetLockButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // d is the drawing unit: one thirtieth of the height, and never below 0.1. A 30 px button
    // gives d = 1 and a 60 px button gives d = 2. Every size below is a multiple of d, so the icon
    // scales with the button.
    const float d = juce::jmax ((float) getHeight() / 30.0f, 0.1f);
    const auto r = getLocalBounds().toFloat().reduced (d);
    const float cx = r.getCentreX();
    const float cy = r.getCentreY();

    // The background brightens by 0.18 while pressed and by 0.1 while hovered.
    const auto base = juce::Colour (0xff18202b).brighter (shouldDrawButtonAsDown ? 0.18f : (shouldDrawButtonAsHighlighted ? 0.1f : 0.0f));
    const auto lockColour = juce::Colour (locked ? 0xfff0c66d : 0xffaeb4bb);

    g.setColour (base);
    g.fillRoundedRectangle (r, 4.0f * d);
    g.setColour (lockColour.withAlpha (locked ? 0.75f : 0.45f));
    g.drawRoundedRectangle (r, 4.0f * d, d);

    const float bodyTop = cy - 0.5f * d;
    const float radius = 4.6f * d;
    const float handle = 0.5522848f * radius;
    // When locked, the shackle spans cx - radius to cx + radius, centred over the body. When
    // unlocked, it shifts right by a full diameter, so its left leg sits at cx + 4.6d inside the
    // 6.5d half-width body while its right leg stands clear beside it.
    const float x0 = locked ? cx - radius : cx + radius;
    const float y0 = bodyTop - 7.4f * d;

    // The path starts at the bottom of the left leg, rises to the arc, crosses the top at y0 with
    // two cubic curves, and comes down the right leg. Both legs end at y0 + 10d, which is 2.6d
    // below bodyTop, so the body covers their ends.
    juce::Path shackle;
    shackle.startNewSubPath (x0, y0 + 10.0f * d);
    shackle.lineTo (x0, y0 + radius);
    shackle.cubicTo (x0, y0 + radius - handle, x0 + radius - handle, y0, x0 + radius, y0);
    shackle.cubicTo (x0 + radius + handle, y0, x0 + 2.0f * radius, y0 + radius - handle, x0 + 2.0f * radius, y0 + radius);
    shackle.lineTo (x0 + 2.0f * radius, y0 + 10.0f * d);

    g.setColour (lockColour);
    g.strokePath (shackle, juce::PathStrokeType (2.4f * d, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.fillRoundedRectangle (cx - 6.5f * d, bodyTop, 13.0f * d, 9.5f * d, 1.6f * d);

    // The keyhole is drawn in the background colour over the body: a circle of diameter 3.2d
    // centred 3.6d below bodyTop, and a narrow slot beneath it.
    g.setColour (base);
    g.fillEllipse (cx - 1.6f * d, bodyTop + 3.6f * d - 1.6f * d, 3.2f * d, 3.2f * d);
    g.fillRoundedRectangle (cx - 0.8f * d, bodyTop + 4.4f * d, 1.6f * d, 3.0f * d, 0.4f * d);
}

//==============================================================================
UtilityToolbar::UtilityToolbar (juce::AudioProcessor& processorToUse, UtilityToolbarConfig configToUse)
    : processor (processorToUse),
      config (std::move (configToUse)),
      leftAlone (parametersNamedIn (processor, config.leftAloneParameterIds))
{
    // The look and feel reads the scale through this pointer, so later setUiScale calls reach it
    // without needing to notify it.
    lookAndFeel.scale = &uiScale;
    setLookAndFeel (&lookAndFeel);

    undoButton.setButtonText ("<");
    undoButton.setTooltip ("Undo last parameter change");
    undoButton.onClick = [this] { undoParameterChange(); };
    styleButton (undoButton);
    addAndMakeVisible (undoButton);

    redoButton.setButtonText (">");
    redoButton.setTooltip ("Redo last parameter change");
    redoButton.onClick = [this] { redoParameterChange(); };
    styleButton (redoButton);
    addAndMakeVisible (redoButton);

    presetBox.setTooltip ("Preset");
    presetBox.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff121a24));
    presetBox.setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff3d4d5e));
    presetBox.setColour (juce::ComboBox::textColourId, juce::Colour (0xfff2eee5));
    presetBox.setColour (juce::ComboBox::buttonColourId, juce::Colour (0xff202c39));
    // refreshPresetList rebuilds the box while this flag is set, so no change notified during a
    // rebuild can start a preset load.
    presetBox.onChange = [this] {
        if (! refreshingPresetList)
            loadSelectedPreset();
    };
    addAndMakeVisible (presetBox);

    saveButton.setButtonText ("Save");
    saveButton.setTooltip ("Save current settings as a preset");
    saveButton.onClick = [this] { savePreset(); };
    styleButton (saveButton);
    addAndMakeVisible (saveButton);

    deleteButton.setButtonText ("Delete");
    deleteButton.setTooltip ("Delete selected preset");
    deleteButton.onClick = [this] { deleteSelectedPreset(); };
    styleButton (deleteButton);
    addAndMakeVisible (deleteButton);

    lockButton.onClick = [this] { togglePresetLock(); };
    addAndMakeVisible (lockButton);

    // The empty name makes the refresh fall back to the box's current text, which matches no
    // preset here, so "Default" ends up selected.
    refreshPresetList ({});
    updatePresetLockState();

    // Listeners are registered before the baseline is captured, so no change that arrives after
    // the capture can be missed.
    for (auto* parameter : processor.getParameters())
        parameter->addListener (this);

    // The values at construction become history entry 0, which is what the first undo returns to.
    observedValues = captureParameterValues();
    history.push_back (observedValues);
    historyIndex = 0;
    updateHistoryButtonState();

    // This one timer drives both change observation and preset morphing, so the two never run at
    // the same moment.
    startTimerHz (60);
}

UtilityToolbar::~UtilityToolbar()
{
    // The teardown order matters. Dropping the question first turns its SafePointer null, so a
    // late answer writes nothing. Stopping the timer before cancelling the morph means no tick can
    // advance it mid-teardown. Cancelling closes the gestures the morph opened on parameters
    // before the listeners are removed.
    replaceQuestion.reset();
    stopTimer();
    notice.dismiss();
    cancelPresetTransition();
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);
    // The look and feel is detached before the member it points to is destroyed.
    setLookAndFeel (nullptr);
}

void UtilityToolbar::styleButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff18202b));
    button.setColour (juce::TextButton::buttonOnColourId, config.accentColour.withAlpha (0.34f));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffdce6ef));
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (0xfff6f1e7));
}

void UtilityToolbar::setUiScale (float scale)
{
    // The scale is limited to between 0.5 and 2. A change smaller than 0.001 after clamping does
    // nothing, so repeated calls with the same scale cause no relayout.
    const float clamped = juce::jlimit (0.5f, 2.0f, scale);
    if (std::abs (clamped - uiScale) < 0.001f)
        return;
    uiScale = clamped;
    notice.dismiss(); // laid out for the old scale
    resized();
    repaint();
}

int UtilityToolbar::getPreferredHeight() const
{
    // The height is 42 units, so a scale of 1.5 gives 63 px.
    return juce::roundToInt (42.0f * uiScale);
}

void UtilityToolbar::resized()
{
    // scaled converts nominal units to pixels at the current scale and rounds the result.
    const auto scaled = [this] (float k) { return juce::roundToInt (k * uiScale); };

    const int sideInset = scaled (10.0f);
    const int verticalInset = scaled (6.0f);
    const juce::Rectangle<int> content (sideInset, verticalInset,
                                        juce::jmax (0, getWidth() - 2 * sideInset),
                                        juce::jmax (0, getHeight() - 2 * verticalInset));

    int x = content.getX();
    int remaining = content.getWidth();
    // take hands out slots from left to right. Each slot gets its nominal width, cut to what is
    // left, so in a narrow toolbar the rightmost controls shrink to zero first.
    const auto take = [&] (int nominal) {
        const int width = juce::jlimit (0, remaining, nominal);
        const juce::Rectangle<int> slot (x, content.getY(), width, content.getHeight());
        x += width;
        remaining -= width;
        return slot;
    };

    undoButton.setBounds (take (scaled (30.0f)));
    take (scaled (4.0f));
    redoButton.setBounds (take (scaled (30.0f)));
    take (scaled (8.0f));
    const int remainingBeforeBox = remaining;
    // 176 units is what the controls after the box need (6 + 60 + 4 + 66 + 6 + 34). The box gets
    // the rest, but no less than 80 and no more than 250 units. For example, at scale 1 and a
    // width of 500, the content is 480, 408 is left after undo/redo, and the box gets 232.
    presetBox.setBounds (take (juce::jmin (juce::jmax (scaled (80.0f), remainingBeforeBox - scaled (176.0f)), scaled (250.0f))));
    take (scaled (6.0f));
    saveButton.setBounds (take (scaled (60.0f)));
    take (scaled (4.0f));
    deleteButton.setBounds (take (scaled (66.0f)));
    take (scaled (6.0f));
    lockButton.setBounds (take (scaled (34.0f)));
}

void UtilityToolbar::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0a1018));
    g.setColour (config.accentColour.withAlpha (0.48f));
    // A line one scale unit thick along the bottom edge, so it grows with the UI scale.
    g.fillRect (juce::Rectangle<float> (0.0f, (float) getHeight() - uiScale, (float) getWidth(), uiScale));
}

double UtilityToolbar::now() const
{
    // When a clock function is set, it replaces the system counter for all timing, both the quiet
    // period and the morph.
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes();
}

void UtilityToolbar::timerCallback()
{
    const double nowMs = now();
    // While a morph runs, no changes are observed. endPresetTransition resynchronises the observed
    // values when the morph ends.
    if (transition.active)
        advancePresetTransition (nowMs);
    else
        observeParameterChanges (nowMs);
}

void UtilityToolbar::updateHistoryButtonState()
{
    // This matches the early returns in undoParameterChange and redoParameterChange, which do
    // nothing during a morph.
    if (transition.active)
    {
        undoButton.setEnabled (false);
        redoButton.setEnabled (false);
        return;
    }
    undoButton.setEnabled (historyIndex > 0);
    redoButton.setEnabled (historyIndex + 1 < (int) history.size());
}

void UtilityToolbar::updatePresetLockState()
{
    lockButton.setLocked (presetsLocked);
    lockButton.setTooltip (presetsLocked ? "Enable preset editing" : "Protect preset memories");
    presetBox.setEnabled (! presetsLocked);
    saveButton.setEnabled (! presetsLocked);
    // ID 1 is "Default", which has no file, so Delete needs an actual preset selected as well as
    // the lock being off.
    deleteButton.setEnabled (! presetsLocked && presetBox.getSelectedId() > 1);
    updateHistoryButtonState();
}

//==============================================================================
// Parameter history

void UtilityToolbar::parameterValueChanged (int, float)
{
    // This callback can come from any thread, so it only bumps an atomic counter. The timer does
    // the comparison on the message thread. The toolbar's own writes are not counted while
    // ignoreParameterCallbacks is set.
    if (! ignoreParameterCallbacks.load (std::memory_order_relaxed))
        changeCounter.fetch_add (1, std::memory_order_relaxed);
}

void UtilityToolbar::parameterGestureChanged (int, bool gestureIsStarting)
{
    if (ignoreParameterCallbacks.load (std::memory_order_relaxed))
        return;

    if (gestureIsStarting)
    {
        activeGestureCount.fetch_add (1, std::memory_order_relaxed);
        return;
    }

    // This decrements without going below zero. An end that arrives with no matching start leaves
    // the count at 0. On failure, compare_exchange_weak reloads count, so the loop retries against
    // whatever value another thread left.
    auto count = activeGestureCount.load (std::memory_order_relaxed);
    while (count > 0 && ! activeGestureCount.compare_exchange_weak (count, count - 1, std::memory_order_relaxed))
    {
    }
}

UtilityToolbar::Snapshot UtilityToolbar::captureParameterValues() const
{
    // A Snapshot holds each parameter's normalized value, in the processor's parameter order.
    const auto& parameters = processor.getParameters();
    Snapshot values;
    values.reserve ((size_t) parameters.size());
    for (auto* parameter : parameters)
        values.push_back (parameter->getValue());
    return values;
}

bool UtilityToolbar::isLeftAlone (size_t parameterIndex) const
{
    // An index beyond the table counts as not left alone.
    return parameterIndex < leftAlone.size() && leftAlone[parameterIndex];
}

// Equal within the tolerance, the parameters left alone aside: their changes are no settings.
bool UtilityToolbar::sameSettings (const Snapshot& a, const Snapshot& b) const
{
    // Snapshots of different lengths are never the same settings.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (! isLeftAlone (i) && std::abs (a[i] - b[i]) > valueTolerance)
            return false;
    return true;
}

void UtilityToolbar::observeParameterChanges (double nowMs)
{
    const auto counter = changeCounter.load (std::memory_order_relaxed);
    // A counter mismatch only shows that some callback arrived. The snapshot comparison decides
    // whether the settings really moved, so changes to left-alone parameters do not restart the
    // quiet period.
    if (counter != observedChangeCounter)
    {
        observedChangeCounter = counter;
        auto snapshot = captureParameterValues();
        if (! sameSettings (snapshot, observedValues))
        {
            observedValues = std::move (snapshot);
            lastChangeTimeMs = nowMs;
            pendingCommit = true;
        }
    }

    // The commit waits for all open gestures to end. For example, a knob held still for a second
    // without release is not committed until it is let go and 250 ms have passed since its last
    // change.
    if (pendingCommit && activeGestureCount.load (std::memory_order_relaxed) == 0 && nowMs - lastChangeTimeMs >= commitDelayMs)
    {
        commitParameterState (observedValues);
        pendingCommit = false;
    }
}

void UtilityToolbar::commitParameterState (const Snapshot& values)
{
    // An empty history takes the values as its only entry.
    if (history.empty())
    {
        history.push_back (values);
        historyIndex = 0;
    }
    else if (! sameSettings (values, history[(size_t) historyIndex]))
    {
        // Committing after an undo discards the redo branch. For example, with history A B C at
        // index 1 (B), committing D leaves A B D at index 2.
        history.erase (history.begin() + historyIndex + 1, history.end());
        history.push_back (values);
        historyIndex = (int) history.size() - 1;
        // At 129 entries the oldest is removed and the index drops from 128 to 127, so it keeps
        // pointing at the entry just added.
        if ((int) history.size() > historyCapacity)
        {
            history.erase (history.begin());
            --historyIndex;
        }
    }
    updateHistoryButtonState();
}

void UtilityToolbar::commitCurrentParameterState()
{
    // This records whatever is current right now, even inside the quiet period. For example, a
    // knob moved less than 250 ms before pressing undo first becomes its own entry, and undo then
    // steps back to the state before the move.
    observedValues = captureParameterValues();
    observedChangeCounter = changeCounter.load (std::memory_order_relaxed);
    pendingCommit = false;
    commitParameterState (observedValues);
}

void UtilityToolbar::applyParameterValues (const Snapshot& values, bool withGestures)
{
    const auto& parameters = processor.getParameters();
    // A snapshot whose length differs from the parameter count is not applied at all.
    if ((int) values.size() != parameters.size())
        return;

    // The exchange remembers the flag's previous value, so a caller that had already set it still
    // finds it set afterwards.
    const bool previous = ignoreParameterCallbacks.exchange (true);
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = parameters[i];
        const float value = values[(size_t) i];
        if (isLeftAlone ((size_t) i) || std::abs (parameter->getValue() - value) <= valueTolerance)
            continue;
        // When gestures are requested, each write gets its own begin/end pair around it.
        if (withGestures)
            parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (value);
        if (withGestures)
            parameter->endChangeGesture();
    }
    ignoreParameterCallbacks.store (previous);
}

void UtilityToolbar::undoParameterChange()
{
    notice.dismiss();
    if (transition.active)
        return;

    commitCurrentParameterState();
    if (historyIndex > 0)
    {
        --historyIndex;
        applyParameterValues (history[(size_t) historyIndex], true);
    }
    // Resynchronising the observed values and the counter keeps the values just applied from later
    // being seen as a new change and committed.
    observedValues = captureParameterValues();
    observedChangeCounter = changeCounter.load (std::memory_order_relaxed);
    updateHistoryButtonState();
}

void UtilityToolbar::redoParameterChange()
{
    notice.dismiss();
    if (transition.active)
        return;

    commitCurrentParameterState();
    // This mirrors undo. It commits first, which drops the redo branch if there was an uncommitted
    // change, so redo then has nothing to step to.
    if (historyIndex + 1 < (int) history.size())
    {
        ++historyIndex;
        applyParameterValues (history[(size_t) historyIndex], true);
    }
    observedValues = captureParameterValues();
    observedChangeCounter = changeCounter.load (std::memory_order_relaxed);
    updateHistoryButtonState();
}

//==============================================================================
// Preset files

juce::File UtilityToolbar::getPresetDirectory() const
{
    // The folder is Application Support/Vyk-Audio/Presets/<product name> under the platform's user
    // application data directory, so each product lists only its own presets.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Application Support")
        .getChildFile ("Vyk-Audio")
        .getChildFile ("Presets")
        .getChildFile (config.productName);
}

void UtilityToolbar::refreshPresetList (const juce::String& nameToSelect)
{
    // The ScopedValueSetter resets the flag on every return.
    const juce::ScopedValueSetter<bool> refreshing (refreshingPresetList, true);

    // With no name given, the preset shown now stays selected after the rebuild, if it is still
    // listed.
    const auto selectName = nameToSelect.isNotEmpty() ? nameToSelect : presetBox.getText();

    const auto folder = getPresetDirectory();
    if (! folder.isDirectory())
        folder.createDirectory();

    std::vector<std::pair<juce::String, juce::File>> entries;
    // Only files directly in the folder are listed, not those in subfolders.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*" + presetExtension))
    {
        const auto name = file.getFileNameWithoutExtension();
        // A file called only ".vykpreset" has no name to show.
        if (name.isEmpty())
            continue;
        // The first file found for a name is kept, and later files with the same name are dropped,
        // so each name in the box maps to exactly one file.
        const bool alreadyListed = std::any_of (entries.begin(), entries.end(), [&] (const auto& e) { return e.first == name; });
        if (! alreadyListed)
            entries.emplace_back (name, file);
    }
    // Names are sorted ignoring case, with ties broken case-sensitively so the order is fixed. For
    // example, "Bass" and "bass" tie ignoring case, and the ordinal comparison puts "Bass" first.
    std::sort (entries.begin(), entries.end(), [] (const auto& a, const auto& b) {
        const int c = a.first.compareIgnoreCase (b.first);
        return c != 0 ? c < 0 : a.first.compare (b.first) < 0;
    });

    // presetNames and presetFiles are parallel lists: box ID i + 2 stands for index i, and ID 1 is
    // "Default".
    presetNames.clear();
    presetFiles.clear();
    for (const auto& entry : entries)
    {
        presetNames.add (entry.first);
        presetFiles.add (entry.second);
    }

    presetBox.clear (juce::dontSendNotification);
    presetBox.addItem ("Default", 1);
    for (int i = 0; i < presetNames.size(); ++i)
        presetBox.addItem (presetNames[i], i + 2);

    // A name that is not listed selects "Default". presetIdInForce follows the selection, so a
    // later refused load returns to it.
    const int index = presetNames.indexOf (selectName);
    presetBox.setSelectedId (index >= 0 ? index + 2 : 1, juce::dontSendNotification);
    presetIdInForce = presetBox.getSelectedId();

    updatePresetLockState();
}

// A preset that cannot be read changes nothing: a running morph goes on, no entry is made and the
// box goes back to the preset in force. Only a preset that can be loaded ends the morph and
// commits the values as they stand before it starts.
void UtilityToolbar::loadSelectedPreset()
{
    notice.dismiss();
    const int selectedId = presetBox.getSelectedId();
    // For "Default" the targets are the parameters' default values and there is no state data, so
    // only the parameters move.
    auto targets = defaultParameterValues();
    juce::MemoryBlock stateData;

    if (selectedId > 1)
    {
        const int index = selectedId - 2;
        // An ID with no listed file behind it is reported as missing.
        auto problem = juce::isPositiveAndBelow (index, presetFiles.size())
                           ? readPresetFile (presetFiles.getReference (index), stateData)
                           : PresetProblem::missing;
        if (problem == PresetProblem::none)
            problem = readPresetParameterValues (stateData, targets);
        if (problem != PresetProblem::none)
        {
            refusePreset (index, problem);
            return;
        }
    }

    // Cancelling a running morph ends its gestures and drops its state data unapplied before the
    // new morph opens gestures of its own.
    cancelPresetTransition();
    commitCurrentParameterState();
    presetIdInForce = selectedId;
    // Only a file preset carries state to apply at the end of the morph.
    beginPresetTransition (std::move (targets), std::move (stateData), selectedId > 1);
    updatePresetLockState();
}

UtilityToolbar::Snapshot UtilityToolbar::defaultParameterValues() const
{
    Snapshot values;
    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getDefaultValue());
    return values;
}

void UtilityToolbar::refusePreset (int presetIndex, PresetProblem problem)
{
    // The name comes from the list when the index is valid, and otherwise from the box's text.
    const auto name = juce::isPositiveAndBelow (presetIndex, presetNames.size()) ? presetNames[presetIndex] : presetBox.getText();
    // The selection goes back without a notification, so no load is triggered.
    presetBox.setSelectedId (presetIdInForce, juce::dontSendNotification);
    updatePresetLockState();
    showNotice (presetBox, message::notLoaded (name, problem, config.productName));
}

UtilityToolbar::PresetProblem UtilityToolbar::readPresetParameterValues (const juce::MemoryBlock& data, Snapshot& values) const
{
    ParameterValueMap found;

    std::unique_ptr<juce::XmlElement> xml;
    // If there is no envelope, or the envelope's XML cannot be read, the data is tried as a
    // value-tree stream instead.
    if (hasBinaryXmlEnvelope (data))
        xml = readStateXml (data.getData(), data.getSize());

    if (xml != nullptr)
    {
        const auto tree = juce::ValueTree::fromXml (*xml);
        if (! tree.isValid())
            return PresetProblem::notAState;
        collectParameterValues (tree, found);
    }
    else
    {
        // Not binary XML: a product may keep its state as a value-tree stream.
        const auto tree = readValueTreeBounded (data.getData(), data.getSize());
        if (! tree.isValid())
            return PresetProblem::notAState;
        collectParameterValues (tree, found);
    }

    // A state that parses but holds no usable "id"/"value" pair is treated as not a state.
    if (found.empty())
        return PresetProblem::notAState;

    // The result starts from the current values, so parameters the preset does not name stay where
    // they are.
    auto result = captureParameterValues();
    bool namesAParameter = false;
    const auto& parameters = processor.getParameters();
    for (int i = 0; i < parameters.size() && (size_t) i < result.size(); ++i)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[i]);
        if (withId == nullptr)
            continue;
        const auto entry = found.find (withId->paramID);
        if (entry == found.end())
            continue;

        namesAParameter = true;
        float value = entry->second;
        // A ranged parameter's stored value is taken in its own units and mapped to 0–1. Other
        // values are taken as already normalized, and out-of-range results are clamped. For
        // example, a stored value above a parameter's maximum becomes 1.
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]))
            value = ranged->convertTo0to1 (value);
        if (! std::isfinite (value))
            continue;
        result[(size_t) i] = juce::jlimit (0.0f, 1.0f, value);
    }

    // Values were found but none matched any parameter ID, so the file belongs to something else.
    if (! namesAParameter)
        return PresetProblem::foreign;
    values = std::move (result);
    return PresetProblem::none;
}

void UtilityToolbar::savePreset()
{
    notice.dismiss();
    const int selectedId = presetBox.getSelectedId();
    // "Default" has ID 1, which gives index -1, so the chooser starts at "New Preset" in the
    // preset folder.
    const int index = selectedId - 2;
    const auto initialFile = juce::isPositiveAndBelow (index, presetFiles.size())
                                 ? presetFiles.getReference (index)
                                 : getPresetDirectory().getChildFile ("New Preset" + presetExtension);

    // The earlier chooser is released first, so only one exists at a time.
    fileChooser.reset();
    fileChooser = std::make_unique<juce::FileChooser> ("Save " + config.productName + " preset", initialFile, "*" + presetExtension, true);

    // The callback takes a SafePointer, so a result that arrives after the toolbar is gone does
    // nothing.
    juce::Component::SafePointer<UtilityToolbar> safeThis (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [safeThis] (const juce::FileChooser& chooser) { handleSaveDialogResult (safeThis, chooser.getResult()); });
}

// The dialog (the framework's or the system's) has asked about the file as named in it, if it
// exists. A file that the preset extension makes of that name is not the one it asked about.
void UtilityToolbar::handleSaveDialogResult (juce::Component::SafePointer<UtilityToolbar> toolbar, const juce::File& chosenFile)
{
    // A cancelled dialog yields an empty File.
    if (toolbar == nullptr || chosenFile == juce::File())
        return;
    const auto file = presetFileFor (chosenFile);
    // For example, typing "Warm" gives "Warm.vykpreset". If that file exists, the dialog only
    // asked about "Warm", so the question is asked here. Choosing "Warm.vykpreset" directly was
    // already confirmed by the dialog and is saved at once.
    if (file != chosenFile && file.exists())
        toolbar->askBeforeReplacing (file);
    else
        toolbar->savePresetToFile (file);
}

void UtilityToolbar::askBeforeReplacing (const juce::File& file)
{
    // Resetting destroys any earlier question, so its pending callback later finds its question
    // null and writes nothing. The window gets two buttons and is placed over the top-level
    // component.
    replaceQuestion.reset (juce::LookAndFeel::getDefaultLookAndFeel().createAlertWindow (
        "File already exists", "There's already a file called: " + file.getFullPathName() + "\n\nAre you sure you want to overwrite it?",
        "Overwrite", "Cancel", {}, juce::MessageBoxIconType::WarningIcon, 2, getTopLevelComponent()));

    juce::Component::SafePointer<UtilityToolbar> safeThis (this);
    juce::Component::SafePointer<juce::Component> question (replaceQuestion.get());
    // The last argument leaves deletion to replaceQuestion, which owns the window, rather than to
    // the modal manager.
    replaceQuestion->enterModalState (true,
                                      juce::ModalCallbackFunction::create ([safeThis, question, file] (int result) {
                                          handleReplaceAnswer (safeThis, question, file, result);
                                      }),
                                      false);
}

// A question taken down unanswered (with the toolbar, or for another one) is gone by the time
// its result arrives, and writes nothing.
void UtilityToolbar::handleReplaceAnswer (juce::Component::SafePointer<UtilityToolbar> toolbar,
                                          juce::Component::SafePointer<juce::Component> question, const juce::File& file, int result)
{
    if (toolbar == nullptr || question == nullptr)
        return;
    // The question is released only once it is answered, whatever the answer was.
    toolbar->replaceQuestion.reset();
    if (result == overwriteAnswer)
        toolbar->savePresetToFile (file);
}

bool UtilityToolbar::savePresetToFile (const juce::File& chosenFile)
{
    notice.dismiss();
    const auto file = presetFileFor (chosenFile);

    juce::MemoryBlock state;
    // The processor's full state is saved, not just the parameter values, and loading applies it
    // again at the end of a morph.
    processor.getStateInformation (state);
    // An empty state block would make a file that no preset can be loaded from.
    const auto written = state.isEmpty() ? juce::Result::fail (message::noSettingsToSave) : replaceFileContent (file, state);
    if (written.failed())
    {
        showNotice (saveButton, message::notSaved (file.getFileNameWithoutExtension(), written.getErrorMessage()));
        return false;
    }

    // The list is rebuilt with the saved preset selected by its name.
    refreshPresetList (file.getFileNameWithoutExtension());
    return true;
}

void UtilityToolbar::showNotice (const juce::Component& control, const juce::String& text)
{
    // The notice is placed in the parent, with the control's bounds translated into the parent's
    // coordinates. Without a parent, nothing is shown.
    if (auto* parent = getParentComponent())
        notice.show (*parent, parent->getLocalArea (&control, control.getLocalBounds()), text, uiScale, config.accentColour);
}

void UtilityToolbar::deleteSelectedPreset()
{
    notice.dismiss();
    const int index = presetBox.getSelectedId() - 2;
    if (! juce::isPositiveAndBelow (index, presetFiles.size()))
        return;

    const auto file = presetFiles.getReference (index);
    juce::PopupMenu menu;
    // Item ID 1 confirms the deletion. Dismissing the menu yields 0, which deletes nothing.
    menu.addItem (1, "Delete \"" + presetNames[index] + "\"");

    juce::Component::SafePointer<UtilityToolbar> safeThis (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&deleteButton),
                        [safeThis, file] (int result) { handleDeleteMenuResult (safeThis, file, result); });
}

void UtilityToolbar::handleDeleteMenuResult (juce::Component::SafePointer<UtilityToolbar> toolbar, const juce::File& presetFile, int result)
{
    // The file captured when the menu opened is the one deleted, even if the selection changed
    // while the menu was showing.
    if (result != 1 || toolbar == nullptr || presetFile.isDirectory())
        return;
    if (presetFile.deleteFile())
        toolbar->refreshPresetList ("Default");
}

void UtilityToolbar::togglePresetLock()
{
    notice.dismiss();
    presetsLocked = ! presetsLocked;
    updatePresetLockState();
}

//==============================================================================
// Preset morph

void UtilityToolbar::beginPresetTransition (Snapshot targets, juce::MemoryBlock stateData, bool applyStateAtEnd)
{
    // A length mismatch starts no morph. The caller has already cancelled the previous morph and
    // committed the current values by then.
    auto startValues = captureParameterValues();
    if (targets.size() != startValues.size())
        return;

    transition.startValues = std::move (startValues);
    transition.targetValues = std::move (targets);
    transition.stateData = std::move (stateData);
    transition.applyStateAtEnd = applyStateAtEnd;
    transition.startTimeMs = now();
    transition.gestureParameterIndices.clear();
    // A pending commit is dropped because the caller has just committed the current values.
    pendingCommit = false;

    const auto& parameters = processor.getParameters();
    const bool previous = ignoreParameterCallbacks.exchange (true);
    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto index = (size_t) i;
        // Gestures open only for continuous parameters that will actually move. Discrete
        // parameters keep their start values throughout the morph and jump to their targets in
        // finishPresetTransition.
        if (parameters[i]->isDiscrete() || isLeftAlone (index)
            || std::abs (transition.startValues[index] - transition.targetValues[index]) <= valueTolerance)
            continue;
        parameters[i]->beginChangeGesture();
        transition.gestureParameterIndices.push_back (i);
    }
    ignoreParameterCallbacks.store (previous);

    transition.active = true;
    updateHistoryButtonState();
}

void UtilityToolbar::advancePresetTransition (double nowMs)
{
    if (! transition.active)
        return;

    // The fraction of the morph elapsed, limited to 0–1. For example, 400 ms after the start gives
    // 0.4, and a parameter going from 0.2 to 0.7 is then at 0.2 + 0.5 × 0.4 = 0.4.
    const double progress = juce::jlimit (0.0, 1.0, (nowMs - transition.startTimeMs) / morphLengthMs);
    const auto& parameters = processor.getParameters();

    auto values = transition.startValues;
    for (size_t i = 0; i < values.size(); ++i)
    {
        if ((int) i < parameters.size() && parameters[(int) i]->isDiscrete())
            continue;
        const float start = transition.startValues[i];
        const float difference = transition.targetValues[i] - start;
        values[i] = (float) ((double) start + (double) difference * progress);
    }

    // Values are written only while the parameter count still matches the snapshot length.
    if ((size_t) parameters.size() == values.size())
    {
        const bool previous = ignoreParameterCallbacks.exchange (true);
        for (int i = 0; i < parameters.size(); ++i)
            if (! isLeftAlone ((size_t) i) && std::abs (parameters[i]->getValue() - values[(size_t) i]) > valueTolerance)
                parameters[i]->setValueNotifyingHost (values[(size_t) i]);
        ignoreParameterCallbacks.store (previous);
    }

    // The tick on which progress reaches 1 writes the targets and ends the morph.
    if (progress >= 1.0)
        finishPresetTransition();
}

void UtilityToolbar::finishPresetTransition()
{
    if (! transition.active)
        return;

    const auto& parameters = processor.getParameters();
    // The flag stays set through the final writes and the state restore, so neither is counted as
    // a user change.
    ignoreParameterCallbacks.store (true);

    if ((size_t) parameters.size() == transition.targetValues.size())
        for (int i = 0; i < parameters.size(); ++i)
            if (! isLeftAlone ((size_t) i)
                && std::abs (parameters[i]->getValue() - transition.targetValues[(size_t) i]) > valueTolerance)
                parameters[i]->setValueNotifyingHost (transition.targetValues[(size_t) i]);

    // The file's state is applied after the target values, so anything it sets has the last word.
    if (transition.applyStateAtEnd && ! transition.stateData.isEmpty())
        processor.setStateInformation (transition.stateData.getData(), (int) transition.stateData.getSize());

    endPresetTransition();
    // endPresetTransition has just recaptured observedValues after the state was applied, so the
    // history records the final result of the preset.
    commitParameterState (observedValues);
    updateHistoryButtonState();
}

void UtilityToolbar::cancelPresetTransition()
{
    if (! transition.active)
        return;

    endPresetTransition();
    updateHistoryButtonState();
}

void UtilityToolbar::endPresetTransition()
{
    const auto& parameters = processor.getParameters();
    ignoreParameterCallbacks.store (true);
    // Each gesture opened in beginPresetTransition is closed here, whether the morph finished or
    // was cancelled.
    for (const int index : transition.gestureParameterIndices)
        if (index < parameters.size())
            parameters[index]->endChangeGesture();
    ignoreParameterCallbacks.store (false);

    transition.active = false;
    transition.gestureParameterIndices.clear();
    // The state data is released, so a cancelled morph never applies it later.
    transition.stateData.reset();

    // Resynchronising here keeps the morph's own writes from being seen as a new change by the
    // next timer tick.
    observedValues = captureParameterValues();
    observedChangeCounter = changeCounter.load (std::memory_order_relaxed);
}
} // namespace vyk::ui
