/*
 * Locks a folder through flock on a descriptor opened for it, so the lock lasts while that
 * descriptor stays open. The lock belongs to the folder itself, not to its path, so a holder that
 * goes on to use the path needs stillNamesLockedFolder to tell whether both still agree.
 */
#include "engine/locks/FolderLock.h"

#include "engine/common/Retrying.h"

#include <fcntl.h>
#include <cerrno>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nativeInstaller
{
    SystemFallible<FolderLock> FolderLock::take (const juce::File& folder)
    {
        FileDescriptor opened { ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) };

        if (! opened.isOpen() || ::flock (opened.get(), LOCK_EX | LOCK_NB) != 0)
            return lastSystemError (folder);

        return FolderLock { folder, std::move (opened) };
    }

    SystemFallible<FolderLock> FolderLock::take (const juce::File& folder, juce::RelativeTime patience)
    {
        SystemFallible<FolderLock> taken = SystemError { EWOULDBLOCK, folder };

        retryWithPatience (patience, [&]
        {
            taken = take (folder);
            return taken.succeeded();
        });

        return taken;
    }

    bool FolderLock::stillNamesLockedFolder() const
    {
        struct stat locked {}, named {};

        // Device and inode together identify a folder. lstat does not follow a link, so a symbolic
        // link put at the path counts as a different entry.
        return ::fstat (descriptor(), &locked) == 0
            && ::lstat (folder.getFullPathName().toRawUTF8(), &named) == 0
            && locked.st_dev == named.st_dev
            && locked.st_ino == named.st_ino;
    }

    bool FolderLock::lockedFolderIsPrivate() const
    {
        struct stat locked {};

        // Mode 0700 leaves nothing under the mask 077 and passes; 0750 leaves 050 and fails.
        return ::fstat (descriptor(), &locked) == 0
            && S_ISDIR (locked.st_mode)
            && locked.st_uid == ::geteuid()
            && (locked.st_mode & 077) == 0;
    }
}
