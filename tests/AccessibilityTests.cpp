/*
 * Builds the wizard's real window and compares what JUCE's accessibility handlers offer a screen
 * reader with the controls expected on each page. The tests drive one panel from page to page, by
 * clicks or by showInstalling() and showResult(), so each expectation depends on the steps before
 * it. After a step, controls() turns the panel's accessible children into Node values, and
 * expectControls() compares them as text with a list put together from the page's own nodes and
 * footer(). Focus and the progress bar change through the message loop, so those tests pump
 * messages until the state arrives. Each test runs for every pair of language and wording.
 */
#include "TestSupport.h"
#include "UiTestSupport.h"

#include "app/Window.h"
#include "texts/Texts.h"
#include "ui/Panel.h"
#include "ui/ReasonLine.h"

#include <gtest/gtest.h>

#include <optional>

using namespace nativeInstaller;

using uiTestSupport::click;

namespace
{
    // What a screen reader learns of one control.
    struct Node
    {
        // Printed as a number in describe(), since the enum has no text form of its own.
        juce::AccessibilityRole role;
        juce::String title;
        // Component::isEnabled() is also false when a parent is disabled, so this tells whether
        // the user can really operate the control.
        bool enabled = true;
        std::optional<bool> checked = {};   // for a toggle
        std::optional<bool> readOnly = {};  // for text

        // Words appear only for what deviates or applies: an enabled label gives just its role and
        // title, a disabled button adds " disabled", an unticked toggle adds " unchecked". An
        // empty optional adds nothing, so a control that gains or loses a checkable state or a
        // text interface changes its line and fails the comparison.
        juce::String describe() const
        {
            return "role " + juce::String ((int) role) + " '" + title + "'" + (enabled ? "" : " disabled")
                 + (checked ? (*checked ? " checked" : " unchecked") : "")
                 + (readOnly ? (*readOnly ? " read-only" : " editable") : "");
        }
    };

    Node nodeOf (const juce::AccessibilityHandler& handler)
    {
        const auto state = handler.getCurrentState();
        Node node { handler.getRole(), handler.getTitle(), handler.getComponent().isEnabled() };

        // isChecked() is false for a control that cannot be ticked as well; without this test
        // every label and button would read as unchecked.
        if (state.isCheckable())
            node.checked = state.isChecked();

        // The handler returns null for a control without a text interface, and the node then keeps
        // readOnly empty. That is how the licence text and the folder field are told apart from
        // plain labels.
        if (auto* textInterface = handler.getTextInterface())
            node.readOnly = textInterface->isReadOnly();

        return node;
    }

    // One line a node, so that a failed comparison shows which control differs and where the order
    // changed.
    juce::StringArray describe (const std::vector<Node>& nodes)
    {
        juce::StringArray lines;

        for (auto& node : nodes)
            lines.add (node.describe());

        return lines;
    }

    using Role = juce::AccessibilityRole;

    // The parameter is the language and whether the wizard runs as an update; GetParam() is read
    // once, into the constants below.
    class Accessibility : public ::testing::TestWithParam<std::tuple<Language, bool>>
    {
    protected:
        juce::String say (TextKey key) const { return text (key, language); }

        // The controls the panel shows a screen reader, in reading order.
        std::vector<Node> controls() const
        {
            std::vector<Node> nodes;

            // Only direct accessible children are listed. A control that JUCE leaves out, such as
            // a hidden one, is missing here, so the expected lists also prove what is not read.
            for (auto* child : panelHandler()->getChildren())
                nodes.push_back (nodeOf (*child));

            return nodes;
        }

        // JUCE creates handlers only for components in a window that is on the desktop. controls()
        // dereferences this pointer, so the window must already be up.
        juce::AccessibilityHandler* panelHandler() const { return panel.getAccessibilityHandler(); }

        // Compares the whole list, order included: an extra, missing or moved control fails just
        // as a wrong title does. The page's name, the language and the wording tell which run
        // failed.
        void expectControls (const std::vector<Node>& expected, const char* page) const
        {
            EXPECT_EQ (describe (controls()).joinIntoString ("\n"), describe (expected).joinIntoString ("\n"))
                << page << ", language " << (int) language << (update ? ", update" : "");
        }

        // The footer's three buttons as a page shows them.
        std::vector<Node> footer (TextKey primary, bool backEnabled, bool primaryEnabled, bool cancelEnabled) const
        {
            // Back and Cancel stay in the list when they cannot be used; pages disable them and do
            // not hide them.
            return { { Role::button, say (TextKey::buttonBack), backEnabled },
                     { Role::button, say (primary), primaryEnabled },
                     { Role::button, say (TextKey::buttonCancel), cancelEnabled } };
        }

        // Takes the first list by value, so a shared list such as licenseTop can be extended for
        // one page and stay unchanged for the next.
        static std::vector<Node> joined (std::vector<Node> first, const std::vector<Node>& then)
        {
            first.insert (first.end(), then.begin(), then.end());
            return first;
        }

