/*
 * Runs real installations from the Panel into a ThrowawayHome and checks both what the panel
 * reports and what is left on disk. A typical test reaches the folder page, presses the primary
 * button, which starts a run on its own thread, and then pumps messages until the finished page
 * appears. The other cases cover folders that are refused, a lock held elsewhere, a thread that
 * cannot start and a panel destroyed during a run. The last test checks the request handed to the
 * engine without running it.
 */
#include "TestSupport.h"
#include "UiTestSupport.h"

#include "engine/locks/InstallationLock.h"
#include "texts/Texts.h"
#include "ui/Panel.h"

#include <gtest/gtest.h>

using namespace nativeInstaller;

using uiTestSupport::click;
using uiTestSupport::type;

namespace
{
    class Worker : public ::testing::Test
    {
    protected:
        // Accepts the licence and moves to the folder page, as the user does.
        void reachFolderPage (Panel& panel)
        {
            // The order matters: Next is disabled until the licence is accepted, so a click on it
            // first would do nothing.
            click (panel.getControls().acceptToggle);
            click (panel.getControls().primaryButton);
            // A fatal assertion leaves only this helper, not the test that called it. It needs a
            // function returning void, so the helper cannot simply return a bool and assert as
            // well.
            ASSERT_EQ (panel.getPage(), Page::folder);
        }

        static bool waitForResult (Panel& panel)
        {
            // The test has to pump messages while it waits, as it occupies the thread that would
            // otherwise dispatch them. If the limit runs out the result is false, so callers
            // assert it before they look at the outcome.
            return uiTestSupport::pumpMessagesUntil ([&panel] { return panel.getPage() == Page::finished; }, 180000);
        }

        static juce::File vst3Executable (const juce::File& folder)
        {
            // The plug-in's executable lies deep inside the bundle, so its presence shows that the
            // bundle's contents were installed and not just its outer folder.
            return folder.getChildFile ("Solar Canyon.vst3/Contents/MacOS/Solar Canyon");
        }

        // Declared in the fixture, so it outlives the Panel of each test, and with it the run
        // whose files go into this home.
        testSupport::ThrowawayHome home;
    };
}

TEST_F (Worker, installRunsTheBackendAndShowsItsResult)
{
    Panel panel (Language::english, Wording::install);
    panel.setLockPatience (juce::RelativeTime::seconds (2));
    auto& controls = panel.getControls();
    reachFolderPage (panel);

    click (controls.primaryButton);
    // Checked straight after the click, before the test pumps any messages itself: the page, the
    // busy state and the disabled buttons have to be in place as soon as the handler returns.
    EXPECT_EQ (panel.getPage(), Page::installing);
    EXPECT_TRUE (panel.isBusy());
    EXPECT_TRUE (panel.hasRunThread());
    EXPECT_FALSE (controls.primaryButton.isEnabled());
    EXPECT_FALSE (controls.cancelButton.isEnabled());
    EXPECT_FALSE (controls.backButton.isEnabled());

    ASSERT_TRUE (waitForResult (panel));
    EXPECT_EQ (panel.getOutcome().resultCode, 0);
    EXPECT_EQ (panel.getOutcome().reason, nativeInstaller::Reason::none);
    EXPECT_FALSE (controls.reasonLabel.isVisible());
    EXPECT_FALSE (panel.isBusy());
    EXPECT_TRUE (controls.primaryButton.isEnabled());
    EXPECT_TRUE (controls.cancelButton.isEnabled());

    const auto executable = vst3Executable (home.vst3Folder());
    EXPECT_TRUE (executable.existsAsFile());
    // access() returns 0 when the file may be executed. Existence alone would not show that the
    // permission survived the extraction.
    EXPECT_EQ (access (executable.getFullPathName().toRawUTF8(), X_OK), 0);
    EXPECT_TRUE (home.temporary().findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty())
        << "the extraction folder is gone";
}

TEST_F (Worker, secondInstallAfterTheFirstHasEndedStartsNothing)
{
    Panel panel (Language::english, Wording::install);
    reachFolderPage (panel);
    click (panel.getControls().primaryButton);
    ASSERT_TRUE (waitForResult (panel));

    // The ended thread is still held, to be joined by the destructor; a second start would replace it.
    panel.advance();
    // The page, the idle state and code 0 must still be those of the first run after the extra
    // advance().
    EXPECT_EQ (panel.getPage(), Page::finished);
    EXPECT_FALSE (panel.isBusy());
    EXPECT_EQ (panel.getOutcome().resultCode, 0);
    EXPECT_TRUE (home.temporary().findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty())
        << "no second extraction";
}

