// The calibration plot: Kelvane calibrates a simulated room, driven as a host drives it, and the
// program draws what came of it into a PNG.
//
// The room is a few fixed filters and a faint ambient noise. Output 1 of the processor plays into
// it, and what the room gives back reaches the processor's measurement sidechain one block later,
// as a host's routing would return it. The program sets the buses and parameters, prepares the
// processor, presses Start the way the editor's button does, and runs blocks until the run ends.
//
// It then measures three impulse responses in Kelvane's 1/3-octave bands from 20 Hz to 20 kHz: the
// room's, the processor's own (the correction: its equaliser and master gain on output 1) and the
// room's with the processor in front of it (the corrected response, measured, not added up). The
// three curves go into the PNG, and the program checks that the corrected response is clearly
// flatter than the room's within the bands the run corrects.
//
//   calibration_plot [--output <file.png>] [--without-correction]
//
// --without-correction presses Reset EQ after the run, so that the room is measured through a flat
// equaliser: the check must then fail. Exit codes: 0 the check passed, 1 it failed, 2 anything else
// went wrong (the run did not end, the picture could not be written).

#include "KelvaneTestAccess.h"
#include "PluginProcessor.h"
#include "ui/VykFonts.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double pi = 3.14159265358979323846;

// The run may take at most this long in simulated time; it ends well within it.
constexpr double longestRunSeconds = 300.0;

// The corrected response's spread may be at most this share of the room's.
constexpr double flatnessMargin = 0.5;

//==================================================================================================
// A second-order filter in transposed direct form II, with the usual peak and shelf designs
// (bilinear transform, frequency prewarped).
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;

    static Biquad normalised (double nb0, double nb1, double nb2, double na0, double na1, double na2)
    {
        Biquad f;
        f.b0 = nb0 / na0;
        f.b1 = nb1 / na0;
        f.b2 = nb2 / na0;
        f.a1 = na1 / na0;
        f.a2 = na2 / na0;
        return f;
    }

    static Biquad peak (double hz, double q, double gainDb)
    {
        const double a = std::pow (10.0, gainDb / 40.0), w = 2.0 * pi * hz / sampleRate;
        const double alpha = std::sin (w) / (2.0 * q), c = std::cos (w);
        return normalised (1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * c, 1.0 - alpha / a);
    }

    // A low shelf (high = false) or high shelf of `gainDb`, turning over at `hz` with slope Q `q`.
    static Biquad shelf (bool high, double hz, double q, double gainDb)
    {
        const double a = std::pow (10.0, gainDb / 40.0), w = 2.0 * pi * hz / sampleRate;
        const double alpha = std::sin (w) / (2.0 * q), c = std::cos (w), r = 2.0 * std::sqrt (a) * alpha;
        const double s = high ? -1.0 : 1.0; // the high shelf mirrors the low one
        return normalised (a * ((a + 1.0) - s * (a - 1.0) * c + r), s * 2.0 * a * ((a - 1.0) - s * (a + 1.0) * c),
                           a * ((a + 1.0) - s * (a - 1.0) * c - r), (a + 1.0) + s * (a - 1.0) * c + r,
                           -s * 2.0 * ((a - 1.0) + s * (a + 1.0) * c), (a + 1.0) + s * (a - 1.0) * c - r);
    }

    double process (double x) noexcept
    {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    void reset() noexcept { s1 = s2 = 0.0; }
};

// The simulated room between output 1 and the measurement microphone: a low-frequency boost, a dip
// in the mids and a high-frequency roll-off, and a faint ambient noise (white, -70 dB RMS, the same
// on every run) that can be switched off for the impulse measurements.
class Room
{
public:
    Room()
    {
        filters.push_back (Biquad::peak (70.0, 0.9, 8.0));      // a room mode
        filters.push_back (Biquad::peak (900.0, 1.2, -6.0));    // a dip in the mids
        filters.push_back (Biquad::shelf (true, 6000.0, 0.7, -8.0)); // absorbent treble
    }

