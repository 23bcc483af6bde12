/*
 * Drives the installer's real window with key presses and mouse clicks and checks where the focus
 * goes, which button a key presses and when focus marks are drawn. The fixture makes a new window
 * for each test inside a throwaway home folder, and its helpers send events, pump messages and
 * give controls readable names. Tests first wait for the focus to reach the toggle, because keys
 * go to the window and the focus decides what they do. Some tests let the buttons do their real
 * work and follow the page changes; others call recordPresses first, so that a press only leaves a
 * name in a shared list.
 */
#include "TestSupport.h"
#include "UiTestSupport.h"

#include "app/Window.h"
#include "texts/Texts.h"
#include "ui/Panel.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace nativeInstaller;

using uiTestSupport::pumpMessagesUntil;

namespace
{
    const juce::KeyPress tab (juce::KeyPress::tabKey);
    const juce::KeyPress shiftTab (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0);
    // Carries a text character as well as a key code: a JUCE text editor inserts the character,
    // and the folder field must receive a typed space.
    const juce::KeyPress space (juce::KeyPress::spaceKey, 0, ' ');
    const juce::KeyPress returnKey (juce::KeyPress::returnKey);
    const juce::KeyPress escape (juce::KeyPress::escapeKey);

    // The real window on the X display, so that the keys come through its native peer.
    class Keyboard : public ::testing::Test
    {
    protected:
        // The key goes to the window, not to a control, so what it does depends on the focus at
        // that moment.
        void press (const juce::KeyPress& key) { uiTestSupport::pressKey (window, key); }

        static juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }

        bool waitForFocusOn (juce::Component& control)
        {
            // The false leaves children out: the control itself must hold the focus.
            return pumpMessagesUntil ([&control] { return control.hasKeyboardFocus (false); });
        }

        // Tests compare these names rather than pointers, so that a failure reads as "Cancel"
        // instead of an address. Controls missing from the map all share one name and would
        // compare equal, so add a control here before putting it into an expected order.
        juce::String nameOf (const juce::Component* component) const
        {
            const std::map<const juce::Component*, const char*> names {
                { &controls.licenseEditor, "licence text" }, { &controls.folderEditor, "folder field" },
                { &controls.acceptToggle, "toggle" }, { &controls.backButton, "Back" }, { &controls.primaryButton, "primary" },
                { &controls.cancelButton, "Cancel" }, { &controls.browseButton, "Browse" }, { &window, "the window" }
            };

            const auto found = names.find (component);
            return found != names.end() ? found->second : component == nullptr ? "nothing" : "another component";
        }

        // Tab from the first control visits the others in order and comes back round; Shift+Tab goes back.
        void expectTabCycle (const std::vector<juce::Component*>& order, const juce::String& where)
        {
            // The order must not be empty. A failed ASSERT leaves only this helper; the calling
            // test goes on.
            ASSERT_EQ (nameOf (focused()), nameOf (order.front())) << where;

            // The remainder brings the last step back to the start: with three controls, steps 1,
            // 2 and 3 expect indices 1, 2 and 0.
            for (size_t step = 1; step <= order.size(); ++step)
            {
                press (tab);
                EXPECT_EQ (nameOf (focused()), nameOf (order[step % order.size()])) << where << ", Tab " << step;
            }

            // Begins on the first control, so the first Shift+Tab must wrap to the last one. The
            // counter is unsigned and is tested before it is lowered: for a size of 3 the body
            // sees 2, 1 and 0. Both loops end on the first control, and callers rely on the focus
            // being there afterwards.
            for (auto step = order.size(); step-- > 0;)
            {
                press (shiftTab);
                EXPECT_EQ (nameOf (focused()), nameOf (order[step])) << where << ", Shift+Tab to " << step;
            }
        }

        // Replaces what the buttons do with a record of which one was pressed.
        void recordPresses()
        {
            // Overwriting onClick also keeps the page from changing under a test that walks
            // through many keys. The toggle is not in the list, so it still ticks and clears. Each
            // lambda owns a copy of its name, as the list is gone once the loop ends.
            for (auto& [button, name] : { std::pair<juce::Button&, const char*> { controls.primaryButton, "primary" },
                                          { controls.cancelButton, "Cancel" }, { controls.backButton, "Back" },
                                          { controls.browseButton, "Browse" } })
                button.onClick = [this, name = juce::String (name)] { pressed.add (name); };
        }

        void showPage (Page page)
        {
            panel.showPage (page);
            uiTestSupport::pumpMessages();
        }

