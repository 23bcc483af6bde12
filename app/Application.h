#pragma once

#include "app/Window.h"

#include "engine/front/Commands.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace nativeInstaller
{
    // The installer process: reads the command line once, runs a silent mode (installation, verification,
    // removal) or opens the wizard, and answers the system's requests to quit and the termination signals.
    class Application : public juce::JUCEApplication,
                        private juce::Timer
    {
    public:
        // The process's arguments as argumentsOf took them.
        explicit Application (const juce::StringArray& processArguments);
        ~Application() override;

        const juce::String getApplicationName() override    { return "SOLAR CANYON Installer"; }
        const juce::String getApplicationVersion() override;

        // The framework's own text of the command line is not used: it joins the arguments into one text,
        // which can no longer be split back into them, and drops bytes that are not UTF-8.
        void initialise (const juce::String& frameworkCommandLine) override;
        void shutdown() override;
        void systemRequestedQuit() override;

    private:
        void openWindow (const Request& request);

        // Ends a mode that runs without the event loop: its findings on standard output, its reason on
        // standard error, its result code as the exit code.
        void finish (const Outcome& outcome, Mode mode);

        // In the wizard: once a termination signal has come and no installation is running, quits with the
        // result of the installation that ran, if one did.
        void timerCallback() override;

        const juce::StringArray arguments;

        // The wizard's window, from initialise until shutdown; never built in the silent modes.
        std::unique_ptr<Window> window;
    };
}
