#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace nativeInstaller
{
    class Panel;

    // The wizard's keys, heard from every control of the panel before the control itself: Tab and
    // Shift+Tab move the focus through the visible, enabled controls; Space presses the focused button or
    // ticks the focused toggle; Return presses the primary button and Escape presses Cancel, whatever
    // holds the focus, and only when that button is enabled, except that Return presses only the focused
    // button where the primary one is destructive; the arrows move between the choices of a radio group
    // and, like Page Up and Down, Home and End, scroll the licence text and the removal's list. Any of these keys shows the focus marks; a mouse
    // click in the panel hides them again.
    class KeyboardNavigation : private juce::KeyListener,
                               private juce::MouseListener
    {
    public:
        explicit KeyboardNavigation (Panel& panelToDrive);
        ~KeyboardNavigation() override;

    private:
        bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
        void mouseDown (const juce::MouseEvent& event) override;

        void showFocusMarks (bool shouldBeShown);

        Panel& panel;

        JUCE_DECLARE_NON_COPYABLE (KeyboardNavigation)
    };
}
