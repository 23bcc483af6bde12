#include "Application.h"

#include "CommandLine.h"

#include <Backend.h>
#include <ResultCodes.h>

void Application::initialise (const juce::String& commandLine)
{
    auto options = CommandLine::parse (commandLine);
    updateRequested = options.update;

    switch (options.mode)
    {
        case RunMode::silentInstall:
            setApplicationReturnValue (backend (commandLine));
            break;

        case RunMode::refusedSilent:
            setApplicationReturnValue (resultNotAccepted);
            break;

        case RunMode::snapshots:
        case RunMode::interactive:
            // The wizard is not built yet: these modes end at once with 0.
            break;
    }

    quit();
}

void Application::shutdown()
{
}

void Application::systemRequestedQuit()
{
    quit();
}
