/*
 * Drives the panel through its pages for an installation already on disk: repair, update,
 * downgrade and removal, up to the result shown. The fixture installs through the silent mode into
 * a temporary home, and tests then rewrite the bundle's Info.plist, delete the record or add files
 * to stage what will be found. That staging has to come before the panel is offered the
 * installation, because the search happens at that moment. Clicks or key presses move between
 * pages, and results are awaited by pumping the message loop. Expected texts mostly come from the
 * same text table as the panel's.
 */
#include "TestSupport.h"
#include "UiTestSupport.h"

#include "app/Window.h"
#include "engine/front/Commands.h"
#include "engine/front/Maintenance.h"
#include "engine/payload/PayloadLayout.h"
#include "engine/transaction/InstallationRecord.h"
#include "texts/Texts.h"
#include "ui/Panel.h"

#include <gtest/gtest.h>

using namespace nativeInstaller;

using nativeInstaller::Standing;
using uiTestSupport::click;

namespace
{
    // Several cases below spell this version out as 1.0.15, and their neighbours 1.0.14 and 1.0.16
    // are chosen around it, so a change of the payload version has to reach those literals too.
    constexpr auto payloadVersion = nativeInstaller::payloadLayout::version;

    // An installation made by the silent mode in a throwaway home, as the wizard finds it later.
    class Maintenance : public ::testing::Test
    {
    protected:
        // The path is quoted because test folders such as "Plug-ins elsewhere" contain spaces. A
        // failed ASSERT returns from this helper alone, not from the test that called it.
        void install (const juce::File& vst3Folder)
        {
            ASSERT_EQ (nativeInstaller::backend ("/S /ACCEPTLICENSE /VST3DIR=" + vst3Folder.getFullPathName().quoted()), 0);
        }

        // The installed bundle says it is another version, as one the user put in place would.
        static void bundleVersion (const juce::String& version)
        {
            // The folder comes from the record, so this works wherever the bundle was installed,
            // but only after install() and before the record is removed. The record itself is left
            // as it was, and from then on the two disagree about the version.
            const auto record = nativeInstaller::readRecord().record;
            ASSERT_TRUE (record.has_value());
            testSupport::writeFile (record->vst3Folder.getChildFile ("Solar Canyon.vst3/Contents/Info.plist"),
                                    "<?xml version=\"1.0\"?><plist><dict><key>CFBundleShortVersionString</key>"
                                    "<string>" + version + "</string></dict></plist>");
        }

        // The panel opened on the page for the installation found.
        void offer (Panel& panel)
        {
            // The search runs anew on each call, so the page reflects what the test has staged on
            // disk up to this point.
            const auto found = nativeInstaller::findInstallation();
            ASSERT_TRUE (found.has_value());
            panel.offerMaintenance (*found);
            ASSERT_EQ (panel.getPage(), Page::maintenance);
        }

        // From the page of the installation found to the removal's confirmation.
        void toConfirmation (Panel& panel)
        {
            offer (panel);
            // The removal has to be chosen explicitly: on a fresh page either the install choice
            // is already made, and Next would lead to the licence, or none is and Next is
            // disabled.
            click (panel.getControls().removeChoice);
            click (panel.getControls().primaryButton);
            ASSERT_EQ (panel.getPage(), Page::confirmRemoval);
        }

        // The result arrives through the message loop, so the loop is kept running while the page
        // is watched. The outcome is returned rather than asserted here so that the test itself
        // can stop before it reads a result that never came.
        static bool waitForResult (Panel& panel)
        {
            return uiTestSupport::pumpMessagesUntil ([&panel] { return panel.getPage() == Page::finished; }, 180000);
        }

        // The bundle in the default folder only; tests that install elsewhere build the path
        // themselves.
        juce::File bundle() const { return home.vst3Folder().getChildFile ("Solar Canyon.vst3"); }

        // GoogleTest constructs the fixture again for each test, so no installation is carried
        // over from one test to the next through this member.
        testSupport::ThrowawayHome home;
    };

    // The panel must be on the desktop: JUCE gives accessibility handlers only there.
    juce::StringArray titlesSeenByAScreenReader (Panel& panel)
    {
        juce::StringArray titles;

        // The order of the children is kept, so comparing the result with a whole list checks the
        // reading order as well as the titles, and an extra or absent control fails it too.
        for (auto* child : panel.getAccessibilityHandler()->getChildren())
            titles.add (child->getTitle() + (child->getComponent().isEnabled() ? "" : " (disabled)"));

        return titles;
    }
}

