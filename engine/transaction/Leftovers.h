#pragma once

#include "engine/payload/PayloadLayout.h"

// What a run that was stopped from outside (SIGKILL, a power cut) leaves behind, and how the next run,
// holding the installation lock, deals with it. Only what the running user owns, and of the type that a
// run makes, counts as left by a run: anything else under such a name is another user's, and stays.
namespace nativeInstaller
{
    // A run's identifier: a fresh UUID as 32 lower-case hexadecimal digits.
    juce::String newRunIdentifier();

    // Removes extraction folders of ours whose run has ended: those whose folder lock is free.
    void removeAbandonedWorkFolders (const juce::File& temporaryFolder);

    // The copies that runs staged beside an item's destination (".new-"), and the previous items they
    // moved aside there (".old-"; a link, too, when the previous item was one).
    juce::Array<juce::File> stagedSiblings (const juce::File& destination, payloadLayout::Kind kind);
    juce::Array<juce::File> backupSiblings (const juce::File& destination, payloadLayout::Kind kind);

    // Removes the staged copies left beside a destination and, when the destination is missing, puts the
    // newest backup back in its place, since that is the only copy of the previous version. A backup that
    // cannot be put back stays where it is, and the item is installed as on a first installation.
    void recoverPreviousItem (const juce::File& destination, payloadLayout::Kind kind);
}
