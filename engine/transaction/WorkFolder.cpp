#include "engine/transaction/WorkFolder.h"

#include "engine/files/ItemOperations.h"
#include "engine/transaction/Leftovers.h"
#include "engine/payload/PayloadLayout.h"

#include <sys/stat.h>

namespace nativeInstaller
{
    WorkFolder::WorkFolder (const juce::File& temporaryFolder)
        : folder (temporaryFolder.getChildFile (payloadLayout::workFolderPrefix + newRunIdentifier()))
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
