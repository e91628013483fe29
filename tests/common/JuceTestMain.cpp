// GoogleTest entry point for tests that need the framework's message thread: the test's main
// thread becomes the message thread for the whole run.

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#if defined(__linux__)
 #include <X11/Xlib.h>
 #include <cstdlib>
#endif

namespace
{
#if defined(__linux__)
// A bare X server (as under xvfb-run) has no window manager, so the window-manager atoms that the
// framework only looks up do not exist yet and windows would be created with a null property.
// Create them once and keep the connection open so that the server keeps them.
void createWindowManagerAtoms()
{
    if (std::getenv ("DISPLAY") == nullptr)
        return;
    static Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                              "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG", "_MOTIF_WM_HINTS" })
        XInternAtom (display, name, False);
    XSync (display, False);
}
#endif
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
#if defined(__linux__)
    createWindowManagerAtoms();
#endif
    juce::ScopedJuceInitialiser_GUI juce;
    const int result = RUN_ALL_TESTS();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    return result;
}
