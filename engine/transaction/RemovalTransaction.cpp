#include "engine/transaction/RemovalTransaction.h"

#include "engine/common/InstallationScope.h"
#include "engine/common/RunLog.h"
#include "engine/common/StopRequest.h"
#include "engine/files/DiskFlush.h"
#include "engine/files/ItemOperations.h"
#include "engine/payload/PayloadLayout.h"
#include "engine/transaction/EntryIdentity.h"
#include "engine/transaction/InstallationRecord.h"
#include "engine/transaction/Journal.h"
#include "engine/transaction/RunNames.h"

namespace nativeInstaller
{
    namespace
    {
        // One item on its way out. Holding nothing but what was placed, it is moved aside to its backup
        // name, which a later run puts back should this one end before the commit; after it, renamed to its
        // staged name and deleted there, so that a name marked ".old-" always holds a whole item. Both names
        // are the journal's, at `index`. Keeping entries, it stays at its place, and its placed files go
        // there after the commit.
        struct ItemRemoval
        {
            juce::File destination;
            int index = 0;
            bool whole = false;
            juce::Array<InPlaceDeletion> inPlace;
            bool movedAside = false;
        };

        class RemovalOfItems
        {
        public:
            RemovalOfItems (const juce::Array<ItemJudgement>& judgements, const PlacedFiles& placed, const juce::String& recordRun)
            {
                journal.recordRunBefore = recordRun;

                for (auto& judgement : judgements)
                {
                    if (judgement.verdict != ItemVerdict::removedWhole && judgement.verdict != ItemVerdict::removedInPart)
                        continue;

                    const auto& destination = judgement.destination;
                    const auto whole = judgement.verdict == ItemVerdict::removedWhole;
                    const auto backup = siblingOfRun (destination, payloadLayout::backupMarker, journal.run);
                    const auto doomed = siblingOfRun (destination, payloadLayout::stagedMarker, journal.run);
                    const auto inPlace = whole ? juce::Array<InPlaceDeletion>() : inPlaceDeletions (judgement, placed);
                    // The item judged, which goes aside and then, under the staged name, is deleted.
                    const auto identity = whole ? judgedIdentity (judgement, destination) : std::nullopt;
                    removals.add ({ destination, journal.items.size(), whole, inPlace });
                    journal.items.add ({ destination, doomed, backup, true, inPlace, identity, identity });
                }
            }

            FallibleStep<RemovalFailure> run()
            {
                if (const auto written = writeJournal (journal); ! written)
                    return RemovalFailure { RemovalStep::itemNotMoved, { written.failure().number, journalsFolder() } };

                // Every way out before the commit, an exception included, puts the items back.
                auto committed = false;
                const juce::ScopeGuard putBackUnlessCommitted { [&] { if (! committed) putBack(); } };

                if (stopRequested())
                    return RemovalFailure { RemovalStep::stopRequested };

                if (const auto movedAside = moveAllAside(); ! movedAside)
                    return movedAside.failure();

                // The journal's last step on the disk is the commit: from here on a later run finishes this one.
                journal.step = JournalStep::committed;

                if (stopRequested())
                    return RemovalFailure { RemovalStep::stopRequested };

                if (const auto written = writeJournal (journal); ! written)
                    return RemovalFailure { RemovalStep::itemNotMoved, { written.failure().number, journalsFolder() } };

                committed = true;
                logStep ("committed");
                const auto deleted = deleteAfterCommit();

                // The record goes with the installation: one that stays would still tell of it.
                if (deleted && journal.recordRunBefore.isNotEmpty())
                    if (const auto removedRecord = removeRecord(); ! removedRecord)
                        firstDeletionFailure = { { removedRecord.failure().number, recordFile().getParentDirectory() }, false };

                removeEmptyDocumentFolders();

                // What could not be deleted stays in the journal, which the next run finishes.
                if (! deleted || firstDeletionFailure.error.number != 0)
                {
                    logStep ("could not delete in " + firstDeletionFailure.error.path.getFullPathName() + "; the journal stays");
                    return RemovalFailure { RemovalStep::partNotDeleted, firstDeletionFailure.error };
                }

                // A journal that stays names a committed removal, which the next run finishes.
                juce::ignoreUnused (removeJournal (journal.run));
                return Done{};
            }

        private:
            FallibleStep<RemovalFailure> moveAllAside()
            {
                for (auto& removal : removals)
                {
                    if (stopRequested())
                        return RemovalFailure { RemovalStep::stopRequested };

                    if (! removal.whole)
                        continue;

                    if (const auto moved = moveAside (removal); ! moved)
                        return RemovalFailure { stopRequested() ? RemovalStep::stopRequested : RemovalStep::itemNotMoved,
                                                { moved.failure().number, removal.destination.getParentDirectory() } };
                }

                if (const auto flushed = flushAllToDisk (foldersOfMovedItems()); ! flushed)
                    return RemovalFailure { stopRequested() ? RemovalStep::stopRequested : RemovalStep::itemNotMoved, flushed.failure() };

                return Done{};
            }

