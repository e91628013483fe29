#include "HostHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>

#if defined(__linux__)
 #include <X11/Xlib.h>
 #include <X11/XKBlib.h>
 #include <X11/Xutil.h>
#endif

namespace vyk::host
{
namespace
{
juce::AudioPluginFormatManager& formatManager()
{
    static juce::AudioPluginFormatManager manager;
    static const bool added = [] {
        manager.addFormat (new juce::VST3PluginFormat());
        return true;
    }();
    juce::ignoreUnused (added);
    return manager;
}
} // namespace

Instance loadPlugin (const juce::String& bundlePath, double sampleRate, int blockSize)
{
    auto& manager = formatManager();
    std::error_code ec;
    const auto canonical = std::filesystem::weakly_canonical (bundlePath.toStdString(), ec);
    const juce::String path (ec ? bundlePath.toStdString() : canonical.string());
    juce::OwnedArray<juce::PluginDescription> types;
    for (auto* format : manager.getFormats())
        format->findAllTypesForFile (types, path);

    if (types.isEmpty())
    {
        ADD_FAILURE() << "no plug-in found in " << bundlePath;
        return {};
    }

    juce::String error;
    auto instance = manager.createPluginInstance (*types[0], sampleRate, blockSize, error);
    if (instance == nullptr)
        ADD_FAILURE() << "could not instantiate " << bundlePath << ": " << error;
    return instance;
}

juce::PluginDescription describePlugin (const juce::String& bundlePath)
{
    std::error_code ec;
    const auto canonical = std::filesystem::weakly_canonical (bundlePath.toStdString(), ec);
    juce::OwnedArray<juce::PluginDescription> types;
    for (auto* format : formatManager().getFormats())
        format->findAllTypesForFile (types, ec ? bundlePath : juce::String (canonical.string()));
    if (types.isEmpty())
    {
        ADD_FAILURE() << "no plug-in found in " << bundlePath;
        return {};
    }
    return *types[0];
}

int vst3UniqueIdFor (juce::uint32 w1, juce::uint32 w2, juce::uint32 w3, juce::uint32 w4)
{
    // The component ID's sixteen bytes, each word most significant byte first, hashed as the
    // framework's host does (bytes taken as signed chars).
    juce::uint32 value = 0;
    for (auto word : { w1, w2, w3, w4 })
        for (int shift = 24; shift >= 0; shift -= 8)
            value = value * 31 + (juce::uint32) (char) ((word >> shift) & 0xff);
    return (int) value;
}

void runMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        runMessageLoop (5);
    }
    return true;
}

