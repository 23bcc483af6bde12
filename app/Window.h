#pragma once

#include "ui/Panel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace nativeInstaller
{
    // The installer's one top-level window: a fixed-size frame with the native title bar and the logo as
    // its icon, showing the wizard through a ScaledPanel.
    class Window : public juce::DocumentWindow
    {
    public:
        // The panel measures time with the clock.
        Window (Language language, Wording wording, Panel::Clock clock = juce::Time::getMillisecondCounterHiRes);
        ~Window() override;

        // Quits the application, unless an installation is running.
        void closeButtonPressed() override;

        // The wizard inside the window's content, valid for the window's whole life.
        Panel* panel = nullptr;

    private:
        // The focus that the system gives the window goes on to the wizard's page.
        void focusGained (FocusChangeType cause) override;

        // Each native window made for this one gets the icon too (JUCE keeps it only for a title bar that
        // JUCE draws itself).
        void parentHierarchyChanged() override;

        juce::Image icon;

        JUCE_DECLARE_NON_COPYABLE (Window)
    };
}
