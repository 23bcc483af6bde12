#pragma once

#include "ui/KeyboardNavigation.h"
#include "ui/PanelControls.h"
#include "ui/Theme.h"

#include "texts/Language.h"
#include "texts/Texts.h"

#include "engine/common/Outcome.h"
#include "engine/common/Progress.h"
#include "engine/front/Maintenance.h"
#include "engine/request/CommandLine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

// The wizard's panel: its pages, what each shows of an installation or a removal, and the request of
// the installation it starts.
namespace nativeInstaller
{
    // The wizard page the panel shows.
    enum class Page : std::int32_t
    {
        license = 0,
        folder = 1,
        installing = 2,
        finished = 3,
        maintenance = 4,      // SOLAR CANYON is already installed: update or repair it, or remove it
        confirmRemoval = 5    // what a removal takes and what it keeps
    };

    // What the installing and result pages are about.
    enum class Task
    {
        installation,
        removal
    };

    // The full path of the per-user VST3 folder, "Library/Audio/Plug-Ins/VST3" in the home folder.
    juce::String defaultFolder();

    // The request of an installation into the folder, the licence accepted: worded for an update with
    // Wording::update, logged when a log file is named, and allowed to replace a newer installed version.
    Request installRequest (const juce::String& folder, Wording wording, const juce::String& logFile,
                            bool allowDowngrade = false);