juce::String vst3ParamIdFor (const juce::String& parameterId)
{
    auto hash = static_cast<juce::uint32> (parameterId.hashCode());
    hash &= 0x7fffffffu;
    return juce::String (hash);
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& parameterId)
{
    const auto wanted = vst3ParamIdFor (parameterId);
    for (auto* p : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            if (hosted->getParameterID() == wanted)
                return p;
    return nullptr;
}

void setParameter (juce::AudioPluginInstance& plugin, const juce::String& parameterId, float normalised)
{
    auto* p = findParameter (plugin, parameterId);
    if (p == nullptr)
    {
        ADD_FAILURE() << "no parameter " << parameterId;
        return;
    }
    p->beginChangeGesture();
    p->setValueNotifyingHost (normalised);
    p->endChangeGesture();
}

float getNormalised (juce::AudioPluginInstance& plugin, const juce::String& parameterId)
{
    auto* p = findParameter (plugin, parameterId);
    if (p == nullptr)
    {
        ADD_FAILURE() << "no parameter " << parameterId;
        return 0.0f;
    }
    return p->getValue();
}

// A main-bus channel set of n channels that the framework's VST3 layer carries unchanged between
// host and plug-in: the speakers of the first n bits of a VST3 speaker arrangement, as that layer
// names them (n = 64 uses every bit). Discrete sets do not survive that layer: a discrete set of
// 3 or more channels comes back as another arrangement (its first channel turns from the mono
// speaker into the centre), and one of 38 or more channels loses channels on the host side.
juce::AudioChannelSet vst3ChannelSet (int n)
{
    using X = juce::AudioChannelSet;
    if (n <= 0)
        return X::disabled();
    if (n == 1)
        return X::mono();
    if (n == 2)
        return X::stereo();

    static const X::ChannelType named[] = {
        X::left, X::right, X::centre, X::LFE, X::leftSurround, X::rightSurround, X::leftCentre, X::rightCentre,
        X::centreSurround, X::leftSurroundSide, X::rightSurroundSide, X::topMiddle, X::topFrontLeft,
        X::topFrontCentre, X::topFrontRight, X::topRearLeft, X::topRearCentre, X::topRearRight, X::LFE2,
        X::discreteChannel0, X::ambisonicACN0, X::ambisonicACN1, X::ambisonicACN2, X::ambisonicACN3,
        X::topSideLeft, X::topSideRight, X::leftSurroundRear, X::rightSurroundRear, X::bottomFrontLeft,
        X::bottomFrontCentre, X::bottomFrontRight, X::proximityLeft, X::proximityRight, X::bottomSideLeft,
        X::bottomSideRight, X::bottomRearLeft, X::bottomRearCentre, X::bottomRearRight, X::ambisonicACN4,
        X::ambisonicACN5, X::ambisonicACN6, X::ambisonicACN7, X::ambisonicACN8, X::ambisonicACN9,
        X::ambisonicACN10, X::ambisonicACN11, X::ambisonicACN12, X::ambisonicACN13, X::ambisonicACN14,
        X::ambisonicACN15
    };
    juce::Array<X::ChannelType> types;
    for (int bit = 0; bit < n; ++bit)
        types.add (bit < 50 ? named[bit] : (X::ChannelType) ((int) X::discreteChannel0 + 6 + (bit - 33)));
    return X::channelSetWithChannels (types);
}

juce::AudioProcessor::BusesLayout makeLayout (int inputChannels, int outputChannels, int sidechainChannels)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (vst3ChannelSet (inputChannels));
    if (sidechainChannels >= 0)
        layout.inputBuses.add (vst3ChannelSet (sidechainChannels));
    layout.outputBuses.add (vst3ChannelSet (outputChannels));
    return layout;
}

bool tryLayout (juce::AudioPluginInstance& plugin, const juce::AudioProcessor::BusesLayout& layout)
{
    // Bus counts the plug-in does not have cannot be asked for.
    if (layout.inputBuses.size() > plugin.getBusCount (true) || layout.outputBuses.size() > plugin.getBusCount (false))
        return false;

    auto full = plugin.getBusesLayout();
    for (int i = 0; i < layout.inputBuses.size(); ++i)
        full.inputBuses.getReference (i) = layout.inputBuses[i];
    for (int i = 0; i < layout.outputBuses.size(); ++i)
        full.outputBuses.getReference (i) = layout.outputBuses[i];

    if (! plugin.setBusesLayout (full))
        return false;

    // The VST3 layer may hand over another set of the same size: judge by channel counts.
    for (int i = 0; i < full.inputBuses.size(); ++i)
        if (plugin.getChannelCountOfBus (true, i) != full.inputBuses[i].size())
            return false;
    for (int i = 0; i < full.outputBuses.size(); ++i)
        if (plugin.getChannelCountOfBus (false, i) != full.outputBuses[i].size())
            return false;
    return true;
}

int totalChannels (const juce::AudioPluginInstance& plugin)
{
    return juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
}

void process (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer, int blockSize)
{
    processVarying (plugin, buffer, { blockSize });
}

void processVarying (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer,
                     const std::vector<int>& blockSizes)
{
    juce::MidiBuffer midi;
    const int channels = buffer.getNumChannels();
    int pos = 0;
    size_t which = 0;
    while (pos < buffer.getNumSamples())
    {
        const int want = juce::jmax (1, blockSizes[which++ % blockSizes.size()]);
        const int n = juce::jmin (want, buffer.getNumSamples() - pos);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, pos, n);
        plugin.processBlock (view, midi);
        midi.clear();
        pos += n;
    }
}

