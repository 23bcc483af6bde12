#include "engine/transaction/Recovery.h"

#include "engine/common/InstallationScope.h"
#include "engine/common/PathText.h"
#include "engine/common/RunLog.h"
#include "engine/files/DiskFlush.h"
#include "engine/files/DurableFile.h"
#include "engine/files/FolderEntries.h"
#include "engine/files/ItemOperations.h"
#include "engine/transaction/EntryIdentity.h"
#include "engine/transaction/InstallationRecord.h"
#include "engine/transaction/Journal.h"
#include "engine/transaction/RunLeftovers.h"
#include "engine/transaction/RunNames.h"
#include "engine/payload/PayloadLayout.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <sys/stat.h>

namespace nativeInstaller
{
    namespace
    {
        bool isOwnPresentEntry (const juce::File& entry)
        {
            struct stat info {};
            return ::lstat (entry.getFullPathName().toRawUTF8(), &info) == 0 && isOwnEntry (info);
        }

        // An installation commits by writing the record that names its run, a removal by writing its
        // journal's last step.
        bool hasCommitted (const Journal& journal, const RecordReading& record)
        {
            // This step settles it for both kinds, without the record.
            if (journal.step == JournalStep::committed)
                return true;

            // Covers a crash after the record was written but before the journal said committed.
            // With the journal of run A at swapping, a record naming A means finish, and one still
            // naming B means undo.
            return journal.kind == JournalKind::installation && journal.step == JournalStep::swapping
                && record.record && record.record->run == journal.run;
        }

        // A removal that committed takes the record of what it removed with it; a record that cannot be
        // removed names a run that no journal names any more, and the next removal takes it.
        void finishRemovalOfRecord (const Journal& journal, const RecordReading& record)
        {
            if (journal.kind == JournalKind::removal && journal.recordRunBefore.isNotEmpty()
                && record.record && record.record->run == journal.recordRunBefore)
                juce::ignoreUnused (removeRecord());
        }

        // Where the items of this scope lie: the record's places, and the default ones.
        juce::Array<juce::File> destinationsOfScope (const RecordReading& record)
        {
            juce::Array<juce::File> destinations;

            if (record.record)
                destinations.addArray (record.record->destinations);

            for (auto& destination : payloadLayout::destinationsOf (itemsRoot().getChildFile (payloadLayout::defaultVst3Folder), itemsRoot()))
                destinations.addIfNotAlreadyThere (destination);

            return destinations;
        }

        // What a run left whose journal is gone (deleted with the folder that held it, say) is nobody's to
        // remove: it is told, each time, for the user to judge, unless an ignored journal named it already.
        void tellUnnamedLeftovers (const juce::Array<UnusableJournal>& unusable)
        {
            for (auto& entry : runNamedEntriesBeside (destinationsOfScope (readRecord())))
                if (std::none_of (unusable.begin(), unusable.end(), [&] (const UnusableJournal& journal)
                                  { return journal.namedEntries.contains (entry); }))
                    logAndTell (pathLine ("left", entry) + ", which no journal names");
        }

        // A journal that cannot be used is never acted on: what it names may be anyone's. It stays, and so
        // does each entry of the installer's names that it names, told so that the user can judge them.
        void tellUnusable (const UnusableJournal& journal)
        {
            logAndTell (pathLine ("ignored the journal", journal.file) + ": " + journal.why);

            for (auto& entry : journal.namedEntries)
                logAndTell (pathLine ("left", entry) + ", which the ignored journal names");
        }

        class Recovery
        {
        public:
            explicit Recovery (const Journal& interrupted) : journal (interrupted) {}

            bool run (bool committed)
            {
                for (int i = 0; i < journal.items.size(); ++i)
                {
                    const auto& item = journal.items.getReference (i);

                    if (committed)
                    {
                        removeOfRun (item.backup, item.backupIdentity);
                        deleteLeftInPlace (item);
                    }
                    else
                    {
                        undo (i);
                    }

                    removeOfRun (item.staged, stagedIdentityOf (item));
                    folders.addIfNotAlreadyThere (item.destination.getParentDirectory());
                }

                if (journal.workFolder != juce::File())
                    remove (journal.workFolder);

                // What is on the disk already is the runs' state; a flush that fails leaves at worst a rename
                // for the next run to finish again.
                juce::ignoreUnused (flushAllToDisk (existing (folders)));
                return ! firstFailure.has_value();
            }

            RecoveryFailure failure() const { return { *firstFailure }; }

