#include "TestSupport.h"
#include "UiTestSupport.h"

#include "engine/locks/InstallationLock.h"
#include "texts/Texts.h"
#include "ui/Panel.h"

#include <gtest/gtest.h>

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
            click (panel.acceptToggle);
            click (panel.primaryButton);
            ASSERT_EQ (panel.page, Page::folder);
        }

        static bool waitForResult (Panel& panel)
        {
            return uiTestSupport::pumpMessagesUntil ([&panel] { return panel.page == Page::finished; }, 180000);
        }

        static juce::File vst3Executable (const juce::File& folder)
        {
            return folder.getChildFile ("Solar Canyon.vst3/Contents/MacOS/Solar Canyon");
        }

        testSupport::ThrowawayHome home;
    };
}

TEST_F (Worker, installRunsTheBackendAndShowsItsResult)
{
    Panel panel (English, Wording::install);
    reachFolderPage (panel);

    click (panel.primaryButton);
    EXPECT_EQ (panel.page, Page::installing);
    EXPECT_TRUE (panel.busy);
    EXPECT_TRUE (panel.worker.joinable());
    EXPECT_FALSE (panel.primaryButton.isEnabled());
    EXPECT_FALSE (panel.cancelButton.isEnabled());
    EXPECT_FALSE (panel.backButton.isEnabled());

    ASSERT_TRUE (waitForResult (panel));
    EXPECT_EQ (panel.resultCode, 0);
    EXPECT_EQ (panel.outcome.reason, nativeInstaller::Reason::none);
    EXPECT_FALSE (panel.reasonLabel.isVisible());
    EXPECT_FALSE (panel.busy);
    EXPECT_TRUE (panel.primaryButton.isEnabled());
    EXPECT_TRUE (panel.cancelButton.isEnabled());

    const auto executable = vst3Executable (home.vst3Folder());
    EXPECT_TRUE (executable.existsAsFile());
    EXPECT_EQ (access (executable.getFullPathName().toRawUTF8(), X_OK), 0);
    EXPECT_TRUE (home.temporary().findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty())
        << "the extraction folder is gone";
}

TEST_F (Worker, secondInstallAfterTheFirstHasEndedStartsNothing)
{
    Panel panel (English, Wording::install);
    reachFolderPage (panel);
    click (panel.primaryButton);
    ASSERT_TRUE (waitForResult (panel));

    // The ended thread is still held, to be joined by the destructor; a second start would replace it.
    panel.advance();
    EXPECT_EQ (panel.page, Page::finished);
    EXPECT_FALSE (panel.busy);
    EXPECT_EQ (panel.resultCode, 0);
    EXPECT_TRUE (home.temporary().findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty())
        << "no second extraction";
}

TEST_F (Worker, folderIsTrimmedAndKeepsItsInnerSpaces)
{
    const auto folder = home.home().getChildFile ("My Plug-Ins/VST 3");

    Panel panel (French, Wording::install);
    reachFolderPage (panel);
    type (panel.folderEditor, "  " + folder.getFullPathName() + " \t");

    click (panel.primaryButton);
    ASSERT_TRUE (waitForResult (panel));
    EXPECT_EQ (panel.resultCode, 0);
    EXPECT_TRUE (vst3Executable (folder).existsAsFile());
    EXPECT_FALSE (home.vst3Folder().exists());
}

TEST_F (Worker, failedInstallationShowsItsCode)
{
    // A regular file where the VST3 folder's parent should be: the installation cannot place anything.
    const auto blocker = home.home().getChildFile ("blocker");
    testSupport::writeFile (blocker, "not a folder");

    Panel panel (Polish, Wording::install);
    reachFolderPage (panel);
    type (panel.folderEditor, blocker.getChildFile ("VST3").getFullPathName());

    click (panel.primaryButton);
    ASSERT_TRUE (waitForResult (panel));
    EXPECT_EQ (panel.resultCode, 3);
    EXPECT_NE (panel.outcome.reason, nativeInstaller::Reason::none);
    EXPECT_TRUE (panel.reasonLabel.isVisible()) << "the engine's reason is shown under the message";
    EXPECT_FALSE (panel.busy);
}