juce::MemoryBlock saveState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock block;
    plugin.getStateInformation (block);
    return block;
}

void restoreState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state)
{
    plugin.setStateInformation (state.getData(), (int) state.getSize());
}

juce::MemoryBlock pluginStateOf (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;
    auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (head == nullptr)
        return component;
    auto* child = head->getChildByName ("IComponent");
    if (child == nullptr || ! component.fromBase64Encoding (child->getAllSubText()))
        return {};

    // The VST3 client appends its own data behind the plug-in's block: a zero, the private data,
    // its size and the marker "JUCEPrivateData".
    const juce::String marker ("JUCEPrivateData");
    const auto markerSize = (size_t) marker.getNumBytesAsUTF8();
    auto size = component.getSize();
    if (size >= markerSize + 16
        && juce::String::fromUTF8 (static_cast<const char*> (component.getData()) + size - markerSize, (int) markerSize)
               == marker)
    {
        juce::uint64 privateSize = 0;
        std::memcpy (&privateSize, static_cast<const char*> (component.getData()) + size - markerSize - 8, 8);
        if (privateSize + markerSize + 16 <= size)
            size -= (size_t) privateSize + markerSize + 16;
    }
    return juce::MemoryBlock (component.getData(), size);
}

juce::MemoryBlock hostStateWith (const juce::MemoryBlock& pluginState)
{
    juce::XmlElement head ("VST3PluginState");
    head.createNewChildElement ("IComponent")->addTextElement (pluginState.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (head, result);
    return result;
}

void restorePluginState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& pluginState)
{
    restoreState (plugin, hostStateWith (pluginState));
}

std::unique_ptr<juce::XmlElement> xmlOfState (const juce::MemoryBlock& pluginState)
{
    return juce::AudioProcessor::getXmlFromBinary (pluginState.getData(), (int) pluginState.getSize());
}

juce::MemoryBlock stateOfXml (const juce::XmlElement& xml)
{
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (xml, result);
    return result;
}

juce::Rectangle<int> openAndCloseEditor (juce::AudioPluginInstance& plugin, int showMilliseconds,
                                         std::function<void (juce::AudioProcessorEditor&)> whileOpen)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    if (editor == nullptr)
        return {};

    juce::Rectangle<int> size;
    {
        juce::DocumentWindow window ("host", juce::Colours::black, 0, true);
        window.setUsingNativeTitleBar (false);
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
        runMessageLoop (showMilliseconds);
        size = editor->getLocalBounds();
        if (whileOpen)
            whileOpen (*editor);
        runMessageLoop (50);
        window.clearContentComponent();
        window.setVisible (false);
    }
    plugin.editorBeingDeleted (editor.get());
    editor.reset();
    runMessageLoop (50);
    return size;
}

#if defined(__linux__)
namespace
{
// Calls `visit` for every window below `top`, depth first, a window before its children.
void forEachWindowBelow (Display* display, ::Window top, const std::function<void (::Window)>& visit)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, top, &root, &parent, &children, &count) == 0)
        return;
    for (unsigned int i = 0; i < count; ++i)
    {
        visit (children[i]);
        forEachWindowBelow (display, children[i], visit);
    }
    if (children != nullptr)
        XFree (children);
}

// The title a window carries: _NET_WM_NAME where set, else WM_NAME.
juce::String titleOf (Display* display, ::Window window)
{
    juce::String title;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty (display, window, XInternAtom (display, "_NET_WM_NAME", False), 0, 1024, False,
                            XInternAtom (display, "UTF8_STRING", False), &type, &format, &items, &remaining, &data)
            == Success
        && data != nullptr && format == 8)
        title = juce::String::fromUTF8 ((const char*) data, (int) items);
    if (data != nullptr)
        XFree (data);
    if (title.isNotEmpty())
        return title;

    XTextProperty name {};
    if (XGetWMName (display, window, &name) != 0 && name.value != nullptr)
    {
        title = juce::String::fromUTF8 ((const char*) name.value, (int) name.nitems);
        XFree (name.value);
    }
    return title;
}

