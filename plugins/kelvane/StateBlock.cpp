// The state block and the hand-over of values from the audio thread to host parameters.
//
// The block is the framework's binary XML envelope around the parameter tree, with the processor's
// own values as 15,425 attributes of the root element. Those are written and read in one pass each:
// the framework's named-value lookups are linear, and going through them for every key would cost
// quadratic time.

#include "PluginProcessor.h"

#include <processor/VykStateReading.h>

#include <cmath>
#include <cstdio>
#include <cstring>

using kelvane::maxBands;
using kelvane::maxOutputs;

namespace
{
float takeFloatSlot (std::atomic<float>& slot)
{
    return slot.exchange (std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
}

int takeIntSlot (std::atomic<int>& slot)
{
    return slot.exchange (-1, std::memory_order_relaxed);
}

const char* const uiScaleKey = "uiScaleChoiceId";

// The framework's text for a double property value.
void writeNumber (juce::MemoryOutputStream& out, double value)
{
    if (value == 0.0)
        out << "0.0";
    else
        out << juce::var (value).toString();
}

// Reads a decimal channel or point number written without leading zeros; -1 when it is not one.
int parseIndex (const char* text, const char* end, int limit) noexcept
{
    if (text >= end || *text < '0' || *text > '9' || (*text == '0' && end - text > 1) || end - text > 4)
        return -1;
    int v = 0;
    for (; text < end; ++text)
    {
        if (*text < '0' || *text > '9')
            return -1;
        v = v * 10 + (*text - '0');
    }
    return v < limit ? v : -1;
}


bool startsWith (const char* text, const char* prefix, const char*& rest) noexcept
{
    const auto n = std::strlen (prefix);
    if (std::strncmp (text, prefix, n) != 0)
        return false;
    rest = text + n;
    return true;
}
} // namespace

void KelvaneCalibratorAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    if (! state.isValid())
        return;
    state.removeAllProperties (nullptr);
    auto xml = state.createXml();
    if (xml == nullptr)
        return;

    // The envelope of the tree alone, then the properties spliced into its root tag.
    juce::MemoryBlock bare;
    copyXmlToBinary (*xml, bare);
    if (bare.getSize() < 10)
        return;
    const auto* text = static_cast<const char*> (bare.getData()) + 8;
    const auto textLength = bare.getSize() - 9;
    const juce::String rootTag = "<" + state.getType().toString();
    const auto* root = std::strstr (text, rootTag.toRawUTF8());
    if (root == nullptr)
        return;
    const auto splitAt = (size_t) (root - text) + (size_t) rootTag.getNumBytesAsUTF8();

    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out (block, false);
        out.write (bare.getData(), 8);
        out.write (text, splitAt);

        out << " " << uiScaleKey << "=\"" << juce::jlimit (1, 6, frame.uiScaleChoiceId.load()) << "\"";
        const auto& masters = equaliser.requestedMasters();
        const auto& curves = equaliser.referenceCurves();
        char name[32];
        for (int c = 0; c < maxOutputs; ++c)
        {
            std::snprintf (name, sizeof (name), " minFreq_%d=\"", c);
            out << name;
            writeNumber (out, (double) frame.channelMinFreq[c].load());
            std::snprintf (name, sizeof (name), "\" maxFreq_%d=\"", c);
            out << name;
            writeNumber (out, (double) frame.channelMaxFreq[c].load());
            std::snprintf (name, sizeof (name), "\" master_%d=\"", c);
            out << name;
            writeNumber (out, (double) masters[c].load());
            out << "\"";
            for (int j = 0; j < maxBands; ++j)
            {
                std::snprintf (name, sizeof (name), " eq_%d_%d=\"", c, j);
                out << name;
                writeNumber (out, (double) curves[c][j].load());
                out << "\"";
            }
        }

        out.write (text + splitAt, textLength - splitAt);
        out.writeByte (0);
    }
    // The byte count of the text, as the framework's envelope has it.
    const auto count = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (block.getSize() - 9));
    std::memcpy (static_cast<char*> (block.getData()) + 4, &count, 4);
    destData = std::move (block);
}

void KelvaneCalibratorAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    auto xml = vyk::ui::readStateXml (data, sizeInBytes > 0 ? (size_t) sizeInBytes : 0);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    // The parameter entries, always under the tree's own type whatever the case of the stored tag.
    juce::ValueTree tree (parameters.state.getType());
    for (auto* child : xml->getChildIterator())
        tree.appendChild (juce::ValueTree::fromXml (*child), nullptr);

    // A parameter entry whose value is not a finite number counts as missing: the parameter keeps
    // the value it has.
    for (auto child : tree)
    {
        if (! child.hasProperty ("value"))
            continue;
        const auto value = (double) child.getProperty ("value");
        if (! std::isfinite (value))
        {
            if (auto* p = parameters.getParameter (child.getProperty ("id").toString()))
                child.setProperty ("value", p->convertFrom0to1 (p->getValue()), nullptr);
            else
                child.removeProperty ("value", nullptr);
        }
    }

    // The processor's own values, in one pass over the root's attributes. Missing values and
    // values that are not finite take the defaults; the first of duplicate keys counts.
    float minF[maxOutputs], maxF[maxOutputs], master[maxOutputs];
    bool seenMin[maxOutputs] {}, seenMax[maxOutputs] {}, seenMaster[maxOutputs] {};
    std::fill (std::begin (minF), std::end (minF), 20.0f);
    std::fill (std::begin (maxF), std::end (maxF), 20000.0f);
    std::fill (std::begin (master), std::end (master), 0.0f);
    struct Points
    {
        float values[maxOutputs][maxBands] {};
        bool seen[maxOutputs][maxBands] {};
    };
    auto points = std::make_unique<Points>(); // message thread: too large for every stack
    auto& eq = *points;
    int ui = frame.uiScaleChoiceId.load();
    bool seenUi = false;

    juce::NamedValueSet properties;
    properties.setFromXmlAttributes (*xml);
    for (int i = 0; i < properties.size(); ++i)
    {
        const auto nameText = properties.getName (i).toString();
        const char* name = nameText.toRawUTF8();
        const char* end = name + nameText.getNumBytesAsUTF8();
        const double value = (double) properties.getValueAt (i);
        if (! std::isfinite (value))
            continue;
        const auto narrowed = (float) juce::jlimit (-1.0e30, 1.0e30, value);

        const char* rest = nullptr;
        if (std::strcmp (name, uiScaleKey) == 0)
        {
            if (! seenUi)
                ui = (int) juce::jlimit (-1.0e6, 1.0e6, value);
            seenUi = true;
        }
        else if (startsWith (name, "minFreq_", rest))
        {
            if (const int c = parseIndex (rest, end, maxOutputs); c >= 0 && ! seenMin[c])
            {
                minF[c] = narrowed;
                seenMin[c] = true;
            }
        }
        else if (startsWith (name, "maxFreq_", rest))
        {
            if (const int c = parseIndex (rest, end, maxOutputs); c >= 0 && ! seenMax[c])
            {
                maxF[c] = narrowed;
                seenMax[c] = true;
            }
        }
        else if (startsWith (name, "master_", rest))
        {
            if (const int c = parseIndex (rest, end, maxOutputs); c >= 0 && ! seenMaster[c])
            {
                master[c] = narrowed;
                seenMaster[c] = true;
            }
        }
        else if (startsWith (name, "eq_", rest))
        {
            const char* split = static_cast<const char*> (std::memchr (rest, '_', (size_t) (end - rest)));
            if (split == nullptr)
                continue;
            const int c = parseIndex (rest, split, maxOutputs);
            const int j = parseIndex (split + 1, end, maxBands);
            if (c >= 0 && j >= 0 && ! eq.seen[c][j])
            {
                eq.values[c][j] = narrowed;
                eq.seen[c][j] = true;
            }
        }
    }

    // Ranges snap to the range parameters' step, so that those controls keep matching them.
    const auto* rangeParameter = dynamic_cast<juce::RangedAudioParameter*> (parameters.getParameter ("minCorrectionFreq"));
    auto snapRange = [rangeParameter] (float hz) {
        hz = juce::jlimit (20.0f, 20000.0f, hz);
        return rangeParameter != nullptr ? rangeParameter->getNormalisableRange().snapToLegalValue (hz) : hz;
    };

    ui = juce::jmin (ui, 6);
    if (ui < 2)
        ui = 1;

    parameters.replaceState (tree);
    parameters.state.setProperty (uiScaleKey, ui, nullptr);
    frame.uiScaleChoiceId = ui;

    // Staged for the audio thread, which takes them over at its next block; the shared values are
    // written at once too, so that a save before that block already gives them back.
    for (int c = 0; c < maxOutputs; ++c)
    {
        float low = snapRange (minF[c]), high = snapRange (maxF[c]);
        // A reversed range is the same range: kept in order, the range controls keep matching it.
        if (low > high)
            std::swap (low, high);
        const float gain = juce::jlimit (-15.0f, 15.0f, master[c]);
        restored.minFreq[c] = low;
        restored.maxFreq[c] = high;
        restored.master[c] = gain;
        frame.channelMinFreq[c] = low;
        frame.channelMaxFreq[c] = high;
        for (int j = 0; j < maxBands; ++j)
        {
            const float point = juce::jlimit (-15.0f, 15.0f, eq.values[c][j]);
            eq.values[c][j] = point;
            restored.eq[c][j] = point;
        }
        restored.bandsPerOctave[c] = bandsPerOctaveForChoice (5);
        equaliser.restore (c, eq.values[c], gain, bandsPerOctaveForChoice (5));
        // What the editor shows follows at once, at the layout in force until the next block.
        equaliser.requestGainsFromReferenceCurve (c, layout);
    }
    restorePending.store (true, std::memory_order_release);

    // Values a run handed over before this restore, still waiting for the message thread, belong to
    // the state being replaced: they must not land on top of the restored parameters.
    takeIntSlot (pendingDestination);
    takeIntSlot (pendingNoiseEnabled);
    takeIntSlot (pendingAutoTarget);
    takeFloatSlot (pendingMinFreq);
    takeFloatSlot (pendingMaxFreq);
    takeFloatSlot (pendingTargetOffset);
    takeFloatSlot (pendingNoiseLevel);

    requestStop (true);
}

