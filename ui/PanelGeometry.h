#pragma once

#include <juce_graphics/juce_graphics.h>

namespace nativeInstaller
{
    // The panel's design space, in which every widget and everything painted has a fixed place, and how the
    // window shows it.
    namespace panelGeometry
    {
        // The panel's own bounds; layout and painting keep to them whatever size the panel is given.
        inline const juce::Rectangle<int> design { 0, 0, 1000, 650 };

        // The window shows the design at three quarters, in the whole pixels that hold it: 750 × 488.
        constexpr auto displayScale = 0.75f;
        inline const auto display = (design.toFloat() * displayScale).getSmallestIntegerContainer();

        // Where the logo is drawn in the header.
        inline const juce::Rectangle<int> logoArea { 37, 35, 140, 30 };
    }
}