// The connection whose errors the search below ignores while it runs, and the handler that takes
// every other connection's meanwhile.
std::atomic<Display*> searchingDisplay { nullptr };
std::atomic<XErrorHandler> handlerBesideTheSearch { nullptr };

int ignoreErrorsOfTheSearch (Display* display, XErrorEvent* event)
{
    if (display == searchingDisplay.load())
        return 0;
    const auto handler = handlerBesideTheSearch.load();
    return handler != nullptr ? handler (display, event) : 0;
}

// One of the plug-in's own windows as the window system sees it, on a display connection of its
// own: `find` looks for it over that connection and gives 0 when there is none.
//
// Windows may come and go while the tree is searched and events are sent (the plug-in's editor is
// still being shown, its dialogs open and close): a window gone between two requests is an error
// that the search skips. The test program's own handler would report each such error (see
// XErrorHandling.h), so one that ignores the errors of this connection is in place for as long as
// this object lives. Xlib keeps one handler for the whole process, and the plug-in's copy of the
// framework may read its own connection meanwhile on its own message thread: the errors of every
// other connection still go to the program's handler. End the object's life before the message
// loop runs, so that what the plug-in does in answer to the events meets the program's handler
// alone.
class PluginWindow
{
public:
    explicit PluginWindow (const std::function<::Window (Display*)>& find) : display (XOpenDisplay (nullptr))
    {
        searchingDisplay = display;
        handlerBesideTheSearch = XSetErrorHandler (ignoreErrorsOfTheSearch);
        if (display != nullptr)
            window = find (display);
    }

    ~PluginWindow()
    {
        if (display != nullptr)
        {
            // The events have reached the server; errors of this connection arrive while ignored.
            XSync (display, False);
            XCloseDisplay (display);
        }
        XSetErrorHandler (handlerBesideTheSearch.load());
        searchingDisplay = nullptr;
    }

    bool found() const noexcept { return window != 0; }

    // Sends events of the given type to the window, as the window system delivers a user's input.
    template <typename Fill>
    void send (int type, long mask, Fill&& fill)
    {
        XEvent event {};
        fill (event);
        event.type = type;
        event.xany.display = display;
        event.xany.window = window;
        XSendEvent (display, window, True, mask, &event);
    }

    // Presses and releases the key of `keySymbol`, with Shift held where the symbol needs it.
    void pressKey (KeySym keySymbol)
    {
        const auto keyCode = XKeysymToKeycode (display, keySymbol);
        const unsigned int state = XkbKeycodeToKeysym (display, keyCode, 0, 0) == keySymbol ? 0u : (unsigned int) ShiftMask;
        for (const int type : { KeyPress, KeyRelease })
            send (type, type == KeyPress ? KeyPressMask : KeyReleaseMask, [&] (XEvent& event) {
                auto& k = event.xkey;
                k.root = DefaultRootWindow (display);
                k.keycode = keyCode;
                k.state = state;
                k.same_screen = True;
                k.time = CurrentTime;
            });
    }

    // Moves the pointer to `point` of the window and clicks the left button there.
    void click (juce::Point<int> point)
    {
        // Pointer events share their leading fields; a motion event is laid out as a button one.
        // The three go out in one burst: the window system's own crossing events, which another
        // client's windows appearing under the pointer cause at any time, would otherwise move
        // the pointer elsewhere between the motion and the press, and the press would go there.
        const auto sendPointer = [&] (int type, long mask, unsigned int state) {
            send (type, mask, [&] (XEvent& event) {
                auto& b = event.xbutton;
                b.root = DefaultRootWindow (display);
                b.x = point.x;
                b.y = point.y;
                b.state = state;
                b.button = type == MotionNotify ? 0u : (unsigned int) Button1;
                b.same_screen = True;
                b.time = CurrentTime;
            });
        };
        sendPointer (MotionNotify, PointerMotionMask, 0);
        sendPointer (ButtonPress, ButtonPressMask, 0);
        sendPointer (ButtonRelease, ButtonReleaseMask, Button1Mask);
    }