    float process (float x) noexcept
    {
        double y = x;
        for (auto& f : filters)
            y = f.process (y);
        if (ambient)
            y += ambientAmplitude * (2.0 * noise.nextDouble() - 1.0);
        return (float) y;
    }

    void reset() noexcept
    {
        for (auto& f : filters)
            f.reset();
    }

    bool ambient = true;

private:
    std::vector<Biquad> filters;
    juce::Random noise { 7 };
    const double ambientAmplitude = std::sqrt (3.0) * std::pow (10.0, -70.0 / 20.0);
};

//==================================================================================================
// A host's view of the processor: its parameters by ID, set as automation sets them.
void setParameter (juce::AudioProcessor& processor, const juce::String& id, float plainValue)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->paramID == id)
        {
            ranged->beginChangeGesture();
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (plainValue));
            ranged->endChangeGesture();
            return;
        }
    std::fprintf (stderr, "Kelvane has no parameter %s\n", id.toRawUTF8());
    std::exit (2);
}

// The host's side of the session: the buses, the blocks, the routing of output 1 through the room
// back into the sidechain, and the message thread's turn between blocks.
class Session
{
public:
    Session()
    {
        processor = std::make_unique<KelvaneCalibratorAudioProcessor>();
        // The generator's noise is seeded from the clock; a fixed seed makes every run, and so the
        // committed picture, the same.
        kelvane::TestAccess::seedGenerator (*processor, 1);

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        if (! processor->setBusesLayout (layout))
            fail ("Kelvane refused a stereo main bus with a mono sidechain");
        sidechainChannel = processor->getChannelIndexInProcessBlockBuffer (true, 1, 0);
        buffer.setSize (juce::jmax (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels()), blockSize);
        returned.assign ((size_t) blockSize, 0.0f);
    }

    ~Session()
    {
        processor->releaseResources();
        processor.reset();
    }

    [[noreturn]] static void fail (const char* what)
    {
        std::fprintf (stderr, "calibration_plot: %s\n", what);
        std::exit (2);
    }

    // One block: `input` (or silence) on the main input's first channel, what the room returned of
    // the last block on the sidechain. Returns the processor's output 1.
    const float* runBlock (const float* input = nullptr)
    {
        buffer.clear();
        if (input != nullptr)
            buffer.copyFrom (0, 0, input, blockSize);
        buffer.copyFrom (sidechainChannel, 0, returned.data(), blockSize);
        processor->processBlock (buffer, midi);
        for (int i = 0; i < blockSize; ++i)
            returned[(size_t) i] = room.process (buffer.getSample (0, i));
        // The processor's timer hands what a run found over to the host's parameters; a block lasts
        // about as long as its period.
        processor->handOverPendingValues();
        return buffer.getReadPointer (0);
    }

    void run (double seconds)
    {
        for (int b = 0; b < (int) (seconds * sampleRate / blockSize); ++b)
            runBlock();
    }

    std::unique_ptr<KelvaneCalibratorAudioProcessor> processor;
    Room room;

private:
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::vector<float> returned;
    int sidechainChannel = 2;
};

//==================================================================================================
// Band levels of impulse responses.
constexpr int fftOrder = 16;
constexpr int impulseLength = 1 << fftOrder; // 1.4 s: every response here has died away long before

using Response = std::vector<float>;

