// An X error made on the framework's own display connection, about an editor's window, reaches the
// test program's handler when the message loop reads the connection (as a plug-in's errors are
// read in a host), and fails the running test there; a vanished window's error does not.

#include "XErrorHandling.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

// The framework's display connection, with Xlib's headers; they come after the test framework's,
// whose names they would otherwise take (None).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>

namespace vyk::test
{
namespace
{
class XErrorOfTheFramework : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (run under xvfb-run)";
        editor.setSize (240, 160);
        editor.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor.setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        ASSERT_NE (editor.getPeer(), nullptr);
    }

    // Makes `requests` on the framework's connection, as the framework makes its own, leaves the
    // answers to the message loop and runs it until the handler has taken `errors` more errors
    // (at most five seconds); gives whether it has.
    bool readInTheLoop (const std::function<void (::Display*, ::Window)>& requests, int errors)
    {
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        const auto window = (::Window) (juce::pointer_sized_uint) editor.getPeer()->getNativeHandle();
        const int before = xErrorsSeen();
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            requests (display, window);
            XFlush (display);
        }
        const auto end = juce::Time::getMillisecondCounter() + 5000;
        while (xErrorsSeen() < before + errors && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        return xErrorsSeen() >= before + errors;
    }

    juce::Component editor;
};

TEST_F (XErrorOfTheFramework, ABadMatchFailsTheTestAndAVanishedWindowDoesNot)
{
    const auto requests = [] (::Display* display, ::Window window) {
        // A window gone between two requests: BadWindow.
        const auto gone = XCreateSimpleWindow (display, window, 0, 0, 10, 10, 0, 0, 0);
        XDestroyWindow (display, gone);
        XSelectInput (display, gone, ExposureMask);
        // A drawing in the editor's window through a graphics context made for a one-bit pixmap:
        // BadMatch.
        const auto pixmap = XCreatePixmap (display, window, 1, 1, 1);
        const auto context = XCreateGC (display, pixmap, 0, nullptr);
        XFillRectangle (display, window, context, 0, 0, 1, 1);
        XFreeGC (display, context);
        XFreePixmap (display, pixmap);
    };
    bool read = false;
    const auto makeAndRead = [&] { read = readInTheLoop (requests, 2); };
    EXPECT_NONFATAL_FAILURE (makeAndRead(), "X error: BadMatch");
    EXPECT_TRUE (read) << "the message loop did not read both errors";
}
} // namespace
} // namespace vyk::test
