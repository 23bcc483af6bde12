#pragma once

#include <juce_core/juce_core.h>

namespace nativeInstaller
{
    // How long a run waits for another installation of the same user to end before it gives up, having
    // touched nothing.
    inline const auto installationLockPatience = juce::RelativeTime::seconds (10);

    // One installation at a time for a user. The lock is an empty file that only the user can open (mode
    // 0600, in the user's caches folder: ~/Library/Caches on macOS, $XDG_CACHE_HOME or ~/.cache
    // elsewhere), so no other user can take it first or keep it held. The file stays when the lock is
    // released; the system releases the lock when its holder ends, however it ends.
    class InstallationLock
    {
    public:
        // Keeps trying until the patience has run out or a stop is requested.
        explicit InstallationLock (juce::RelativeTime patience);
        ~InstallationLock();

        bool isHeld() const noexcept { return fileDescriptor >= 0; }

        // Where the lock file lies for this user.
        static juce::File lockFile();

    private:
        bool tryLock();

        int fileDescriptor = -1;

        JUCE_DECLARE_NON_COPYABLE (InstallationLock)
    };
}
