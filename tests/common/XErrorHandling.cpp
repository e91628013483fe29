/*
 * Installs one Xlib error handler for the whole process, which counts every error and sorts each
 * by its code and by whether a test is running. The tests and main read the two counts later
 * through the accessors; the counts only ever grow.
 */
#include "XErrorHandling.h"

#include <atomic>

#if defined(__linux__)
 #include <gtest/gtest.h>

 #include <X11/Xlib.h>
 #include <cstdio>
 #include <string>
#endif

namespace vyk::test
{
namespace
{
// Atomic because Xlib calls the handler on whichever thread reads an error, while the counts are
// read on the test's main thread.
std::atomic<int> seen { 0 }, outsideTests { 0 };

#if defined(__linux__)
// "BadMatch (invalid parameter attributes), request 70 (X_PolyFillRectangle) minor 0, resource 0x..."
// Both texts come from Xlib's own tables: the handler makes no request.
std::string describe (Display* display, const XErrorEvent& event)
{
    char error[160] = {}, request[96] = {};
    XGetErrorText (display, event.error_code, error, (int) sizeof (error));
    const auto code = std::to_string ((int) event.request_code);
    // Given the empty default, a request code with no name in the database leaves the request text
    // empty, and the parenthesised name is then left out.
    XGetErrorDatabaseText (display, "XRequest", code.c_str(), "", request, (int) sizeof (request));
    char resource[32] = {};
    std::snprintf (resource, sizeof (resource), "0x%lx", (unsigned long) event.resourceid);
    const auto name = request[0] != 0 ? " (" + std::string (request) + ")" : std::string();
    return std::string (error) + ", request " + code + name + " minor " + std::to_string ((int) event.minor_code)
           + ", resource " + resource;
}

int reportXError (Display* display, XErrorEvent* event)
{
    ++seen;
    const auto text = describe (display, *event);
    // BadWindow still counts in seen, but it fails no test and is not counted as outside a test.
    if (event->error_code == BadWindow)
        std::fprintf (stderr, "X error, carried on: %s\n", text.c_str());
    else if (::testing::UnitTest::GetInstance()->current_test_info() != nullptr)
        ADD_FAILURE() << "X error: " << text;
    else
    {
        ++outsideTests;
        std::fprintf (stderr, "X error while no test runs: %s\n", text.c_str());
    }
    // Returning, rather than exiting as Xlib's default handler does, lets the program go on.
    return 0;
}
#endif
} // namespace

void failTestsOnXErrors()
{
#if defined(__linux__)
    XSetErrorHandler (reportXError);
#endif
}

int xErrorsOutsideTests() { return outsideTests.load(); }

int xErrorsSeen() { return seen.load(); }
} // namespace vyk::test
