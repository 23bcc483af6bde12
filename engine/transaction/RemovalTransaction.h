#pragma once

#include "engine/common/SystemError.h"
#include "engine/transaction/RemovalJudgement.h"

#include <juce_core/juce_core.h>

// The removal's file transaction, beside the installation's (Transaction.h): the judged items moved
// aside, the commit, the deletions after it, or every item put back before it; and the removal's failures.
namespace nativeInstaller
{
    enum class RemovalStep
    {
        lockNotObtained,   // another installation held it past the wait; with an error, the lock's folder or file could not be made
        stopRequested,
        recoveryFailed,    // an interrupted run could not be finished: the error's entry could not be moved
        itemNotMoved,      // a move or a flush in the error's folder failed
        itemNotRead,       // an entry of an item, the error's, could not be looked at or read
        archiveRefused,    // without a record, the payload's manifest was needed and the archive was refused
        partNotDeleted     // after the commit, a deletion in the error's folder failed: the journal stays
    };

    // The step's stable name, for the log.
    juce::String stepName (RemovalStep step);

    struct RemovalFailure
    {
        RemovalStep step;
        SystemError error {};
        juce::Array<juce::File> kept {};   // what stays where it is, as the judgement tells it
    };

    // Removes the items that the judgements remove, as one transaction; the caller holds the installation
    // lock. It moves every item that holds nothing else aside under a ".old-" name beside it and flushes the
    // folders; an item that keeps entries is not moved, and the journal names what is to be deleted
    // inside it. Its journal's last step is the commit; then it gives each moved item up (a rename to a
    // ".new-" name, which every run deletes and never puts back), deletes it, and deletes the placed files
    // inside the other items and the folders they leave empty; with a record of this installation's run
    // (`recordRun`), the record goes too. The documents' folder and the vendor's folder above it go when
    // they are left empty. An item that is a symbolic link is removed as a link.
    //
    // Fails, with every item back at its place, when one could not be moved, a flush failed or a stop was
    // requested before the commit; and, after the commit, when a deletion failed: its journal stays, and
    // the next run finishes it.
    FallibleStep<RemovalFailure> runRemovalTransaction (const juce::Array<ItemJudgement>& judgements, const PlacedFiles& placed,
                                                        const juce::String& recordRun);
}
