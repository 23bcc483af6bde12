#pragma once

#include <juce_core/juce_core.h>

namespace nativeInstaller
{
    // True when something is at the path: a file, a folder, or a symbolic link even when what it points
    // to is missing (a drive that is not mounted now), since a link is the user's item like any other.
    bool isPresent (const juce::File& item);

    // Renames a file, folder or symbolic link to a path where nothing is, in one step. Fails, touching
    // nothing, when something is at the target already: unlike JUCE's moveFileTo it never deletes what
    // someone else put there.
    bool moveItem (const juce::File& item, const juce::File& target);

    // Deletes a file, or a folder with everything in it, without following symbolic links.
    void removeItem (const juce::File& item);
}