        // Members are built in the order they are declared. The window reads language and wording
        // and its clock reads now, so all three stand before it, and panel refers into the window,
        // so it follows. Destruction runs the other way, which takes the window down before the
        // throwaway home.
        const Language language = std::get<0> (GetParam());
        const bool update = std::get<1> (GetParam());
        const Wording wording = update ? Wording::update : Wording::install;
        testSupport::ThrowawayHome home;
        double now = 0.0;   // the panel's clock, which stands still unless a test moves it
        Window window { language, wording, [this] { return now; } };
        Panel& panel = *window.panel;
    };
}

TEST_P (Accessibility, everyVisibleControlIsNamedInTheWizardsLanguage)
{
    juce::StringArray announced;
    // Set after the fixture has built the window, so the title of the first licence page is not
    // among the recorded ones.
    panel.setAnnouncer ([&announced] (const juce::String& title) { announced.add (title); });

    auto* windowHandler = window.getAccessibilityHandler();
    ASSERT_NE (windowHandler, nullptr) << "JUCE gives handlers once the window is on the desktop";
    EXPECT_EQ (windowHandler->getRole(), Role::window);
    EXPECT_EQ (windowHandler->getTitle(), say (TextKey::windowTitle));

    // The window holds the panel alone (the scaling container is left out); the panel is an untitled
    // group, so nothing that it paints (backdrop, logo, header texts) reaches the screen reader.
    ASSERT_EQ (windowHandler->getChildren().size(), 1u);
    EXPECT_EQ (windowHandler->getChildren().front(), panelHandler());
    EXPECT_EQ (panelHandler()->getRole(), Role::group);
    EXPECT_EQ (panelHandler()->getTitle(), "");
    EXPECT_EQ (panelHandler()->getDescription(), "");

    // The licence title appears twice: as the page's heading and as the name of the read-only
    // text. Both licence expectations share these three nodes, since a tick changes only the
    // toggle and the primary button.
    const std::vector<Node> licenseTop {
        { Role::label, say (TextKey::titleLicense) },
        { Role::label, say (TextKey::hintLicense) },
        { Role::staticText, say (TextKey::titleLicense), true, std::nullopt, true },
    };

    expectControls (joined (joined (licenseTop, { { Role::toggleButton, say (TextKey::acceptTerms), true, false } }),
                            footer (TextKey::buttonNext, false, false, true)), "licence page");

    // One click has to change two nodes: the toggle becomes checked and Next becomes enabled.
    click (panel.getControls().acceptToggle);
    expectControls (joined (joined (licenseTop, { { Role::toggleButton, say (TextKey::acceptTerms), true, true } }),
                            footer (TextKey::buttonNext, false, true, true)), "licence page, accepted");

    // On the folder page the same primary button is titled as the install button, and the label's
    // text also names the editable field, which would otherwise be read without a name. An update
    // differs here only in its hint.
    click (panel.getControls().primaryButton);
    expectControls (joined ({ { Role::label, say (TextKey::titleFolder) },
                              { Role::label, say (update ? TextKey::hintUpdateFolder : TextKey::hintFolder) },
                              { Role::label, say (TextKey::folderLabel) },
                              { Role::editableText, say (TextKey::folderLabel), true, std::nullopt, false },
                              { Role::button, say (TextKey::buttonBrowse) } },
                            footer (TextKey::buttonInstall, true, true, true)), "folder page");

    // Goes back and forward again without a new tick. The second folder title in the announcements
    // below shows that the acceptance outlived the return to the licence page.
    click (panel.getControls().backButton);
    click (panel.getControls().primaryButton);

    // The installing page's subtitle is empty and not read.
    panel.showInstalling();
    expectControls (joined ({ { Role::label, say (TextKey::titleInstalling) },
                              { Role::label, say (TextKey::statusInstalling) } },
                            footer (TextKey::buttonNext, false, false, false)), "installing page");

    // A default outcome leads to the page of a finished installation, with Back disabled. The
    // failure page, tested below, has Back enabled.
    panel.showResult ({});
    expectControls (joined ({ { Role::label, say (update ? TextKey::titleUpdateDone : TextKey::titleInstallDone) },
                              { Role::label, say (update ? TextKey::messageUpdateDone : TextKey::messageInstallDone) } },
                            footer (update ? TextKey::buttonOk : TextKey::buttonClose, false, true, true)), "result page");

    // Each page's title is announced as the page appears; ticking the toggle changes no page.
    const juce::StringArray expectedAnnouncements { say (TextKey::titleFolder), say (TextKey::titleLicense),
                                                    say (TextKey::titleFolder), say (TextKey::titleInstalling),
                                                    say (update ? TextKey::titleUpdateDone : TextKey::titleInstallDone) };
    EXPECT_EQ (announced.joinIntoString (" | "), expectedAnnouncements.joinIntoString (" | "));
}