    juce::Point<int> size() const
    {
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (display, window, &attributes) == 0)
            return {};
        return { attributes.width, attributes.height };
    }

    Display* const display;
    ::Window window = 0;

    JUCE_DECLARE_NON_COPYABLE (PluginWindow)
};

// The plug-in's own editor while the host shows it: the window of `pluginEditorSize` somewhere
// below the host's window.
std::function<::Window (Display*)> editorWindowOf (juce::AudioProcessorEditor& openEditor, juce::Point<int> pluginEditorSize)
{
    return [&openEditor, pluginEditorSize] (Display* display) -> ::Window {
        auto* peer = openEditor.getPeer();
        if (peer == nullptr)
            return 0;
        ::Window found = 0;
        forEachWindowBelow (display, (::Window) (juce::pointer_sized_uint) peer->getNativeHandle(), [&] (::Window w) {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (display, w, &attributes) != 0 && attributes.width == pluginEditorSize.x
                && attributes.height == pluginEditorSize.y)
                found = w;
        });
        return found;
    };
}

// A window on the screen carrying `title`.
std::function<::Window (Display*)> shownWindowTitled (const juce::String& title)
{
    return [title] (Display* display) -> ::Window {
        ::Window found = 0;
        forEachWindowBelow (display, DefaultRootWindow (display), [&] (::Window w) {
            XWindowAttributes attributes {};
            if (found == 0 && XGetWindowAttributes (display, w, &attributes) != 0 && attributes.map_state == IsViewable
                && titleOf (display, w) == title)
                found = w;
        });
        return found;
    };
}

// Clicks at `point` of the window `find` finds; false when it finds none.
bool clickIn (const std::function<::Window (Display*)>& find, juce::Point<int> point)
{
    {
        PluginWindow target (find);
        if (! target.found())
            return false;
        target.click (point);
    }
    runMessageLoop (150);
    return true;
}

// Presses the keys `keySymbols` in turn in the window `find` finds; false when it finds none or a
// key is not on the keyboard.
bool pressKeysIn (const std::function<::Window (Display*)>& find, const std::vector<KeySym>& keySymbols)
{
    {
        PluginWindow target (find);
        const auto onTheKeyboard = [&] (KeySym keySymbol) { return XKeysymToKeycode (target.display, keySymbol) != 0; };
        if (! target.found() || keySymbols.empty() || ! std::all_of (keySymbols.begin(), keySymbols.end(), onTheKeyboard))
            return false;
        for (const auto keySymbol : keySymbols)
            target.pressKey (keySymbol);
    }
    runMessageLoop (150);
    return true;
}
} // namespace
#endif

bool clickInPluginEditor (juce::AudioProcessorEditor& openEditor, juce::Point<int> pluginEditorSize,
                          juce::Point<int> point)
{
#if defined(__linux__)
    return clickIn (editorWindowOf (openEditor, pluginEditorSize), point);
#else
    juce::ignoreUnused (openEditor, pluginEditorSize, point);
    return false;
#endif
}

bool pressKeyInPluginEditor (juce::AudioProcessorEditor& openEditor, juce::Point<int> pluginEditorSize,
                             const juce::String& keyName)
{
#if defined(__linux__)
    return pressKeysIn (editorWindowOf (openEditor, pluginEditorSize), { XStringToKeysym (keyName.toRawUTF8()) });
#else
    juce::ignoreUnused (openEditor, pluginEditorSize, keyName);
    return false;
#endif
}

bool isPluginWindowShown (const juce::String& title)
{
#if defined(__linux__)
    return PluginWindow (shownWindowTitled (title)).found();
#else
    juce::ignoreUnused (title);
    return false;
#endif
}

juce::Point<int> pluginWindowSize (const juce::String& title)
{
#if defined(__linux__)
    const PluginWindow target (shownWindowTitled (title));
    return target.found() ? target.size() : juce::Point<int>();
#else
    juce::ignoreUnused (title);
    return {};
#endif
}

bool clickInPluginWindow (const juce::String& title, juce::Point<int> point)
{
#if defined(__linux__)
    return clickIn (shownWindowTitled (title), point);
#else
    juce::ignoreUnused (title, point);
    return false;
#endif
}

