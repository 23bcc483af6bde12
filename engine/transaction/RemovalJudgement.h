#pragma once

// How a removal, and an update that keeps the user's entries, judges what of the four items goes.

#include "engine/common/SystemError.h"
#include "engine/files/ItemOperations.h"
#include "engine/payload/Manifest.h"
#include "engine/transaction/InPlaceDeletion.h"
#include "engine/transaction/InstallationRecord.h"

#include <juce_core/juce_core.h>

#include <map>
#include <optional>

// The removal's judgement of each installed item: what may be deleted, whole or file by file, and what is
// kept as the user's.
namespace nativeInstaller
{
    // What a removal may take: every file that an installation placed, by its absolute path, with the size
    // and SHA-256 it had then.
    struct PlacedFile
    {
        juce::int64 size = 0;
        juce::String sha256;
    };

    using PlacedFiles = std::map<juce::String, PlacedFile>;

    // The record's files when the record is there and names this VST3 folder; otherwise, for an
    // installation by an earlier installer, where the payload's manifest puts its files. `listing` is
    // asked for only when there is no such record; without either, nothing counts as placed.
    PlacedFiles placedFiles (const juce::File& vst3Folder, const RecordReading& record,
                             const std::function<std::optional<PayloadListing>()>& listing);

    enum class ItemVerdict
    {
        absent,
        removedWhole,    // everything in it is what was placed: it goes as one
        removedInPart,   // its placed files go in place, and the folders left empty; the rest stays
        keptWhole        // nothing in it is what was placed, or it is not this user's or on another file system
    };

    // How a removal deals with one of the four items.
    struct ItemJudgement
    {
        juce::File destination;
        ItemVerdict verdict = ItemVerdict::absent;
        juce::Array<juce::File> files;     // removedInPart: the placed files to delete
        juce::Array<juce::File> folders;   // removedInPart: the folders to delete once they are empty, inner first
        juce::Array<juce::File> kept;      // what stays: the item itself when kept whole, else each outermost entry kept

        // The identity of each entry that goes, by its absolute path, as the judgement looked at it (a file's
        // as its digest read it): the item itself when removed whole, else each file and folder to delete,
        // and the item itself too. The removal and an update's carrying act on those entries alone, never on
        // whatever holds their names by then.
        std::map<juce::String, EntryIdentity> identities;
    };

    struct RemovalJudgements
    {
        juce::Array<ItemJudgement> items;          // the four, in the installation's order, or the bundle alone
        std::optional<SystemError> unreadable;     // the first entry that could not be looked at or read, judged
                                                   // kept, and why (EINTR: a stop request ended the walk there)
    };

    // Judges the four items for this VST3 folder, looking at every entry without following links. An
    // entry is removed only when it is the running user's, on the file system of the folder that holds the
    // item, and either a regular file of the size and digest placed or a folder that holds placed files
    // and nothing else; anything else is kept, with the folders holding it. An item that is a symbolic link
    // is removed as a link. Reads the placed files' digests, several at once; changes nothing.
    //
    // A VST3 folder other than the recorded installation's holds at most a copy of its bundle: the Audio
    // Unit and the documents are the recorded installation's, and only the bundle is judged there.
    enum class JudgedItems { all, bundleOnly };

    RemovalJudgements judgeRemoval (const juce::File& vst3Folder, const PlacedFiles& placed, JudgedItems judged = JudgedItems::all);

    // The device and inode the judgement saw at an entry it judged, if it saw one.
    std::optional<EntryIdentity> judgedIdentity (const ItemJudgement& judgement, const juce::File& entry);

    // What an item that keeps entries loses in place: its placed files, with the size and digest they
    // must still have and the identity judged, then the folders to delete once empty, inner first.
    juce::Array<InPlaceDeletion> inPlaceDeletions (const ItemJudgement& judgement, const PlacedFiles& placed);
}
