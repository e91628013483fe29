// The state block and the hand-over of values from the audio thread to host parameters.
//
// The block is the framework's binary XML envelope around the parameter tree, with the processor's
// own values as 15,425 attributes of the root element. Those are written and read in one pass each:
// the framework's named-value lookups are linear, and going through them for every key would cost
// quadratic time.

#include "PluginProcessor.h"

#include <processor/VykStateReading.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

using kelvane::maxBands;
using kelvane::maxOutputs;

const char* const KelvaneCalibratorAudioProcessor::handedOverIds[handedOverCount] = {
    "destination", "minCorrectionFreq", "maxCorrectionFreq", "targetOffset", "noiseLevel", "noiseEnabled", "autoTarget"
};

KelvaneCalibratorAudioProcessor::HandedOverValues::HandedOverValues() noexcept
{
    std::fill (std::begin (plain), std::end (plain), std::numeric_limits<float>::quiet_NaN());
}

bool KelvaneCalibratorAudioProcessor::HandedOverValues::any() const noexcept
{
    return std::any_of (std::begin (plain), std::end (plain), [] (float v) { return std::isfinite (v); });
}

namespace
{
const char* const uiScaleKey = "uiScaleChoiceId";

// Set while this thread writes the processor's own values to the parameters (the timer's, and a
// restore's setting back of echoes): the change gestures of those writes are not the window's.
thread_local bool writingOwnValues = false;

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


template <size_t prefixSize>
bool startsWith (const char* text, const char (&prefix)[prefixSize], const char*& rest) noexcept
{
    constexpr auto n = prefixSize - 1;
    if (std::strncmp (text, prefix, n) != 0)
        return false;
    rest = text + n;
    return true;
}

//==============================================================================
// Restoring a state block, step by step.

// The XML of a state block whose root tag is the parameter tree's type, in any case; nullptr for
// anything else.
std::unique_ptr<juce::XmlElement> readOwnStateXml (const void* data, int sizeInBytes, const juce::Identifier& treeType)
{
    if (data == nullptr || sizeInBytes <= 0)
        return {};
    auto xml = vyk::ui::readStateXml (data, (size_t) sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (treeType.toString()))
        return {};
    return xml;
}

// The parameter entries, always under the tree's own type whatever the case of the stored tag. An
// entry whose value is not a finite number counts as missing: the parameter keeps the value it has.
juce::ValueTree restorableParameterTree (const juce::XmlElement& xml, const juce::AudioProcessorValueTreeState& parameters)
{
    juce::ValueTree tree (parameters.state.getType());
    for (auto* child : xml.getChildIterator())
        tree.appendChild (juce::ValueTree::fromXml (*child), nullptr);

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
    return tree;
}

// The processor's own values, stored as attributes of the root: per output the correction range,
// the master and the curve on the reference grid, and the UI scale. What a block lacks keeps the
// defaults (the UI scale: the one in use).
struct OwnValues
{
    float minFreq[maxOutputs], maxFreq[maxOutputs], master[maxOutputs];
    float eq[maxOutputs][maxBands] {};
    int uiScale = 1;

