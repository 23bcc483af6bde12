#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace nativeInstaller
{
    // The folder that a folder text names, taken exactly as given, or nothing when it cannot be taken so.
    // The text must be absolute (begin with "/", or with "~" for a home folder) and must not hold a control
    // character, a double quote, or a byte that was not UTF-8 (held as engine/common/PathText.h says). A ".." in it is
    // resolved against the file system, as the shell resolves a path the user typed (so ".." after a
    // symbolic link leads to the parent of where the link points); the folder before it must exist.
    std::optional<juce::File> folderFromText (const juce::String& text);

    // True when the path is as long as the system's limit for a path or longer, or holds a name longer
    // than its limit for a name: nothing can be made there.
    bool exceedsPathLimits (const juce::File& path);
}
