#include "engine/transaction/Transaction.h"

#include "engine/files/DiskFlush.h"
#include "engine/files/FileDigest.h"
#include "engine/files/FolderEntries.h"
#include "engine/common/RunLog.h"
#include "engine/files/ItemCopy.h"
#include "engine/files/ItemOperations.h"
#include "engine/payload/PayloadLayout.h"
#include "engine/transaction/CarriedEntries.h"
#include "engine/transaction/EntryIdentity.h"
#include "engine/transaction/InstallationRecord.h"
#include "engine/transaction/RunNames.h"
#include "engine/transaction/StagingFolder.h"
#include "engine/transaction/UnaccountedEntries.h"
#include <InstallerVersion.h>
#include "engine/common/ProgressCount.h"
#include "engine/common/StopRequest.h"
#include "engine/files/FileDescriptor.h"

#include <cstring>
#include <fcntl.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace nativeInstaller
{
    namespace
    {
        using Step = FallibleStep<TransactionFailure>;

        // How often the rollback tries to move a previous item back before it leaves it aside, and how
        // long it waits between tries for whatever held it to let go.
        constexpr int moveBackTries = 4;
        constexpr int moveBackPauseMilliseconds = 50;

        // The words a log uses for a failed step.
        juce::String describe (TransactionStep failure)
        {
            switch (failure)
            {
                case TransactionStep::payloadItemMissing:        return "a payload item missing";
                case TransactionStep::destinationIsHomeFolder:   return "the destination is the home folder";
                case TransactionStep::parentFolderNotCreated:    return "the destination's folder not created";
                case TransactionStep::copyFailed:                return "the staged copy failed";
                case TransactionStep::stagedCopyNotFlushed:      return "the staged copies not flushed";
                case TransactionStep::previousItemNotMovedAside: return "the previous item not moved aside";
                case TransactionStep::newItemNotMovedIn:         return "the new item not moved in";
                case TransactionStep::digestMismatch:            return "an installed file does not match its digest";
                case TransactionStep::installedFileUnreadable:   return "an installed file cannot be read";
                case TransactionStep::executePermissionNotSet:   return "the execute permission not set";
                case TransactionStep::swapNotFlushed:            return "the swap not flushed";
                case TransactionStep::journalNotWritten:         return "the journal not written";
                case TransactionStep::recordNotWritten:          return "the installation's record not written";
                case TransactionStep::stopRequested:             return "stop requested";
            }

            return "unknown step";
        }

        // The bytes of the regular files among entries below a held folder, at paths relative to it.
        juce::int64 fileBytesBeneath (int folderDescriptor, const juce::StringArray& paths)
        {
            juce::int64 bytes = 0;

            for (auto& path : paths)
            {
                struct stat info {};
                const auto looked = path.isEmpty() ? ::fstat (folderDescriptor, &info)
                                                   : ::fstatat (folderDescriptor, path.toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW);

                if (looked == 0 && S_ISREG (info.st_mode))
                    bytes += info.st_size;
            }

            return bytes;
        }

        // An installed file's path inside its item; empty for an item that is a file.
        juce::String pathInItem (const juce::String& manifestPath, const payloadLayout::Item& item)
        {
            return manifestPath.fromFirstOccurrenceOf (juce::String (item.payloadPath) + "/", false, false);
        }

        Step concerning (Step step, const juce::File& destination)
        {
            if (! step)
                step.failure().destination = destination;

            return step;
        }

        class Transaction
        {
        public:
            explicit Transaction (TransactionInputs& transactionInputs)
                : inputs (transactionInputs), journal (transactionInputs.journal),
                  destinationFolders ((size_t) journal.items.size()), stagingFolders ((size_t) journal.items.size()),
                  stagedItems ((size_t) journal.items.size()), previousItems ((size_t) journal.items.size())
            {
                for (size_t i = 0; i < payloadLayout::items.size(); ++i)
                    changes.add ({ &payloadLayout::items[i], (int) i, journal.items.getReference ((int) i).destination });

                // A journal item after the four is the recorded bundle in another folder, which goes.
                for (int i = (int) payloadLayout::items.size(); i < journal.items.size(); ++i)
                    changes.add ({ &payloadLayout::items[0], i, journal.items.getReference (i).destination, true });
            }

            Step run()
            {
                // Every way out that is not the commit, an exception included, puts the previous items back.
                auto committed = false;
                const juce::ScopeGuard rollbackUnlessCommitted { [&] { if (! committed) rollback(); } };

                // A stop request ends the transaction between steps; staging and swapping also stop
                // between items.
                for (auto step : { &Transaction::stageAll, &Transaction::swapAll, &Transaction::verifyInstalled,
                                   &Transaction::confirmPlaced })
                {
                    if (stopRequested())
                        return TransactionStep::stopRequested;

                    if (auto done = (this->*step)(); ! done)
                    {
                        const auto& fault = done.failure();
                        logStep ("failed: " + describe (fault.step) + " at \"" + fault.destination.getFullPathName()
                                 + "\", system error " + juce::String (fault.error.number) + " ("
                                 + juce::String (std::strerror (fault.error.number)) + ")");
                        return done;
                    }
                }

                if (stopRequested())
                    return TransactionStep::stopRequested;

                // The record on the disk is the commit: from here on a later run finishes this one, and
                // nothing is undone. A record that could not be written is the old one still.
                if (auto recorded = writeRecord(); ! recorded)
                    return recorded;

                committed = true;
                logStep ("committed");

                for (auto& entry : carried.replaced)
                    logStep ("replaced " + entry.getFullPathName());

                inputs.replaced = carried.replaced;
                journal.step = JournalStep::committed;

                // A journal left at its swapping step names a run the record names: the next run finishes it
                // as committed all the same.
                juce::ignoreUnused (writeJournal (journal));

                for (auto& change : changes)
                    removeStagingFolder (change);

                removeBackups();
                return Done{};
            }

            // What the rollback could not undo.
            const juce::Array<juce::File>& keptAside() const     { return previousKeptAside; }
            const juce::Array<juce::File>& leftInPlace() const   { return newLeftInPlace; }
            const juce::Array<juce::File>& keptOthers() const    { return keptEntries; }

        private:
            // The slow copying happens before any destination is touched; every staged file and folder is
            // on the disk before it is renamed into place.
            // The copies are flushed through the descriptors that made them, so an entry swapped in at a
            // staged name is never opened, nor waited on.
            Step stageAll()
            {
                std::vector<FileBeneath> staged;
                juce::Array<int> changeOfEntry;
                std::optional<RemovalJudgements> previous;

                for (auto& change : changes)
                {
                    if (change.withdrawn)
                    {
                        if (auto held = holdFolderOf (change); ! held)
                            return concerning (TransactionFailure { TransactionStep::previousItemNotMovedAside, held.failure() }, change.destination);

                        continue;
                    }

                    if (auto copied = stage (change); ! copied)
                        return concerning (copied, change.destination);

                    if (! previous)
                    {
                        auto judged = judgePreviousItems();

                        if (! judged)
                            return judged.failure();

                        previous = *judged;
                    }

                    if (auto kept = carry (change, previous->items.getReference (change.index)); ! kept)
                        return concerning (kept, change.destination);

                    const auto copy = stagedItem (change);
                    const auto contents = entriesBeneath (copy);

                    if (! contents)
                        return concerning (TransactionFailure { TransactionStep::stagedCopyNotFlushed, contents.failure() }, change.destination);

                    countProgress (fileBytesBeneath (copy, *contents));

                    // A link carried of the user's is on the disk with the folder that holds it.
                    for (auto& path : *contents)
                    {
                        if (struct stat info {}; path.isNotEmpty() && ::fstatat (copy, path.toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW) == 0
                                                 && S_ISLNK (info.st_mode))
                            continue;

                        staged.push_back ({ copy, path });
                        changeOfEntry.add (change.index);
                    }

                    logStep ("staged " + stagedName (change).getFullPathName());
                }

                if (const auto flushed = flushAllBeneath (staged); ! flushed)
                    return concerning (TransactionFailure { TransactionStep::stagedCopyNotFlushed, flushed.failure().cause },
                                       changes[changeOfEntry[flushed.failure().index]].destination);

                logStep ("staged copies flushed");
                return Done{};
            }

            Step stage (const Change& change)
            {
                if (stopRequested())
                    return TransactionStep::stopRequested;

                struct stat source {};

                if (::fstatat (inputs.workFolder.descriptor, change.item->payloadPath, &source, AT_SYMLINK_NOFOLLOW) != 0)
                    return TransactionFailure { TransactionStep::payloadItemMissing, lastSystemError() };

                if (change.destination == inputs.homeFolder)
                    return TransactionStep::destinationIsHomeFolder;

                // The destination's folder is reached from "/" and held: every later step works in the folder
                // opened here, whatever another user puts at its name or on its way meanwhile.
                auto opened = openFolderFromRoot (change.destination.getParentDirectory(), installedFolderMode, createdFolders);

                if (! opened)
                    return TransactionFailure { TransactionStep::parentFolderNotCreated, opened.failure() };

                destinationFolders[(size_t) change.index] = std::move (*opened);

                if (auto made = makeStagingFolderOf (change); ! made)
                    return made;

                auto copied = copyItem (inputs.workFolder.descriptor, change.item->payloadPath, stagingFolder (change),
                                        change.destination.getFileName(), change.item->pluginExecutable);

                if (! copied)
                {
                    noteCopy (change);
                    return TransactionFailure { TransactionStep::copyFailed, copied.failure() };
                }

                auto& copy = stagedItems[(size_t) change.index];
                copy = std::move (*copied);
                noteCopy (change);
                return Done{};
            }

            // The copy is made in a folder of the run's that nobody else may enter, so that what is checked and
            // put in place is what the run wrote; the journal names that folder first.
            Step makeStagingFolderOf (const Change& change)
            {
                auto& staging = stagingFolders[(size_t) change.index];

                if (auto made = makeAtRunName (journal, change.index, RunName::staged, [&] (const juce::File& staged) -> SystemStep
                                               {
                                                   auto madeThere = makeStagingFolder (destinationFolder (change), staged.getFileName());
                                                   itemOf (change).stagingIdentity = madeThere ? identityOfHeld (madeThere->get()) : std::nullopt;

                                                   if (! madeThere)
                                                       return madeThere.failure();

                                                   staging = std::move (*madeThere);
                                                   return Done{};
                                               });
                    ! made)
                    return TransactionFailure { TransactionStep::copyFailed, made.failure() };

                if (auto written = writeJournal (journal); ! written)
                    return TransactionFailure { TransactionStep::journalNotWritten, written.failure() };

                if (auto madePrivate = makePrivate (staging.get()); ! madePrivate)
                    return TransactionFailure { TransactionStep::copyFailed, madePrivate.failure() };

                return Done{};
            }

            // The folder of a bundle that goes, reached from "/" as staging reaches the others, and held.
            SystemStep holdFolderOf (const Change& change)
            {
                auto opened = openExistingFolderFromRoot (change.destination.getParentDirectory());

                if (! opened)
                    return opened.failure();

                destinationFolders[(size_t) change.index] = std::move (*opened);
                return Done{};
            }

            // What the previous items hold of the user's, judged as a removal judges it, once the first item is
            // staged, so that staging's own refusals come first.
            Fallible<RemovalJudgements, TransactionFailure> judgePreviousItems() const
            {
                auto judged = judgeRemoval (inputs.vst3Folder, previouslyPlacedFiles (inputs.vst3Folder, inputs.record, inputs.workFolder, inputs.files));

                if (stopRequested())
                    return TransactionFailure { TransactionStep::stopRequested };

                // What cannot be looked at in a previous item cannot be told to be the user's: nothing is carried.
                if (judged.unreadable)
                {
                    TransactionFailure failure { TransactionStep::installedFileUnreadable, *judged.unreadable };
                    failure.destination = judged.unreadable->path;
                    return failure;
                }

                return judged;
            }

            // The user's entries of the previous item go into its staged copy, so that the swap keeps them.
            Step carry (const Change& change, const ItemJudgement& judgement)
            {
                if (stopRequested())
                    return TransactionStep::stopRequested;

                const auto carriedBefore = carried.entries.size();

                if (auto carriedAll = carryUserEntries (judgement, destinationFolder (change), stagedItem (change), carried); ! carriedAll)
                    return TransactionFailure { stopRequested() ? TransactionStep::stopRequested : TransactionStep::copyFailed,
                                                carriedAll.failure() };

                for (int i = carriedBefore; i < carried.entries.size(); ++i)
                    logStep ("carried " + carried.entries.getReference (i).getFullPathName());

                return Done{};
            }

            // Notes what the copy made, whole or in part: a whole copy by the descriptor the copy holds, a
            // partial one as it stands in the staging folder.
            void noteCopy (const Change& change)
            {
                const auto& copy = stagedItems[(size_t) change.index];
                itemOf (change).stagedIdentity = copy.isOpen() ? identityOfHeld (copy.get())
                                                               : identityIn (stagingFolder (change), change.destination.getFileName());
            }

            // The journal names what each move takes before the first one: the staged copies, and what is at
            // each destination, which is what goes aside.
            Step swapAll()
            {
                journal.step = JournalStep::swapping;

                for (auto& change : changes)
                    if (! change.withdrawn)
                        journal.items.getReference (change.index).backupIdentity = identityIn (destinationFolder (change),
                                                                                               change.destination.getFileName());

                if (auto written = writeJournal (journal); ! written)
                    return concerning (TransactionFailure { TransactionStep::journalNotWritten, written.failure() },
                                       journalsFolder().getChildFile (journal.run + ".json"));

                for (auto& change : changes)
                    if (auto swapped = swapIn (change); ! swapped)
                        return concerning (swapped, change.destination);

                return Done{};
            }

            Step swapIn (Change& change)
            {
                if (stopRequested())
                    return TransactionStep::stopRequested;

                const auto folder = destinationFolder (change);

                if (change.withdrawn && staysInPlace (change))
                    return Done{};

                if (const auto previous = identityIn (folder, change.destination.getFileName()))
                {
                    if (auto moved = moveToRunNameIn (journal, change.index, RunName::backup, folder); ! moved)
                        return TransactionFailure { TransactionStep::previousItemNotMovedAside, moved.failure() };

                    change.backedUp = true;

                    // The commit deletes what was moved aside only while it is what stood at the item's place
                    // a moment before: an entry that someone put at the backup's name since is not the
                    // previous version.
                    const auto movedAside = identityIn (folder, backupName (change).getFileName());

                    if (movedAside && movedAside->device == previous->device && movedAside->inode == previous->inode)
                        previousItems[(size_t) change.index] = previous;
                    logStep ("moved aside " + change.destination.getFullPathName());
                }

                if (change.withdrawn)
                    return Done{};

                const auto name = change.destination.getFileName();

                if (auto moved = moveEntryTo (stagingFolder (change), name, folder, name); ! moved)
                    return TransactionFailure { TransactionStep::newItemNotMovedIn, moved.failure() };

                change.placed = true;
                logStep ("moved in " + change.destination.getFullPathName());
                return Done{};
            }

            // A bundle that goes stays at its place when it keeps entries of the user's, which lose only the
            // placed files after the commit, or when what stands there now is not the bundle judged, which is
            // not the run's to move and stays, named.
            bool staysInPlace (const Change& change)
            {
                const auto& item = itemOf (change);

                if (! item.deleteInPlace.isEmpty())
                    return true;

                if (! isPresent (change.destination) || isEntryOfRun (change.destination, item.backupIdentity))
                    return false;

                keep (change.destination);
                return true;
            }

            // Every installed file against its digest, read through the descriptors that staging wrote, so that
            // what is checked is what was copied whatever holds the names now; the plug-in executables' bits
            // (staging gave them, so they are set again only where something took them away) are set on the
            // very file whose digest matched. Then the renames of the swap and the permissions are flushed.
            Step verifyInstalled()
            {
                std::vector<FileBeneath> installed;
                juce::StringArray digests;
                std::vector<SystemStep> modeChanges ((size_t) inputs.files.size(), SystemStep (Done{}));
                placedFiles.assign ((size_t) inputs.files.size(), {});

                for (auto& file : inputs.files)
                {
                    const auto& item = *payloadLayout::itemHolding (file.path);
                    installed.push_back ({ stagedItems[(size_t) (&item - payloadLayout::items.data())].get(), pathInItem (file.path, item) });
                    digests.add (file.sha256);
                }

                const auto check = checkFileDigestsBeneath (installed, digests, [&] (int index, int descriptor)
                {
                    modeChanges[(size_t) index] = keepExecutable (index, descriptor);
                });

                if (! check)
                {
                    const auto& mismatch = check.failure();

                    if (! mismatch.unreadable)
                        return TransactionStep::digestMismatch;

                    return concerning (TransactionFailure { TransactionStep::installedFileUnreadable, *mismatch.unreadable },
                                       destinationConcerning (installedFile (mismatch.index)));
                }

                // What reached a staged copy beside the payload's files is never committed.
                if (const auto unaccounted = unaccountedEntry())
                {
                    if (unaccounted->unreadable)
                        return concerning (TransactionFailure { TransactionStep::installedFileUnreadable, *unaccounted->unreadable },
                                           destinationConcerning (unaccounted->entry));

                    logStep ("not in the manifest: " + unaccounted->entry.getFullPathName());
                    return concerning (TransactionStep::digestMismatch, unaccounted->entry);
                }

                logStep ("verified " + juce::String ((int) installed.size()) + " installed files");

                for (int i = 0; i < inputs.files.size(); ++i)
                {
                    if (! payloadLayout::isPluginExecutable (inputs.files.getReference (i).path))
                        continue;

                    if (const auto& changed = modeChanges[(size_t) i]; ! changed)
                        return concerning (TransactionFailure { TransactionStep::executePermissionNotSet, changed.failure() }, installedFile (i));

                    logStep ("made executable " + installedFile (i).getFullPathName());
                }

                std::vector<FileBeneath> folders;

                for (auto& folder : destinationFolders)
                    folders.push_back ({ folder.get(), {} });

                if (const auto flushed = flushAllBeneath (folders); ! flushed)
                    return concerning (TransactionFailure { TransactionStep::swapNotFlushed, flushed.failure().cause },
                                       changes[flushed.failure().index].destination.getParentDirectory());

                logStep ("swap flushed");
                return Done{};
            }

            // What was checked is what gets committed only while each item is where the run put it, in the
            // folder it holds, and that folder is still at its path: a folder of the run's moved away along
            // with another item, or an entry of someone else's swapped in at an item's name, fails the run.
            // An item whose name another entry holds counts as no longer placed, so that undoing the run
            // never moves or deletes that entry.
            Step confirmPlaced()
            {
                for (auto& change : changes)
                {
                    if (change.withdrawn)
                        continue;

                    const auto folder = destinationFolder (change);
                    const auto atPath = openExistingFolderFromRoot (change.destination.getParentDirectory());
                    struct stat atName {}, placed {};
                    const SystemError gone { ENOENT, change.destination };

                    if (::fstatat (folder, change.destination.getFileName().toRawUTF8(), &atName, AT_SYMLINK_NOFOLLOW) != 0
                        || ::fstat (stagedItem (change), &placed) != 0
                        || atName.st_dev != placed.st_dev || atName.st_ino != placed.st_ino)
                    {
                        change.placed = false;
                        logStep ("taken from its place: " + change.destination.getFullPathName());
                        return concerning (TransactionFailure { TransactionStep::installedFileUnreadable, gone }, change.destination);
                    }

                    if (! atPath)
                        return concerning (TransactionFailure { TransactionStep::installedFileUnreadable, atPath.failure() }, change.destination);

                    if (! isSameEntry (atPath->get(), folder))
                    {
                        logStep ("moved from its place: " + change.destination.getParentDirectory().getFullPathName());
                        return concerning (TransactionFailure { TransactionStep::installedFileUnreadable, gone }, change.destination);
                    }
                }

                return Done{};
            }

            // Gives a plug-in executable, open after its digest matched, the execute bits for everyone where
            // they are missing, and flushes that change; notes every installed file's size and mode for the
            // record.
            SystemStep keepExecutable (int index, int descriptor)
            {
                struct stat info {};

                if (::fstat (descriptor, &info) != 0)
                    return lastSystemError (installedFile (index));

                auto mode = (int) (info.st_mode & 07777);

                if (payloadLayout::isPluginExecutable (inputs.files.getReference (index).path) && (mode & 0111) != 0111)
                {
                    mode |= 0111;

                    if (::fchmod (descriptor, (mode_t) mode) != 0)
                        return lastSystemError (installedFile (index));

                    if (auto flushed = flushDescriptor (descriptor, installedFile (index)); ! flushed)
                        return flushed;
                }

                placedFiles[(size_t) index] = { (juce::int64) info.st_size, mode };
                return Done{};
            }

            juce::File installedFile (int index) const
            {
                return payloadLayout::installedFile (inputs.files.getReference (index).path, inputs.vst3Folder, inputs.homeFolder);
            }

            Step writeRecord()
            {
                if (auto written = nativeInstaller::writeRecord (recordOfThisInstallation()); ! written)
                    return concerning (TransactionFailure { TransactionStep::recordNotWritten, written.failure() }, recordFile());

                logStep ("record written " + recordFile().getFullPathName());
                return Done{};
            }

            InstallationRecord recordOfThisInstallation() const
            {
                InstallationRecord record { "SOLAR CANYON", payloadLayout::version, installerVersion,
                                            juce::Time::getCurrentTime().toISO8601 (true), juce::SystemStats::getLogonName(),
                                            journal.run, inputs.vst3Folder, {}, {} };

                for (auto& change : changes)
                    if (! change.withdrawn)
                        record.destinations.add (change.destination);

                for (int i = 0; i < inputs.files.size(); ++i)
                {
                    const auto& placed = placedFiles[(size_t) i];
                    record.files.add ({ installedFile (i), placed.size, inputs.files.getReference (i).sha256, placed.mode });
                }

                return record;
            }

            std::optional<Unaccounted> unaccountedEntry() const
            {
                juce::Array<juce::File> installed, tops;

                for (int i = 0; i < inputs.files.size(); ++i)
                    installed.add (installedFile (i));

                for (auto& change : changes)
                    if (! change.withdrawn)
                        tops.add (change.destination);

                installed.addArray (carried.entries);
                const auto listed = listedEntries (installed, tops);
                std::set<juce::String> carriedPaths;

                for (auto& entry : carried.entries)
                    carriedPaths.insert (entry.getFullPathName());

                for (auto& change : changes)
                    if (! change.withdrawn && change.item->kind == payloadLayout::Kind::folder)
                        if (auto unaccounted = firstUnaccounted (stagedItem (change), change.destination, listed, carriedPaths))
                            return unaccounted;

                return std::nullopt;
            }

            // Deletes what the move aside took, in the held folder and only while the backup's name still
            // holds it; anything else there is not the run's and stays, named. True when it is done with.
            bool removeBackup (const Change& change)
            {
                const auto folder = destinationFolder (change);
                const auto name = backupName (change).getFileName();
                const auto& previous = previousItems[(size_t) change.index];
                const auto there = identityIn (folder, name);

                if (! there)
                    return true;

                // What is not the run's, or what the carrying left whole for being no build of the product's
                // (another product's bundle at the item's name, say), stays.
                if (! previous || ! (*there == *previous) || carried.keptWhole.contains (change.destination))
                {
                    keep (backupName (change));
                    return true;
                }

                // What the move aside took may hold another user's entries, which stay, and it with them.
                const auto removed = removeEntryIn (folder, name, *previous);

                if (removed)
                    return true;

                if (removed.failure().othersEntry)
                    keep (backupName (change));

                return removed.failure().othersEntry;
            }

            void removeBackups()
            {
                auto changedFolders = foldersOfDestinations();

                // One deleted, or kept as not the run's, is done with: the journal no longer names it as the run's.
                for (auto& change : changes)
                {
                    if (change.backedUp && removeBackup (change))
                        journal.items.getReference (change.index).backupIdentity.reset();

                    auto& item = journal.items.getReference (change.index);

                    for (auto& deletion : item.deleteInPlace)
                        changedFolders.addIfNotAlreadyThere (deletion.entry.getParentDirectory());

                    deleteLeftInPlace (item);
                }

                // The new items are on the disk already; should this flush fail, a power cut could at worst
                // bring back a backup, which the next run removes. The folders that lost files in place are
                // flushed too, as a removal flushes them.
                changedFolders.removeIf ([] (const juce::File& folder) { return ! folder.isDirectory(); });
                juce::ignoreUnused (flushAllToDisk (changedFolders));
            }

            // The placed files of a bundle that went but keeps the user's entries, and the folders they leave
            // empty; what is done with leaves the journal's list, what is not stays for a later run.
            // In the journal's order: the files first, then the folders, inner first.
            static void deleteLeftInPlace (JournalItem& item)
            {
                juce::Array<InPlaceDeletion> left;

                for (auto& deletion : item.deleteInPlace)
                    if (! deleteInPlace (deletion))
                        left.add (deletion);

                item.deleteInPlace = left;
            }

            void rollback()
            {
                for (int i = changes.size(); --i >= 0;)
                {
                    auto& change = changes.getReference (i);

                    // A folder still held open when it is deleted lingers as an orphan, and some file systems
                    // (btrfs) then leave its deletion out of the flush of the folder that held it.
                    stagedItems[(size_t) change.index].release();

                    // The new item is moved out whole before it is deleted, so the destination never holds a
                    // partly deleted item, even when the process is stopped while undoing. What took its place
                    // meanwhile is not the run's: it stays, and so does the previous item, aside.
                    if ((change.placed || change.backedUp) && isPresent (change.destination)
                        && ! isEntryOfRun (change.destination, itemOf (change).stagedIdentity))
                    {
                        keepOthers (change.destination);

                        if (change.backedUp)
                            keepOthers (backupName (change));

                        continue;
                    }

                    if (change.placed && ! moveBackToStaging (change) && ! removeItem (change.destination))
                        newLeftInPlace.insert (0, change.destination);

                    if (change.backedUp && ! moveBack (change))
                        previousKeptAside.insert (0, backupName (change));

                    removeStagingFolder (change);
                }

                for (auto& folder : destinationFolders)
                    folder.release();

                removeFoldersLeftEmpty (createdFolders);

                // The undoing is done; a flush that fails leaves at worst, after a power cut, a rename that the
                // journal still names for the next run.
                juce::ignoreUnused (flushAllToDisk (existingDestinationFolders()));

                if (previousKeptAside.isEmpty() && newLeftInPlace.isEmpty())
                    logStep ("rolled back");
                else
                    logStep ("rolled back in part: " + juce::String (previousKeptAside.size()) + " kept aside, "
                             + juce::String (newLeftInPlace.size()) + " new left in place");
            }

            // The new item goes back into the staging folder it came from, whose deletion takes it.
            bool moveBackToStaging (const Change& change) const
            {
                const auto name = change.destination.getFileName();
                return stagingFolders[(size_t) change.index].isOpen()
                    && moveEntryTo (destinationFolder (change), name, stagingFolder (change), name).succeeded();
            }

            // Deletes the run's staging folder with whatever is left in it, by the identity the journal
            // holds; anything else that holds its name by then stays, named.
            void removeStagingFolder (const Change& change)
            {
                // A folder still held open when it is deleted lingers as an orphan (see the rollback).
                stagingFolders[(size_t) change.index].release();
                const auto& identity = itemOf (change).stagingIdentity;
                const auto name = stagedName (change).getFileName();

                if (! identity || ! identityIn (destinationFolder (change), name))
                    return;

                if (! removeEntryIn (destinationFolder (change), name, *identity))
                    keepOthers (stagedName (change));
            }

            // Leaves an entry the run did not make where it is, named now and in the fault.
            void keepOthers (const juce::File& entry)
            {
                keep (entry);
                keptEntries.add (entry);
            }

            // A move that fails may succeed a moment later, once whatever held the item lets it go.
            bool moveBack (const Change& change) const
            {
                for (int attempt = 1; ! moveEntry (destinationFolder (change), backupName (change).getFileName(),
                                                   change.destination.getFileName()); ++attempt)
                {
                    if (attempt == moveBackTries)
                        return false;

                    juce::Thread::sleep (moveBackPauseMilliseconds);
                }

                return true;
            }

            // The destination whose item, staged copy or folder holds the file; the file itself otherwise.
            juce::File destinationConcerning (const juce::File& file) const
            {
                auto destination = file;

                for (auto& change : changes)
                    if (file == stagedName (change) || file.isAChildOf (stagedName (change)) || file == change.destination
                        || file.isAChildOf (change.destination) || file == change.destination.getParentDirectory())
                        destination = change.destination;

                return destination;
            }

            // The folders whose entries the swap, its undoing and the commit change.
            juce::Array<juce::File> foldersOfDestinations() const
            {
                juce::Array<juce::File> folders;

                for (auto& change : changes)
                    folders.addIfNotAlreadyThere (change.destination.getParentDirectory());

                return folders;
            }

            // After a rollback, the folders made for the destinations may be gone again.
            juce::Array<juce::File> existingDestinationFolders() const
            {
                auto folders = foldersOfDestinations();
                folders.removeIf ([] (const juce::File& folder) { return ! folder.isDirectory(); });
                return folders;
            }

            const JournalItem& itemOf (const Change& change) const { return journal.items.getReference (change.index); }
            JournalItem& itemOf (const Change& change) { return journal.items.getReference (change.index); }

            // The names the journal holds for a change's item now.
            const juce::File& stagedName (const Change& change) const { return runName (journal, change.index, RunName::staged); }
            const juce::File& backupName (const Change& change) const { return runName (journal, change.index, RunName::backup); }

            // The destination's folder as staging opened it.
            int destinationFolder (const Change& change) const { return destinationFolders[(size_t) change.index].get(); }

            // The run's private folder beside the destination, held open from staging until it is deleted.
            int stagingFolder (const Change& change) const { return stagingFolders[(size_t) change.index].get(); }

            // The staged copy as staging made it, held open wherever its name goes.
            int stagedItem (const Change& change) const { return stagedItems[(size_t) change.index].get(); }

            // An installed file's size and mode as the verification found them on the file it read.
            struct PlacedFile
            {
                juce::int64 size = 0;
                int mode = 0;
            };

            TransactionInputs& inputs;
            Journal& journal;
            juce::Array<Change> changes;
            juce::Array<juce::File> createdFolders;   // outermost first, in the order they were made
            juce::Array<juce::File> previousKeptAside, newLeftInPlace, keptEntries;
            std::vector<FileDescriptor> destinationFolders, stagingFolders, stagedItems;   // held from staging on, one of each a change
            std::vector<PlacedFile> placedFiles;                           // by manifest index, once verified
            std::vector<std::optional<EntryIdentity>> previousItems;       // what each move aside took, when sure
            CarriedEntries carried;                                        // of the user's, into the staged copies
        };
    }

    Journal installationJournal (const juce::File& workFolder, const juce::File& vst3Folder, const juce::File& homeFolder,
                                 const RecordReading& record)
    {
        Journal journal { JournalKind::installation, newRunIdentifier(), JournalStep::started, workFolder,
                          record.record ? record.record->run : juce::String(), {} };

        for (auto& destination : payloadLayout::destinationsOf (vst3Folder, homeFolder))
        {
            journal.items.add ({ destination,
                                 siblingOfRun (destination, payloadLayout::stagedMarker, journal.run),
                                 siblingOfRun (destination, payloadLayout::backupMarker, journal.run),
                                 isPresent (destination) });
        }

        return journal;
    }

    bool journalIsDone (const Journal& journal, const FallibleStep<TransactionFailure>& ended)
    {
        if (! ended)
            return ended.failure().keptAside.isEmpty() && ended.failure().leftInPlace.isEmpty();

        for (auto& item : journal.items)
            if (isEntryOfRun (item.backup, item.backupIdentity) || isEntryOfRun (item.staged, item.stagingIdentity)
                || ! item.deleteInPlace.isEmpty())
                return false;

        return true;
    }

    FallibleStep<TransactionFailure> runTransaction (TransactionInputs& inputs)
    {
        Transaction transaction (inputs);
        auto done = transaction.run();

        if (! done)
        {
            done.failure().keptAside = transaction.keptAside();
            done.failure().leftInPlace = transaction.leftInPlace();
            done.failure().keptOthers = transaction.keptOthers();
        }

        return done;
    }

    juce::String stepName (TransactionStep step)
    {
        switch (step)
        {
            case TransactionStep::payloadItemMissing:         return "payloadItemMissing";
            case TransactionStep::destinationIsHomeFolder:    return "destinationIsHomeFolder";
            case TransactionStep::parentFolderNotCreated:     return "parentFolderNotCreated";
            case TransactionStep::copyFailed:                 return "copyFailed";
            case TransactionStep::stagedCopyNotFlushed:       return "stagedCopyNotFlushed";
            case TransactionStep::previousItemNotMovedAside:  return "previousItemNotMovedAside";
            case TransactionStep::newItemNotMovedIn:          return "newItemNotMovedIn";
            case TransactionStep::digestMismatch:             return "digestMismatch";
            case TransactionStep::installedFileUnreadable:    return "installedFileUnreadable";
            case TransactionStep::executePermissionNotSet:    return "executePermissionNotSet";
            case TransactionStep::swapNotFlushed:             return "swapNotFlushed";
            case TransactionStep::journalNotWritten:          return "journalNotWritten";
            case TransactionStep::recordNotWritten:           return "recordNotWritten";
            case TransactionStep::stopRequested:              return "stopRequested";
        }

        return {};
    }
}
