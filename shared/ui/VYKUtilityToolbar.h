#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "VYKScaledLookAndFeel.h"
#include "VykToolbarNotice.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace vyk::ui
{
// What a product tells its toolbar about itself.
struct UtilityToolbarConfig
{
    juce::String productName; // display name; also the name of the product's preset folder
    juce::Colour accentColour; // bottom line and the buttons' "on" colour
    // IDs of parameters that undo, redo and presets leave alone: switches the product's own
    // actions drive (a run's start and stop), not settings to step back to. They are never
    // written by the toolbar, and their changes alone make no undo step.
    juce::StringArray leftAloneParameterIds {};
};

// The strip across the top of every editor: undo / redo of parameter changes, the preset box,
// "Save", "Delete" and the preset lock. It reaches the product only through the processor's
// parameters and its state functions. A preset that cannot be loaded or saved is reported in a
// notice on the toolbar's parent, just below the toolbar. Everything except the two listener callbacks runs on the
// message thread; the callbacks may come from any thread and touch only atomics.
class UtilityToolbar : public juce::Component,
                       public juce::Timer,
                       public juce::AudioProcessorParameter::Listener
{
public:
    // One normalised value per parameter of the processor, in the processor's order.
    using Snapshot = std::vector<float>;

    UtilityToolbar (juce::AudioProcessor& processor, UtilityToolbarConfig config);
    ~UtilityToolbar() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    // Clamped to 0.5 .. 2.0; changes smaller than 0.001 are ignored.
    void setUiScale (float scale);
    int getPreferredHeight() const;

    // The padlock. It does not toggle itself; the toolbar decides.
    class PresetLockButton : public juce::Button
    {
    public:
        PresetLockButton();
        ~PresetLockButton() override;

        void setLocked (bool shouldBeLocked);
        bool isLocked() const noexcept { return locked; }

    protected:
        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    private:
        bool locked = true;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetLockButton)
    };

    // A running glide towards a chosen preset.
    struct PresetTransition
    {
        Snapshot startValues;
        Snapshot targetValues;
        juce::MemoryBlock stateData;
        std::vector<int> gestureParameterIndices;
        double startTimeMs = 0.0;
        bool active = false;
        bool applyStateAtEnd = false;
    };

    // Why a chosen preset file cannot be loaded.
    enum class PresetProblem
    {
        none,
        missing,    // gone since the list was made
        unreadable, // cannot be opened or read
        empty,
        tooLarge,
        notAState,  // not a state block the toolbar can read values from
        foreign     // names none of this processor's parameters
    };

    // Largest preset file the toolbar will read; anything bigger cannot be a state block.
    static constexpr juce::int64 maxPresetFileBytes = (juce::int64) 64 * 1024 * 1024;

private:
    friend struct UtilityToolbarTestAccess;

    void styleButton (juce::TextButton&);
    void updatePresetLockState();
    void updateHistoryButtonState();

    Snapshot captureParameterValues() const;
    bool isLeftAlone (size_t parameterIndex) const;
    bool sameSettings (const Snapshot& a, const Snapshot& b) const;
    void observeParameterChanges (double nowMs);
    void commitParameterState (const Snapshot& values);
    void commitCurrentParameterState();
    void applyParameterValues (const Snapshot& values, bool withGestures);
    void undoParameterChange();
    void redoParameterChange();

    juce::File getPresetDirectory() const;
    void refreshPresetList (const juce::String& nameToSelect);
    void loadSelectedPreset();
    Snapshot defaultParameterValues() const;
    PresetProblem readPresetParameterValues (const juce::MemoryBlock& data, Snapshot& values) const;
    void refusePreset (int presetIndex, PresetProblem);
    void savePreset();
    bool savePresetToFile (const juce::File& chosenFile);
    // Shows `message` below the toolbar, pointing at `control`.
    void showNotice (const juce::Component& control, const juce::String& message);
    void deleteSelectedPreset();
    void togglePresetLock();

    static void handleSaveDialogResult (juce::Component::SafePointer<UtilityToolbar>, const juce::File& chosenFile);
    // Asks, as the framework's save dialog does, before `file` is replaced; writes it on "Overwrite".
    // The question stands over the middle of the editor (the toolbar's top-level component): one
    // centred on the toolbar, along the editor's top edge, would stand partly above the screen
    // when the editor does.
    void askBeforeReplacing (const juce::File& file);
    static void handleReplaceAnswer (juce::Component::SafePointer<UtilityToolbar>, juce::Component::SafePointer<juce::Component> question,
                                     const juce::File& file, int result);
    static void handleDeleteMenuResult (juce::Component::SafePointer<UtilityToolbar>, const juce::File& presetFile, int result);

    void beginPresetTransition (Snapshot targets, juce::MemoryBlock stateData, bool applyStateAtEnd);
    void advancePresetTransition (double nowMs);
    void finishPresetTransition();
    void cancelPresetTransition();
    // Ends the morph's gestures, drops the transition and takes the parameters as they now stand.
    void endPresetTransition();

    double now() const;

    juce::AudioProcessor& processor;
    UtilityToolbarConfig config;
    // By parameter index: whether the config names the parameter as left alone.
    std::vector<bool> leftAlone;
    float uiScale = 1.0f;
    ScaledLookAndFeel lookAndFeel;
    bool refreshingPresetList = false;
    bool presetsLocked = true;
    bool pendingCommit = false;
    double lastChangeTimeMs = 0.0;
    int historyIndex = 0;
    std::atomic<std::int32_t> activeGestureCount { 0 };
    std::atomic<std::int64_t> changeCounter { 0 };
    std::atomic<bool> ignoreParameterCallbacks { false };
    std::int64_t observedChangeCounter = 0;
    Snapshot observedValues;
    std::vector<Snapshot> history;
    PresetTransition transition;
    juce::TextButton undoButton;
    juce::TextButton redoButton;
    juce::ComboBox presetBox { juce::String() };
    juce::TextButton saveButton;
    juce::TextButton deleteButton;
    PresetLockButton lockButton;
    // The box's entry of the preset in force: where the box goes back to when a choice fails.
    int presetIdInForce = 1;
    juce::StringArray presetNames;
    // The files found by the last scan, in box order: loading and deleting use these, never a
    // name joined to the folder again (a name is outside input).
    juce::Array<juce::File> presetFiles;
    std::unique_ptr<juce::FileChooser> fileChooser;
    // The question before a preset file is replaced, while it is open: it goes with the toolbar.
    std::unique_ptr<juce::AlertWindow> replaceQuestion;
    ToolbarNotice notice;
    // Clock of the timer in milliseconds; replaceable so that tests can drive time exactly.
    std::function<double()> clock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UtilityToolbar)
};
} // namespace vyk::ui