        private:
            // The previous item goes back in place of the run's new item. What is at either name that is not
            // the run's (something put in the item's place since, another user's entry at the backup's name)
            // stays where it is, and then so does the other.
            void undo (int index)
            {
                const auto& item = journal.items.getReference (index);

                if (isPresent (item.backup))
                {
                    // A journal that names no identity for it (as older installers wrote them) has it go back only
                    // when it is the user's own.
                    if (item.backupIdentity ? ! isEntryOfRun (item.backup, item.backupIdentity) : ! isOwnPresentEntry (item.backup))
                        return keep (item.backup);

                    if (isPresent (item.destination) && ! isEntryOfRun (item.destination, item.stagedIdentity))
                    {
                        keep (item.destination);
                        return keep (item.backup);
                    }

                    if (isPresent (item.destination))
                        takeOut (index);

                    const auto moved = moveEntryOfRun (item.backup, item.destination, item.backupIdentity);

                    if (! moved)
                        return fail ({ moved.failure().number, item.backup });

                    if (*moved == MoveOfRun::keptAnother)
                        return;

                    logStep ("recovered: put back " + item.destination.getFullPathName());
                }
                else if (! item.hadPrevious && journal.step == JournalStep::swapping && isPresent (item.destination))
                {
                    if (! isEntryOfRun (item.destination, item.stagedIdentity))
                        return keep (item.destination);

                    takeOut (index);
                }
            }

            // The identity the staged name's entry must have: an installation's private staging folder, or
            // the item itself once it was taken out to that name (and a removal's item given up there). A run
            // stopped while staging may not have named the folder it had just made: what holds the staged name
            // then is that folder, the user's own (another user's is left by removeItem), since the name's
            // identifier was the run's alone.
            std::optional<EntryIdentity> stagedIdentityOf (const JournalItem& item) const
            {
                if (item.stagingIdentity && ! isEntryOfRun (item.staged, item.stagedIdentity))
                    return item.stagingIdentity;

                if (item.stagedIdentity || journal.step != JournalStep::started)
                    return item.stagedIdentity;

                return identityOf (item.staged);
            }

            // Out to the staged name, or a fresh one where something else holds it.
            void takeOut (int index)
            {
                const auto& item = journal.items.getReference (index);
                removeOfRun (item.staged, stagedIdentityOf (item));

                if (auto moved = moveToRunName (journal, index, RunName::staged, item.destination); ! moved)
                    return fail ({ moved.failure().number, item.destination });

                logStep ("recovered: took out " + item.destination.getFullPathName());
            }

            // A committed removal's deletions inside an item that keeps the user's entries: only what is
            // still as the removal judged it goes.
            void deleteLeftInPlace (const JournalItem& item)
            {
                for (auto& deletion : item.deleteInPlace)
                {
                    if (const auto deleted = deleteInPlace (deletion); ! deleted)
                        fail ({ deleted.failure().error.number, deletion.entry });

                    folders.addIfNotAlreadyThere (deletion.entry.getParentDirectory());
                }
            }

            // An entry that cannot be looked at (its drive stopped answering) may still be there: the
            // journal stays for it.
            void remove (const juce::File& entry)
            {
                if (const auto looked = lookAt (entry); ! looked)
                    fail (looked.failure());
                else if (isPresent (entry))
                    failUnlessDeleted (removeItem (entry), entry);
            }

            void removeOfRun (const juce::File& entry, const std::optional<EntryIdentity>& identity)
            {
                if (const auto looked = lookAt (entry); ! looked)
                    fail (looked.failure());
                else
                    failUnlessDeleted (removeEntryOfRun (entry, identity), entry);
            }

            void failUnlessDeleted (const DeletionStep& deleted, const juce::File& entry)
            {
                if (! deleted)
                    fail ({ deleted.failure().error.number, entry });
            }

            // The first failure is the one told; the recovery goes on with the other entries.
            void fail (const SystemError& error)
            {
                if (! firstFailure)
                    firstFailure = error;
            }

            static juce::Array<juce::File> existing (juce::Array<juce::File> candidates)
            {
                candidates.removeIf ([] (const juce::File& folder) { return ! folder.isDirectory(); });
                return candidates;
            }

            Journal journal;
            juce::Array<juce::File> folders;
            std::optional<SystemError> firstFailure;
        };
    }

    Fallible<int, RecoveryFailure> finishInterruptedRuns()
    {
        // What a crash left of a journal or a record being written is no journal and no record.
        for (auto& folder : journalsFolders())
            removeUnfinishedReplacements (folder);

        removeUnfinishedReplacements (recordFile().getParentDirectory());

        const auto [journals, unusable] = readJournals();

        for (auto& journal : unusable)
            tellUnusable (journal);

        if (const auto record = readRecord(); record.problem.isNotEmpty())
            logStep ("ignored " + record.problem);

        for (auto& journal : journals)
        {
            const auto record = readRecord();
            Recovery recovery { journal };
            const auto committed = hasCommitted (journal, record);
            logStep ("recovering run " + journal.run + (committed ? ", committed" : ", not committed"));

            if (! recovery.run (committed))
                return recovery.failure();

            if (committed)
                finishRemovalOfRecord (journal, record);

            if (auto removed = removeJournal (journal.run); ! removed)
                return RecoveryFailure { { removed.failure().number, journalsFolder().getChildFile (journal.run + ".json") } };
        }

        tellUnnamedLeftovers (unusable);
        return journals.size();
    }
}