        void showInstalling()
        {
            panel.showInstalling();
            uiTestSupport::pumpMessages();
        }

        // At a scale of 1 an image pixel has the same coordinates as a point of the panel, which
        // the focus mark test relies on.
        juce::Image snapshot() { return panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f); }

        // A mouse click through the window's peer at a point of a control.
        void clickMouse (juce::Component& control, juce::Point<float> point)
        {
            auto* peer = window.getPeer();
            // The peer expects window coordinates, while callers give a point within the control.
            const auto position = window.getLocalPoint (&control, point);
            const auto now = juce::Time::currentTimeMillis();

            // Left button down, then no button down at the same place: JUCE takes the pair as one
            // click without a drag.
            for (auto buttons : { (int) juce::ModifierKeys::leftButtonModifier, 0 })
                peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, juce::ModifierKeys (buttons),
                                        juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now);

            uiTestSupport::pumpMessages();
        }

        // The order of these members matters: the home is set up before the window is built and
        // outlives it, and the two references below lead into the window, so they must come after
        // it.
        testSupport::ThrowawayHome home;
        Window window { Language::english, Wording::install };
        Panel& panel = *window.panel;
        PanelControls& controls = panel.getControls();
        // Names in the order of the presses; a key that pressed two buttons would leave two
        // entries.
        juce::StringArray pressed;
    };

    // Exact comparison, with no tolerance: one differing pixel is enough for false.
    bool sameImages (const juce::Image& a, const juce::Image& b)
    {
        // The loops run over the size of the first image only, so differing sizes must be ruled
        // out before them.
        if (a.getBounds() != b.getBounds())
            return false;

        for (auto y = 0; y < a.getHeight(); ++y)
            for (auto x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    }
}

// The buttons keep their real handlers here, so each part starts from the page and focus the one
// before it left.
TEST_F (Keyboard, focusFollowsThePageAndTabGoesInReadingOrder)
{
    ASSERT_TRUE (waitForFocusOn (controls.acceptToggle)) << "the licence page starts on the toggle, not " << nameOf (focused());
    expectTabCycle ({ &controls.acceptToggle, &controls.cancelButton, &controls.licenseEditor }, "licence page, not accepted");

    // The cycle above ended on the toggle, so Space ticks it, and the primary button joins the Tab
    // order.
    press (space);
    EXPECT_TRUE (controls.acceptToggle.getToggleState());
    expectTabCycle ({ &controls.acceptToggle, &controls.primaryButton, &controls.cancelButton, &controls.licenseEditor }, "licence page, accepted");

    press (tab);
    press (returnKey);
    ASSERT_EQ (panel.getPage(), Page::folder) << "Return from the licence text presses Next";
    EXPECT_EQ (nameOf (focused()), "primary") << "the folder page starts on Install";
    expectTabCycle ({ &controls.primaryButton, &controls.cancelButton, &controls.folderEditor, &controls.browseButton, &controls.backButton },
                    "folder page");

    // Install is first in the order, so one step back wraps to Back, the last.
    press (shiftTab);
    ASSERT_EQ (nameOf (focused()), "Back");
    press (space);
    ASSERT_EQ (panel.getPage(), Page::license) << "Space presses the focused Back";
    EXPECT_EQ (nameOf (focused()), "toggle");

    // With a folder that cannot be used, the folder page starts on the field and Install is out of the way.
    controls.folderEditor.setText ("relative/folder", false);
    // The licence is still accepted, so Return on the toggle leads to the folder page again.
    press (returnKey);
    ASSERT_EQ (panel.getPage(), Page::folder);
    expectTabCycle ({ &controls.folderEditor, &controls.browseButton, &controls.backButton, &controls.cancelButton },
                    "folder page, unusable folder");

    showInstalling();
    // The true counts children too, so no control within the panel may hold the focus.
    EXPECT_FALSE (panel.hasKeyboardFocus (true)) << "nothing to focus while installing, not " << nameOf (focused());

    panel.showResult ({});
    uiTestSupport::pumpMessages();
    EXPECT_EQ (nameOf (focused()), "primary") << "the result page starts on Close";
    expectTabCycle ({ &controls.primaryButton, &controls.cancelButton }, "result page");
}

