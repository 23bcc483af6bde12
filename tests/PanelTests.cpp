/*
 * Walks a Panel through its pages with simulated clicks and typed text, and compares what it shows
 * after each step with an expected View. The small functions at the top build one View per page,
 * and expectView() checks texts, visibility and enabled states against it in the panel's own
 * language. The flow tests repeat this for several languages, as install and as update, in a
 * ThrowawayHome that makes the default folder predictable. They enter the installing and result
 * pages through showInstalling() and showResult(), so no installation runs. The plain tests cover
 * the fixed widget set-up, the default folder and the theme's lifetime.
 */
#include "TestSupport.h"
#include "UiTestSupport.h"

#include "texts/Texts.h"
#include "ui/Panel.h"

#include <gtest/gtest.h>

#include <optional>

using namespace nativeInstaller;

using uiTestSupport::click;
using uiTestSupport::type;

namespace
{
    // What one page shows: the keys of its texts (none for an empty text) and the widget states.
    struct View
    {
        // The functions below fill this struct by position, so a field that is added or moved must
        // be added or moved in each of them too. Six bools in a row would swap without a compile
        // error.
        Page page;
        // An empty optional stands for an empty label. The status is compared only when
        // statusShown is set, so for a page that hides the status label it says nothing about the
        // label's text.
        std::optional<TextKey> title, subtitle, status;
        // Not optional, because the primary button has a caption on each page, even on the
        // installing page where it is disabled.
        TextKey primary;
        // licenseShown covers the licence text and its accept toggle, folderShown the folder field
        // with its caption and Browse button.
        bool licenseShown, folderShown, statusShown;
        // These three buttons stay visible on each page, so a page can differ only in which of
        // them are enabled.
        bool backEnabled, primaryEnabled, cancelEnabled;
    };

    View licenseView (bool accepted)
    {
        // Next is enabled exactly when the licence is accepted. Back is disabled because this is
        // the first page, and Cancel stays available.
        return { Page::license, TextKey::titleLicense, TextKey::hintLicense, std::nullopt, TextKey::buttonNext,
                 true, false, false, false, accepted, true };
    }

    View folderView (bool update, bool folderUsable)
    {
        // An update changes only the hint here, and the button still says Install. Whether the
        // folder text is usable decides nothing but the primary button: Back and Cancel work with
        // an unusable text as well.
        return { Page::folder, TextKey::titleFolder, update ? TextKey::hintUpdateFolder : TextKey::hintFolder,
                 std::nullopt, TextKey::buttonInstall, false, true, false, true, folderUsable, true };
    }

    View installingView()
    {
        // All three buttons are disabled while the installation runs, Cancel included, so the user
        // cannot leave this page. The primary button keeps the caption Next.
        return { Page::installing, TextKey::titleInstalling, std::nullopt, TextKey::statusInstalling,
                 TextKey::buttonNext, false, false, true, false, false, false };
    }

    View finishedView (bool update, bool succeeded)
    {
        // Failure is tested first, so a failed update gets the same title as a failed
        // installation. The update flag chooses between the two success titles only.
        const auto title = ! succeeded ? TextKey::titleNotCompleted : update ? TextKey::titleUpdateDone : TextKey::titleInstallDone;
        // Chosen in the same order as the title, so that title and message agree. With update set
        // and succeeded not set, the result is titleNotCompleted with messageNotConfirmed, while
        // the button still says OK because its caption depends on the update flag alone.
        const auto status = ! succeeded ? TextKey::messageNotConfirmed : update ? TextKey::messageUpdateDone : TextKey::messageInstallDone;
        // Back leads from a failed installation to the folder page, to try again there.
        return { Page::finished, title, std::nullopt, status, update ? TextKey::buttonOk : TextKey::buttonClose,
                 false, false, true, ! succeeded, true, true };
    }