            // Only the item judged goes aside: another entry put at its name since stays there, named, and one
            // swapped in between the look and the move goes back to the name it held.
            SystemStep moveAside (ItemRemoval& removal)
            {
                const auto& judged = journal.items.getReference (removal.index).backupIdentity;

                if (! isEntryOfRun (removal.destination, judged))
                {
                    keep (removal.destination);
                    return Done{};
                }

                if (auto moved = moveToRunName (journal, removal.index, RunName::backup, removal.destination); ! moved)
                    return moved;

                if (! isEntryOfRun (backupOf (removal), judged))
                {
                    keep (moveItem (backupOf (removal), removal.destination).succeeded() ? removal.destination : backupOf (removal));
                    return Done{};
                }

                removal.movedAside = true;
                logStep ("moved aside " + removal.destination.getFullPathName());
                return Done{};
            }

            // Gives a moved item up for deletion: a ".new-" name is never put back.
            bool giveUp (const ItemRemoval& removal)
            {
                return moveToRunName (journal, removal.index, RunName::staged, backupOf (removal)).succeeded();
            }

            const juce::File& backupOf (const ItemRemoval& removal) const
            {
                return runName (journal, removal.index, RunName::backup);
            }

            // Once the commit is on the disk, nothing brings an item back, so the deletions are not undone;
            // what one leaves behind, the next run deletes, as the journal says. False when a deletion
            // failed, the first one in `firstDeletionFailure`.
            bool deleteAfterCommit()
            {
                auto deletedAll = true;

                for (auto& removal : removals)
                {
                    // What was swapped in for the item before it went aside is not the run's, and stays.
                    const auto& identity = journal.items.getReference (removal.index).backupIdentity;

                    if (removal.movedAside && ! isEntryOfRun (backupOf (removal), identity))
                        keep (backupOf (removal));
                    else if (removal.movedAside)
                        deletedAll = note (removeEntryOfRun (giveUp (removal) ? runName (journal, removal.index, RunName::staged)
                                                                              : backupOf (removal), identity)) && deletedAll;

                    for (auto& deletion : removal.inPlace)
                        deletedAll = note (deleteInPlace (deletion)) && deletedAll;
                }

                juce::ignoreUnused (flushAllToDisk (foldersOfChangedItems()));
                return deletedAll;
            }

            bool note (const DeletionStep& deleted)
            {
                if (! deleted && firstDeletionFailure.error.number == 0)
                    firstDeletionFailure = deleted.failure();

                return deleted.succeeded();
            }

            void removeEmptyDocumentFolders()
            {
                const auto home = itemsRoot();
                const auto documents = payloadLayout::destinationOf (payloadLayout::items[2], {}, home).getParentDirectory();

                for (auto& folder : { documents, documents.getParentDirectory() })
                {
                    if (! folder.isDirectory() || folder.isSymbolicLink() || ! folder.deleteFile())
                        return;

                    juce::ignoreUnused (flushToDisk (folder.getParentDirectory()));
                }
            }

            void putBack()
            {
                auto allBack = true;

                for (int i = removals.size(); --i >= 0;)
                {
                    auto& removal = removals.getReference (i);

                    if (removal.movedAside && ! moveItem (backupOf (removal), removal.destination))
                        allBack = false;
                }

                juce::ignoreUnused (flushAllToDisk (foldersOfMovedItems()));

                // What could not be put back stays in the journal, which the next run finishes.
                if (allBack)
                    juce::ignoreUnused (removeJournal (journal.run));
            }

            // The folders whose entries moving the items aside and back change.
            juce::Array<juce::File> foldersOfMovedItems() const
            {
                juce::Array<juce::File> folders;

                for (auto& removal : removals)
                    if (removal.movedAside)
                        folders.addIfNotAlreadyThere (removal.destination.getParentDirectory());

                return folders;
            }

            // Those, and the folders inside items that lost entries in place.
            juce::Array<juce::File> foldersOfChangedItems() const
            {
                auto folders = foldersOfMovedItems();

                for (auto& removal : removals)
                    for (auto& deletion : removal.inPlace)
                        if (deletion.entry.getParentDirectory().isDirectory())
                            folders.addIfNotAlreadyThere (deletion.entry.getParentDirectory());

                return folders;
            }

            Journal journal { JournalKind::removal, newRunIdentifier(), JournalStep::swapping, {}, {}, {} };
            juce::Array<ItemRemoval> removals;
            DeletionFailure firstDeletionFailure;
        };
    }

    juce::String stepName (RemovalStep step)
    {
        switch (step)
        {
            case RemovalStep::lockNotObtained:  return "lockNotObtained";
            case RemovalStep::stopRequested:    return "stopRequested";
            case RemovalStep::recoveryFailed:   return "recoveryFailed";
            case RemovalStep::itemNotMoved:     return "itemNotMoved";
            case RemovalStep::itemNotRead:      return "itemNotRead";
            case RemovalStep::archiveRefused:   return "archiveRefused";
            case RemovalStep::partNotDeleted:   return "partNotDeleted";
        }

        return {};
    }

    FallibleStep<RemovalFailure> runRemovalTransaction (const juce::Array<ItemJudgement>& judgements, const PlacedFiles& placed,
                                                        const juce::String& recordRun)
    {
        return RemovalOfItems (judgements, placed, recordRun).run();
    }
}