TEST_F (Keyboard, keysPressTheButtonsTheyStandFor)
{
    ASSERT_TRUE (waitForFocusOn (controls.acceptToggle));
    recordPresses();

    // An empty pressedButton means that the key must press nothing.
    struct Case { Page page; juce::Component& focus; juce::KeyPress key; const char* pressedButton; };

    const Case cases[] {
        // Next is disabled until the licence is accepted: Return presses nothing and leaves the toggle alone.
        { Page::license, controls.acceptToggle,  returnKey, "" },
        { Page::license, controls.acceptToggle,  escape,    "Cancel" },
        { Page::license, controls.licenseEditor, escape,    "Cancel" },
        { Page::license, controls.licenseEditor, returnKey, "" },
        { Page::license, controls.licenseEditor, space,     "" },
        { Page::license, controls.cancelButton,  returnKey, "" },
        { Page::license, controls.cancelButton,  space,     "Cancel" },
        { Page::folder,  controls.folderEditor,  returnKey, "primary" },
        { Page::folder,  controls.folderEditor,  escape,    "Cancel" },
        { Page::folder,  controls.browseButton,  returnKey, "primary" },
        { Page::folder,  controls.browseButton,  space,     "Browse" },
        { Page::folder,  controls.backButton,    returnKey, "primary" },
        { Page::folder,  controls.backButton,    escape,    "Cancel" },
        { Page::folder,  controls.backButton,    space,     "Back" },
        { Page::folder,  controls.primaryButton, space,     "primary" },
        { Page::folder,  controls.cancelButton,  returnKey, "primary" },
        { Page::folder,  controls.cancelButton,  space,     "Cancel" },
        { Page::finished, controls.primaryButton, returnKey, "primary" },
        { Page::finished, controls.cancelButton,  returnKey, "primary" },
        { Page::finished, controls.cancelButton,  escape,    "Cancel" },
    };

    for (auto& c : cases)
    {
        showPage (c.page);
        c.focus.grabKeyboardFocus();
        // Without this check a control that refused the focus would let the key act on another
        // one, and the case would test the wrong thing.
        ASSERT_TRUE (c.focus.hasKeyboardFocus (false)) << nameOf (&c.focus);

        pressed.clear();
        press (c.key);
        // Comparing the whole list also catches a double press: "primary, primary" is not
        // "primary".
        EXPECT_EQ (pressed.joinIntoString (", "), c.pressedButton) << nameOf (&c.focus) << ", " << c.key.getTextDescription();
        // A toggle ticked by accident would also enable Next and so change what later cases mean.
        EXPECT_FALSE (controls.acceptToggle.getToggleState()) << nameOf (&c.focus) << ", " << c.key.getTextDescription();
    }

    showPage (Page::license);
    press (space);
    EXPECT_TRUE (controls.acceptToggle.getToggleState()) << "Space ticks the focused toggle";
    press (space);
    EXPECT_FALSE (controls.acceptToggle.getToggleState()) << "and clears it";
}

TEST_F (Keyboard, folderFieldTakesSpacesAndReturnOnlyOnceTheFolderIsUsable)
{
    ASSERT_TRUE (waitForFocusOn (controls.acceptToggle));
    recordPresses();
    showPage (Page::folder);
    controls.folderEditor.grabKeyboardFocus();

    // Nothing, a relative path and blanks alone: each must leave Return without effect and the
    // text as typed, blanks included.
    for (auto* folderText : { "", "relative/folder", "   " })
    {
        uiTestSupport::type (controls.folderEditor, folderText);
        press (returnKey);
        EXPECT_TRUE (pressed.isEmpty()) << "'" << folderText << "'";
        EXPECT_EQ (controls.folderEditor.getText(), folderText) << "Return is not typed";
    }

    uiTestSupport::type (controls.folderEditor, "/Volumes/My");
    // The space goes in at the caret, so it must stand at the end to give "/Volumes/My ".
    controls.folderEditor.moveCaretToEnd();
    press (space);
    EXPECT_EQ (controls.folderEditor.getText(), "/Volumes/My ") << "a space is typed, not a button pressed";
    EXPECT_TRUE (pressed.isEmpty());

    // The trailing space does not make the folder unusable: Return now presses the primary button,
    // once.
    press (returnKey);
    EXPECT_EQ (pressed.joinIntoString (", "), "primary");
}

