/*
 * Works out which folders the installer keeps its own files in, judges whether a folder can be
 * changed by other users, and makes a private folder. The installation scope decides the paths:
 * for every user both the state folder and the installer folder are machineInstallerFolder(),
 * otherwise each is a named folder under the user's home or a configured base. Making a folder
 * creates what is missing first, then checks the owner and mode of what is really there, since it
 * may have existed before.
 */
#include "engine/locks/PrivateFolder.h"

#include "engine/common/InstallationScope.h"

#include "engine/files/FileDescriptor.h"
#include "engine/files/FolderEntries.h"

#include <cerrno>
#include <fcntl.h>

namespace nativeInstaller
{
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

    // Judged from the stat alone. A root-owned 1777 folder passes, since the sticky bit makes up
    // for the write bits; the user's own 0775 folder does not, since 0775 & 0022 leaves the
    // group's write bit.
    bool isTrustedFolder (const struct stat& info) noexcept
    {
        const auto ownerTrusted = isOwnEntry (info) || info.st_uid == 0;
        const auto othersCanWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        return S_ISDIR (info.st_mode) && ownerTrusted && (! othersCanWrite || (info.st_mode & S_ISVTX) != 0);
    }

    bool isTrustedLocation (const juce::File& folder)
    {
        const auto path = folder.getFullPathName();
        struct stat link {}, target {};

        // lstat looks at the name itself and stat at what it leads to, so a missing folder or a
        // dangling link counts as not trusted.
        if (::lstat (path.toRawUTF8(), &link) != 0 || ::stat (path.toRawUTF8(), &target) != 0)
            return false;

        const auto linkTrusted = ! S_ISLNK (link.st_mode) || isOwnEntry (link) || link.st_uid == 0;
        return linkTrusted && isTrustedFolder (target);
    }

    SystemStep makePrivateFolder (const juce::File& folder)
    {
        juce::Array<juce::File> made;
        return makePrivateFolder (folder, made);
    }

    SystemStep makePrivateFolder (const juce::File& folder, juce::Array<juce::File>& made)
    {
        // For every user the folders above are the system's shared ones (/Library/Application Support):
        // whatever is missing of them is made as the system has them, open to read.
        if (installationScope() == Scope::allUsers)
            if (auto above = createFolders (folder.getParentDirectory(), 0755, made); ! above)
                return above;

        if (auto created = createFolders (folder, 0700, made); ! created)
            return created;

        // The checks and the mode change below go through this descriptor, so they concern one
        // folder even if its name is given to another meanwhile. O_NOFOLLOW makes a link at the
        // name fail here.
        FileDescriptor opened { ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) };
        struct stat info {};

        if (! opened.isOpen() || ::fstat (opened.get(), &info) != 0)
            return lastSystemError (folder);

        // This comes before the mode change because root could change the mode of another user's
        // folder.
        if (! isOwnEntry (info))
            return SystemError { EPERM, folder };

        // The mask takes in the setuid, setgid and sticky bits, so 01700 is also set back to 0700.
        if ((info.st_mode & 07777) != 0700 && ::fchmod (opened.get(), 0700) != 0)
            return lastSystemError (folder);

        return Done{};
    }

    juce::File stateFolder()
    {
        if (installationScope() == Scope::allUsers)
            return machineInstallerFolder();

        constexpr auto name = "KORVEL SOLAR CANYON Installer";
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

       #if JUCE_MAC
        return home.getChildFile ("Library/Application Support").getChildFile (name);
       #else
        // A relative XDG_STATE_HOME is to be ignored, as the base directory rules say.
        const auto configured = juce::SystemStats::getEnvironmentVariable ("XDG_STATE_HOME", {});
        return (juce::File::isAbsolutePath (configured) ? juce::File (configured) : home.getChildFile (".local/state")).getChildFile (name);
       #endif
    }

    juce::File installerFolder()
    {
        if (installationScope() == Scope::allUsers)
            return machineInstallerFolder();

        return cachesFolder().getChildFile ("KORVEL SOLAR CANYON Installer");
    }
}