bool pressKeyInPluginWindow (const juce::String& title, const juce::String& keyName)
{
#if defined(__linux__)
    return pressKeysIn (shownWindowTitled (title), { XStringToKeysym (keyName.toRawUTF8()) });
#else
    juce::ignoreUnused (title, keyName);
    return false;
#endif
}

bool typeInPluginWindow (const juce::String& title, const juce::String& text)
{
#if defined(__linux__)
    // The window system's symbols of the printable ASCII characters are their codes.
    std::vector<KeySym> keySymbols;
    for (const auto c : text)
        keySymbols.push_back (c >= 0x20 && c < 0x7f ? (KeySym) c : NoSymbol);
    return pressKeysIn (shownWindowTitled (title), keySymbols);
#else
    juce::ignoreUnused (title, text);
    return false;
#endif
}

bool makeFailingXRequest()
{
#if defined(__linux__)
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    const bool refused = XQueryTree (display, (::Window) 0x1fffffff, &root, &parent, &children, &count) == 0;
    if (children != nullptr)
        XFree (children);
    XSync (display, False);
    XCloseDisplay (display);
    return refused;
#else
    return false;
#endif
}

bool makeMismatchedDrawingInPluginEditor (juce::AudioProcessorEditor& openEditor, juce::Point<int> pluginEditorSize)
{
#if defined(__linux__)
    const auto window = PluginWindow (editorWindowOf (openEditor, pluginEditorSize)).window;
    Display* display = window != 0 ? XOpenDisplay (nullptr) : nullptr;
    if (display == nullptr)
        return false;
    // A graphics context made for a one-bit pixmap draws in that depth only; the window is deeper.
    const auto pixmap = XCreatePixmap (display, window, 1, 1, 1);
    const auto context = XCreateGC (display, pixmap, 0, nullptr);
    XFillRectangle (display, window, context, 0, 0, 1, 1);
    XSync (display, False);
    XFreeGC (display, context);
    XFreePixmap (display, pixmap);
    XCloseDisplay (display);
    return true;
#else
    juce::ignoreUnused (openEditor, pluginEditorSize);
    return false;
#endif
}

juce::Image pluginEditorPixels (juce::AudioProcessorEditor& openEditor, juce::Point<int> pluginEditorSize,
                                juce::Rectangle<int> area)
{
#if defined(__linux__)
    const PluginWindow target (editorWindowOf (openEditor, pluginEditorSize));
    if (! target.found() || area.isEmpty())
        return {};
    // Refused (BadMatch, ignored with the rest of this connection's errors) unless wholly on the screen.
    auto* shot = XGetImage (target.display, target.window, area.getX(), area.getY(), (unsigned int) area.getWidth(),
                            (unsigned int) area.getHeight(), AllPlanes, ZPixmap);
    if (shot == nullptr)
        return {};
    // A channel of a pixel value, by the image's mask for it, as 0..255.
    const auto channel = [] (unsigned long pixel, unsigned long mask) {
        if (mask == 0)
            return (juce::uint8) 0;
        while ((mask & 1) == 0)
        {
            mask >>= 1;
            pixel >>= 1;
        }
        return (juce::uint8) ((pixel & mask) * 255 / mask);
    };
    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto pixel = XGetPixel (shot, x, y);
            image.setPixelAt (x, y, juce::Colour (channel (pixel, shot->red_mask), channel (pixel, shot->green_mask),
                                                  channel (pixel, shot->blue_mask)));
        }
    XDestroyImage (shot);
    return image;
#else
    juce::ignoreUnused (openEditor, pluginEditorSize, area);
    return {};
#endif
}

void fillNoise (juce::AudioBuffer<float>& buffer, float amplitude, juce::int64 seed)
{
    juce::Random random (seed);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
}

void fillSine (juce::AudioBuffer<float>& buffer, double frequency, double sampleRate, float amplitude, int channel)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        if (channel >= 0 && c != channel)
            continue;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate));
    }
}
} // namespace vyk::host