    // Checks the whole page rather than the part a step has changed, so that a widget left over
    // from the previous page is noticed. The checks are non-fatal: one call reports each
    // difference, and `where` tells which step it belongs to.
    void expectView (const Panel& panel, const View& view, const juce::String& where)
    {
        const auto& controls = panel.getControls();
        // Taken from the panel and not from the test's parameter, so the expected texts are in the
        // language the panel says it uses.
        const auto language = panel.getLanguage();
        // A missing key gives an empty string, so a page without a subtitle must have cleared the
        // label and not merely kept the one from the page before.
        const auto textOf = [language] (std::optional<TextKey> key) { return key ? text (*key, language) : juce::String(); };

        EXPECT_EQ (panel.getPage(), view.page) << where;
        EXPECT_EQ (controls.titleLabel.getText(), textOf (view.title)) << where;
        EXPECT_EQ (controls.subtitleLabel.getText(), textOf (view.subtitle)) << where;
        EXPECT_EQ (controls.primaryButton.getButtonText(), text (view.primary, language)) << where;

        // The text of a hidden status label is left open. Comparing it on the other pages would
        // forbid the panel to keep an old message there.
        if (view.statusShown)
        {
            EXPECT_EQ (controls.statusLabel.getText(), textOf (view.status)) << where;
        }

        // The same on every page.
        EXPECT_EQ (controls.acceptToggle.getButtonText(), text (TextKey::acceptTerms, language)) << where;
        EXPECT_EQ (controls.folderCaption.getText(), text (TextKey::folderLabel, language)) << where;
        EXPECT_EQ (controls.backButton.getButtonText(), text (TextKey::buttonBack, language)) << where;
        EXPECT_EQ (controls.browseButton.getButtonText(), text (TextKey::buttonBrowse, language)) << where;
        EXPECT_EQ (controls.cancelButton.getButtonText(), text (TextKey::buttonCancel, language)) << where;

        EXPECT_EQ (controls.licenseEditor.isVisible(), view.licenseShown) << where;
        EXPECT_EQ (controls.acceptToggle.isVisible(), view.licenseShown) << where;
        EXPECT_EQ (controls.folderEditor.isVisible(), view.folderShown) << where;
        EXPECT_EQ (controls.browseButton.isVisible(), view.folderShown) << where;
        EXPECT_EQ (controls.folderCaption.isVisible(), view.folderShown) << where;
        EXPECT_EQ (controls.statusLabel.isVisible(), view.statusShown) << where;
        // The results passed in this file set a code and no reason, so the reason label has to
        // stay hidden even on the page of a failed installation.
        EXPECT_FALSE (controls.reasonLabel.isVisible()) << where << ": no reason without an outcome that has one";
        EXPECT_FALSE (controls.progressBar.isVisible()) << where << ": no progress without a running installation";

        for (auto* alwaysShown : { &controls.titleLabel, &controls.subtitleLabel })
            EXPECT_TRUE (alwaysShown->isVisible()) << where;

        for (auto* alwaysShown : { &controls.backButton, &controls.primaryButton, &controls.cancelButton })
            EXPECT_TRUE (alwaysShown->isVisible()) << where;

        EXPECT_EQ (controls.backButton.isEnabled(), view.backEnabled) << where;
        EXPECT_EQ (controls.primaryButton.isEnabled(), view.primaryEnabled) << where;
        EXPECT_EQ (controls.cancelButton.isEnabled(), view.cancelEnabled) << where;

        // The list type is spelled out because the four pointers have different types, from which
        // a plain braced list could not deduce a common one. These widgets are taken away by
        // hiding them, so their enabled state must not change with the page.
        for (auto* neverDisabled : std::initializer_list<const juce::Component*> { &controls.licenseEditor, &controls.folderEditor,
                                                                                  &controls.acceptToggle, &controls.browseButton })
            EXPECT_TRUE (neverDisabled->isEnabled()) << where;
    }

    // The parameter is the language and whether the run is an update. GoogleTest sets it before it
    // constructs the fixture, which is why the members below can read it in their initialisers.
    class PanelFlow : public ::testing::TestWithParam<std::tuple<Language, bool>>
    {
    protected:

        juce::String where (const char* step) const
        {
            // Gives for example "start (language 5, update)", so that a failure names the step as
            // well as the parameters of its run.
            return juce::String (step) + " (language " + juce::String ((int) language) + (update ? ", update)" : ")");
        }

        const Language language = std::get<0> (GetParam());
        // Must stay declared before `wording`, which is initialised from it: members are
        // initialised in the order of their declaration.
        const bool update = std::get<1> (GetParam());
        const Wording wording = update ? Wording::update : Wording::install;
        // As a fixture member it exists before the test body creates its Panel and is destroyed
        // after that Panel, so the panel never outlives the home it took its default folder from.
        testSupport::ThrowawayHome home;
    };
}

