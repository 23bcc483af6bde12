#pragma once

#include "engine/common/Fallible.h"
#include "engine/payload/ZipStructure.h"

#include <juce_core/juce_core.h>

// The removal of an installation: its items taken out under the installation lock, the user's entries kept.
namespace nativeInstaller
{
    enum class RemovalFailure
    {
        lockNotObtained,   // another installation held it past the wait; with `systemError`, `folder` could not be made
        stopRequested,
        itemNotMoved,      // a move or a flush in `folder` failed with `systemError`
        itemNotRead,       // an entry of an item, `folder` itself, could not be looked at or read, with `systemError`
        archiveRefused,    // without a record, the payload's manifest was needed and the archive was refused
        partNotDeleted     // after the commit, a deletion in `folder` failed with `systemError`: the journal stays
    };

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

    struct RemovalFault
    {
        RemovalFailure step;
        int systemError = 0;
        juce::File folder {};
        juce::Array<juce::File> kept {};
    };

    // Removes what was installed for this VST3 folder, and only that, as one transaction, holding the
    // installation lock. A folder other than the one the record names loses only the bundle there: the
    // other items and the record are the recorded installation's. It first deals with what an interrupted run left, as an installation does. What
    // was placed is what the record lists, or without a record for this folder what the archive's manifest
    // lists; each item is judged by judgeRemoval (RemovalJudgement.h). It moves every item that holds
    // nothing else aside under a ".old-" name beside it and flushes the folders; an item that keeps entries
    // is not moved, and the journal names what is to be deleted inside it. Its journal's last step is the
    // commit; then it gives each moved item up (a rename to a ".new-" name, which every run deletes and
    // never puts back), deletes it, and deletes the placed files inside the other items and the folders
    // they leave empty. Files beside the items stay; the documents' folder and the vendor's folder above it
    // go when they are left empty. An item that is a symbolic link is removed as a link.
    //
    // Fails before it changes anything when an entry of an item cannot be looked at or read. Succeeds
    // when everything placed is gone, or when this VST3 folder holds no installation, which it
    // then leaves alone with everything else; either way it says what it kept. Fails, with every item back
    // at its place, when one could not be moved, a flush failed or a stop was requested before the commit;
    // and, after the commit, when a deletion failed: its journal stays, and the next run finishes it.
    Fallible<RemovalReport, RemovalFault> removeInstallation (ArchiveBytes archive, const juce::File& vst3Folder);
}
