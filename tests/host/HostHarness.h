#pragma once

// Loads a built VST3 bundle through the framework's VST3 hosting and drives it as a DAW would.
// Everything here runs on the test's main thread, which is the host's message thread.

#include <juce_audio_processors/juce_audio_processors.h>

#include "BufferChecks.h"
#include "RealTimeAudio.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vyk::host
{
using Instance = std::unique_ptr<juce::AudioPluginInstance>;

// Loads the bundle and creates a fresh instance; fails the calling test when that is impossible.
Instance loadPlugin (const juce::String& bundlePath, double sampleRate = 48000.0, int blockSize = 512);

// What a host's scan of the bundle finds (name, vendor, version, category, identifiers).
juce::PluginDescription describePlugin (const juce::String& bundlePath);

// The identifier a host derives from a VST3 component ID made of four 32-bit words.
int vst3UniqueIdFor (juce::uint32 w1, juce::uint32 w2, juce::uint32 w3, juce::uint32 w4);

// Runs the host's message loop (and with it the plug-in's host-driven callbacks) for a while.
void runMessageLoop (int milliseconds);

// Runs the host's message loop until `condition` holds or `timeoutMs` has passed; returns whether
// it held. What a plug-in reports asynchronously (latency, values handed back to the host) arrives
// through the loop after a delay that depends on the machine's load: wait for it, never guess.
bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

// The VST3 parameter ID the framework's VST3 client gives a parameter with this string ID.
juce::String vst3ParamIdFor (const juce::String& parameterId);

// The hosted parameter carrying the given string ID (by its VST3 hash), or nullptr.
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& parameterId);

// Sets a parameter as a host's automation does (normalised 0..1), with a change gesture around it.
void setParameter (juce::AudioPluginInstance& plugin, const juce::String& parameterId, float normalised);

// The current normalised (0..1) value of the parameter carrying the given string ID.
float getNormalised (juce::AudioPluginInstance& plugin, const juce::String& parameterId);

// A channel set of n channels that the framework's VST3 layer carries unchanged between host and
// plug-in (see the source for why discrete sets do not).
juce::AudioChannelSet vst3ChannelSet (int n);

// Main bus layouts (and a second input when sidechainChannels >= 0), made of vst3ChannelSet sets.
juce::AudioProcessor::BusesLayout makeLayout (int inputChannels, int outputChannels, int sidechainChannels = -1);
bool tryLayout (juce::AudioPluginInstance& plugin, const juce::AudioProcessor::BusesLayout& layout);

// Processes `buffer` in place in blocks of `blockSize` samples (the last may be shorter). The buffer
// must have as many channels as the plug-in's widest side. Calls prepareToPlay first when asked.
void process (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer, int blockSize);

// Processes with block sizes taken in turn from `blockSizes`.
void processVarying (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer,
                     const std::vector<int>& blockSizes);

int totalChannels (const juce::AudioPluginInstance& plugin);

// The host's state of a hosted VST3 instance (what a DAW keeps in its session).
juce::MemoryBlock saveState (juce::AudioPluginInstance& plugin);
void restoreState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state);

// The plug-in's own state block inside a host state (what its getStateInformation wrote), and
// a host state that carries the given bytes as the plug-in's state, as a session file would.
juce::MemoryBlock pluginStateOf (const juce::MemoryBlock& hostState);
juce::MemoryBlock hostStateWith (const juce::MemoryBlock& pluginState);

// Hands the plug-in exactly these bytes as its state, through the host.
void restorePluginState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& pluginState);

// The XML of a binary XML envelope ("VC2!"), or nullptr; and an envelope made from XML.
std::unique_ptr<juce::XmlElement> xmlOfState (const juce::MemoryBlock& pluginState);
juce::MemoryBlock stateOfXml (const juce::XmlElement& xml);

// Opens the plug-in's editor in a real desktop window, lets it paint for a while, then closes it.
// Returns the editor's size while it was open (0 x 0 when no editor could be made).
juce::Rectangle<int> openAndCloseEditor (juce::AudioPluginInstance& plugin, int showMilliseconds = 300,
                                         std::function<void (juce::AudioProcessorEditor&)> whileOpen = {});

// Clicks the left mouse button at `point` of the plug-in's own editor while the host shows it,
// delivered through the window system as a user's click is: the plug-in's window is the one of
// `pluginEditorSize` among the open editor's windows. False when no such window is found.
bool clickInPluginEditor (juce::AudioProcessorEditor& openEditor, juce::Point<int> pluginEditorSize,
                          juce::Point<int> point);

// Presses and releases a key in the plug-in's editor, delivered through the window system as a
// user's key is; `keyName` is the window system's name of the key ("Down", "Return"). The plug-in
// hands it to whatever has its keyboard focus (an open menu first). False when no window is found.
bool pressKeyInPluginEditor (juce::AudioProcessorEditor& openEditor, juce::Point<int> pluginEditorSize,
                             const juce::String& keyName);

