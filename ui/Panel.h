#pragma once

#include "ui/KeyboardNavigation.h"
#include "ui/Theme.h"
#include "ui/WrappedLabel.h"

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

// The installation wizard's panel: its pages, what they are about, and the panel that shows them.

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
nativeInstaller::Request installRequest (const juce::String& folder, Wording wording, const juce::String& logFile,
                                         bool allowDowngrade = false);

// The installation wizard: a component of the design size (PanelGeometry.h) that holds the widgets of
// every page and derives every widget from a few plain fields. All members but `progress` belong to
// the message thread; the application, the window and the snapshot mode read and drive them directly.
// It can be used from the keyboard alone (KeyboardNavigation) and is read by screen readers in its own
// language.
class Panel : public juce::Component,
              private juce::Timer
{
public:
    Panel (Language language, Wording wording);
    ~Panel() override;

    // Re-derives the visibility, text and enablement of every widget from the state, then repaints.
    // When the page has changed, the focus goes to the page's control and its title is announced.
    void refresh();

    // Puts the keyboard focus on the control a person uses next on the page shown: the accept toggle,
    // the primary button (the folder field while the folder is unusable), nothing while installing.
    void focusPageControl();

    // Puts the licence agreement of `language` into licenseEditor, scrolled to its start.
    void loadLicenseText();

    // Opens on the page for an installation that is already there, with the folder set to where it is.
    void offerMaintenance (const nativeInstaller::InstallationFound& installation);

    // Moves to the removing page and removes the installation found on a thread of its own; the result
    // page follows when the removal has ended.
    void startRemoval();

    // Moves to the installing page and installs into the chosen folder on a thread of its own; the result
    // page follows when the installation has ended. A folder that the installation would refuse
    // changes nothing.
    void advance();

    // Moves to the installing page; from half a second on, the page shows the installation's progress,
    // read from `progress` several times a second.
    void showInstalling();

    // Moves to the result page of the installation's outcome: on a failure, the reason under the message.
    void showResult (const nativeInstaller::Outcome& outcome);

    // The folder text as the user left it, without the white space around it.
    juce::String chosenFolder() const;
    bool chosenFolderIsUsable() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

    Theme theme;
    Language language;
    Wording wording;                   // an installation found is worded for an update
    Page page = Page::license;
    Task task = Task::installation;
    std::optional<nativeInstaller::InstallationFound> found;   // what is installed already, if anything
    std::optional<juce::File> installedInto;                   // the VST3 folder of this panel's installation
    juce::String versionBefore;        // what was installed there before it ran: empty for nothing
    nativeInstaller::RemovalList removalList;                  // what the confirmed removal takes and keeps
    bool busy = false;
    int resultCode = 0;
    nativeInstaller::Outcome outcome;  // the last installation's, shown when resultCode is not 0
    juce::String logFile;              // "/LOG=" for the installation: empty for none
    juce::RelativeTime lockPatience = nativeInstaller::installationLockPatience;   // how long its runs wait for another

    // Written by the installing thread, read here on a timer.
    nativeInstaller::Progress progress;
    double progressShown = 0.0;        // what the bar shows: the highest fraction read so far
    bool progressBarDue = false;       // set once the installation has run for half a second
    bool waitingShown = false;         // the installing page says it waits for another installation
    bool cancelRequested = false;      // Cancel was pressed while the installation waited: it stops there

    juce::TextEditor licenseEditor;
    juce::TextEditor folderEditor;
    juce::ToggleButton acceptToggle;
    juce::TextButton backButton;
    juce::TextButton primaryButton;
    juce::TextButton cancelButton;
    juce::TextButton browseButton;
    juce::Label titleLabel;
    juce::Label subtitleLabel;
    juce::Label folderCaption;
    WrappedLabel moveNote;             // the folder page's word that installing there moves the installation
    juce::Label statusLabel;
    WrappedLabel reasonLabel;
    juce::ProgressBar progressBar { progressShown };
    juce::Label detailsLabel;
    juce::ToggleButton installChoice;
    juce::ToggleButton removeChoice;
    juce::TextEditor removalListEditor;
    juce::Label whereLabel;            // after a success: the version and where it went, or the files kept
    juce::TextButton openFolderButton;
    std::unique_ptr<juce::FileChooser> chooser;
    std::thread worker;

    // Tells a screen reader the title of each page as it appears, followed on a failure by its reason;
    // by default a spoken announcement.
    std::function<void (const juce::String&)> announce;

    // Shows a folder in the file manager.
    std::function<void (const juce::File&)> openFolder;

private:
    void primaryClicked();
    void runInBackground (std::function<nativeInstaller::Outcome()> run);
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

    std::optional<Page> pageShown;
    double installingSince = 0.0;
    KeyboardNavigation keyboard { *this };

    JUCE_DECLARE_NON_COPYABLE (Panel)
};
