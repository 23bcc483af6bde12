#pragma once

#include <juce_core/juce_core.h>

namespace nativeInstaller
{
    // True when the text may be used as a relative path inside the extraction folder: not empty, not
    // absolute, no backslash or colon, and no empty, "." or ".." component.
    bool safePath (const juce::String& path);
}
