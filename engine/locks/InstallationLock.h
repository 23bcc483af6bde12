#pragma once

#include <juce_core/juce_core.h>

namespace nativeInstaller
{
    // One installation at a time for a user. The lock is an empty file (mode 0600) in the installer's
    // private folder of the user's (0700, in the caches folder: ~/Library/Caches on macOS, $XDG_CACHE_HOME
    // or ~/.cache elsewhere), so no other user can open it, take it first or keep it held. A lock file there
    // that is not private (another mode, another owner, a link) is replaced by a fresh one. The file stays
    // when the lock is released; the system releases the lock when its holder ends, however it ends.
    class InstallationLock
    {
    public:
        // Keeps trying until the patience has run out or a stop is requested, or until it is plain that no
        // waiting helps: the private folder or the lock file cannot be made.
        explicit InstallationLock (juce::RelativeTime patience);
        ~InstallationLock();

        bool isHeld() const noexcept { return fileDescriptor >= 0; }

        // True when the lock could not be taken for a reason other than another run holding it; then
        // systemError (an errno) and refusedAt (the folder or file) say why.
        bool wasRefused() const noexcept { return refusedError != 0; }
        int systemError() const noexcept { return refusedError; }
        const juce::File& refusedAt() const noexcept { return refusedPath; }

        // Where the lock file lies for this user.
        static juce::File lockFile();

    private:
        enum class Attempt { taken, heldElsewhere, renewed };

        bool tryLock();
        Attempt takeLockFile (int folderDescriptor);
        bool refuse (const juce::File& path);
        void replaceLockFile (int folderDescriptor);
        void createLockFile (int folderDescriptor);

        int fileDescriptor = -1;
        int refusedError = 0;
        juce::File refusedPath;

        JUCE_DECLARE_NON_COPYABLE (InstallationLock)
    };
}
