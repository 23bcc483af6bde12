#include "engine/Installation.h"

#include "engine/FolderLock.h"
#include "engine/InstallationLock.h"
#include "engine/ItemOperations.h"
#include "engine/Leftovers.h"
#include "engine/ResultCodes.h"
#include "engine/StopRequest.h"
#include "engine/Transaction.h"

#include <sys/stat.h>

namespace
{
    // The extraction folder of one run. It is private to the user whatever the umask, so that nobody else
    // can read, change or lock what is extracted there; it is locked while the run lives, so that a later
    // run can tell an abandoned one from one in use, and removed with everything in it however the
    // installation is left.
    class Cleanup
    {
    public:
        explicit Cleanup (const juce::File& workFolder) : folder (workFolder) {}

        ~Cleanup()
        {
            nativeInstaller::removeItem (folder);
        }

        // Makes the folder and locks it. Fails when it was there already, or when what was locked is not
        // the private folder of the user's that was made (another run removed it meanwhile, say).
        bool createFolder()
        {
            folder.getParentDirectory().createDirectory();

            if (::mkdir (folder.getFullPathName().toRawUTF8(), 0700) != 0)
                return false;

            lock = std::make_unique<nativeInstaller::FolderLock> (folder);
            return lock->isHeld() && lock->stillNamesLockedFolder() && lock->lockedFolderIsPrivate();
        }

    private:
        juce::File folder;
        std::unique_ptr<nativeInstaller::FolderLock> lock;

        JUCE_DECLARE_NON_COPYABLE (Cleanup)
    };
}

namespace nativeInstaller
{
    int installArchive (const void* archiveData, size_t archiveSize, const juce::File& vst3Folder)
    {
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        const auto temporary = juce::File::getSpecialLocation (juce::File::tempDirectory);

        // One installation at a time for a user: every run takes this lock before it touches anything.
        const InstallationLock installationLock { installationLockPatience };

        if (! installationLock.isHeld())
            return resultFailed;

        removeAbandonedWorkFolders (temporary);

        const auto workFolder = temporary.getChildFile (payloadLayout::workFolderPrefix + newRunIdentifier());
        Cleanup cleanup { workFolder };

        if (! cleanup.createFolder() || stopRequested())
            return resultFailed;

        const auto files = unpackArchive (archiveData, archiveSize, workFolder);

        if (! files)
            return resultFailed;

        // A transaction that fails has already put every previous item back.
        const auto failure = runTransaction ({ vst3Folder, home, workFolder, *files });
        return failure ? resultFailed : resultSuccess;
    }
}
