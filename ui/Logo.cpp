/*
 * Turns the outline text into a path on the first call and fills that path, scaled to the area, on
 * each one.
 */
#include "ui/Logo.h"

#include "ui/LogoOutline.h"

namespace nativeInstaller
{
    void drawKorvelLogo (juce::Graphics& g, juce::Rectangle<int> area)
    {
        // Parsed once per process; the static's initialisation is thread-safe.
        static const auto artwork = []
        {
            juce::Path path;
            path.restoreFromString (korvelLogoOutline);
            path.setUsingNonZeroWinding (false);
            return path;
        }();

        // Fitting the canvas rather than the path's bounds keeps whatever margin the canvas has.
        const juce::Rectangle<float> canvas (0.0f, 0.0f, 2048.0f, 426.0f);
        const auto transform = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                                   .getTransformToFit (canvas, area.toFloat());

        g.setColour (juce::Colour (0xff00bedc));
        g.fillPath (artwork, transform);
    }
}