TEST_F (Maintenance, installationIsFoundByItsRecordElseByItsBundle)
{
    EXPECT_FALSE (nativeInstaller::findInstallation().has_value()) << "nothing installed";

    // A folder other than the default one, so that finding the bundle there proves that the record
    // was followed.
    const auto elsewhere = home.home().getChildFile ("Plug-ins elsewhere");
    install (elsewhere);

    auto found = nativeInstaller::findInstallation();
    ASSERT_TRUE (found.has_value());
    EXPECT_EQ (found->vst3Folder, elsewhere) << "the record's folder, not the default one";
    EXPECT_EQ (found->installedVersion, payloadVersion);
    EXPECT_EQ (found->payloadVersion, payloadVersion);
    EXPECT_EQ (found->standing, Standing::same);

    struct Case { const char* installed; Standing standing; };

    // The cases need a comparison number by number: as text "1.0.8" would sort after "1.0.15", yet
    // it is the older one. "2.0" shows that versions with fewer parts are ordered as well.
    for (auto c : { Case { "1.0.8", Standing::older }, Case { "1.0.14", Standing::older },
                    Case { "1.0.15", Standing::same }, Case { "1.0.16", Standing::newer }, Case { "2.0", Standing::newer } })
    {
        // Only the bundle changes here while the record keeps the payload's version, so the
        // installed version expected below can come from nowhere but the bundle.
        bundleVersion (c.installed);
        found = nativeInstaller::findInstallation();
        ASSERT_TRUE (found.has_value());
        EXPECT_EQ (found->installedVersion, c.installed);
        EXPECT_EQ (found->standing, c.standing) << c.installed;
    }

    // Without the record, only the bundle in the default folder counts.
    ASSERT_TRUE (nativeInstaller::removeRecord());
    EXPECT_FALSE (nativeInstaller::findInstallation().has_value()) << "a bundle outside the default folder";

    // This installation writes a record of its own, which has to be removed again before the
    // default folder is searched without one.
    install (home.vst3Folder());
    ASSERT_TRUE (nativeInstaller::removeRecord());
    // bundleVersion() asks the record for the folder and there is none now, so the file is written
    // by its path in the default folder.
    testSupport::writeFile (bundle().getChildFile ("Contents/Info.plist"),
                            "<?xml version=\"1.0\"?><plist><dict><key>CFBundleShortVersionString</key>"
                            "<string>1.0.3</string></dict></plist>");
    found = nativeInstaller::findInstallation();
    ASSERT_TRUE (found.has_value());
    EXPECT_EQ (found->vst3Folder, home.vst3Folder());
    EXPECT_EQ (found->installedVersion, "1.0.3");
    EXPECT_EQ (found->standing, Standing::older);
}

TEST_F (Maintenance, pageNamesBothVersionsAndWhereItIsInEveryLanguage)
{
    install (home.vst3Folder());
    const auto folder = home.vst3Folder().getFullPathName();

    // chosenAtFirst says whether the install choice is already made when the page opens; the state
    // of Next follows from it.
    struct Case { const char* installed; TextKey title, hint, choice; bool chosenAtFirst; };

    const Case cases[] {
        { "1.0.15", TextKey::titleInstalledSame,  TextKey::hintInstalledSame,  TextKey::choiceRepair,    true },
        { "1.0.8",  TextKey::titleInstalledOlder, TextKey::hintInstalledOlder, TextKey::choiceUpdate,    true },
        { "1.2.0",  TextKey::titleInstalledNewer, TextKey::hintInstalledNewer, TextKey::choiceDowngrade, false },
    };

    for (auto& c : cases)
    {
        // Written once for all three languages, since opening the page changes nothing on disk.
        bundleVersion (c.installed);

        for (auto language : { Language::english, Language::polish, Language::french })
        {
            // On the desktop, where a screen reader finds it.
            Window window { language, Wording::install };
            auto& panel = *window.panel;
            auto& controls = panel.getControls();
            offer (panel);
            // Names the version and language in each failure message, as nine combinations run
            // through the same checks.
            const auto where = juce::String (c.installed) + ", language " + juce::String ((int) language);
            const auto say = [language] (TextKey key) { return text (key, language); };

            EXPECT_EQ (controls.titleLabel.getText(), say (c.title)) << where;
            EXPECT_EQ (controls.subtitleLabel.getText(), say (c.hint)) << where;
            // Three lines in a fixed order: the installed version, the payload's version and the
            // folder. The placeholders differ, with {text} standing for the installed version and
            // {version} for the payload's.
            EXPECT_EQ (controls.detailsLabel.getText(),
                       say (TextKey::detailInstalledVersion).replace ("{text}", c.installed) + "\n"
                           + say (TextKey::detailPayloadVersion).replace ("{version}", payloadVersion) + "\n"
                           + say (TextKey::detailLocation).replace ("{path}", folder)) << where;
            // Both placeholders are replaced whatever the text contains, so one expression serves
            // repair, update and downgrade; replacing a placeholder that is absent leaves the text
            // alone.
            EXPECT_EQ (controls.installChoice.getButtonText(),
                       say (c.choice).replace ("{text}", c.installed).replace ("{version}", payloadVersion)) << where;
            EXPECT_EQ (controls.removeChoice.getButtonText(), say (TextKey::choiceRemove)) << where;
            EXPECT_EQ (controls.primaryButton.getButtonText(), say (TextKey::buttonNext)) << where;
            // The folder field is hidden on this page but must already hold the installation's
            // folder, because the later folder page starts from it.
            EXPECT_EQ (controls.folderEditor.getText(), folder) << where;

            // Going back to an older version is never the choice already made.
            EXPECT_EQ (controls.installChoice.getToggleState(), c.chosenAtFirst) << where;
            EXPECT_FALSE (controls.removeChoice.getToggleState()) << where;
            // Next depends on a choice being made, so for a newer installation it stays disabled
            // until the user picks one.
            EXPECT_EQ (controls.primaryButton.isEnabled(), c.chosenAtFirst) << where;
            EXPECT_FALSE (controls.backButton.isEnabled()) << where;
            EXPECT_FALSE (controls.licenseEditor.isVisible() || controls.folderEditor.isVisible() || controls.statusLabel.isVisible()) << where;

            // The spoken order is title, hint, details, the two choices and then the buttons. Back
            // is listed although it is disabled, while the hidden licence, folder and status
            // controls must not appear at all.
            EXPECT_EQ (titlesSeenByAScreenReader (panel),
                       juce::StringArray (say (c.title), say (c.hint), controls.detailsLabel.getText(),
                                          controls.installChoice.getButtonText(), say (TextKey::choiceRemove),
                                          say (TextKey::buttonBack) + " (disabled)",
                                          say (TextKey::buttonNext) + (c.chosenAtFirst ? "" : " (disabled)"),
                                          say (TextKey::buttonCancel))) << where;
        }
    }
}

