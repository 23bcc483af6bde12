#pragma once

// Walking and making folders through open folder descriptors, so that no path is resolved twice and no
// link is followed, whatever another user changes meanwhile.

#include "engine/common/SystemError.h"
#include "engine/files/FileDescriptor.h"

#include <juce_core/juce_core.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace nativeInstaller
{
    // A folder held open, and the path it was made at, which names it in messages and logs only: what is
    // done inside goes through the descriptor, so that renaming the folder away changes nothing.
    struct HeldFolder
    {
        int descriptor = -1;
        juce::File path;
    };

    // An entry reached through a held descriptor: at a path below a held folder, or, with an empty path,
    // what the descriptor holds itself.
    struct FileBeneath
    {
        int descriptor = -1;
        juce::String path;
    };

    // True when the entry belongs to the user this process runs as.
    bool isOwnEntry (const struct stat& info) noexcept;

    // The folder's entries, "." and ".." left out; read in full before any of them is changed.
    std::vector<std::string> entryNames (int folderDescriptor);

    // True when the entry at a name in an open folder is where a file system is mounted, one of another
    // device or a bind mount of a folder of the same one alike.
    bool isMountPoint (int folderDescriptor, const char* name, const struct stat& info);

    // Opens the folder inside an open one, never through a link; fails (ENOTDIR, ELOOP) when it is not a
    // folder.
    SystemFallible<FileDescriptor> openFolderAt (int folderDescriptor, const char* name);

    // Opens the entry at a path below an open folder for reading, each folder on the way through
    // openFolderAt and the entry itself without following a link and without waiting: a FIFO or a device
    // that took a file's place is opened at once, never waited on, for the caller to tell by its type.
    // Fails when a link or anything but a folder stands on the way (ELOOP, ENOTDIR), and when the entry
    // cannot be opened (a socket: ENXIO).
    SystemFallible<FileDescriptor> openBeneath (int folderDescriptor, const juce::String& relativePath);

    // An entry reached through a held descriptor, open for as long as it lives: the held descriptor itself
    // for an empty path, otherwise what openBeneath opened.
    class EntryBeneath
    {
    public:
        static SystemFallible<EntryBeneath> open (const FileBeneath& place);

        int get() const noexcept { return descriptor; }

    private:
        EntryBeneath (FileDescriptor openedEntry, int heldDescriptor)
            : opened (std::move (openedEntry)), descriptor (heldDescriptor) {}

        FileDescriptor opened;
        int descriptor;
    };

    // The paths of every entry below an open folder, relative to it, each folder before what it holds and
    // the folder itself first (as an empty path); walked through descriptors, never through a link. Fails
    // when an entry inside cannot be looked at or a folder inside cannot be opened.
    SystemFallible<juce::StringArray> entriesBeneath (int folderDescriptor);

    // Makes a folder and every missing folder above it, each with exactly this mode whatever the umask.
    // Adds the folders it made to `made`, the outermost first. Fails when one cannot be made, or when
    // something other than a folder stands on the way, with the error about that folder.
    SystemStep createFolders (const juce::File& folder, mode_t mode, juce::Array<juce::File>& made);

    // Removes again the folders that createFolders made, innermost first, where they are empty: one that
    // holds anything, someone else's file included, stays.
    void removeFoldersLeftEmpty (const juce::Array<juce::File>& made);

    // Opens a folder by its absolute path one component at a time from "/", each through openFolderAt, so
    // that no link another user put on the way is followed, even one swapped in meanwhile. A link on the
    // way is followed only when it is the running user's or root's (a VST3 folder that its owner made a
    // link to another drive, say), and what it leads to must be there. Each missing folder after the last
    // link is made with exactly this mode and opened at once, so nothing can take its place in between, and
    // added to `made`, the outermost first. Fails when a component cannot be opened or made, or when a
    // folder made or looked at is not the one opened (ELOOP, EPERM), with the error about `folder`.
    SystemFallible<FileDescriptor> openFolderFromRoot (const juce::File& folder, mode_t mode, juce::Array<juce::File>& made);

    // The same for a folder that must be there: nothing is made.
    SystemFallible<FileDescriptor> openExistingFolderFromRoot (const juce::File& folder);

    // True when two open descriptors hold the same folder or file.
    bool isSameEntry (int descriptor, int otherDescriptor);

    // The same inside a held folder, for a path relative to it: every folder on the way that is missing is
    // made with exactly this mode; one there already must be a folder (ENOTDIR).
    SystemStep createFoldersAt (int folderDescriptor, const juce::String& relativePath, mode_t mode);
}
