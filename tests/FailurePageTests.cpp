/*
 * Puts a Panel through installing to a finished page and checks what it says about a failure, once
 * per language. Three of the tests pass outcomes built by failure(), or plain ones, to show(), so
 * nothing is installed. They compare the labels with the program's own text() and reasonLine(),
 * and the announcements with what a screen reader should get. The last test clicks through a real
 * installation inside a throwaway home, makes it fail, goes back and installs again.
 */
#include "TestSupport.h"
#include "UiTestSupport.h"

#include "texts/Texts.h"
#include "ui/Panel.h"
#include "ui/ReasonLine.h"

#include <gtest/gtest.h>

using namespace nativeInstaller;

namespace
{
    using nativeInstaller::Outcome;
    using nativeInstaller::Reason;
    using uiTestSupport::click;

    // Built from its code point, so the comparison does not depend on how the compiler reads this
    // source file's encoding.
    const juce::String ellipsis = juce::String::charToString (0x2026);

    // A folder far longer than a line of the page.
    const juce::String longFolder = "/Volumes/Backup Drive/Users/me/Music/Production/Plug-Ins/Third Party/"
                                    "Mastering/Restoration and Repair/Archive 2026/VST3";

    // Every reason gets the same path and byte counts, including those whose line uses neither, so
    // a test can also show that a reason leaves them out. The bytes needed exceed the bytes free,
    // 31000000 against 12000000, as a shortage of space requires.
    Outcome failure (Reason reason, const juce::String& path)
    {
        Outcome outcome;
        outcome.resultCode = 3;
        outcome.reason = reason;
        outcome.path = juce::File (path);
        outcome.bytesNeeded = 31000000;
        outcome.bytesFree = 12000000;

        // A rollback that could not finish names where each item is, in lists of their own.
        if (reason == Reason::previousVersionKeptAside)
            outcome.keptAside.add (outcome.path);

        if (reason == Reason::newVersionLeftInPlace)
            outcome.leftInPlace.add (outcome.path);

        return outcome;
    }

    // Walked with a short path by the first test, which expects the whole line on the page. The
    // long-path test keeps a list of its own, since it needs reasons whose line holds the path.
    const Reason failures[] { Reason::notEnoughSpace, Reason::folderNotWritable, Reason::notAFolder, Reason::driveMissing,
                              Reason::linkLeadsNowhere, Reason::driveFailed, Reason::noRoomForFiles,
                              Reason::anotherInstallationRunning, Reason::notYourHome, Reason::installerDamaged, Reason::interrupted,
                              Reason::checkInterrupted, Reason::previousVersionKeptAside, Reason::unexpected };

    // The label's text wrapped over its width fits its height, with no word wider than a line, so that it
    // is drawn whole and at full size.
    void expectReadable (const WrappedLabel& label, const juce::String& where)
    {
        // The border takes room from the text, so height and width are both compared with what is
        // left inside it.
        const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds()).toFloat();
        EXPECT_LE (label.paragraphHeight(), area.getHeight()) << where;

        // The height alone would not reveal a word too wide for its line. The text is split at
        // white space, so a path counts as several words when its folder names hold spaces.
        for (auto& word : juce::StringArray::fromTokens (label.getText(), false))
            EXPECT_LE (label.getFont().getStringWidthFloat (word), area.getWidth()) << where << ": " << word;
    }

    class FailurePage : public ::testing::TestWithParam<Language>
    {
    protected:
        // The tests call this repeatedly on one panel, so each outcome arrives from the installing
        // page, as it does after a run, and not on top of the previous result.
        void show (const Outcome& outcome)
        {
            panel.showInstalling();
            panel.showResult (outcome);
        }

        // Members are built in this order: the language must be set before the panel that takes
        // it, and the throwaway home must stand before the panel exists and outlast it.
        const Language language = GetParam();
        testSupport::ThrowawayHome home;
        Panel panel { language, Wording::install };
        PanelControls& controls = panel.getControls();
        juce::StringArray announced;
    };
}

