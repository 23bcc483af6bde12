#pragma once

// The private folder a run stages an item in, beside the item's destination.

#include "engine/common/SystemError.h"
#include "engine/files/FileDescriptor.h"

#include <juce_core/juce_core.h>

namespace nativeInstaller
{
    // The mode of the folder a run stages an item in: the running user's alone, so that nobody else can
    // reach, swap or change the copy before the rename that puts it in place.
    constexpr int stagingFolderMode = 0700;

    // Makes the run's staging folder at a name in a held destination folder, with no more than
    // stagingFolderMode, and opens it at once, never through a link: it must be an empty folder of the
    // running user's on the same file system. Fails when the name is taken (EEXIST) or what was opened is
    // not such a folder (EPERM, EXDEV); what stands at the name then is left alone, since it may be someone
    // else's.
    SystemFallible<FileDescriptor> makeStagingFolder (int folderDescriptor, const juce::String& name);

    // Gives the staging folder exactly stagingFolderMode, which the umask may have narrowed.
    SystemStep makePrivate (int stagingFolder);
}
