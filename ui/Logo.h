#pragma once

#include <juce_graphics/juce_graphics.h>

namespace nativeInstaller
{
    // Fills the KORVEL wordmark in the logo colour, fitted into the area with its proportions kept and
    // centred. Leaves the context's colour set to the logo colour.
    void drawKorvelLogo (juce::Graphics& g, juce::Rectangle<int> area);
}
