/*
 * Gives a run its extraction folder and takes it away again. The path is chosen first, by location
 * and newWorkFolderIn; the constructor only stores it, and create has to succeed before anything
 * is extracted through held.
 */
#include "engine/transaction/WorkFolder.h"

#include "engine/files/ItemOperations.h"
#include "engine/locks/PrivateFolder.h"
#include "engine/transaction/Journal.h"
#include "engine/payload/PayloadLayout.h"

#include <sys/stat.h>

namespace nativeInstaller
{
    juce::File WorkFolder::location()
    {
        const auto temporary = juce::File::getSpecialLocation (juce::File::tempDirectory);

        if (! temporary.exists())
            makePrivateFolder (temporary);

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

    WorkFolder::~WorkFolder()
    {
        if (lock != nullptr && lock->isHeld())
            removeContents (lock->descriptor());

        removeItem (folder);
    }

    bool WorkFolder::create()
    {
        if (const auto parent = folder.getParentDirectory(); ! parent.isDirectory() && ! makePrivateFolder (parent))
            return false;

        // mkdir fails on a name already in use, so an existing folder is not adopted, and a umask
        // can only take bits away from 0700.
        if (::mkdir (folder.getFullPathName().toRawUTF8(), 0700) != 0)
            return false;

        lock = std::make_unique<FolderLock> (folder);
        // Another folder could have taken the name between mkdir and the lock.
        return lock->isHeld() && lock->stillNamesLockedFolder() && lock->lockedFolderIsPrivate();
    }
}
