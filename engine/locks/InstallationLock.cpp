#include "engine/locks/InstallationLock.h"

#include "engine/common/ProgressCount.h"
#include "engine/common/Retrying.h"
#include "engine/files/FileDescriptor.h"
#include "engine/files/FolderEntries.h"
#include "engine/locks/PrivateFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nativeInstaller
{
    namespace
    {
        constexpr auto lockFileName = "KORVEL SOLAR CANYON Installer.lock";

        // A regular file of this user's, with one name, that nobody else may open.
        bool isPrivateFile (const struct stat& info)
        {
            return S_ISREG (info.st_mode) && isOwnEntry (info) && info.st_nlink == 1 && (info.st_mode & 07777) == 0600;
        }

        bool isPrivateLockFile (int fileDescriptor)
        {
            struct stat info {};
            return ::fstat (fileDescriptor, &info) == 0 && isPrivateFile (info);
        }

        // A folder there that is the user's own and no link, as the installer makes its folders.
        bool isMissingOrOwnFolder (const juce::File& folder)
        {
            struct stat info {};

            if (::lstat (folder.getFullPathName().toRawUTF8(), &info) != 0)
                return errno == ENOENT;

            return S_ISDIR (info.st_mode) && isOwnEntry (info);
        }

        // The first of the folders that hold the installer's own that someone else could change: the
        // caches folder of the lock and the journals, the state folder of the record, and the record's
        // own folder in it. None when the installer's folders are safe to make and use.
        std::optional<juce::File> untrustedFolderOfTheInstallers()
        {
            const auto record = stateFolder();

            for (auto& holder : { installerFolder().getParentDirectory(), record.getParentDirectory() })
                if (holder.isDirectory() && ! isTrustedLocation (holder))
                    return holder;

            if (! isMissingOrOwnFolder (record))
                return record;

            return std::nullopt;
        }
    }

    InstallationLock::InstallationLock (juce::RelativeTime patience)
    {
        // The wizard says so while another run holds the lock.
        retryWithPatience (patience, [this]
        {
            const auto ended = tryLock();
            setWaitingForAnotherInstallation (! ended);
            return ended;
        });

        setWaitingForAnotherInstallation (false);
    }

    InstallationLock::~InstallationLock()
    {
        if (fileDescriptor >= 0)
            ::close (fileDescriptor);
    }

    juce::File InstallationLock::lockFile()
    {
        return installerFolder().getChildFile (lockFileName);
    }

    bool InstallationLock::refuse (const juce::File& path)
    {
        refusedError = errno != 0 ? errno : EPERM;
        refusedPath = path;
        return true;
    }

    // A lock file that is not private is replaced, never taken: another user who opened it may hold it.
    // While this run replaces it, it holds the private folder's own lock, so that no other run of the
    // user's can replace the fresh file meanwhile.
    void InstallationLock::replaceLockFile (int folderDescriptor)
    {
        if (::flock (folderDescriptor, LOCK_EX | LOCK_NB) != 0)
            return;

        struct stat info {};
        const auto present = ::fstatat (folderDescriptor, lockFileName, &info, AT_SYMLINK_NOFOLLOW) == 0;

        if (present && ! isPrivateFile (info) && ::unlinkat (folderDescriptor, lockFileName, 0) != 0)
            refuse (lockFile());

        if (! wasRefused())
            createLockFile (folderDescriptor);

        ::flock (folderDescriptor, LOCK_UN);
    }

    // Made afresh with this mode whatever the umask; a run of the user's that makes it first is as good.
    void InstallationLock::createLockFile (int folderDescriptor)
    {
        const FileDescriptor created { ::openat (folderDescriptor, lockFileName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600) };

        if (created.isOpen() ? ::fchmod (created.get(), 0600) != 0 : errno != EEXIST)
            refuse (lockFile());
    }

    bool InstallationLock::tryLock()
    {
        const auto folder = installerFolder();

        // In a caches or state folder that another user can change, whatever is made there could be renamed
        // away or replaced: the lock and the journals, or the record of what is installed.
        if (const auto untrusted = untrustedFolderOfTheInstallers())
        {
            errno = EPERM;
            return refuse (*untrusted);
        }

        if (! makePrivateFolder (folder))
            return refuse (folder);

        const FileDescriptor folderDescriptor { openFolderAt (AT_FDCWD, folder.getFullPathName().toRawUTF8()) };

        if (! folderDescriptor.isOpen())
            return refuse (folder);

        // A fresh lock file is taken at once, so that a run given no patience still gets it.
        auto attempt = takeLockFile (folderDescriptor.get());

        if (attempt == Attempt::renewed && ! wasRefused())
            attempt = takeLockFile (folderDescriptor.get());

        return attempt == Attempt::taken || wasRefused();
    }

    // Locks the lock file when it is private and no other run holds it; makes a missing one and replaces
    // one that is not private.
    InstallationLock::Attempt InstallationLock::takeLockFile (int folderDescriptor)
    {
        const auto candidate = ::openat (folderDescriptor, lockFileName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

        // On a read-only file system the lock file can be neither opened nor replaced: no wait helps.
        if (candidate < 0 && errno == EROFS)
        {
            const auto folder = installerFolder();
            errno = EROFS;
            refuse (folder);
            return Attempt::renewed;
        }

        const auto missing = candidate < 0 && errno == ENOENT;
        const auto isPrivate = candidate >= 0 && isPrivateLockFile (candidate);

        if (isPrivate && ::flock (candidate, LOCK_EX | LOCK_NB) == 0)
        {
            fileDescriptor = candidate;
            return Attempt::taken;
        }

        if (candidate >= 0)
            ::close (candidate);

        if (isPrivate)
            return Attempt::heldElsewhere;

        if (missing)
            createLockFile (folderDescriptor);
        else
            replaceLockFile (folderDescriptor);

        return Attempt::renewed;
    }
}
