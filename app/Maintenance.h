#pragma once

#include <juce_core/juce_core.h>

// The silent modes that look after an installation that is already there. Each takes the whole command
// line; its last "/VST3DIR=" names the VST3 folder as it does for an installation, and without one the
// per-user VST3 folder is meant. A folder text that an installation would refuse ends either with 3.

// Prints one line per finding, "<finding> <absolute path>", on standard output, and nothing else there.
// Returns 0 when the installation is whole, 1 when something was found, 3 when it could not check.
int verifyFromArguments (const juce::String& arguments);

// Removes the installation: 0 when its items are gone, 3 when nothing was removed.
int uninstallFromArguments (const juce::String& arguments);
