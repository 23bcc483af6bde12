#include "app/Application.h"

#include "app/CommandLine.h"
#include "app/SystemLanguage.h"
#include "app/TerminationSignals.h"

#include "engine/Installer.h"
#include "engine/ResultCodes.h"
#include "engine/StopRequest.h"
#include "validation/Previews.h"
#include <InstallerVersion.h>

#include <cstdio>

namespace
{
    // The folder named after "--snapshots=": relative to the working folder, "~/" for the home folder.
    juce::File snapshotFolderFrom (const juce::String& folderText)
    {
        return folderText.isEmpty() ? juce::File()
                                    : juce::File::getCurrentWorkingDirectory().getChildFile (folderText);
    }

    // The verification's findings go to standard output, one a line, and nothing else goes there.
    int printedVerification (const juce::String& commandLine)
    {
        const auto report = nativeInstaller::verifyFromArguments (commandLine);

        for (auto& finding : report.findings)
            std::fputs ((finding + "\n").toRawUTF8(), stdout);

        std::fflush (stdout);
        return report.resultCode;
    }

    int snapshotExitCode (Panel& panel, const juce::String& folderText)
    {
        const auto folder = snapshotFolderFrom (folderText);

        if (folder.createDirectory().failed())
            return 1;

        return savePreviews (panel, folder) ? 0 : 1;
    }
}

Application::Application (const juce::String& commandLineFromArguments)
    : commandLine (commandLineFromArguments)
{
}

Application::~Application() = default;

const juce::String Application::getApplicationVersion()
{
    return installerVersion;
}

void Application::initialise (const juce::String&)
{
    stopInstallationOnTerminationSignals();

    const auto options = CommandLine::parse (commandLine);

    switch (options.mode)
    {
        case RunMode::verify:
            setApplicationReturnValue (printedVerification (commandLine));
            break;

        case RunMode::silentUninstall:
            setApplicationReturnValue (nativeInstaller::uninstallFromArguments (commandLine));
            break;

        case RunMode::refusedUninstall:
            setApplicationReturnValue (nativeInstaller::resultNotAccepted);
            break;

        case RunMode::silentInstall:
            setApplicationReturnValue (nativeInstaller::installFromArguments (commandLine).resultCode);
            break;

        case RunMode::refusedSilent:
            setApplicationReturnValue (nativeInstaller::resultNotAccepted);
            break;

        case RunMode::snapshots:
            openWindow (options);
            setApplicationReturnValue (snapshotExitCode (*window->panel, options.snapshotFolder));
            break;

        case RunMode::interactive:
            openWindow (options);
            window->panel->logFile = options.logFile;
            startTimer (100);
            return;
    }

    quit();
}

void Application::openWindow (const CommandLine& options)
{
    window = std::make_unique<Window> (languageForCode (userLanguageCode()),
                                       options.update ? Wording::update : Wording::install);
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

void Application::timerCallback()
{
    if (! nativeInstaller::stopRequested() || window->panel->busy)
        return;

    stopTimer();
    setApplicationReturnValue (window->panel->page == Page::finished ? window->panel->resultCode : 0);
    quit();
}
