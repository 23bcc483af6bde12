#include "app/ScaledPanel.h"

ScaledPanel::ScaledPanel (Language language, Wording wording)
    : panel (std::make_unique<Panel> (language, wording))
{
    addAndMakeVisible (*panel);

    // The panel keeps its own coordinates; JUCE maps painting and mouse positions through the transform.
    panel->setTransform (juce::AffineTransform::scale (0.75f));
    setSize (750, 488);
}

ScaledPanel::~ScaledPanel() = default;

std::unique_ptr<juce::AccessibilityHandler> ScaledPanel::createAccessibilityHandler()
{
    return createIgnoredAccessibilityHandler (*this);
}
