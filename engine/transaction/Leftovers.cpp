/*
 * Finds what stopped runs left behind by name, owner and type, without a journal, and removes it
 * or puts it back. Each search lists one folder by a prefix and passes an entry on only when the
 * rest of its name is a run identifier and lstat shows an own entry of the expected type. Work
 * folders must also prove free by their lock before they go. For a destination, staged copies are
 * cleared first, and a backup is moved back only where the destination is missing.
 */
#include "engine/transaction/Leftovers.h"

#include "engine/files/DiskFlush.h"
#include "engine/files/FolderEntries.h"
#include "engine/locks/FolderLock.h"
#include "engine/files/ItemOperations.h"

#include <sys/stat.h>

namespace nativeInstaller
{
    namespace
    {
        bool isRunIdentifier (const juce::String& text)
        {
            return text.length() == 32 && text.containsOnly ("0123456789abcdef");
        }

        // Which types of entry a run leaves under a name.
        enum class Expected { folder, file, folderOrLink, fileOrLink };

        // The mode has to come from lstat: with stat a link would show the type of its target, and
        // the two cases that allow links could not tell them apart.
        bool hasExpectedType (mode_t mode, Expected expected)
        {
            switch (expected)
            {
                case Expected::folder:       return S_ISDIR (mode);
                case Expected::file:         return S_ISREG (mode);
                case Expected::folderOrLink: return S_ISDIR (mode) || S_ISLNK (mode);
                case Expected::fileOrLink:   return S_ISREG (mode) || S_ISLNK (mode);
            }

            return false;
        }

        // The order of the tests matters, since info holds nothing of the entry until lstat has
        // succeeded. An entry that has vanished since the listing simply does not count.
        bool isLeftByARun (const juce::File& entry, Expected expected)
        {
            struct stat info {};

            return ::lstat (entry.getFullPathName().toRawUTF8(), &info) == 0
                && isOwnEntry (info) && hasExpectedType (info.st_mode, expected);
        }

        juce::Array<juce::File> childrenNamed (const juce::File& folder, const juce::String& prefix, Expected expected)
        {
            juce::Array<juce::File> result;

            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, prefix + "*", juce::File::findFilesAndDirectories,
                                                                     juce::File::FollowSymlinks::no))
            {
                const auto& file = entry.getFile();

                // The wildcard settles only the start of the name. Cutting off the prefix leaves
                // the part that must be 32 hexadecimal digits and nothing more, so
                // "<prefix>backup" is passed over.
                if (isRunIdentifier (file.getFileName().substring (prefix.length())) && isLeftByARun (file, expected))
                    result.add (file);
            }

            return result;
        }

        juce::Array<juce::File> siblingsMarked (const juce::File& destination, const char* marker, Expected expected)
        {
            return childrenNamed (destination.getParentDirectory(), destination.getFileName() + marker, expected);
        }

        // When the item itself last changed, in nanoseconds, without following a link.
        juce::int64 modificationTime (const juce::File& item)
        {
            struct stat info {};

            // An item that cannot be examined counts as very old, so it loses to one with a later
            // time.
            if (::lstat (item.getFullPathName().toRawUTF8(), &info) != 0)
                return 0;

           #if JUCE_MAC
            const auto& time = info.st_mtimespec;
           #else
            const auto& time = info.st_mtim;
           #endif

            // The cast comes before the multiplication so that it is done in 64 bits: 2 s and 5 ns
            // give 2000000005.
            return (juce::int64) time.tv_sec * 1000000000 + time.tv_nsec;
        }
    }

    juce::String newRunIdentifier()
    {
        return juce::Uuid().toString();
    }

    void removeAbandonedWorkFolders (const juce::File& temporaryFolder)
    {
        for (auto& folder : childrenNamed (temporaryFolder, payloadLayout::workFolderPrefix, Expected::folder))
        {
            // The lock is held until the end of the loop's pass, so through the removal too. The
            // name is checked again once the lock is held, because the path may by then lead to
            // another folder than the one locked.
            const FolderLock ended { folder };

            if (ended.isHeld() && ended.stillNamesLockedFolder())
                removeItem (folder);
        }
    }

    juce::Array<juce::File> stagedSiblings (const juce::File& destination, payloadLayout::Kind kind)
    {
        return siblingsMarked (destination, payloadLayout::stagedMarker,
                               kind == payloadLayout::Kind::folder ? Expected::folder : Expected::file);
    }

    juce::Array<juce::File> backupSiblings (const juce::File& destination, payloadLayout::Kind kind)
    {
        return siblingsMarked (destination, payloadLayout::backupMarker,
                               kind == payloadLayout::Kind::folder ? Expected::folderOrLink : Expected::fileOrLink);
    }

    void recoverPreviousItem (const juce::File& destination, payloadLayout::Kind kind)
    {
        for (auto& staged : stagedSiblings (destination, kind))
            removeItem (staged);

        auto backups = backupSiblings (destination, kind);

        // With the destination present, the backups stay untouched. The test for none also makes
        // sure that getFirst below yields a real entry.
        if (isPresent (destination) || backups.isEmpty())
            return;

        auto newest = backups.getFirst();

        // Only a strictly later time wins, so of two equally new backups the one listed first is
        // taken.
        for (auto& backup : backups)
            if (modificationTime (backup) > modificationTime (newest))
                newest = backup;

        // The rename lasts through a power cut only once the folder that holds both names is on
        // disk.
        if (moveItem (newest, destination))
            flushToDisk (destination.getParentDirectory());
    }
}