TEST_F (Maintenance, aLongFolderIsShortenedInTheMiddleAndReadWhole)
{
    auto folder = home.home();

    // Twelve nested folders make a path too long for one line of the label. The last one ends in
    // "11", which is what the check on the shortened line looks for.
    for (auto i = 0; i < 12; ++i)
        folder = folder.getChildFile ("a folder with a rather long name " + juce::String (i));

    install (folder);
    Panel panel (Language::english, Wording::install);
    auto& controls = panel.getControls();
    offer (panel);

    // Index 2 is the location, after the two version lines.
    const auto shown = juce::StringArray::fromLines (controls.detailsLabel.getText())[2];
    EXPECT_TRUE (shown.contains (juce::String::fromUTF8 ("…"))) << shown;
    // The end of the path survives the shortening because the innermost folder tells the user most
    // about where the plug-in is.
    EXPECT_TRUE (shown.endsWith ("11")) << shown;
    // Measured with the label's own font, so a change of font or of label width is covered as
    // well.
    EXPECT_LE (controls.detailsLabel.getFont().getStringWidthFloat (shown), (float) controls.detailsLabel.getWidth());
    // The description keeps the full path, which is how a screen reader still gets it when the
    // visible line is cut.
    EXPECT_TRUE (controls.detailsLabel.getDescription().contains (folder.getFullPathName()));
}

// The result names what was done: a repair is not an update, and an update names the version it replaced.
TEST_F (Maintenance, repairAndUpdateGoOnThroughTheUpdatePagesIntoTheInstalledFolder)
{
    const auto elsewhere = home.home().getChildFile ("My VST3");
    install (elsewhere);

    // versionLine is the first line of the result's location text; it mentions a replaced version
    // only when the version changed.
    struct Case { const char* installed; TextKey title; TextKey message; juce::String versionLine; };

    // The order of the rounds does not matter: each one ends with the payload's version installed,
    // and the next starts by rewriting the version in the bundle.
    for (const auto& [installed, title, message, versionLine] : { Case { "1.0.15", TextKey::titleRepairDone, TextKey::messageRepairDone,
                                                                       "Version 1.0.15 is installed." },
                                                                Case { "1.0.8", TextKey::titleUpdateDone, TextKey::messageUpdateDone,
                                                                       "Version 1.0.15 is installed, in place of 1.0.8." } })
    {
        bundleVersion (installed);
        Panel panel (Language::english, Wording::install);
        auto& controls = panel.getControls();
        offer (panel);

        // One click is enough, because for the same or an older version the install choice is
        // already made.
        click (controls.primaryButton);
        ASSERT_EQ (panel.getPage(), Page::license) << installed;
        EXPECT_EQ (panel.getWording(), Wording::update);
        EXPECT_TRUE (controls.backButton.isEnabled()) << "back to the installation's page";

        // Going back and forward again must keep the choice, since the next click on the primary
        // button makes none.
        click (controls.backButton);
        ASSERT_EQ (panel.getPage(), Page::maintenance);
        click (controls.primaryButton);
        // The licence has to be accepted before Next leads on to the folder page.
        click (controls.acceptToggle);
        click (controls.primaryButton);
        ASSERT_EQ (panel.getPage(), Page::folder);
        EXPECT_EQ (controls.subtitleLabel.getText(), text (TextKey::hintUpdateFolder, Language::english));
        // Nothing was typed, so this folder can only have come from the installation that was
        // found.
        EXPECT_EQ (panel.chosenFolder(), elsewhere.getFullPathName());

        // With the bundle's executable deleted, the round cannot pass by leaving the files alone;
        // the check for "whole again" below needs it to be written anew.
        elsewhere.getChildFile ("Solar Canyon.vst3/Contents/MacOS/Solar Canyon").deleteFile();
        click (controls.primaryButton);
        ASSERT_TRUE (waitForResult (panel));
        EXPECT_EQ (panel.getOutcome().resultCode, 0) << installed;
        EXPECT_EQ (controls.titleLabel.getText(), text (title, Language::english));
        EXPECT_EQ (controls.statusLabel.getText(), text (message, Language::english));
        EXPECT_EQ (juce::StringArray::fromLines (controls.whereLabel.getText())[0], versionLine);
        EXPECT_EQ (controls.primaryButton.getButtonText(), "OK");
        EXPECT_TRUE (elsewhere.getChildFile ("Solar Canyon.vst3/Contents/MacOS/Solar Canyon").existsAsFile()) << "whole again";
        // The record must name the payload's version whichever version the bundle claimed before.
        EXPECT_EQ (nativeInstaller::readRecord().record->version, payloadVersion);
    }
}

