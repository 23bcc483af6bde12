#pragma once

#include "Window.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The installer process: reads the command line once, runs the silent installation or opens the wizard,
// and answers the system's requests to quit.
class Application : public juce::JUCEApplication
{
public:
    ~Application() override;

    const juce::String getApplicationName() override    { return "SOLAR CANYON Installer"; }
    const juce::String getApplicationVersion() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

private:
    void openWindow();

    // The wizard's window, from initialise until shutdown; never built in the silent modes.
    std::unique_ptr<Window> window;
};