    // Whether a key has had its value: the first of duplicate keys counts.
    bool seenMinFreq[maxOutputs] {}, seenMaxFreq[maxOutputs] {}, seenMaster[maxOutputs] {};
    bool seenEq[maxOutputs][maxBands] {};
    bool seenUiScale = false;
};

template <typename Value>
void takeFirst (Value& slot, bool& seen, Value value) noexcept
{
    if (! seen)
    {
        slot = value;
        seen = true;
    }
}

// An output's value under `prefix` followed by the output's number.
template <size_t prefixSize>
bool takePerOutput (const char* name, const char* end, const char (&prefix)[prefixSize], float (&values)[maxOutputs],
                    bool (&seen)[maxOutputs], float value) noexcept
{
    const char* rest = nullptr;
    if (! startsWith (name, prefix, rest))
        return false;
    if (const int c = parseIndex (rest, end, maxOutputs); c >= 0)
        takeFirst (values[c], seen[c], value);
    return true;
}

// Takes a finite `value` for the own value that the key [name, end) names; other keys change nothing.
void takeOwnValue (OwnValues& own, const char* name, const char* end, double value) noexcept
{
    if (std::strcmp (name, uiScaleKey) == 0)
    {
        takeFirst (own.uiScale, own.seenUiScale, (int) juce::jlimit (-1.0e6, 1.0e6, value));
        return;
    }

    const auto narrowed = (float) juce::jlimit (-1.0e30, 1.0e30, value);
    if (takePerOutput (name, end, "minFreq_", own.minFreq, own.seenMinFreq, narrowed)
        || takePerOutput (name, end, "maxFreq_", own.maxFreq, own.seenMaxFreq, narrowed)
        || takePerOutput (name, end, "master_", own.master, own.seenMaster, narrowed))
        return;

    const char* rest = nullptr;
    if (! startsWith (name, "eq_", rest))
        return;
    const char* split = static_cast<const char*> (std::memchr (rest, '_', (size_t) (end - rest)));
    if (split == nullptr)
        return;
    const int c = parseIndex (rest, split, maxOutputs);
    const int j = parseIndex (split + 1, end, maxBands);
    if (c >= 0 && j >= 0)
        takeFirst (own.eq[c][j], own.seenEq[c][j], narrowed);
}

// The own values of a block, in one pass over the root's attributes. Values that are not finite
// count as missing.
std::unique_ptr<OwnValues> readOwnValues (const juce::XmlElement& xml, int uiScaleInUse)
{
    auto own = std::make_unique<OwnValues>(); // message thread: too large for every stack
    std::fill (std::begin (own->minFreq), std::end (own->minFreq), 20.0f);
    std::fill (std::begin (own->maxFreq), std::end (own->maxFreq), 20000.0f);
    std::fill (std::begin (own->master), std::end (own->master), 0.0f);
    own->uiScale = uiScaleInUse;

    juce::NamedValueSet properties;
    properties.setFromXmlAttributes (xml);
    for (int i = 0; i < properties.size(); ++i)
    {
        const auto nameText = properties.getName (i).toString();
        const char* name = nameText.toRawUTF8();
        const double value = (double) properties.getValueAt (i);
        if (std::isfinite (value))
            takeOwnValue (*own, name, name + nameText.getNumBytesAsUTF8(), value);
    }
    return own;
}

// Brings the own values into what the processor holds: the UI scale to 1..6 (below 2: 1), the
// ranges to 20 Hz..20 kHz on the range parameters' step, so that those controls keep matching
// them, and in order (a reversed range is the same range), masters and curve points to -15..15 dB.
void makeRestorable (OwnValues& own, const juce::RangedAudioParameter* rangeParameter) noexcept
{
    auto snapRange = [rangeParameter] (float hz) {
        hz = juce::jlimit (20.0f, 20000.0f, hz);
        return rangeParameter != nullptr ? rangeParameter->getNormalisableRange().snapToLegalValue (hz) : hz;
    };

    own.uiScale = juce::jmin (own.uiScale, 6);
    if (own.uiScale < 2)
        own.uiScale = 1;

    for (int c = 0; c < maxOutputs; ++c)
    {
        float low = snapRange (own.minFreq[c]), high = snapRange (own.maxFreq[c]);
        if (low > high)
            std::swap (low, high);
        own.minFreq[c] = low;
        own.maxFreq[c] = high;
        own.master[c] = juce::jlimit (-15.0f, 15.0f, own.master[c]);
        for (auto& point : own.eq[c])
            point = juce::jlimit (-15.0f, 15.0f, point);
    }
}
} // namespace

void KelvaneCalibratorAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = copyStateWithRestoredValuesOverEchoes();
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
    // What the timer wrote before the load began, before the block is read: reading it takes most of
    // a load's time, and a host that loads hears none of the timer's writes meanwhile.
    const auto writtenBefore = recentOwnWrites();
    auto xml = readOwnStateXml (data, sizeInBytes, parameters.state.getType());
    if (xml == nullptr)
        return;
    auto tree = restorableParameterTree (*xml, parameters);
    auto own = readOwnValues (*xml, frame.uiScaleChoiceId.load());
    makeRestorable (*own, parameters.getParameter ("minCorrectionFreq"));

    // The UI scale goes into the tree before it replaces the live one: the tree's own timer, on the
    // message thread, writes the parameters' values into the live tree under its lock, and a host may
    // restore on another thread.
    tree.setProperty (uiScaleKey, own->uiScale, nullptr);
    const auto brought = handedOverValuesOf (tree);
    beginRestore();
    stopRunForRestore();
    parameters.replaceState (tree);
    frame.uiScaleChoiceId = own->uiScale;

    // Staged for the audio thread, which takes them over at its next block; the shared values are
    // written at once too, so that a save before that block already gives them back.
    const int finest = bandsPerOctaveForChoice (5);
    for (int c = 0; c < maxOutputs; ++c)
    {
        restored.master[c] = own->master[c];
        for (int j = 0; j < maxBands; ++j)
            restored.eq[c][j] = own->eq[c][j];
        restored.bandsPerOctave[c] = finest;
        equaliser.restore (c, own->eq[c], own->master[c], finest);
        // What the editor shows follows at once, at the layout in force until the next block.
        equaliser.requestGainsFromReferenceCurve (c, layout);
    }
    restorePending.store (true, std::memory_order_release);

    // A session or preset loaded always switches the generator off.
    switchGeneratorOff();

    // The ranges are replaced at once, in the turn the restore ends in: the selected output's comes
    // into force at the next follow, a block's or the processor's timer's.
    endRestore (own->minFreq, own->maxFreq, brought, writtenBefore);

    // Where a block has brought back one of the timer's earlier writes since the parameters were
    // replaced (a host sends its blocks what it last heard), the restored value goes back now, while
    // a host that loads is still loading and hears nothing of it.
    setEchoesBackAsTheRestoreEnds();
}

KelvaneCalibratorAudioProcessor::OwnWrites::Recent KelvaneCalibratorAudioProcessor::recentOwnWrites()
{
    const auto began = now();
    takeRangeTurnOnMessageThread();
    const auto recent = ownWrites.recent (began);
    frame.giveTurnBack();
    return recent;
}

KelvaneCalibratorAudioProcessor::OwnWrites::Moment KelvaneCalibratorAudioProcessor::now() const noexcept
{
    return { juce::Time::getMillisecondCounterHiRes(), frame.blocksBegun.load() };
}

KelvaneCalibratorAudioProcessor::HandedOverValues KelvaneCalibratorAudioProcessor::handedOverValuesOf (const juce::ValueTree& tree) const
{
    // As the parameter tree takes an entry: the last of duplicates counts, a value that is missing is
    // the default, and the parameter holds it on its own step and range. A parameter without an entry
    // keeps its value, which the restore does not bring.
    HandedOverValues brought;
    for (const auto& entry : tree)
    {
        const auto id = entry.getProperty ("id").toString();
        for (int k = 0; k < handedOverCount; ++k)
        {
            if (id != handedOverIds[k])
                continue;
            if (auto* p = parameters.getParameter (id))
            {
                const float plain = entry.hasProperty ("value") ? (float) (double) entry.getProperty ("value")
                                                                 : p->convertFrom0to1 (p->getDefaultValue());
                brought.plain[k] = p->convertFrom0to1 (p->convertTo0to1 (plain));
            }
        }
    }
    brought.plain[noiseEnabledValue] = 0.0f; // switched off by the restore itself
    return brought;
}

void KelvaneCalibratorAudioProcessor::stopRunForRestore()
{
    calibration.cancelNoiseFloorMeasurement();
    calibration.requestStop();
}