// Install stays disabled for every folder text that the installation would refuse, and pressing it
// anyway starts nothing.
TEST_F (Worker, folderThatWouldBeRefusedStartsNothing)
{
    const auto root = home.home().getFullPathName();

    for (auto& folder : { root + "/a\"b", root + "/a\tb", root + "/a" + juce::String::charToString (0x85) + "b",
                          root + "/missing/../VST3", juce::String ("relative/VST3") })
    {
        Panel panel (English, Wording::install);
        reachFolderPage (panel);
        type (panel.folderEditor, folder);

        EXPECT_FALSE (panel.primaryButton.isEnabled()) << folder;
        panel.primaryButton.onClick();
        EXPECT_EQ (panel.page, Page::folder) << folder;
        EXPECT_FALSE (panel.worker.joinable()) << folder;
    }

    EXPECT_FALSE (home.home().getChildFile ("Library").exists());
    EXPECT_TRUE (testSupport::listTree (home.temporary()).isEmpty());
}

// Another installation of the same user holds the lock for longer than a run waits, here a shorter wait
// than a user's. While it waits for the lock the installing page says so, then the failure page says why.
TEST_F (Worker, installationThatCannotGetTheLockShowsAFailure)
{
    const nativeInstaller::InstallationLock otherInstallation { juce::RelativeTime() };
    ASSERT_TRUE (otherInstallation.isHeld());

    Panel panel (English, Wording::install);
    panel.lockPatience = juce::RelativeTime::seconds (2);
    reachFolderPage (panel);
    click (panel.primaryButton);

    const auto waitingText = text (TextKey::statusWaitingForAnotherInstallation, English);
    EXPECT_TRUE (uiTestSupport::pumpMessagesUntil ([&] { return panel.statusLabel.getText() == waitingText; }, 5000));
    EXPECT_EQ (panel.page, Page::installing);

    ASSERT_TRUE (waitForResult (panel));
    EXPECT_EQ (panel.outcome.reason, nativeInstaller::Reason::anotherInstallationRunning);
    EXPECT_EQ (panel.resultCode, 3);
    EXPECT_FALSE (home.home().getChildFile ("Library").exists());
    EXPECT_TRUE (testSupport::listTree (home.temporary()).isEmpty());
}

TEST_F (Worker, threadThatCannotStartShowsAFailure)
{
    Panel panel (English, Wording::install);
    reachFolderPage (panel);

    {
        testSupport::ThreadsRefused refused;
        click (panel.primaryButton);
    }

    EXPECT_EQ (panel.page, Page::finished);
    EXPECT_FALSE (panel.busy);
    EXPECT_EQ (panel.resultCode, 3);
    EXPECT_EQ (panel.outcome.reason, nativeInstaller::Reason::unexpected);
    EXPECT_FALSE (panel.worker.joinable());
    EXPECT_TRUE (panel.primaryButton.isEnabled());
    EXPECT_FALSE (home.vst3Folder().exists());
}

TEST_F (Worker, resultAfterThePanelIsGoneIsDropped)
{
    {
        Panel panel (English, Wording::install);
        reachFolderPage (panel);
        click (panel.primaryButton);
        ASSERT_TRUE (panel.busy);
    }   // the destructor waits for the installation

    uiTestSupport::pumpMessages();
    EXPECT_TRUE (vst3Executable (home.vst3Folder()).existsAsFile());
}

// The wizard hands the engine its request as it is: the folder and the log file whole, whatever they
// hold, never a text to be split again.
TEST (InstallRequest, holdsTheFolderAndTheLogWhole)
{
    struct Case { bool update; const char* folder; const char* logFile; };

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
        EXPECT_EQ (request.vst3Folder.value_or (juce::String()), juce::String (c.folder));
        EXPECT_EQ (request.logFile, juce::String (c.logFile));
        EXPECT_TRUE (request.notUnderstood.isEmpty()) << c.folder;
    }
}
