/*
 * Judges a relative path by its text alone, without touching the file system.
 */
#include "engine/payload/SafePath.h"

namespace nativeInstaller
{
    bool safePath (const juce::String& path)
    {
        if (path.isEmpty() || path.startsWithChar ('/') || path.containsChar ('\\') || path.containsChar (':'))
            return false;

        juce::StringArray components;
        components.addTokens (path, "/", {});

        // Adjacent slashes and a trailing slash produce empty tokens, so "a//b" and "a/" are
        // refused.
        for (auto& component : components)
            if (component.isEmpty() || component == "." || component == "..")
                return false;

        return true;
    }
}
