/*
 * Holds the lock as an exclusive flock on an open descriptor of the folder itself, so it lasts as
 * long as that descriptor. Both constructors go through tryLock, and the later checks look at the
 * folder behind the descriptor.
 */
#include "engine/locks/FolderLock.h"

#include "engine/common/Retrying.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nativeInstaller
{
    FolderLock::FolderLock (const juce::File& folderToLock)
        : folder (folderToLock)
    {
        tryLock();
    }

    FolderLock::FolderLock (const juce::File& folderToLock, juce::RelativeTime patience)
        : folder (folderToLock)
    {
        retryWithPatience (patience, [this] { return tryLock(); });
    }

    FolderLock::~FolderLock()
    {
        release();
    }

    bool FolderLock::tryLock()
    {
        release();
        fileDescriptor = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

        // LOCK_NB fails at once when another holder has the folder, which leaves waiting to the
        // retry; closing here keeps isHeld() from reporting a lock that was not obtained.
        if (fileDescriptor >= 0 && ::flock (fileDescriptor, LOCK_EX | LOCK_NB) != 0)
            release();

        return isHeld();
    }

    void FolderLock::release()
    {
        if (fileDescriptor >= 0)
            ::close (fileDescriptor);

        fileDescriptor = -1;
    }

    bool FolderLock::stillNamesLockedFolder() const
    {
        struct stat locked {}, named {};

        // lstat keeps a link at the path from passing for the folder it leads to.
        return isHeld()
            && ::fstat (fileDescriptor, &locked) == 0
            && ::lstat (folder.getFullPathName().toRawUTF8(), &named) == 0
            && locked.st_dev == named.st_dev
            && locked.st_ino == named.st_ino;
    }

    bool FolderLock::lockedFolderIsPrivate() const
    {
        struct stat locked {};

        return isHeld()
            && ::fstat (fileDescriptor, &locked) == 0
            && S_ISDIR (locked.st_mode)
            && locked.st_uid == ::geteuid()
            && (locked.st_mode & 077) == 0;
    }
}