// The power response of `impulse` averaged over each band (edges halfway between neighbouring
// centres on a log scale), in dB.
std::vector<double> bandLevels (const Response& impulse, const std::vector<double>& centres)
{
    juce::dsp::FFT fft (fftOrder);
    std::vector<float> data ((size_t) impulseLength * 2, 0.0f);
    std::copy (impulse.begin(), impulse.end(), data.begin());
    fft.performFrequencyOnlyForwardTransform (data.data());

    const double ratio = std::sqrt (centres[1] / centres[0]), binHz = sampleRate / impulseLength;
    std::vector<double> levels;
    for (double centre : centres)
    {
        const int lo = (int) std::ceil (centre / ratio / binHz), hi = (int) std::floor (centre * ratio / binHz);
        double power = 0.0;
        for (int bin = lo; bin <= hi; ++bin)
            power += (double) data[(size_t) bin] * data[(size_t) bin];
        levels.push_back (10.0 * std::log10 (power / (hi - lo + 1)));
    }
    return levels;
}

// The spread of the levels of the corrected bands: the RMS of their deviation from their mean, dB.
double spread (const std::vector<double>& levels, const std::vector<bool>& corrected)
{
    double sum = 0.0;
    int n = 0;
    for (size_t k = 0; k < levels.size(); ++k)
        if (corrected[k])
        {
            sum += levels[k];
            ++n;
        }
    const double mean = sum / n;
    double squares = 0.0;
    for (size_t k = 0; k < levels.size(); ++k)
        if (corrected[k])
            squares += (levels[k] - mean) * (levels[k] - mean);
    return std::sqrt (squares / n);
}

//==================================================================================================
// The picture.
struct Curve
{
    juce::String name;
    juce::Colour colour;
    float thickness;
    std::vector<double> levels;
};

struct PlotInfo
{
    std::vector<double> centres;
    std::vector<bool> corrected;
    double lowHz, highHz;           // the correction range
    std::vector<Curve> curves;
    juce::String title, subtitle, footnote;
};

juce::String hzText (double hz)
{
    if (hz >= 1000.0)
        return juce::String (hz / 1000.0, hz >= 10000.0 || std::fmod (hz, 1000.0) == 0.0 ? 0 : 1) + "k";
    return juce::String (juce::roundToInt (hz));
}

// A frequency in words, "32 Hz" or "20 kHz".
juce::String frequencyText (double hz)
{
    if (hz >= 1000.0)
        return juce::String (hz / 1000.0, std::fmod (hz, 1000.0) == 0.0 ? 0 : 1) + " kHz";
    return juce::String (juce::roundToInt (hz)) + " Hz";
}

