#pragma once

#include "ui/Panel.h"

#include <memory>

namespace nativeInstaller
{
    // Shows the wizard panel at the display scale in a container of the display size (PanelGeometry.h).
    class ScaledPanel : public juce::Component
    {
    public:
        ScaledPanel (Language language, Wording wording, Panel::Clock clock = juce::Time::getMillisecondCounterHiRes);
        ~ScaledPanel() override;

        std::unique_ptr<Panel> panel;

    private:
        // Only the panel inside is of interest to a screen reader.
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

        JUCE_DECLARE_NON_COPYABLE (ScaledPanel)
    };
}
