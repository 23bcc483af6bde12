#include "engine/operations/Removal.h"

#include "engine/common/InstallationScope.h"
#include "engine/common/RunLog.h"
#include "engine/common/StopRequest.h"
#include "engine/files/DiskFlush.h"
#include "engine/files/ItemOperations.h"
#include "engine/locks/InstallationLock.h"
#include "engine/payload/PayloadLayout.h"
#include "engine/transaction/InstallationRecord.h"
#include "engine/transaction/Journal.h"
#include "engine/transaction/Recovery.h"
#include "engine/transaction/RunNames.h"

namespace nativeInstaller
{
    namespace
    {
        // One installed item on its way out: moved aside to its backup name, which a later run puts back
        // should this one end before the commit; after it, renamed to its staged name and deleted there, so
        // that a name marked ".old-" always holds a whole item. Both names are the journal's, at `index`.
        struct ItemRemoval
        {
            juce::File destination;
            int index;
            bool movedAside = false;
        };

        class Removal
        {
        public:
            explicit Removal (const juce::File& vst3Folder)
            {
                const auto home = itemsRoot();
                const auto record = readRecord();

                // The record goes with the installation it describes, and only with that one.
                if (record.record && record.record->vst3Folder == vst3Folder)
                    journal.recordRunBefore = record.record->run;

                for (auto& item : payloadLayout::items)
                {
                    const auto destination = payloadLayout::destinationOf (item, vst3Folder, home);
                    const auto backup = siblingOfRun (destination, payloadLayout::backupMarker, journal.run);
                    const auto doomed = siblingOfRun (destination, payloadLayout::stagedMarker, journal.run);
                    removals.add ({ destination, removals.size() });
                    journal.items.add ({ destination, doomed, backup, isPresent (destination) });
                }
            }

            FallibleStep<RemovalFault> run()
            {
                if (! writeJournal (journal))
                    return RemovalFault { RemovalFailure::itemNotMoved, errno, journalsFolder() };

                // Every way out before the commit, an exception included, puts the items back.
                auto committed = false;
                const juce::ScopeGuard putBackUnlessCommitted { [&] { if (! committed) putBack(); } };

                if (stopRequested())
                    return RemovalFault { RemovalFailure::stopRequested, 0, {} };

                if (! moveAllAside())
                    return RemovalFault { stopRequested() ? RemovalFailure::stopRequested : RemovalFailure::itemNotMoved,
                                          errno, failedFolder };

                // The journal's last step on the disk is the commit: from here on a later run finishes this one.
                journal.step = JournalStep::committed;

                if (stopRequested() || ! writeJournal (journal))
                    return RemovalFault { stopRequested() ? RemovalFailure::stopRequested : RemovalFailure::itemNotMoved,
                                          errno, journalsFolder() };

                committed = true;
                logStep ("committed");
                deleteBackups();

                if (journal.recordRunBefore.isNotEmpty())
                    removeRecord();

                removeEmptyDocumentFolders();
                removeJournal (journal.run);
                return Done{};
            }

        private:
            bool moveAllAside()
            {
                for (auto& removal : removals)
                {
                    if (stopRequested())
                        return false;

                    if (isPresent (removal.destination))
                    {
                        if (! moveToRunName (journal, removal.index, RunName::backup, removal.destination))
                            return failedIn (removal.destination.getParentDirectory());

                        removal.movedAside = true;
                        logStep ("moved aside " + removal.destination.getFullPathName());
                    }
                }

                const auto folders = foldersOfMovedItems();
                return flushAllToDisk (folders) || failedIn (folders.getFirst());
            }

            // Remembers where a step failed; errno stays as the failed call left it.
            bool failedIn (const juce::File& folder)
            {
                failedFolder = folder;
                return false;
            }

            // Once the commit is on the disk, nothing brings an item back, so the deletions are not undone;
            // what one leaves behind, the next run deletes, as the journal says.
            void deleteBackups()
            {
                for (auto& removal : removals)
                    if (removal.movedAside)
                        removeItem (moveToRunName (journal, removal.index, RunName::staged, backupOf (removal))
                                        ? runName (journal, removal.index, RunName::staged) : backupOf (removal));

                flushAllToDisk (foldersOfMovedItems());
            }

            void removeEmptyDocumentFolders()
            {
                const auto documents = removals.getReference (2).destination.getParentDirectory();

                for (auto& folder : { documents, documents.getParentDirectory() })
                {
                    if (! folder.isDirectory() || folder.isSymbolicLink() || ! folder.deleteFile())
                        return;

                    flushToDisk (folder.getParentDirectory());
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

                flushAllToDisk (foldersOfMovedItems());

                // What could not be put back stays in the journal, which the next run finishes.
                if (allBack)
                    removeJournal (journal.run);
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

            const juce::File& backupOf (const ItemRemoval& removal) const
            {
                return runName (journal, removal.index, RunName::backup);
            }

            Journal journal { JournalKind::removal, newRunIdentifier(), JournalStep::swapping, {}, {}, {} };
            juce::Array<ItemRemoval> removals;
            juce::File failedFolder;
        };
    }

    Fallible<RemovalDone, RemovalFault> removeInstallation (const juce::File& vst3Folder)
    {
        const InstallationLock installationLock { installationLockPatience };

        if (installationLock.wasRefused())
            return RemovalFault { RemovalFailure::lockNotObtained, installationLock.systemError(), installationLock.refusedAt() };

        if (! installationLock.isHeld())
            return RemovalFault { stopRequested() ? RemovalFailure::stopRequested : RemovalFailure::lockNotObtained, 0, {} };

        if (const auto recovered = finishInterruptedRuns(); ! recovered)
            return RemovalFault { RemovalFailure::itemNotMoved, recovered.failure().systemError, recovered.failure().entry };

        // A folder without the bundle that no record names holds no installation, and a mistyped folder
        // must not take the Audio Unit and the documents of one that is elsewhere.
        const auto home = itemsRoot();
        const auto record = readRecord();

        if (! isPresent (payloadLayout::destinationOf (payloadLayout::items[0], vst3Folder, home))
            && ! (record.record && record.record->vst3Folder == vst3Folder))
            return RemovalDone::nothingInstalled;

        if (auto removed = Removal (vst3Folder).run(); ! removed)
            return removed.failure();

        return RemovalDone::removed;
    }
}
