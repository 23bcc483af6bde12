#pragma once

// A lock on a folder, held for as long as its holder lives.

#include "engine/common/SystemError.h"
#include "engine/files/FileDescriptor.h"

#include <juce_core/juce_core.h>

namespace nativeInstaller
{
    // An exclusive lock on a folder that exists anyway, so that locking leaves nothing behind. The system
    // releases it when its holder ends, however it ends, even by SIGKILL. Other holders are other
    // FolderLocks, in this process or any other.
    class FolderLock
    {
    public:
        // Tries once. Fails with what the open or the lock said (EWOULDBLOCK while another holds it).
        static SystemFallible<FolderLock> take (const juce::File& folder);

        // Keeps trying until the deadline has passed or a stop is requested; fails as the last try did.
        static SystemFallible<FolderLock> take (const juce::File& folder, juce::RelativeTime patience);

        FolderLock (FolderLock&&) noexcept = default;
        FolderLock& operator= (FolderLock&&) noexcept = default;

        // True while the folder at the lock's path is still the one that was locked, not one that was
        // removed and made again meanwhile.
        bool stillNamesLockedFolder() const;

        // True when the locked folder is the user's own and nobody else may enter it.
        bool lockedFolderIsPrivate() const;

        // The locked folder, held open while the lock is.
        int descriptor() const noexcept { return held.get(); }

    private:
        FolderLock (const juce::File& lockedFolder, FileDescriptor lockedDescriptor)
            : folder (lockedFolder), held (std::move (lockedDescriptor)) {}

        juce::File folder;
        FileDescriptor held;

        JUCE_DECLARE_NON_COPYABLE (FolderLock)
    };
}
