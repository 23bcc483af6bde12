#pragma once

#include <juce_graphics/juce_graphics.h>

namespace nativeInstaller
{
    // A path as it fits into a width in a font: whole when it fits, otherwise with folders from its middle
    // replaced by "…" so that its start and its last part stay ("/Users/me/…/VST3"); a last part that
    // does not fit on its own loses characters from its middle as well.
    juce::String shortenedInTheMiddle (const juce::String& path, const juce::Font& font, float width);
}
