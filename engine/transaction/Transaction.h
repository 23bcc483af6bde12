#pragma once

// The installation's transaction: the payload items staged, swapped in, verified and committed, or every
// previous item put back.

#include "engine/common/SystemError.h"
#include "engine/files/FolderEntries.h"
#include "engine/payload/Manifest.h"
#include "engine/payload/PayloadLayout.h"
#include "engine/transaction/InstallationRecord.h"
#include "engine/transaction/Journal.h"

namespace nativeInstaller
{
    // One payload item that is installed as a unit: copied from the extraction folder into the run's
    // private folder beside its destination (its staged name), swapped in with the previous destination moved aside to its backup name, and put back on
    // failure. Both names are the journal's, at the item's index there. A change that is `withdrawn` is
    // the recorded VST3 bundle in another folder: nothing is staged for it, and it is only taken out.
    struct Change
    {
        const payloadLayout::Item* item;
        int index;
        juce::File destination;
        bool withdrawn = false;
        bool backedUp = false;
        bool placed = false;
    };

    struct TransactionInputs
    {
        juce::File vst3Folder;
        juce::File homeFolder;
        HeldFolder workFolder;       // the extraction folder, through which the payload items are read
        ManifestFiles files;
        RecordReading record;        // as the run read it once it held the lock
        Journal journal;             // as installationJournal made it, and written before the work folder;
                                     // the transaction keeps it as it writes it, with every name it draws;
                                     // an item after the four is the recorded bundle in another folder, which goes
        juce::Array<juce::File> replaced {};   // after a commit: what of the user's the new items' own entries replaced
    };

    // The journal of an installation into this VST3 folder, before anything is changed: the run's staged
    // and backup names for each destination, and whether a previous item is there.
    Journal installationJournal (const juce::File& workFolder, const juce::File& vst3Folder, const juce::File& homeFolder,
                                 const RecordReading& record);

    // The rule or step that made a transaction fail, in the order they come.
    enum class TransactionStep
    {
        payloadItemMissing,          // an item is not in the extraction folder
        destinationIsHomeFolder,
        parentFolderNotCreated,
        copyFailed,
        stagedCopyNotFlushed,
        previousItemNotMovedAside,
        newItemNotMovedIn,
        digestMismatch,              // an installed file read whole that does not match its digest, or an entry no manifest file needs
        installedFileUnreadable,     // an installed file that cannot be read: the error number says why
        executePermissionNotSet,
        swapNotFlushed,              // the renames and the new permissions could not be flushed to the disk
        journalNotWritten,
        recordNotWritten,
        stopRequested
    };

    // The step's stable name, for the log.
    juce::String stepName (TransactionStep step);

    // How a transaction failed: the step, what the system said at the call that made it give up (number
    // 0 where no call failed: a digest that differs, a stop request), the destination it concerns, and
    // what the rollback could not undo: previous items left under their ".old-" names and new items left
    // in place. The run's journal then stays, and the next run finishes the rollback.
    struct TransactionFailure
    {
        TransactionFailure (TransactionStep failedStep, SystemError systemError = {})
            : step (failedStep), error (std::move (systemError)) {}

        TransactionStep step;
        SystemError error;
        juce::File destination;
        juce::Array<juce::File> keptAside;
        juce::Array<juce::File> leftInPlace;
        juce::Array<juce::File> keptOthers;   // what the rollback found that the run had not made, left where it is
    };

    // Places the four extracted payload items at their destinations as one transaction: stage, swap,
    // verify against the manifest and make sure the plug-in executables are executable, then commit by
    // writing the installation's record. The journal says how far it got: "swapping" before the first
    // move, "committed" after the record; the caller removes it once nothing is left for a later run to
    // finish (journalIsDone). A failure also removes
    // the folders it made for the destinations, where they are empty again. Commits only once every new
    // item is on the disk itself, so that it survives a power cut, and then yields Done. When it fails,
    // and when an exception leaves it, every destination is as it was before, except where the
    // rollback could not move an item even after a few tries: the failure names each, and the next run
    // finishes the rollback from the journal.
    //
    // The caller holds the installation lock, so no other run changes the destinations meanwhile.
    //
    // A staged or backup name that something else holds is left to it, and the item gets a fresh one
    // (RunNames.h); inputs.journal ends naming the run's entries as the journal on the disk does.
    FallibleStep<TransactionFailure> runTransaction (TransactionInputs& inputs);

    // True when a transaction that ended so left nothing that its journal would have a later run finish:
    // no backup of the run's after a commit (one that is not, or holds another user's entries, is kept),
    // nothing kept aside or left in place after a rollback.
    bool journalIsDone (const Journal& journal, const FallibleStep<TransactionFailure>& ended);
}