void KelvaneCalibratorAudioProcessor::applyPendingRestore()
{
    for (int c = 0; c < maxOutputs; ++c)
    {
        for (int j = 0; j < maxBands; ++j)
            restoreScratch[j] = restored.eq[c][j].load();
        equaliser.restore (c, restoreScratch, restored.master[c].load(), restored.bandsPerOctave[c].load());
    }
    updateBandLayoutFromBandwidthChoice (layout.choice());
    analyser.markForRedesign();
    equaliser.markForRedesign();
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

KelvaneCalibratorAudioProcessor::HandedOverValues KelvaneCalibratorAudioProcessor::takeHandOver()
{
    HandedOverValues taken;
    const bool anyWaits = ! (pendingDestination.isEmpty() && pendingMinFreq.isEmpty() && pendingMaxFreq.isEmpty()
                             && pendingTargetOffset.isEmpty() && pendingNoiseLevel.isEmpty()
                             && pendingNoiseEnabled.isEmpty() && pendingAutoTarget.isEmpty());
    if (! anyWaits)
        return taken; // nothing to write: the turn is left to the blocks

    // In the turn at the ranges: until the range a block pushed has been written, a block's follow
    // knows that what the range parameters show is about to change; and a restore that begins once the
    // values are taken finds them among the timer's own writes. While a restore is under way the
    // slots are left as they are: whatever they hold belongs to the state it replaces.
    takeRangeTurnOnMessageThread();
    const auto restoreCount = restores.current();
    taken.count = restoreCount;
    if (! kelvane::RestoreCount::underway (restoreCount))
    {
        auto takeFloat = [&] (kelvane::CountedSlot<float>& slot, HandedOverParameter which) {
            if (float v; slot.take (restoreCount, v) && std::isfinite (v))
                taken.plain[which] = v;
        };
        auto takeSwitch = [&] (kelvane::CountedSlot<int>& slot, HandedOverParameter which) {
            if (int v; slot.take (restoreCount, v) && v >= 0)
                taken.plain[which] = which == destinationValue ? (float) v : (v != 0 ? 1.0f : 0.0f);
        };
        takeSwitch (pendingDestination, destinationValue);
        takeFloat (pendingMinFreq, minCorrectionFreqValue);
        takeFloat (pendingMaxFreq, maxCorrectionFreqValue);
        for (const auto which : { minCorrectionFreqValue, maxCorrectionFreqValue })
            if (std::isfinite (taken.plain[which]))
                taken.plain[which] = rangeEndToWrite (which, taken.plain[which]);
        takeFloat (pendingTargetOffset, targetOffsetValue);
        takeFloat (pendingNoiseLevel, noiseLevelValue);
        takeSwitch (pendingNoiseEnabled, noiseEnabledValue);
        takeSwitch (pendingAutoTarget, autoTargetValue);
        frame.writingToParameters = std::isfinite (taken.plain[minCorrectionFreqValue])
                                    || std::isfinite (taken.plain[maxCorrectionFreqValue]);
        for (int k = 0; k < handedOverCount; ++k)
            if (std::isfinite (taken.plain[k]))
                ownWrites.wrote (k, handedOverParameters[k]->convertTo0to1 (taken.plain[k]));
    }
    frame.giveTurnBack();
    return taken;
}

void KelvaneCalibratorAudioProcessor::deliverHandOver (const HandedOverValues& taken)
{
    writeToParameters (taken);
    if (frame.writingToParameters)
    {
        takeRangeTurnOnMessageThread();
        frame.writingToParameters = false;
        frame.giveTurnBack();
    }
    noteLanded (taken);
}

void KelvaneCalibratorAudioProcessor::writeToParameters (const HandedOverValues& values)
{
    const juce::ScopedValueSetter<bool> own (writingOwnValues, true);
    for (int k = 0; k < handedOverCount; ++k)
        if (std::isfinite (values.plain[k]))
            setParameterOnMessageThread (handedOverIds[k], values.plain[k]);
}

void KelvaneCalibratorAudioProcessor::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    if (writingOwnValues)
        return;
    for (int k = 0; k < handedOverCount; ++k)
        if (handedOverParameters[k]->getParameterIndex() == parameterIndex)
            ownWrites.windowGesture (k, gestureIsStarting);
}

