#include "engine/locks/InstallationLock.h"

#include "engine/common/Retrying.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nativeInstaller
{
    namespace
    {
        constexpr auto lockFileName = "KORVEL SOLAR CANYON Installer.lock";

        juce::File cachesFolder()
        {
            const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

           #if JUCE_MAC
            return home.getChildFile ("Library/Caches");
           #else
            // A relative XDG_CACHE_HOME is to be ignored, as the base directory rules say.
            const auto configured = juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {});
            return juce::File::isAbsolutePath (configured) ? juce::File (configured) : home.getChildFile (".cache");
           #endif
        }

        // True when the open file is a regular file of this user's that nobody else may open.
        bool isPrivateFileOfOurs (int fileDescriptor)
        {
            struct stat info {};

            if (::fstat (fileDescriptor, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != ::geteuid())
                return false;

            return (info.st_mode & 077) == 0 || ::fchmod (fileDescriptor, 0600) == 0;
        }

        // Opens the lock file without following a link, making it (and a missing caches folder, private
        // to the user) when it is not there yet; -1 when it cannot, or when the file is not the user's.
        int openLockFile()
        {
            const auto folder = cachesFolder();

            if (! folder.isDirectory())
            {
                folder.getParentDirectory().createDirectory();
                ::mkdir (folder.getFullPathName().toRawUTF8(), 0700);
            }

            const auto path = folder.getChildFile (lockFileName).getFullPathName();
            const auto fileDescriptor = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);

            if (fileDescriptor >= 0 && ! isPrivateFileOfOurs (fileDescriptor))
            {
                ::close (fileDescriptor);
                return -1;
            }

            return fileDescriptor;
        }
    }

    InstallationLock::InstallationLock (juce::RelativeTime patience)
    {
        retryWithPatience (patience, [this] { return tryLock(); });
    }

    InstallationLock::~InstallationLock()
    {
        if (fileDescriptor >= 0)
            ::close (fileDescriptor);
    }

    juce::File InstallationLock::lockFile()
    {
        return cachesFolder().getChildFile (lockFileName);
    }

    bool InstallationLock::tryLock()
    {
        const auto candidate = openLockFile();

        if (candidate >= 0 && ::flock (candidate, LOCK_EX | LOCK_NB) == 0)
            fileDescriptor = candidate;
        else if (candidate >= 0)
            ::close (candidate);

        return isHeld();
    }
}
