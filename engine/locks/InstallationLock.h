#pragma once

// The lock that lets one installation at a time run for a user.

#include "engine/common/SystemError.h"
#include "engine/files/FileDescriptor.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace nativeInstaller
{
    // Why the lock was not had: while nothing was refused, another run held it until the patience ran out
    // or a stop was requested; otherwise the private folder or the lock file could not be made, and what
    // the system said then, about the folder or file.
    struct LockFailure
    {
        std::optional<SystemError> refused;
    };

    // One installation at a time for a user. The lock is an empty file (mode 0600) in the installer's
    // private folder of the user's (0700, in the caches folder: ~/Library/Caches on macOS, $XDG_CACHE_HOME
    // or ~/.cache elsewhere), so no other user can open it, take it first or keep it held. A lock file there
    // that is not private (another mode, another owner, a link) is replaced by a fresh one. The file stays
    // when the lock is released; the system releases the lock when its holder ends, however it ends.
    class InstallationLock
    {
    public:
        // Keeps trying until the patience has run out or a stop is requested, or until it is plain that no
        // waiting helps: the private folder or the lock file cannot be made. The lock is held for as long
        // as what it yields lives.
        static Fallible<InstallationLock, LockFailure> take (juce::RelativeTime patience);

        InstallationLock (InstallationLock&&) noexcept = default;
        InstallationLock& operator= (InstallationLock&&) noexcept = default;

        // Where the lock file lies for this user.
        static juce::File lockFile();

    private:
        explicit InstallationLock (FileDescriptor lockedFile) : locked (std::move (lockedFile)) {}

        FileDescriptor locked;

        JUCE_DECLARE_NON_COPYABLE (InstallationLock)
    };
}