juce::Image drawPlot (const PlotInfo& info)
{
    constexpr int width = 1200, height = 720;
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::white);

    const juce::Colour ink (0xff202830), grid (0xffdde2e8), faint (0xff6a7580);
    const juce::Rectangle<float> area (86.0f, 108.0f, (float) width - 86.0f - 36.0f, (float) height - 108.0f - 74.0f);

    // The vertical range: 3 dB steps, wide enough for every curve and at least +-12 dB.
    double top = 12.0, bottom = -12.0;
    for (auto& curve : info.curves)
        for (double level : curve.levels)
        {
            top = juce::jmax (top, 3.0 * std::ceil ((level + 1.0) / 3.0));
            bottom = juce::jmin (bottom, 3.0 * std::floor ((level - 1.0) / 3.0));
        }
    const double lowest = 20.0, highest = 20000.0;
    auto xOf = [&] (double hz) { return area.getX() + area.getWidth() * (float) (std::log (hz / lowest) / std::log (highest / lowest)); };
    auto yOf = [&] (double db) { return area.getY() + area.getHeight() * (float) ((top - db) / (top - bottom)); };

    // Title and subtitle.
    g.setColour (ink);
    g.setFont (vyk::ui::makeFont (24.0f, juce::Font::bold));
    g.drawText (info.title, 0, 14, width, 32, juce::Justification::centred);
    g.setColour (faint);
    g.setFont (vyk::ui::makeFont (15.0f));
    g.drawText (info.subtitle, 0, 48, width, 22, juce::Justification::centred);

    // The bands outside the correction range, shaded.
    g.setColour (juce::Colour (0xfff1f3f6));
    const float lowEdge = xOf (info.lowHz), highEdge = xOf (info.highHz);
    g.fillRect (juce::Rectangle<float>::leftTopRightBottom (area.getX(), area.getY(), lowEdge, area.getBottom()));
    g.fillRect (juce::Rectangle<float>::leftTopRightBottom (highEdge, area.getY(), area.getRight(), area.getBottom()));

    // Grid and axes.
    const auto labelFont = vyk::ui::makeFont (14.0f);
    g.setFont (labelFont);
    for (double hz : { 20.0, 30.0, 40.0, 50.0, 60.0, 70.0, 80.0, 90.0, 100.0, 200.0, 300.0, 400.0, 500.0, 600.0, 700.0,
                       800.0, 900.0, 1000.0, 2000.0, 3000.0, 4000.0, 5000.0, 6000.0, 7000.0, 8000.0, 9000.0, 10000.0, 20000.0 })
    {
        const float x = xOf (hz);
        g.setColour (grid);
        g.drawVerticalLine (juce::roundToInt (x), area.getY(), area.getBottom());
    }
    g.setColour (ink);
    for (double hz : { 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
    {
        const float x = xOf (hz);
        g.setColour (juce::Colour (0xffc3cad2));
        g.drawVerticalLine (juce::roundToInt (x), area.getY(), area.getBottom());
        g.setColour (ink);
        const auto text = hzText (hz);
        const float w = vyk::ui::stringWidth (labelFont, text);
        g.drawText (text, juce::Rectangle<float> (x - w / 2.0f - 4.0f, area.getBottom() + 6.0f, w + 8.0f, 18.0f),
                    juce::Justification::centred);
    }
    for (double db = bottom; db <= top + 0.001; db += 3.0)
    {
        const float y = yOf (db);
        g.setColour (db == 0.0 ? juce::Colour (0xff9aa3ad) : grid);
        g.drawHorizontalLine (juce::roundToInt (y), area.getX(), area.getRight());
        g.setColour (ink);
        g.drawText ((db > 0.0 ? "+" : "") + juce::String (juce::roundToInt (db)), juce::Rectangle<float> (area.getX() - 52.0f, y - 9.0f, 44.0f, 18.0f),
                    juce::Justification::centredRight);
    }
    g.setColour (ink);
    g.drawRect (area, 1.0f);
    g.setFont (vyk::ui::makeFont (15.0f, juce::Font::bold));
    g.drawText ("Frequency (Hz)", juce::Rectangle<float> (area.getX(), area.getBottom() + 28.0f, area.getWidth(), 20.0f),
                juce::Justification::centred);
    {
        juce::Graphics::ScopedSaveState rotated (g);
        const juce::Rectangle<float> label (-area.getCentreY() - 100.0f, 18.0f, 200.0f, 20.0f);
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi));
        g.drawText ("Level (dB)", label, juce::Justification::centred);
    }
    g.setColour (faint);
    g.setFont (vyk::ui::makeFont (13.0f));
    g.drawText ("Shaded: outside the correction range", juce::Rectangle<float> (area.getX(), area.getBottom() + 28.0f, area.getWidth(), 20.0f),
                juce::Justification::centredRight);
    g.drawText (info.footnote, juce::Rectangle<float> (area.getX() - 60.0f, area.getBottom() + 50.0f, area.getWidth() + 60.0f, 20.0f),
                juce::Justification::centredLeft);

    // The curves: one point per band, joined. The vertical range holds them all.
    {
        for (auto& curve : info.curves)
        {
            juce::Path path;
            for (size_t k = 0; k < info.centres.size(); ++k)
            {
                const juce::Point<float> point (xOf (info.centres[k]), yOf (curve.levels[k]));
                if (k == 0)
                    path.startNewSubPath (point);
                else
                    path.lineTo (point);
            }
            g.setColour (curve.colour);
            g.strokePath (path, juce::PathStrokeType (curve.thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            for (size_t k = 0; k < info.centres.size(); ++k)
                g.fillEllipse (juce::Rectangle<float> (curve.thickness + 4.0f, curve.thickness + 4.0f)
                                   .withCentre ({ xOf (info.centres[k]), yOf (curve.levels[k]) }));
        }
    }

    // The legend, in one row between the subtitle and the plot.
    const auto legendFont = vyk::ui::makeFont (15.0f);
    constexpr float swatch = 34.0f, gap = 8.0f, spacing = 36.0f;
    float legendWidth = -spacing;
    for (auto& curve : info.curves)
        legendWidth += swatch + gap + vyk::ui::stringWidth (legendFont, curve.name) + spacing;
    float x = ((float) width - legendWidth) / 2.0f;
    const float y = 84.0f;
    g.setFont (legendFont);
    for (auto& curve : info.curves)
    {
        const float textWidth = vyk::ui::stringWidth (legendFont, curve.name);
        g.setColour (curve.colour);
        g.drawLine (x, y, x + swatch, y, curve.thickness);
        g.fillEllipse (juce::Rectangle<float> (curve.thickness + 4.0f, curve.thickness + 4.0f).withCentre ({ x + swatch / 2.0f, y }));
        g.setColour (ink);
        g.drawText (curve.name, juce::Rectangle<float> (x + swatch + gap, y - 10.0f, textWidth + 4.0f, 20.0f),
                    juce::Justification::centredLeft);
        x += swatch + gap + textWidth + spacing;
    }
    return image;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

//==================================================================================================
int run (const juce::File& output, bool withoutCorrection)
{
    Session session;
    auto& p = *session.processor;

    // A run at 1/3 octave towards a flat target, with the defaults otherwise (the automatic target,
    // the whole correction range). A short integration keeps the run to well under a minute of
    // simulated time, and a 1 dB tolerance makes the correction close.
    setParameter (p, "rtaBandwidth", 0.0f);
    setParameter (p, "targetTilt", 0.0f);
    setParameter (p, "integrationMs", 2.0f);
    setParameter (p, "autoTolerance", 1.0f);
    p.prepareToPlay (sampleRate, blockSize);

    // The room's ambient noise reaches the measurement input before Start, which needs it.
    session.run (0.5);
    if (! p.startCalibration())
        Session::fail ("Start was refused: the measurement input is silent");

    const int longestRun = (int) (longestRunSeconds * sampleRate / blockSize);
    int blocks = 0;
    while (p.calibrationRunning.load() && blocks < longestRun)
    {
        session.runBlock();
        ++blocks;
    }
    if (p.calibrationRunning.load())
        Session::fail ("the calibration had not ended after 300 s");
    std::printf ("The calibration ended after %.1f s of audio (%d blocks of %d samples at %.0f Hz).\n",
                 blocks * blockSize / sampleRate, blocks, blockSize, sampleRate);

    if (withoutCorrection)
        p.resetEq(); // Reset EQ, as the editor's button does

    // The generator fades out over a second once the run has ended; then the room falls silent for
    // the measurements.
    session.run (2.0);
    session.room.ambient = false;
    session.run (0.5);
    session.room.reset();

    // The band layout in force and the correction range the run used.
    std::vector<double> centres;
    std::vector<bool> corrected;
    const double lowHz = p.minFreq.load(), highHz = p.maxFreq.load();
    for (int k = 0; k < p.numBands.load(); ++k)
    {
        const float centre = p.bandCentreFrequencies[k].load();
        centres.push_back (centre);
        corrected.push_back (centre >= (float) lowHz && centre <= (float) highHz);
    }

    // The impulse through the processor, and the processor's output through the room.
    Response correction, correctedRoom, roomAlone;
    std::vector<float> input ((size_t) blockSize, 0.0f);
    Room measuredRoom;
    measuredRoom.ambient = false;
    for (int b = 0; b < impulseLength / blockSize; ++b)
    {
        input[0] = b == 0 ? 1.0f : 0.0f;
        const float* out = session.runBlock (input.data());
        for (int i = 0; i < blockSize; ++i)
        {
            correction.push_back (out[i]);
            correctedRoom.push_back (measuredRoom.process (out[i]));
        }
    }
    Room plainRoom;
    plainRoom.ambient = false;
    for (int i = 0; i < impulseLength; ++i)
        roomAlone.push_back (plainRoom.process (i == 0 ? 1.0f : 0.0f));

    const auto roomDb = bandLevels (roomAlone, centres);
    const auto correctionDb = bandLevels (correction, centres);
    const auto correctedDb = bandLevels (correctedRoom, centres);
    const double roomSpread = spread (roomDb, corrected), correctedSpread = spread (correctedDb, corrected);

    std::printf ("\n  band (Hz)   room (dB)   correction (dB)   corrected (dB)\n");
    for (size_t k = 0; k < centres.size(); ++k)
        std::printf ("  %9.1f   %9.2f   %15.2f   %14.2f%s\n", centres[k], roomDb[k], correctionDb[k], correctedDb[k],
                     corrected[k] ? "" : "   (not corrected)");

    const auto rangeText = frequencyText (lowHz) + " to " + frequencyText (highHz);
    std::printf ("\nFlatness, the RMS deviation of the band levels about their mean from %s:\n", rangeText.toRawUTF8());
    std::printf ("  room %.2f dB, corrected %.2f dB (%.0f %% of the room's; at most %.0f %% passes)%s\n", roomSpread,
                 correctedSpread, 100.0 * correctedSpread / roomSpread, 100.0 * flatnessMargin,
                 withoutCorrection ? ", with the correction removed" : "");

    PlotInfo info;
    info.centres = centres;
    info.corrected = corrected;
    info.lowHz = lowHz;
    info.highHz = highHz;
    info.title = withoutCorrection ? "Kelvane: a simulated room, with the correction removed"
                                   : "Kelvane: calibration of a simulated room";
    info.subtitle = "1/3-octave bands. Flatness (RMS about the mean, " + rangeText + "): room "
                    + juce::String (roomSpread, 2) + " dB, corrected " + juce::String (correctedSpread, 2) + " dB";
    info.footnote = "Definition 1/3 octave, flat target (tilt 0), Integration 2 s, Tolerance 1 dB, 48 kHz; the run took "
                    + juce::String (blocks * blockSize / sampleRate, 1) + " s of audio.";
    info.curves.push_back ({ "Room", juce::Colour (0xffd9622b), 2.5f, roomDb });
    info.curves.push_back ({ "Correction (Kelvane's equaliser)", juce::Colour (0xff2f6fbf), 2.5f, correctionDb });
    info.curves.push_back ({ "Corrected room (measured)", juce::Colour (0xff1f9a4a), 3.5f, correctedDb });
    if (! writePng (drawPlot (info), output))
        Session::fail ("the picture could not be written");
    std::printf ("Wrote %s\n", output.getFullPathName().toRawUTF8());

    if (correctedSpread > flatnessMargin * roomSpread)
    {
        std::printf ("FAILED: the corrected response is not flatter than the room by the margin.\n");
        return 1;
    }
    std::printf ("Passed: the corrected response is flatter than the room by the margin.\n");
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::File output = juce::File::getCurrentWorkingDirectory().getChildFile ("calibration.png");
    bool withoutCorrection = false;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--without-correction")
            withoutCorrection = true;
        else if (arg == "--output" && i + 1 < argc)
            output = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else
        {
            std::fprintf (stderr, "usage: calibration_plot [--output <file.png>] [--without-correction]\n");
            return 2;
        }
    }
    juce::ScopedJuceInitialiser_GUI framework;
    return run (output, withoutCorrection);
}