TEST_P (PanelFlow, pagesFollowTheHandlers)
{
    Panel panel (language, wording);
    auto& controls = panel.getControls();
    // What the folder field must hold at the start, before anything is typed.
    const auto standardFolder = home.vst3Folder().getFullPathName();

    expectView (panel, licenseView (false), where ("start"));
    EXPECT_FALSE (controls.acceptToggle.getToggleState());
    EXPECT_EQ (controls.folderEditor.getText(), standardFolder);
    EXPECT_EQ (controls.licenseEditor.getText(), licenseText (language));
    // The caret at 0 means that setting the long text has not left the editor at its end.
    EXPECT_EQ (controls.licenseEditor.getCaretPosition(), 0);
    EXPECT_TRUE (controls.licenseEditor.isReadOnly());

    // The button is disabled at this point, so the click must leave the panel on the licence page.
    click (controls.primaryButton);
    expectView (panel, licenseView (false), where ("Next before accepting"));

    click (controls.acceptToggle);
    expectView (panel, licenseView (true), where ("accepted"));
    // Taking the acceptance back must disable Next again. The third click then accepts for the
    // rest of the test.
    click (controls.acceptToggle);
    expectView (panel, licenseView (false), where ("accepted, then not"));
    click (controls.acceptToggle);

    click (controls.primaryButton);
    expectView (panel, folderView (update, true), where ("Next"));

    struct Edit { const char* folderText; bool usable; };
    // Has to outlive `edits`, which keeps a raw pointer into its characters.
    const juce::String spaced = "  " + standardFolder + "  ";

    // Empty, blank and relative texts are not usable. A path that starts with ~/ or with / is,
    // inner spaces are allowed, and spaces around the path do not count against it.
    const Edit edits[] {
        { "",                            false },
        { "   ",                         false },
        { "Library/Audio/Plug-Ins/VST3", false },
        { "~/Plug-Ins",                  true },
        { "/tmp/My Plug-Ins",            true },
        { spaced.toRawUTF8(),            true },
    };

    // The edits run on one panel, so the step from "Library/Audio/Plug-Ins/VST3" to "~/Plug-Ins"
    // also shows that the button is enabled again after a bad text. The last edit is a usable one
    // and leaves `spaced` in the field, which the steps after the loop rely on.
    for (auto& edit : edits)
    {
        type (controls.folderEditor, juce::String::fromUTF8 (edit.folderText));
        expectView (panel, folderView (update, edit.usable), where ("folder text") + " '" + edit.folderText + "'");
    }

    // Going back must keep the acceptance: the toggle is still on and Next is enabled at once.
    click (controls.backButton);
    expectView (panel, licenseView (true), where ("Back"));
    EXPECT_TRUE (controls.acceptToggle.getToggleState());

    // Back is disabled on the first page, so a second click must change nothing.
    click (controls.backButton);
    expectView (panel, licenseView (true), where ("Back on the licence page"));

    click (controls.primaryButton);
    expectView (panel, folderView (update, true), where ("Next again"));
    // The surrounding spaces are still there, so neither the check of the text nor the change of
    // page has rewritten what the user typed.
    EXPECT_EQ (controls.folderEditor.getText(), spaced) << "the folder text as it was left";
}

TEST_P (PanelFlow, installingAndResultPagesFollowTheState)
{
    // The clock stands still: however long the clicks take, the progress bar is never due.
    Panel panel (language, wording, [] { return 0.0; });
    auto& controls = panel.getControls();

    // Shows the page without starting a thread, so it stays until showResult() is called.
    panel.showInstalling();
    expectView (panel, installingView(), where ("installing"));

    // With the three buttons disabled, none of these clicks may move the panel to another page.
    click (controls.primaryButton);
    click (controls.cancelButton);
    click (controls.backButton);
    expectView (panel, installingView(), where ("clicks while installing"));

    // Only code 0 counts as success; 2 and 3 must give the same failure page. The results follow
    // each other on one panel, so going from 0 to 2 also has to replace the success texts and
    // enable Back.
    for (auto code : { 0, 2, 3 })
    {
        Outcome ended;
        ended.resultCode = code;
        panel.showResult (ended);
        expectView (panel, finishedView (update, code == 0), where ("finished with ") + juce::String (code));
    }
}

// Four languages times two wordings make eight runs of each flow test. The language given as the
// number 5 has no expected texts of its own: the panel must show whatever text() returns for that
// value.
INSTANTIATE_TEST_SUITE_P (EveryLanguage, PanelFlow,
                          ::testing::Combine (::testing::Values (Language::english, Language::polish, Language::french, (Language) 5),
                                              ::testing::Bool()));