TEST_F (Keyboard, licenceTextScrollsFromTheKeyboard)
{
    ASSERT_TRUE (waitForFocusOn (controls.acceptToggle));
    // The toggle comes first in the order, so one step back wraps to the licence text, the last.
    press (shiftTab);
    ASSERT_EQ (nameOf (focused()), "licence text");

    auto& text = controls.licenseEditor;
    // Scrolling is judged by what is drawn: each call renders the editor anew.
    const auto view = [&text] { return text.createComponentSnapshot (text.getLocalBounds()); };
    const auto start = view();

    struct Step { juce::KeyPress key; bool atStart; };

    // The keys come in pairs, one that leaves the start and one that returns to it, so the order
    // matters: each pair needs the one before it to have come back.
    for (auto& step : { Step { juce::KeyPress (juce::KeyPress::downKey), false }, Step { juce::KeyPress (juce::KeyPress::upKey), true },
                        Step { juce::KeyPress (juce::KeyPress::pageDownKey), false }, Step { juce::KeyPress (juce::KeyPress::pageUpKey), true },
                        Step { juce::KeyPress (juce::KeyPress::endKey), false }, Step { juce::KeyPress (juce::KeyPress::homeKey), true } })
    {
        press (step.key);
        EXPECT_EQ (sameImages (view(), start), step.atStart) << step.key.getTextDescription();
    }

    // Page Down goes a page at a time and ends where End does.
    press (juce::KeyPress (juce::KeyPress::endKey));
    const auto end = view();
    press (juce::KeyPress (juce::KeyPress::homeKey));
    press (juce::KeyPress (juce::KeyPress::pageDownKey));
    EXPECT_FALSE (sameImages (view(), end)) << "one page is not the whole text";

    // With the press above this makes 21 pages, so the end must lie within that many. Presses
    // beyond it must leave the view where it is.
    for (auto pages = 0; pages < 20; ++pages)
        press (juce::KeyPress (juce::KeyPress::pageDownKey));

    EXPECT_TRUE (sameImages (view(), end));
    EXPECT_EQ (text.getText(), licenseText (Language::english)) << "nothing typed into the licence";
}

TEST_F (Keyboard, whileInstallingNoKeyPressesAButton)
{
    ASSERT_TRUE (waitForFocusOn (controls.acceptToggle));
    recordPresses();
    showInstalling();

    // Escape is among them: even Cancel must not be reachable by its key during the installation.
    for (auto& key : { returnKey, escape, space, tab })
        press (key);

    EXPECT_TRUE (pressed.isEmpty()) << pressed.joinIntoString (", ");
}

TEST_F (Keyboard, focusMarksFollowTheKeyboardNotTheMouse)
{
    ASSERT_TRUE (waitForFocusOn (controls.acceptToggle));
    // Taken with the toggle focused but before any key; later snapshots must match it pixel for
    // pixel.
    const auto unmarked = snapshot();
    EXPECT_FALSE (panel.getTheme().areFocusMarksShown());

    // A point on the ring of each mark, in panel coordinates: the left edge of Cancel and of the licence
    // text, and the top edge of the ring around the toggle's caption.
    struct Mark { juce::Component& control; juce::Point<int> ring; };

    // Listed in Tab order from the toggle, so that one Tab reaches each mark and the loop ends on
    // the toggle again. The points are fixed pixels and must be moved along with the layout.
    for (auto& mark : { Mark { controls.cancelButton, { 885, 601 } }, Mark { controls.licenseEditor, { 42, 350 } },
                        Mark { controls.acceptToggle, { 200, 508 } } })
    {
        press (tab);
        ASSERT_EQ (nameOf (focused()), nameOf (&mark.control));
        EXPECT_TRUE (panel.getTheme().areFocusMarksShown());

        const auto marked = snapshot();
        EXPECT_TRUE (uiTestSupport::near (marked.getPixelAt (mark.ring.x, mark.ring.y), cyan, 8))
            << nameOf (&mark.control) << ": " << marked.getPixelAt (mark.ring.x, mark.ring.y).toDisplayString (true);
        // Shows that the pixel is cyan because of the mark, and not in the plain panel as well.
        EXPECT_FALSE (uiTestSupport::near (unmarked.getPixelAt (mark.ring.x, mark.ring.y), cyan, 8)) << nameOf (&mark.control);
    }

    // A click on the title hides the marks: the focused toggle is drawn exactly as before any key.
    clickMouse (controls.titleLabel, { 10.0f, 10.0f });
    EXPECT_FALSE (panel.getTheme().areFocusMarksShown());
    // The click must leave the focus on the toggle, or the comparison below would not be with the
    // same state.
    ASSERT_EQ (nameOf (focused()), "toggle");
    EXPECT_TRUE (sameImages (snapshot(), unmarked));

    // The focus moved on, but without marks nothing on the panel shows it.
    controls.cancelButton.grabKeyboardFocus();
    // Focus moved by code rather than by a key must not bring the marks back.
    EXPECT_TRUE (sameImages (snapshot(), unmarked));
}
