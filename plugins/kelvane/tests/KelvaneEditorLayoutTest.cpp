// The editor's layout as a function, where the editor cannot take it: windows too small for it,
// and band layouts without bands or with centres that are not finite or not in order.

#include "KelvaneEditorLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using namespace vyk::kelvane::ui;

TEST (KelvaneEditorLayout, TooSmallAWindowGivesEmptyPartsButNoNegativeOnes)
{
    const struct
    {
        int width, height;
        float scale;
    } windows[] = { { 0, 0, 1.0f }, { 120, 90, 1.0f }, { 300, 700, 0.5f }, { 1450, 120, 1.0f } };
    for (auto& w : windows)
    {
        const auto l = layOutEditor (w.width, w.height, w.scale, 42);
        const juce::Rectangle<int> parts[] = {
            l.toolbar,          l.title,           l.uiScaleLabel,     l.uiScaleBox,        l.generatorGroup,
            l.analysisGroup,    l.calibrationGroup, l.sessionGroup,    l.responseGroup,     l.equaliserGroup,
            l.destinationLabel, l.destinationBox,  l.groupModeButton,  l.copyEqButton,      l.pasteEqButton,
            l.generatorButton,  l.noiseLevelLabel, l.noiseLevelSlider, l.minFreqLabel,      l.minFreqSlider,
            l.maxFreqLabel,     l.maxFreqSlider,   l.toleranceLabel,   l.toleranceSlider,   l.integrationLabel,
            l.integrationSlider, l.targetLevelLabel, l.targetLevelSlider, l.autoTargetButton, l.targetTiltLabel,
            l.targetTiltSlider, l.autoMarginLabel, l.autoMarginSlider, l.statusLabel,       l.startButton,
            l.measureNoiseFloorButton, l.stopButton, l.resetEqButton, l.definitionLabel,    l.definitionBox,
            l.responsePlot,     l.bandColumns,     l.bandLabels,       l.master,            l.masterLabel,
        };
        for (size_t i = 0; i < std::size (parts); ++i)
        {
            EXPECT_GE (parts[i].getWidth(), 0) << w.width << "x" << w.height << " part " << i;
            EXPECT_GE (parts[i].getHeight(), 0) << w.width << "x" << w.height << " part " << i;
        }
        const auto track = bandTrack (l.bandColumns, 10);
        EXPECT_GE (track.getHeight(), 0) << w.width << "x" << w.height;
    }
}

TEST (KelvaneEditorLayout, BandStripPlacesEveryBandItIsGiven)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const juce::Rectangle<int> columns (100, 50, 600, 200);
    const struct
    {
        const char* what;
        std::vector<float> centresHz;
        std::vector<int> centres; // expected centre of each slider
    } cases[] = {
        { "no bands: one column at 20 Hz", {}, { 100 } },
        { "one band", { 1000.0f }, { 440 } },
        { "not finite: at 20 Hz", { nan, 1000.0f, inf }, { 100, 440, 100 } },
        { "out of range: held to the axis", { 5.0f, 200.0f, 40000.0f }, { 100, 300, 700 } },
    };
    for (auto& c : cases)
    {
        const auto strip = layOutBandStrip (columns, c.centresHz.data(), (int) c.centresHz.size());
        ASSERT_EQ (strip.count, (int) c.centres.size()) << c.what;
        for (int i = 0; i < strip.count; ++i)
        {
            const auto slider = strip.sliders[(size_t) i];
            EXPECT_EQ (slider.getX() + slider.getWidth() / 2, c.centres[(size_t) i]) << c.what << " " << i;
            EXPECT_EQ (slider.getY(), columns.getY()) << c.what;
            EXPECT_EQ (slider.getHeight(), columns.getHeight()) << c.what;
            // However the centres fall, a slider is an even number of pixels wide, two at least,
            // and its look is given a spacing of a pixel at least.
            EXPECT_GE (slider.getWidth(), 2) << c.what << " " << i;
            EXPECT_EQ (slider.getWidth() % 2, 0) << c.what << " " << i;
            EXPECT_GE (strip.spacing[(size_t) i], 1) << c.what << " " << i;
        }
    }
}
} // namespace