TEST (Panel, widgetsAreSetUpAsDesigned)
{
    testSupport::ThrowawayHome home;
    Panel panel (Language::english, Wording::install);
    auto& controls = panel.getControls();

    EXPECT_EQ (panel.getWidth(), 1000);
    EXPECT_EQ (panel.getHeight(), 650);
    EXPECT_TRUE (panel.isOpaque());
    // The panel's own theme must be in force for the panel itself and as JUCE's default, which
    // components without a parent fall back on.
    EXPECT_EQ (&panel.getLookAndFeel(), &panel.getTheme());
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &panel.getTheme());

    EXPECT_TRUE (controls.licenseEditor.isMultiLine());
    EXPECT_TRUE (controls.licenseEditor.isReadOnly());
    EXPECT_FALSE (controls.licenseEditor.isCaretVisible());
    EXPECT_FLOAT_EQ (controls.licenseEditor.getFont().getHeight(), 16.0f);
    EXPECT_FLOAT_EQ (controls.licenseEditor.getLineSpacing(), 1.2f);
    EXPECT_EQ (controls.licenseEditor.getLeftIndent(), 18);
    EXPECT_EQ (controls.licenseEditor.getTopIndent(), 14);

    EXPECT_TRUE (controls.removalListEditor.isMultiLine());
    EXPECT_TRUE (controls.removalListEditor.isReadOnly());
    EXPECT_FALSE (controls.removalListEditor.isCaretVisible());
    EXPECT_FLOAT_EQ (controls.removalListEditor.getFont().getHeight(), 16.0f);

    EXPECT_FALSE (controls.folderEditor.isMultiLine());
    EXPECT_FALSE (controls.folderEditor.isReadOnly());
    EXPECT_FLOAT_EQ (controls.folderEditor.getFont().getHeight(), 17.0f);

    // Holds a reference to the label, so the table must not outlive the panel.
    struct LabelCase { const juce::Label& label; float height; bool bold; };

    for (auto& c : { LabelCase { controls.titleLabel, 32.0f, true }, LabelCase { controls.subtitleLabel, 18.0f, false },
                     LabelCase { controls.folderCaption, 18.0f, false }, LabelCase { controls.statusLabel, 20.0f, false },
                     LabelCase { controls.reasonLabel, 18.0f, false }, LabelCase { controls.detailsLabel, 20.0f, false },
                     LabelCase { controls.whereLabel, 18.0f, false }, LabelCase { controls.moveNote, 18.0f, false } })
    {
        EXPECT_FLOAT_EQ (c.label.getFont().getHeight(), c.height);
        EXPECT_EQ (c.label.getFont().isBold(), c.bold);
        EXPECT_EQ (c.label.findColour (juce::Label::textColourId), paper);
    }

    EXPECT_EQ (controls.statusLabel.getJustificationType(), juce::Justification::topLeft);
    EXPECT_EQ (controls.reasonLabel.getJustificationType(), juce::Justification::topLeft);
    EXPECT_EQ (controls.detailsLabel.getJustificationType(), juce::Justification::topLeft);
    EXPECT_EQ (controls.whereLabel.getJustificationType(), juce::Justification::topLeft);
    EXPECT_EQ (controls.moveNote.getJustificationType(), juce::Justification::topLeft);
    // Equal group numbers make the two choices exclude each other. The check against 0 is needed
    // as well, since JUCE takes 0 to mean no group, and two ungrouped buttons would pass the
    // comparison.
    EXPECT_EQ (controls.installChoice.getRadioGroupId(), controls.removeChoice.getRadioGroupId());
    EXPECT_NE (controls.installChoice.getRadioGroupId(), 0);
    EXPECT_EQ (controls.progressBar.findColour (juce::ProgressBar::foregroundColourId), cyan);
    EXPECT_TRUE ((bool) controls.primaryButton.getProperties()["primary"]);

    // A property that was never set reads as a void var, which converts to false, so these buttons
    // pass with the property absent or set to false.
    for (auto* secondary : { &controls.backButton, &controls.cancelButton, &controls.browseButton, &controls.openFolderButton })
        EXPECT_FALSE ((bool) secondary->getProperties()["primary"]);

    // The children in member order, later ones above earlier ones.
    const juce::Component* order[] { &controls.licenseEditor, &controls.folderEditor, &controls.acceptToggle, &controls.backButton,
                                     &controls.primaryButton, &controls.cancelButton, &controls.browseButton, &controls.titleLabel,
                                     &controls.subtitleLabel, &controls.folderCaption, &controls.statusLabel, &controls.reasonLabel,
                                     &controls.progressBar, &controls.detailsLabel, &controls.installChoice, &controls.removeChoice,
                                     &controls.removalListEditor, &controls.whereLabel, &controls.openFolderButton, &controls.moveNote };
    // Fatal, because with a different number of children the comparison by index below would only
    // report a string of shifted positions.
    ASSERT_EQ (panel.getNumChildComponents(), (int) std::size (order));

    for (auto i = 0; i < (int) std::size (order); ++i)
        EXPECT_EQ (panel.getChildComponent (i), order[i]) << i;
}

TEST (Panel, defaultFolderIsThePerUserVst3Folder)
{
    testSupport::ThrowawayHome home;
    EXPECT_EQ (defaultFolder(), home.home().getFullPathName() + "/Library/Audio/Plug-Ins/VST3");
}

TEST (Panel, destructionLeavesNoLookAndFeelBehind)
{
    {
        // The inner scope destroys the panel, and its theme with it, before the default look and
        // feel is read.
        Panel panel (Language::polish, Wording::install);
    }

    // Once no default is set, JUCE creates a LookAndFeel_V4 on demand.
    EXPECT_NE (dynamic_cast<juce::LookAndFeel_V4*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    // Needed beside the check above, which a Theme derived from LookAndFeel_V4 would pass too.
    EXPECT_EQ (dynamic_cast<Theme*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}