TEST_F (Maintenance, goingBackToTheOlderVersionNeedsTheExplicitChoice)
{
    install (home.vst3Folder());
    // 1.2.0 is above the payload's 1.0.15, which makes going on a downgrade.
    bundleVersion ("1.2.0");

    Panel panel (Language::english, Wording::install);
    auto& controls = panel.getControls();
    offer (panel);
    // Clicked while it is disabled; the page must stay where it is.
    click (controls.primaryButton);
    EXPECT_EQ (panel.getPage(), Page::maintenance) << "Next does nothing before a choice";

    // This click is the explicit consent that the request for a downgrade depends on. Without it
    // the primary button stays disabled and the licence page is out of reach.
    click (controls.installChoice);
    ASSERT_TRUE (controls.primaryButton.isEnabled());
    click (controls.primaryButton);
    click (controls.acceptToggle);
    click (controls.primaryButton);
    ASSERT_EQ (panel.getPage(), Page::folder);

    click (controls.primaryButton);
    ASSERT_TRUE (waitForResult (panel));
    EXPECT_EQ (panel.getOutcome().resultCode, 0) << "the newer version was replaced: " << nativeInstaller::reasonName (panel.getOutcome().reason);
    EXPECT_EQ (nativeInstaller::readRecord().record->version, payloadVersion);
    EXPECT_EQ (controls.titleLabel.getText(), text (TextKey::titleDowngradeDone, Language::english));
    EXPECT_EQ (controls.statusLabel.getText(), text (TextKey::messageDowngradeDone, Language::english));
    // A JUCE label may squeeze its text horizontally down to this scale, and 1.0 forbids that.
    EXPECT_EQ (controls.statusLabel.getMinimumHorizontalScale(), 1.0f) << "a new message wraps rather than being squeezed";
    EXPECT_EQ (juce::StringArray::fromLines (controls.whereLabel.getText())[0], "Version 1.0.15 is installed, in place of 1.2.0.");
}

TEST (InstallRequest, allowsTheDowngradeOnlyWhenAsked)
{
    // The flag has to come through with the third argument empty and with it filled in.
    EXPECT_TRUE (installRequest ("/a/VST3", Wording::update, {}, true).allowDowngrade);
    EXPECT_TRUE (installRequest ("/a/VST3", Wording::update, "/tmp/l", true).allowDowngrade);
    // The fourth argument is left out here, so this pins its default: no downgrade unless the
    // caller asks.
    EXPECT_FALSE (installRequest ("/a/VST3", Wording::update, {}).allowDowngrade);
}

