#include "XErrorHandling.h"

#if defined(__linux__)
 #include <X11/Xlib.h>
 #include <cstdio>
#endif

namespace vyk::test
{
#if defined(__linux__)
namespace
{
int reportXError (Display* display, XErrorEvent* event)
{
    char text[128] = {};
    XGetErrorText (display, event->error_code, text, (int) sizeof (text));
    std::fprintf (stderr, "X error, carried on: %s (request %d, resource 0x%lx)\n", text, (int) event->request_code,
                  (unsigned long) event->resourceid);
    return 0;
}
} // namespace
#endif

void keepXErrorsFromEndingTheProgram()
{
#if defined(__linux__)
    XSetErrorHandler (reportXError);
#endif
}
} // namespace vyk::test
