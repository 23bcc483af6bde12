#pragma once

namespace nativeInstaller
{
    // The KORVEL wordmark as a path in JUCE's text form, drawn on a 2048 x 426 canvas, for the even-odd fill rule.
    extern const char* const korvelLogoOutline;
}
