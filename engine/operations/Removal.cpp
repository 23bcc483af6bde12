#include "engine/operations/Removal.h"

#include "engine/files/DiskFlush.h"
#include "engine/locks/InstallationLock.h"
#include "engine/files/ItemOperations.h"
#include "engine/transaction/Leftovers.h"
#include "engine/payload/PayloadLayout.h"
#include "engine/common/StopRequest.h"
#include "engine/transaction/WorkFolder.h"

namespace nativeInstaller
{
    namespace
    {
        // One installed item on its way out: first moved aside to `backup`, which a later run puts back
        // should this one end before the commit, then renamed to `doomed`, which a later run only deletes.
        struct ItemRemoval
        {
            const payloadLayout::Item* item;
            juce::File destination;
            juce::File backup;
            juce::File doomed;
            bool movedAside = false;
            bool givenUp = false;
        };

        juce::File siblingOf (const juce::File& destination, const char* marker, const juce::String& runIdentifier)
        {
            return destination.getSiblingFile (destination.getFileName() + marker + runIdentifier);
        }

        class Removal
        {
        public:
            explicit Removal (const juce::File& vst3Folder)
            {
                const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

                for (auto& item : payloadLayout::items)
                {
                    const auto destination = payloadLayout::destinationOf (item, vst3Folder, home);
                    removals.add ({ &item, destination, siblingOf (destination, payloadLayout::backupMarker, runIdentifier),
                                    siblingOf (destination, payloadLayout::stagedMarker, runIdentifier) });
                }
            }

            FallibleStep<RemovalFault> run()
            {
                // Every way out before the commit, an exception included, puts the items back.
                auto committed = false;
                const juce::ScopeGuard putBackUnlessCommitted { [&] { if (! committed) putBack(); } };

                for (auto step : { &Removal::clearLeftovers, &Removal::moveAllAside, &Removal::giveAllUp })
                {
                    if (stopRequested())
                        return RemovalFault { RemovalFailure::stopRequested, 0, {} };

                    if (! (this->*step)())
                        return RemovalFault { stopRequested() ? RemovalFailure::stopRequested : RemovalFailure::itemNotMoved,
                                              errno, failedFolder };
                }

                committed = true;
                deleteGivenUp();
                removeEmptyDocumentFolders();
                return Done{};
            }

        private:
            // What an interrupted run left: its staged copies go, and a previous item left only under its
            // ".old-" name comes back where it can, as an installation does it. The other backups are given
            // up at once: a later run that finds this run's backup must not take an older one for it.
            bool clearLeftovers()
            {
                juce::Array<juce::File> changedFolders;

                for (auto& removal : removals)
                {
                    recoverPreviousItem (removal.destination, removal.item->kind);

                    for (auto& backup : backupSiblings (removal.destination, removal.item->kind))
                    {
                        if (! giveUp (backup, siblingOf (removal.destination, payloadLayout::stagedMarker, newRunIdentifier())))
                            return failedIn (removal.destination.getParentDirectory());

                        changedFolders.addIfNotAlreadyThere (removal.destination.getParentDirectory());
                    }
                }

                return flushedOrFailed (changedFolders);
            }

            // Remembers where a step failed; errno stays as the failed call left it.
            bool failedIn (const juce::File& folder)
            {
                failedFolder = folder;
                return false;
            }

            bool flushedOrFailed (const juce::Array<juce::File>& folders)
            {
                return flushAllToDisk (folders) || failedIn (folders.getFirst());
            }

            static bool giveUp (const juce::File& backup, const juce::File& doomed)
            {
                if (! moveItem (backup, doomed))
                    return false;

                removeItem (doomed);
                return true;
            }

            bool moveAllAside()
            {
                for (auto& removal : removals)
                {
                    if (stopRequested())
                        return false;

                    if (isPresent (removal.destination))
                    {
                        if (! moveItem (removal.destination, removal.backup))
                            return failedIn (removal.destination.getParentDirectory());

                        removal.movedAside = true;
                    }
                }

                return flushedOrFailed (foldersOfMovedItems());
            }

            bool giveAllUp()
            {
                for (auto& removal : removals)
                {
                    if (! removal.movedAside)
                        continue;

                    if (! moveItem (removal.backup, removal.doomed))
                        return failedIn (removal.destination.getParentDirectory());

                    removal.givenUp = true;
                }

                return flushedOrFailed (foldersOfMovedItems());
            }

            // Once every item is given up on the disk, nothing can bring one back, so the deletions are
            // not undone; what one leaves behind, the next run deletes.
            void deleteGivenUp()
            {
                for (auto& removal : removals)
                    if (removal.givenUp)
                        removeItem (removal.doomed);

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
                for (int i = removals.size(); --i >= 0;)
                {
                    auto& removal = removals.getReference (i);

                    if (removal.movedAside)
                        moveItem (removal.givenUp ? removal.doomed : removal.backup, removal.destination);
                }

                flushAllToDisk (foldersOfMovedItems());
            }

            // The folders whose entries moving the items aside, back and out change.
            juce::Array<juce::File> foldersOfMovedItems() const
            {
                juce::Array<juce::File> folders;

                for (auto& removal : removals)
                    if (removal.movedAside)
                        folders.addIfNotAlreadyThere (removal.destination.getParentDirectory());

                return folders;
            }

            const juce::String runIdentifier = newRunIdentifier();
            juce::Array<ItemRemoval> removals;
            juce::File failedFolder;
        };
    }

    FallibleStep<RemovalFault> removeInstallation (const juce::File& vst3Folder)
    {
        const InstallationLock installationLock { installationLockPatience };

        if (installationLock.wasRefused())
            return RemovalFault { RemovalFailure::lockNotObtained, installationLock.systemError(), installationLock.refusedAt() };

        if (! installationLock.isHeld())
            return RemovalFault { stopRequested() ? RemovalFailure::stopRequested : RemovalFailure::lockNotObtained, 0, {} };

        removeAbandonedWorkFolders (WorkFolder::location());
        return Removal (vst3Folder).run();
    }
}
