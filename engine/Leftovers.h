#pragma once

#include <juce_core/juce_core.h>

// What a run that was stopped from outside (SIGKILL, a power cut) leaves behind, and how the next run,
// holding the installation lock, deals with it.
namespace nativeInstaller
{
    // The prefix of a run's extraction folder in the temporary folder; a run identifier follows it.
    constexpr auto workFolderPrefix = "KORVEL-Native-";

    // A run's identifier: a fresh UUID as 32 lower-case hexadecimal digits.
    juce::String newRunIdentifier();

    // Removes extraction folders of ours whose run has ended: those whose folder lock is free.
    void removeAbandonedWorkFolders (const juce::File& temporaryFolder);

    // The siblings of a destination that runs stage into (".new-") or move the previous item to (".old-"),
    // each followed by a run identifier.
    juce::Array<juce::File> stagedSiblings (const juce::File& destination);
    juce::Array<juce::File> backupSiblings (const juce::File& destination);

    // Removes the staged copies left beside a destination and, when the destination is missing, puts the
    // newest backup back in its place, since that is the only copy of the previous version. Returns false
    // when that backup cannot be put back.
    bool recoverPreviousItem (const juce::File& destination);
}