TEST_P (Accessibility, theFocusedControlIsTheOneAScreenReaderReports)
{
    // Keyboard focus arrives through the message loop, so the test waits for it. The argument
    // false asks for the toggle itself, not for a child of it.
    ASSERT_TRUE (uiTestSupport::pumpMessagesUntil ([this] { return panel.getControls().acceptToggle.hasKeyboardFocus (false); }));

    auto* focusedHandler = panelHandler()->getChildFocus();
    ASSERT_NE (focusedHandler, nullptr);
    EXPECT_EQ (&focusedHandler->getComponent(), &panel.getControls().acceptToggle);
    EXPECT_TRUE (focusedHandler->getCurrentState().isFocused());

    click (panel.getControls().acceptToggle);
    click (panel.getControls().primaryButton);
    // Asked for again, because the earlier pointer still belongs to the toggle of the page that
    // was left. On the folder page the focus is expected on the primary button, so the reader says
    // its new title.
    focusedHandler = panelHandler()->getChildFocus();
    ASSERT_NE (focusedHandler, nullptr);
    EXPECT_EQ (&focusedHandler->getComponent(), &panel.getControls().primaryButton);
    EXPECT_EQ (focusedHandler->getTitle(), say (TextKey::buttonInstall));
}

// The reason under the failure message is read with the page: it follows the message, is announced with
// the title, and carries the whole line where the page shortened a path in it.
TEST_P (Accessibility, failurePageReadsTheReason)
{
    juce::StringArray announced;
    panel.setAnnouncer ([&announced] (const juce::String& title) { announced.add (title); });

    // A failure with a reason and a path long enough that the label cannot show the line whole.
    nativeInstaller::Outcome outcome;
    outcome.resultCode = 3;
    outcome.reason = nativeInstaller::Reason::folderNotWritable;
    outcome.path = juce::File ("/Volumes/Studio Archive/Users/me/Music/Production/Plug-Ins/Third Party/Mastering/"
                               "Restoration and Repair/Archive 2026/VST3");

    panel.showInstalling();
    panel.showResult (outcome);

    const auto whole = reasonLine (outcome, language);
    // Guards the test itself: if the path fitted, the label and the description would hold the
    // same text and the checks below would prove nothing about shortening.
    ASSERT_NE (panel.getControls().reasonLabel.getText(), whole) << "the path is shortened on the page";

    // The label is listed with the text as shortened on the page; the whole line is looked for in
    // the description instead.
    expectControls (joined ({ { Role::label, say (TextKey::titleNotCompleted) },
                              { Role::label, say (TextKey::messageNotConfirmed) },
                              { Role::label, panel.getControls().reasonLabel.getText() } },
                            footer (update ? TextKey::buttonOk : TextKey::buttonClose, true, true, true)), "failure page, with Back");

    auto* reasonHandler = panel.getControls().reasonLabel.getAccessibilityHandler();
    ASSERT_NE (reasonHandler, nullptr);
    EXPECT_EQ (reasonHandler->getDescription(), whole);
    // showInstalling() was announced before, so only the last entry counts. If nothing had been
    // announced, StringArray would return an empty string for the index -1 and the comparison
    // would fail without a crash.
    EXPECT_EQ (announced[announced.size() - 1], say (TextKey::titleNotCompleted) + ". " + whole);
}

// Once shown, the bar is read after the status line, named, with the fraction done as its value.
TEST_P (Accessibility, progressBarReportsItsValue)
{
    panel.showInstalling();
    // Two of eight give the fraction 0.25 checked below. The clock is then moved on from 0, and
    // the bar is awaited, not expected at once.
    panel.getProgress().total = 8;
    panel.getProgress().done = 2;
    now = 500.0;
    // Waits for a value above zero as well as for the bar, since the exact check of the value
    // below needs progress that has already been taken over.
    ASSERT_TRUE (uiTestSupport::pumpMessagesUntil ([this] { return panel.getControls().progressBar.isVisible() && panel.getProgressShown() > 0.0; }));

    expectControls (joined ({ { Role::label, say (TextKey::titleInstalling) },
                              { Role::label, say (TextKey::statusInstalling) },
                              { Role::progressBar, say (TextKey::titleInstalling) } },
                            footer (TextKey::buttonNext, false, false, false)), "installing page with its bar");

    auto* barHandler = panel.getControls().progressBar.getAccessibilityHandler();
    ASSERT_NE (barHandler, nullptr);
    auto* value = barHandler->getValueInterface();
    ASSERT_NE (value, nullptr);
    EXPECT_TRUE (value->isReadOnly());
    // 0.25 and the later 0.75 are exact in binary, so neither the comparison here nor the == in
    // the wait below needs a tolerance.
    EXPECT_DOUBLE_EQ (value->getCurrentValue(), 0.25);
    EXPECT_DOUBLE_EQ (value->getRange().getMinimumValue(), 0.0);
    EXPECT_DOUBLE_EQ (value->getRange().getMaximumValue(), 1.0);

    // Six of eight must reach the same value interface while the page stays up, so a reader that
    // keeps the interface sees the bar move.
    panel.getProgress().done = 6;
    ASSERT_TRUE (uiTestSupport::pumpMessagesUntil ([value] { return value->getCurrentValue() == 0.75; }));

    panel.showResult ({});
}

// Three languages times two wordings make six runs of each of the four tests, 24 in all.
INSTANTIATE_TEST_SUITE_P (EveryLanguage, Accessibility,
                          ::testing::Combine (::testing::Values (Language::english, Language::polish, Language::french), ::testing::Bool()));