TEST_F (Maintenance, removalListsWhatGoesThenRemovesItAndLeavesTheRest)
{
    install (home.vst3Folder());
    // A bundle of another product in the same folder, which must be neither listed nor touched.
    const auto neighbour = home.vst3Folder().getChildFile ("Another Plugin.vst3/Contents/Info.plist");
    testSupport::writeFile (neighbour, "another maker's plug-in");
    // A file inside our own bundle that the installer did not put there, so removal cannot simply
    // delete the whole bundle folder.
    const auto preset = bundle().getChildFile ("Contents/Resources/My preset.vstpreset");
    testSupport::writeFile (preset, "the user's own preset");

    Panel panel (Language::french, Wording::install);
    auto& controls = panel.getControls();
    const auto log = home.home().getChildFile ("removal.log");
    panel.setLogFile (log.getFullPathName());
    offer (panel);
    // The install choice was already made when the page opened, so this click has to take it back.
    click (controls.removeChoice);
    EXPECT_FALSE (controls.installChoice.getToggleState()) << "one choice at a time";
    click (controls.primaryButton);
    ASSERT_EQ (panel.getPage(), Page::confirmRemoval);
    EXPECT_EQ (controls.titleLabel.getText(), text (TextKey::titleConfirmRemoval, Language::french));
    EXPECT_EQ (controls.primaryButton.getButtonText(), text (TextKey::buttonRemove, Language::french));

    // Taken before anything is removed, so that the files it promises to keep can be looked for
    // once the removal is over.
    const auto plan = nativeInstaller::removalListFor (home.vst3Folder());
    const auto documents = home.documentsFolder().getFullPathName();
    // Turns UTF-8 bytes into a JUCE string and appends the path. The accented letters and the
    // bullet need fromUTF8(), as the plain constructor of juce::String expects ASCII.
    const auto line = [] (const char* utf8, const juce::String& path = {}) { return juce::String::fromUTF8 (utf8) + path; };
    // Written out in French rather than taken from the text table, so the wording, the order of
    // the items and the blank line between the two groups are all fixed here.
    const juce::StringArray expectedList { line ("Seront supprimés :"),
                                           line ("  \xe2\x80\xa2 Le plug-in VST3, dans ", home.vst3Folder().getFullPathName()),
                                           line ("  \xe2\x80\xa2 Le plug-in Audio Unit, dans ", home.componentsFolder().getFullPathName()),
                                           line ("  \xe2\x80\xa2 Les instructions, dans ", documents),
                                           line ("  \xe2\x80\xa2 Les mentions relatives aux tiers, dans ", documents),
                                           line (""),
                                           line ("Seront conservés, car ce sont vos propres fichiers :"),
                                           line ("  \xe2\x80\xa2 ", preset.getFullPathName()) };
    EXPECT_EQ (controls.removalListEditor.getText(), expectedList.joinIntoString ("\n"))
        << "the four items as a user knows them, then the user's own file inside the bundle";
    EXPECT_EQ (plan.kept, juce::Array<juce::File> { preset });
    // The list must fit its box in full, so that the user sees everything that will go before
    // confirming.
    EXPECT_LE (controls.removalListEditor.getTextHeight(), controls.removalListEditor.getHeight()) << "all of it shown without scrolling";

    const auto list = juce::StringArray::fromLines (controls.removalListEditor.getText());

    EXPECT_FALSE (list.joinIntoString ("\n").contains ("Another Plugin")) << "what is not ours is not listed";

    click (controls.backButton);
    ASSERT_EQ (panel.getPage(), Page::maintenance);
    // The removal is still chosen after Back, so Next alone returns to the confirmation.
    click (controls.primaryButton);
    ASSERT_EQ (panel.getPage(), Page::confirmRemoval);

    click (controls.primaryButton);
    // These checks come before waitForResult() pumps messages, while the page for the running work
    // is still shown. Cancel is disabled for that time.
    EXPECT_EQ (panel.getPage(), Page::installing);
    EXPECT_EQ (controls.titleLabel.getText(), text (TextKey::titleRemoving, Language::french));
    EXPECT_EQ (controls.statusLabel.getText(), text (TextKey::statusRemoving, Language::french));
    EXPECT_FALSE (controls.cancelButton.isEnabled());

    ASSERT_TRUE (waitForResult (panel));
    EXPECT_EQ (panel.getOutcome().resultCode, 0);
    EXPECT_EQ (controls.titleLabel.getText(), text (TextKey::titleRemoveDone, Language::french));
    EXPECT_EQ (controls.statusLabel.getText(), text (TextKey::messageRemoveDone, Language::french));
    EXPECT_TRUE (controls.whereLabel.isVisible()) << "what was kept";
    // The description is filled when the visible text had to be shortened and is empty otherwise,
    // so this expression yields the full text in both cases.
    EXPECT_EQ (controls.whereLabel.getDescription().isEmpty() ? controls.whereLabel.getText() : controls.whereLabel.getDescription(),
               text (TextKey::keptAfterRemoval, Language::french) + "\n" + juce::String::fromUTF8 ("  \xe2\x80\xa2 ") + preset.getFullPathName());
    EXPECT_FALSE (controls.openFolderButton.isVisible()) << "a removal put nothing anywhere";

    EXPECT_TRUE (preset.existsAsFile()) << "the user's own file stays, with the folders that hold it";
    // The bundle folder itself still exists, as it holds the preset, so the check is on a file
    // that was installed into it.
    EXPECT_FALSE (bundle().getChildFile ("Contents/Info.plist").exists());
    EXPECT_FALSE (home.componentsFolder().getChildFile ("Solar Canyon.component").exists());
    EXPECT_FALSE (home.documentsFolder().exists());
    EXPECT_FALSE (nativeInstaller::readRecord().record.has_value());
    EXPECT_TRUE (neighbour.existsAsFile());
    // trimEnd() drops the final line break, which makes the result the end of the text.
    EXPECT_TRUE (log.loadFileAsString().trimEnd().endsWith ("result: 0 none")) << "the log that /LOG= names";

    for (auto& kept : plan.kept)
        EXPECT_TRUE (kept.exists()) << kept.getFullPathName();
}

TEST_F (Maintenance, failedRemovalShowsItsReasonAndPutsEverythingBack)
{
    install (home.vst3Folder());
    Panel panel (Language::polish, Wording::install);
    auto& controls = panel.getControls();
    offer (panel);
    click (controls.removeChoice);
    click (controls.primaryButton);

    {
        // The failure is armed for this block only. The wait has to be inside it, since the
        // removal must reach the failing call while this object is alive, and the checks below
        // then run without it.
        const testSupport::FailingCall failing ("renameat2", "Solar Canyon.component");
        click (controls.primaryButton);
        ASSERT_TRUE (waitForResult (panel));
    }

    EXPECT_NE (panel.getOutcome().resultCode, 0);
    EXPECT_EQ (controls.titleLabel.getText(), text (TextKey::titleRemoveNotCompleted, Language::polish));
    EXPECT_EQ (controls.statusLabel.getText(), text (TextKey::messageRemoveNotConfirmed, Language::polish));
    EXPECT_TRUE (controls.reasonLabel.isVisible());
    // A removal has its own note for an unchanged state, and the one for installations must not
    // appear in its place.
    EXPECT_TRUE (controls.reasonLabel.getText().contains (text (TextKey::noteNothingRemoved, Language::polish))) << controls.reasonLabel.getText();
    EXPECT_FALSE (controls.reasonLabel.getText().contains (text (TextKey::noteNothingChanged, Language::polish)));
    EXPECT_FALSE (controls.backButton.isEnabled()) << "Back leads to the folder page only after an installation";
    // Both plug-ins are checked, because the failure concerns the Audio Unit component while the
    // VST3 bundle has to be whole as well.
    EXPECT_TRUE (bundle().getChildFile ("Contents/MacOS/Solar Canyon").existsAsFile());
    EXPECT_TRUE (home.componentsFolder().getChildFile ("Solar Canyon.component").exists());
}

