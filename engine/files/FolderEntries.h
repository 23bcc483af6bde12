#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <sys/stat.h>
#include <vector>

// Walking and making folders through open folder descriptors, so that no path is resolved twice and no
// link is followed, whatever another user changes meanwhile.
namespace nativeInstaller
{
    // A folder held open, and the path it was made at, which names it in messages and logs only: what is
    // done inside goes through the descriptor, so that renaming the folder away changes nothing.
    struct HeldFolder
    {
        int descriptor = -1;
        juce::File path;
    };

    // True when the entry belongs to the user this process runs as.
    bool isOwnEntry (const struct stat& info) noexcept;

    // The folder's entries, "." and ".." left out; read in full before any of them is changed.
    std::vector<std::string> entryNames (int folderDescriptor);

    // Opens the folder inside an open one, never through a link; -1 when it is not a folder.
    int openFolderAt (int folderDescriptor, const char* name);

    // Makes a folder and every missing folder above it, each with exactly this mode whatever the umask.
    // Adds the folders it made to `made`, the outermost first. Fails when one cannot be made, or when
    // something other than a folder stands on the way.
    bool createFolders (const juce::File& folder, mode_t mode, juce::Array<juce::File>& made);

    // The same inside a held folder, for a path relative to it: every folder on the way that is missing is
    // made with exactly this mode; one there already must be a folder.
    bool createFoldersAt (int folderDescriptor, const juce::String& relativePath, mode_t mode);
}
