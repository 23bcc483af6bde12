#include "app/Application.h"

#include "app/SystemLanguage.h"
#include "app/TerminationSignals.h"

#include "engine/common/PathText.h"
#include "engine/common/StopRequest.h"
#include "engine/front/Maintenance.h"
#include "ui/ReasonLine.h"
#include "validation/Previews.h"
#include <InstallerVersion.h>

#include <cstdio>

namespace nativeInstaller
{
    namespace
    {
        bool runsWithoutWindow (Mode mode)
        {
            return mode != Mode::snapshots && mode != Mode::interactive;
        }

        // Where no display can be reached (over ssh, in a container) the framework opens no window: without
        // one, JUCE knows of no display at all.
        bool displayIsAvailable()
        {
            return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
        }

        void print (const juce::String& line, FILE* stream)
        {
            std::fputs ((line + "\n").toRawUTF8(), stream);
            std::fflush (stream);
        }

        // The folder named after "--snapshots=": relative to the working folder, "~/" for the home folder.
        juce::File snapshotFolderFrom (const juce::String& folderText)
        {
            return folderText.isEmpty() ? juce::File()
                                        : juce::File::getCurrentWorkingDirectory().getChildFile (folderText);
        }

        // A command line's text in a line of standard error is written as a path is, so that it stays one
        // line and names its bytes.
        Outcome withTextEscaped (Outcome outcome)
        {
            outcome.text = escapedPathOf (outcome.text);
            return outcome;
        }

        // A removal's line names what it could not delete by the folder a user finds it in, never by a
        // temporary name; the log keeps the entry itself.
        Outcome withWhatIsLeftByItsFolder (Outcome outcome)
        {
            if (outcome.removedInPart)
                outcome.path = folderOfWhatIsLeft (outcome.path);

            return outcome;
        }

        int snapshotExitCode (Panel& panel, const juce::String& folderText)
        {
            const auto folder = snapshotFolderFrom (folderText);

            if (folder.createDirectory().failed())
                return 1;

            return savePreviews (panel, folder) ? 0 : 1;
        }
    }

    Application::Application (const juce::StringArray& processArguments)
        : arguments (processArguments)
    {
    }

    Application::~Application() = default;

    const juce::String Application::getApplicationVersion()
    {
        return installerVersion;
    }

    void Application::initialise (const juce::String&)
    {
        // Again: the framework's start-up has put a handler of its own on SIGINT.
        stopInstallationOnTerminationSignals();

        const auto request = readArguments (arguments);

        // Without a display the wizard and the snapshots are refused as a silent mode is, with their log.
        if (runsWithoutWindow (request.mode) || ! displayIsAvailable())
            return finish (runSilentMode (request), request.mode);

        openWindow (request);

        if (request.mode == Mode::snapshots)
        {
            setApplicationReturnValue (snapshotExitCode (*window->panel, request.snapshotFolder));
            quit();
            return;
        }

        window->panel->setLogFile (request.logFile);

        // "/UPDATE" asks for the update pages as they are; otherwise an installation that is there already
        // opens its own page.
        if (! request.update)
            if (const auto installation = findInstallation())
                window->panel->offerMaintenance (*installation);

        startTimer (100);
    }

    void Application::finish (const Outcome& outcome, Mode mode)
    {
        for (auto& finding : outcome.findings)
            print (finding, stdout);

        if (outcome.report.isNotEmpty())
            print (outcome.report, stdout);

        const auto language = languageForCode (userLanguageCode());

        if (mode == Mode::snapshots && outcome.reason == Reason::noDisplay)
            print (text (TextKey::reasonNoDisplayForPreviews, language), stderr);
        else if (outcome.reason != Reason::none && mode == Mode::silentUninstall)
            print (removalReasonLine (withWhatIsLeftByItsFolder (withTextEscaped (outcome)), language, escapedPathOf), stderr);
        else if (outcome.reason != Reason::none)
            print (reasonLine (withTextEscaped (outcome), language, escapedPathOf), stderr);

        setApplicationReturnValue (outcome.resultCode);
        quit();
    }

    void Application::openWindow (const Request& request)
    {
        window = std::make_unique<Window> (languageForCode (userLanguageCode()),
                                           request.update ? Wording::update : Wording::install);
    }

    void Application::shutdown()
    {
        window.reset();
    }

    void Application::systemRequestedQuit()
    {
        // An installation that is running is never interrupted.
        if (window != nullptr && window->panel->isBusy())
            return;

        quit();
    }

    void Application::timerCallback()
    {
        if (! stopRequested() || window->panel->isBusy())
            return;

        stopTimer();
        setApplicationReturnValue (window->panel->getPage() == Page::finished ? window->panel->getOutcome().resultCode : 0);
        quit();
    }
}