// A removal that committed and could not delete a part says that it removed the rest, names the folder
// that holds what is left rather than its temporary name, and says what to do with it.
TEST_F (Maintenance, removalInPartSaysWhatIsLeftWhereAUserFindsIt)
{
    install (home.vst3Folder());
    const auto documents = home.documentsFolder();
    // The part with ".new-" in its name is temporary, so the answer is the folder above it:
    // "Instructions.new-3f2a/EN" leads to the documents folder, not to the language folder inside.
    EXPECT_EQ (nativeInstaller::folderOfWhatIsLeft (documents.getChildFile ("Instructions.new-3f2a/EN")), documents);
    EXPECT_EQ (nativeInstaller::folderOfWhatIsLeft (bundle().getChildFile ("Contents/Resources")),
               bundle().getChildFile ("Contents/Resources")) << "a folder in place is named as it is";

    for (auto language : { Language::english, Language::polish, Language::french })
    {
        Panel panel (language, Wording::install);
        auto& controls = panel.getControls();
        toConfirmation (panel);

        // The outcome is built by hand and no removal runs, so the installation is still there for
        // the next language.
        auto ended = nativeInstaller::failedOutcome (nativeInstaller::Reason::folderNotWritable,
                                                     documents.getChildFile ("Instructions.new-3f2a/EN"));
        // This flag selects the texts for a removal that went through but left something behind;
        // the reason alone would read as a removal that failed.
        ended.removedInPart = true;
        // showResult() is given no task, so the panel is told first that a removal is under way.
        panel.showInstalling (Task::removal);
        panel.showResult (ended);

        EXPECT_EQ (controls.titleLabel.getText(), text (TextKey::titleRemovedInPart, language));
        EXPECT_EQ (controls.statusLabel.getText(), text (TextKey::messageRemovedInPart, language));
        const auto reason = controls.reasonLabel.getDescription().isEmpty() ? controls.reasonLabel.getText() : controls.reasonLabel.getDescription();
        // The outcome holds the temporary path, yet the text shown must name the documents folder.
        EXPECT_EQ (reason, text (TextKey::reasonRemovedInPart, language).replace ("{path}", documents.getFullPathName()));
        EXPECT_FALSE (reason.contains (".new-"));
    }
}

TEST_F (Maintenance, resultOfAnInstallationSaysWhereThePlugInWentAndOpensTheFolder)
{
    const auto folder = home.home().getChildFile ("Plug-ins/VST3");
    // Declared outside the loop, so it outlives each window whose panel refers to it.
    juce::Array<juce::File> opened;

    for (auto language : { Language::english, Language::polish, Language::french })
    {
        Window window { language, Wording::install };
        auto& panel = *window.panel;
        auto& controls = panel.getControls();
        // Records the folder in place of opening it, so the test can check what would have been
        // shown.
        panel.setFolderOpener ([&opened] (const juce::File& shown) { opened.add (shown); });

        // A result page that no installation led to (as the previews draw it) says nothing of where.
        panel.showPage (Page::finished);
        EXPECT_FALSE (controls.whereLabel.isVisible() || controls.openFolderButton.isVisible());

        panel.showPage (Page::license);
        click (controls.acceptToggle);
        click (controls.primaryButton);
        // The spaces around the path are deliberate: the folder in the result and the one opened
        // are compared without them, so the input must be trimmed.
        uiTestSupport::type (controls.folderEditor, "  " + folder.getFullPathName() + " ");
        click (controls.primaryButton);
        ASSERT_TRUE (waitForResult (panel));
        ASSERT_EQ (panel.getOutcome().resultCode, 0);

        ASSERT_TRUE (controls.whereLabel.isVisible());
        // The languages run against the same home, so English meets an empty folder and installs,
        // while Polish and French find the same version there and repair it.
        EXPECT_EQ (controls.titleLabel.getText(), text (language == Language::english ? TextKey::titleInstallDone : TextKey::titleRepairDone, language))
            << "nothing was there before the first, and each later one installs the same version again";
        // Three lines: the version, the VST3 folder as chosen, and the Audio Unit folder, which
        // the user does not choose.
        EXPECT_EQ (controls.whereLabel.getText(),
                   text (TextKey::versionInstalled, language).replace ("{version}", payloadVersion) + "\n"
                       + text (TextKey::whereVst3, language).replace ("{path}", folder.getFullPathName()) + "\n"
                       + text (TextKey::whereAudioUnit, language).replace ("{path}", home.componentsFolder().getFullPathName()));
        EXPECT_EQ (controls.openFolderButton.getButtonText(), text (TextKey::buttonOpenVst3Folder, language));
        EXPECT_TRUE (juce::StringArray (titlesSeenByAScreenReader (panel)).contains (controls.whereLabel.getText()));

        click (controls.openFolderButton);
        ASSERT_EQ (opened.size(), 1);
        EXPECT_EQ (opened.getFirst(), folder);
        // Emptied so that the count of one holds again for the next language.
        opened.clear();
    }
}

