#pragma once

// Moving and deleting the items an installation places, never through a link and never over what
// someone else put at a name, and telling entries apart by their identity.

#include "engine/common/SystemError.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <sys/stat.h>
#include <sys/types.h>

namespace nativeInstaller
{
    // True when something is at the path: a file, a folder, or a symbolic link even when what it points
    // to is missing (a drive that is not mounted now), since a link is the user's item like any other.
    bool isPresent (const juce::File& item);

    // Renames a file, folder or symbolic link to a path where nothing is, in one step. Fails, touching
    // nothing, when something is at the target already: unlike JUCE's moveFileTo it never deletes what
    // someone else put there (EEXIST). Fails with the error about the target.
    SystemStep moveItem (const juce::File& item, const juce::File& target);

    // The same for two names in one held folder, whatever its path leads to meanwhile.
    SystemStep moveEntry (int folderDescriptor, const juce::String& name, const juce::String& target);

    // The same from a name in one held folder to a name in another, on the same file system.
    SystemStep moveEntryTo (int folderDescriptor, const juce::String& name, int targetFolderDescriptor, const juce::String& target);

    // Where deleting went wrong first: the error of the call that failed, about the folder it was made in.
    // `othersEntry` tells an entry that is not the user's to delete (another user's, or one swapped in
    // meanwhile, EPERM) from one the system refused (an immutable file's EPERM, say).
    struct DeletionFailure
    {
        SystemError error;
        bool othersEntry = false;
    };

    using DeletionStep = FallibleStep<DeletionFailure>;

    // Deletes a file, a symbolic link, or a folder with everything in it, through open folders: no link is
    // followed and no path resolved twice, so another user who swaps an entry for a link meanwhile cannot
    // make it delete anything else. Only the running user's own entries are deleted; another user's stays
    // where it is, with the folders holding it, and so does whatever is mounted inside the item (another
    // file system, or a folder bound there), which counts as another's entry. Succeeds when nothing is
    // left; otherwise fails with where it failed first.
    DeletionStep removeItem (const juce::File& item);

    // Which entry something is: its file system and its number there.
    struct EntryIdentity
    {
        juce::int64 device = 0;
        juce::int64 inode = 0;

        bool operator== (const EntryIdentity& other) const noexcept { return device == other.device && inode == other.inode; }
    };

    // The identity of an entry as a look at it (stat, fstat) found it.
    EntryIdentity identityOfStatus (const struct stat& info);

    // The identity of what is at a name in a held folder, a link itself rather than what it leads to.
    std::optional<EntryIdentity> identityIn (int folderDescriptor, const juce::String& name);

    // The identity of an entry the run holds open.
    std::optional<EntryIdentity> identityOfHeld (int descriptor);

    // Deletes the entry at a name in a held folder as removeItem does, but only while it is the entry of
    // that identity: whatever else holds the name by then (another product's bundle put there, say) stays
    // where it is, and the deletion fails (EEXIST).
    DeletionStep removeEntryIn (int folderDescriptor, const juce::String& name, EntryIdentity expected);

    // The same for everything inside an open folder, which itself stays.
    DeletionStep removeContents (int folderDescriptor);
}