// The plug-in's own top-level windows (a dialog, a question it asks) found through the window
// system by their title (_NET_WM_NAME, else WM_NAME): the host cannot reach the components of the
// plug-in's copy of the framework. Shown means mapped and viewable.
bool isPluginWindowShown (const juce::String& title);

// The size of the shown window titled `title` (0 x 0 when there is none), and a left click at
// `point` of it, delivered as a user's click is. False when no such window is shown.
juce::Point<int> pluginWindowSize (const juce::String& title);
bool clickInPluginWindow (const juce::String& title, juce::Point<int> point);

// Types `text` (printable ASCII; capitals with Shift held), or presses the key of the window
// system's name `keyName` ("Return", "Escape"), in the shown window titled `title`, delivered as a
// user's keys are; the plug-in hands them to whatever has its keyboard focus. False when no such
// window is shown.
bool typeInPluginWindow (const juce::String& title, const juce::String& text);
bool pressKeyInPluginWindow (const juce::String& title, const juce::String& keyName);

// Makes an X request that fails, as one about a window that vanished between two requests does:
// a query of a window no client owns, over a connection of its own. True when the server refused
// it (and the program carried on).
bool makeFailingXRequest();

// Draws in the plug-in's editor window through a graphics context of another depth, which the
// server refuses with BadMatch, as a faulty editor's request is refused: over a connection of its
// own, waiting for the server's answer, so the program's X error handler has taken the error (and
// failed the running test) when this returns. False when no window of the plug-in's editor is found.
bool makeMismatchedDrawingInPluginEditor (juce::AudioProcessorEditor& openEditor, juce::Point<int> pluginEditorSize);

// What the screen shows of `area` (in the window's coordinates) of the plug-in's own editor, as
// the window system has it: the host cannot paint the plug-in's components itself. An invalid
// image when no window is found or the area is not wholly on the screen.
juce::Image pluginEditorPixels (juce::AudioProcessorEditor& openEditor, juce::Point<int> pluginEditorSize,
                                juce::Rectangle<int> area);

using vyk::test::allFinite;

// Deterministic test signals.
void fillNoise (juce::AudioBuffer<float>& buffer, float amplitude, juce::int64 seed = 1);
void fillSine (juce::AudioBuffer<float>& buffer, double frequency, double sampleRate, float amplitude,
               int channel = -1);
// Processes blocks of noise on a thread of its own, at the pace of real time, as a host's audio
// thread does, from construction until destruction; with `bypassed`, through the host's bypass. The
// plug-in must be prepared.
class BackgroundAudio : public vyk::test::RealTimeAudio
{
public:
    explicit BackgroundAudio (juce::AudioPluginInstance& plugin, bool bypassed = false)
        : RealTimeAudio (plugin, [] (juce::AudioBuffer<float>& b, int block) { fillNoise (b, 0.5f, block + 1); }, 512,
                         48000.0, bypassed)
    {
    }
};

// What a hosted plug-in tells its host, counted from construction (or the last clear()) until
// destruction: change gestures, parameter values and "dirty" notices (state outside the parameters
// changed; through VST3, the component handler's dirty flag).
//
// The plug-in may tell them on a message thread of its own, and the host's list of listeners is not
// guarded against that: make one while the plug-in is quiet (before audio, a run or a restore), and
// clear() it where the count is to begin. The parameters' names are taken then too: asking a VST3
// plug-in for them on two threads at once races in its controller. The host reads its listeners,
// when the plug-in tells it of a parameter, under that parameter's lock: taking each parameter's
// lock once, once the listener and the names are in place, puts them before anything the plug-in
// tells later, on whatever thread.
class HostNotices : private juce::AudioProcessorListener, private juce::AudioProcessorParameter::Listener
{
public:
    explicit HostNotices (juce::AudioPluginInstance& instance) : plugin (instance)
    {
        for (auto* p : plugin.getParameters())
            names.push_back (p->getName (64).toStdString());
        plugin.addListener (this);
        for (auto* p : plugin.getParameters())
        {
            p->addListener (this);
            p->removeListener (this);
        }
    }
    ~HostNotices() override { plugin.removeListener (this); }

    int dirty() const noexcept { return dirtyNotices.load(); }

    // Every notice so far, one line each with the parameter's name; empty when there was none.
    std::string describe() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return heard;
    }

    // Forgets every notice so far.
    void clear()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        heard.clear();
        dirtyNotices = 0;
    }

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        note ("value " + std::to_string (value) + " of", index);
    }
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { note ("gesture begin on", index); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { note ("gesture end on", index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (! details.nonParameterStateChanged)
            return;
        ++dirtyNotices;
        note ("state changed", -1);
    }

    void note (const std::string& what, int parameterIndex)
    {
        std::string line = what;
        if (parameterIndex >= 0 && (size_t) parameterIndex < names.size())
            line += " " + names[(size_t) parameterIndex];
        const std::lock_guard<std::mutex> lock (mutex);
        heard += line + "\n";
    }

    juce::AudioPluginInstance& plugin;
    std::vector<std::string> names;
    std::atomic<int> dirtyNotices { 0 };
    mutable std::mutex mutex;
    std::string heard;
};
} // namespace vyk::host
