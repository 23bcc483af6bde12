#pragma once

// Copying a payload item into place, with the modes installed items get.

#include "engine/common/SystemError.h"
#include "engine/files/FileDescriptor.h"

#include <juce_core/juce_core.h>

namespace nativeInstaller
{
    // The modes installed items get, whatever the umask: a plug-in executable must run for every host.
    constexpr int installedFolderMode = 0755;
    constexpr int installedFileMode = 0644;
    constexpr int installedExecutableMode = 0755;

    // Copies a regular file, or a folder with everything in it, from the extraction folder (at a path
    // relative to its held descriptor, so that renaming the folder away changes nothing) to a name in a held
    // folder where nothing is yet, giving every copy its installed mode before it is closed, and the file at
    // `executable` (a path inside the item, or empty) the executable mode. Every source is opened without
    // following links and must be a folder or a regular file. Yields the copy held open for reading (the
    // folder, or the file), so that what is checked and changed later is what was written, wherever its
    // name goes meanwhile. Fails when any part cannot be copied (a source that is neither a folder nor a
    // regular file: EINVAL), and what was copied so far is left for the caller to remove.
    //
    // On Linux the kernel copies each file's data itself (copy_file_range), as the file manager does on
    // macOS, instead of a loop through a buffer.
    SystemFallible<FileDescriptor> copyItem (int sourceFolder, const juce::String& sourcePath, int targetFolder,
                                             const juce::String& targetName, const juce::String& executable);
}
