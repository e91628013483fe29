// GoogleTest entry point for tests that need the framework's message thread: the test's main
// thread becomes the message thread for the whole run.

#include "WindowManagerAtoms.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    vyk::test::createWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI juce;
    const int result = RUN_ALL_TESTS();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    return result;
}
