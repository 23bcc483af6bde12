/*
 * Builds the native window around a ScaledPanel and passes focus on to the panel, whose busy state
 * decides whether closing quits.
 */
#include "app/Window.h"

#include "app/ScaledPanel.h"
#include "texts/Texts.h"

#include "ui/Logo.h"

namespace nativeInstaller
{
    namespace
    {
        juce::Image makeIcon()
        {
            juce::Image icon (juce::Image::ARGB, 64, 64, true);

            {
                // The inner scope destroys the Graphics, finishing its drawing, before the image
                // is returned.
                juce::Graphics g (icon);
                drawKorvelLogo (g, { 2, 25, 60, 13 });
            }

            return icon;
        }
    }

    Window::Window (Language language, Wording wording, Panel::Clock clock)
        : DocumentWindow (text (TextKey::windowTitle, language), juce::Colour (0xff191c1eu), allButtons, true),
          icon (makeIcon())
    {
        setUsingNativeTitleBar (true);
        setIcon (icon);

        auto content = std::make_unique<ScaledPanel> (language, wording, std::move (clock));
        // Read before release() empties the unique_ptr; the true passed below sizes the window to
        // the content.
        panel = content->panel.get();
        setContentOwned (content.release(), true);

        setResizable (false, false);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
    }

    // The content, and with it the panel, goes with the DocumentWindow base.
    Window::~Window() = default;

    void Window::closeButtonPressed()
    {
        // The press is dropped, not remembered: the user must close again once the panel is idle.
        if (panel->isBusy())
            return;

        juce::JUCEApplicationBase::quit();
    }

    void Window::focusGained (FocusChangeType)
    {
        // Focus may arrive during construction, before the panel is set.
        if (panel != nullptr)
            panel->focusPageControl();
    }

    void Window::parentHierarchyChanged()
    {
        DocumentWindow::parentHierarchyChanged();

        if (auto* peer = getPeer(); peer != nullptr && icon.isValid())
            peer->setIcon (icon);
    }
}
