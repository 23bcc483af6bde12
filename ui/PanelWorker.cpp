#include "ui/Panel.h"

#include "engine/front/Commands.h"
#include "engine/request/FolderText.h"

#include <system_error>

namespace nativeInstaller
{
    namespace
    {
        // How often the installing page reads the installation's progress, and after how long it shows it.
        constexpr auto progressReadInterval = 100;
        constexpr auto progressBarDelay = 500.0;

        double fractionDone (const Progress& progress)
        {
            const auto total = progress.total.load();
            return total > 0 ? juce::jlimit (0.0, 1.0, (double) progress.done.load() / (double) total) : 0.0;
        }
    }

    Request installRequest (const juce::String& folder, Wording wording, const juce::String& logFile,
                            bool allowDowngrade)
    {
        Request request;
        request.mode = Mode::silentInstall;
        request.update = wording == Wording::update;
        request.licenceAccepted = true;
        request.allowDowngrade = allowDowngrade;
        request.vst3Folder = folder;
        request.logFile = logFile;
        return request;
    }

    void Panel::advance()
    {
        // One installation per panel: the thread of a finished one is joined only when the panel goes.
        if (worker.joinable() || ! chosenFolderIsUsable())
            return;

        auto request = installRequest (chosenFolder(), wording, logFile, downgradeChosen());
        request.lockPatience = lockPatience;
        auto* progressToReport = &progress;
        installedInto = *folderFromText (chosenFolder());
        runInBackground (Task::installation, [request, progressToReport] { return installFrom (request, progressToReport); });
    }

    void Panel::startRemoval()
    {
        if (worker.joinable() || ! found)
            return;

        const auto vst3Folder = found->vst3Folder;
        const auto logFileText = logFile;
        const auto patience = lockPatience;
        runInBackground (Task::removal, [vst3Folder, logFileText, patience]
                         { return removeInstallationFrom (vst3Folder, logFileText, patience); });
    }

    void Panel::runInBackground (Task taskToRun, std::function<Outcome()> run)
    {
        showInstalling (taskToRun);
        const juce::Component::SafePointer<Panel> safePanel (this);

        try
        {
            // The thread gets its own copy of what it runs and touches nothing of the panel but the progress,
            // which the panel keeps until it has joined the thread; the outcome comes back through the
            // message queue.
            worker = std::thread ([safePanel, run = std::move (run)]
            {
                const auto ended = run();

                juce::MessageManager::callAsync ([safePanel, ended]
                {
                    if (auto* panel = safePanel.getComponent())
                        panel->showResult (ended);
                });
            });
        }
        catch (const std::system_error&)
        {
            // Without a thread nothing was done: show the failure instead of staying on the installing page.
            showResult (failedOutcome (Reason::unexpected));
        }
    }

    void Panel::showInstalling (Task taskToShow)
    {
        task = taskToShow;
        page = Page::installing;
        busy = true;
        installingSince = clock();
        cancelRequested = false;
        // Read before the run: what it finds installed tells an update, a repair and a downgrade apart.
        versionBefore = task == Task::installation && installedInto ? installedVersionIn (*installedInto) : juce::String();
        // A removal does not count its steps: its bar only shows that it is running.
        progressShown = task == Task::removal ? -1.0 : 0.0;
        startTimer (progressReadInterval);
        refresh();
    }

    // The bar never moves backwards, and appears only once the installation has run for a while, so that a
    // short one looks as it always has. While another installation holds the lock, it moves without
    // counting and shows at once.
    void Panel::timerCallback()
    {
        const auto waiting = progress.waitingForAnotherInstallation.load();

        if (task == Task::installation)
            progressShown = waiting ? -1.0 : juce::jmax (progressShown, 0.0, fractionDone (progress));

        if (waiting != waitingShown)
        {
            waitingShown = waiting;
            refresh();

            // Cancel is all there is to do while the installation waits, and Escape reaches it from there.
            if (cancelIsOffered() && controls.cancelButton.isShowing())
                controls.cancelButton.grabKeyboardFocus();
        }

        if (const auto runningFor = clock() - installingSince; ! progressBarDue && runningFor >= progressBarDelay)
        {
            progressBarDue = true;
            refresh();
        }
    }

    void Panel::showResult (const Outcome& ended)
    {
        stopTimer();
        busy = false;

        // Stopped while it waited, as Cancel asked: nothing changed, and the wizard goes.
        if (cancelRequested && ended.reason == Reason::interrupted)
        {
            juce::JUCEApplicationBase::quit();
            return;
        }

        outcome = ended;

        // What a removal could not delete is named by the folder that holds it, not by a temporary name.
        if (task == Task::removal && ended.removedInPart && found)
            outcome.path = folderOfWhatIsLeft (ended.path);

        page = Page::finished;
        refresh();
    }
}
