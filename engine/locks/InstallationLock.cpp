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

        // Made afresh with this mode whatever the umask; a run of the user's that makes it first is as good.
        SystemStep createLockFile (int folderDescriptor)
        {
            const FileDescriptor created { ::openat (folderDescriptor, lockFileName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600) };

            if (created.isOpen() ? ::fchmod (created.get(), 0600) != 0 : errno != EEXIST)
                return lastSystemError (InstallationLock::lockFile());

            return Done{};
        }

        // A lock file that is not private is replaced, never taken: another user who opened it may hold it.
        // While this run replaces it, it holds the private folder's own lock, so that no other run of the
        // user's can replace the fresh file meanwhile; while another run holds that, this one leaves it to it.
        SystemStep replaceLockFile (int folderDescriptor)
        {
            if (::flock (folderDescriptor, LOCK_EX | LOCK_NB) != 0)
                return Done{};

            struct stat info {};
            const auto present = ::fstatat (folderDescriptor, lockFileName, &info, AT_SYMLINK_NOFOLLOW) == 0;
            SystemStep replaced = Done{};

            if (present && ! isPrivateFile (info) && ::unlinkat (folderDescriptor, lockFileName, 0) != 0)
                replaced = lastSystemError (InstallationLock::lockFile());

            if (replaced)
                replaced = createLockFile (folderDescriptor);

            ::flock (folderDescriptor, LOCK_UN);
            return replaced;
        }

        // What one look at the lock file came to: the lock taken, with the file held open; a fresh lock file
        // made in the place of a missing one or one that was not private, to be taken next; or neither,
        // while another run holds it.
        struct LockFileLook
        {
            FileDescriptor taken;
            bool renewed = false;
        };

        // Locks the lock file when it is private and no other run holds it; makes a missing one and replaces
        // one that is not private.
        SystemFallible<LockFileLook> takeLockFile (int folderDescriptor)
        {
            FileDescriptor candidate { ::openat (folderDescriptor, lockFileName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) };
            const auto opening = candidate.isOpen() ? SystemError {} : lastSystemError (InstallationLock::lockFile());

            // On a read-only file system the lock file can be neither opened nor replaced: no wait helps.
            if (opening.number == EROFS)
                return SystemError { EROFS, installerFolder() };

            const auto missing = opening.number == ENOENT;
            const auto isPrivate = candidate.isOpen() && isPrivateLockFile (candidate.get());

            if (isPrivate && ::flock (candidate.get(), LOCK_EX | LOCK_NB) == 0)
                return LockFileLook { std::move (candidate), false };

            candidate.release();

            if (isPrivate)
                return LockFileLook {};

            if (auto renewed = missing ? createLockFile (folderDescriptor) : replaceLockFile (folderDescriptor); ! renewed)
                return renewed.failure();

            return LockFileLook { {}, true };
        }

        // One try: the lock file, locked, or nothing while another run holds it. Fails when no waiting helps.
        SystemFallible<std::optional<FileDescriptor>> tryLock()
        {
            const auto folder = installerFolder();

            // In a caches or state folder that another user can change, whatever is made there could be renamed
            // away or replaced: the lock and the journals, or the record of what is installed.
            if (const auto untrusted = untrustedFolderOfTheInstallers())
                return SystemError { EPERM, *untrusted };

            if (auto made = makePrivateFolder (folder); ! made)
                return SystemError { made.failure().number, folder };

            const auto folderDescriptor = openFolderAt (AT_FDCWD, folder.getFullPathName().toRawUTF8());

            if (! folderDescriptor)
                return SystemError { folderDescriptor.failure().number, folder };

            // A fresh lock file is taken at once, so that a run given no patience still gets it.
            auto look = takeLockFile (folderDescriptor->get());

            if (look && look->renewed)
                look = takeLockFile (folderDescriptor->get());

            if (! look)
                return look.failure();

            if (! look->taken.isOpen())
                return std::optional<FileDescriptor>();

            return std::optional<FileDescriptor> (std::move (look->taken));
        }
    }

    Fallible<InstallationLock, LockFailure> InstallationLock::take (juce::RelativeTime patience)
    {
        std::optional<FileDescriptor> taken;
        std::optional<SystemError> refused;

        // The wizard says so while another run holds the lock.
        retryWithPatience (patience, [&]
        {
            auto attempt = tryLock();

            if (attempt)
                taken = std::move (*attempt);
            else
                refused = attempt.failure();

            const auto ended = taken.has_value() || refused.has_value();
            setWaitingForAnotherInstallation (! ended);
            return ended;
        });

        setWaitingForAnotherInstallation (false);

        if (taken)
            return InstallationLock { std::move (*taken) };

        return LockFailure { refused };
    }

    juce::File InstallationLock::lockFile()
    {
        return installerFolder().getChildFile (lockFileName);
    }
}