// The title and the message stay; the reason follows them, in the page's language, and is read with the
// page's title.
TEST_P (FailurePage, reasonFollowsTheMessage)
{
    // Each announcement is added to the list, and the checks below read only the newest one.
    panel.setAnnouncer ([this] (const juce::String& announcement) { announced.add (announcement); });

    for (auto reason : failures)
    {
        const auto outcome = failure (reason, "/Users/me/VST3");
        show (outcome);
        const auto where = "reason " + juce::String ((int) reason);

        EXPECT_EQ (controls.titleLabel.getText(), text (TextKey::titleNotCompleted, language)) << where;
        EXPECT_EQ (controls.statusLabel.getText(), text (TextKey::messageNotConfirmed, language)) << where;
        ASSERT_TRUE (controls.reasonLabel.isVisible()) << where;
        EXPECT_EQ (controls.reasonLabel.getText(), reasonLine (outcome, language)) << where;
        EXPECT_EQ (controls.reasonLabel.getDescription(), "") << where << ": nothing shortened, nothing to add";
        EXPECT_GT (controls.reasonLabel.getY(), controls.statusLabel.getY()) << where;
        // With nothing announced the index is -1, for which juce::StringArray yields an empty
        // string, so the check fails without reading out of bounds.
        EXPECT_EQ (announced[announced.size() - 1], text (TextKey::titleNotCompleted, language) + ". " + reasonLine (outcome, language))
            << where;
        expectReadable (controls.reasonLabel, where);
    }
}

// A path too long for a line loses its middle on the page; a screen reader gets the whole line.
TEST_P (FailurePage, longPathIsShortenedInTheMiddle)
{
    panel.setAnnouncer ([this] (const juce::String& announcement) { announced.add (announcement); });

    for (auto reason : { Reason::notEnoughSpace, Reason::folderNotWritable, Reason::notAFolder, Reason::driveMissing,
                         Reason::notYourHome, Reason::linkLeadsNowhere, Reason::driveFailed, Reason::noRoomForFiles,
                         Reason::previousVersionKeptAside, Reason::newVersionLeftInPlace, Reason::newerVersionInstalled,
                         Reason::fileUnreadable })
    {
        const auto outcome = failure (reason, longFolder);
        show (outcome);
        const auto where = "reason " + juce::String ((int) reason);
        const auto shown = controls.reasonLabel.getText();

        // The path is found by its first and last folders, which must both survive the shortening.
        // "/VST3" occurs only at the end of the long folder.
        const auto start = shown.indexOf ("/Volumes/");
        const auto end = shown.indexOf ("/VST3");
        ASSERT_TRUE (start >= 0 && end > start) << where << ": " << shown;
        // The 5 is the length of "/VST3", so the cut ends just after the path and leaves out the
        // words that follow it.
        const auto path = shown.substring (start, end + 5);

        EXPECT_TRUE (path.startsWith ("/Volumes/Backup Drive/Users/me/")) << where << ": " << path;
        // Slashes on both sides mean that whole folder names were dropped and none was cut in two.
        EXPECT_TRUE (path.contains ("/" + ellipsis + "/")) << where << ": " << path;
        EXPECT_LT (path.length(), longFolder.length()) << where;
        EXPECT_LE (controls.reasonLabel.getFont().getStringWidthFloat (path),
                   (float) controls.reasonLabel.getBorderSize().subtractedFrom (controls.reasonLabel.getLocalBounds()).getWidth())
            << where << ": the path fits on a line of its own";
        // The description holds the full line only when the label shows less than that; the first
        // test expects it empty.
        EXPECT_EQ (controls.reasonLabel.getDescription(), reasonLine (outcome, language)) << where;
        EXPECT_TRUE (announced[announced.size() - 1].contains (longFolder)) << where;
        expectReadable (controls.reasonLabel, where);
    }
}

