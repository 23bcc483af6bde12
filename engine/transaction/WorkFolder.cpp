#include "engine/transaction/WorkFolder.h"

#include "engine/files/ItemOperations.h"
#include "engine/transaction/Journal.h"
#include "engine/payload/PayloadLayout.h"

#include <sys/stat.h>

namespace nativeInstaller
{
    juce::File newWorkFolderIn (const juce::File& temporaryFolder)
    {
        return temporaryFolder.getChildFile (payloadLayout::workFolderPrefix + newRunIdentifier());
    }

    WorkFolder::WorkFolder (const juce::File& workFolder)
        : folder (workFolder)
    {
    }

    WorkFolder::~WorkFolder()
    {
        removeItem (folder);
    }

    bool WorkFolder::create()
    {
        folder.getParentDirectory().createDirectory();

        if (::mkdir (folder.getFullPathName().toRawUTF8(), 0700) != 0)
            return false;

        lock = std::make_unique<FolderLock> (folder);
        return lock->isHeld() && lock->stillNamesLockedFolder() && lock->lockedFolderIsPrivate();
    }
}
