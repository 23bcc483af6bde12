#pragma once

#include "engine/common/Fallible.h"
#include "engine/payload/ZipStructure.h"
#include "engine/transaction/RemovalTransaction.h"

#include <juce_core/juce_core.h>

// The removal mode's operation: what was installed for a VST3 folder judged and taken out, under the lock.
namespace nativeInstaller
{
    enum class RemovalDone
    {
        removed,
        nothingInstalled   // the folder holds no VST3 bundle and no record names it: nothing was touched
    };

    struct RemovalReport
    {
        RemovalDone done = RemovalDone::removed;
        juce::Array<juce::File> kept {};   // what stays where it is, as RemovalPlan tells it
    };

    // Removes what was installed for this VST3 folder, and only that, holding the installation lock
    // (LockedRun.h, waiting up to the lock patience given), as one transaction (RemovalTransaction.h). A
    // folder other than the one the record names loses only the bundle there: the other items and the
    // record are the recorded installation's. What was placed is what the record lists, or without a
    // record for this folder what the archive's manifest lists; each item is judged by judgeRemoval
    // (RemovalJudgement.h). Files beside the items stay.
    //
    // Fails before it changes anything when an entry of an item cannot be looked at or read. Succeeds
    // when everything placed is gone, or when this VST3 folder holds no installation, which it then leaves
    // alone with everything else; either way it says what it kept. Fails as the transaction fails.
    Fallible<RemovalReport, RemovalFailure> removeInstallation (ArchiveBytes archive, const juce::File& vst3Folder,
                                                                juce::RelativeTime lockPatience);
}