TEST_F (Maintenance, everyNewPageWorksFromTheKeyboardAlone)
{
    install (home.vst3Folder());
    // A newer version leaves both choices open, which is the one state where the page starts on
    // the choices and not on Next.
    bundleVersion ("1.2.0");

    Window window { Language::english, Wording::install };
    auto& panel = *window.panel;
    auto& controls = panel.getControls();
    offer (panel);

    // Keys go to the window and reach whichever control has the focus, so each press depends on
    // where the one before left it.
    const auto press = [&window] (const juce::KeyPress& key) { uiTestSupport::pressKey (window, key); };
    const juce::KeyPress tab (juce::KeyPress::tabKey), space (juce::KeyPress::spaceKey, 0, ' '),
                         returnKey (juce::KeyPress::returnKey), escapeKey (juce::KeyPress::escapeKey);

    // The focus may arrive only after some messages have been handled, so it is waited for here.
    ASSERT_TRUE (uiTestSupport::pumpMessagesUntil ([&] { return controls.installChoice.hasKeyboardFocus (false); }))
        << "with no choice made, the page starts on the choices";
    // Return stands for Next, which is disabled as long as nothing is chosen.
    press (returnKey);
    EXPECT_EQ (panel.getPage(), Page::maintenance);

    // The choices are one radio group: the arrows move the choice, both ways and round the ends.
    EXPECT_EQ (controls.installChoice.getAccessibilityHandler()->getRole(), juce::AccessibilityRole::radioButton);
    EXPECT_EQ (controls.removeChoice.getAccessibilityHandler()->getRole(), juce::AccessibilityRole::radioButton);
    // The choice moves along with the focus. From install, Down selects remove, Down again wraps
    // to install, Up wraps back to remove and Left returns to install.
    press (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_TRUE (controls.removeChoice.hasKeyboardFocus (false));
    EXPECT_TRUE (controls.removeChoice.getToggleState());
    EXPECT_FALSE (controls.installChoice.getToggleState());
    press (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_TRUE (controls.installChoice.hasKeyboardFocus (false) && controls.installChoice.getToggleState()) << "round the end";
    press (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_TRUE (controls.removeChoice.hasKeyboardFocus (false) && controls.removeChoice.getToggleState());
    press (juce::KeyPress (juce::KeyPress::leftKey));
    EXPECT_TRUE (controls.installChoice.getToggleState());

    // Unlike the arrows, Tab moves the focus alone; Space is what makes the choice.
    press (tab);
    EXPECT_TRUE (controls.removeChoice.hasKeyboardFocus (false));
    press (space);
    EXPECT_TRUE (controls.removeChoice.getToggleState());
    // The focus is on a choice and not on a button, so Return goes to Next.
    press (returnKey);
    ASSERT_EQ (panel.getPage(), Page::confirmRemoval);
    EXPECT_TRUE (controls.backButton.hasKeyboardFocus (false)) << "the confirmation starts on Back";
    EXPECT_TRUE (isDestructive (controls.primaryButton));
    press (returnKey);
    ASSERT_EQ (panel.getPage(), Page::maintenance) << "Return pressed the focused Back, not Remove";
    // Back on the page with the removal still chosen, the focus starts on Next, and Return opens
    // the confirmation again.
    press (returnKey);
    ASSERT_EQ (panel.getPage(), Page::confirmRemoval);

    // The order goes round: Back, Remove, Cancel, the list and Back again. The list has to be in
    // it so that it can be read from the keyboard.
    press (tab);
    EXPECT_TRUE (controls.primaryButton.hasKeyboardFocus (false));
    press (tab);
    press (tab);
    EXPECT_TRUE (controls.removalListEditor.hasKeyboardFocus (false)) << "after Cancel, the list";
    press (tab);
    EXPECT_TRUE (controls.backButton.hasKeyboardFocus (false));
    press (space);
    ASSERT_EQ (panel.getPage(), Page::maintenance);
    EXPECT_FALSE (isDestructive (controls.primaryButton)) << "only Remove is drawn as destructive";

    // The destructive look and the focus both belong to the page shown, so they must change back
    // along with it.
    EXPECT_TRUE (controls.primaryButton.hasKeyboardFocus (false)) << "with a choice made, the page starts on Next";
    press (tab);
    press (tab);
    EXPECT_TRUE (controls.installChoice.hasKeyboardFocus (false)) << "Cancel, then the first choice";
    // Space moves the choice from removal to installing, and Return then takes the path to the
    // licence.
    press (space);
    press (returnKey);
    ASSERT_EQ (panel.getPage(), Page::license);
    EXPECT_TRUE (controls.acceptToggle.hasKeyboardFocus (false));

    // Escape presses Cancel on the new pages as on the others.
    int quits = 0;
    // Replaces the button's action with a counter, so Escape can be tested without the real Cancel
    // running.
    controls.cancelButton.onClick = [&quits] { ++quits; };
    press (escapeKey);
    EXPECT_EQ (quits, 1);
}

TEST_F (Maintenance, confirmationListsTheUsersOwnFileAsKept)
{
    install (home.vst3Folder());
    // An ordinary text file inside the bundle: what makes it the user's own is that it was not
    // installed, not its file type.
    const auto preset = bundle().getChildFile ("Contents/Resources/My preset.txt");
    testSupport::writeFile (preset, "the user's own");

    for (auto language : { Language::english, Language::polish, Language::french })
    {
        Panel panel (language, Wording::install);
        auto& controls = panel.getControls();
        toConfirmation (panel);

        const auto list = juce::StringArray::fromLines (controls.removalListEditor.getText());
        const auto keptHeading = list.indexOf (text (TextKey::listKept, language));
        const auto bullet = juce::String::fromUTF8 ("  \xe2\x80\xa2 ");
        ASSERT_EQ (keptHeading, 6) << "after the four items and a blank line: " << list.joinIntoString ("\n");
        EXPECT_EQ (list.indexOf (bullet + preset.getFullPathName()), keptHeading + 1) << "under the kept heading";
        // The item's text is compared up to its {path} placeholder, which is left out, and the
        // folder is checked on its own below. That way no assumption about the full wording is
        // needed.
        EXPECT_TRUE (list[1].startsWith (bullet + text (TextKey::itemVst3, language).upToFirstOccurrenceOf ("{path}", false, false)));
        EXPECT_TRUE (list[1].endsWith (home.vst3Folder().getFullPathName()));
        EXPECT_FALSE (list.joinIntoString ("\n").contains ("Contents/MacOS")) << "the four items, not each file placed in the bundle";
        // Checked in each language, since the length of the texts decides how many lines they wrap
        // to.
        EXPECT_LE (controls.removalListEditor.getTextHeight(), controls.removalListEditor.getHeight());
    }
}

// There is one installation: the folder page says when installing into the folder chosen moves it from
// the recorded one, and only then.
TEST_F (Maintenance, folderPageSaysWhenInstallingThereMovesTheInstallation)
{
    install (home.vst3Folder());
    const auto elsewhere = home.home().getChildFile ("Other Plug-Ins/VST3");
    // A second name for the recorded folder, used to show that the comparison is about the folder
    // and not about how its path is spelled.
    const auto linkToRecorded = home.home().getChildFile ("link to VST3");
    ASSERT_TRUE (home.vst3Folder().createSymbolicLink (linkToRecorded, false));

    // As typing does: the field tells the panel of the change on the message loop.
    const auto typeFolder = [] (Panel& panel, const juce::String& folder)
    {
        panel.getControls().folderEditor.setText (folder);
        uiTestSupport::pumpMessages();
    };

    for (auto language : { Language::english, Language::polish, Language::french })
    {
        Window window { language, Wording::install };
        auto& panel = *window.panel;
        auto& controls = panel.getControls();
        // No installation is offered in this test, so the panel starts on the licence page and
        // goes straight to the folder page.
        click (controls.acceptToggle);
        click (controls.primaryButton);
        ASSERT_EQ (panel.getPage(), Page::folder);
        const auto where = "language " + juce::String ((int) language);

        // The field starts with the recorded folder, so installing there moves nothing.
        EXPECT_FALSE (controls.moveNote.isVisible()) << where << ": the recorded folder itself";

        typeFolder (panel, elsewhere.getFullPathName());
        EXPECT_TRUE (controls.moveNote.isVisible()) << where;
        // The note names the recorded folder, the one the installation would leave, and not the
        // one just typed.
        EXPECT_EQ (controls.moveNote.getText(),
                   text (TextKey::noteInstallationMoves, language).replace ("{path}", home.vst3Folder().getFullPathName())) << where;
        // The whole paragraph has to fit the height given to the note, in each language.
        EXPECT_LE (controls.moveNote.paragraphHeight(), (float) controls.moveNote.getHeight()) << where;

        // None of these may bring up the note: a link to the recorded folder, the same folder with
        // a slash at the end, and a relative path, which names no folder to install into.
        for (auto same : { linkToRecorded.getFullPathName(), home.vst3Folder().getFullPathName() + "/", juce::String ("relative/VST3") })
        {
            typeFolder (panel, same);
            EXPECT_FALSE (controls.moveNote.isVisible()) << where << ": " << same;
        }

        click (controls.backButton);
        EXPECT_FALSE (controls.moveNote.isVisible()) << where << ": the licence page";
    }

    // With the recorded bundle gone there is nothing to move.
    ASSERT_TRUE (bundle().deleteRecursively());
    Panel panel (Language::english, Wording::install);
    auto& controls = panel.getControls();
    click (controls.acceptToggle);
    click (controls.primaryButton);
    // The same folder that brought up the note in the loop above, so its absence here is due to
    // the deleted bundle.
    typeFolder (panel, elsewhere.getFullPathName());
    EXPECT_FALSE (controls.moveNote.isVisible());
}
