#pragma once

// The installer's memory of a run and of what is installed, together in a private folder of the user's
// (0700), "KORVEL SOLAR CANYON Installer" in the state folder (~/Library/Application Support on macOS,
// $XDG_STATE_HOME or ~/.local/state elsewhere), which cleaners leave alone, unlike the caches:
//
//   KORVEL SOLAR CANYON Installer journals/<run>.json
//       one a run that changes anything, until everything it names of the run's is gone (the folder goes
//       when it is empty)
//   record.json
//       the installation there is (InstallationRecord.h)
//
// Earlier installers kept the journals beside the lock among the caches; those are still read and
// finished. For every user of the computer (InstallationScope.h) all of it lies in the installer's
// root-only folder, beside its lock: the state folder is that folder itself.
//
// A run writes its journal before its first change to any destination, and updates it as it goes; the
// next run reads it to finish or undo exactly what that run did. Nothing else of the installer's names
// decides what is whose: an entry that no journal of this user names is never deleted, moved or counted.

#include "engine/common/SystemError.h"
#include "engine/transaction/EntryIdentity.h"
#include "engine/transaction/InPlaceDeletion.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace nativeInstaller
{
    // The folder of the journals, beside the record in stateFolder() (PrivateFolder.h).
    juce::File journalsFolder();

    // Every folder that may hold this user's journals: journalsFolder(), then the one beside the lock
    // where earlier installers wrote them, when that is another.
    juce::Array<juce::File> journalsFolders();

    // The name a run gives a destination's staged copy or backup: the destination's name, the marker
    // (".new-" or ".old-") and an identifier, beside it. The run's own identifier comes first; a name that
    // is taken gets a fresh one (RunNames.h), and the journal names each.
    juce::File siblingOfRun (const juce::File& destination, const char* marker, const juce::String& identifier);

    enum class JournalStep
    {
        started,     // nothing at a destination has changed yet; staged copies may be there
        swapping,    // previous items may be aside and new ones in place
        committed    // what stays is new; what is aside only waits to be deleted
    };

    // One destination that a run changes: an installation stages its new copy beside it, under the
    // destination's own name inside the run's private folder `staged` (StagingFolder.h), and the item
    // there before, if there was one, is moved aside to `backup`. A removal gives an item up under the
    // name `staged` itself. A removal of an item that keeps entries
    // of the user's moves nothing: it names what it deletes in place once it has committed.
    //
    // The identities are those of the entries the run made or moves, written before the run relies on
    // them: `stagedIdentity` the staged copy's, which is the new item's once it is moved in (for a removal,
    // the item's, which it gives up under the staged name), `backupIdentity` the previous item's, which is
    // moved aside, `stagingIdentity` the private folder's, written as soon as it is made. An entry is moved
    // or deleted only while it has its identity.
    struct JournalItem
    {
        juce::File destination;
        juce::File staged;
        juce::File backup;
        bool hadPrevious = false;
        juce::Array<InPlaceDeletion> deleteInPlace {};
        std::optional<EntryIdentity> stagedIdentity {};
        std::optional<EntryIdentity> backupIdentity {};
        std::optional<EntryIdentity> stagingIdentity {};
    };

    enum class JournalKind { installation, removal };

    struct Journal
    {
        JournalKind kind = JournalKind::installation;
        juce::String run;
        JournalStep step = JournalStep::started;
        juce::File workFolder;                 // the run's extraction folder, if it has one
        juce::String recordRunBefore;          // the run of the record as the run found it; empty without
        juce::Array<JournalItem> items;
    };

    // Makes the folder the journals lie in, where it is missing: the folders made, the outermost first, for
    // the run to remove again where they are empty at its end (removeFoldersLeftEmpty), so that a run that
    // is refused leaves the home as it was. Fails when it cannot be made.
    SystemFallible<juce::Array<juce::File>> makeJournalsFolder();

    // Writes the journal durably, replacing the run's earlier one.
    SystemStep writeJournal (const Journal& journal);

    // Deletes the run's journal, durably, wherever it lies; the folders that held it go when they are
    // empty.
    SystemStep removeJournal (const juce::String& run);

    // A journal file that cannot be used: why, and the entries of the installer's names (staged copies,
    // items aside, extraction folders) that its text names and that are there, so that they can be told.
    struct UnusableJournal
    {
        juce::File file;
        juce::String why;
        juce::Array<juce::File> namedEntries;
    };

    // The journals that runs of this user left, oldest first in `usable`. One that cannot be read, is
    // damaged, or is not the user's private file is left alone and described in `unusable`.
    struct JournalsFound
    {
        juce::Array<Journal> usable;
        juce::Array<UnusableJournal> unusable;
    };

    JournalsFound readJournals();

    // A fresh run identifier: a UUID as 32 lower-case hexadecimal digits.
    juce::String newRunIdentifier();

    // True for an identifier of the form newRunIdentifier makes: 32 lower-case hexadecimal digits.
    bool isRunIdentifier (const juce::String& text);

    juce::String toText (const Journal& journal);
    std::optional<Journal> journalFromText (const juce::String& text);
}
