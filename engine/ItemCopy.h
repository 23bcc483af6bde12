#pragma once

#include <juce_core/juce_core.h>

namespace nativeInstaller
{
    // Copies a file, or a folder with everything in it, to a target that does not exist yet. Returns false
    // when any part cannot be copied; what was copied so far is left for the caller to remove.
    //
    // On Linux the kernel copies each file's data itself (copy_file_range), as the file manager does on
    // macOS, instead of JUCE's small buffered loop; elsewhere JUCE's own copy runs.
    bool copyItem (const juce::File& source, const juce::File& target);
}
