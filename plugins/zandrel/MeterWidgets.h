#pragma once

// The two display widgets of Zandrel's editor: the overview of all 64 channels' gain reduction,
// grouped in 8 layers of 8 (a click picks the layer the channel strips show), and the meter of
// one channel strip. Both scale gain reduction against a full scale of 60 dB.

#include <juce_gui_basics/juce_gui_basics.h>
#include <ui/VykGainReductionScale.h>

#include <array>
#include <atomic>
#include <cmath>
#include <functional>

// A gain-reduction reading as the widgets take it: a value that is not finite counts as 0.
inline float finiteReading (float db) noexcept
{
    return std::isfinite (db) ? db : 0.0f;
}

// One decimal, rounded halves away from zero, never "-0.0".
juce::String formatOneDecimal (double value);

class LayerOverview : public juce::Component
{
public:
    static constexpr int numChannels = 64;
    static constexpr int numLayers = 8;
    static constexpr float fullScaleDb = vyk::ui::gainReductionFullScaleDb;

    // The gain reduction of each channel in dB, as the processor publishes it for the editor.
    using Readings = std::array<std::atomic<float>, numChannels>;

    explicit LayerOverview (const Readings& gainReductionDb);
    ~LayerOverview() override;

    // Called with the chosen layer after every accepted click, also when it did not change.
    std::function<void (int)> onLayerSelected;

    // Highlights a layer (clamped to 0 .. 7) and repaints.
    void setCurrentLayer (int layer);
    int getCurrentLayer() const noexcept { return currentLayer; }

    // Takes the processor's published gain reductions and repaints the columns whose bar changed,
    // nothing when none did.
    void refreshReadings();

    // The reading a column shows now, as a fraction of the full scale (0 .. 1).
    float shownFraction (int channel) const noexcept { return shown[(size_t) channel]; }

    // The layer painted at (x, y) in an overview of this size, or -1 outside its working area.
    static int layerAt (int x, int y, int width, int height) noexcept;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    struct Column
    {
        float x, width;
    };
    Column columnOf (int channel) const noexcept;
    float barTop() const noexcept;
    float barHeight() const noexcept;

    const Readings& readings;
    int currentLayer = 0;
    std::array<float, numChannels> shown{};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LayerOverview)
};

class GainReductionMeter : public juce::Component
{
public:
    GainReductionMeter() = default;
    ~GainReductionMeter() override = default;

    // The bar takes the reading clamped to 0 .. 60 dB, the text the reading as it is; a reading
    // that is not finite counts as 0. Repaints only when the reading changed.
    void setGainReductionDb (float db);

    float getValueDb() const noexcept { return valueDb; }
    float getDisplayDb() const noexcept { return displayDb; }

    // The text a meter of this width shows for a reading: one decimal, then "dB" from 26 pixels
    // and " dB" from 36 pixels.
    static juce::String textFor (float displayDb, int width);

    void paint (juce::Graphics&) override;

private:
    float barBottom (float barDb) const noexcept;
    float textHeight() const noexcept;

    float valueDb = 0.0f;
    float displayDb = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainReductionMeter)
};
