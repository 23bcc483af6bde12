#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace nativeInstaller
{
    // A run as root with another user's home (sudo keeps HOME on macOS) would follow whatever that user
    // planted there and leave root's entries behind. Such a run changes nothing: this is the first folder,
    // on the way to the home, the caches folder or a destination's folder, that belongs to someone other
    // than root. Always none for a run that is not root's. For every user (InstallationScope.h) the home is
    // not on the way: the installer's own folder and the destinations' are.
    std::optional<juce::File> anotherUsersFolder (const juce::File& vst3Folder);
}
