#include "ui/KeyboardNavigation.h"

#include "ui/Panel.h"

#include <algorithm>
#include <array>

namespace nativeInstaller
{
    namespace
    {
        // The controls that can hold the keyboard focus, which hear the keys first.
        std::array<juce::Component*, 11> focusableControls (PanelControls& controls)
        {
            return { &controls.licenseEditor, &controls.folderEditor, &controls.acceptToggle, &controls.backButton,
                     &controls.primaryButton, &controls.cancelButton, &controls.browseButton, &controls.installChoice,
                     &controls.removeChoice, &controls.removalListEditor, &controls.openFolderButton };
        }

        // How far a key moves a read-only text, in its editor's scroll steps (a line of its font); positive
        // towards the end.
        int scrollStepsFor (const juce::TextEditor& text, const juce::KeyPress& key)
        {
            const auto lineHeight = juce::jmax (1.0f, text.getFont().getHeight());
            const auto page = juce::jmax (1, (int) ((float) text.getHeight() / lineHeight) - 1);
            const auto whole = (int) ((float) text.getTextHeight() / lineHeight) + 1;

            if (key == juce::KeyPress::downKey)      return 1;
            if (key == juce::KeyPress::upKey)        return -1;
            if (key == juce::KeyPress::pageDownKey)  return page;
            if (key == juce::KeyPress::pageUpKey)    return -page;
            if (key.isKeyCode (juce::KeyPress::endKey))  return whole;
            if (key.isKeyCode (juce::KeyPress::homeKey)) return -whole;
            return 0;
        }

        void scroll (juce::TextEditor& text, int steps)
        {
            // JUCE names the direction after the text: scrollUp moves the text up and shows what follows.
            for (auto step = 0; step < std::abs (steps); ++step)
                steps > 0 ? text.scrollUp() : text.scrollDown();
        }

        // -1 for the arrows towards the previous choice of a radio group, 1 towards the next, 0 for other keys.
        int choiceStepFor (const juce::KeyPress& key)
        {
            if (key == juce::KeyPress::upKey || key == juce::KeyPress::leftKey)    return -1;
            if (key == juce::KeyPress::downKey || key == juce::KeyPress::rightKey) return 1;
            return 0;
        }

        // Chooses the visible choice of the same radio group steps away in reading order, round the ends, and
        // gives it the focus; the choice is made through the message queue, as a click makes it.
        void moveChoice (juce::Button& choice, int steps)
        {
            juce::Array<juce::Button*> group;

            for (auto* sibling : choice.getParentComponent()->getChildren())
                if (auto* button = dynamic_cast<juce::Button*> (sibling);
                    button != nullptr && button->isVisible() && button->getRadioGroupId() == choice.getRadioGroupId())
                    group.add (button);

            std::stable_sort (group.begin(), group.end(), [] (auto* a, auto* b) { return a->getExplicitFocusOrder() < b->getExplicitFocusOrder(); });

            const auto next = group[(group.indexOf (&choice) + steps + group.size()) % group.size()];
            next->grabKeyboardFocus();
            next->triggerClick();
        }

        bool isTab (const juce::KeyPress& key)
        {
            return key == juce::KeyPress::tabKey
                || key == juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0);
        }
    }

    KeyboardNavigation::KeyboardNavigation (Panel& panelToDrive)
        : panel (panelToDrive)
    {
        for (auto* control : focusableControls (panel.getControls()))
            control->addKeyListener (this);

        panel.addMouseListener (this, true);
    }

    KeyboardNavigation::~KeyboardNavigation()
    {
        panel.removeMouseListener (this);

        for (auto* control : focusableControls (panel.getControls()))
            control->removeKeyListener (this);
    }

    bool KeyboardNavigation::keyPressed (const juce::KeyPress& key, juce::Component* origin)
    {
        if (isTab (key))
        {
            showFocusMarks (true);
            origin->moveKeyboardFocusToSibling (! key.getModifiers().isShiftDown());
            return true;
        }

        // A press goes through the message queue, as a click does, and does nothing to a disabled button.
        // Return and Escape never reach the focused control: a focused Back or Browse is not pressed by
        // Return, and the folder field does not take them as text.
        // Where the primary button would destroy something, Return presses only the button that holds the
        // focus, so that it is never pressed by mistake.
        if (key == juce::KeyPress::returnKey && isDestructive (panel.getControls().primaryButton))
        {
            showFocusMarks (true);

            if (auto* button = dynamic_cast<juce::Button*> (origin))
                button->triggerClick();

            return true;
        }

        if (key == juce::KeyPress::returnKey || key == juce::KeyPress::escapeKey)
        {
            showFocusMarks (true);
            (key == juce::KeyPress::returnKey ? panel.getControls().primaryButton : panel.getControls().cancelButton).triggerClick();
            return true;
        }

        if (auto* choice = dynamic_cast<juce::Button*> (origin); choice != nullptr && choice->getRadioGroupId() != 0)
        {
            if (const auto steps = choiceStepFor (key); steps != 0)
            {
                showFocusMarks (true);
                moveChoice (*choice, steps);
                return true;
            }
        }

        // JUCE's read-only editor ignores the keys that move through a text; they scroll the licence.
        if (auto* text = dynamic_cast<juce::TextEditor*> (origin); text != nullptr && text->isReadOnly())
        {
            if (const auto steps = scrollStepsFor (*text, key); steps != 0)
            {
                showFocusMarks (true);
                scroll (*text, steps);
                return true;
            }
        }

        if (auto* button = dynamic_cast<juce::Button*> (origin); button != nullptr && key == juce::KeyPress::spaceKey)
        {
            showFocusMarks (true);
            button->triggerClick();
            return true;
        }

        return false;
    }

    void KeyboardNavigation::mouseDown (const juce::MouseEvent&)
    {
        showFocusMarks (false);
    }

    void KeyboardNavigation::showFocusMarks (bool shouldBeShown)
    {
        if (panel.getTheme().areFocusMarksShown() == shouldBeShown)
            return;

        panel.getTheme().setFocusMarksShown (shouldBeShown);
        panel.repaint();
    }
}
