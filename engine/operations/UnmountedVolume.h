#pragma once

#include <juce_core/juce_core.h>

// Where a folder lies, as far as the volumes it may lie on tell: a folder below where removable volumes
// are mounted (/Volumes, /media, /mnt, ...) that is not on one lies on a volume that is not mounted, and
// making it would put it on the startup disk instead.
namespace nativeInstaller
{
    // The folder itself, or the nearest ancestor of it that is there, link or not.
    juce::File nearestPresent (const juce::File& folder);

    // A path whose nearest existing ancestor holds mount points, and is no mount point itself, lies on a
    // volume that is not mounted. So does the target of a link whose missing part names such a folder, as
    // in a link to /media/USB/VST3 made below a folder of its own.
    bool liesOnUnmountedVolume (const juce::File& path, bool linkTarget);
}
