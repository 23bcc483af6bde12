#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

// The tests drive components, fonts and the message queue, so JUCE's GUI side is set up for the whole run.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
