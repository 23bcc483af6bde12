#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The installer process: reads the command line once, runs the silent installation or opens the wizard,
// and answers the system's requests to quit.
class Application : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override    { return "SOLAR CANYON Installer"; }
    const juce::String getApplicationVersion() override { return "1.0.8"; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;
};
