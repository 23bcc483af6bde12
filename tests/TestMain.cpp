// The unit tests' program: GoogleTest's runner, with JUCE's GUI side set up and none of the developer's
// XDG folders in reach.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

// The tests drive components, fonts and the message queue, so JUCE's GUI side is set up for the whole run.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // A test that makes no throwaway home of its own must not find the developer's state, caches or
    // configuration through these.
    testSupport::clearXdgVariables();

    // JUCE takes a program with an application factory for a standalone one and sets up the display as
    // it does for the installer: without that, Xlib's own error handler would end the run at the first
    // window made on a display without a window manager. The factory itself is never called.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };

    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