void KelvaneCalibratorAudioProcessor::noteLanded (const HandedOverValues& written)
{
    if (! written.any())
        return;
    const auto landedAt = now();
    takeRangeTurnOnMessageThread();
    const auto restoreCount = restores.current();
    for (int k = 0; k < handedOverCount; ++k)
        if (std::isfinite (written.plain[k]))
            ownWrites.landed (k, written.count, restoreCount, landedAt);
    frame.giveTurnBack();
}

KelvaneCalibratorAudioProcessor::HandedOverValues KelvaneCalibratorAudioProcessor::echoesShown() const
{
    HandedOverValues back;
    back.count = restores.current();
    if (kelvane::RestoreCount::underway (back.count))
        return back; // the restore under way brings its own values
    for (int k = 0; k < handedOverCount; ++k)
    {
        const auto& p = *handedOverParameters[k];
        if (ownWrites.showsAnEcho (k, p.getValue()))
            back.plain[k] = p.convertFrom0to1 (ownWrites.restored (k));
    }
    return back;
}

void KelvaneCalibratorAudioProcessor::writeBackEchoes()
{
    // Written back as the timer writes what it takes from the slots: the host hears it after anything
    // of the processor's own that could come back, and the parameter's watch ends once it has landed.
    if (! ownWrites.watching())
        return; // a watch that begins now is the next turn's
    const auto turn = now();
    takeRangeTurnOnMessageThread();
    ownWrites.endIfOver (turn);
    const auto back = echoesShown();
    for (int k = 0; k < handedOverCount; ++k)
        if (std::isfinite (back.plain[k]))
            ownWrites.wrote (k, handedOverParameters[k]->convertTo0to1 (back.plain[k]));
    frame.giveTurnBack();
    deliverHandOver (back);
}

void KelvaneCalibratorAudioProcessor::setEchoesBackAsTheRestoreEnds()
{
    // None of the timer's writes: a host that loads hears nothing of it, and what the host queued may
    // still come back, so it ends no watch.
    takeRangeTurnOnMessageThread();
    const auto back = echoesShown();
    frame.giveTurnBack();
    writeToParameters (back);
}

juce::ValueTree KelvaneCalibratorAudioProcessor::copyStateWithRestoredValuesOverEchoes()
{
    if (! ownWrites.watching())
        return parameters.copyState();
    // The copy is taken, and what it took judged, in one turn: the timer may write an echo back while
    // the copy is taken, and its write's landing, which ends the watch, waits for the turn.
    const auto saved = now();
    takeRangeTurnOnMessageThread();
    auto state = parameters.copyState();
    ownWrites.endIfOver (saved);
    if (! kelvane::RestoreCount::underway (restores.current())) // else the restore brings its own values
    {
        for (int k = 0; k < handedOverCount; ++k)
        {
            auto entry = state.getChildWithProperty ("id", juce::String (handedOverIds[k]));
            const auto& p = *handedOverParameters[k];
            if (! entry.isValid() || ! ownWrites.showsAnEcho (k, p.convertTo0to1 ((float) (double) entry.getProperty ("value"))))
                continue;
            // As the parameter holds it once the timer has written it back.
            const float back = p.convertFrom0to1 (ownWrites.restored (k));
            entry.setProperty ("value", p.convertFrom0to1 (p.convertTo0to1 (back)), nullptr);
        }
    }
    frame.giveTurnBack();
    return state;
}

void KelvaneCalibratorAudioProcessor::handOverPendingValues()
{
    writeBackEchoes();
    deliverHandOver (takeHandOver());
}