    // The installation wizard: a component of the design size (PanelGeometry.h) that holds the controls of
    // every page and derives every control from a few plain fields. Everything but the progress belongs to
    // the message thread. It can be used from the keyboard alone (KeyboardNavigation) and is read by screen
    // readers in its own language.
    class Panel : public juce::Component,
                  private juce::Timer
    {
    public:
        // Milliseconds since some fixed moment; what the installing page measures its time with.
        using Clock = std::function<double()>;

        Panel (Language language, Wording wording, Clock clock = juce::Time::getMillisecondCounterHiRes);
        ~Panel() override;

        // Re-derives the visibility, text and enablement of every control from the state, then repaints.
        // When the page has changed, the focus goes to the page's control and its title is announced.
        void refresh();

        // Puts the keyboard focus on the control a person uses next on the page shown: the accept toggle,
        // the primary button (the folder field while the folder is unusable), nothing while installing.
        void focusPageControl();

        // Words every page in the language, the licence agreement shown from its start.
        void setLanguage (Language newLanguage);
        Language getLanguage() const noexcept             { return language; }

        // An installation found is worded for an update.
        Wording getWording() const noexcept               { return wording; }

        // "/LOG=" for the installation and the removal: empty for none.
        void setLogFile (const juce::String& file)        { logFile = file; }

        // How long the panel's runs wait for another installation to end: a user's wait unless a test
        // gives a shorter one.
        void setLockPatience (juce::RelativeTime patience) { lockPatience = patience; }

        // Opens on the page for an installation that is already there, with the folder set to where it is.
        void offerMaintenance (const InstallationFound& installation);

        // Moves to the removing page and removes the installation found on a thread of its own; the result
        // page follows when the removal has ended.
        void startRemoval();

        // Moves to the installing page and installs into the chosen folder on a thread of its own; the result
        // page follows when the installation has ended. A folder that the installation would refuse
        // changes nothing.
        void advance();

        // Moves to the installing page of the task; from half a second on, the page shows the installation's
        // progress, read from getProgress() several times a second.
        void showInstalling (Task taskToShow = Task::installation);

        // Moves to the result page of the task's outcome: on a failure, the reason under the message.
        void showResult (const Outcome& outcome);

        // Shows the page as the state stands, without the steps that lead to it: the previews draw each
        // page so.
        void showPage (Page pageToShow);

        Page getPage() const noexcept                     { return page; }

        // While an installation or a removal runs, nothing quits the wizard.
        bool isBusy() const noexcept                      { return busy; }

        // Whether a run was started on a thread of its own, which is joined only when the panel goes or a
        // failed installation is left for the folder page.
        bool hasRunThread() const noexcept                { return worker.joinable(); }

        // The last run's, shown on the result page when its result code is not 0.
        const Outcome& getOutcome() const noexcept        { return outcome; }

        // Written by the installing thread, read here on a timer.
        Progress& getProgress() noexcept                  { return progress; }

        // What the bar shows: the highest fraction read so far, or -1 while it moves without counting.
        double getProgressShown() const noexcept          { return progressShown; }

        // The folder text as the user left it, without the white space around it.
        juce::String chosenFolder() const;
        bool chosenFolderIsUsable() const;

        PanelControls& getControls() noexcept             { return controls; }
        const PanelControls& getControls() const noexcept { return controls; }

        Theme& getTheme() noexcept                        { return theme; }

        // Tells a screen reader the title of each page as it appears, followed on a failure by its reason;
        // by default a spoken announcement.
        void setAnnouncer (std::function<void (const juce::String&)> announcer);

        // Shows a folder; by default in the file manager.
        void setFolderOpener (std::function<void (const juce::File&)> opener);

        void paint (juce::Graphics& g) override;
        void resized() override;

    private:
        void loadLicenseText();
        void primaryClicked();
        void runInBackground (Task taskToRun, std::function<Outcome()> run);
        void backClicked();
        void cancelClicked();
        bool cancelIsOffered() const;
        void returnToFolderPage();
        void maintenanceChosen();
        void showDetails();
        void showWhetherItMoves();
        void showWhereItWent();
        void showWhatWasKept();
        void showLinesWithPaths (const std::vector<std::pair<juce::String, juce::String>>& lines);
        void showRemovalList();
        bool downgradeChosen() const;
        TextKey titleKey() const;
        TextKey resultMessageKey() const;
        std::optional<TextKey> subtitleKey() const;
        TextKey primaryKey() const;

        // What a successful installation did to the version that was there before.
        enum class Change { installed, repaired, updated, downgraded };
        Change changeMade() const;

        // The reason line of the failure shown, for an installation or a removal, with each path as pathText
        // writes it.
        juce::String failureReason (const std::function<juce::String (const juce::String&)>& pathText = {}) const;

        // The key for how the installation found stands against the payload.
        TextKey byStanding (TextKey same, TextKey older, TextKey newer) const;
        void chooseFolder();
        void timerCallback() override;

        // The reason line as it fits the label, and whole for a screen reader when a path had to be shortened.
        void showReason (const juce::String& wholeReason);

        // Screen readers see the panel as a group of its visible controls, in reading order; what the
        // panel paints itself (backdrop, logo, header texts) is not part of it.
        std::unique_ptr<juce::ComponentTraverser> createFocusTraverser() override;
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

        Theme theme;
        Language language;
        Wording wording;
        Clock clock;
        Page page = Page::license;
        Task task = Task::installation;
        std::optional<InstallationFound> found;   // what is installed already, if anything
        std::optional<juce::File> installedInto;  // the VST3 folder of this panel's installation
        juce::String versionBefore;               // what was installed there before it ran: empty for nothing
        RemovalList removalList;                  // what the confirmed removal takes and keeps
        bool busy = false;
        Outcome outcome;
        juce::String logFile;
        juce::RelativeTime lockPatience = installationLockPatience;

        Progress progress;
        double progressShown = 0.0;
        bool progressBarDue = false;       // set once the installation has run for half a second
        bool waitingShown = false;         // the installing page says it waits for another installation
        bool cancelRequested = false;      // Cancel was pressed while the installation waited: it stops there
        double installingSince = 0.0;
        std::optional<Page> pageShown;

        PanelControls controls { progressShown };
        std::unique_ptr<juce::FileChooser> chooser;
        std::thread worker;
        std::function<void (const juce::String&)> announce;
        std::function<void (const juce::File&)> openFolder;
        KeyboardNavigation keyboard { *this };

        JUCE_DECLARE_NON_COPYABLE (Panel)
    };
}