void KelvaneCalibratorAudioProcessor::applyPendingRestore()
{
    for (int c = 0; c < maxOutputs; ++c)
    {
        frame.channelMinFreq[c] = restored.minFreq[c].load();
        frame.channelMaxFreq[c] = restored.maxFreq[c].load();
        for (int j = 0; j < maxBands; ++j)
            restoreScratch[j] = restored.eq[c][j].load();
        equaliser.restore (c, restoreScratch, restored.master[c].load(), restored.bandsPerOctave[c].load());
    }
    updateBandLayoutFromBandwidthChoice (layout.choice());
    analyser.markForRedesign();
    equaliser.markForRedesign();
    settings.selectedChannel = -1;
    updateParametersFromState (true);
}

void KelvaneCalibratorAudioProcessor::keepPendingRestoreCurrent (int first, int last)
{
    // While a restore waits for the audio thread, the editor's changes go into it as well, so that
    // taking it over does not undo them.
    if (! restorePending.load (std::memory_order_acquire))
        return;
    const auto& curves = equaliser.referenceCurves();
    for (int c = first; c <= last; ++c)
    {
        for (int j = 0; j < maxBands; ++j)
            restored.eq[c][j] = curves[c][j].load();
        restored.master[c] = equaliser.requestedMasters()[c].load();
        restored.bandsPerOctave[c] = equaliser.referenceResolutions()[c].load();
    }
}

void KelvaneCalibratorAudioProcessor::setParameterOnMessageThread (const char* id, float plainValue)
{
    if (auto* p = parameters.getParameter (id))
    {
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
        p->endChangeGesture();
    }
}

void KelvaneCalibratorAudioProcessor::handOverPendingValues()
{
    if (const int destination = takeIntSlot (pendingDestination); destination >= 0)
        setParameterOnMessageThread ("destination", (float) destination);

    const std::pair<std::atomic<float>*, const char*> floatSlots[] = {
        { &pendingMinFreq, "minCorrectionFreq" },
        { &pendingMaxFreq, "maxCorrectionFreq" },
        { &pendingTargetOffset, "targetOffset" },
        { &pendingNoiseLevel, "noiseLevel" },
    };
    // While a restore's stop is pending, what the stopped run hands over is not wanted.
    const bool discardRunValues = calibration.handOverDiscarded();
    for (auto& [slot, id] : floatSlots)
    {
        const float value = takeFloatSlot (*slot);
        const bool fromRun = slot == &pendingTargetOffset || slot == &pendingNoiseLevel;
        if (std::isfinite (value) && ! (fromRun && discardRunValues))
            setParameterOnMessageThread (id, value);
    }

    if (const int enabled = takeIntSlot (pendingNoiseEnabled); enabled >= 0)
        setParameterOnMessageThread ("noiseEnabled", enabled != 0 ? 1.0f : 0.0f);
    if (const int autoTarget = takeIntSlot (pendingAutoTarget); autoTarget >= 0)
        setParameterOnMessageThread ("autoTarget", autoTarget != 0 ? 1.0f : 0.0f);
}
