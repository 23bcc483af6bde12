#pragma once

// What an installation over a previous item carries of the user's into the new one.

#include "engine/common/SystemError.h"
#include "engine/files/FolderEntries.h"
#include "engine/transaction/RemovalJudgement.h"

#include <juce_core/juce_core.h>

// What of a previous item is the user's, carried into the new item that replaces it.
namespace nativeInstaller
{
    // What an installation over a previous item keeps of the user's: the entries the removal's judgement
    // keeps in it (added by the user, changed, another user's, on another file system) are copied into the
    // item's staged copy at the same path, so that they are in the new item when it is swapped in and go
    // with it when the run is undone. A placed file the user changed, or an entry of the user's where the
    // new item has one of its own, is replaced by the new item's.
    struct CarriedEntries
    {
        juce::Array<juce::File> entries;    // the outermost entries copied, by their path in the item
        juce::Array<juce::File> replaced;   // what the new item's own entries take the place of
        juce::Array<juce::File> keptWhole;  // previous items nothing is carried from, to be kept aside whole
    };

    // The files an earlier installation placed for this VST3 folder, as a removal would take them: the
    // record's, or without one the manifest's, with the sizes of the extracted files.
    PlacedFiles previouslyPlacedFiles (const juce::File& vst3Folder, const RecordReading& record, const HeldFolder& workFolder,
                                       const ManifestFiles& files);

    // Copies what the judgement keeps of the previous item, which stands at the judgement's destination in
    // the held folder, into the staged copy held open, through descriptors and without following a link: a
    // folder the new item also has is entered and its entries carried one by one. Folders missing on the way
    // are made with the installed mode. An item that is not the user's own, is mounted at its place, is no
    // longer the one judged, or is a bundle of another product's, gives nothing and is noted to be kept
    // aside whole. Fails when an entry cannot be read or copied (a device or a socket is never
    // copied: EINVAL) and at a stop request (EINTR); what was copied so far is inside the staged copy and
    // goes with it.
    SystemStep carryUserEntries (const ItemJudgement& judgement, int destinationFolder, int stagedCopy, CarriedEntries& carried);
}
