#pragma once

// Where the installer keeps its own files for a user, and the private folders it makes there.

#include "engine/common/SystemError.h"

#include <juce_core/juce_core.h>

#include <sys/stat.h>

namespace nativeInstaller
{
    // The user's caches folder: ~/Library/Caches on macOS, $XDG_CACHE_HOME or ~/.cache elsewhere.
    juce::File cachesFolder();

    // The folder of the installation's record: "KORVEL SOLAR CANYON Installer" in the user's state folder
    // (~/Library/Application Support on macOS, $XDG_STATE_HOME or ~/.local/state elsewhere); for every
    // user, machineInstallerFolder() itself.
    juce::File stateFolder();

    // True when nobody but the user and root can change what the folder holds: it belongs to the user or to
    // root and is writable by nobody else, unless it is sticky (as the shared temporary folder is), where
    // nobody else can rename or remove what the user made in it.
    bool isTrustedFolder (const struct stat& info) noexcept;

    // The same for the folder at this path; a link at its name must be the user's or root's, since whoever
    // owns a link may point it elsewhere.
    bool isTrustedLocation (const juce::File& folder);

    // Makes a folder private to the user (0700, whatever the umask), with every missing folder above it:
    // those too are made 0700, or 0755 for every user (InstallationScope.h), as the system's own are. A folder of the user's that is there already is made private; anything else
    // at its name (a link, a file, another user's folder) fails (ENOTDIR, EPERM, ...), with the error about
    // the folder it concerns.
    SystemStep makePrivateFolder (const juce::File& folder);

    // The same, adding the folders it made to `made`, the outermost first.
    SystemStep makePrivateFolder (const juce::File& folder, juce::Array<juce::File>& made);

    // The installer's own private folder for this user, in the caches folder, which holds the installation
    // lock and, where the temporary folder cannot be trusted, the extraction folders. For every user it is
    // machineInstallerFolder(), which holds the journals and the record as well.
    juce::File installerFolder();
}
