#include "WindowManagerAtoms.h"

#if defined(__linux__)
 #include <X11/Xlib.h>
 #include <cstdlib>
 #include <initializer_list>
 #include <unistd.h>
#endif

namespace vyk::test
{
void createWindowManagerAtoms()
{
#if defined(__linux__)
    if (std::getenv ("DISPLAY") == nullptr)
        return;
    // A server that is starting afresh (its last client just left) refuses connections for a
    // moment: try again for up to two seconds rather than leave the atoms missing.
    static Display* display = [] {
        Display* opened = nullptr;
        for (int attempt = 0; opened == nullptr && attempt < 100; ++attempt)
            if ((opened = XOpenDisplay (nullptr)) == nullptr)
                usleep (20000);
        return opened;
    }();
    if (display == nullptr)
        return;
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                              "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG", "_MOTIF_WM_HINTS" })
        XInternAtom (display, name, False);
    XSync (display, False);
#endif
}
} // namespace vyk::test