// Reasons without a path are never shortened, and a success or an outcome without a reason shows none.
TEST_P (FailurePage, noReasonNoLine)
{
    // The outcome does carry the long path, yet the label must equal the bare text.
    show (failure (Reason::installerDamaged, longFolder));
    EXPECT_EQ (controls.reasonLabel.getText(), text (TextKey::reasonInstallerDamaged, language));

    // A default outcome counts as a success, so the reason line left by the previous call must go
    // away.
    show (Outcome());
    EXPECT_FALSE (controls.reasonLabel.isVisible());
    EXPECT_EQ (controls.titleLabel.getText(), text (TextKey::titleInstallDone, language));

    // A failing code with the default reason still gets the failure title, only without a line to
    // explain it.
    Outcome codeAlone;
    codeAlone.resultCode = 3;
    show (codeAlone);
    EXPECT_FALSE (controls.reasonLabel.isVisible());
    EXPECT_EQ (controls.titleLabel.getText(), text (TextKey::titleNotCompleted, language));
}

// After a failed installation, Back leads to the folder page as the user left it, the licence still
// accepted, and once the reason's advice is followed, Install makes a second installation that succeeds.
TEST_P (FailurePage, backLeadsToTheFolderPageForASecondInstallation)
{
    // A file at the chosen path makes the first installation fail with notAFolder.
    const auto folder = home.home().getChildFile ("Plug-ins");
    ASSERT_TRUE (folder.replaceWithText ("a file where the folder should be"));
    const auto waitForResult = [this] { return uiTestSupport::pumpMessagesUntil ([this] { return panel.getPage() == Page::finished; }, 180000); };

    click (controls.acceptToggle);
    click (controls.primaryButton);
    // The blanks around the path must not become part of the folder, yet the editor must still
    // show them after Back.
    const auto typed = "  " + folder.getFullPathName() + " ";
    uiTestSupport::type (controls.folderEditor, typed);
    click (controls.primaryButton);
    ASSERT_TRUE (waitForResult());
    ASSERT_EQ (panel.getOutcome().reason, Reason::notAFolder);
    EXPECT_EQ (controls.statusLabel.getText(), text (TextKey::messageNotConfirmed, language)) << "the generic line stays above the reason";
    ASSERT_TRUE (controls.backButton.isEnabled()) << "the way back to follow the advice";

    click (controls.backButton);
    ASSERT_EQ (panel.getPage(), Page::folder);
    EXPECT_EQ (controls.folderEditor.getText(), typed) << "the folder as typed";
    EXPECT_TRUE (controls.acceptToggle.getToggleState()) << "the licence still accepted";
    EXPECT_EQ (controls.titleLabel.getText(), text (TextKey::titleFolder, language));
    EXPECT_TRUE (controls.primaryButton.isEnabled());
    EXPECT_FALSE (controls.reasonLabel.isVisible() || controls.statusLabel.isVisible() || controls.progressBar.isVisible());

    // Only the obstacle is removed. Nothing is typed or accepted again, so the second run relies
    // on what the page kept, and one click starts it.
    ASSERT_TRUE (folder.deleteFile());
    click (controls.primaryButton);
    ASSERT_TRUE (waitForResult());
    EXPECT_EQ (panel.getOutcome().resultCode, 0) << nativeInstaller::reasonName (panel.getOutcome().reason);
    EXPECT_EQ (controls.titleLabel.getText(), text (TextKey::titleInstallDone, language));
    EXPECT_FALSE (controls.backButton.isEnabled()) << "no way back after a success";
    // Finding the file under the folder's exact name also shows that the trailing blank was not
    // taken into the path.
    EXPECT_TRUE (folder.getChildFile ("Solar Canyon.vst3/Contents/MacOS/Solar Canyon").existsAsFile());
}

// Four tests in three languages make twelve runs, each with a new panel and home.
INSTANTIATE_TEST_SUITE_P (EveryLanguage, FailurePage, ::testing::Values (Language::english, Language::polish, Language::french));
