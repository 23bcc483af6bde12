#pragma once

#include <juce_core/juce_core.h>

namespace nativeInstaller
{
    // An exclusive lock on a folder that exists anyway, so that locking leaves nothing behind. The system
    // releases it when its holder ends, however it ends, even by SIGKILL. Other holders are other
    // FolderLocks, in this process or any other.
    class FolderLock
    {
    public:
        // Tries once; isHeld() says whether it got the lock.
        explicit FolderLock (const juce::File& folder);

        // Keeps trying until the deadline has passed or a stop is requested.
        FolderLock (const juce::File& folder, juce::RelativeTime patience);

        ~FolderLock();

        bool isHeld() const noexcept { return fileDescriptor >= 0; }

        // True while the folder at the lock's path is still the one that was locked, not one that was
        // removed and made again meanwhile.
        bool stillNamesLockedFolder() const;

        // True when the locked folder is the user's own and nobody else may enter it.
        bool lockedFolderIsPrivate() const;

        // The locked folder, held open while the lock is; -1 when it is not held.
        int descriptor() const noexcept { return fileDescriptor; }

    private:
        bool tryLock();
        void release();

        juce::File folder;
        int fileDescriptor = -1;

        JUCE_DECLARE_NON_COPYABLE (FolderLock)
    };
}
