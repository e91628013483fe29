#include "WindowSystemEvents.h"

#if defined(__linux__)
 // The framework's X11 window system class (its display and its handler for the display's events).
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
 #include <juce_gui_basics/juce_gui_basics.h>
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

namespace vyk::bench
{
void synchroniseWindowSystem()
{
#if defined(__linux__)
    // A connection opened from now on starts synchronous (XOpenDisplay reads this).
    _Xdebug = 1;
    if (auto* windows = juce::XWindowSystem::getInstanceWithoutCreating())
        if (auto* display = windows->getDisplay())
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            XSynchronize (display, True);
        }
#endif
}

int takeWindowSystemEvents()
{
#if defined(__linux__)
    auto* windows = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windows != nullptr ? windows->getDisplay() : nullptr;
    if (display == nullptr)
        return 0;
    int queued = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        // After the round trip, every event the server sent in answer to the requests before it is
        // in the connection's queue.
        XSync (display, False);
        queued = XEventsQueued (display, QueuedAlready);
    }
    // The framework's own handler for the display's events, as the message loop would call it when
    // the connection has something to read; it handles everything queued.
    if (queued > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (ConnectionNumber (display));
    return queued;
#else
    return 0;
#endif
}
} // namespace vyk::bench
