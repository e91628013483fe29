// GoogleTest entry point for tests that need the framework's message thread: the test's main
// thread becomes the message thread for the whole run.

#include "WindowManagerAtoms.h"
#include "XErrorHandling.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds: any report ends the test program with a failure; leaks are checked at exit,
// and a local used after its function returned (say, by a callback posted to the message thread)
// is caught. These are the defaults of every test program; the environment's *SAN_OPTIONS still
// add to them.
 #define VYK_SANITIZER_HOOK extern "C" __attribute__ ((visibility ("default"), used)) const char*
VYK_SANITIZER_HOOK __asan_default_options()
{
    return "detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1";
}
VYK_SANITIZER_HOOK __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }
VYK_SANITIZER_HOOK __lsan_default_options() { return "suppressions=" VYK_LSAN_SUPPRESSIONS; }
 #undef VYK_SANITIZER_HOOK
#endif

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    vyk::test::failTestsOnXErrors();
    vyk::test::createWindowManagerAtoms();
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    // The framework has closed its display connection, and with it read the last of its errors.
    if (const int outside = vyk::test::xErrorsOutsideTests(); outside > 0)
    {
        std::fprintf (stderr, "%d X error(s) while no test ran (see above)\n", outside);
        return 1;
    }
    return result;
}
