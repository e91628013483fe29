// The response plot alone: frequency texts, the graph's geometry and its agreement with the span
// the band strip is aligned to, what it draws, and that it repaints only when that changes.

#include "ResponsePlot.h"

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <limits>

namespace
{
using Curves = KelvaneResponsePlot::Curves;
using vyk::kelvane::ui::formatFrequency;

TEST (KelvaneFrequencyText, MarkersAndRounding)
{
    juce::StringArray markers;
    for (float f : vyk::kelvane::ui::isoFrequencyMarkersHz)
        markers.add (formatFrequency (f));
    EXPECT_EQ (markers.joinIntoString (", "), "20, 31.5, 50, 80, 125, 200, 315, 500, 800, 1.25k, 2k, 3.15k, 5k, 8k, 12.5k, 20k");

    const struct
    {
        float hz;
        const char* text;
    } cases[] = { { 1000.0f, "1k" },      { 1000.004f, "1k" },   { 999.996f, "1000" }, { 1500.0f, "1.5k" },
                  { 10050.0f, "10.1k" },  { 99.5f, "99.5" },     { 99.996f, "100" },   { 19999.992f, "20k" },
                  { 1002.374f, "1k" },    { 1234.0f, "1.23k" },  { 150.4f, "150" },    { 22.4f, "22.4" } };
    for (auto& c : cases)
        EXPECT_EQ (formatFrequency (c.hz), c.text) << c.hz;

    EXPECT_EQ (formatFrequency (std::numeric_limits<float>::quiet_NaN()), "nan");
    EXPECT_EQ (formatFrequency (std::numeric_limits<float>::infinity()), "inf");
}

TEST (KelvaneResponsePlotGeometry, GraphAndDataSpanAgreeAtEveryScale)
{
    KelvaneResponsePlot plot;
    plot.setBounds (32, 432, 1386, 220);
    auto k = plot.geometry();
    EXPECT_EQ (k.graph, juce::Rectangle<float> (50.0f, 27.0f, 1276.0f, 172.0f));
    EXPECT_EQ (k.legendRow, juce::Rectangle<float> (50.0f, 5.0f, 1286.0f, 20.0f));
    EXPECT_EQ (k.labelRow, juce::Rectangle<float> (50.0f, 199.0f, 1286.0f, 16.0f));
    EXPECT_FLOAT_EQ (k.xOf (20.0f), 50.0f);
    EXPECT_NEAR (k.xOf (20000.0f), 1326.0f, 1.0e-3f);
    EXPECT_NEAR (k.xOf (5.0f), 50.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (k.yOf (-100.0f), 199.0f);
    EXPECT_FLOAT_EQ (k.yOf (-20.0f), 27.0f);

    const struct
    {
        float s;
        juce::Rectangle<int> bounds;
    } scales[] = { { 1.0f, { 32, 432, 1386, 220 } }, { 0.9f, { 29, 389, 1247, 199 } }, { 0.8f, { 26, 346, 1108, 176 } },
                   { 0.7f, { 22, 303, 971, 154 } },  { 0.6f, { 19, 259, 832, 132 } },  { 0.5f, { 16, 216, 693, 110 } } };
    for (auto& c : scales)
    {
        plot.setScale (c.s);
        plot.setBounds (c.bounds);
        const auto graph = plot.geometry().graph;
        const auto span = vyk::kelvane::ui::dataSpan ((float) c.bounds.getX(), (float) c.bounds.getWidth(), c.s);
        EXPECT_NEAR (span.left, (float) c.bounds.getX() + graph.getX(), 1.0e-3f) << c.s;
        EXPECT_FLOAT_EQ (span.width, graph.getWidth()) << c.s;
    }
    plot.setScale (0.5f);
    plot.setBounds (16, 216, 693, 110);
    EXPECT_EQ (plot.geometry().graph.getX(), 25.0f);
    EXPECT_EQ (plot.geometry().graph.getWidth(), 638.0f);

    // Too small for a graph: every part clamps at nothing.
    plot.setBounds (0, 0, 40, 10);
    k = plot.geometry();
    EXPECT_EQ (k.graph.getWidth(), 0.0f);
    EXPECT_GE (k.graph.getHeight(), 0.0f);

    const int alphas[][2] = { { 2, 0x21 }, { 31, 0x21 }, { 61, 0x1a }, { 121, 0x13 }, { 241, 0x0e }, { 481, 0x0a } };
    for (auto& a : alphas)
        EXPECT_EQ (KelvaneResponsePlot::bandLineAlpha (a[0]), a[1]) << a[0];
}

// 31 bands on their log-spaced centres, every curve flat.
std::unique_ptr<Curves> flatCurves (float measured, float target)
{
    auto c = std::make_unique<Curves>();
    c->numBands = 31;
    for (int k = 0; k < 31; ++k)
    {
        c->centreHz[k] = 20.0f * std::pow (1000.0f, (float) k / 30.0f);
        c->measuredDb[k] = measured;
        c->targetDb[k] = target;
        c->noiseFloorDb[k] = -95.0f;
    }
    c->toleranceDb = 3.0f;
    return c;
}

// What the plot marks for repainting is recorded, in a real window, so that the window system's own
// exposures (another window passing over it on a shared display) do not count.
TEST (KelvaneResponsePlotDrawing, RepaintsOnlyWhenWhatItDrawsChanges)
{
    KelvaneResponsePlot plot;
    plot.setBounds (0, 0, 700, 220);
    plot.addToDesktop (0);
    plot.setVisible (true);
    vyk::test::RepaintSpy spy (plot);
    auto settle = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };

    auto curves = flatCurves (-60.0f, -60.0f);
    EXPECT_TRUE (plot.setCurves (*curves));
    EXPECT_FALSE (spy.repainted().isEmpty());
    spy.waitUntilQuiet();
    for (int tick = 0; tick < 5; ++tick)
        EXPECT_FALSE (plot.setCurves (*curves));
    settle (100);
    EXPECT_TRUE (spy.repainted().isEmpty()) << spy.repainted().getBounds().toString();

    // Values beyond the bands in use are not drawn, so they do not count.
    curves->measuredDb[40] = 3.0f;
    EXPECT_FALSE (plot.setCurves (*curves));
    // A noise floor that is not shown does not count either, until it is captured.
    curves->noiseFloorDb[3] = -50.0f;
    EXPECT_FALSE (plot.setCurves (*curves));
    EXPECT_TRUE (spy.repainted().isEmpty()) << spy.repainted().getBounds().toString();
    curves->noiseFloorValid = true;
    EXPECT_TRUE (plot.setCurves (*curves));

    const auto changes = std::initializer_list<std::function<void (Curves&)>> {
        [] (Curves& c) { c.measuredDb[5] += 0.1f; }, [] (Curves& c) { c.targetDb[30] -= 1.0f; },
        [] (Curves& c) { c.noiseFloorDb[0] = -90.0f; }, [] (Curves& c) { c.toleranceDb = 2.0f; },
        [] (Curves& c) { c.minFreq = 100.0f; },      [] (Curves& c) { c.maxFreq = 8000.0f; },
        [] (Curves& c) { c.numBands = 30; },          [] (Curves& c) { c.centreHz[1] = 25.0f; },
    };
    for (auto& change : changes)
    {
        spy.clear();
        change (*curves);
        EXPECT_TRUE (plot.setCurves (*curves));
        EXPECT_FALSE (spy.repainted().isEmpty());
    }
    plot.removeFromDesktop();
}

TEST (KelvaneResponsePlotDrawing, AMeasurementRepaintsTheRowsItCoveredAndCovers)
{
    KelvaneResponsePlot plot;
    plot.setBounds (0, 0, 1386, 220);
    const auto k = plot.geometry();
    const auto before = flatCurves (-60.0f, -60.0f);
    auto after = flatCurves (-55.0f, -60.0f);
    after->measuredDb[2] = -45.0f;

    const auto area = KelvaneResponsePlot::measuredChangeArea (k, *before, *after, 1.0f);
    EXPECT_TRUE (k.graph.getSmallestIntegerContainer().contains (area)) << area.toString();
    // Every point of both curves, with the stroke around it, is repainted, and the rows far from
    // both are not.
    for (auto* c : { before.get(), after.get() })
        for (int i = 0; i < c->numBands; ++i)
        {
            const juce::Point<float> p (k.xOf (c->centreHz[i]), k.yOf (c->measuredDb[i]));
            for (float dy : { -3.0f, 3.0f })
            {
                const auto q = juce::Point<float> (juce::jmin (p.x, k.graph.getRight() - 1.0f), p.y + dy).roundToInt();
                EXPECT_TRUE (area.contains (q)) << i;
            }
        }
    EXPECT_FALSE (area.contains (juce::Point<float> (k.xOf (1000.0f), k.yOf (-85.0f)).roundToInt()));
    EXPECT_FALSE (area.contains (juce::Point<float> (k.xOf (1000.0f), k.yOf (-25.0f)).roundToInt()));
}

juce::Image render (KelvaneResponsePlot& plot)
{
    juce::Image image (juce::Image::RGB, plot.getWidth(), plot.getHeight(), true);
    juce::Graphics g (image);
    plot.paintEntireComponent (g, true);
    return image;
}

bool isBlueCurve (juce::Colour c) { return c.getBlue() > 150 && c.getBlue() > c.getRed() + 60; }

TEST (KelvaneResponsePlotDrawing, CurvesAreCutAtTheGraphAndOutsideTheRangeIsShaded)
{
    KelvaneResponsePlot plot;
    plot.setBounds (0, 0, 1386, 220);
    const auto k = plot.geometry();
    const int xMid = (int) k.xOf (1000.0f);

    // Measured at -60 dB: a blue line across the graph, dimmed where it is shaded.
    auto curves = flatCurves (-60.0f, -110.0f);
    curves->minFreq = 100.0f;
    curves->maxFreq = 10000.0f;
    plot.setCurves (*curves);
    auto image = render (plot);
    const int y = juce::roundToInt (k.yOf (-60.0f));
    const auto inRange = image.getPixelAt (xMid, y);
    const auto shaded = image.getPixelAt ((int) k.xOf (50.0f), y);
    const auto shadedHigh = image.getPixelAt ((int) k.xOf (15000.0f), y);
    EXPECT_TRUE (isBlueCurve (inRange)) << inRange.toDisplayString (true);
    EXPECT_LT (shaded.getBlue(), inRange.getBlue() - 40) << shaded.toDisplayString (true);
    EXPECT_LT (shadedHigh.getBlue(), inRange.getBlue() - 40) << shadedHigh.toDisplayString (true);

    // Above -20 dB the curve runs off the top edge: nothing of it above the graph.
    curves = flatCurves (-5.0f, -110.0f);
    plot.setCurves (*curves);
    image = render (plot);
    for (int row = (int) k.legendRow.getBottom(); row < (int) k.graph.getY() - 1; ++row)
        EXPECT_FALSE (isBlueCurve (image.getPixelAt (xMid, row))) << row;

    // No captured noise floor: no green curve at its level, although its legend entry is drawn.
    curves = flatCurves (-110.0f, -110.0f);
    plot.setCurves (*curves);
    const int yFloor = juce::roundToInt (k.yOf (-95.0f));
    auto isGreen = [] (juce::Colour c) { return c.getGreen() > c.getRed() + 40 && c.getGreen() > 90; };
    EXPECT_FALSE (isGreen (render (plot).getPixelAt (xMid, yFloor)));
    curves->noiseFloorValid = true;
    plot.setCurves (*curves);
    EXPECT_TRUE (isGreen (render (plot).getPixelAt (xMid, yFloor)));
}
} // namespace
