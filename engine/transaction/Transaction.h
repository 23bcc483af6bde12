#pragma once

#include "engine/payload/Payload.h"
#include "engine/payload/PayloadLayout.h"

#include <cerrno>

namespace nativeInstaller
{
    // One payload item that is installed as a unit: copied next to its destination as `staged`,
    // swapped in with the previous destination moved aside to `backup`, and put back on failure.
    struct Change
    {
        const payloadLayout::Item* item;
        juce::File source;
        juce::File destination;
        juce::File staged;
        juce::File backup;
        bool backedUp = false;
        bool placed = false;
    };

    struct TransactionInputs
    {
        juce::File vst3Folder;
        juce::File homeFolder;
        juce::File workFolder;
        ManifestFiles files;
    };

    // The rule or step that made a transaction fail, in the order they come.
    enum class TransactionFailure
    {
        payloadItemMissing,          // an item is not in the extraction folder
        destinationIsHomeFolder,
        parentFolderNotCreated,
        copyFailed,
        stagedCopyNotFlushed,
        previousItemNotMovedAside,
        newItemNotMovedIn,
        digestMismatch,              // an installed file read whole that does not match its digest
        installedFileUnreadable,     // an installed file that cannot be read: the error number says why
        executePermissionNotSet,
        swapNotFlushed,              // the renames and the new permissions could not be flushed to the disk
        stopRequested
    };

    // How a transaction failed: the step, the system's error number as it stood when the step gave up
    // (taken where the step returns its failure, right after the call that failed), the destination it
    // concerns, and a previous item that the rollback could not put back, left under its ".old-" name.
    struct TransactionFault
    {
        TransactionFault (TransactionFailure failedStep) : step (failedStep), systemError (errno) {}

        TransactionFailure step;
        int systemError;
        juce::File destination;
        juce::File previousItemKeptAside;
    };

    // Places the four extracted payload items at their destinations as one transaction: stage, swap,
    // verify against the manifest and make sure the plug-in executables are executable, then commit.
    // Before it stages, it deals with what an interrupted run left beside the destinations. A failure
    // also removes the folders it made for the destinations, where they are empty again. Commits only once every
    // new item is on the disk itself, so that it survives a power cut, and then yields Done. When it
    // yields a fault, and when an exception leaves it, every destination is as it was before, except
    // where a previous item could not be moved back even after a few tries: that one stays whole under its
    // ".old-" name, which the next run puts back, and the fault names it.
    //
    // The caller holds the installation lock, so no other run changes the destinations meanwhile.
    FallibleStep<TransactionFault> runTransaction (const TransactionInputs& inputs);
}
