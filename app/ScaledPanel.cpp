#include "app/ScaledPanel.h"

#include "ui/PanelGeometry.h"

namespace nativeInstaller
{
    ScaledPanel::ScaledPanel (Language language, Wording wording, Panel::Clock clock)
        : panel (std::make_unique<Panel> (language, wording, std::move (clock)))
    {
        addAndMakeVisible (*panel);

        // The panel keeps its own coordinates; JUCE maps painting and mouse positions through the transform.
        panel->setTransform (juce::AffineTransform::scale (panelGeometry::displayScale));
        setSize (panelGeometry::display.getWidth(), panelGeometry::display.getHeight());
    }

    ScaledPanel::~ScaledPanel() = default;

    std::unique_ptr<juce::AccessibilityHandler> ScaledPanel::createAccessibilityHandler()
    {
        return createIgnoredAccessibilityHandler (*this);
    }
}
