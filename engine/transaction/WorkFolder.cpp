/*
 * Chooses, makes, locks and finally removes a run's extraction folder. Construction only stores
 * the path; create() must succeed before the folder can be used through its descriptor. The lock
 * owns that descriptor, and the destructor empties the folder through it before removing what is
 * at the path.
 */
#include "engine/transaction/WorkFolder.h"

#include "engine/files/ItemOperations.h"
#include "engine/locks/PrivateFolder.h"
#include "engine/transaction/Journal.h"
#include "engine/payload/PayloadLayout.h"

#include <cerrno>
#include <sys/stat.h>

namespace nativeInstaller
{
    juce::File WorkFolder::location()
    {
        const auto temporary = juce::File::getSpecialLocation (juce::File::tempDirectory);

        // A temporary folder that cannot be made is no trusted location: the installer's folder serves.
        if (! temporary.exists())
            juce::ignoreUnused (makePrivateFolder (temporary));

        return isTrustedLocation (temporary) ? temporary : installerFolder().getChildFile ("Temporary");
    }

    juce::File newWorkFolderIn (const juce::File& location)
    {
        return location.getChildFile (payloadLayout::workFolderPrefix + newRunIdentifier());
    }

    WorkFolder::WorkFolder (const juce::File& workFolder)
        : folder (workFolder)
    {
    }

    // What cannot be removed here, the run's journal names, and the run or the next one removes it.
    WorkFolder::~WorkFolder()
    {
        if (lock)
            juce::ignoreUnused (removeContents (lock->descriptor()));

        juce::ignoreUnused (removeItem (folder));
    }

    SystemStep WorkFolder::create()
    {
        // mkdir makes a single level, so a missing parent has to be made first.
        if (const auto parent = folder.getParentDirectory(); ! parent.isDirectory())
            if (auto made = makePrivateFolder (parent); ! made)
                return made;

        // An existing folder fails here instead of being adopted. The umask can only clear bits of
        // 0700, so group and others get no access.
        if (::mkdir (folder.getFullPathName().toRawUTF8(), 0700) != 0)
            return lastSystemError (folder);

        auto taken = FolderLock::take (folder);

        if (! taken)
            return taken.failure();

        lock.emplace (std::move (*taken));

        // The path could have come to name another folder between mkdir and the lock, so the
        // checks are made on what was actually locked.
        if (! lock->stillNamesLockedFolder() || ! lock->lockedFolderIsPrivate())
            return SystemError { EPERM, folder };

        return Done{};
    }
}
