#pragma once

#include "texts/Language.h"

#include <juce_core/juce_core.h>

// Sizes in bytes written as each interface language writes them.
namespace nativeInstaller
{
    // Which way a size is rounded to what it shows.
    enum class Rounding
    {
        down,
        up
    };

    // A number of bytes as the language writes a size: decimal units as the Finder counts them (1 MB is
    // 1 000 000 bytes), one decimal below ten of a unit, whole units from ten on ("512 bytes", "1,5 MB",
    // "31 Mo"), with a no-break space before the unit so that a line never ends between the two. A need
    // rounded up never shows as equal to a smaller free space rounded down.
    juce::String byteSizeText (juce::int64 bytes, Language language, Rounding rounding);
}