TEST_F (Worker, folderIsTrimmedAndKeepsItsInnerSpaces)
{
    // Has a space in both of its last two parts, so trimming that removed inner spaces would
    // install somewhere else.
    const auto folder = home.home().getChildFile ("My Plug-Ins/VST 3");

    Panel panel (Language::french, Wording::install);
    auto& controls = panel.getControls();
    reachFolderPage (panel);
    // The field gets two spaces in front and a space and a tab behind, and the files must still
    // end up in exactly `folder`.
    type (controls.folderEditor, "  " + folder.getFullPathName() + " \t");

    click (controls.primaryButton);
    ASSERT_TRUE (waitForResult (panel));
    EXPECT_EQ (panel.getOutcome().resultCode, 0);
    EXPECT_TRUE (vst3Executable (folder).existsAsFile());
    // Rules out that the run also used the default folder or fell back on it.
    EXPECT_FALSE (home.vst3Folder().exists());
}

TEST_F (Worker, failedInstallationShowsItsCode)
{
    // A regular file where the VST3 folder's parent should be: the installation cannot place anything.
    const auto blocker = home.home().getChildFile ("blocker");
    testSupport::writeFile (blocker, "not a folder");

    Panel panel (Language::polish, Wording::install);
    auto& controls = panel.getControls();
    reachFolderPage (panel);
    // The text is an absolute path and passes the check of the folder page, so the failure comes
    // from the run itself: a folder cannot be created below a regular file.
    type (controls.folderEditor, blocker.getChildFile ("VST3").getFullPathName());

    click (controls.primaryButton);
    ASSERT_TRUE (waitForResult (panel));
    EXPECT_EQ (panel.getOutcome().resultCode, 3);
    // Which reason is reported is left open. It only has to be one, so that the label below has
    // something to show.
    EXPECT_NE (panel.getOutcome().reason, nativeInstaller::Reason::none);
    EXPECT_TRUE (controls.reasonLabel.isVisible()) << "the engine's reason is shown under the message";
    EXPECT_FALSE (panel.isBusy());
}

// Install stays disabled for every folder text that the installation would refuse, and pressing it
// anyway starts nothing.
TEST_F (Worker, folderThatWouldBeRefusedStartsNothing)
{
    const auto root = home.home().getFullPathName();

    // In turn a double quote, a tab inside the path, the control character U+0085, a step up
    // through "..", and a relative path. The tab differs from the one in the trimming test, which
    // stood at the end and was removed.
    for (auto& folder : { root + "/a\"b", root + "/a\tb", root + "/a" + juce::String::charToString (0x85) + "b",
                          root + "/missing/../VST3", juce::String ("relative/VST3") })
    {
        // A new panel for each text, so that no result depends on the text tried before.
        Panel panel (Language::english, Wording::install);
        auto& controls = panel.getControls();
        reachFolderPage (panel);
        type (controls.folderEditor, folder);

        EXPECT_FALSE (controls.primaryButton.isEnabled()) << folder;
        // Calls the handler directly and so bypasses the disabled state. The handler has to check
        // the folder itself and must not rely on the button being disabled.
        controls.primaryButton.onClick();
        EXPECT_EQ (panel.getPage(), Page::folder) << folder;
        EXPECT_FALSE (panel.hasRunThread()) << folder;
    }

    // Checked once after the loop: none of the five attempts may have created the plug-in folders
    // or extracted anything.
    EXPECT_FALSE (home.home().getChildFile ("Library").exists());
    EXPECT_TRUE (testSupport::listTree (home.temporary()).isEmpty());
}

