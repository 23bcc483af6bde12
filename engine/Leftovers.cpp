/*
 * Finds what earlier runs left by name, a known prefix followed by a run identifier, and cleans it
 * up or puts it back. An extraction folder is removed only after its lock has been obtained, which
 * shows that its run is over. Staged copies and backups carry no such check here, so recovery
 * relies on the caller holding the installation lock.
 */
#include "engine/Leftovers.h"

#include "engine/DiskFlush.h"
#include "engine/FolderLock.h"
#include "engine/ItemOperations.h"

namespace nativeInstaller
{
    namespace
    {
        bool isRunIdentifier (const juce::String& text)
        {
            // Matches the form newRunIdentifier produces. A user's own `X.old-backup` is left
            // alone, as `backup` is neither 32 characters long nor all hexadecimal.
            return text.length() == 32 && text.containsOnly ("0123456789abcdef");
        }

        juce::Array<juce::File> childrenNamed (const juce::File& folder, const juce::String& prefix, int whatToFind)
        {
            // Matches are gathered before anything is returned, so callers delete or rename items
            // after the directory walk has ended.
            juce::Array<juce::File> result;

            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", whatToFind, juce::File::FollowSymlinks::no))
            {
                const auto name = entry.getFile().getFileName();

                if (name.startsWith (prefix) && isRunIdentifier (name.substring (prefix.length())))
                    result.add (entry.getFile());
            }

            return result;
        }

        juce::Array<juce::File> siblingsMarked (const juce::File& destination, const juce::String& marker)
        {
            return childrenNamed (destination.getParentDirectory(), destination.getFileName() + marker,
                                  juce::File::findFilesAndDirectories);
        }
    }

    juce::String newRunIdentifier()
    {
        return juce::Uuid().toString();
    }

    void removeAbandonedWorkFolders (const juce::File& temporaryFolder)
    {
        for (auto& folder : childrenNamed (temporaryFolder, workFolderPrefix, juce::File::findDirectories))
        {
            const FolderLock ended { folder };

            // Getting the lock is not enough: the path may meanwhile name another folder than the
            // one locked. The lock is kept until the removal is done.
            if (ended.isHeld() && ended.stillNamesLockedFolder())
                removeItem (folder);
        }
    }

    juce::Array<juce::File> stagedSiblings (const juce::File& destination)
    {
        return siblingsMarked (destination, ".new-");
    }

    juce::Array<juce::File> backupSiblings (const juce::File& destination)
    {
        return siblingsMarked (destination, ".old-");
    }

    bool recoverPreviousItem (const juce::File& destination)
    {
        for (auto& staged : stagedSiblings (destination))
            removeItem (staged);

        auto backups = backupSiblings (destination);

        // With the destination in place, backups are neither used nor removed; with none to
        // restore, there is nothing to do. Both count as success.
        if (isPresent (destination) || backups.isEmpty())
            return true;

        auto newest = backups.getFirst();

        for (auto& backup : backups)
            if (backup.getLastModificationTime() > newest.getLastModificationTime())
                newest = backup;

        // The rename is flushed through the parent folder, which holds the changed names. A failed
        // flush also returns false, although the item is back by then.
        return moveItem (newest, destination) && flushToDisk (destination.getParentDirectory());
    }
}
