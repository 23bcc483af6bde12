#pragma once

#include "engine/files/FileDescriptor.h"

#include <juce_core/juce_core.h>

namespace nativeInstaller
{
    // The mode of the folder a run stages an item in: the running user's alone, so that nobody else can
    // reach, swap or change the copy before the rename that puts it in place.
    constexpr int stagingFolderMode = 0700;

    // Makes the run's staging folder at a name in a held destination folder, with no more than
    // stagingFolderMode, and opens it at once, never through a link: it must be an empty folder of the
    // running user's on the same file system. Not open when the name is taken (errno EEXIST) or what was
    // opened is not such a folder (EPERM, EXDEV), with errno saying why; what stands at the name then is left
    // alone, since it may be someone else's.
    FileDescriptor makeStagingFolder (int folderDescriptor, const juce::String& name);

    // Gives the staging folder exactly stagingFolderMode, which the umask may have narrowed. Fails with
    // errno set.
    bool makePrivate (int stagingFolder);
}
