#include "Application.h"

#include "CommandLine.h"
#include "SystemLanguage.h"

#include <Backend.h>
#include <InstallerVersion.h>
#include <Panel.h>
#include <ResultCodes.h>

namespace
{
    // The folder named after "--snapshots=": relative to the working folder, "~/" for the home folder.
    juce::File snapshotFolderFrom (const juce::String& folderText)
    {
        return folderText.isEmpty() ? juce::File()
                                    : juce::File::getCurrentWorkingDirectory().getChildFile (folderText);
    }

    int snapshotExitCode (Panel& panel, const juce::String& folderText)
    {
        const auto folder = snapshotFolderFrom (folderText);

        if (folder.createDirectory().failed())
            return 1;

        return panel.savePreviews (folder) ? 0 : 1;
    }
}

Application::~Application() = default;

const juce::String Application::getApplicationVersion()
{
    return installerVersion;
}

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
            openWindow();
            setApplicationReturnValue (snapshotExitCode (*window->panel, options.snapshotFolder));
            break;

        case RunMode::interactive:
            openWindow();
            return;
    }

    quit();
}

void Application::openWindow()
{
    window = std::make_unique<Window> (languageForCode (userLanguageCode()));
}

void Application::shutdown()
{
    window.reset();
}

void Application::systemRequestedQuit()
{
    // An installation that is running is never interrupted.
    if (window != nullptr && window->panel->busy)
        return;

    quit();
}