// Another installation of the same user holds the lock for longer than a run waits, here a shorter wait
// than a user's. While it waits for the lock the installing page says so, then the failure page says why.
TEST_F (Worker, installationThatCannotGetTheLockShowsAFailure)
{
    // A zero wait either gets the lock at once or fails. The local variable lives until the end of
    // the test and is declared before the panel, so it is destroyed after the panel and its run.
    const auto otherInstallation = nativeInstaller::InstallationLock::take (juce::RelativeTime());
    ASSERT_TRUE (otherInstallation.succeeded());

    Panel panel (Language::english, Wording::install);
    auto& controls = panel.getControls();
    reachFolderPage (panel);
    click (controls.primaryButton);

    const auto waitingText = text (TextKey::statusWaitingForAnotherInstallation, Language::english);
    // The waiting text has to be caught while the run is still waiting, so this comes before
    // waitForResult(), which would pump on to the failure page.
    EXPECT_TRUE (uiTestSupport::pumpMessagesUntil ([&] { return controls.statusLabel.getText() == waitingText; }, 5000));
    EXPECT_EQ (panel.getPage(), Page::installing);

    ASSERT_TRUE (waitForResult (panel));
    EXPECT_EQ (panel.getOutcome().reason, nativeInstaller::Reason::anotherInstallationRunning);
    EXPECT_EQ (panel.getOutcome().resultCode, 3);
    // A run that never got the lock must leave no trace, neither in the plug-in folder nor in the
    // temporary one.
    EXPECT_FALSE (home.home().getChildFile ("Library").exists());
    EXPECT_TRUE (testSupport::listTree (home.temporary()).isEmpty());
}

TEST_F (Worker, threadThatCannotStartShowsAFailure)
{
    Panel panel (Language::english, Wording::install);
    auto& controls = panel.getControls();
    reachFolderPage (panel);

    {
        // Threads are refused only for the click. The scope ends before the checks, so the rest of
        // the test runs normally.
        testSupport::ThreadsRefused refused;
        click (controls.primaryButton);
    }

    // Checked without waitForResult(): there is no thread that could report later, so the click
    // itself has to lead to the finished page.
    EXPECT_EQ (panel.getPage(), Page::finished);
    EXPECT_FALSE (panel.isBusy());
    EXPECT_EQ (panel.getOutcome().resultCode, 3);
    EXPECT_EQ (panel.getOutcome().reason, nativeInstaller::Reason::unexpected);
    EXPECT_FALSE (panel.hasRunThread());
    EXPECT_TRUE (controls.primaryButton.isEnabled());
    EXPECT_FALSE (home.vst3Folder().exists());
}

TEST_F (Worker, resultAfterThePanelIsGoneIsDropped)
{
    {
        Panel panel (Language::english, Wording::install);
        reachFolderPage (panel);
        click (panel.getControls().primaryButton);
        // Fatal, because without a run in progress the end of the scope would prove nothing.
        ASSERT_TRUE (panel.isBusy());
    }   // the destructor waits for the installation

    // Dispatches whatever the run posted before the panel was destroyed. Such a message must not
    // touch the panel any more, and the installed file shows that the run was completed rather
    // than cut off.
    uiTestSupport::pumpMessages();
    EXPECT_TRUE (vst3Executable (home.vst3Folder()).existsAsFile());
}

// The wizard hands the engine its request as it is: the folder and the log file whole, whatever they
// hold, never a text to be split again.
TEST (InstallRequest, holdsTheFolderAndTheLogWhole)
{
    struct Case { bool update; const char* folder; const char* logFile; };

    // The last row has a folder and a log path that contain words in the form of command line
    // switches. They must arrive unchanged and must not set any other field of the request.
    const Case cases[] {
        { false, "/Users/a/Library/Audio/Plug-Ins/VST3", "" },
        { true,  "/Users/a/Library/Audio/Plug-Ins/VST3", "" },
        { false, "/Volumes/My Disk/VST 3",               "" },
        { false, "~/VST3",                               "" },
        { false, "/a/VST3",                              "/tmp/install.log" },
        { true,  "/a/VST3",                              "/Users/me/My Logs/i.txt" },
        { false, "/a/ACCEPTLICENSE x /LOG=/b",           "/c/d /S" },
    };

    for (auto& c : cases)
    {
        const auto request = installRequest (c.folder, c.update ? Wording::update : Wording::install, c.logFile);
        EXPECT_EQ (request.mode, nativeInstaller::Mode::silentInstall) << c.folder;
        EXPECT_TRUE (request.licenceAccepted) << c.folder;
        EXPECT_EQ (request.update, c.update) << c.folder;
        // A missing folder compares as an empty string, and as no row has an empty folder, it
        // fails the check instead of being dereferenced.
        EXPECT_EQ (request.vst3Folder.value_or (juce::String()), juce::String (c.folder));
        EXPECT_EQ (request.logFile, juce::String (c.logFile));
        EXPECT_TRUE (request.notUnderstood.isEmpty()) << c.folder;
    }
}
