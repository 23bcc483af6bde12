#pragma once

#include <juce_core/juce_core.h>

// True when anything below the folder is a symbolic link (links themselves are not followed).
inline bool holdsSymbolicLink (const juce::File& folder)
{
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories,
                                                             juce::File::FollowSymlinks::no))
        if (entry.getFile().isSymbolicLink())
            return true;

    return false;
}
